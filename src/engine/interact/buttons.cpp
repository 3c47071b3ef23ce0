// Response buttons and Continue buttons: their records, looks, placement, tracking, firing, the
// flash of shortcut keys and the default button of the Enter key. Buttons are drawn in the looks
// of their button types straight onto the presentation window (the plain look when a type
// cannot be had), hit-tested by their types and play their types' state sounds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "engine/icons/icons.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "foundation/le_bytes.h"
#include "platform/win32/gdi.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "ui/button_draw.h"
#include "ui/buttons.h"
#include "ui/cursors.h"

namespace {

constexpr uint32_t kPropWaitDefault = 0x2000640;
constexpr uint16_t kTagWaitButton = 6;
constexpr uint32_t kPropCursor = 0x3090002, kPropGreyed = 0x10b0640, kPropDefault = 0x10b0780, kPropButtonType = 0x30c0002;
constexpr uint16_t kArmed = 0x01, kEnabled = 0x02, kHidden = 0x04, kDefault = 0x08, kGreyed = 0x10, kChecked = 0x20,
                   kPending = 0x40, kCheckable = 0x80, kOwnOver = 0x100, kOwnCheckedOver = 0x200,
                   kResponseButton = 0x1000;
constexpr uint32_t kFlashMs = 150;

struct Button {
  int32_t icon = 0;
  int kind = 0;
  uint16_t flags = 0;
  int look = 0;
  RECT rc{};
  ButtonTypeId type = 0;
  std::string label;
  bool pressed = false;
  int nesting = 0;
  bool has_cursor = false;  // a response button with a cursor of its own
  CursorRef cursor{};
};
std::vector<Button> g_buttons;  // in creation order (the last is on top)
int32_t g_default_icon = 0;
int g_default_kind = 0;

Button* find(int32_t icon, int kind) {
  for (Button& b : g_buttons)
    if (b.icon == icon && b.kind == kind) return &b;
  return nullptr;
}

bool takes_clicks(const Button& b) {
  return b.look != 3 && b.look != 7 && !(b.flags & kHidden) && !((b.flags & kResponseButton) && (b.flags & kPending));
}

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  FillRect(dc, &r, br);
  DeleteObject(br);
}

// The button type's look; false when the type cannot be had.
bool paint_type(HDC dc, const Button& b) {
  ButtonType* t = button_type_lock(b.type);
  if (!t) return false;
  button_type_release(b.type, t, false);
  button_draw(dc, b.type, b.label.c_str(), b.look, b.rc, kDrawResolve | ((b.flags & kDefault) ? kDrawDefault : 0), nullptr);
  return true;
}

void paint(const Button& b) {
  const HWND w = presentation_window();
  if (!w) return;
  HDC dc = GetDC(w);
  if (!dc) return;
  if (b.flags & kHidden) {
    // What lay below comes back with the window's next paint.
    InvalidateRect(w, &b.rc, TRUE);
  } else if (!paint_type(dc, b)) {
    const bool pressed = b.look == 2 || b.look == 6;
    const bool disabled = b.look == 3 || b.look == 7;
    fill(dc, b.rc, pressed ? RGB(64, 64, 64) : RGB(212, 208, 200));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FrameRect(dc, &b.rc, black);
    if (b.flags & kDefault) {
      RECT in{b.rc.left + 1, b.rc.top + 1, b.rc.right - 1, b.rc.bottom - 1};
      FrameRect(dc, &in, black);
    }
    DeleteObject(black);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? RGB(128, 128, 128) : pressed ? RGB(255, 255, 255) : RGB(0, 0, 0));
    RECT t = b.rc;
    DrawTextA(dc, b.label.c_str(), int(b.label.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  ReleaseDC(w, dc);
}

void set_look(Button& b, int look) {
  if (b.look == look) return;
  b.look = look;
  paint(b);
}

void set_look_with_sound(Button& b, int look) {
  if (b.look == look) return;
  set_look(b, look);
  button_play_state_sound(b.type, look);
}

bool hits(const Button& b, int x, int y) {
  if (b.flags & kHidden) return false;
  if (!(x >= b.rc.left && x < b.rc.right && y >= b.rc.top && y < b.rc.bottom)) return false;
  return button_hit_test(b.type, b.look, b.rc, POINT{x, y});
}

// What the type gives the button: toggling, own over looks.
void take_type(Button& b) {
  ButtonType* t = button_type_lock(b.type);
  if (!t) return;
  if (t->flags & kBtToggles) b.flags |= kCheckable;
  const auto own = [&](int state) {
    return button_state_has_own(t, state, kItemGraphic) || button_state_has_own(t, state, kItemLabel) ||
           button_state_has_own(t, state, kItemSound);
  };
  if (own(1)) b.flags |= kOwnOver;
  if (own(5)) b.flags |= kOwnCheckedOver;
  button_type_release(b.type, t, false);
}

int released_look(const Button& b, bool over) {
  if (b.flags & kChecked) return over && (b.flags & kOwnCheckedOver) ? 5 : 4;
  return over && (b.flags & kOwnOver) ? 1 : 0;
}

void recompute(Button& b) {
  const bool was_hidden = b.flags & kHidden;
  const bool active = (b.flags & kEnabled) && ((b.flags & kArmed) || ((b.flags & kResponseButton) && response_is_perpetual(b.icon)));
  const bool checked = b.flags & kChecked;
  if (active) {
    b.flags &= uint16_t(~kHidden);
    if (b.look == 3) b.look = 0;
    if (b.look == 7) b.look = 4;
  } else {
    b.look = checked ? 7 : 3;
    if (!(b.flags & kGreyed) || was_hidden) b.flags |= kHidden;
  }
  if (!(b.flags & kHidden) || !was_hidden) paint(b);
}

SIZE label_size(const std::string& text) {
  SIZE s{0, 16};
  const HWND w = presentation_window();
  if (!w) return s;
  if (HDC dc = GetDC(w)) {
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &s);
    ReleaseDC(w, dc);
  }
  return s;
}

void run_fire(int32_t icon, int kind) { button_fire(icon, kind); }

// The size a button takes for its label: the type's natural size with that label, or for a look
// without one the plain button's (the label plus 8 by its height plus 6, a default button 2 more
// each way, at least 80 x 24).
SIZE fitted_size(const Button& b, const RECT& area) {
  const RECT n = button_draw_entry(b.type, b.label.c_str(), area, false);
  if (!EqualRect(&n, &area) && n.right > n.left && n.bottom > n.top) return SIZE{n.right - n.left, n.bottom - n.top};
  const SIZE s = label_size(b.label);
  const int extra = (b.flags & kDefault) ? 2 : 0;
  return SIZE{std::max<int>(80, s.cx + 8 + extra), std::max<int>(24, s.cy + 6 + extra)};
}

// A button placed by expressions is fitted to its label at the area's top-left corner; a type that
// stretches keeps the area's width and height where they are at least the fitted ones.
RECT fit_to_label(const Button& b, const RECT& area) {
  const SIZE f = fitted_size(b, area);
  bool stretch = false;
  if (ButtonType* t = button_type_lock(b.type)) {
    stretch = button_type_bit1(t);
    button_type_release(b.type, t, false);
  }
  const int32_t aw = area.right - area.left, ah = area.bottom - area.top;
  const int32_t w = stretch && aw >= f.cx ? aw : f.cx, h = stretch && ah >= f.cy ? ah : f.cy;
  return RECT{area.left, area.top, area.left + w, area.top + h};
}

}  // namespace

void button_create(int32_t icon, int kind, bool enabled) {
  if (find(icon, kind)) return;
  Button b;
  b.icon = icon;
  b.kind = kind;
  b.flags = kArmed;
  if (enabled) b.flags |= kEnabled;
  if (runword(icon) & kRwChecked) b.flags |= kChecked;
  char label[410];
  const int world = node_slot(NodeId(icon));
  b.type = piece_default_button_type(world);
  if (kind == kButtonResponse) {
    const ButtonTypeId own = (uint32_t(world) << 16) | (uint32_t(node_get_prop(NodeId(icon), kPropButtonType)) & 0xFFFF);
    if (node_get_prop(NodeId(icon), kPropButtonType) && button_type_valid(own)) b.type = own;
    b.flags |= kResponseButton;
    if (node_get_prop(NodeId(icon), kPropGreyed)) b.flags |= kGreyed;
    if (!g_default_icon && node_get_prop(NodeId(icon), kPropDefault)) {
      b.flags |= kDefault;
      g_default_icon = icon;
      g_default_kind = kind;
    }
    response_label(icon, label, sizeof label);
    b.has_cursor = node_get_prop(NodeId(icon), kPropCursor) != 0;
    if (b.has_cursor) b.cursor = icon_cursor_ref(uint32_t(icon));
  } else {
    std::snprintf(label, sizeof label, "%s", "Continue");
    NodePropLock text(node_id(node_slot(NodeId(icon)), 1), 22);
    if (text && text.length()) {
      const size_t n = std::min<size_t>(text.length(), sizeof label - 1);
      std::memcpy(label, text.data(), n);
      label[n] = 0;
    }
    // A wait icon's Continue button is the default button only when the wait takes keys.
    const bool wait = node_type(NodeId(icon)) == kKindWait;
    if (!g_default_icon && (!wait || node_get_prop(NodeId(icon), kPropWaitDefault))) {
      b.flags |= kDefault;
      g_default_icon = icon;
      g_default_kind = kind;
    }
  }
  b.label = label;
  take_type(b);
  RECT area;
  // A wait icon's stored place of its button: a rectangle, or a top-left point for the fitted size.
  int16_t stored[4] = {};
  int stored_words = 0;
  if (kind == kButtonContinue && node_type(NodeId(icon)) == kKindWait) {
    NodePropLock p(NodeId(icon), kTagWaitButton);
    if (p) stored_words = p.length() >= 8 ? 4 : p.length() >= 4 ? 2 : 0;
    for (int i = 0; i < stored_words; ++i) stored[i] = le::i16(p.data() + 2 * i);
  }
  if (kind == kButtonResponse && response_area_rect(icon, &area) && area.right > area.left && area.bottom > area.top) {
    b.rc = response_area_by_expressions(icon) ? fit_to_label(b, area) : area;
  } else if (stored_words == 4 && stored[2] > stored[0] && stored[3] > stored[1]) {
    b.rc = RECT{stored[0], stored[1], stored[2], stored[3]};
  } else {
    const SIZE s = label_size(b.label);
    const int extra = (b.flags & kDefault) ? 2 : 0;
    const int wdt = std::max<int>(80, s.cx + 8 + extra), hgt = std::max<int>(24, s.cy + 6 + extra);
    if (kind == kButtonResponse) {
      b.rc = RECT{72 - wdt / 2, 108 - hgt / 2, 72 - wdt / 2 + wdt, 108 - hgt / 2 + hgt};
    } else {
      RECT c{};
      if (presentation_window()) GetClientRect(presentation_window(), &c);
      int x = c.left + 4, y = c.top + 24;
      if (stored_words == 2) {  // at the stored point, kept inside the client area
        x = std::max<int>(c.left, std::min<int>(stored[0], c.right - wdt));
        y = std::max<int>(c.top, std::min<int>(stored[1], c.bottom - hgt));
      }
      for (bool moved = stored_words != 2; moved;) {
        moved = false;
        for (const Button& o : g_buttons)
          if (o.rc.left == x && o.rc.top == y && o.rc.right == x + wdt && o.rc.bottom == y + hgt) {
            x += 8, y += 8;
            if (x + wdt > c.right || y + hgt > c.bottom) x = 8, y = 8;
            moved = true;
          }
      }
      b.rc = RECT{x, y, x + wdt, y + hgt};
    }
  }
  const bool checked = b.flags & kChecked;
  if (enabled) {
    b.look = checked ? 4 : 0;
  } else {
    b.look = checked ? 7 : 3;
    if ((b.flags & kResponseButton) && !(b.flags & kGreyed)) b.flags |= kHidden;
  }
  g_buttons.push_back(b);
  if (!(g_buttons.back().flags & kHidden)) paint(g_buttons.back());
}

void button_erase(int32_t icon, int kind) {
  for (auto it = g_buttons.begin(); it != g_buttons.end(); ++it) {
    if (it->icon != icon || it->kind != kind) continue;
    Button gone = *it;
    g_buttons.erase(it);
    if (g_default_icon == icon && g_default_kind == kind) g_default_icon = 0, g_default_kind = 0;
    gone.flags |= kHidden;
    paint(gone);
    for (const Button& o : g_buttons) {
      RECT x;
      if (!(o.flags & kHidden) && IntersectRect(&x, &o.rc, &gone.rc)) paint(o);
    }
    return;
  }
}

bool button_exists(int32_t icon, int kind) { return find(icon, kind) != nullptr; }

void button_move(int32_t icon, int kind, const RECT& rc) {
  Button* b = find(icon, kind);
  if (!b) return;
  const RECT to = kind == kButtonResponse && response_area_by_expressions(icon) ? fit_to_label(*b, rc) : rc;
  if (EqualRect(&b->rc, &to)) return;
  const RECT old = b->rc;
  b->rc = to;
  if (const HWND w = presentation_window()) InvalidateRect(w, &old, TRUE);
  for (const Button& o : g_buttons) {
    RECT x;
    if (!(o.flags & kHidden) && (&o == b || IntersectRect(&x, &o.rc, &old))) paint(o);
  }
}

int button_set_armed(int32_t icon, bool armed) {
  Button* b = find(icon, kButtonResponse);
  if (!b) return 0;
  if (armed) {
    b->flags = uint16_t((b->flags | kArmed) & ~kPending);
    recompute(*b);
  } else {
    b->flags = uint16_t((b->flags & ~kArmed) | kPending);
  }
  return 1;
}

void button_set_enabled(int32_t icon, bool enabled) {
  Button* b = find(icon, kButtonResponse);
  if (!b) return;
  b->flags = enabled ? uint16_t(b->flags | kEnabled) : uint16_t(b->flags & ~kEnabled);
  recompute(*b);
}

void button_show_continue_enabled(int32_t icon, bool enabled) {
  Button* b = find(icon, kButtonContinue);
  if (!b) return;
  // Shown greyed while a call runs (never hidden), and taking no clicks.
  b->flags = uint16_t((enabled ? (b->flags | kEnabled) : (b->flags & ~kEnabled)) | kGreyed);
  recompute(*b);
}

void button_hide_continue(int32_t icon, bool hide) {
  Button* b = find(icon, kButtonContinue);
  if (!b) return;
  if (hide) {
    const uint16_t greyed = b->flags & kGreyed;
    b->flags &= uint16_t(~(kEnabled | kGreyed));
    recompute(*b);
    b->flags |= greyed;
  } else {
    b->flags |= kEnabled;
    recompute(*b);
  }
}

void button_refresh_pending() {
  for (Button& b : g_buttons)
    if (b.flags & kPending) {
      b.flags &= uint16_t(~kPending);
      recompute(b);
    }
}

int32_t button_at(int x, int y, int* out_kind) {
  for (auto it = g_buttons.rbegin(); it != g_buttons.rend(); ++it) {
    if (hits(*it, x, y)) {
      if (out_kind) *out_kind = it->kind;
      return it->icon;
    }
  }
  return 0;
}

bool button_press(int32_t icon, int kind) {
  Button* b = find(icon, kind);
  if (!b || b->nesting || !takes_clicks(*b)) return false;
  ++b->nesting;
  set_look_with_sound(*b, (b->flags & kChecked) ? 6 : 2);
  b->pressed = true;
  --b->nesting;
  return true;
}

void button_track(int32_t icon, int kind, int x, int y) {
  Button* b = find(icon, kind);
  if (!b || !b->pressed || b->look == 3 || b->look == 7 || (b->flags & kHidden)) return;
  const bool inside = hits(*b, x, y);
  const bool checked = b->flags & kChecked;
  set_look(*b, inside ? (checked ? 6 : 2) : released_look(*b, true));
}

// The release step of a release inside (or a flash): a checkable button toggles and keeps its
// state in the run word; the look becomes the released one.
void release_inside(Button& b) {
  if (b.flags & kCheckable) {
    b.flags ^= kChecked;
    if (b.kind == kButtonResponse) runword_update(b.icon, kRwChecked, (b.flags & kChecked) ? kRwChecked : 0);
  }
  set_look_with_sound(b, released_look(b, false));
}

void button_release(int32_t icon, int kind, int x, int y) {
  Button* b = find(icon, kind);
  if (!b || !b->pressed) return;
  b->pressed = false;
  const bool inside = takes_clicks(*b) && hits(*b, x, y);
  if (!inside) {
    set_look_with_sound(*b, released_look(*b, false));
    return;
  }
  release_inside(*b);
  run_fire(icon, kind);
}

void button_flash(int32_t icon, int kind) {
  Button* b = find(icon, kind);
  if (!b) {
    if (kind == kButtonResponse) button_response_fire(icon);
    return;
  }
  const uint32_t start = GetTickCount();
  set_look_with_sound(*b, (b->flags & kChecked) ? 6 : 2);
  while (GetTickCount() - start < kFlashMs) {
  }
  b = find(icon, kind);
  if (!b) return;
  const int before = b->look;
  release_inside(*b);
  // The release after the flash fires the button once; nothing enters the response again.
  if (b->look != before) run_fire(icon, kind);
}

bool button_enter_key() {
  if (!g_default_icon) return false;
  // Only a response button is flashed by Enter; a default Continue button's wait or pause takes
  // the key further down the key chain.
  Button* b = find(g_default_icon, g_default_kind);
  if (!b || b->kind != kButtonResponse || !takes_clicks(*b)) return false;
  button_flash(b->icon, b->kind);
  return true;
}

void button_fire(int32_t icon, int kind) {
  if (kind == kButtonContinue) {
    if (flow_context_icon() == icon && node_type(NodeId(icon)) == kKindWait && wait_release(icon)) return;
    if (flow_context_icon() == icon) flow_end_pause(0);
    return;
  }
  button_response_fire(icon);
}

void button_response_fire(int32_t r) {
  const int32_t p = int32_t(node_parent(NodeId(r)));
  if (response_is_perpetual(r) && p != flow_context_icon()) {
    ques_enter_response(r, 1);
    return;
  }
  InputEvent e;
  e.type = response_type(r) == kRespMenu ? kEvMenu : kEvButton;
  e.response = r;
  int32_t out[2];
  if (judge_event(&e, out)) ques_enter_response(out[0], 1);
}

// The pointer over a button: a button whose type has an over look, or one with a cursor of its
// own, takes the over look (1, or 5 when checked) while the pointer is inside; a type without an
// own over look draws that look as its normal look.
void button_hover(int x, int y) {
  for (Button& b : g_buttons) {
    if (b.pressed) continue;
    const bool disabled = b.look == 3 || b.look == 7;
    const bool own = (b.flags & kChecked) ? (b.flags & kOwnCheckedOver) : (b.flags & kOwnOver);
    if (!((own && takes_clicks(b)) || (b.has_cursor && !disabled))) continue;
    const bool over = hits(b, x, y);
    set_look(b, (b.flags & kChecked) ? (over ? 5 : 4) : (over ? 1 : 0));
  }
}

bool button_cursor_at(int x, int y, CursorRef* out) {
  for (auto it = g_buttons.rbegin(); it != g_buttons.rend(); ++it) {
    const Button& b = *it;
    const bool disabled = b.look == 3 || b.look == 7;
    const bool own = (b.flags & kChecked) ? (b.flags & kOwnCheckedOver) : (b.flags & kOwnOver);
    if (!((own && takes_clicks(b)) || (b.has_cursor && !disabled))) continue;
    if (!hits(b, x, y)) continue;
    *out = b.has_cursor ? b.cursor : CursorRef{};
    return true;
  }
  return false;
}

void buttons_restack(int32_t interaction) {
  constexpr int kExprOwnLayer = 1044;
  const auto layer_of = [](const Button& b) {
    if (b.kind != kButtonResponse) return int32_t(0);
    return std::clamp<int32_t>(icon_expr_int(int32_t(node_parent(NodeId(b.icon))), kExprOwnLayer, 0), -32768, 32767);
  };
  std::vector<Button> moved, rest;
  for (Button& b : g_buttons)
    (b.kind == kButtonResponse && int32_t(node_parent(NodeId(b.icon))) == interaction ? moved : rest).push_back(std::move(b));
  if (moved.empty()) {
    g_buttons = std::move(rest);
    return;
  }
  // The interaction's buttons go on top of every other button of their layer or below it, in
  // their own order.
  const int32_t layer = layer_of(moved.front());
  size_t at = 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (layer_of(rest[i]) <= layer) at = i + 1;
  const size_t first = at;
  rest.insert(rest.begin() + std::ptrdiff_t(at), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  g_buttons = std::move(rest);
  for (size_t i = first; i < first + moved.size(); ++i)
    if (!(g_buttons[i].flags & kHidden)) paint(g_buttons[i]);
}

void button_refresh_checked(int32_t icon) {
  Button* b = find(icon, kButtonResponse);
  if (!b) return;
  const bool checked = runword(icon) & kRwChecked;
  if (checked == bool(b->flags & kChecked)) return;
  b->flags = checked ? uint16_t(b->flags | kChecked) : uint16_t(b->flags & ~kChecked);
  const int base = b->look & 3;
  set_look(*b, checked ? base + 4 : base);
}

void buttons_redraw_all() {
  for (const Button& b : g_buttons)
    if (!(b.flags & kHidden)) paint(b);
}

int button_look(int32_t icon, int kind) {
  const Button* b = find(icon, kind);
  return b ? ((b->flags & kHidden) ? -2 : b->look) : -1;
}

bool button_rect(int32_t icon, int kind, RECT* out) {
  const Button* b = find(icon, kind);
  if (!b) return false;
  *out = b->rc;
  return true;
}

void button_forget_default() {
  g_default_icon = 0;
  g_default_kind = 0;
  for (Button& b : g_buttons) b.pressed = false;
}

void buttons_reset() {
  g_buttons.clear();
  g_default_icon = 0;
  g_default_kind = 0;
}
