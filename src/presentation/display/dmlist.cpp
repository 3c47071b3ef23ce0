// The display list container, the default handler and the walks.
#include "presentation/display/dmlist.h"

#include "presentation/display/iconobj.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/memory.h"
#include "presentation/display/screen.h"
#include "presentation/image/shapes.h"

// Keeps display objects as variable-length records in one movable memory block and works on them
// by sending messages to their handlers. A zero word opens the block, a copy of its length follows
// each record and a zero word ends it, so walks run both ways; later records lie in front. Record
// pointers hold only while the list is locked and its buffer stays put, so code keeps offsets or
// ids across calls. Collecting passes second area lists towards the back, and drawing carries
// first lists towards the front. Erased records stay in the block until a purge.
static void add_bounds(uint8_t* m, bool second);

namespace {

// One counter serves all lists, and it starts at 1 because 0 is the answer for a failed insertion.
uint32_t g_next_id = 1;
DisplayMemberList g_global;

// The default handler takes index 0 when the table is first used, so later registrations start at
// 1.
std::vector<DispHandler>& classes() {
  static std::vector<DispHandler> c{dispobj_default_handler};
  return c;
}

// used counts both zero words: a list with one 100-byte record has 2 + 100 + 2 + 2 = 106 bytes and
// its end mark at 104.
uint32_t end_mark_offset(const DisplayMemberList* l) { return l->used - 2; }

// Makes room without changing used, which the caller raises after filling the space. The block can
// move, so pointers into it are stale afterwards, though a locked list gets a fresh l->p and keeps
// its lock count. On failure the old block and its contents remain.
bool grow(DisplayMemberList* l, uint32_t extra) {
  bool locked = l->locks > 0;
  // One GlobalUnlock is enough however deep the nesting, since dmlist_lock takes the system lock
  // only for the first level.
  if (locked) GlobalUnlock(l->h);
  l->p = nullptr;
  HGLOBAL nh = GlobalReAlloc(l->h, l->used + extra, GMEM_MOVEABLE);
  if (nh) l->h = nh;
  if (locked) l->p = static_cast<uint8_t*>(GlobalLock(l->h));
  return nh != HGLOBAL{};
}

}  // namespace

// Returns the handler's index, registering it on first use. Entries are not removed, so an index
// stays valid for the run, but its value depends on the order of registration.
uint32_t dispobj_class_id(DispHandler h) {
  auto& c = classes();
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i] == h) return uint32_t(i);
  c.push_back(h);
  return uint32_t(c.size() - 1);
}

DispHandler dispobj_class_handler(uint32_t id) {
  auto& c = classes();
  return id < c.size() ? c[id] : dispobj_default_handler;
}

int32_t dispobj_send(uint8_t* m, int message, DispMsgBlock* b) {
  return dispobj_class_handler(dm_handler(m))(m, message, b);
}

// The list must not own a buffer on entry, because its fields are reset without freeing anything.
// The four zeroed bytes are the opening word and the end mark of an empty list.
MemHandle dmlist_create(DisplayMemberList* l) {
  dmlist_init(l);
  l->h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
  if (l->h) l->used = 4;
  return l->h;
}

void dmlist_init(DisplayMemberList* l) { *l = DisplayMemberList{}; }

// Releases any nested locks before freeing the block. The members are not sent DMSG_DESTROY.
void dmlist_free(DisplayMemberList* l) {
  if (l->h) {
    while (l->locks) dmlist_unlock(l);
    GlobalFree(l->h);
  }
  dmlist_init(l);
}

// Locks nest, and inner calls get the same pointer. Every successful lock needs its own
// dmlist_unlock.
uint8_t* dmlist_lock(DisplayMemberList* l) {
  if (!l->h) return nullptr;
  if (l->locks++ == 0) l->p = static_cast<uint8_t*>(GlobalLock(l->h));
  return l->p;
}

// Returns the number of locks still held; a call on an unlocked list does nothing and returns 0.
// At the last unlock p becomes null, which makes the walk functions return null.
int dmlist_unlock(DisplayMemberList* l) {
  if (!l->locks) return 0;
  if (--l->locks == 0) {
    GlobalUnlock(l->h);
    l->p = nullptr;
  }
  return l->locks;
}

uint8_t* dmlist_first(DisplayMemberList* l) {
  if (!l->p || l->used < 4) return nullptr;
  // In an empty list the word at offset 2 is the end mark, so a zero there means there is no first
  // record.
  return le::u16(l->p + 2) ? l->p + 2 : nullptr;
}

uint8_t* dmlist_last(DisplayMemberList* l) {
  if (!l->p || l->used < 4) return nullptr;
  uint8_t* end = l->p + end_mark_offset(l);
  return dmlist_prev(l, end);
}

uint8_t* dmlist_next(DisplayMemberList* l, uint8_t* m) {
  if (!m || !l->p) return nullptr;
  uint8_t* n = m + dm_len(m) + 2;
  // The bound leaves room to read a whole word; the end mark itself passes it and is then
  // recognised by its zero.
  if (n >= l->p + l->used - 1) return nullptr;
  return le::u16(n) ? n : nullptr;
}

uint8_t* dmlist_prev(DisplayMemberList* l, uint8_t* m) {
  if (!m || !l->p || m < l->p + 2) return nullptr;
  // The word before a record is the length copy of the record behind it, or the opening zero when
  // there is none. This works from the end mark too, which is how dmlist_last finds the last
  // record.
  uint16_t len = le::u16(m - 2);
  if (!len) return nullptr;
  return m - 2 - len;
}

uint32_t dmlist_next_id() { return g_next_id++; }
uint32_t dmlist_peek_next_id() { return g_next_id; }
// Setting a value at or below an id in use lets that id be handed out again.
void dmlist_set_next_id(uint32_t id) { g_next_id = id; }

// Inserts a copy of the record at offset, which must be the start of a record or the end mark. The
// new id is also written into the caller's record; 0 means failure.
static uint32_t insert_at(DisplayMemberList* l, uint32_t offset, uint8_t* record) {
  // An odd-length record is stored padded to an even length with a zero byte; only its own
  // bytes are copied.
  const uint16_t own = dm_len(record);
  // 0xFFFF is refused because rounding it up to an even length would wrap to 0 in 16 bits. A
  // length of 101 becomes 102.
  if (own < kDmHeader || own == 0xFFFF) return 0;
  const uint16_t len = uint16_t((own + 1) & ~1);
  if (!l->h && !dmlist_create(l)) return 0;
  bool was_locked = l->locks > 0;
  if (!grow(l, uint32_t(len) + 2)) return 0;
  // The address is taken after the growth, which may have moved the block.
  uint8_t* p = was_locked ? l->p : static_cast<uint8_t*>(GlobalLock(l->h));
  // The tail moves up by the record and its length copy, and it includes the end mark, so an
  // append needs no special case.
  std::memmove(p + offset + len + 2, p + offset, l->used - offset);
  std::memcpy(p + offset, record, own);
  if (len != own) p[offset + own] = 0;
  // Both length words get the padded length, since forward walks read the first and backward walks
  // the second.
  le::put16(p + offset, len);
  le::put16(p + offset + len, len);
  l->used += uint32_t(len) + 2;
  uint32_t id = dmlist_next_id();
  dm_set_id(p + offset, id);
  dm_set_id(record, id);
  if (!was_locked) GlobalUnlock(l->h);
  return id;
}

uint32_t dmlist_append(DisplayMemberList* l, uint8_t* record) {
  // The block must exist before the offset is worked out: with used still 0, used - 2 would wrap.
  if (!l->h && !dmlist_create(l)) return 0;
  return insert_at(l, l->used - 2, record);
}

// Searches only the list's own members. An id that is not found leaves the offset at the end mark,
// so the record is appended. The place is kept as an offset because the insertion can move the
// buffer.
uint32_t dmlist_insert_before(DisplayMemberList* l, uint32_t before_id, uint8_t* record) {
  if (!l->h && !dmlist_create(l)) return 0;
  dmlist_lock(l);
  uint32_t offset = l->used - 2;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m))
    if (dm_id(m) == before_id) {
      offset = uint32_t(m - l->p);
      break;
    }
  dmlist_unlock(l);
  return insert_at(l, offset, record);
}

// The range must cover whole records with their length copies, for instance 102 bytes for a
// 100-byte record, or the walks lose their place. The block keeps its size; only used shrinks.
void dmlist_remove_bytes(DisplayMemberList* l, uint32_t offset, uint32_t count) {
  if (!l->h || offset + count > l->used) return;
  uint8_t* p = dmlist_lock(l);
  std::memmove(p + offset, p + offset + count, l->used - offset - count);
  l->used -= count;
  dmlist_unlock(l);
}

// Looks at this list's own members only; dmlist_find also searches inside groups.
uint8_t* dmlist_find_top(DisplayMemberList* l, uint32_t id) {
  bool own = l->locks == 0;
  if (!dmlist_lock(l)) return nullptr;
  uint8_t* found = nullptr;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m))
    if (dm_id(m) == id) {
      found = m;
      break;
    }
  if (own) dmlist_unlock(l);
  return found;
}

uint8_t* dmlist_find(DisplayMemberList* l, uint32_t id) {
  bool own = l->locks == 0;
  if (!dmlist_lock(l)) return nullptr;
  uint8_t* found = nullptr;
  for (uint8_t* m = dmlist_first(l); m && !found; m = dmlist_next(l, m)) {
    if (dm_id(m) == id) {
      found = m;
      break;
    }
    // A group's members are searched in its nested list (locked and unlocked by the search; the
    // buffer stays where it is while nothing is added to it).
    DisplayMemberList nested;
    if (display_icon_members(m, &nested) && nested.h) found = dmlist_find(&nested, id);
  }
  if (own) dmlist_unlock(l);
  return found;
}

// Replaces the list with a checked copy of stored bytes. The old contents are freed first, so a
// refusal leaves the list empty. Stored ids are kept and g_next_id is not advanced.
bool dmlist_adopt(DisplayMemberList* l, const uint8_t* bytes, uint32_t size) {
  dmlist_free(l);
  if (size < 4 || le::u16(bytes) != 0) return false;
  uint32_t at = 2;
  while (at + 2 <= size) {
    uint16_t len = le::u16(bytes + at);
    if (len == 0) break;
    // The size test comes before the read of the length copy, which keeps that read inside the
    // bytes.
    if ((len & 1) || len < kDmHeader || uint64_t(at) + len + 2 > size || le::u16(bytes + at + len) != len)
      return false;
    at += uint32_t(len) + 2;
  }
  // The end mark must be the very last word, so leftover bytes are refused. Four zero bytes pass
  // as an empty list.
  if (at + 2 != size || le::u16(bytes + at) != 0) return false;
  l->h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!l->h) return false;
  std::memcpy(GlobalLock(l->h), bytes, size);
  GlobalUnlock(l->h);
  l->used = size;
  return true;
}

DisplayMemberList* dmlist_global() { return &g_global; }

// A member must have every bit of mask, so a mask of 0 reaches all members; dmlist_chain_back and
// dmlist_draw_members accept any shared bit instead.
void dmlist_broadcast(DisplayMemberList* l, uint16_t mask, int message, DispMsgBlock* block) {
  if (!dmlist_lock(l)) return;
  for (uint8_t* m = dmlist_first(l); m;) {
    uint32_t off = uint32_t(m - l->p);
    if ((dm_flags(m) & mask) == mask) dispobj_send(m, message, block);
    // The position is rebuilt from the offset in case the handler caused the buffer to move.
    m = dmlist_next(l, l->p + off);
  }
  dmlist_unlock(l);
}

// Walks from front to back and gives each handler's answer to the next member as its value. With
// DMSG_COLLECT and the default handler, the area lists of the members in front build up this way.
RListId dmlist_chain_back(DisplayMemberList* l, uint16_t mask, RListId value, HDC dc, int message) {
  if (!dmlist_lock(l)) return value;
  for (uint8_t* m = dmlist_last(l); m; m = dmlist_prev(l, m)) {
    if (!(dm_flags(m) & mask)) continue;
    DispMsgBlock b;
    b.value = value;
    b.sub = mask;
    b.dc = dc;
    value = RListId(dispobj_send(m, message, &b));
  }
  dmlist_unlock(l);
  return value;
}

RListId dmlist_collect_second(DisplayMemberList* l, uint16_t mask, RListId value, HDC dc) {
  return dmlist_chain_back(l, mask, value, dc, DMSG_COLLECT);
}

// Wraps the inner message in DMSG_DISPATCH and offers it to each member until one accepts. A
// result of 0 can mean that no member accepted or that the inner message answered 0.
uintptr_t dispobj_send_to_id(uint32_t id, int sub, void* inner) {
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return 0;
  uintptr_t result = 0;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m)) {
    DispMsgBlock b;
    b.target = int32_t(id);
    b.sub = uint16_t(sub);
    b.ptr = inner;
    if (dispobj_send(m, DMSG_DISPATCH, &b)) {
      result = b.fn_or_result;
      break;
    }
  }
  dmlist_unlock(l);
  return result;
}

// A null list means the global one. Members are asked from back to front and the first accepted
// one wins; 0 means none was.
uint32_t dispobj_find_by_callback(DisplayMemberList* l, DispFindFn fn, void* context) {
  if (!l) l = dmlist_global();
  if (!dmlist_lock(l)) return 0;
  uint32_t id = 0;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m)) {
    DispMsgBlock b;
    b.fn_or_result = reinterpret_cast<uintptr_t>(fn);
    b.ptr = context;
    if (dispobj_send(m, DMSG_FIND, &b)) {
      id = uint32_t(b.target);
      break;
    }
  }
  dmlist_unlock(l);
  return id;
}

int dmlist_purge_erased(DisplayMemberList* l, int forward) {
  // Removal shifts the records, which would break pointers held under a lock, so a locked list is
  // left alone.
  if (!l->h || l->locks) return 0;
  int removed = 0;
  dmlist_lock(l);
  uint8_t* m = forward ? dmlist_first(l) : dmlist_last(l);
  while (m) {
    uint32_t off = uint32_t(m - l->p);
    dispobj_send(m, DMSG_BEFORE_PURGE, nullptr);
    m = l->p + off;
    if (dm_flags(m) & kDmErased) {
      // The handler gets its chance to clean up while the record's bytes are still there.
      dispobj_send(m, DMSG_DESTROY, nullptr);
      m = l->p + off;
      uint32_t count = uint32_t(dm_len(m)) + 2;
      uint8_t* prev = dmlist_prev(l, m);
      uint32_t prev_off = prev ? uint32_t(prev - l->p) : 0;
      std::memmove(l->p + off, l->p + off + count, l->used - off - count);
      l->used -= count;
      removed = 1;
      // After the shift the next record starts at the same offset, or the end mark does. Going
      // backwards, the previous record lies before the gap and its offset still holds.
      if (forward) m = le::u16(l->p + off) ? l->p + off : nullptr;
      else m = prev ? l->p + prev_off : nullptr;
      continue;
    }
    m = forward ? dmlist_next(l, m) : dmlist_prev(l, m);
  }
  dmlist_unlock(l);
  return removed;
}

void dispobj_set_layer(uint8_t* m, uint16_t bits) {
  uint16_t f = dm_flags(m), old = f & kDmLayerMask;
  if (old == bits) return;
  dm_set_flags(m, uint16_t((f & ~kDmLayerMask) | bits));
  // With larger new bits, the bounds are invalidated for the old class and the object is then
  // marked itself. Otherwise an opaque object is only marked itself, while one that is not opaque
  // uses its second list so that what lies behind is repainted too.
  if (bits > old) {
    DispMsgBlock b;
    dispobj_send(m, DMSG_GET_BOUNDS, &b);
    screen_invalidate_rect(b.rect, old);
    dispobj_send(m, DMSG_INVALIDATE, nullptr);
  } else {
    dispobj_send(m, dispobj_send(m, DMSG_IS_OPAQUE, nullptr) ? DMSG_INVALIDATE : DMSG_INVALIDATE_ALL, nullptr);
  }
}

void dispobj_erase(uint8_t* m) { dispobj_send(m, DMSG_ERASE, nullptr); }

namespace {
// Touching edges do not count: ranges 0 to 10 and 10 to 20 do not meet.
bool rects_meet(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
RECT bounds_of(uint8_t* m) {
  DispMsgBlock b;
  dispobj_send(m, DMSG_GET_BOUNDS, &b);
  return b.rect;
}
}  // namespace

// Restacks a member by inserting a copy, marking the old record erased and exchanging their ids,
// so the caller's id follows the copy. A before_id of 0 puts it at the front. The old record stays
// until the next purge.
uint32_t dmlist_move_member(DisplayMemberList* l, uint32_t id, uint32_t before_id) {
  if (!l->h || id == before_id) return 0;
  uint8_t* m = dmlist_find_top(l, id);
  if (!m) return 0;
  // The copy is needed because the insertion can move the buffer and writes a new id into the
  // record it is given.
  std::vector<uint8_t> copy(m, m + dm_len(m));
  uint32_t new_id = before_id ? dmlist_insert_before(l, before_id, copy.data()) : dmlist_append(l, copy.data());
  // Purging lowers used, so the second attempt asks for a smaller block.
  if (!new_id && dmlist_purge_erased(l, 1)) {
    new_id = before_id ? dmlist_insert_before(l, before_id, copy.data()) : dmlist_append(l, copy.data());
  }
  if (!new_id) return 0;
  if (!dmlist_lock(l)) return 0;
  uint8_t* old_rec = nullptr;
  uint8_t* new_rec = nullptr;
  // Both records are looked up again, as the insertion may have moved everything.
  for (uint8_t* r = dmlist_first(l); r; r = dmlist_next(l, r)) {
    if (dm_id(r) == id) old_rec = r;
    if (dm_id(r) == new_id) new_rec = r;
  }
  if (!old_rec || !new_rec) {
    dmlist_unlock(l);
    return 0;
  }
  // Only what lies between the two places can change what shows.
  const RECT nb = bounds_of(new_rec);
  uint8_t* first = old_rec < new_rec ? old_rec : new_rec;
  uint8_t* last = old_rec < new_rec ? new_rec : old_rec;
  bool overlapped = false;
  for (uint8_t* r = dmlist_next(l, first); r && r != last && !overlapped; r = dmlist_next(l, r))
    if (!(dm_flags(r) & kDmErased)) overlapped = rects_meet(bounds_of(r), nb);
  // This must be asked before the handler is replaced below, because the default handler answers 0
  // to DMSG_IS_OPAQUE.
  const bool old_full = overlapped && !dispobj_send(old_rec, DMSG_IS_OPAQUE, nullptr);
  // The copied bytes already carry both area lists, so the old record gives them up and only the
  // copy refers to them.
  dm_set_first(old_rec, 0);
  dm_set_second(old_rec, 0);
  // The dead copy is drawn no more; its area goes to what is behind it.
  if (old_full) add_bounds(old_rec, true);
  // With the default handler, the DMSG_DESTROY of a later purge does nothing, so data the copy
  // still refers to is not released through the dead record.
  dm_set_handler(old_rec, dispobj_default_handler);
  dm_set_flags(old_rec, uint16_t((dm_flags(old_rec) & ~kDmShown) | kDmErased));
  dm_set_id(old_rec, new_id);
  dm_set_id(new_rec, id);
  if (overlapped) dispobj_send(new_rec, DMSG_INVALIDATE, nullptr);
  dmlist_unlock(l);
  return id;
}

// Front-class members collect in their first list and others in the second, which the collecting
// pass hands to what lies behind. A rectangle wholly off the screen changes nothing.
void dispobj_invalidate_rect(uint8_t* m, const RECT& r) {
  RECT c;
  if (!screen_clip_rect(r, &c)) return;
  if (dm_flags(m) & kDmFront) dm_set_first(m, rlist_add_rect(dm_first(m), c));
  else dm_set_second(m, rlist_add_rect(dm_second(m), c));
  screen_set_update_needed();
}

void dispobj_invalidate_rect_first(uint8_t* m, const RECT& r) {
  RECT c;
  if (!screen_clip_rect(r, &c)) return;
  dm_set_first(m, rlist_add_rect(dm_first(m), c));
  screen_set_update_needed();
}

// Works from the bounds stored in the record and does not ask the handler.
static void add_bounds(uint8_t* m, bool second) {
  RECT c;
  if (!screen_clip_rect(dm_bounds(m), &c)) return;
  if (second) dm_set_second(m, rlist_add_rect(dm_second(m), c));
  else dm_set_first(m, rlist_add_rect(dm_first(m), c));
  screen_set_update_needed();
}

// Messages without a case, among them DMSG_DRAW, DMSG_IS_OPAQUE and DMSG_DESTROY, answer 0. The
// block may be null only for messages whose case does not read it.
int32_t dispobj_default_handler(uint8_t* m, int message, DispMsgBlock* b) {
  switch (message) {
    case DMSG_INVALIDATE: add_bounds(m, false); return 0;
    case DMSG_INVALIDATE_ALL: add_bounds(m, true); return 0;
    case DMSG_COLLECT: {
      RListId mine = dm_second(m);
      // The list is detached as it is passed on, so a second collection does not deliver it again.
      dm_set_second(m, 0);
      return mine ? rlist_merge(b->value, mine) : b->value;
    }
    case DMSG_SET_BOUNDS: dm_set_bounds(m, b->rect); return 0;
    case DMSG_UPDATE_EXTENT: {
      DispMsgBlock own;
      // The bounds are asked for through the object's own handler, which may answer differently
      // from the stored ones.
      dispobj_send(m, DMSG_GET_BOUNDS_SELF, &own);
      dm_set_extent(m, own.rect);
      return 0;
    }
    case DMSG_DISPATCH:
      if (uint32_t(b->target) != dm_id(m)) return 0;
      b->fn_or_result = uintptr_t(dispobj_send(m, b->sub, static_cast<DispMsgBlock*>(b->ptr)));
      return 1;
    case DMSG_CLEAR_FIRST: dm_set_first(m, 0); return 0;
    case DMSG_GET_BOUNDS:
    case DMSG_GET_BOUNDS_SELF: b->rect = dm_bounds(m); return 0;
    case DMSG_ERASE:
      // Erasing marks the area for repainting and sets flags; the bytes go in dmlist_purge_erased.
      dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
      dm_set_flags(m, uint16_t((dm_flags(m) & ~kDmShown) | kDmErased));
      return 0;
    case DMSG_FIND:
      if (!b->fn_or_result) return 0;
      b->target = int32_t(dm_id(m));
      return reinterpret_cast<DispFindFn>(b->fn_or_result)(m, b->ptr);
    case DMSG_INVERT: {
      GraphicStyle s;
      graphic_style_init(&s);
      s.ink = kInkInvert;
      s.fill_fore = 0xFFFFFF;
      shape_draw_rect(b->dc, s, dm_bounds(m), 0xFFFFFF);
      return 0;
    }
    case DMSG_POINT_IN: {
      RECT r = dm_bounds(m);
      // Right and bottom edges are outside: with left 10 and right 20, x = 10 hits and x = 20
      // misses.
      if ((dm_flags(m) & kDmErased) || b->sub || b->x < r.left || b->x >= r.right || b->y < r.top ||
          b->y >= r.bottom)
        return 0;
      b->target = -1;
      return 1;
    }
    case DMSG_SET_LAYER: dispobj_set_layer(m, b->sub); return 1;
    case DMSG_POST_AREAS: return b->value;
    default: return 0;
  }
}

namespace {
bool drawn_in(const uint8_t* m, uint16_t mask) {
  const uint16_t f = dm_flags(m);
  return (f & mask) && (f & kDmShown) && !(f & kDmErased);
}
// Adds a member's opaque area to `cover` (drawn into `dc`).
void add_opaque(uint8_t* m, HRGN cover, HDC dc) {
  RECT r = dm_bounds(m);
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (dm_flags(m) & kDmOpaque) {
    HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(cover, cover, one, RGN_OR);
    DeleteObject(one);
    return;
  }
  // A member that knows its opaque area adds it to the cover itself (answer 2).
  DispMsgBlock b;
  b.ptr = &cover;
  b.dc = dc;
  const int32_t answer = dispobj_send(m, DMSG_IS_OPAQUE, &b);
  // An answer of 0 adds nothing and 2 means the handler has already added its area; any other
  // answer counts the full bounds as opaque.
  if (answer && answer != 2) {
    HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(cover, cover, one, RGN_OR);
    DeleteObject(one);
  }
}
}  // namespace

namespace {
// What the opaque members of the last pass of the global list cover: for each member (front
// first) the area of the members in front of it, and the whole cover. Made once per layer pass.
struct Occlusion {
  uint16_t mask = 0;
  bool ready = false;
  std::vector<std::pair<uint32_t, HRGN>> hidden;
  HRGN cover{};
  void clear() {
    for (auto& [id, h] : hidden) DeleteObject(h);
    hidden.clear();
    if (cover) DeleteObject(cover);
    cover = HRGN{};
    ready = false;
  }
} g_occ;

void occlusion_prepare(DisplayMemberList* l, uint16_t mask, HDC dc) {
  // A cover prepared by dmlist_opaque_cover is reused by the draw that follows for the same mask.
  if (g_occ.ready && g_occ.mask == mask) return;
  g_occ.clear();
  g_occ.mask = mask;
  g_occ.cover = CreateRectRgn(0, 0, 0, 0);
  g_occ.ready = true;
  if (!dmlist_lock(l)) return;
  for (uint8_t* m = dmlist_last(l); m; m = dmlist_prev(l, m)) {
    const uint32_t off = uint32_t(m - l->p);
    if (!drawn_in(m, mask)) continue;
    HRGN h = CreateRectRgn(0, 0, 0, 0);
    // The cover is copied before the member adds its own area, so it never hides itself. With C in
    // front of B in front of A, C gets an empty region, B gets C's area and A gets the areas of B
    // and C.
    CombineRgn(h, g_occ.cover, HRGN{}, RGN_COPY);
    g_occ.hidden.emplace_back(dm_id(m), h);
    add_opaque(m, g_occ.cover, dc);
    m = l->p + off;
  }
  dmlist_unlock(l);
}
}  // namespace

// The caller owns the returned region and must delete it. For a list other than the global one it
// is empty.
HRGN dmlist_opaque_cover(DisplayMemberList* l, uint16_t mask, HDC dc) {
  HRGN cover = CreateRectRgn(0, 0, 0, 0);
  if (l != &g_global) return cover;
  occlusion_prepare(l, mask, dc);
  CombineRgn(cover, g_occ.cover, HRGN{}, RGN_COPY);
  return cover;
}

RListId dmlist_draw_members(DisplayMemberList* l, uint16_t mask, RListId running, HDC dc) {
  if (!dc || !dmlist_lock(l)) return 0;
  // In the global list every member leaves out what the opaque members in front of it paint:
  // their areas hold every area of the members behind them, so they repaint it anyway.
  const bool occlude = l == &g_global && !rlist_draw_exclusion();
  if (occlude) occlusion_prepare(l, mask, dc);
  std::vector<std::pair<uint32_t, HRGN>> hidden;
  // The regions are taken out of the shared state first, so clearing it here, or in a draw started
  // by a handler, cannot delete them while they are in use.
  if (occlude) hidden.swap(g_occ.hidden);
  g_occ.clear();
  size_t next_hidden = hidden.size();
  for (uint8_t* m = dmlist_first(l); m;) {
    uint32_t off = uint32_t(m - l->p);
    if (dm_flags(m) & mask) {
      // Areas add up from back to front: what was repainted behind must be repainted by each later
      // member of the mask as well.
      RListId joined = rlist_merge(running, dm_first(m));
      dm_set_first(m, joined);
      running = joined;
      if (dm_flags(m) & kDmShown) {
        HRGN h{};
        // The regions were stored front first and drawing runs back to front, so they are used
        // from the end. The id check keeps the two in step when a member has no region, such as
        // one both shown and erased.
        if (occlude && next_hidden > 0 && hidden[next_hidden - 1].first == dm_id(m)) h = hidden[--next_hidden].second;
        if (h) rlist_set_draw_exclusion(h);
        DispMsgBlock b;
        b.sub = mask;
        b.dc = dc;
        RListId r = RListId(dispobj_send(m, DMSG_DRAW, &b));
        if (h) rlist_set_draw_exclusion(HRGN{});
        // A non-zero answer replaces the running list for the members in front; 0 keeps it as it
        // was.
        if (r) running = r;
      } else if (!(dm_flags(m) & kDmErased)) {
        dispobj_send(m, DMSG_CLEAR_FIRST, nullptr);
      }
      m = l->p + off;
      // The joined list lives on as running, so the record only drops its reference to it.
      dm_set_first(m, 0);
      dm_set_second(m, 0);
      le::put16(m + 32, 0);
    }
    m = dmlist_next(l, l->p + off);
  }
  for (auto& [id, h] : hidden) DeleteObject(h);
  dmlist_unlock(l);
  return running;
}
