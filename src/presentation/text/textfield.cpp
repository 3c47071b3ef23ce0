// The text-entry field of an interaction.
#include "presentation/text/textfield.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/le_bytes.h"
#include "foundation/strings.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/styles.h"
#include "presentation/text/textedit.h"
#include "presentation/text/textlayout.h"
#include "storage/nodes/nodetree.h"

namespace {

// Changes reach the screen when the engine's request is done.
void update_screen() {
  if (screen_window() && screen_update_needed()) screen_update_now();
}

constexpr uint16_t kFieldKind = 2;
// Distance of the marker to the left of the field's rectangle. The bounds, the repainted area and
// the drawing all use it, so a marker is never drawn outside what gets repainted.
constexpr int kMarkerOffset = 20;

// The map entry owns e, which is freed by DMSG_DESTROY, by a failed creation or by
// entry_fields_reset. The text object itself is active only while both active and focused are set;
// either one alone shows neither caret nor highlight.
struct Field {
  EditRecord* e = nullptr;
  int line_height = 20;
  bool marker = false;
  bool active = false;   // takes input
  bool focused = false;  // holds the keyboard focus of the presentation
  bool pressed = false;
  RECT rect{};
};
// A std::map keeps the address of an entry while others come and go, so a Field pointer stays good
// until its own entry is erased.
std::map<int32_t, Field>& fields() {
  static std::map<int32_t, Field> m;
  return m;
}
Field* field(int32_t interaction) {
  auto it = fields().find(interaction);
  return it == fields().end() || !it->second.e ? nullptr : &it->second;
}

int32_t icon_of(uint8_t* m) { return icon_obj_icon(m); }

// The text object shows its caret and selection while the field takes input and has the focus.
void show_caret(Field& f) { edit_activate(f.e, f.active && f.focused); }

// An active field takes the keyboard focus when no object holds it.
void take_focus_if_free(int32_t inter) {
  int32_t icon = 0;
  uint16_t kind = 0;
  // Leaves an existing holder alone, so activating a field doesn't pull the keyboard away from
  // another object.
  if (!focus_get(&icon, &kind)) focus_set(inter, kFieldKind);
}

void invalidate(const Field& f) {
  RECT r = f.rect;
  if (f.marker) r.left -= kMarkerOffset;
  screen_invalidate_rect(r, kDmBack);
}

void draw_marker(HDC dc, const Field& f) {
  // The triangle is centred on the first line. With the top at 100 and a line height of 20, y is
  // 110, and the shape runs from 105 to 115 and ends 12 pixels short of the text.
  const int x = f.rect.left - kMarkerOffset, y = f.rect.top + f.line_height / 2;
  const POINT pts[3] = {{x, y - 5}, {x + 8, y}, {x, y + 5}};
  HBRUSH b = CreateSolidBrush(0x000000);
  HGDIOBJ old = SelectObject(dc, b);
  Polygon(dc, pts, 3);
  // The old brush goes back into the device context first, because a GDI object must not be
  // deleted while it is selected.
  SelectObject(dc, old);
  DeleteObject(b);
}

int32_t field_proc(uint8_t* m, int message, DispMsgBlock* b) {
  Field* f = field(icon_of(m));
  switch (message) {
    case DMSG_DRAW: {
      if (!f || !b) return 0;
      RECT all = dm_bounds(m);
      // Drawing is limited to the visible part of the object; when nothing of it shows, there is
      // nothing to draw. The highlight has to follow the text, since it inverts the pixels already
      // there.
      if (!rlist_select_clip(dm_first(m), &all, b->dc)) return 0;
      text_draw(f->e, b->dc, &f->rect);
      textedit_draw_selection(f->e, b->dc);
      if (f->marker && f->active) draw_marker(b->dc, *f);
      SelectClipRgn(b->dc, HRGN{});
      if (f->e->active) edit_update_caret(f->e);
      return 0;
    }
    case DMSG_HIT_TEST: {
      if (!f || !b) return 0;
      const RECT& r = f->rect;
      // Right and bottom edges are outside, and so is the marker: only the text rectangle takes
      // clicks.
      if (b->x < r.left || b->x >= r.right || b->y < r.top || b->y >= r.bottom) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_ERASE:
      if (f) {
        // Switched off before the default handling, so the caret is gone before the object leaves
        // the screen.
        f->active = false;
        show_caret(*f);
      }
      return dispobj_default_handler(m, message, b);
    case DMSG_FOCUS:
      // Gaining the focus is accepted only while the field takes input; the caret follows.
      if (!f || !b) return 0;
      // A non-zero sub means gaining the focus. Losing it is accepted in any state, otherwise an
      // inactive field could keep focused set.
      if (b->sub && !f->active) return 0;
      f->focused = b->sub != 0;
      show_caret(*f);
      invalidate(*f);
      return 1;
    case DMSG_DESTROY: {
      auto it = fields().find(icon_of(m));
      if (it != fields().end()) {
        // Deactivating comes before edit_destroy because it releases the program's caret, whose
        // owner pointer would otherwise still name the freed object. The entry goes last, as the
        // iterator is needed until then.
        edit_activate(it->second.e, false);
        edit_destroy(it->second.e);
        fields().erase(it);
      }
      return 0;
    }
    case DMSG_SET_LAYER:
      // A field moved to the middle layer keeps the front bit as well, the same combination that
      // create gives a field with a positive layer.
      if (b && (b->sub & kDmLayerMask) == kDmMiddle) b->sub = uint16_t((b->sub & ~kDmLayerMask) | kDmMiddle | kDmFront);
      return dispobj_default_handler(m, message, b);
    default: return dispobj_default_handler(m, message, b);
  }
}

RECT field_bounds(const Field& f) {
  RECT r = f.rect;
  if (f.marker) r.left -= kMarkerOffset;
  return r;
}

void place(Field& f, const RECT& r) {
  f.rect = r;
  const RECT old_view = f.e->view_rect;
  f.e->view_rect = r;
  // The layout may run far below the visible rectangle, so that kFieldChar can measure how far the
  // text overflows.
  f.e->layout_rect = RECT{r.left, r.top, r.right, 32000};
  // A changed bottom edge alone doesn't affect how lines wrap, so it doesn't force a full layout.
  if (old_view.left != r.left || old_view.top != r.top || old_view.right != r.right) f.e->layout_from = kLayoutAll;
  text_layout(f.e);
}

int text_chars(const EditRecord* e) {
  // In double-byte mode a two-byte character counts once, so the limit on typed characters isn't a
  // limit on bytes.
  if (!str_dbcs_mode()) return e->text_length();
  return str_char_count(e->text.c_str());
}

}  // namespace

namespace {
int create(const EntryFieldSpec* spec) {
  if (!spec || !spec->interaction) return 0;
  const int32_t inter = spec->interaction;
  const int slot = node_slot(NodeId(inter));
  styles_ensure_loaded(slot);
  screen_follow_presentation_window();
  RECT r{spec->rect[0], spec->rect[1], spec->rect[2], spec->rect[3]};
  if (Field* f = field(inter)) {
    // An existing field moves to a changed rectangle, keeping its text.
    if (r.left != f->rect.left || r.top != f->rect.top || r.right != f->rect.right || r.bottom != f->rect.bottom) {
      invalidate(*f);
      // A field is at least 5 pixels wide and one line plus 2 pixels high: with a line height of
      // 16, a height of 10 becomes 18.
      r.right = std::max(r.right, r.left + 5);
      r.bottom = std::max<int>(r.bottom, r.top + f->line_height + 2);
      place(*f, r);
      if (uint8_t* m = icon_obj_lock(inter, kFieldKind)) {
        dm_set_bounds(m, field_bounds(*f));
        dmlist_unlock(dmlist_global());
      }
      invalidate(*f);
    }
    f->marker = spec->marker != 0;
    return 1;
  }
  // No field is registered under this number here, so a display object that still uses it is a
  // leftover and makes way for the new one.
  if (icon_obj_exists(inter, kFieldKind)) icon_obj_erase(inter, kFieldKind);
  EditRecord* e = nullptr;
  if (spec->style && spec->style_size) e = text_unpack_ptr(spec->style, spec->style_size, slot, screen_window());
  if (e) {
    // The stored text gives the style of the field's text: its first style and its look.
    const int16_t style = e->runs.empty() ? 2 : e->runs[0].style;
    // Only the look is kept. The single run at position 0 matches the emptied text, and scrolling
    // is switched off because a field refuses text that doesn't fit.
    e->text.clear();
    e->runs = {TextRun{0, 0, style, 0}};
    e->ranges.clear();
    e->has_scroll = false;
    e->scrolling = 0;
    e->sel_start = e->sel_end = 0;
  } else {
    e = edit_create(r, r, slot, screen_window());
    const int d = style_default(slot);
    if (d > 0) e->runs[0].style = int16_t(d);
  }
  e->window = screen_window();
  Field f;
  f.e = e;
  f.marker = spec->marker != 0;
  // Placed twice: the first layout yields the height of a line in the chosen style, and the
  // rectangle can then be enlarged to hold one line before the final layout.
  place(f, r);
  if (e->lines.size() >= 2) f.line_height = std::max(1, e->lines[1].top - e->lines[0].top);
  r.right = std::max(r.right, r.left + 5);
  r.bottom = std::max<int>(r.bottom, r.top + f.line_height + 2);
  place(f, r);
  // Entered before the display object exists, because field_proc finds its field through this map.
  // If the object can't be created, the entry and its text are removed again.
  fields()[inter] = f;
  std::vector<uint8_t> rec(size_t(kDmHeader + 8), 0);
  dm_set_bounds(rec.data(), field_bounds(f));
  dm_set_extent(rec.data(), field_bounds(f));
  const uint16_t bits = uint16_t(kDmFront | (spec->layer > 0 ? kDmMiddle : kDmBack));
  if (!icon_obj_create(rec, field_proc, inter, kFieldKind, bits, spec->layer)) {
    edit_destroy(e);
    fields().erase(inter);
    return 0;
  }
  if (uint8_t* m = icon_obj_lock(inter, kFieldKind)) {
    dispobj_send(m, DMSG_INVALIDATE, nullptr);
    dmlist_unlock(dmlist_global());
  }
  // The map holds a copy of f, so the flags must be set on the entry, not on the local. The active
  // flag comes first because field_proc refuses the focus to an inactive field.
  Field* made = field(inter);
  made->active = spec->active != 0;
  // A new field gets the input focus; a focus restored with the user's records already names it.
  int32_t focus_icon = 0;
  uint16_t focus_kind = 0;
  if (focus_get(&focus_icon, &focus_kind) && focus_icon == inter && focus_kind == kFieldKind) made->focused = true;
  else if (made->active) focus_set(inter, kFieldKind);
  show_caret(*made);
  return 1;
}

int field_op(int32_t inter, int op, int32_t arg, int32_t x, int32_t y) {
  Field* f = field(inter);
  if (!f) return 0;
  EditRecord* e = f->e;
  switch (op) {
    case kFieldExists: return 1;
    case kFieldActivate:
      f->active = arg != 0;
      show_caret(*f);
      if (f->active) take_focus_if_free(inter);
      invalidate(*f);
      return 1;
    case kFieldKey: {
      if (!f->active) return 0;
      const int changed = edit_handle_key(e, arg);
      // Only Backspace and Delete report a change. Caret and selection moves answer 0 and repaint
      // themselves through edit_select.
      if (changed) {
        text_layout(e);
        invalidate(*f);
      }
      return changed;
    }
    case kFieldChar: {
      if (!f->active) return 0;
      // For this operation x carries the largest number of characters. A full field still accepts
      // a character that replaces a selection.
      const int max_chars = x > 0 ? x : 32767;
      if (text_chars(e) >= max_chars && e->sel_start == e->sel_end) return 0;
      const std::string before = e->text;
      const int s0 = e->sel_start, e0 = e->sel_end;
      if (!edit_type_char(e, arg)) return 0;
      // Only a lead byte has been stored and the text is unchanged, so there is nothing to measure
      // until its second byte arrives.
      if (e->pending_lead) return 1;
      text_layout(e);
      const int bottom = e->lines.empty() ? e->view_rect.top : e->lines.back().top;
      // The last entry's top is the bottom of the text. At least one and a half lines are allowed,
      // so the first line always fits: with top 100, bottom 122 and line height 20 the limit is
      // 130, one line ends at 120 and a second at 140 is refused.
      const int limit = std::max<int>(f->rect.bottom, f->rect.top + (3 * f->line_height) / 2);
      if (bottom >= limit) {
        // The text would no longer fit the field: the character is taken back.
        edit_handle_key(e, 8);
        // Backspace removes the character but can't bring back a selection it replaced: "abc" with
        // "b" overtyped comes back as "ac". The saved text is then restored and laid out again.
        // The answer 2 tells this case from a refused character.
        if (e->text != before) {
          e->text = before;
          e->layout_from = kLayoutAll;
        }
        edit_set_selection(e, s0, e0);
        text_layout(e);
        invalidate(*f);
        return 2;
      }
      invalidate(*f);
      return 1;
    }
    case kFieldMouseDown:
      if (!f->active) return 0;
      focus_set(inter, kFieldKind);  // a press gives the field the focus
      // Passing on the focus can run other handlers, which may remove or replace this field, so it
      // is looked up again before use.
      f = field(inter);
      if (!f) return 0;
      e = f->e;
      f->pressed = true;
      edit_mouse_down(e, x, y, arg != 0, false);
      invalidate(*f);
      return 1;
    case kFieldMouseDrag:
      // A drag counts only after a press in this field; kFieldMouseUp ends it.
      if (!f->active || !f->pressed) return 0;
      edit_mouse_drag(e, x, y);
      return 1;
    case kFieldMouseUp:
      f->pressed = false;
      return 1;
    case kFieldCopy: edit_copy(e); return 1;
    case kFieldCut: {
      const int r = edit_cut(e);
      text_layout(e);
      invalidate(*f);
      return r;
    }
    case kFieldPaste: {
      const int r = edit_paste(e);
      text_layout(e);
      invalidate(*f);
      return r;
    }
    case kFieldErase:
      edit_activate(e, false);
      // f and e must not be used after this call, since erasing the display object ends in the
      // field's own destruction in field_proc.
      icon_obj_erase(inter, kFieldKind);
      return 1;
    case kFieldCharCount: return text_chars(e);
    case kFieldSelectAll:
      edit_select(e, 0, e->text_length());
      invalidate(*f);
      return 1;
    case kFieldKeep:
      // The field stays on the screen as an inactive text with a new display number.
      f->active = false;
      show_caret(*f);
      icon_obj_set_seq(inter, kFieldKind, uint16_t(arg), 1);
      invalidate(*f);
      return 1;
    case kFieldContains:
      return x >= f->rect.left && x < f->rect.right && y >= f->rect.top && y < f->rect.bottom ? 1 : 0;
    case kFieldLineHeight: return f->line_height;
    default: return 0;
  }
}

}  // namespace

int entry_field_text(int32_t inter, char* out, int size) {
  Field* f = field(inter);
  // The buffer is emptied before anything else, so the caller gets a valid string even when the
  // field doesn't exist.
  if (out && size > 0) out[0] = 0;
  if (!f || !out || size <= 0) return 0;
  // One byte is kept for the terminator: a size of 10 yields at most 9 bytes of text, and the
  // answer is the number copied.
  const int n = std::min<int>(f->e->text_length(), size - 1);
  std::memcpy(out, f->e->text.data(), size_t(n));
  out[n] = 0;
  return n;
}

void entry_field_set_text(int32_t inter, const char* text) {
  Field* f = field(inter);
  if (!f) return;
  // Selecting everything first turns the replacement into a full exchange; a null text simply
  // empties the field.
  edit_select(f->e, 0, f->e->text_length());
  const std::string t = text ? text : "";
  edit_replace_selection(f->e, t.data(), int(t.size()));
  text_layout(f->e);
  edit_update_caret(f->e);
  invalidate(*f);
  update_screen();
}

int entry_field_create(const EntryFieldSpec* spec) {
  const int r = create(spec);
  update_screen();
  return r;
}

int entry_field_op(int32_t inter, int op, int32_t arg, int32_t x, int32_t y) {
  const int r = field_op(inter, op, arg, x, y);
  // The four queries change nothing and so skip the screen update. Updating here, after field_op
  // has returned, paints all the areas one operation invalidated together.
  if (op != kFieldExists && op != kFieldCharCount && op != kFieldContains && op != kFieldLineHeight) update_screen();
  return r;
}

void entry_fields_reset() {
  // Frees the texts without erasing the display objects. With the map empty, a later message to
  // such an object finds no field, so nothing is freed twice.
  for (auto& [i, f] : fields()) edit_destroy(f.e);
  fields().clear();
}
