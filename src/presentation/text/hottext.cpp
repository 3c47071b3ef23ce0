// Hot text of shown texts (see hottext.h).
#include "presentation/text/hottext.h"

#include "foundation/services.h"
#include "platform/win32/window.h"
#include "presentation/display/screen.h"
#include "presentation/text/hyperlink.h"
#include "presentation/text/styles.h"
#include "presentation/text/textedit.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textobj.h"
#include "presentation/text/textscroll.h"
#include "script/vars/vars.h"
#include "script/lang/value.h"

namespace {

constexpr uint32_t kStyleHighlight = 0x4000000;
constexpr int kVarHotTextClicked = 8366;
constexpr int kTriggerClick = 0, kTriggerDouble = 1, kTriggerPointer = 2;

// The pressed span that is tracked while the button is held.
// The mouse is held by the text's display object, which took the press.
struct Press {
  uint32_t number = 0;  // the text object (0: none)
  int start = 0, end = 0;
  bool lit = false;     // drawn inverted
};
Press g_press;

// The pointer-over span last followed; it is not followed again until the pointer has left it.
struct Over {
  uint32_t number = 0;
  int start = -1, end = -1;
};
Over g_over;

void repaint_span(uint32_t number, int start, int end) {
  int32_t icon = 0;
  EditRecord* e = text_obj_find(number, &icon);
  if (!e) return;
  RECT r = edit_selection_area(e, start, end);
  if (r.right <= r.left || r.bottom <= r.top) return;
  text_obj_repaint(number, r);
  if (screen_window() && screen_update_needed()) screen_update_now();
}

// The character of a tracked text under a point, -1 over none.
int position_in(uint32_t number, int x, int y) {
  int32_t icon = 0;
  EditRecord* e = text_obj_find(number, &icon);
  if (!e) return -1;
  const RECT r = edit_full_rect(e);
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return -1;
  return text_position_at(e, x, y, 0, nullptr);
}

}  // namespace

bool hot_text_at(int x, int y, TextObjHit* hit, int* start, int* end, int* style) {
  TextObjHit h;
  if (!text_obj_at_point(x, y, &h) || !h.text || h.position < 0) return false;
  EditRecord* e = h.text;
  int s = 0, t = 0;
  if (!edit_hot_span(e, h.position, &s, &t)) return false;
  if (e->runs.empty()) return false;
  const int st = e->runs[size_t(edit_run_at(e, h.position))].style;
  // At the end of a wrapped line the next character is compared too: styles that differ in
  // trigger or pointer shape leave the point over no hot text.
  bool at_end = false;
  (void)text_position_at(e, x, y, 1, &at_end);
  if (at_end && h.position + 1 < e->text_length()) {
    const int next = e->runs[size_t(edit_run_at(e, h.position + 1))].style;
    if (style_get_trigger(st, e->style_table) != style_get_trigger(next, e->style_table) ||
        style_get_cursor(st, e->style_table) != style_get_cursor(next, e->style_table))
      return false;
  }
  if (hit) *hit = h;
  if (start) *start = s;
  if (end) *end = t;
  if (style) *style = st;
  return true;
}

int hot_text_follow(const TextObjHit& hit, int start, int end) {
  if (!hit.text) return 0;
  ExprValue v;
  value_init(&v);
  value_set_text(&v, text_copy_range(hit.text, start, end).c_str());
  var_set(0, kVarHotTextClicked, 0, &v);
  value_free(&v);
  return hyperlink_follow(hit.icon, hit.text, start, end) ? 1 : 0;
}

int hot_text_member_press(uint32_t number, int x, int y, bool double_click) {
  // A button lies in front of every text: the press is its own.
  if (engine_services().button_at_point(x, y)) return 0;
  TextObjHit any;
  if (!text_obj_at_point(x, y, &any) || any.number != number) return 0;
  g_press = Press{};
  TextObjHit hit;
  int s = 0, t = 0, style = 0;
  if (hot_text_at(x, y, &hit, &s, &t, &style)) {
    const int trigger = style_get_trigger(style, hit.text->style_table);
    if (trigger == (double_click ? kTriggerDouble : kTriggerClick)) {
      if (style_get_defined(style, hit.text->style_table) & kStyleHighlight) {
        g_press = Press{hit.number, s, t, true};
        repaint_span(hit.number, s, t);
        return 1;
      }
      hot_text_follow(hit, s, t);
      return 1;
    }
  }
  if (!any.text || !any.text->has_scroll) return 0;
  if (!textscroll_click(any.text, x, y)) return 0;
  if (screen_window() && screen_update_needed()) screen_update_now();
  return 1;
}

namespace {

void track_move(int x, int y) {
  int32_t icon = 0;
  if (!text_obj_find(g_press.number, &icon)) {
    g_press = Press{};
    return;
  }
  const int p = position_in(g_press.number, x, y);
  const bool inside = p >= g_press.start && p < g_press.end;
  if (inside != g_press.lit) {
    g_press.lit = inside;
    repaint_span(g_press.number, g_press.start, g_press.end);
  }
}

void track_release(int x, int y) {
  const Press was = g_press;
  g_press = Press{};
  int32_t icon = 0;
  if (!text_obj_find(was.number, &icon)) return;
  if (was.lit) repaint_span(was.number, was.start, was.end);
  const int p = position_in(was.number, x, y);
  if (p < was.start || p >= was.end) return;
  TextObjHit hit;
  hit.icon = icon;
  hit.number = was.number;
  hit.position = p;
  hit.text = text_obj_find(was.number, &icon);
  hot_text_follow(hit, was.start, was.end);
}

}  // namespace

int hot_text_member_track(uint32_t number, int message, int x, int y) {
  if (!number || g_press.number != number) return 0;
  if (message == 3) track_move(x, y);
  else if (message == 4) track_release(x, y);
  else return 0;
  return 1;
}

int hot_text_pointer_over(int x, int y) {
  if (g_press.number) return 0;  // the pressed span has the pointer
  TextObjHit hit;
  int s = 0, t = 0, style = 0;
  // A button in front of hot text takes the pointer as it takes the press: over the button the
  // pointer is over no hot text (and has left a span it was over).
  if (engine_services().button_at_point(x, y) || !hot_text_at(x, y, &hit, &s, &t, &style) ||
      style_get_trigger(style, hit.text->style_table) != kTriggerPointer) {
    g_over = Over{};
    return 0;
  }
  if (g_over.number == hit.number && g_over.start == s && g_over.end == t) return 0;
  g_over = Over{hit.number, s, t};
  return hot_text_follow(hit, s, t);
}

int hot_text_cursor_at(int x, int y, int32_t* cursor_id, int32_t* world) {
  TextObjHit hit;
  int style = 0;
  if (!hot_text_at(x, y, &hit, nullptr, nullptr, &style)) return 0;
  if (!(style_get_defined(style, hit.text->style_table) & kStyleCursor)) return 0;
  if (cursor_id) *cursor_id = style_get_cursor(style, hit.text->style_table);
  if (world) *world = hit.text->style_table;
  return 1;
}

void hot_text_draw(uint32_t number, EditRecord* e, HDC dc) {
  if (!e || !dc || g_press.number != number || !g_press.lit) return;
  textedit_invert_range(e, dc, g_press.start, g_press.end);
}

void hot_text_reset() {
  g_press = Press{};
  g_over = Over{};
}
