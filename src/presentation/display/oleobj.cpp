// OLE objects in displays: the OLE member class and the table of live OLE objects.
#include "presentation/display/oleobj.h"

#include <algorithm>
#include <map>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pig.h"
#include "presentation/image/dibutil.h"

namespace {

// The member's class data: the object's number (0: no object), then the stored fields it mirrors.
constexpr int kObj = 0, kActivation = 4, kVerb = 6, kOption = 8, kIconic = 12, kIcon = 16, kOleData = 20;
constexpr int32_t kOleStateKey = 1;

// One object as it was stored: its storage bytes, kept as they came, and its picture.
struct OleObj {
  std::vector<uint8_t> data;
  MemHandle picture{};
  int32_t icon = 0;
  uint8_t* member = nullptr;  // the member that last handled a message (valid only during it)
  RECT rect{0, 0, 0, 0};
  OleBlock fields;
};
std::map<uint32_t, OleObj>& objs() {
  static std::map<uint32_t, OleObj> m;
  return m;
}
uint32_t g_next = 1;

uint32_t obj_number(const uint8_t* m) { return le::u32(m + kDmHeader + kObj); }
OleObj* obj_of(uint32_t n) {
  auto it = objs().find(n);
  return it == objs().end() ? nullptr : &it->second;
}

void free_obj(uint32_t n) {
  auto it = objs().find(n);
  if (it == objs().end()) return;
  if (it->second.picture) mem_free_handle(it->second.picture);
  objs().erase(it);
}

RECT read_rect(const uint8_t* p) { return RECT{le::i16(p), le::i16(p + 2), le::i16(p + 4), le::i16(p + 6)}; }

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Loads a checked block into a new object; its number, or 0.
uint32_t load_block(const uint8_t* p, uint32_t size, int32_t icon, POINT at) {
  OleBlock f;
  if (!ole_block_read(p, size, &f)) return 0;
  OleObj o;
  o.data.assign(p + f.data_offset, p + f.data_offset + f.data_length);
  if (f.picture_length) {
    DibParts d;
    // A picture that is not a whole packed DIB is not kept: the object then draws nothing.
    if (dib_parts(p + f.picture_offset, f.picture_length, &d)) {
      o.picture = mem_handle_from_bytes(p + f.picture_offset, f.picture_length);
      if (!o.picture) return 0;
    }
  }
  f.bounds = RECT{f.bounds.left + at.x, f.bounds.top + at.y, f.bounds.right + at.x, f.bounds.bottom + at.y};
  o.icon = icon;
  o.rect = f.bounds;
  o.fields = f;
  const uint32_t n = g_next++;
  objs()[n] = std::move(o);
  return n;
}

void bind_member(uint8_t* m, uint32_t n, const OleObj& o) {
  uint8_t* d = dm_data(m);
  le::put32(d + kObj, n);
  le::put16(d + kActivation, o.fields.activation);
  le::put16(d + kVerb, o.fields.verb);
  le::put32(d + kOption, o.fields.option);
  le::put32(d + kIconic, o.fields.iconic);
  le::put32(d + kIcon, uint32_t(o.icon));
  dm_set_bounds(m, o.rect);
}

// The block the member is saved as: its bounds and settings, the storage and picture as kept.
std::vector<uint8_t> build_block(uint8_t* m, const OleObj& o) {
  OleBlock f = o.fields;
  const uint8_t* d = dm_data(m);
  f.bounds = dm_bounds(m);
  f.activation = le::u16(d + kActivation);
  f.verb = le::u16(d + kVerb);
  f.option = uint16_t(le::i32(d + kOption));
  f.iconic = uint16_t(le::i32(d + kIconic));
  const uint8_t* pic = o.picture ? mem_addr_as<uint8_t>(o.picture) : nullptr;
  return ole_block_write(f, o.data.data(), uint32_t(o.data.size()), pic, pic ? mem_handle_size(o.picture) : 0);
}

int32_t save_state(uint8_t* m, DispMsgBlock* b) {
  if (!b || !b->io_fn) return 0;
  // A member whose block did not load has nothing to keep; it does not stop the rest of the
  // display list from being saved.
  OleObj* o = obj_of(obj_number(m));
  if (!o) return 0;
  const std::vector<uint8_t> block = build_block(m, *o);
  MemHandle h = mem_handle_from_bytes(block.data(), uint32_t(block.size()));
  if (!h) {
    b->sub = 8;
    return 0;
  }
  b->sub = uint16_t(reinterpret_cast<ObjDataWrite>(b->io_fn)(h, kOleStateKey, b->ptr));
  mem_free_handle(h);
  return 0;
}

int32_t restore_state(uint8_t* m, DispMsgBlock* b) {
  if (dm_len(m) < kDmHeader + kOleData) return 0;
  // The saved number named an object of the earlier run.
  le::put32(dm_data(m) + kObj, 0);
  if (!b || !b->io_fn) return 0;
  MemHandle h = reinterpret_cast<ObjDataRead>(b->io_fn)(kOleStateKey, b->ptr);
  if (!h) return 0;
  const int32_t icon = le::i32(dm_data(m) + kIcon);
  const uint32_t n = load_block(mem_addr_as<uint8_t>(h), mem_handle_size(h), icon, POINT{0, 0});
  mem_free_handle(h);
  // A block that does not load leaves the member without an object: it draws nothing.
  if (n) bind_member(m, n, objs()[n]);
  return 0;
}

}  // namespace

bool ole_block_read(const uint8_t* p, uint32_t size, OleBlock* out) {
  if (!p || size < kOleBlockHeader) return false;
  const uint32_t total = le::u32(p);
  if (total < kOleBlockHeader || total > size) return false;
  OleBlock f;
  f.bounds = read_rect(p + 10);
  f.activation = le::u16(p + 18);
  f.verb = le::u16(p + 20);
  f.option = le::u16(p + 22);
  f.iconic = le::u16(p + 24);
  f.picture_offset = le::u32(p + 26);
  f.picture_length = le::u32(p + 30);
  f.data_offset = le::u32(p + 34);
  f.data_length = le::u32(p + 38);
  auto fits = [&](uint32_t off, uint32_t len) { return len == 0 || (off >= kOleBlockHeader && uint64_t(off) + len <= total); };
  if (!fits(f.data_offset, f.data_length) || !fits(f.picture_offset, f.picture_length)) return false;
  if (f.data_length == 0) f.data_offset = kOleBlockHeader;
  if (out) *out = f;
  return true;
}

std::vector<uint8_t> ole_block_write(const OleBlock& f, const uint8_t* data, uint32_t data_length,
                                     const uint8_t* picture, uint32_t picture_length) {
  std::vector<uint8_t> b(kOleBlockHeader, 0);
  le::put16(b.data() + 10, uint16_t(f.bounds.left));
  le::put16(b.data() + 12, uint16_t(f.bounds.top));
  le::put16(b.data() + 14, uint16_t(f.bounds.right));
  le::put16(b.data() + 16, uint16_t(f.bounds.bottom));
  le::put16(b.data() + 18, f.activation);
  le::put16(b.data() + 20, f.verb);
  le::put16(b.data() + 22, f.option);
  le::put16(b.data() + 24, f.iconic);
  le::put32(b.data() + 34, kOleBlockHeader);
  le::put32(b.data() + 38, data_length);
  if (data_length) b.insert(b.end(), data, data + data_length);
  if (picture && picture_length) {
    le::put32(b.data() + 26, uint32_t(b.size()));
    le::put32(b.data() + 30, picture_length);
    b.insert(b.end(), picture, picture + picture_length);
  }
  le::put32(b.data(), uint32_t(b.size()));
  return b;
}

bool is_ole_obj(const uint8_t* m) {
  return m && dm_handler(m) == dispobj_class_id(ole_display_proc) && dm_len(m) >= kDmHeader + kOleData;
}

int32_t ole_display_proc(uint8_t* m, int message, DispMsgBlock* b) {
  if (dm_len(m) < kDmHeader + kOleData) return dispobj_default_handler(m, message, b);
  if (message == DMSG_SAVE_STATE) return save_state(m, b);
  if (message == DMSG_RESTORE_STATE) return restore_state(m, b);
  const uint32_t n = obj_number(m);
  OleObj* o = obj_of(n);
  if (o) o->member = m;
  switch (message) {
    case DMSG_DRAW: {
      // Without a server the object shows the picture stored with it, in its bounds.
      if (!o || !b || !o->picture) return 0;
      if (!(b->sub & (kDmBack | kDmMiddle)) && !(dm_flags(m) & (kDmMiddle | kDmFront))) return 0;
      RECT bounds = dm_bounds(m), c;
      if (!screen_clip_rect(bounds, &c) || !rlist_select_clip(dm_first(m), &c, b->dc)) return 0;
      DibParts d;
      if (dib_parts(mem_addr_as<uint8_t>(o->picture), mem_handle_size(o->picture), &d))
        (void)dib_draw(b->dc, o->picture, RECT{0, 0, d.h.biWidth, std::abs(d.h.biHeight)}, bounds, SRCCOPY);
      SelectClipRgn(b->dc, HRGN{});
      return 0;
    }
    case DMSG_HIT_TEST:
      if (!b || !inside(dm_bounds(m), b->x, b->y)) return 0;
      b->ptr = m;
      return -1;
    case DMSG_MOUSE_DOWN: {
      if (!o || !b || !inside(dm_bounds(m), b->x, b->y)) break;
      const uint16_t mode = le::u16(dm_data(m) + kActivation);
      // The activation verb would run here; with no server to run it, the click is taken all
      // the same.
      if ((mode == 1 && b->sub == 0) || (mode == 2 && b->sub != 0)) return 1;
      break;
    }
    case DMSG_SET_BOUNDS:
      if (!b) return 0;
      dm_set_bounds(m, b->rect);
      if (o) o->rect = b->rect;
      return 0;
    case DMSG_DESTROY:
      free_obj(n);
      le::put32(dm_data(m) + kObj, 0);
      break;
    default: break;
  }
  return dispobj_default_handler(m, message, b);
}

bool ole_obj_create(const uint8_t* block, uint32_t size, int32_t icon, uint16_t layer_bits, POINT offset,
                    std::vector<uint8_t>* out_member) {
  const uint32_t n = load_block(block, size, icon, offset);
  if (!n) return false;
  std::vector<uint8_t> rec(size_t(kDmHeader + kOleData), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  dm_set_handler(rec.data(), ole_display_proc);
  dm_set_flags(rec.data(), uint16_t((layer_bits ? layer_bits : uint16_t(kDmBack)) | kDmShown));
  bind_member(rec.data(), n, objs()[n]);
  dm_set_extent(rec.data(), objs()[n].rect);
  if (out_member) *out_member = std::move(rec);
  return true;
}

namespace {
struct PictureOle {
  int32_t icon;
  POINT at;
  std::vector<std::vector<uint8_t>> members;
};
int collect_ole(PigReader* r) {
  auto* po = static_cast<PictureOle*>(r->user);
  if (!po || r->op_len <= 14) return 0;
  std::vector<uint8_t> member;
  // A block that cannot be read is stepped over: the rest of the picture still shows.
  if (ole_obj_create(r->op + 14, r->op_len - 14, po->icon, 0, po->at, &member)) po->members.push_back(std::move(member));
  return 0;
}
}  // namespace

void ole_obj_add_picture_objects(int32_t icon, int slot, MemHandle picture, POINT at) {
  if (!picture) return;
  PigWalker w;
  if (pig_walker_open(&w, picture, slot) != kPigOk) return;
  PictureOle po{icon, at, {}};
  w.user = &po;
  w.table.h[kOpOle] = collect_ole;
  pig_walker_run(&w);
  pig_walker_close(&w);
  for (std::vector<uint8_t>& m : po.members) {
    const uint32_t n = obj_number(m.data());
    if (!display_icon_add_member(icon, std::move(m), 0)) free_obj(n);
  }
}

uint32_t icon_ole_object_find(int32_t icon) {
  uint8_t* top = icon_obj_lock(icon, 0);
  if (!top) return 0;
  uint32_t found = 0;
  DisplayMemberList l;
  if (display_icon_members(top, &l) && l.h && dmlist_lock(&l)) {
    for (uint8_t* s = dmlist_first(&l); s && !found; s = dmlist_next(&l, s))
      if (is_ole_obj(s) && obj_of(obj_number(s))) found = obj_number(s);
    dmlist_unlock(&l);
  }
  dmlist_unlock(dmlist_global());
  return found;
}

int ole_obj_verb_count(uint32_t) { return 0; }

bool ole_obj_do_verb_by_name(uint32_t, const std::string&) { return false; }

int ole_obj_activation_mode(uint32_t object) {
  const OleObj* o = obj_of(object);
  return o ? o->fields.activation : 0;
}

namespace {
// Writes a changed setting into the object and into its member of the icon's display.
template <typename Fn>
void update_setting(uint32_t object, Fn fn) {
  OleObj* o = obj_of(object);
  if (!o) return;
  fn(o->fields);
  uint8_t* top = icon_obj_lock(o->icon, 0);
  if (!top) return;
  DisplayMemberList l;
  if (display_icon_members(top, &l) && l.h && dmlist_lock(&l)) {
    for (uint8_t* s = dmlist_first(&l); s; s = dmlist_next(&l, s))
      if (is_ole_obj(s) && obj_number(s) == object) {
        le::put16(dm_data(s) + kActivation, o->fields.activation);
        le::put16(dm_data(s) + kVerb, o->fields.verb);
        le::put32(dm_data(s) + kIconic, o->fields.iconic);
      }
    dmlist_unlock(&l);
  }
  dmlist_unlock(dmlist_global());
}
}  // namespace

void ole_obj_set_activation_mode(uint32_t object, int mode) {
  update_setting(object, [mode](OleBlock& f) { f.activation = uint16_t(mode); });
}

void ole_obj_set_verb_by_name(uint32_t object, const std::string& name) {
  // An empty name chooses the primary verb (0); a name matches only a verb the object lists, and
  // an object without a server lists none.
  if (name.empty()) update_setting(object, [](OleBlock& f) { f.verb = 0; });
}

std::string ole_obj_verb_text(uint32_t) { return std::string(); }

void ole_obj_set_iconic(uint32_t object, bool iconic) {
  // The aspect switch needs the server to draw the other aspect: the setting is kept and stored,
  // the stored picture stays as it is.
  update_setting(object, [iconic](OleBlock& f) { f.iconic = iconic ? 1 : 0; });
}

std::vector<uint8_t> ole_obj_block(uint32_t object) {
  const OleObj* o = obj_of(object);
  if (!o) return {};
  const uint8_t* pic = o->picture ? mem_addr_as<uint8_t>(o->picture) : nullptr;
  OleBlock f = o->fields;
  f.bounds = o->rect;
  return ole_block_write(f, o->data.data(), uint32_t(o->data.size()), pic, pic ? mem_handle_size(o->picture) : 0);
}

int ole_obj_live_count() { return int(objs().size()); }

namespace {
constexpr uint32_t kGroupClassOle = 5;

int32_t ole_function(int32_t icon, int function, const char* text, int32_t value, char* out, int out_size) {
  if (out && out_size > 0) out[0] = 0;
  const uint32_t object = icon_ole_object_find(icon);
  if (!object) return 0;
  const std::string name = text ? text : "";
  std::string result;
  switch (function) {
    case 159: (void)ole_obj_do_verb_by_name(object, name); break;
    case 160: ole_obj_set_iconic(object, value != 0); break;
    case 161:  // link updating: an object without a server has no link to update
    case 162: break;
    case 163: ole_obj_set_activation_mode(object, value); break;
    case 164: return ole_obj_activation_mode(object);
    case 165: ole_obj_set_verb_by_name(object, name); break;
    case 166: result = ole_obj_verb_text(object); break;
    case 167: break;  // the verbs the object lists: none without a server
    default: return 0;
  }
  if (out && out_size > 0 && !result.empty()) {
    const size_t n = std::min(result.size(), size_t(out_size - 1));
    result.copy(out, n);
    out[n] = 0;
  }
  return 0;
}
}  // namespace

void ole_display_services_fill(PresentationServices* s) {
  s->ole_function = ole_function;
  // OLE members come back from a saved display list by their class index in a group.
  dispobj_register_group_class(kGroupClassOle, ole_display_proc);
}
