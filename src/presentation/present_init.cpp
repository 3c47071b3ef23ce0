// Start-up of the presentation's picture tables and converters, and the display services it
// offers the layers below and beside it.
#include "presentation/present_init.h"

#include "foundation/errcodes.h"
#include "presentation/display/graphfn.h"
#include "presentation/display/compose.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/dispvars.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pig.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pigswap.h"
#include "presentation/formats/pigutil.h"
#include "presentation/image/plugin_draw.h"
#include "presentation/image/palette.h"
#include "presentation/image/bmcache.h"
#include "presentation/image/dibutil.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/styles.h"
#include "presentation/transitions/transition.h"
#include "storage/records/recmgr.h"
#include "storage/records/recpack.h"
#include "storage/records/swap.h"

namespace {
// A picture that comes in damaged (an op runs past the record) keeps the ops before the damage,
// converted, so that it draws what it can: the drawing checks every op against the record. Going
// out, only a whole picture converts.
int32_t convert_picture(RecordBody* body, int direction) {
  const int r = pig_swap(body->body, body->slot, direction);
  if (r == kPigOk || (direction == 1 && r == kPigDamaged)) return 0;
  return kErrDamaged;
}

int show(int32_t icon, int slot, uint16_t record, int positioned, int32_t x, int32_t y, int32_t layer, uint16_t seq,
         int erase_previous) {
  POINT at{x, y};
  return display_icon_show(icon, slot, record, positioned ? &at : nullptr, layer, seq, erase_previous != 0);
}
// Erasing shows on the screen at the next flush; the erase icon's own flush carries it there.
void erase(int32_t icon, int kind) {
  exzoom_object(icon, kind, 0);  // a pending zoom shrinks the object away first
  icon_obj_erase(icon, uint16_t(kind));
  exwind_flush_transition(false);
}
void erase_range(int first, int last) {
  if (first < 0) first = 0;
  icon_obj_erase_range(uint16_t(first), last == 0 ? uint16_t(0xFFFF) : uint16_t(last));
  exwind_flush_transition(false);
}
int in_range(int first, int last) {
  return icon_obj_in_seq_range(uint16_t(first < 0 ? 0 : first), last == 0 ? uint16_t(0xFFFF) : uint16_t(last));
}
void erase_all_but(int slot, const uint16_t* pairs, int count, int) {
  icon_obj_erase_all_but(slot, pairs, count);
  exwind_flush_transition(false);
}
int find(int32_t x, int32_t y, int32_t* icon, uint16_t* kind) { return icon_obj_find_at_point({x, y}, icon, kind); }
int32_t object_message(int32_t icon, int kind, int message, int32_t x, int32_t y, int value) {
  uint8_t* m = icon_obj_lock(icon, uint16_t(kind));
  if (!m) return 0;
  POINT o = screen_get_origin();  // window to presentation coordinates
  DispMsgBlock b;
  b.x = x + o.x;
  b.y = y + o.y;
  b.value = uint16_t(value);
  if (message == DMSG_MOUSE_DOWN || message == 50 || message == 52) {
    b.sub = uint16_t(value);  // the double-click flag
    b.target = int32_t(dm_id(m));
  }
  const int32_t r = dispobj_send(m, message, &b);
  dmlist_unlock(dmlist_global());
  return r;
}
// Pointer entered, left and within go only to objects that ask for them.
int32_t pointer_message(int32_t icon, int kind, int message, int32_t x, int32_t y) {
  uint8_t* m = icon_obj_lock(icon, uint16_t(kind));
  if (!m) return 0;
  int32_t r = 0;
  if (dm_flags(m) & kDmTracking) {
    POINT o = screen_get_origin();
    DispMsgBlock b;
    b.x = x + o.x;
    b.y = y + o.y;
    r = dispobj_send(m, message, &b);
  }
  dmlist_unlock(dmlist_global());
  return r;
}
int objects_list(int32_t* icons, uint16_t* kinds, int max) {
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return 0;
  int n = 0;
  for (uint8_t* m = dmlist_first(l); m && n < max; m = dmlist_next(l, m)) {
    if (!is_icon_obj(m) || (dm_flags(m) & kDmErased)) continue;
    icons[n] = icon_obj_icon(m);
    kinds[n] = icon_obj_kind(m);
    ++n;
  }
  dmlist_unlock(l);
  return n;
}
int32_t object_paint(int32_t icon, int kind, int message) {
  const HWND w = screen_window();
  if (!w) return 0;
  HDC dc = GetDC(w);
  if (!dc) return 0;
  uint8_t* m = icon_obj_lock(icon, uint16_t(kind));
  int32_t r = 0;
  if (m) {
    const POINT o = screen_get_origin();  // presentation to window coordinates
    SetViewportOrgEx(dc, -o.x, -o.y, nullptr);
    DispMsgBlock b;
    b.dc = dc;
    r = dispobj_send(m, message, &b);
    dmlist_unlock(dmlist_global());
  }
  ReleaseDC(w, dc);
  return r;
}
// The screen takes the piece's window as soon as the engine sets it up, so the piece's
// background and the engine's own buttons show before any display icon has run.
void window_set(uint32_t w) {
  if (!w) {
    screen_window_clear();
    return;
  }
  screen_window_set(HWND(w));
  erase_brush_set_color(piece_background_color(1));
}
void flush(int reset) { exwind_flush_transition(reset != 0); }
// The object stays when the erasing of displays by sequence number sweeps past it.
void keep(int32_t icon, int kind) {
  uint8_t* m = icon_obj_lock(icon, uint16_t(kind));
  if (!m) return;
  const uint16_t seq = icon_obj_seq(m);
  dmlist_unlock(dmlist_global());
  icon_obj_set_seq(icon, uint16_t(kind), seq, 0);
}
bool object_rect(int32_t icon, int kind, int32_t out[4]) {
  RECT r;
  if (!icon_obj_bounds(icon, uint16_t(kind), &r)) return false;
  POINT o = screen_get_origin();  // presentation to window coordinates
  out[0] = r.left - o.x;
  out[1] = r.top - o.y;
  out[2] = r.right - o.x;
  out[3] = r.bottom - o.y;
  return true;
}
int set_layer(int32_t icon, int kind, int32_t layer, uint16_t layer_bits, int mode) {
  return icon_obj_set_layer(icon, uint16_t(kind), layer, layer_bits & kDmLayerMask, mode);
}
void object_move(int32_t icon, int kind, int32_t left, int32_t top) {
  POINT o = screen_get_origin();
  icon_obj_move(icon, uint16_t(kind), left + o.x, top + o.y);
}
// The colour-table size of a bitmap header in the program's byte order: how the bitmap record's
// converter finds the mask behind the bitmap's rows.
uint32_t dib_table_bytes(const uint8_t* h40) { return uint32_t(dib_color_table_size(dib_header_read(h40))); }
bool converters_register() {
  swap_register_dib_color_table_size(dib_table_bytes);
  return swap_register_type(52, convert_picture) && styles_swap_register();
}
}  // namespace

bool pig_tables_init() {
  // A bitmap the drawing layer refuses gets another try once cached bitmaps or idle records
  // were given back.
  pig_set_lowmem_callback([] { return bitmap_cache_free_bytes(1) > 0 || rec_purge_for_memory() > 0 ? 1 : 0; });
  graphics_functions_install();
  dispobj_register_saved_class(1, display_icon_handler);
  display_variables_install();
  return converters_register();
}

bool present_converters_register() {
  PresentationServices s = presentation_services();
  s.swap_text_object = [](uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) -> int32_t {
    return packed_text_convert(data, length, direction == 1) == 0 ? 0 : kErrDamaged;
  };
  services_install(s);
  return converters_register();
}

void pig_tables_term() {}

void display_services_fill(PresentationServices* s) {
  s->display_icon_show = show;
  s->icon_object_rect = object_rect;
  s->screen_origin = [](int32_t* x, int32_t* y) {
    const POINT o = screen_get_origin();
    *x = o.x;
    *y = o.y;
  };
  s->icon_object_move = object_move;
  s->erase_icon_object = erase;
  s->erase_seq_range = erase_range;
  s->objects_in_seq_range = in_range;
  s->renumber_objects = icon_obj_renumber;
  s->erase_all_but = erase_all_but;
  s->icon_obj_find_at_point = find;
  s->icon_object_message = object_message;
  s->pointer_tracking = [] { return icon_obj_pointer_tracking() ? 1 : 0; };
  s->pointer_message = pointer_message;
  s->icon_objects_list = objects_list;
  s->icon_object_paint = object_paint;
  s->screen_window_set = window_set;
  s->set_transition = exwind_set_transition;
  s->hold_transition = [](int on) { exwind_set_transition_hold(on != 0); };
  s->flush_transition = flush;
  s->carry_jump_transition = fx_jump_record_fill;
  s->picture_preload = pig_preload_picture;
  s->bitmap_cache_drop = [](int all) {
    if (all) (void)bitmap_cache_flush();
    else (void)bitmap_cache_purge_unselectable();
  };
  s->set_transition_kind = exwind_set_transition_kind;
  s->graphic_style_reset = graphics_functions_reset;
  s->graphic_style_save = graphics_style_save;
  s->graphic_style_restore = graphics_style_restore;
  s->icon_object_lock = keep;
  s->icon_object_set_layer = set_layer;
  s->display_layer_set = display_layer_override_set;
  s->focus_to_object = [](int32_t icon, int kind) { return focus_set(icon, uint16_t(kind)); };
  s->objects_idle = exwind_send_idle;
  s->objects_step = exwind_send_steps;
  s->focus_key = [](int kind, int32_t code) -> int {
    int32_t icon = 0;
    uint16_t k = 0;
    if (!focus_get(&icon, &k)) return 0;
    uint8_t* m = icon_obj_lock(icon, k);
    if (!m) return 0;
    DispMsgBlock b;
    b.key = code;
    const int32_t r = dispobj_send(m, kind == 1 ? 61 : kind == 0 ? 63 : 64, &b);
    dmlist_unlock(dmlist_global());
    return r != 0 ? 1 : 0;
  };
  s->focus_icon = [] {
    int32_t icon = 0;
    uint16_t kind = 0;
    return focus_get(&icon, &kind) ? icon : 0;
  };
  s->erase_all_objects = [] {
    erase_all_objects();
    exwind_flush_transition(false);
  };
  s->bitmap_cache_bytes = bitmap_cache_total_bytes;
  s->bitmap_cache_oldest = bitmap_cache_oldest_use;
  s->bitmap_cache_free_bytes = bitmap_cache_free_bytes;
  plugin_draw_services_fill(s);
}

void presentation_release() {
  DisplayMemberList* l = dmlist_global();
  dmlist_broadcast(l, 0, DMSG_DESTROY, nullptr);
  dmlist_free(l);
  composition_flush();
  screen_window_clear();
  rlist_free_pool();
}
