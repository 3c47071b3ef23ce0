// Button types: the built-in table, file types, inheritance, layout, bounds, hit testing and the
// byte-order conversion of stored records.
#include "ui/buttons.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/services.h"
#include "foundation/utils.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"
#include "storage/records/swap.h"

namespace {

// Slots 0 to 11 hold the looks and 15 to 23 the symbols. The remaining slots stay zeroed: they
// count as valid types but have no items, so a layout of one returns false.
std::array<ButtonType, kBuiltinButtonTypes> g_table{};
bool g_ready = false;

constexpr int kButtonGroupWord = 31;
constexpr int kSecondButtonWord = 33;
constexpr uint16_t kHeaderField = 1;

// The type number as the table sees it: -1 for numbers of 32768 and more.
int type_number(ButtonTypeId id) {
  // The low word is read as signed, so 0x8000 becomes -32768 and then -1. Callers need only test
  // for a negative number before indexing the table.
  int16_t n = static_cast<int16_t>(id & 0xFFFF);
  return n < 0 ? -1 : n;
}
int type_world(ButtonTypeId id) {
  int w = static_cast<int>(id >> 16);
  // An id with world 0 means the current piece, so the same id can lead to another file's record
  // once the current piece changes.
  if (w == 0) w = script_services().current_piece_slot();
  return w;
}

// Gives 0 when the world is not open or its index word is 0, which callers take as "no group".
RecordId group_record(int world) {
  if (world <= 0 || !world_is_open(world)) return 0;
  uint16_t n = world_index_word(world, kButtonGroupWord);
  return n ? rec_id(world, n) : 0;
}

// Six frames serve eight states: frames 0 to 5 go to states 0, 2, 3, 4, 6 and 7. States 1 and 5
// inherit the graphic, so state 1 shows frame 0 of state 0, and state 5 passes over state 1 to
// show frame 3 of state 4.
void define_push(ButtonType* t, int look, uint8_t flags, int style) {
  *t = ButtonType{};
  t->flags = flags;
  t->look = static_cast<int16_t>(look);
  const int own[6] = {0, 2, 3, 4, 6, 7};
  for (int k = 0; k < 6; ++k) {
    t->states[own[k]].items |= 0x02;
    t->states[own[k]].frame = static_cast<uint8_t>(k);
  }
  t->states[1].items |= 0x01;
  t->states[5].items |= 0x01;
  t->states[0].items |= 0x20;
  t->states[0].style = static_cast<int16_t>(style);
  // Only state 0 owns a label; the others inherit it, so the style set there reaches all eight
  // states.
  for (int s = 1; s < 8; ++s) t->states[s].items |= 0x10;
}

// Each state owns a graphic whose frame number is the state number. Width and height give the size
// of the box, not of the whole button; the check layout puts the label beside it.
void define_check(ButtonType* t, int look, int size, int style) {
  *t = ButtonType{};
  // 0x72 combines kBtLook, kBtToggles, kBtCheckLayout and kBtPixelHit.
  t->flags = 0x72;
  t->look = static_cast<int16_t>(look);
  t->width = t->height = static_cast<int16_t>(size);
  for (int s = 0; s < 8; ++s) {
    t->states[s].items = 0x02;
    t->states[s].frame = static_cast<uint8_t>(s);
    if (s) t->states[s].items |= 0x10;
  }
  t->states[0].items |= 0x20;
  t->states[0].align = 1;
  t->states[0].style = static_cast<int16_t>(style);
}

// Four frames go to states 0, 2, 4 and 3, in that order. By inheritance state 1 shows frame 0,
// state 5 frame 2 (from state 4), state 6 frame 1 (from state 2) and state 7 frame 3 (from state
// 3). No state has a label.
void define_symbol(ButtonType* t, int picture) {
  *t = ButtonType{};
  t->flags = kBtSymbol;
  t->look = static_cast<int16_t>(picture);
  t->width = 24;
  t->height = 22;
  const int own[4] = {0, 2, 4, 3};
  for (int k = 0; k < 4; ++k) {
    t->states[own[k]].items = 0x02;
    t->states[own[k]].frame = static_cast<uint8_t>(k);
  }
  for (int s : {1, 5, 6, 7}) t->states[s].items = 0x01;
}

// Each slot is cleared before it is filled, so running this again discards any change made to
// slots 0 to 11.
void define_looks(int style) {
  define_push(&g_table[0], 1, 0x0A, style);
  define_push(&g_table[1], 2, 0x02, style);
  define_check(&g_table[2], 7, 13, style);
  define_check(&g_table[3], 9, 12, style);
  define_check(&g_table[4], 8, 13, style);
  define_check(&g_table[5], 10, 12, style);
  define_push(&g_table[6], 3, 0x0A, style);
  define_check(&g_table[7], 4, 13, style);
  define_check(&g_table[8], 5, 12, style);
  define_push(&g_table[9], 6, 0x0A, style);
  define_check(&g_table[10], 11, 13, style);
  define_check(&g_table[11], 12, 13, style);
}

// For each kind the own bit is twice the inherit bit: 0x02 and 0x01 for the graphic, 0x20 and 0x10
// for the label, 0x08 and 0x04 for the sound.
uint8_t own_bit(int kind) { return static_cast<uint8_t>(kind == kItemGraphic ? 0x02 : kind == kItemLabel ? 0x20 : 0x08); }
uint8_t inherit_bit(int kind) { return static_cast<uint8_t>(kind == kItemGraphic ? 0x01 : kind == kItemLabel ? 0x10 : 0x04); }

struct TextSize {
  int width = 0, height = 0, space_w = 0, space_h = 0;
};

// The stock font stands in for labels while the presentation (text styles and interface fonts)
// is not built.
TextSize measure_stock(const char* text) {
  TextSize t;
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SIZE s{}, sp{};
  // Null text leaves the width at 0, while the space is still measured because the layout uses it
  // for margins.
  if (text) GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
  GetTextExtentPoint32A(dc, " ", 1, &sp);
  // The old font must go back into the context before the context is released.
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  // The height leaves out the descent and counts it off the ascent: ascent 13, descent 3 and no
  // external leading give 10. The caller's minimum of 1 keeps it positive.
  int h = tm.tmAscent - tm.tmDescent - tm.tmExternalLeading;
  t.width = s.cx;
  t.height = std::max(1, h);
  t.space_w = sp.cx;
  t.space_h = t.height;
  return t;
}

// A label and a single space measured in the label's style (world > 0) or interface font.
TextSize measure(int world, int style, int ui_font, const char* text) {
  const PresentationServices& p = presentation_services();
  TextSize t;
  int32_t w = 0, h = 0, sw = 0, sh = 0;
  // If either measurement fails, both are taken from the stock font, so the label and the space
  // never come from different fonts.
  if (!p.label_measure(world, style, ui_font, text ? text : "", &w, &h) ||
      !p.label_measure(world, style, ui_font, " ", &sw, &sh))
    return measure_stock(text);
  t.width = w;
  t.height = std::max(1, h);
  t.space_w = sw;
  t.space_h = std::max(1, sh);
  return t;
}

// Right and bottom are derived from left and top, so the size stays exactly w by h even when
// halving rounds. A width of 13 in 0..20 gives 4..17. A size larger than the rect sticks out on
// both sides.
RECT centred(int w, int h, const RECT& in) {
  int cx = (in.left + in.right) / 2, cy = (in.top + in.bottom) / 2;
  return RECT{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
}

void tell_damaged(int sub) { shell_services().show_message(117, sub, ""); }

}  // namespace

bool button_swap_install() {
  // The current service set is copied, two entries are replaced and the whole set is installed
  // again, which keeps the other services as they were.
  ShellServices shell = shell_services();
  shell.swap_button_record = button_rec_swap;
  shell.swap_button_record2 = button_rec_swap2;
  services_install(shell);
  return true;
}

bool button_init() {
  // The clearing must come first, since it would wipe the symbols and looks defined below.
  g_table.fill(ButtonType{});
  for (int slot = 15; slot <= 23; ++slot) define_symbol(&g_table[slot], 200 + slot);
  define_looks(0);
  button_swap_install();  // the button records' byte order is ours
  g_ready = true;
  return true;
}

void button_term() {
  if (!g_ready) return;
  g_table.fill(ButtonType{});
  g_ready = false;
}

const ButtonType* button_builtin(int number) {
  return (number >= 0 && number < kBuiltinButtonTypes) ? &g_table[number] : nullptr;
}

// No group or no header field counts as version 6, so no warning follows. A 2-byte header or a
// failed read counts as version 1; otherwise the first header word is the version.
int button_group_version(int world) {
  RecordId g = group_record(world);
  if (!g) return 6;
  uint16_t size = fg_get_size(g, kHeaderField);
  if (size == 0) return 6;
  if (size == 2) return 1;
  uint16_t header[2] = {0, 0};
  if (fg_get_block(g, kHeaderField, header, sizeof header) < 2) return 1;
  return header[0];
}

void button_types_load_world(int world, int skip_check) {
  // An old version only brings up the message; loading goes on.
  if (!skip_check && button_group_version(world) < 4)
    shell_services().show_message(122, 1, "");
  if (world == script_services().current_piece_slot()) define_looks(0);
}

int button_default_builtin() { return os_has_new_shell() ? 6 : 0; }

// Reads property 59 of the world's node 1. When the value names no valid type, the default is
// written back to the node, so this getter can change the file's data. World 3 with value 6 gives
// 0x00030006.
ButtonTypeId piece_default_button_type(int world) {
  NodeId root = node_id(world, 1);
  int32_t n = node_get_prop(root, 59);
  ButtonTypeId id = (static_cast<uint32_t>(world) << 16) | (static_cast<uint32_t>(n) & 0xFFFF);
  // The range of n is tested apart from the id, because the id keeps only the low 16 bits: 0x10006
  // would otherwise pass as type 6.
  if (n < 0 || n > 0x7FFF || !button_type_valid(id)) {
    n = button_default_builtin();
    node_set_prop(root, 59, n);
    id = (static_cast<uint32_t>(world) << 16) | static_cast<uint32_t>(n);
  }
  return id;
}

// Look codes 6, 11 and 12 follow the running shell; the others stand for themselves. Compare looks
// through this function, not by the stored code.
int button_effective_look(int look) {
  switch (look) {
    case 6: return os_has_new_shell() ? 3 : 1;
    case 11: return os_has_new_shell() ? 4 : 7;
    case 12: return os_has_new_shell() ? 5 : 8;
    default: return look;
  }
}

bool button_type_valid(ButtonTypeId id) {
  int n = type_number(id);
  if (n < 0) return false;
  // Built-in numbers never reach the group record, so the header in field 1 cannot be mistaken for
  // a type.
  if (n < kBuiltinButtonTypes) return true;
  RecordId g = group_record(type_world(id));
  return g && fg_get_size(g, static_cast<uint16_t>(n)) > 0;
}

// Pair each successful call with button_type_release. A built-in type comes back as a pointer
// straight into the shared table, so writing through it changes that type for every world.
ButtonType* button_type_lock(ButtonTypeId id) {
  int n = type_number(id);
  if (n < 0) return nullptr;
  if (n < kBuiltinButtonTypes) return &g_table[n];
  RecordId g = group_record(type_world(id));
  if (!g) return nullptr;
  uint16_t len = 0;
  void* p = fg_lock_field(g, static_cast<uint16_t>(n), &len);
  if (!p) return nullptr;
  if (len != kButtonTypeSize) {  // a stored record is read only at its own size
    // The field is already locked here, so it must be unlocked before the refusal.
    fg_unlock_field(g, static_cast<uint16_t>(n), 0, p);
    return nullptr;
  }
  return static_cast<ButtonType*>(p);
}

// Does nothing for built-in types, whatever `changed` says. With world 0 in the id, the current
// piece must still be the one it was at the lock, or another group would be unlocked.
void button_type_release(ButtonTypeId id, ButtonType* type, bool changed) {
  int n = type_number(id);
  if (!type || n < kBuiltinButtonTypes) return;
  int world = type_world(id);
  RecordId g = group_record(world);
  if (!g) return;
  fg_unlock_field(g, static_cast<uint16_t>(n), changed ? 1 : 0, type);
  if (!changed) return;
  // A group left empty is forgotten (and the second button record with it).
  for (int word : {kButtonGroupWord, kSecondButtonWord}) {
    uint16_t rec = world_index_word(world, word);
    if (rec && rec_dir_value(rec_id(world, rec), 1) == 0) world_set_index_word(world, word, 0);
  }
}

// Finds the state that supplies an item. State 6, for example, tries itself, then 2, then 4, then
// 0. Only the inherit bit is followed: a state with neither bit is returned as it is, which means
// the item is absent there. A null type or a state outside 0..7 gives 0.
int button_resolve_state(const ButtonType* t, int s, int kind) {
  if (!t || s < 0 || s > 7) return 0;
  uint8_t inh = inherit_bit(kind);
  if (!(t->states[s].items & inh)) return s;
  if (s <= 4) return 0;
  int first = s - 4;  // 5 -> 1, 6 -> 2, 7 -> 3
  if (!(t->states[first].items & inh)) return first;
  if (!(t->states[4].items & inh)) return 4;
  return 0;
}

// Stricter than button_resolve_state: a state with both bits set does not count as inheriting
// here, though the resolver would still move on from it.
bool button_state_inherits(const ButtonType* t, int s, int kind) {
  return t && s >= 0 && s < 8 && (t->states[s].items & inherit_bit(kind)) && !(t->states[s].items & own_bit(kind));
}
bool button_state_has_own(const ButtonType* t, int s, int kind) {
  return t && s >= 0 && s < 8 && (t->states[s].items & own_bit(kind));
}

bool button_type_bit1_push(const ButtonType* t) { return t && (t->flags & kBtLook) && button_effective_look(t->look) == 2; }
bool button_is_check_or_radio(const ButtonType* t) {
  if (!t || !(t->flags & kBtLook)) return false;
  int e = button_effective_look(t->look);
  return e == 4 || e == 5;
}

// Each kind is resolved on its own, so one result can mix states: state 5 of a push look takes its
// graphic from state 4 and its label from state 0. Without `resolve`, only the state's own items
// are reported.
ButtonItems button_state_items(const ButtonType* t, int s, bool resolve) {
  ButtonItems it;
  if (!t || s < 0 || s > 7) return it;
  int g = resolve ? button_resolve_state(t, s, kItemGraphic) : s;
  int l = resolve ? button_resolve_state(t, s, kItemLabel) : s;
  int snd = resolve ? button_resolve_state(t, s, kItemSound) : s;
  const ButtonState& gs = t->states[g];
  const ButtonState& ls = t->states[l];
  it.graphic = (gs.items & 0x02) != 0;
  it.frame = gs.frame;
  it.graphic_pos = POINT{gs.gx, gs.gy};
  it.label = (ls.items & 0x20) != 0;
  it.label_area = RECT{ls.label[0], ls.label[1], ls.label[2], ls.label[3]};
  it.align = ls.align;
  it.style = ls.style;
  it.viewer = (ls.items & 0x40) != 0;
  it.sound = (t->states[snd].items & 0x08) != 0;
  return it;
}

// Gives the shift that brings the smallest left and top of all own items to 0. A graphic at (-4,
// 0) and a label at (2, -6) give (4, 6). Scanning all eight states gives one shift for the type,
// so items keep their relative places when the state changes.
POINT button_items_offset(const ButtonType* t) {
  bool any = false;
  int mx = 0, my = 0;
  for (int s = 0; t && s < 8; ++s) {
    const ButtonState& st = t->states[s];
    auto take = [&](int x, int y) {
      if (!any || x < mx) mx = x;
      if (!any || y < my) my = y;
      any = true;
    };
    if (st.items & 0x02) take(st.gx, st.gy);
    if (st.items & 0x20) take(st.label[0], st.label[1]);
  }
  return any ? POINT{-mx, -my} : POINT{0, 0};
}

RECT button_frame_rect(int v, int w, int h) {
  if (v < 0) v = 0;
  // The extra 1 is the separating row: frame 2 of height 22 starts at row 46 and ends before row
  // 68.
  int top = v * (h + 1);
  return RECT{0, top, w, top + h};
}

bool button_layout(const ButtonType* t, int state, const RECT& button, const char* text, int options, int ui_font,
                   ButtonLayout* out, int world) {
  *out = ButtonLayout{};
  if (!t) return false;
  ButtonItems it = button_state_items(t, state, (options & kDrawResolve) != 0);
  if (!it.label && !it.graphic) return false;
  out->graphic = it.graphic;
  out->label = it.label;
  out->frame = it.frame;
  out->style = (it.style == 0 && world > 0) ? presentation_services().style_default(world) : it.style;
  out->viewer = it.viewer;
  // Measured even without a label, because the space width is still needed below; the text size is
  // then set to zero.
  TextSize ts = measure(world, out->style, ui_font, it.label ? (text ? text : "") : "");
  if (!it.label) ts.width = ts.height = 0;
  bool look = (t->flags & kBtLook) != 0;
  RECT base = button;
  if (options & kDrawSizeFromLabel) {
    int w, h;
    if (t->flags & kBtCustom) {
      w = t->width;
      h = t->height;
    } else if (it.label) {
      // Three space widths are added on each side. Text 40 wide with a space of 4 gives 64; text
      // 10 high with a space height of 10 gives 10 + 15 = 25.
      w = std::max(32, ts.width + 6 * ts.space_w);
      h = std::max(20, ts.height + (3 * ts.space_h) / 2);
    } else {
      w = 32;
      h = 20;
    }
    base = centred(w, h, button);
    // Look 2 gets 4 more pixels on each side, added after the size minimums.
    if (look && button_effective_look(t->look) == 2) InflateRect(&base, 4, 4);
  }
  POINT off = button_items_offset(t);
  if (t->flags & kBtCheckLayout) {
    out->graphic_rect = RECT{base.left, base.top, base.left + t->width, base.bottom};
    // The label takes what remains after the box and one space. For a base of 0..100, a box of 13
    // and a space of 4, the width is 83 and the area runs from 17 to 100.
    int lw = base.right - ts.space_w - t->width - base.left;
    RECT area = centred(std::max(0, lw), ts.height, base);
    OffsetRect(&area, base.left + t->width + ts.space_w - area.left, 0);
    out->label_area = area;
  } else if (look) {
    out->graphic_rect = base;
    // One space width stays free at each side; a base narrower than two spaces gives an area of
    // zero width.
    out->label_area = centred(std::max<int>(0, base.right - 2 * ts.space_w - base.left), ts.height, base);
  } else {
    out->graphic_rect = RECT{base.left, base.top, base.left + t->width, base.top + t->height};
    RECT area = it.label_area;
    if (area.left == area.right) {
      // Without a label area the text is centred on the graphic's place before the item's own
      // position is added below.
      area = centred(ts.width, ts.height, out->graphic_rect);
    } else {
      OffsetRect(&area, base.left, base.top);
      // The area grows on both sides until the text fits. The added 1 rounds up: 5 pixels short
      // inflates by 3 a side, while rounding down would leave it 1 short.
      if (area.right - area.left < ts.width) InflateRect(&area, (ts.width - (area.right - area.left) + 1) / 2, 0);
      if (area.bottom - area.top < ts.height) InflateRect(&area, 0, (ts.height - (area.bottom - area.top) + 1) / 2);
    }
    // The label area already includes its position, so it moves by the common shift alone, while
    // the graphic also needs its own position.
    OffsetRect(&out->graphic_rect, it.graphic_pos.x + off.x, it.graphic_pos.y + off.y);
    OffsetRect(&area, off.x, off.y);
    out->label_area = area;
  }
  // Text is centred both ways first; left or right alignment then moves it sideways only.
  RECT tr = centred(ts.width, ts.height, out->label_area);
  if (it.align == 1) OffsetRect(&tr, out->label_area.left - tr.left, 0);
  else if (it.align == 2) OffsetRect(&tr, out->label_area.right - tr.right, 0);
  out->text_rect = tr;
  return true;
}

// On a false return neither output is written. Either pointer may be null when the caller does not
// want that value.
bool button_get_layout(ButtonTypeId id, int state, bool resolve, RECT* frame_source, POINT* offset) {
  ButtonType* t = button_type_lock(id);
  if (!t) return false;
  ButtonItems it = button_state_items(t, state, resolve);
  if (frame_source) *frame_source = button_frame_rect(it.frame, t->width, t->height);
  if (offset) *offset = button_items_offset(t);
  button_type_release(id, t, false);
  return true;
}

// Measures the space a type needs over all its states. The result has the size of the union of all
// graphics and label areas but is centred on `button`, so the union's own position is dropped.
// Type 0 and types that cannot be locked return the button unchanged.
RECT button_draw_entry(ButtonTypeId id, const char* text, const RECT& button, bool fixed_size) {
  if (type_number(id) == 0) return button;
  ButtonType* t = button_type_lock(id);
  if (!t) return button;
  const int world = type_world(id);
  RECT all{};
  bool any = false;
  for (int s = 0; s < 8; ++s) {
    // Works on a copy, because the label area filled in below must not reach the shared table or
    // the locked record.
    ButtonType one = *t;
    ButtonState& st = one.states[s];
    // States with no graphic or label of their own add nothing: what they inherit is counted at
    // the state that owns it.
    if (!(st.items & (0x02 | 0x20))) continue;
    if ((st.items & 0x20) && st.label[0] == st.label[2]) {
      st.label[0] = 0;
      st.label[1] = 0;
      st.label[2] = t->width;
      st.label[3] = t->height;
    }
    ButtonLayout l;
    // kDrawResolve is left out so that each state contributes only its own items.
    if (!button_layout(&one, s, button, text, fixed_size ? 0 : kDrawSizeFromLabel, 0, &l, world)) continue;
    if (l.graphic) {
      if (any) UnionRect(&all, &all, &l.graphic_rect);
      else all = l.graphic_rect;
      any = true;
    }
    if (l.label) {
      if (any) UnionRect(&all, &all, &l.label_area);
      else all = l.label_area;
      any = true;
    }
  }
  button_type_release(id, t, false);
  if (!any) return RECT{};
  RECT r = centred(all.right - all.left, all.bottom - all.top, button);
  return r;
}

bool button_hit_test(ButtonTypeId id, int state, const RECT& button, POINT pt) {
  int n = type_number(id);
  if (n >= 0 && n < kBuiltinButtonTypes) return PtInRect(&button, pt) != 0;
  if (!PtInRect(&button, pt)) return false;
  ButtonType* t = button_type_lock(id);
  // The point is already known to be inside the button, so a type that cannot be read acts as a
  // plain rectangle.
  if (!t) return true;
  bool hit = true;
  if (t->flags & kBtCustom) {
    // From here the point is relative to the button's corner, the origin used by the stored item
    // positions.
    POINT p{pt.x - button.left, pt.y - button.top};
    ButtonItems it = button_state_items(t, state, true);
    POINT off = button_items_offset(t);
    RECT area = it.label_area;
    OffsetRect(&area, off.x, off.y);
    // The label area is tried first and counts as a hit whatever the graphic's pixels say. It is
    // the stored area, not one widened to fit the text.
    if (it.label && area.left != area.right && PtInRect(&area, p)) {
      hit = true;
    } else if (it.graphic) {
      // Undoes both the common shift and the graphic's position, giving a point inside the frame.
      POINT q{p.x - off.x - it.graphic_pos.x, p.y - off.y - it.graphic_pos.y};
      if (t->flags & kBtPixelHit) {
        // The frame's pixels in the strip decide, read at the stride the drawing uses.
        RECT src = button_frame_rect(it.frame, t->width, t->height);
        // The point is moved to the frame's place in the strip: (5, 3) in frame 2 of height 22 is
        // looked up at (5, 49).
        int painted = presentation_services().picture_point_painted(type_world(id), static_cast<uint16_t>(t->look),
                                                                     q.x + src.left, q.y + src.top);
        // Only an answer of exactly 1 is a hit; any other result counts as a miss.
        hit = painted == 1;
      } else {
        RECT frame{0, 0, t->width, t->height};
        hit = PtInRect(&frame, q) != 0;
      }
    } else {
      hit = false;
    }
  }
  button_type_release(id, t, false);
  return hit;
}

// The sound comes from the resolved state, so an inheriting state plays the sound of the state it
// falls back to. Nothing plays without an own sound there, a media record, an open descriptor and
// a world above 0.
void button_play_state_sound(ButtonTypeId id, int state) {
  ButtonType* t = button_type_lock(id);
  if (!t) return;
  const int r = button_resolve_state(t, state, kItemSound);
  const int world = type_world(id);
  if ((t->states[r].items & 0x08) && t->media && world > 0) {
    const RecordId media = rec_id(world, t->media);
    MemHandle descriptor = fg_get_hand_g(media, static_cast<uint16_t>(r + 1));
    if (descriptor) {
      // The descriptor is keyed to the world the type belongs to, while the play call gets node 1
      // of the current piece when there is one.
      chunk_set_world_key(descriptor, static_cast<int32_t>(node_id(world, 1)));
      uint16_t length = 0;
      const uint16_t tag = static_cast<uint16_t>(r + 8);
      void* data = fg_lock_field(media, tag, &length);
      const int current = script_services().current_piece_slot();
      // The data field is optional: without it a null pointer and length 0 are passed. It stays
      // locked during the call and is unlocked afterwards.
      media_services().button_sound_play(descriptor, static_cast<const uint8_t*>(data), data ? length : 0,
                                         static_cast<int32_t>(node_id(current > 0 ? current : world, 1)), 1, 1, 1, 0);
      if (data) fg_unlock_field(media, tag, 0, data);
    }
  }
  button_type_release(id, t, false);
}

int32_t button_rec_swap(uint16_t field, uint8_t* data, uint16_t size, int direction, uint16_t) {
  if (!data) return err_damaged();
  if (field == kHeaderField) {
    if (size != 4) {
      tell_damaged(12);
      return err_damaged();
    }
    // The version must be tested while the bytes are in low-first order: after the swap for
    // direction 1, before it for the other. Stored bytes 00 06 become 06 00 and read as 6.
    if (direction == 1) {
      swap_u16_array(data, 2);
      if ((data[0] | (data[1] << 8)) != 6) {
        tell_damaged(12);
        return err_damaged();
      }
    } else {
      if ((data[0] | (data[1] << 8)) != 6) {
        tell_damaged(12);
        return err_damaged();
      }
      swap_u16_array(data, 2);
    }
    return 0;
  }
  if (size != kButtonTypeSize) {
    tell_damaged(11);
    return err_damaged();
  }
  // Covers width, height, look and media in bytes 2 to 9; the two single bytes before them need no
  // swap.
  swap_u16_array(data + 2, 4);
  for (int s = 0; s < 8; ++s) {
    uint8_t* st = data + 10 + 18 * s;
    // Each coordinate pair is reversed as one 32-bit unit, which also exchanges its two halves: a
    // stored top, left pair becomes left, top. Swapping the words one by one would leave the
    // coordinates crossed.
    swap_u32_array(st + 4, 2);
    swap_u32_array(st + 12, 1);
    swap_u16(st + 16);
  }
  return 0;
}

// Accepts the header field untouched and takes 168 bytes for any other: 88 bytes, then eight
// entries of 10. Direction is not needed, since reversing bytes is its own inverse.
int32_t button_rec_swap2(uint16_t field, uint8_t* data, uint16_t size, int, uint16_t) {
  if (field == kHeaderField) return 0;
  if (!data || size != 168) {
    tell_damaged(11);
    return err_damaged();
  }
  swap_u16(data + 2);
  swap_u32_array(data + 84, 1);
  for (int e = 0; e < 8; ++e) {
    uint8_t* p = data + 88 + 10 * e;
    swap_u16(p + 2);
    swap_u16(p + 4);
    swap_u32_array(p + 6, 1);
  }
  return 0;
}
