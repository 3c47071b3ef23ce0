// Imported pictures in displays (see mediaobj.h).
#include "presentation/display/mediaobj.h"

#include <algorithm>
#include <map>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "platform/win32/window.h"
#include "presentation/formats/pig.h"
#include "script/lang/expr.h"
#include "script/vars/track.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// The member's class data: the picture's number (0: none), the owner icon, then the display mode
// and the foreground and background colours it draws with (records of 8 bytes have none: mode 0,
// black on white).
constexpr int kObj = 0, kIcon = 4, kMode = 8, kFore = 12, kBack = 16, kMediaData = 8, kMediaRecord = 20;
constexpr int32_t kMediaStateKey = 1;
constexpr uint32_t kGroupClassMedia = 6;
constexpr uint32_t kOpHolder = 46;  // the stored holder inside the media op
constexpr uint32_t kHolderHead = 56;  // a stored holder record's header
constexpr int kMsgNaturalBounds = 68, kMsgReload = 74;
constexpr int kWatchMediaPath = 8;   // a linked picture's name changed
constexpr int kWatchSound = 5;       // the sound icon's own watch action
constexpr uint32_t kPropUpdateVariables = 0x2030520;
constexpr int kKindSound = 10;

struct MediaObj {
  std::vector<uint8_t> holder;  // the stored holder record, as it came
  ImportedImage image;          // no asset: the media was not found (the member draws nothing)
  RECT natural{0, 0, 0, 0};     // the part of the picture shown (picture coordinates)
  RECT rect{0, 0, 0, 0};        // the object's rectangle
  RECT given{0, 0, 0, 0};       // the rectangle it was made for (before natural-size placement)
  bool has_second = false;
  RECT second{0, 0, 0, 0};      // the part of the picture the op names
  int ink = 0;                  // the display mode
  COLORREF fore = 0, back = 0xFFFFFF;
  int32_t icon = 0;
  // An empty object (its media not found): three marks, each 1, that it draws nothing, is never
  // hit, and that its natural bounds are its own rectangle.
  int32_t no_draw = 0, no_hit = 0, bounds_are_rect = 0;
};
std::map<uint32_t, MediaObj>& objs() {
  static std::map<uint32_t, MediaObj> m;
  return m;
}
uint32_t g_next = 1;

uint32_t obj_number(const uint8_t* m) { return le::u32(m + kDmHeader + kObj); }
MediaObj* obj_of(uint32_t n) {
  auto it = objs().find(n);
  return it == objs().end() ? nullptr : &it->second;
}
void free_obj(uint32_t n) {
  auto it = objs().find(n);
  if (it == objs().end()) return;
  if (it->second.image.asset) plugin_services().media_asset_free(it->second.image.asset);
  objs().erase(it);
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// The shift that aligns a length `inner` within `outer` for a grid position 0 (start), 1 (middle), 2 (end).
int align_shift(int outer, int inner, int pos) { return pos == 1 ? (outer - inner) / 2 : pos == 2 ? outer - inner : 0; }

void mark_empty(MediaObj* o) { o->no_draw = o->no_hit = o->bounds_are_rect = 1; }

// Loads a stored holder record into a new picture, its asset bound to the display record that
// will show it (when given); its number, or 0 with the error in *error.
uint32_t load_holder(const uint8_t* holder, uint32_t size, int32_t icon, RECT rect, const RECT* second, int ink,
                     int* error, uint8_t* record = nullptr) {
  MediaObj o;
  o.holder.assign(holder, holder + size);
  o.icon = icon;
  o.ink = ink;
  o.given = rect;
  if (second) o.has_second = true, o.second = *second;
  const int r = plugin_services().media_asset_open(icon, holder, size, &o.image, record);
  // A picture whose media is not found keeps an empty member; anything else makes none.
  if (r && r != 2) {
    *error = r;
    return 0;
  }
  if (!o.image.asset) mark_empty(&o);
  const RECT bounds{0, 0, o.image.width, o.image.height};
  o.natural = bounds;
  if (second && o.image.version > 1 && width(*second) > 0 && height(*second) > 0) {
    RECT s;
    if (IntersectRect(&s, second, &bounds)) o.natural = s;
  }
  // An empty rectangle takes the size of the whole picture; at natural size it then shrinks to
  // the part shown.
  if (width(rect) <= 0 || height(rect) <= 0)
    rect = RECT{rect.left, rect.top, rect.left + width(bounds), rect.top + height(bounds)};
  if (o.image.mode == 2 && o.image.asset) {
    RECT src, dst;
    media_place(o.natural, rect, 2, o.image.align, &src, &dst);
    rect = dst;
  }
  o.rect = rect;
  *error = 0;
  const uint32_t n = g_next++;
  objs()[n] = std::move(o);
  return n;
}

// A record already in its list whose picture was loaded again: it keeps its layer class, and its
// asset's binding learns its id.
void rebound(uint8_t* m, uint16_t flags, const MediaObj* o) {
  dm_set_flags(m, flags);
  if (o && o->image.asset) plugin_services().media_asset_shown(o->image.asset, dm_id(m));
}

void bind_member(uint8_t* m, uint32_t n, const MediaObj& o) {
  le::put32(dm_data(m) + kObj, n);
  le::put32(dm_data(m) + kIcon, uint32_t(o.icon));
  if (dm_len(m) >= kDmHeader + kMediaRecord) {
    le::put32(dm_data(m) + kMode, uint32_t(o.ink));
    le::put32(dm_data(m) + kFore, o.fore);
    le::put32(dm_data(m) + kBack, o.back);
  }
  dm_set_bounds(m, o.rect);
}

// The natural bounds of the media: the part of it the holder names when it names one, else the
// asset's bounds, else (no media) the object's own rectangle.
RECT natural_bounds(const uint8_t* m, const MediaObj& o) {
  if (o.image.asset && !o.bounds_are_rect) return o.natural;
  if (o.has_second && o.image.version > 1 && width(o.second) > 0 && height(o.second) > 0) return o.second;
  return dm_bounds(m);
}

// The paint of the member's picture: where it goes, which part of it, in the display mode and
// colours it was made with.
MediaAssetPaint paint_of(uint8_t* m, const MediaObj& o) {
  RECT src, dst;
  media_place(o.natural, dm_bounds(m), o.image.mode, o.image.align, &src, &dst);
  MediaAssetPaint p;
  p.dest[0] = dst.left, p.dest[1] = dst.top, p.dest[2] = dst.right, p.dest[3] = dst.bottom;
  p.source[0] = src.left, p.source[1] = src.top, p.source[2] = src.right, p.source[3] = src.bottom;
  p.display_mode = o.ink;
  p.fore = o.fore;
  p.back = o.back;
  return p;
}

// Each paint asks the picture's asset to draw the part of it that shows.
void draw(uint8_t* m, const MediaObj& o, DispMsgBlock* b, bool always) {
  if (o.no_draw || !o.image.asset || !b || !b->dc) return;
  RECT c;
  if (!screen_clip_rect(dm_bounds(m), &c)) return;
  if (!always && !rlist_select_clip(dm_first(m), &c, b->dc)) return;
  MediaAssetPaint p = paint_of(m, o);
  const RECT dst{p.dest[0], p.dest[1], p.dest[2], p.dest[3]};
  RECT area;
  if (IntersectRect(&area, &dst, &c) && p.source[2] > p.source[0] && p.source[3] > p.source[1]) {
    p.dc = b->dc.id;
    p.area[0] = area.left, p.area[1] = area.top, p.area[2] = area.right, p.area[3] = area.bottom;
    plugin_services().media_asset_draw(o.image.asset, &p);
  }
  if (!always) SelectClipRgn(b->dc, HRGN{});
}

// The media built again into the same record from the holder it keeps (a reload, or a holder
// given back on restore): the old asset goes, the holder is loaded anew (one that no longer loads
// leaves the object empty, keeping the holder so that it is saved again), the record's area is
// drawn again (message 8), and a natural-size picture is placed anew in the rectangle it was made
// for, moved with the record (message 11); the icon's display object takes in what it covers now,
// and what it covered and covers is updated.
void rebuild(uint8_t* m, uint32_t n) {
  MediaObj* o = obj_of(n);
  const uint16_t flags = dm_flags(m);
  const RECT now = dm_bounds(m);
  RECT given = o->given;
  OffsetRect(&given, now.left - o->rect.left, now.top - o->rect.top);
  if (o->image.mode != 2) given = now;
  if (o->image.asset) plugin_services().media_asset_free(o->image.asset);
  o->image.asset = 0;
  const std::vector<uint8_t> holder = o->holder;
  const RECT second = o->second;
  const bool has_second = o->has_second;
  int error = 0;
  const uint32_t fresh = load_holder(holder.data(), uint32_t(holder.size()), o->icon, given,
                                     has_second ? &second : nullptr, o->ink, &error, m);
  o = obj_of(n);
  if (fresh) {
    MediaObj& f = objs()[fresh];
    f.fore = o->fore, f.back = o->back;
    *o = std::move(f);
    objs().erase(fresh);
  } else {
    o->image = ImportedImage{};
    o->natural = RECT{0, 0, 0, 0};
    mark_empty(o);
  }
  rebound(m, flags, o);
  dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
  RECT placed = now;
  if (o->image.mode == 2 && o->image.asset) {
    RECT src;
    media_place(o->natural, given, 2, o->image.align, &src, &placed);
  }
  o->given = given;
  DispMsgBlock b;
  b.rect = placed;
  dispobj_send(m, DMSG_SET_BOUNDS, &b);
  dm_set_extent(m, placed);
  // The icon's display object takes in what the member covers now.
  if (uint8_t* owner = o->icon ? icon_obj_lock(o->icon, 0) : nullptr) {
    RECT grown;
    const RECT had = dm_bounds(owner);
    if (IsRectEmpty(&had)) grown = placed;
    else UnionRect(&grown, &had, &placed);
    dm_set_bounds(owner, grown);
    dmlist_unlock(dmlist_global());
  }
  RECT both;
  UnionRect(&both, &now, &placed);
  screen_invalidate_rect(both, kDmBack);
}

// A watched name of a linked file changed: a sound icon's sound follows it; a picture's member
// (the display id the watch carries) reloads.
void media_watch_action(int32_t icon, int property, ExprValue* value, int32_t id) {
  if (icon > 0 && node_is_valid(NodeId(icon)) && node_type(NodeId(icon)) == kKindSound) {
    engine_services().watch_actions[kWatchSound - 2](icon, property, value, id);
    return;
  }
  if (!id) return;
  (void)dispobj_send_to_id(uint32_t(id), kMsgReload, nullptr);
  if (screen_window() && screen_update_needed()) screen_update_now();
}

// A linked picture whose icon updates its variables and names its file by a single variable is
// watched, so that a new value of the variable reloads it.
void watch_linked_picture(int32_t icon, const MediaObj& o, uint32_t id) {
  if (o.image.kind != 1 || !id || !(node_get_prop(NodeId(icon), kPropUpdateVariables) & 0xFFFF)) return;
  if (!expr_prop_is_single_name(icon, o.image.path_property)) return;
  (void)track_watch_property(kWatchMediaPath, icon, o.image.path_property, 0, int32_t(id));
}

// A picture's reload watch goes with its member. A sound icon's watch of the variable naming its
// file is the sound's own: a perpetual sound keeps following the variable for as long as it stays
// armed (its display object goes whenever it stops, and when the run is saved), like its begin
// condition.
void drop_reload_watch(const MediaObj& o) {
  if (o.icon > 0 && node_is_valid(NodeId(o.icon)) && node_type(NodeId(o.icon)) == kKindSound) return;
  track_unwatch_icon(o.icon, kWatchMediaPath);
}

int32_t save_state(uint8_t* m, DispMsgBlock* b) {
  if (!b || !b->io_fn) return 0;
  MediaObj* o = obj_of(obj_number(m));
  if (!o || o->holder.empty()) return 0;
  // The stored holder record alone, in a zeroed block of its even size: the rectangle, display
  // mode and colours are the record's own.
  std::vector<uint8_t> block(o->holder.size() + (o->holder.size() & 1), 0);
  std::copy(o->holder.begin(), o->holder.end(), block.begin());
  MemHandle h = mem_handle_from_bytes(block.data(), uint32_t(block.size()));
  if (!h) {
    b->sub = 8;
    return 0;
  }
  b->sub = uint16_t(reinterpret_cast<ObjDataWrite>(b->io_fn)(h, kMediaStateKey, b->ptr));
  mem_free_handle(h);
  return 0;
}

// Whether `size` bytes at p begin with a stored holder record whose header checks out: version 1
// or 2, an element kind of 0 to 6, the element at 56 and the additional data right after it, both
// inside the bytes.
bool holder_checks_out(const uint8_t* p, size_t size) {
  if (!p || size < kHolderHead) return false;
  const int32_t version = le::i32(p), elen = le::i32(p + 38), eoff = le::i32(p + 42), alen = le::i32(p + 46),
                aoff = le::i32(p + 50);
  const int16_t kind = le::i16(p + 36);
  if ((version != 1 && version != 2) || kind < 0 || kind > 6 || eoff != int32_t(kHolderHead)) return false;
  if (elen < 0 || alen < 0 || uint64_t(kHolderHead) + uint64_t(elen) + uint64_t(alen) > size) return false;
  return alen == 0 || int64_t(aoff) == int64_t(elen) + kHolderHead;
}

// Blocks saved by earlier builds began with the record's rectangle (left, top, right, bottom) and
// display mode before the holder record.
constexpr size_t kOldBlockPrefix = 20;

struct SavedBlock {
  std::vector<uint8_t> holder;
  bool old_form = false;
  RECT rect{0, 0, 0, 0};
  int ink = 0;
};

// The holder record of a saved block. A block that checks out as a holder record is one; else a
// block that checks out as the earlier form (a well-formed rectangle and a mode, then a holder
// record) gives its rectangle, mode and record; anything else is kept as it came (it loads
// nothing).
SavedBlock saved_block(const uint8_t* p, size_t size) {
  SavedBlock s;
  if (!p) return s;
  s.holder.assign(p, p + size);
  if (holder_checks_out(p, size) || size < kOldBlockPrefix) return s;
  const RECT r{le::i32(p), le::i32(p + 4), le::i32(p + 8), le::i32(p + 12)};
  if (r.left > r.right || r.top > r.bottom || !holder_checks_out(p + kOldBlockPrefix, size - kOldBlockPrefix)) return s;
  s.holder.erase(s.holder.begin(), s.holder.begin() + kOldBlockPrefix);
  s.old_form = true;
  s.rect = r;
  s.ink = le::i32(p + 16);
  return s;
}

// The holder of a saved record given back (its media built again into the record); a record
// whose block is missing is 8. A block in the earlier form gives the record the mode it kept
// when the record has none, and its rectangle when the record's is empty. An erased record is
// dead: it reads nothing.
int32_t restore_state(uint8_t* m, DispMsgBlock* b) {
  if (dm_len(m) < kDmHeader + kMediaData) return 0;
  le::put32(dm_data(m) + kObj, 0);  // the saved number named a picture of the earlier run
  if (!b || !b->io_fn || (dm_flags(m) & kDmErased)) return 0;
  MemHandle h = reinterpret_cast<ObjDataRead>(b->io_fn)(kMediaStateKey, b->ptr);
  if (!h) {
    b->sub = 8;
    return 0;
  }
  SavedBlock saved = saved_block(mem_addr_as<const uint8_t>(h), mem_handle_size(h));
  mem_free_handle(h);
  MediaObj o;
  o.holder = std::move(saved.holder);
  o.icon = le::i32(dm_data(m) + kIcon);
  if (dm_len(m) >= kDmHeader + kMediaRecord) {
    o.ink = le::i32(dm_data(m) + kMode);
    o.fore = le::u32(dm_data(m) + kFore);
    o.back = le::u32(dm_data(m) + kBack);
  } else if (saved.old_form) {
    o.ink = saved.ink;
  }
  const RECT now = dm_bounds(m);
  if (saved.old_form && IsRectEmpty(&now)) dm_set_bounds(m, saved.rect);
  o.rect = o.given = dm_bounds(m);
  const uint32_t n = g_next++;
  objs()[n] = std::move(o);
  le::put32(dm_data(m) + kObj, n);
  rebuild(m, n);
  return 0;
}

}  // namespace

void media_place(const RECT& natural, const RECT& object, int mode, int align, RECT* source, RECT* dest) {
  const int col = std::clamp(align, 0, 8) % 3, row = std::clamp(align, 0, 8) / 3;
  const int nw = width(natural), nh = height(natural), rw = width(object), rh = height(object);
  if (mode == 1) {
    const int w = std::max(0, std::min(rw, nw)), h = std::max(0, std::min(rh, nh));
    *source = RECT{natural.left, natural.top, natural.left + w, natural.top + h};
    *dest = RECT{object.left, object.top, object.left + w, object.top + h};
    if (rw < nw) OffsetRect(source, align_shift(nw, w, col), 0);
    else OffsetRect(dest, align_shift(rw, w, col), 0);
    if (rh < nh) OffsetRect(source, 0, align_shift(nh, h, row));
    else OffsetRect(dest, 0, align_shift(rh, h, row));
    return;
  }
  *source = natural;
  if (mode == 2) {
    *dest = RECT{object.left, object.top, object.left + nw, object.top + nh};
    OffsetRect(dest, align_shift(rw, nw, col), align_shift(rh, nh, row));
    return;
  }
  *dest = object;
}

bool is_media_obj(const uint8_t* m) {
  return m && dm_handler(m) == dispobj_class_id(media_display_proc) && dm_len(m) >= kDmHeader + kMediaData;
}

int32_t media_display_proc(uint8_t* m, int message, DispMsgBlock* b) {
  if (dm_len(m) < kDmHeader + kMediaData) return dispobj_default_handler(m, message, b);
  if (message == DMSG_SAVE_STATE) return save_state(m, b);
  if (message == DMSG_RESTORE_STATE) return restore_state(m, b);
  const uint32_t n = obj_number(m);
  MediaObj* o = obj_of(n);
  switch (message) {
    case DMSG_DRAW:
    case 10:
      // What the record had still to draw is drawn: its pending-draw word (the first update list)
      // is cleared.
      if (o && b && (message == 10 || (b->sub & (kDmBack | kDmMiddle)) || (dm_flags(m) & (kDmMiddle | kDmFront))))
        draw(m, *o, b, message == 10);
      dm_set_first(m, 0);
      return 0;
    case DMSG_HIT_TEST:
    case DMSG_POINT_IN: {
      // Inside the rectangle, the asset says whether the point hits the media.
      if (!b || !o || o->no_hit || !o->image.asset || !inside(dm_bounds(m), b->x, b->y)) return 0;
      const MediaAssetPaint p = paint_of(m, *o);
      if (!plugin_services().media_asset_hit(o->image.asset, &p, b->x, b->y)) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_SET_BOUNDS:
      if (!b) return 0;
      dm_set_bounds(m, b->rect);
      if (o) o->rect = b->rect;
      return 0;
    case kMsgNaturalBounds:
      if (b) b->rect = o ? natural_bounds(m, *o) : dm_bounds(m);
      return 0;
    case kMsgReload:
      if (o) rebuild(m, n);
      return 0;
    case DMSG_ERASE:
      // Erased: the reload watch and the asset go (the member draws nothing until destroyed).
      if (o) {
        drop_reload_watch(*o);
        if (o->image.asset) plugin_services().media_asset_free(o->image.asset);
        o->image.asset = 0;
        o->holder.clear();
      }
      break;
    case DMSG_DESTROY:
      if (o) drop_reload_watch(*o);
      free_obj(n);
      le::put32(dm_data(m) + kObj, 0);
      break;
    default: break;
  }
  return dispobj_default_handler(m, message, b);
}

int media_obj_create(const uint8_t* op, uint32_t size, int32_t icon, POINT offset, int ink, std::vector<uint8_t>* out,
                     COLORREF fore, COLORREF back) {
  if (!op || size < kOpHolder) return 5000;
  RECT rect = pig_rect(op + 6);
  const RECT second = pig_rect(op + 16);
  OffsetRect(&rect, offset.x, offset.y);
  int error = 0;
  // The record the picture's asset is bound to; the display object it joins gives it its layer
  // class.
  std::vector<uint8_t> rec(size_t(kDmHeader + kMediaRecord), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  dm_set_handler(rec.data(), media_display_proc);
  dm_set_flags(rec.data(), uint16_t(kDmBack | kDmShown));
  const uint32_t n = load_holder(op + kOpHolder, size - kOpHolder, icon, rect, le::u16(op + 14) ? &second : nullptr,
                                 ink, &error, rec.data());
  if (!n) return error;
  objs()[n].fore = fore, objs()[n].back = back;
  bind_member(rec.data(), n, objs()[n]);
  dm_set_extent(rec.data(), objs()[n].rect);
  if (out) *out = std::move(rec);
  return 0;
}

namespace {
struct PictureMedia {
  int32_t icon = 0;
  POINT at{0, 0};
  int ink = 0;
  COLORREF fore = 0, back = 0xFFFFFF;  // the style's fill colours
  int error = 0;
  std::vector<std::vector<uint8_t>> members;
};
int note_ink(PigReader* r) {
  if (r->op_len > 2) static_cast<PictureMedia*>(r->user)->ink = r->op[2];
  return 0;
}
COLORREF op_colour(const PigReader* r) { return RGB(r->op[2], r->op[3], r->op[4]); }
int note_fore(PigReader* r) {
  if (r->op_len > 4) static_cast<PictureMedia*>(r->user)->fore = op_colour(r);
  return 0;
}
int note_back(PigReader* r) {
  if (r->op_len > 4) static_cast<PictureMedia*>(r->user)->back = op_colour(r);
  return 0;
}
int collect_media(PigReader* r) {
  auto* pm = static_cast<PictureMedia*>(r->user);
  std::vector<uint8_t> member;
  const int e = media_obj_create(r->op, r->op_len, pm->icon, pm->at, pm->ink, &member, pm->fore, pm->back);
  if (!e) pm->members.push_back(std::move(member));
  else if (!pm->error) pm->error = e;
  return 0;
}
}  // namespace

int media_obj_add_picture_objects(int32_t icon, int slot, MemHandle picture, POINT at) {
  if (!picture) return 0;
  PigWalker w;
  if (pig_walker_open(&w, picture, slot) != kPigOk) return 0;
  PictureMedia pm;
  pm.icon = icon;
  pm.at = at;
  w.reader.user = &pm;
  w.user = &pm;
  w.table.h[kOpInk] = note_ink;
  w.table.h[kOpFillColour] = note_fore;
  w.table.h[kOpFillBack] = note_back;
  w.table.h[kOpMedia] = collect_media;
  pig_walker_run(&w);
  pig_walker_close(&w);
  for (std::vector<uint8_t>& m : pm.members) {
    const uint32_t n = obj_number(m.data());
    uint32_t id = 0;
    if (!display_icon_add_member(icon, std::move(m), 0, 0, 0, &id)) {
      free_obj(n);
    } else if (const MediaObj* o = obj_of(n)) {
      if (o->image.asset) plugin_services().media_asset_shown(o->image.asset, id);
      watch_linked_picture(icon, *o, id);
    }
  }
  return pm.error;
}

int media_obj_live_count() { return int(objs().size()); }

int media_obj_for_asset(const ImportedImage& media, int32_t icon, std::vector<uint8_t>* out) {
  MediaObj o;
  o.icon = icon;
  o.image = media;
  o.natural = RECT{0, 0, media.width, media.height};
  const uint32_t n = g_next++;
  objs()[n] = std::move(o);
  std::vector<uint8_t> rec(size_t(kDmHeader + kMediaRecord), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  dm_set_handler(rec.data(), media_display_proc);
  dm_set_flags(rec.data(), uint16_t(kDmBack | kDmShown));
  bind_member(rec.data(), n, objs()[n]);
  if (out) *out = std::move(rec);
  return 0;
}

void media_obj_take_asset(uint8_t* record, const ImportedImage& media) {
  MediaObj* o = is_media_obj(record) ? obj_of(obj_number(record)) : nullptr;
  if (!o) {
    if (media.asset) plugin_services().media_asset_free(media.asset);
    return;
  }
  if (o->image.asset && o->image.asset != media.asset) plugin_services().media_asset_free(o->image.asset);
  o->image = media;
  o->natural = RECT{0, 0, media.width, media.height};
  o->no_draw = o->no_hit = o->bounds_are_rect = 0;
}

void media_obj_mark_empty(uint8_t* record) {
  if (MediaObj* o = is_media_obj(record) ? obj_of(obj_number(record)) : nullptr) {
    if (o->image.asset) plugin_services().media_asset_free(o->image.asset);
    o->image.asset = 0;
    mark_empty(o);
  }
}

uint32_t media_obj_asset(const uint8_t* record) {
  const MediaObj* o = is_media_obj(record) ? obj_of(obj_number(record)) : nullptr;
  return o ? o->image.asset : 0;
}

bool media_obj_is_empty(const uint8_t* record) {
  const MediaObj* o = is_media_obj(record) ? obj_of(obj_number(record)) : nullptr;
  return o && o->no_draw && o->no_hit && o->bounds_are_rect;
}

void media_display_services_fill(PresentationServices*) {
  dispobj_register_group_class(kGroupClassMedia, media_display_proc);
  EngineServices e = engine_services();
  e.watch_actions[kWatchMediaPath - 2] = media_watch_action;
  services_install(e);
}
