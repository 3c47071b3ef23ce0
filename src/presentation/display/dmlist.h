// Display objects and display lists: every thing the presentation shows is a variable-length
// record in a display list (back to front), driven by numbered messages through its class's
// handler.
//
// Owns: the list container and its stored byte layout, the member record accessors, the message
// block, the default handler, the list walks (broadcast, chain back, dispatch by id, find by
// callback, purge), the layer change, the draw walk, the id counter and the global list.
// Promises:
// - buffer: u16 0, then records (each its bytes, length L even, then a u16 copy of L), then u16 0;
// - pointers into a list are valid only while it is locked and until the next append or insert;
// - a locked list is never purged;
// - member ids are unique for the run (the counter is saved and restored with the list).
#pragma once

#include <cstdint>

#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"
#include "presentation/display/rlist.h"

struct DisplayMemberList {
  MemHandle h{};
  uint8_t* p = nullptr;
  uint32_t used = 0;
  uint16_t locks = 0;
};

// Member record layout.
inline constexpr int kDmHeader = 50;
enum : uint16_t {
  kDmBack = 0x0002, kDmMiddle = 0x0004, kDmFront = 0x0008, kDmLayerMask = 0x000E, kDmShown = 0x0010,
  kDmErased = 0x0020, kDmOpaque = 0x0040, kDmTracking = 0x0200,
};

struct DispMsgBlock {
  int32_t x = 0, y = 0;
  uint16_t value = 0, sub = 0;
  HDC dc{};
  RECT rect{};
  int32_t target = 0;
  uintptr_t fn_or_result = 0;
  void* ptr = nullptr;
  uint16_t request = 0;
  void* io_fn = nullptr;
  MemHandle text{};
  int32_t key = 0;
};

// Message codes.
enum : int {
  DMSG_DRAW = 0, DMSG_HIT_TEST = 1, DMSG_MOUSE_MOVE = 3, DMSG_MOUSE_UP = 4, DMSG_MOUSE_DOWN = 6,
  DMSG_INVALIDATE = 7, DMSG_INVALIDATE_ALL = 8, DMSG_COLLECT = 9, DMSG_SET_BOUNDS = 11, DMSG_DESTROY = 12,
  DMSG_UPDATE_EXTENT = 13, DMSG_TICK = 15, DMSG_DISPATCH = 17, DMSG_CLEAR_FIRST = 23, DMSG_GET_BOUNDS = 25,
  DMSG_ERASE = 27, DMSG_FIND = 29, DMSG_IS_OPAQUE = 32, DMSG_BEFORE_PURGE = 37, DMSG_WINDOW_SHOWN = 38,
  DMSG_CLOSING = 39, DMSG_INVERT = 40, DMSG_POINT_IN = 47, DMSG_GET_BOUNDS_SELF = 59, DMSG_FOCUS = 62,
  DMSG_SUSPEND = 65, DMSG_SAVE_STATE = 66, DMSG_RESTORE_STATE = 67, DMSG_SET_LAYER = 77, DMSG_MOUSE_ENTER = 79,
  DMSG_MOUSE_LEAVE = 80, DMSG_MOUSE_OVER = 81, DMSG_IDLE = 82, DMSG_DEPTH_CHANGED = 83, DMSG_DRAG_END = 84,
  DMSG_POST_AREAS = 85,
};

using DispHandler = int32_t (*)(uint8_t* member, int message, DispMsgBlock* block);

// Handlers are stored in records as class numbers (the record is a stored format).
uint32_t dispobj_class_id(DispHandler h);
DispHandler dispobj_class_handler(uint32_t id);
int32_t dispobj_default_handler(uint8_t* m, int message, DispMsgBlock* b);
// Sends a message to a member through its class's handler.
int32_t dispobj_send(uint8_t* m, int message, DispMsgBlock* b);

// Member fields.
inline uint16_t dm_len(const uint8_t* m) { return le::u16(m); }
inline uint32_t dm_id(const uint8_t* m) { return le::u32(m + 2); }
inline void dm_set_id(uint8_t* m, uint32_t id) { le::put32(m + 2, id); }
inline uint32_t dm_handler(const uint8_t* m) { return le::u32(m + 6); }
inline void dm_set_handler(uint8_t* m, DispHandler h) { le::put32(m + 6, dispobj_class_id(h)); }
inline uint16_t dm_flags(const uint8_t* m) { return le::u16(m + 10); }
inline void dm_set_flags(uint8_t* m, uint16_t f) { le::put16(m + 10, f); }
inline RECT dm_bounds(const uint8_t* m) { return RECT{le::i32(m + 12), le::i32(m + 16), le::i32(m + 20), le::i32(m + 24)}; }
inline void dm_set_bounds(uint8_t* m, const RECT& r) {
  le::put32(m + 12, uint32_t(r.left));
  le::put32(m + 16, uint32_t(r.top));
  le::put32(m + 20, uint32_t(r.right));
  le::put32(m + 24, uint32_t(r.bottom));
}
inline RListId dm_first(const uint8_t* m) { return le::u16(m + 28); }
inline void dm_set_first(uint8_t* m, RListId l) { le::put16(m + 28, l); }
inline RListId dm_second(const uint8_t* m) { return le::u16(m + 30); }
inline void dm_set_second(uint8_t* m, RListId l) { le::put16(m + 30, l); }
inline RECT dm_extent(const uint8_t* m) { return RECT{le::i32(m + 34), le::i32(m + 38), le::i32(m + 42), le::i32(m + 46)}; }
inline void dm_set_extent(uint8_t* m, const RECT& r) {
  le::put32(m + 34, uint32_t(r.left));
  le::put32(m + 38, uint32_t(r.top));
  le::put32(m + 42, uint32_t(r.right));
  le::put32(m + 46, uint32_t(r.bottom));
}
inline uint8_t* dm_data(uint8_t* m) { return m + kDmHeader; }

// The container.
MemHandle dmlist_create(DisplayMemberList* l);
void dmlist_init(DisplayMemberList* l);
void dmlist_free(DisplayMemberList* l);
uint8_t* dmlist_lock(DisplayMemberList* l);
int dmlist_unlock(DisplayMemberList* l);
uint8_t* dmlist_first(DisplayMemberList* l);
uint8_t* dmlist_last(DisplayMemberList* l);
uint8_t* dmlist_next(DisplayMemberList* l, uint8_t* m);
uint8_t* dmlist_prev(DisplayMemberList* l, uint8_t* m);
// Copies a record (its length word at offset 0) into the list; the new id, 0 without memory.
uint32_t dmlist_append(DisplayMemberList* l, uint8_t* record);
uint32_t dmlist_insert_before(DisplayMemberList* l, uint32_t before_id, uint8_t* record);
void dmlist_remove_bytes(DisplayMemberList* l, uint32_t offset, uint32_t count);
// The member of an id: `dmlist_find` searches the list in order and, depth first, the nested
// list of every group member in it (each locked while it is searched); `dmlist_find_top` the list
// itself only. Null when none holds it.
uint8_t* dmlist_find(DisplayMemberList* l, uint32_t id);
uint8_t* dmlist_find_top(DisplayMemberList* l, uint32_t id);
uint32_t dmlist_next_id();
// The id the next append will take, without taking it.
uint32_t dmlist_peek_next_id();
void dmlist_set_next_id(uint32_t id);
// Adopts a saved buffer after checking every record's lengths and the end mark; false (and the
// list left empty) when the buffer is not a well-formed list.
bool dmlist_adopt(DisplayMemberList* l, const uint8_t* bytes, uint32_t size);

DisplayMemberList* dmlist_global();

// Walks.
void dmlist_broadcast(DisplayMemberList* l, uint16_t mask, int message, DispMsgBlock* block);
RListId dmlist_chain_back(DisplayMemberList* l, uint16_t mask, RListId value, HDC dc, int message);
// The chain with message 9: the members' second update lists gathered onto `value`.
RListId dmlist_collect_second(DisplayMemberList* l, uint16_t mask, RListId value, HDC dc);
uintptr_t dispobj_send_to_id(uint32_t id, int sub, void* inner);
using DispFindFn = int (*)(uint8_t* member, void* context);
uint32_t dispobj_find_by_callback(DisplayMemberList* l, DispFindFn fn, void* context);
int dmlist_purge_erased(DisplayMemberList* l, int forward);
void dispobj_set_layer(uint8_t* m, uint16_t bits);
// Moves member `id` (top level) before member `before_id` (0: to the front end), keeping its id.
// The old place stays as an erased dead copy (purged with the next update pass); the screen is
// asked to redraw only when a member between the two places overlaps it. 0 when it cannot move.
uint32_t dmlist_move_member(DisplayMemberList* l, uint32_t id, uint32_t before_id);
void dispobj_erase(uint8_t* m);
void dispobj_invalidate_rect(uint8_t* m, const RECT& r);
// As dispobj_invalidate_rect, always into the member's first update list.
void dispobj_invalidate_rect_first(uint8_t* m, const RECT& r);
RListId dmlist_draw_members(DisplayMemberList* l, uint16_t mask, RListId running, HDC dc);
// The area the shown members of a layer mask paint opaquely when drawn into `dc` (message 32
// with block.dc; a class may answer 2 after adding its exact opaque area to the region in
// block.ptr, any other nonzero answer covers its bounds). A new region (presentation
// coordinates) the caller deletes.
HRGN dmlist_opaque_cover(DisplayMemberList* l, uint16_t mask, HDC dc);
