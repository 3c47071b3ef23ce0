// Tagged-entry blocks: a compact keyed record in one memory handle.
//
// Owns: the `TagList` block format and its operations. The block is a run of entries
// {u16 tag (non-zero), u16 length L (1..65498), L data bytes, a pad byte when L is odd}, ended by
// a u16 0; all integers little-endian. Blocks are stored in record files exactly as they stand in
// memory and are adopted from them unchecked.
// Promises:
//  - tags are unique; entries keep the order in which they were first stored; storing length 0
//    deletes; a block stays within 0xFFE0 bytes (one full 65498-byte entry and the end tag)
//    unless the caller allows large blocks;
//  - every walk is bounded by the real size of the block that holds it: an entry that runs past
//    the block, or a block without its end tag, ends the walk there (what lies beyond reads as
//    absent), and a store into such a block first cuts it back to its whole entries;
//  - a failing store returns false and leaves the block unchanged.
// Functions taking a block address find the block's size through the handle that owns the
// address; a tagged block that sits inside a larger record passes its byte limit explicitly.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"

inline constexpr uint16_t kTagMaxEntry = 65498;    // 0xFFDA
inline constexpr uint32_t kTagBlockLimit = 0xFFE0;  // largest block without large blocks
// Passed as `limit`: take the bound from the memory block that holds the address.
inline constexpr uint32_t kTagLimitFromBlock = 0xFFFFFFFFu;
// The result of `taglist_entry_to_handle` when memory runs out.
inline const MemHandle kTagNoMemory = MemHandle(0xFFFFFFFFu);

// Callback of `taglist_walk`: non-zero to go on. It may set *changed.
using TagWalkFn = int (*)(uint16_t tag, void* data, uint16_t length, void* user, int* changed);

[[nodiscard]] MemHandle taglist_new();
uint32_t taglist_empty_size();
void taglist_free(MemHandle h);
uint32_t taglist_size(const void* block, uint32_t limit = kTagLimitFromBlock);
bool taglist_is_empty(MemHandle h);
void* taglist_find(const void* block, uint16_t tag, uint32_t limit = kTagLimitFromBlock);
// Overwrites the data of the entry `tag` in place when the list within `limit` is closed by its
// end tag and the entry holds exactly `length` bytes; false (nothing changed) otherwise.
bool taglist_rewrite(void* block, uint32_t limit, uint16_t tag, const void* data, uint16_t length);
uint16_t taglist_get_len(const void* block, uint16_t tag, uint32_t limit = kTagLimitFromBlock);
uint16_t taglist_get_record(const void* block, uint16_t tag, void* record, uint16_t record_size,
                            uint32_t limit = kTagLimitFromBlock);
uint16_t taglist_get_string(const void* block, uint16_t tag, char* buffer, uint16_t size,
                            uint32_t limit = kTagLimitFromBlock);
[[nodiscard]] MemHandle taglist_entry_to_handle(const void* block, uint16_t tag,
                                                uint32_t limit = kTagLimitFromBlock);
[[nodiscard]] MemHandle taglist_get_handle(MemHandle h, uint16_t tag);

bool taglist_set(MemHandle h, uint16_t tag, const void* data, uint16_t length);
bool taglist_put(MemHandle* loc, uint16_t tag, const void* data, uint32_t length, bool large);
bool taglist_set_from_handle(MemHandle h, uint16_t tag, MemHandle src, uint16_t length);
bool taglist_put_handle(MemHandle* loc, uint16_t tag, MemHandle src, uint32_t length, bool large);
bool taglist_set_string(MemHandle h, uint16_t tag, const char* s);
bool taglist_put_string(MemHandle* loc, uint16_t tag, const char* s, bool large);
void taglist_delete(MemHandle h, uint16_t tag);

void* taglist_lock_entry(MemHandle h, uint16_t tag, uint16_t* length_out);
void* taglist_entry_data(void* block, uint16_t tag, uint16_t* length_out,
                         uint32_t limit = kTagLimitFromBlock);
void taglist_unlock_entry(MemHandle h, uint32_t, uint32_t, void* data);
void taglist_unlock_nop(MemHandle h, uint32_t, uint32_t, void* data);

uint16_t taglist_walk(void* block, TagWalkFn fn, void* user, uint32_t* flags_out,
                      uint32_t limit = kTagLimitFromBlock);
uint16_t taglist_iterate(MemHandle h, TagWalkFn fn, void* user, uint32_t* flags_out);

// Internals of a store (exposed for the node layer, which grows entries in place).
bool taglist_add_entry(MemHandle* loc, uint16_t tag, uint32_t length, bool large);
bool taglist_resize_entry(MemHandle* loc, uint32_t entry_offset, uint32_t new_length, bool large);
bool taglist_resize_block(MemHandle* loc, uint32_t size, bool large);
