// Text display objects: the text member class and the table of live text objects.
#include "presentation/text/textobj.h"

#include <algorithm>
#include <map>
#include <memory>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pig.h"
#include "presentation/image/palette.h"
#include "presentation/text/embed.h"
#include "presentation/text/findchange.h"
#include "presentation/text/hottext.h"
#include "presentation/text/hyperlink.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/styles.h"
#include "presentation/text/textedit.h"
#include "presentation/text/textfield.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textscroll.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/nodes/library.h"

namespace {

// Class data of a text member (the member is 140 bytes): u32 object number, i32 auto height,
// i32 icon, i16 text number, i32 press x, i32 press y, i32 tracking, i32 highlighted, i16 span
// start, i16 span end, i32 search highlight, the rest reserved.
constexpr int kTextData = 90;
constexpr int kObj = 0, kAutoHeight = 4, kIcon = 8, kNumber = 12, kPressX = 14, kPressY = 18;
constexpr int DMSG_SEARCH_HIGHLIGHT = 48;

struct TextObj {
  EditRecord* e = nullptr;
  int32_t icon = 0;
  int number = 0;
  uint32_t order = 0;
  uint16_t layer = kDmBack;
};
std::map<uint32_t, TextObj>& objs() {
  static std::map<uint32_t, TextObj> m;
  return m;
}
uint32_t g_next = 1;

uint32_t obj_number(const uint8_t* m) { return le::u32(m + kDmHeader + kObj); }
TextObj* obj_of(const uint8_t* m) {
  if (!is_text_obj(m)) return nullptr;
  auto it = objs().find(obj_number(m));
  return it == objs().end() ? nullptr : &it->second;
}
bool auto_height(uint8_t* m) { return le::i32(dm_data(m) + kAutoHeight) != 0; }


// The object's rectangles follow the member's bounds: a member moved with its display object
// moves its text by the same amount.
void sync(uint8_t* m, EditRecord* e) {
  const RECT b = dm_bounds(m);
  const RECT o = edit_outer_rect(e);
  const int dx = b.left - o.left, dy = b.top - o.top;
  if (dx || dy) edit_shift(e, dx, dy);
}


// A changed area of the text goes to the member's first update list when the text covers it
// opaquely (draw modes 0 and 4: only it and what lies in front of it redraw), else to its second
// list (everything there redraws).
void record_area(uint8_t* m, const RECT& r, bool second) {
  RECT c;
  if (!screen_clip_rect(r, &c)) return;
  if (second) dm_set_second(m, rlist_add_rect(dm_second(m), c));
  else dm_set_first(m, rlist_add_rect(dm_first(m), c));
  screen_set_update_needed();
}
bool draws_opaque(const EditRecord* e) { return e->draw_mode == 0 || e->draw_mode == 4; }

// The text's own repaints (scrolling, the selection) go to its member's lists by the same rule;
// a text whose member cannot be found has the screen repaint the area.
struct Repaint {
  uint32_t number;
  const RECT* r;
};
int repaint_member(uint8_t* m, void* context) {
  const auto* rp = static_cast<const Repaint*>(context);
  if (!is_text_obj(m) || obj_number(m) != rp->number) return 0;
  const EditRecord* e = text_obj_text(m);
  if (e) record_area(m, *rp->r, !draws_opaque(e));
  return 1;
}
void repaint_text(EditRecord* e, void* data, const RECT& r) {
  Repaint rp{uint32_t(reinterpret_cast<uintptr_t>(data)), &r};
  if (!dispobj_find_by_callback(nullptr, repaint_member, &rp)) screen_invalidate_rect(r, kDmBack);
  (void)e;
}
void take_repaints(EditRecord* e, uint32_t number) {
  e->redraw = repaint_text;
  e->redraw_data = reinterpret_cast<void*>(uintptr_t(number));
}

// Lays the text out and records the area that changed: a text that did not get shorter and
// draws opaquely redraws only itself (and what lies in front); a shorter one, or a transparent
// one, has everything under the area redrawn (the old bottom included).
int32_t relayout(uint8_t* m, EditRecord* e) {
  sync(m, e);
  const RECT before = edit_full_rect(e);
  RECT changed{};
  const int was_bottom = e->lines.empty() ? 0 : e->lines.back().top;
  const bool was_valid = e->layout_from == kLayoutValid;
  text_layout(e, &changed);
  const int32_t err = text_layout_error();
  textscroll_after_layout(e);
  if (auto_height(m) && !e->has_scroll && !e->lines.empty()) e->view_rect.bottom = e->lines.back().top;
  dm_set_bounds(m, edit_outer_rect(e));
  if (was_valid) return err;
  const RECT after = edit_full_rect(e);
  const int now_bottom = e->lines.empty() ? 0 : e->lines.back().top;
  const bool shorter = now_bottom < was_bottom || after.bottom < before.bottom;
  const bool second = shorter || !draws_opaque(e);
  RECT area = changed;
  if (second && (shorter || after.bottom != before.bottom)) {
    // A shorter text leaves what lay under it to be drawn again.
    area = RECT{std::min(before.left, after.left), std::min(changed.top, std::min(before.top, after.top)),
                std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
  } else if (!second && !IntersectRect(&area, &changed, &after)) {
    area = RECT{};
  }
  if (area.right > area.left && area.bottom > area.top) record_area(m, area, second);
  if (e->has_scroll) record_area(m, textscroll_bar_rect(e), second);
  return err;
}

void free_obj(uint8_t* m) {
  auto it = objs().find(obj_number(m));
  if (it == objs().end()) return;
  const int32_t icon = it->second.icon;
  edit_destroy(it->second.e);
  objs().erase(it);
  le::put32(dm_data(m) + kObj, 0);
  // The icon's embedded expressions stop being watched with its last text.
  for (auto& [n, o] : objs())
    if (o.icon == icon) return;
  track_unwatch_icon(icon, 3);
}

// A pass of the back or middle layer, or any pass for a member of the middle class.
bool in_own_pass(const uint8_t* m, uint16_t sub) {
  return (sub & (kDmBack | kDmMiddle)) != 0 || (dm_flags(m) & kDmMiddle) != 0;
}

bool hits_character(EditRecord* e, int x, int y) { return text_position_at(e, x, y, 0, nullptr) >= 0; }

// Resizes to a new rectangle; the layout's error (8002) or 0.
int32_t resize(uint8_t* m, EditRecord* e, RECT r) {
  sync(m, e);
  const int bar = e->has_scroll ? kScrollBarWidth : 0;
  const int minimum = std::abs(edit_selection_indent(e)) + bar + 20;
  if (r.right - r.left < minimum) r.right = r.left + minimum;
  const RECT old_layout = e->layout_rect, old_view = e->view_rect;
  const int old_height = old_view.bottom - old_view.top;
  const int dx = old_layout.left - old_view.left;
  RECT view = r;
  view.right -= bar;
  if (e->frame_style > 1) view = RECT{view.left + 1, view.top + 1, view.right - 1, view.bottom - 1};
  if (e->has_scroll) view.bottom -= e->scroll.overflow;
  if (view.right <= view.left) view.right = view.left + 1;
  if (view.bottom < view.top) view.bottom = view.top;
  e->view_rect = view;
  e->layout_rect = RECT{view.left + dx, view.top, view.right + dx + (old_layout.right - old_view.right), 32000};
  if (e->has_scroll && view.bottom - view.top != old_height) textscroll_view_changed(e);
  e->layout_from = kLayoutAll;
  dm_set_bounds(m, edit_outer_rect(e));
  const int32_t err = relayout(m, e);
  if (err == kLayoutTooBig) {
    e->layout_rect = old_layout;
    e->view_rect = old_view;
    e->layout_from = kLayoutAll;
    dm_set_bounds(m, edit_outer_rect(e));
    relayout(m, e);
  }
  return err;
}

void add_full(uint8_t* m, EditRecord* e, bool second) {
  RECT c;
  if (!screen_clip_rect(edit_full_rect(e), &c)) return;
  if (second) dm_set_second(m, rlist_add_rect(dm_second(m), c));
  else dm_set_first(m, rlist_add_rect(dm_first(m), c));
  screen_set_update_needed();
}

// Saving and restoring with the display list: the member's whole text goes with the object data
// as its packed record; a restored member reads it back into a new text object in the style
// table of the file that holds its icon (its library's for a linked icon), with no selection.
constexpr int32_t kTextStateKey = 1;

int32_t save_state(uint8_t* m, DispMsgBlock* b) {
  if (!b || !b->io_fn) return 0;
  const std::vector<uint8_t> packed = text_obj_pack(m);
  if (packed.empty()) return 0;  // the text has gone: nothing to keep
  MemHandle h = mem_handle_from_bytes(packed.data(), uint32_t(packed.size()));
  const int32_t r = h ? reinterpret_cast<ObjDataWrite>(b->io_fn)(h, kTextStateKey, b->ptr) : kErrOutOfMemory;
  if (h) mem_free_handle(h);
  b->sub = uint16_t(r);
  return 0;
}

int32_t restore_state(uint8_t* m, DispMsgBlock* b) {
  if (!is_text_obj(m)) return 0;
  // The saved number named an object of the earlier run.
  le::put32(dm_data(m) + kObj, 0);
  if (!b || !b->io_fn) return 0;
  MemHandle h = reinterpret_cast<ObjDataRead>(b->io_fn)(kTextStateKey, b->ptr);
  if (!h) return 0;
  const int32_t icon = le::i32(dm_data(m) + kIcon);
  const int32_t resolved = resolve_linked_icon(icon);
  const int slot = int(uint32_t(resolved ? resolved : icon) >> 16);
  styles_ensure_loaded(slot);
  // A run resumes before the screen takes its window: the text's is the main window, which
  // shows the piece.
  HWND window = screen_window();
  if (!window) window = HWND(shell_services().main_window());
  EditRecord* e = nullptr;
  if (const auto* p = mem_addr_as<uint8_t>(h)) e = text_unpack_ptr(p, mem_handle_size(h), slot, window);
  mem_free_handle(h);
  if (!e) return 0;  // a record that cannot be read leaves the member without a text
  if (e->scrolling) textscroll_attach(e);
  const uint32_t number = g_next++;
  objs()[number] = TextObj{e, icon, le::i16(dm_data(m) + kNumber), number};
  le::put32(dm_data(m) + kObj, number);
  take_repaints(e, number);
  text_layout(e);
  textscroll_after_layout(e);
  dm_set_bounds(m, edit_outer_rect(e));
  return 0;
}

}  // namespace

bool is_text_obj(const uint8_t* m) {
  return m && dm_handler(m) == dispobj_class_id(text_obj_proc) && dm_len(m) >= kDmHeader + kTextData;
}

EditRecord* text_obj_text(const uint8_t* m) {
  TextObj* o = obj_of(m);
  return o ? o->e : nullptr;
}

int32_t text_obj_proc(uint8_t* m, int message, DispMsgBlock* b) {
  if (message == DMSG_SAVE_STATE) return save_state(m, b);
  if (message == DMSG_RESTORE_STATE) return restore_state(m, b);
  TextObj* o = obj_of(m);
  EditRecord* e = o ? o->e : nullptr;
  if (!e) return message == DMSG_DESTROY ? 0 : dispobj_default_handler(m, message, b);
  switch (message) {
    case DMSG_DRAW: {
      if (!b) return 0;
      sync(m, e);
      RECT full = edit_full_rect(e);
      // The text draws in the back and middle passes (and in every pass of a middle-class
      // member); the front pass, drawn last, puts an active text's caret where it now belongs.
      if (in_own_pass(m, b->sub) && rlist_select_clip(dm_first(m), &full, b->dc)) {
        if (e->layout_from != kLayoutValid) relayout(m, e);
        text_draw(e, b->dc, &full);
        hot_text_draw(obj_number(m), e, b->dc);
        textedit_draw_selection(e, b->dc);
        if (e->has_scroll) textscroll_draw_frame(e, b->dc, piece_background_color(int(uint32_t(o->icon) >> 16)));
        SelectClipRgn(b->dc, HRGN{});
      }
      if (e->active && (b->sub & kDmFront)) edit_update_caret(e);
      return 0;
    }
    case DMSG_HIT_TEST: {
      sync(m, e);
      const RECT full = edit_full_rect(e);
      if (!b || b->x < full.left || b->x >= full.right || b->y < full.top || b->y >= full.bottom) return 0;
      const bool anywhere = e->draw_mode == 0 || e->draw_mode == 4 || e->has_scroll;
      if (!anywhere && !hits_character(e, b->x, b->y)) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_INVALIDATE: add_full(m, e, false); return 0;
    case DMSG_INVALIDATE_ALL: add_full(m, e, true); return 0;
    case DMSG_COLLECT:
      if ((dm_flags(m) & kDmShown) && b && in_own_pass(m, b->sub)) relayout(m, e);
      return dispobj_default_handler(m, message, b);
    case DMSG_SET_BOUNDS: {
      if (!b) return 0;
      const RECT old = dm_bounds(m);
      const int32_t err = resize(m, e, b->rect);
      if (err == kLayoutTooBig) dm_set_bounds(m, old);
      return err;
    }
    case DMSG_DESTROY: free_obj(m); return 0;
    case DMSG_TEXT_REFRESH:
      if (b) text_refresh_embedded(e, b->target ? b->target : o->icon, b->value);
      relayout(m, e);
      return 0;
    case DMSG_TEXT_SET_VALUE:
      if (b) text_embed_update_one(e, b->value, static_cast<const ExprValue*>(b->ptr));
      relayout(m, e);
      return 0;
    case DMSG_GET_BOUNDS:
      if (b) b->rect = edit_full_rect(e);
      return 0;
    case DMSG_WINDOW_SHOWN: edit_set_window(e, screen_window()); return 0;
    case DMSG_CLOSING: edit_set_window(e, nullptr); return 0;
    case DMSG_MOUSE_DOWN:
      // The text in front under the point takes a press on its hot text whose trigger matches,
      // or on its scroll bar; the moves and the release of a press it took come back to it.
      if (!b) return 0;
      le::put32(dm_data(m) + kPressX, uint32_t(b->x));
      le::put32(dm_data(m) + kPressY, uint32_t(b->y));
      return hot_text_member_press(obj_number(m), b->x, b->y, b->sub != 0);
    case DMSG_MOUSE_MOVE:
    case DMSG_MOUSE_UP:
      return b ? hot_text_member_track(obj_number(m), message, b->x, b->y) : 0;
    case DMSG_POINT_IN: {
      // A point over a character is in the text: its answer names the pointer of hot text that
      // has its own (-1 for the usual one), and a pointer-over span there is followed.
      if (!b || b->sub) return 0;
      sync(m, e);
      if (!hits_character(e, b->x, b->y)) return 0;
      int32_t cursor = 0;
      b->target = hot_text_cursor_at(b->x, b->y, &cursor, nullptr) ? cursor : -1;
      hot_text_pointer_over(b->x, b->y);
      return 1;
    }
    case DMSG_SEARCH_HIGHLIGHT:
      // Sub 1 adds highlights in the block's colour for the current search hits, 0 removes them.
      if (b && search_highlight_text(e, o->icon, o->number - 1, b->sub == 1, uint32_t(b->key))) {
        if (b->sub == 1) text_scroll_to_first_hit(e);
        add_full(m, e, true);
      }
      return 0;
    case DMSG_SET_LAYER:
      if (b && (b->sub & 0x6)) return 1;
      return dispobj_default_handler(m, message, b);
    default: return dispobj_default_handler(m, message, b);
  }
}

bool text_obj_create(const uint8_t* packed, uint32_t size, int32_t icon, int style_table, uint16_t layer_bits,
                     bool watch, int text_number, POINT at, std::vector<uint8_t>* out_member, RECT* out_rect) {
  EditRecord* e = text_unpack_ptr(packed, size, style_table, screen_window());
  if (!e) return false;
  if (at.x || at.y) edit_shift(e, at.x, at.y);
  if (e->scrolling) textscroll_attach(e);
  // A text shown while the hits of a word search are highlighted shows its hits at once (a page
  // entered from the Find Word dialog).
  if (uint32_t colour = 0; engine_services().search_highlight_state(&colour))
    (void)search_highlight_text(e, icon, text_number - 1, true, colour);
  int lo = 0, hi = 0;
  if (text_embed_count(e) > 0) {
    if (e->has_scroll) e->layout_from = kLayoutAll;
    text_refresh_embedded(e, icon, kEmbedEvaluate);
    if (watch && text_embed_id_range(e, &lo, &hi)) {
      for (int p = lo; p <= hi; ++p)
        if (p > 0) track_watch_property(3, icon, p, 0, 0);
    }
  }
  const uint32_t number = g_next++;
  const uint16_t layer = layer_bits & kDmBack ? kDmBack : layer_bits & kDmMiddle ? kDmMiddle : layer_bits & kDmFront ? kDmFront : kDmBack;
  objs()[number] = TextObj{e, icon, text_number, number, layer};
  take_repaints(e, number);
  std::vector<uint8_t> rec(size_t(kDmHeader + kTextData), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  dm_set_handler(rec.data(), text_obj_proc);
  dm_set_flags(rec.data(), uint16_t((layer_bits ? layer_bits : uint16_t(kDmBack)) | kDmShown));
  le::put32(rec.data() + kDmHeader + kObj, number);
  le::put32(rec.data() + kDmHeader + kAutoHeight, e->has_scroll ? 0 : 1);
  le::put32(rec.data() + kDmHeader + kIcon, uint32_t(icon));
  le::put16(rec.data() + kDmHeader + kNumber, uint16_t(text_number));
  text_layout(e);
  textscroll_after_layout(e);
  text_scroll_to_first_hit(e);
  if (!e->has_scroll && !e->lines.empty()) e->view_rect.bottom = std::max<int>(e->view_rect.bottom, e->lines.back().top);
  dm_set_bounds(rec.data(), edit_outer_rect(e));
  dm_set_extent(rec.data(), edit_outer_rect(e));
  if (out_rect) *out_rect = edit_full_rect(e);
  if (out_member) *out_member = std::move(rec);
  return true;
}

std::vector<uint8_t> text_obj_pack(const uint8_t* m) {
  EditRecord* e = text_obj_text(m);
  return e ? text_pack_object(e) : std::vector<uint8_t>{};
}

bool text_obj_at_point(int x, int y, TextObjHit* out) {
  // What lies in front at the point is the display list's hit test: only a text of the display it
  // finds counts, and only one that answers the hit test there itself (a text covered by a later
  // display is not under the point).
  int32_t front = 0;
  uint16_t kind = 0;
  if (!icon_obj_find_at_point(POINT{x, y}, &front, &kind) || kind != 0) return false;
  const TextObj* best = nullptr;
  uint32_t best_number = 0;
  for (auto& [n, o] : objs()) {
    if (!o.e || o.icon != front) continue;
    const RECT r = edit_full_rect(o.e);
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    const bool anywhere = o.e->draw_mode == 0 || o.e->draw_mode == 4 || o.e->has_scroll;
    if (!anywhere && !hits_character(o.e, x, y)) continue;
    if (!best || o.order > best->order) best = &o, best_number = n;
  }
  if (!best) return false;
  if (out) {
    out->icon = best->icon;
    out->text_number = best->number;
    out->text = best->e;
    out->number = best_number;
    out->position = text_position_at(best->e, x, y, 0, nullptr);
  }
  return true;
}

std::vector<EditRecord*> text_obj_texts_of(int32_t icon) {
  std::vector<EditRecord*> out;
  for (auto& [n, o] : objs())
    if (o.icon == icon && o.e) out.push_back(o.e);
  return out;
}

int text_obj_live_count() { return static_cast<int>(objs().size()); }

namespace {
struct PictureTexts {
  int32_t icon;
  int slot;
  POINT at;
  bool watch;
  uint16_t layer_bits;
  int number = 0;
  std::vector<std::vector<uint8_t>> members;
};
int collect_text(PigReader* r) {
  auto* pt = static_cast<PictureTexts*>(r->user);
  if (!pt) return 0;
  ++pt->number;
  if (r->op_len <= 14) return 0;
  std::vector<uint8_t> member;
  RECT rect;
  if (text_obj_create(r->op + 14, r->op_len - 14, pt->icon, pt->slot, pt->layer_bits, pt->watch, pt->number, pt->at,
                      &member, &rect))
    pt->members.push_back(std::move(member));
  return 0;
}
}  // namespace

void text_obj_add_picture_texts(int32_t icon, int slot, MemHandle picture, POINT at, bool watch) {
  if (!picture) return;
  styles_ensure_loaded(slot);
  PigWalker w;
  if (pig_walker_open(&w, picture, slot) != kPigOk) return;
  PictureTexts pt{icon, slot, at, watch, 0, 0, {}};
  w.user = &pt;
  w.table.h[kOpText] = collect_text;
  pig_walker_run(&w);
  pig_walker_close(&w);
  for (std::vector<uint8_t>& m : pt.members) {
    const uint32_t n = obj_number(m.data());
    if (!display_icon_add_member(icon, std::move(m), 0)) {
      auto it = objs().find(n);
      if (it != objs().end()) {
        edit_destroy(it->second.e);
        objs().erase(it);
      }
    }
  }
}

bool edit_hot_span(const EditRecord* e, int position, int* start, int* end) {
  bool any = false;
  int a = 0, z = 0;
  if (!e || position < 0) return false;
  for (const TextRange& g : e->ranges) {
    if (g.kind != kRangeStyle || position < g.start || position >= g.end) continue;
    if (!(style_get_defined(int(g.value & 0xFFFF), e->style_table) & kStyleTrigger)) continue;
    a = any ? std::min<int>(a, g.start) : g.start;
    z = any ? std::max<int>(z, g.end) : g.end;
    any = true;
  }
  if (any && start) *start = a;
  if (any && end) *end = z;
  return any;
}

EditRecord* text_obj_find(uint32_t number, int32_t* icon) {
  auto it = objs().find(number);
  if (it == objs().end() || !it->second.e) return nullptr;
  if (icon) *icon = it->second.icon;
  return it->second.e;
}

void text_obj_repaint(uint32_t number, const RECT& r) {
  auto it = objs().find(number);
  if (it == objs().end() || !it->second.e) return;
  repaint_text(it->second.e, reinterpret_cast<void*>(uintptr_t(number)), r);
}

void text_display_services_fill(PresentationServices* s) {
  s->world_text_open = [](int slot) { (void)styles_load(slot); };
  s->world_text_close = styles_unload;
  s->display_text_set_value = [](int32_t icon, int property, const ExprValue* value) {
    DispMsgBlock b;
    b.value = uint16_t(property);
    b.ptr = const_cast<ExprValue*>(value);
    const int r = display_icon_send_members(icon, DMSG_TEXT_SET_VALUE, &b);
    if (screen_window() && screen_update_needed()) screen_update_now();
    return r;
  };
  s->entry_field_create = entry_field_create;
  s->entry_field_op = entry_field_op;
  s->entry_field_text = entry_field_text;
  s->entry_field_set_text = entry_field_set_text;
  s->text_mouse_move = [](int32_t x, int32_t y) { return hot_text_pointer_over(x, y); };
  s->text_cursor_at = [](int32_t x, int32_t y, int32_t* cursor_id, int32_t* world) {
    return hot_text_cursor_at(x, y, cursor_id, world);
  };
  s->text_click_info = [](int32_t x, int32_t y, int32_t* line, int32_t* paragraph, char* word, int size) {
    if (word && size > 0) word[0] = 0;
    TextObjHit hit;
    if (!text_obj_at_point(x, y, &hit) || !hit.text) return 0;
    EditHitInfo info;
    if (!edit_hit_info(hit.text, x, y, &info, size)) return 0;
    if (line) *line = info.line;
    if (paragraph) *paragraph = info.paragraph;
    if (word && size > 0) {
      const size_t n = std::min(info.word.size(), size_t(size - 1));
      info.word.copy(word, n);
      word[n] = 0;
    }
    return 1;
  };
}
