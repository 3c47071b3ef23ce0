// Icon display objects and the display-icon class.
#include "presentation/display/iconobj.h"
#include "presentation/display/mediaobj.h"
#include "presentation/display/oleobj.h"

#include <algorithm>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/services.h"
#include "presentation/display/compose.h"
#include "presentation/display/exwind.h"
#include "presentation/display/graphfn.h"
#include "presentation/display/groupobj.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pighit.h"
#include "presentation/formats/pigutil.h"
#include "presentation/text/textobj.h"
#include "presentation/transitions/transition.h"
#include "script/vars/track.h"
#include "storage/records/recmgr.h"

namespace {

// The flowline's kind of display icons (for the run clock's pauses).
constexpr int kDisplayIconKind = 1;

// The class handler of each icon object, by member id (the record's handler slot holds the
// wrapper). Tails keep the class's number for saving.
int32_t wrapper(uint8_t* m, int message, DispMsgBlock* b) {
  DispHandler cls = dispobj_class_handler(le::u32(icon_tail(m)));
  // Erasing a display icon's picture ends a clock pause of kind 2 that a display icon began.
  if (message == DMSG_ERASE && cls == display_icon_handler && !(dm_flags(m) & kDmErased))
    engine_services().clock_end_pause(2, kDisplayIconKind, 0);
  if (message == DMSG_ERASE && cls != dispobj_default_handler) {
    // An erased object loses the keyboard focus first.
    int32_t icon = 0;
    uint16_t kind = 0;
    if (focus_get(&icon, &kind) && icon == icon_obj_icon(m) && kind == icon_obj_kind(m)) focus_set(0, 0);
  }
  return cls(m, message, b);
}

// Walks over the icon objects are counted while they run.
int g_walks = 0;
struct Walk {
  DisplayMemberList* l;
  uint8_t* p;
  explicit Walk() : l(dmlist_global()), p(dmlist_lock(l)) { ++g_walks; }
  ~Walk() {
    --g_walks;
    if (p) dmlist_unlock(l);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
};

bool live_icon_obj(uint8_t* m) { return is_icon_obj(m) && !(dm_flags(m) & kDmErased); }

// Set when an icon object that asks for pointer messages is made; dropped once none is left.
bool g_pointer_tracking = false;

}  // namespace

bool icon_obj_walking() { return g_walks > 0; }

namespace {
bool visit(bool newest_first, IconObjVisit fn, void* context, void* user, int32_t* icon, uint16_t* kind) {
  if (icon) *icon = 0;
  if (kind) *kind = 0;
  Walk w;
  for (uint8_t* m = newest_first ? dmlist_last(w.l) : dmlist_first(w.l); m;
       m = newest_first ? dmlist_prev(w.l, m) : dmlist_next(w.l, m)) {
    if (!live_icon_obj(m) || fn(m, context, user) != 0) continue;
    if (icon) *icon = icon_obj_icon(m);
    if (kind) *kind = icon_obj_kind(m);
    return true;
  }
  return false;
}
}  // namespace

bool obj_for_each(IconObjVisit fn, void* context, void* user, int32_t* icon, uint16_t* kind) {
  return visit(true, fn, context, user, icon, kind);
}
bool obj_for_each_oldest(IconObjVisit fn, void* context, void* user, int32_t* icon, uint16_t* kind) {
  return visit(false, fn, context, user, icon, kind);
}

bool icon_obj_pointer_tracking() {
  if (!g_pointer_tracking) return false;
  Walk w;
  for (uint8_t* m = dmlist_first(w.l); m; m = dmlist_next(w.l, m))
    if (live_icon_obj(m) && (dm_flags(m) & kDmTracking)) return true;
  g_pointer_tracking = false;
  return false;
}

bool is_icon_obj(uint8_t* m) {
  return dm_handler(m) == dispobj_class_id(wrapper) && dm_len(m) >= kDmHeader + kIconTail;
}

void icon_obj_from_saved(uint8_t* m) {
  DispHandler cls = dispobj_saved_handler(le::u32(icon_tail(m)));
  dm_set_handler(m, wrapper);
  le::put32(icon_tail(m), dispobj_class_id(cls));
  if (dm_flags(m) & kDmTracking) g_pointer_tracking = true;
  if (cls == display_icon_handler && dm_len(m) >= kDmHeader + 16 + kIconTail) {
    le::put32(dm_data(m) + 8, 0);
    le::put32(dm_data(m) + 12, 0);
  }
}

uint32_t icon_obj_create(std::vector<uint8_t> rec, DispHandler cls, int32_t icon, uint16_t kind, uint16_t layer_bits,
                         int32_t layer, bool erase_previous) {
  if (!icon || icon_obj_exists(icon, kind)) return 0;
  if (kind == 0 && erase_previous) icon_obj_erase_below(layer);
  if (rec.size() < size_t(kDmHeader)) rec.resize(size_t(kDmHeader), 0);
  rec.resize(rec.size() + kIconTail, 0);
  if (rec.size() & 1) rec.push_back(0);
  if (rec.size() > 0xFFFE) return 0;
  le::put16(rec.data(), uint16_t(rec.size()));
  if (!layer_bits) layer_bits = kDmBack;
  dm_set_flags(rec.data(), uint16_t((dm_flags(rec.data()) & ~kDmLayerMask) | layer_bits | kDmShown));
  dm_set_handler(rec.data(), wrapper);
  if (dm_flags(rec.data()) & kDmTracking) g_pointer_tracking = true;
  uint8_t* t = rec.data() + rec.size() - kIconTail;
  le::put32(t, dispobj_class_id(cls));
  le::put32(t + 4, uint32_t(icon));
  le::put16(t + 8, kind);
  le::put32(t + 12, uint32_t(layer));
  le::put32(t + 16, 2);  // no motion
  le::put16(t + 160, layer_bits);
  DisplayMemberList* l = dmlist_global();
  uint32_t before = 0;
  if (layer != kLayerFront) {
    Walk w;
    for (uint8_t* m = dmlist_last(l); m; m = dmlist_prev(l, m)) {
      if (!live_icon_obj(m) || !(le::u16(icon_tail(m) + 160))) continue;
      if (icon_obj_layer(m) < layer + 1) break;
      before = dm_id(m);
    }
  }
  uint32_t id = before ? dmlist_insert_before(l, before, rec.data()) : dmlist_append(l, rec.data());
  if (!id) return 0;
  if (uint8_t* m = dmlist_find_top(l, id)) {
    dm_set_first(m, 0);
    dm_set_second(m, 0);
    dispobj_send(m, DMSG_INVALIDATE, nullptr);
  }
  return id;
}

uint8_t* icon_obj_lock(int32_t icon, uint16_t kind) {
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return nullptr;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m))
    if (live_icon_obj(m) && icon_obj_icon(m) == icon && icon_obj_kind(m) == kind) return m;
  dmlist_unlock(l);
  return nullptr;
}

bool icon_obj_exists(int32_t icon, uint16_t kind) {
  if (!icon_obj_lock(icon, kind)) return false;
  dmlist_unlock(dmlist_global());
  return true;
}

bool icon_obj_bounds(int32_t icon, uint16_t kind, RECT* out) {
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return false;
  *out = dm_bounds(m);
  dmlist_unlock(dmlist_global());
  return true;
}

bool icon_obj_center(int32_t icon, uint16_t kind, POINT* out) {
  RECT r;
  if (!icon_obj_bounds(icon, kind, &r)) return false;
  *out = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return true;
}

void icon_obj_hide(int32_t icon, uint16_t kind) {
  exzoom_object(icon, kind, 0);
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return;
  dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
  dm_set_flags(m, uint16_t(dm_flags(m) & ~kDmShown));
  dmlist_unlock(dmlist_global());
}

namespace {
RECT moved(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
void move_members(uint8_t* m, int dx, int dy);
}  // namespace

void icon_obj_move(int32_t icon, uint16_t kind, int32_t left, int32_t top) {
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return;
  RECT b = dm_bounds(m);
  const int dx = left - b.left, dy = top - b.top;
  if (dx || dy) {
    dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
    dm_set_bounds(m, moved(b, dx, dy));
    dm_set_extent(m, moved(dm_extent(m), dx, dy));
    if (dm_handler(m) && le::u32(icon_tail(m)) == dispobj_class_id(display_icon_handler)) move_members(m, dx, dy);
    dispobj_send(m, DMSG_INVALIDATE, nullptr);
  }
  dmlist_unlock(dmlist_global());
}

uint32_t icon_obj_reorder(int32_t icon, uint16_t kind, int32_t layer, int mode) {
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return 0;
  DisplayMemberList* l = dmlist_global();
  const uint32_t id = dm_id(m);
  auto layered = [](uint8_t* r) { return live_icon_obj(r) && le::u16(icon_tail(r) + 160) != 0; };
  int32_t next = 0x40000000, prev = -0x40000000;
  for (uint8_t* r = dmlist_next(l, m); r; r = dmlist_next(l, r))
    if (layered(r)) {
      next = icon_obj_layer(r);
      break;
    }
  for (uint8_t* r = dmlist_prev(l, m); r; r = dmlist_prev(l, r))
    if (layered(r)) {
      prev = icon_obj_layer(r);
      break;
    }
  const bool move = layer < prev || layer > next || (layer == next && mode == 1);
  uint32_t before = 0;
  if (move) {
    // As a new object of the target key would go: in front of the objects below it.
    const int32_t key = mode == 2 && layer > next ? layer : layer + 1;
    for (uint8_t* r = dmlist_last(l); r; r = dmlist_prev(l, r)) {
      if (r == m || !layered(r)) continue;
      if (icon_obj_layer(r) < key) break;
      before = dm_id(r);
    }
  }
  dmlist_unlock(l);
  if (move) dmlist_move_member(l, id, before);
  if (uint8_t* r = dmlist_find_top(l, id)) le::put32(icon_tail(r) + 12, uint32_t(layer));
  return id;
}

int icon_obj_set_layer(int32_t icon, uint16_t kind, int32_t layer, uint16_t layer_bits, int mode) {
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return 0;
  if (layer_bits) {
    DispMsgBlock b;
    b.sub = layer_bits;
    dispobj_send(m, DMSG_SET_LAYER, &b);
    if (is_icon_obj(m)) le::put16(icon_tail(m) + 160, layer_bits);
  }
  dmlist_unlock(dmlist_global());
  return icon_obj_reorder(icon, kind, layer, mode) != 0;
}

void icon_obj_set_seq(int32_t icon, uint16_t kind, uint16_t seq, int32_t erasable) {
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return;
  le::put16(icon_tail(m) + 10, seq);
  if (erasable >= 0) le::put32(icon_tail(m) + 162, uint32_t(erasable));
  dmlist_unlock(dmlist_global());
}

void icon_obj_erase(int32_t icon, uint16_t kind) {
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return;
  dispobj_erase(m);
  dmlist_unlock(dmlist_global());
}

void icon_obj_erase_range(uint16_t first, uint16_t last) {
  if (last < first) return;
  Walk w;
  for (uint8_t* m = dmlist_last(w.l); m; m = dmlist_prev(w.l, m))
    if (live_icon_obj(m) && le::i32(icon_tail(m) + 162) && icon_obj_seq(m) >= first && icon_obj_seq(m) <= last)
      dispobj_erase(m);
}

void icon_obj_erase_below(int32_t layer) {
  Walk w;
  for (uint8_t* m = dmlist_last(w.l); m; m = dmlist_prev(w.l, m)) {
    if (!live_icon_obj(m) || !le::i32(icon_tail(m) + 162)) continue;
    bool hit = layer <= 0 ? le::u16(icon_tail(m) + 160) == kDmBack : icon_obj_layer(m) <= layer;
    if (hit) dispobj_erase(m);
  }
}

bool icon_obj_in_seq_range(uint16_t first, uint16_t last) {
  Walk w;
  for (uint8_t* m = dmlist_first(w.l); m; m = dmlist_next(w.l, m))
    if (live_icon_obj(m) && icon_obj_seq(m) >= first && icon_obj_seq(m) <= last) return true;
  return false;
}

void icon_obj_renumber(int (*map)(int number, void* user), void* user) {
  Walk w;
  for (uint8_t* m = dmlist_first(w.l); m; m = dmlist_next(w.l, m))
    if (is_icon_obj(m)) le::put16(icon_tail(m) + 10, uint16_t(map(icon_obj_seq(m), user)));
}

void icon_obj_erase_all_but(int slot, const uint16_t* pairs, int count) {
  Walk w;
  for (uint8_t* m = dmlist_last(w.l); m; m = dmlist_prev(w.l, m)) {
    if (!live_icon_obj(m)) continue;
    const int32_t icon = icon_obj_icon(m);
    bool keep = false;
    for (int i = 0; i < count && !keep; ++i)
      keep = (icon >> 16) == slot && uint16_t(icon) == pairs[2 * i] && icon_obj_kind(m) == pairs[2 * i + 1];
    if (!keep) dispobj_erase(m);
  }
}

bool icon_obj_find_at_point(POINT p, int32_t* icon, uint16_t* kind) {
  Walk w;
  for (uint16_t bits : {uint16_t(kDmFront), uint16_t(kDmMiddle), uint16_t(kDmBack)}) {
    for (uint8_t* m = dmlist_last(w.l); m; m = dmlist_prev(w.l, m)) {
      if (!live_icon_obj(m) || !(dm_flags(m) & kDmShown)) continue;
      uint16_t lb = dm_flags(m) & kDmLayerMask;
      if (bits == kDmFront ? lb != kDmFront : !(lb & bits)) continue;
      DispMsgBlock b;
      b.x = p.x;
      b.y = p.y;
      if (dispobj_send(m, DMSG_HIT_TEST, &b)) {
        *icon = icon_obj_icon(m);
        *kind = icon_obj_kind(m);
        return true;
      }
    }
  }
  return false;
}

// ---- the display-icon object ------------------------------------------------------------------
// Class data: i32 slot, u16 record number (0: no picture), u16 0, then the members' nested list
// (u32 handle, u32 bytes used), then the tail.
namespace {
constexpr int kDispData = 16;
constexpr int32_t kMembersKey = 0x4D454D42;  // "BMEM"
int dslot(uint8_t* m) { return le::i32(dm_data(m)); }
uint16_t drecord(uint8_t* m) { return le::u16(dm_data(m) + 4); }
DisplayMemberList members_of(uint8_t* m) {
  DisplayMemberList l;
  l.h = MemHandle{le::u32(dm_data(m) + 8)};
  l.used = le::u32(dm_data(m) + 12);
  return l;
}
void set_members(uint8_t* m, const DisplayMemberList& l) {
  le::put32(dm_data(m) + 8, l.h.id);
  le::put32(dm_data(m) + 12, l.used);
}
// The members' own object data (a text member's packed text, ...) go with the object's under
// keys of their own: member i (from 0) stores its key k as (i + 1) << 16 | k, which never meets
// the object's own key.
struct MemberIo {
  void* io_fn;
  void* ptr;
  int32_t base;
};
int32_t member_write(MemHandle h, int32_t key, void* c) {
  auto* io = static_cast<MemberIo*>(c);
  return reinterpret_cast<ObjDataWrite>(io->io_fn)(h, io->base | (key & 0xFFFF), io->ptr);
}
MemHandle member_read(int32_t key, void* c) {
  auto* io = static_cast<MemberIo*>(c);
  return reinterpret_cast<ObjDataRead>(io->io_fn)(io->base | (key & 0xFFFF), io->ptr);
}
// Sends 66 or 67 to every member; the first error a member reports.
int32_t members_state(uint8_t* m, int message, DispMsgBlock* b) {
  DisplayMemberList l = members_of(m);
  if (!l.h || !dmlist_lock(&l)) return 0;
  int32_t err = 0, i = 0;
  for (uint8_t* s = dmlist_first(&l); s && !err; s = dmlist_next(&l, s), ++i) {
    MemberIo io{b->io_fn, b->ptr, (i + 1) << 16};
    DispMsgBlock mb;
    mb.ptr = &io;
    mb.io_fn = message == DMSG_SAVE_STATE ? reinterpret_cast<void*>(member_write) : reinterpret_cast<void*>(member_read);
    mb.fn_or_result = b->fn_or_result;
    dispobj_send(s, message, &mb);
    err = mb.sub;
  }
  dmlist_unlock(&l);
  return err;
}
// A display icon's picture composed over the object's bounds, one per object (keyed by its
// member id). The composition is made again when what the drawing depends on changes: the
// picture's record, where the picture lies within the bounds and the phase of the pass's brush
// patterns at the bounds' corner. A DC holding a palette of its own draws directly, as does a
// picture that fails to draw whole (a later pass draws it afresh).
uint64_t icon_composition_key(uint8_t* m) { return (uint64_t(1) << 63) | dm_id(m); }
struct IconCompose {
  int slot = 0;
  uint16_t number = 0;
  POINT at{0, 0}, brush{0, 0};
  int32_t owner = 0;
  bool whole = true;
};
void icon_compose_fn(HDC dc, void* user) {
  auto* c = static_cast<IconCompose*>(user);
  SetBrushOrgEx(dc, c->brush.x, c->brush.y, nullptr);
  PigCacheRequest rq;
  rq.slot = c->slot;
  rq.number = c->number;
  rq.dc = dc;
  rq.origin = &c->at;
  rq.flags = kPigCacheKeep;
  rq.owner_icon = c->owner;
  if (pig_draw_cached(rq) != kPigOk) c->whole = false;
}
const Composition* icon_composition(uint8_t* m, HDC dc) {
  const RECT r = dm_bounds(m), e = dm_extent(m);
  const int slot = dslot(m);
  const int dx = e.left - r.left, dy = e.top - r.top;
  if (slot < 0 || slot > 255 || dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) return nullptr;
  if (GetCurrentObject(dc, OBJ_PAL) != GetStockObject(DEFAULT_PALETTE)) return nullptr;
  POINT org{0, 0}, brush{0, 0};
  GetWindowOrgEx(dc, &org);
  GetBrushOrgEx(dc, &brush);
  // Pattern tiles are 8 x 8: the composition's corner takes the pattern row and column the
  // corner of the bounds takes in the pass's DC.
  const int px = (r.left - org.x - brush.x) & 7, py = (r.top - org.y - brush.y) & 7;
  IconCompose c;
  c.slot = slot;
  c.number = drecord(m);
  c.at = POINT{dx, dy};
  c.brush = POINT{-px, -py};
  c.owner = icon_obj_icon(m);
  const uint64_t tag = uint64_t(slot) | uint64_t(c.number) << 8 | uint64_t(uint16_t(dx)) << 24 |
                       uint64_t(uint16_t(dy)) << 40 | uint64_t(px) << 56 | uint64_t(py) << 59;
  const uint64_t key = icon_composition_key(m);
  const Composition* comp = composition_get(key, r.right - r.left, r.bottom - r.top, icon_compose_fn, &c, tag);
  if (!c.whole) {
    composition_drop(key);
    return nullptr;
  }
  return comp;
}

void move_members(uint8_t* m, int dx, int dy) {
  DisplayMemberList l = members_of(m);
  if (!l.h || !dmlist_lock(&l)) return;
  for (uint8_t* s = dmlist_first(&l); s; s = dmlist_next(&l, s)) {
    if (graphics_member_offset(s, dx, dy)) continue;
    dm_set_bounds(s, moved(dm_bounds(s), dx, dy));
    dm_set_extent(s, moved(dm_extent(s), dx, dy));
  }
  dmlist_unlock(&l);
}
}  // namespace

int32_t display_icon_handler(uint8_t* m, int message, DispMsgBlock* b) {
  switch (message) {
    case DMSG_DRAW: {
      if (!b) return 0;
      RECT r = dm_bounds(m);
      RECT e = dm_extent(m);
      // The picture draws through the bitmap cache: its bitmaps are kept at the size they are
      // shown (a picture of one bitmap whole, drawn without its record). A picture that composes
      // is drawn as one clipped copy of its composition.
      if (drecord(m) && rlist_select_clip(dm_first(m), &r, b->dc)) {
        int err = kPigOk;
        if (const Composition* c = icon_composition(m, b->dc)) {
          composition_draw(c, b->dc, r.left, r.top);
        } else {
          POINT org{0, 0};
          GetWindowOrgEx(b->dc, &org);
          const POINT at{e.left - org.x, e.top - org.y};
          PigCacheRequest rq;
          rq.slot = dslot(m);
          rq.number = drecord(m);
          rq.dc = b->dc;
          rq.origin = &at;
          rq.flags = kPigCacheKeep;
          rq.owner_icon = icon_obj_icon(m);
          // A damaged picture has drawn what it could; the error is reported once per run and the
          // object stays as it is drawn.
          err = pig_draw_cached(rq);
        }
        SelectClipRgn(b->dc, HRGN{});
        if (err != kPigOk && err != kPigOverBudget) (void)engine_services().display_error_box(icon_obj_icon(m), err);
      }
      // Its members draw where the pass's areas or their own first lists ask.
      return groupobj_proc(m, message, b, members_of(m));
    }
    case DMSG_INVALIDATE:
    case DMSG_INVALIDATE_ALL:
      // The picture is the object's own; its members record their own areas too.
      groupobj_proc(m, message, b, members_of(m));
      return dispobj_default_handler(m, message, b);
    case DMSG_SET_BOUNDS: {
      if (!b || (dm_flags(m) & kDmErased)) return 0;
      if (!drecord(m)) return groupobj_proc(m, message, b, members_of(m));
      // A stored picture keeps its size: the object moves so that its centre lies on the centre
      // of the rectangle asked for, its members with it.
      const RECT o = dm_bounds(m);
      const int dx = (b->rect.left + b->rect.right) / 2 - (o.left + o.right) / 2;
      const int dy = (b->rect.top + b->rect.bottom) / 2 - (o.top + o.bottom) / 2;
      dm_set_bounds(m, moved(o, dx, dy));
      dm_set_extent(m, moved(dm_extent(m), dx, dy));
      move_members(m, dx, dy);
      return 0;
    }
    case DMSG_UPDATE_EXTENT:
      // The members take their extents; a stored picture's extent stays where the picture is
      // drawn.
      if (!drecord(m)) return groupobj_proc(m, message, b, members_of(m));
      if (!(dm_flags(m) & kDmErased)) {
        DisplayMemberList l = members_of(m);
        if (l.h) dmlist_broadcast(&l, 0, message, b);
      }
      return 0;
    case DMSG_MOUSE_MOVE:
    case DMSG_MOUSE_UP:
    case DMSG_MOUSE_DOWN:
    case DMSG_COLLECT:
    case DMSG_DISPATCH:
    case DMSG_CLEAR_FIRST:
    case DMSG_ERASE:
    case DMSG_FIND:
    case 54:
    case 55:
    case 56:
      return groupobj_proc(m, message, b, members_of(m));
    case DMSG_POINT_IN:
      // A point over a member is the member's answer (a text's own pointer); else the picture's.
      if (const int32_t r = groupobj_proc(m, message, b, members_of(m))) return r;
      return dispobj_default_handler(m, message, b);
    case 20:
    case 21: {
      // The texts take their new values; the object's bounds cover the picture and the texts
      // as they now are.
      if (dm_flags(m) & kDmErased) return 0;
      groupobj_proc(m, message, b, members_of(m));
      RECT u = drecord(m) ? dm_extent(m) : RECT{0, 0, 0, 0};
      RECT t;
      if (groupobj_members_bounds(members_of(m), &t)) {
        if (u.left >= u.right || u.top >= u.bottom) u = t;
        else u = RECT{std::min(u.left, t.left), std::min(u.top, t.top), std::max(u.right, t.right), std::max(u.bottom, t.bottom)};
      }
      if (u.right > u.left && u.bottom > u.top) dm_set_bounds(m, u);
      return 0;
    }
    case DMSG_HIT_TEST: {
      RECT r = dm_bounds(m);
      if (b->x < r.left || b->x >= r.right || b->y < r.top || b->y >= r.bottom) return 0;
      DisplayMemberList l = members_of(m);
      if (l.h && dmlist_lock(&l)) {
        int32_t got = 0;
        for (uint8_t* s = dmlist_first(&l); s && !got; s = dmlist_next(&l, s)) got = dispobj_send(s, DMSG_HIT_TEST, b);
        dmlist_unlock(&l);
        if (got) {
          b->ptr = m;
          return -1;
        }
      }
      if (!drecord(m)) return 0;
      const RecordId id = rec_id(dslot(m), drecord(m));
      MemHandle pic = rec_load(id);
      if (!pic) return 0;
      RECT pb{0, 0, 0, 0};
      pig_get_bounds(pic, &pb);
      RECT e = dm_extent(m);
      int x = b->x - e.left + pb.left, y = b->y - e.top + pb.top;
      int hit = pig_hit_test(pic, dslot(m), x, y, RECT{x - 2, y - 2, x + 2, y + 2}, 1);
      rec_release(id, 0);
      if (hit != kPigHit) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_SAVE_STATE: {
      // The members go with the object data, their classes by group index.
      DisplayMemberList l = members_of(m);
      if (!l.h || !b || !b->io_fn || !dmlist_lock(&l)) return 0;
      std::vector<uint8_t> bytes(l.p, l.p + l.used);
      dmlist_unlock(&l);
      dmlist_bytes_to_saved(bytes.data(), uint32_t(bytes.size()));
      MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
      int32_t r = h ? reinterpret_cast<ObjDataWrite>(b->io_fn)(h, kMembersKey, b->ptr) : 8;
      if (h) mem_free_handle(h);
      if (!r) r = members_state(m, DMSG_SAVE_STATE, b);
      b->sub = uint16_t(r);
      return 0;
    }
    case DMSG_RESTORE_STATE: {
      set_members(m, DisplayMemberList{});
      if (!b || !b->io_fn) return 0;
      MemHandle h = reinterpret_cast<ObjDataRead>(b->io_fn)(kMembersKey, b->ptr);
      if (!h) return 0;
      const uint32_t n = mem_handle_size(h);
      std::vector<uint8_t> bytes(mem_addr_as<uint8_t>(h), mem_addr_as<uint8_t>(h) + n);
      mem_free_handle(h);
      DisplayMemberList l;
      if (!dmlist_adopt(&l, bytes.data(), n)) return 0;  // a damaged member list is dropped
      if (dmlist_lock(&l)) {
        dmlist_bytes_from_saved(l.p, l.used);
        dmlist_unlock(&l);
      }
      set_members(m, l);
      if (const int32_t r = members_state(m, DMSG_RESTORE_STATE, b)) b->sub = uint16_t(r);
      return 0;
    }
    case DMSG_WINDOW_SHOWN:
    case DMSG_CLOSING: {
      // The members (texts) follow the presentation window coming and going.
      DisplayMemberList l = members_of(m);
      if (l.h && !(dm_flags(m) & kDmErased)) dmlist_broadcast(&l, 0, message, b);
      return dispobj_default_handler(m, message, b);
    }
    case 48: {  // search highlights: the members' texts add or remove theirs
      DisplayMemberList l = members_of(m);
      if (l.h) dmlist_broadcast(&l, 0, 48, b);
      return 0;
    }
    case DMSG_SET_LAYER: {
      // The members are drawn in the object's layer pass: they take its class.
      DisplayMemberList l = members_of(m);
      if (b && l.h && dmlist_lock(&l)) {
        for (uint8_t* s = dmlist_first(&l); s; s = dmlist_next(&l, s))
          dm_set_flags(s, uint16_t((dm_flags(s) & ~kDmLayerMask) | (b->sub & kDmLayerMask)));
        dmlist_unlock(&l);
      }
      return dispobj_default_handler(m, message, b);
    }
    case DMSG_DESTROY: {
      composition_drop(icon_composition_key(m));
      DisplayMemberList l = members_of(m);
      if (l.h) {
        dmlist_broadcast(&l, 0, DMSG_DESTROY, nullptr);
        dmlist_free(&l);
        // The icon's embedded expressions stop being watched with its last object of this kind.
        if (!icon_obj_exists(icon_obj_icon(m), icon_obj_kind(m))) track_unwatch_icon(icon_obj_icon(m), 3);
      }
      set_members(m, DisplayMemberList{});
      return 0;
    }
    case DMSG_IS_OPAQUE: {
      // Shown, with members, and drawn over the whole of its bounds.
      if (!(dm_flags(m) & kDmShown) || (dm_flags(m) & kDmErased)) return 0;
      DisplayMemberList l = members_of(m);
      bool any = false;
      if (l.h && dmlist_lock(&l)) {
        any = dmlist_first(&l) != nullptr;
        dmlist_unlock(&l);
      }
      const RECT a = dm_bounds(m), e = dm_extent(m);
      const bool same = a.left == e.left && a.top == e.top && a.right == e.right && a.bottom == e.bottom;
      // The occlusion cover asks with a region and the DC of the pass: only the composed
      // picture's opaque area is added. The answer by members is not taken there, since members
      // need not paint all of the bounds (a text whose rectangle reaches past its lines), and the
      // background under it would never be painted into a new layer buffer (after a resize).
      const bool cover = b && b->ptr;
      if (any && same && !cover) return 1;
      if (!cover || !b->dc || !drecord(m)) return 0;
      const Composition* c = icon_composition(m, b->dc);
      if (!c) return 0;
      composition_add_opaque(c, *static_cast<HRGN*>(b->ptr), a.left, a.top);
      return 2;
    }
    default: return dispobj_default_handler(m, message, b);
  }
}

namespace {
uint32_t create_display_object(int32_t icon, int slot, uint16_t record, const RECT& bounds, int32_t layer,
                               bool erase_previous, uint16_t kind = 0, uint16_t layer_bits = 0) {
  std::vector<uint8_t> rec(size_t(kDmHeader + kDispData), 0);
  dm_set_bounds(rec.data(), bounds);
  dm_set_extent(rec.data(), bounds);
  le::put32(rec.data() + kDmHeader, uint32_t(slot));
  le::put16(rec.data() + kDmHeader + 4, record);
  uint16_t bits = layer_bits ? layer_bits : uint16_t(layer > 0 ? kDmMiddle : kDmBack);
  return icon_obj_create(rec, display_icon_handler, icon, kind, bits, layer, erase_previous);
}
RECT unite(const RECT& a, const RECT& b) {
  if (a.left >= a.right || a.top >= a.bottom) return b;
  if (b.left >= b.right || b.top >= b.bottom) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
}  // namespace

int display_icon_show(int32_t icon, int slot, uint16_t record, const POINT* at, int32_t layer, uint16_t seq,
                      bool erase_previous, uint16_t layer_bits) {
  const RecordId id = rec_id(slot, record);
  MemHandle pic = record ? rec_load(id) : MemHandle{};
  if (!pic) {
    // A picture that could not be loaded (damaged, or not in the file at all) is reported, once
    // in a run; without a picture the icon only erases what its option asks.
    if (record) (void)engine_services().picture_error_box(icon, rec_last_error ? rec_last_error : kErrMissingRecord);
    else if (erase_previous) icon_obj_erase_below(layer);
    return 0;
  }
  RECT pb{0, 0, 0, 0};
  bool ok = pig_get_bounds(pic, &pb);
  // A picture whose ops cannot be walked to their end is reported; what can be drawn of it is
  // still shown.
  int walk = kPigOk;
  if (ok) {
    PigWalker w;
    walk = pig_walker_open(&w, pic, slot);
    if (walk == kPigOk) {
      walk = pig_walker_run(&w);
      pig_walker_close(&w);
    }
  }
  rec_release(id, 0);
  if (!ok || (walk != kPigOk && walk != kPigHit))
    (void)engine_services().picture_error_box(icon, pig_error_code(ok ? walk : int(kPigDamaged)));
  if (!ok) return 0;
  RECT bounds = pb;
  if (at) bounds = RECT{at->x, at->y, at->x + pb.right - pb.left, at->y + pb.bottom - pb.top};
  if (!create_display_object(icon, slot, record, bounds, layer, erase_previous, 0, layer_bits & kDmLayerMask))
    return 0;
  // The picture's texts become members of the object.
  if (MemHandle p = rec_load(id)) {
    text_obj_add_picture_texts(icon, slot, p, POINT{bounds.left - pb.left, bounds.top - pb.top}, true);
    ole_obj_add_picture_objects(icon, slot, p, POINT{bounds.left - pb.left, bounds.top - pb.top});
    const int media = media_obj_add_picture_objects(icon, slot, p, POINT{bounds.left - pb.left, bounds.top - pb.top});
    rec_release(id, 0);
    // An imported picture that cannot be shown is reported; the rest of the display stays.
    if (media) (void)engine_services().icon_error_box(icon, media);
  }
  icon_obj_set_seq(icon, 0, seq, 1);
  return 1;
}

bool display_icon_add_member(int32_t icon, std::vector<uint8_t> member, int32_t layer, uint16_t kind,
                             uint16_t layer_bits, uint32_t* id) {
  if (id) *id = 0;
  if (member.size() < size_t(kDmHeader) || member.size() > 0xFFFE) return false;
  const uint16_t want_bits = layer_bits & kDmLayerMask ? layer_bits & kDmLayerMask : layer > 0 ? kDmMiddle : kDmBack;
  if (!icon_obj_exists(icon, kind)) {
    if (!create_display_object(icon, 0, 0, RECT{0, 0, 0, 0}, layer, false, kind, want_bits)) return false;
  } else if (kind == kFunctionPictureKind) {
    // The function picture follows the layer asked for: re-ordered to it, and given its layer
    // class when that differs.
    uint8_t* f = icon_obj_lock(icon, kind);
    if (!f) return false;
    const int32_t had_layer = icon_obj_layer(f);
    const uint16_t had_bits = dm_flags(f) & kDmLayerMask;
    dmlist_unlock(dmlist_global());
    if (had_layer != layer || had_bits != want_bits)
      icon_obj_set_layer(icon, kind, layer, had_bits != want_bits ? want_bits : 0, 1);
  }
  uint8_t* m = icon_obj_lock(icon, kind);
  if (!m) return false;
  DisplayMemberList l = members_of(m);
  uint16_t bits = dm_flags(m) & kDmLayerMask;
  le::put16(member.data(), uint16_t(member.size()));
  dm_set_flags(member.data(), uint16_t((dm_flags(member.data()) & ~kDmLayerMask) | bits | kDmShown));
  const uint32_t added = dmlist_append(&l, member.data());
  const bool ok = added != 0;
  if (id) *id = added;
  set_members(m, l);
  if (ok) {
    dm_set_bounds(m, unite(dm_bounds(m), dm_bounds(member.data())));
    dispobj_send(m, DMSG_INVALIDATE, nullptr);
  }
  dmlist_unlock(dmlist_global());
  return ok;
}

bool display_icon_members(uint8_t* m, DisplayMemberList* out) {
  if (!is_icon_obj(m) || le::u32(icon_tail(m)) != dispobj_class_id(display_icon_handler)) return false;
  *out = members_of(m);
  return true;
}

bool display_icon_picture(uint8_t* m, int* slot, uint16_t* record) {
  *slot = 0;
  *record = 0;
  if (!is_icon_obj(m) || le::u32(icon_tail(m)) != dispobj_class_id(display_icon_handler)) return false;
  *slot = dslot(m);
  *record = drecord(m);
  return true;
}

int display_icon_send_members(int32_t icon, int message, DispMsgBlock* b) {
  uint8_t* m = icon_obj_lock(icon, 0);
  if (!m) return 0;
  DisplayMemberList l = members_of(m);
  int sent = 0;
  if (message == 20 || message == 21) {
    // Refreshes go through the object, which passes them on and takes its texts' new bounds.
    if (l.h && dmlist_lock(&l)) {
      sent = dmlist_first(&l) ? 1 : 0;
      dmlist_unlock(&l);
    }
    if (sent) dispobj_send(m, message, b);
  } else if (l.h && dmlist_lock(&l)) {
    for (uint8_t* s = dmlist_first(&l); s; s = dmlist_next(&l, s)) {
      dispobj_send(s, message, b);
      ++sent;
    }
    dmlist_unlock(&l);
  }
  dmlist_unlock(dmlist_global());
  return sent ? 1 : 0;
}
