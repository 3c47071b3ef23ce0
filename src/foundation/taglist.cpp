// Tagged-entry blocks; see taglist.h for the format and the promises.
//
// Every walk goes through `scan`/`find_entry`, which never read a byte at or beyond the limit
// and advance by at least four bytes per entry, so a damaged block ends the walk instead of
// running past the block or looping.
#include "foundation/taglist.h"

#include <algorithm>
#include <cstring>

#include "foundation/le_bytes.h"

namespace {

// Reads and edits a run of tagged entries held in one memory handle. Readers turn a block address
// into a byte limit, search from offset 0 and take data from the entry they find. Stores first go
// through `prepare`, which makes sure of the end tag and yields its offset, then find the entry,
// resize the block and write the bytes. A resize may replace the handle and move the memory, so
// the growing functions take a `MemHandle*` and fetch the base address again afterwards. Nothing
// is remembered between calls.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Rounds up to an even count (5 gives 6, 6 stays 6), so entries start at even offsets.
uint32_t padded(uint32_t len) { return (len + 1) & ~1u; }

struct Scan {
  uint32_t end;  // offset of the end tag (or of the first entry that does not fit); may lie one
                 // byte past the limit when the last entry's pad byte is missing
  bool closed;   // the end tag is present within the limit
};

// For an entry with 3 data bytes at offset 0, `pos` moves by 4 + 4 to 8; a zero tag there gives
// {8, true}.
Scan scan(const uint8_t* b, uint32_t lim) {
  uint32_t pos = 0;
  while (pos + 2 <= lim) {
    if (le::u16(b + pos) == 0) return {pos, true};
    if (pos + 4 > lim) break;
    uint32_t len = le::u16(b + pos + 2);
    if (pos + 4 + len > lim) break;
    // The test above covers the data but not its pad byte. With a limit of 7 and a 3-byte entry at
    // 0, `pos` becomes 8, one past the limit, and the loop ends.
    pos += 4 + padded(len);
  }
  return {pos, false};
}

// Returns the offset of the entry's header, not of its data. Tag 0 is refused because it marks the
// end of the list.
uint32_t find_entry(const uint8_t* b, uint32_t lim, uint16_t tag) {
  if (!b || tag == 0) return kNone;
  uint32_t pos = 0;
  while (pos + 4 <= lim) {
    uint16_t t = le::u16(b + pos);
    if (t == 0) break;
    uint32_t len = le::u16(b + pos + 2);
    // The fit is tested before the tag is compared, so a match has all its data within the limit
    // and callers need not check again.
    if (pos + 4 + len > lim) break;
    if (t == tag) return pos;
    pos += 4 + padded(len);
  }
  return kNone;
}

// The bytes readable from `block` on: the given limit, or what the owning memory block holds.
uint32_t resolve_limit(const void* block, uint32_t limit) {
  if (!block) return 0;
  // An explicit limit is taken as given and not compared with the memory block, so the caller must
  // vouch for it.
  if (limit != kTagLimitFromBlock) return limit;
  MemHandle h = GlobalHandle(block);
  const auto* base = static_cast<const uint8_t*>(mem_addr(h));
  if (!base) return 0;
  uint32_t size = mem_handle_size(h);
  // The address may lie inside the memory block: 40 bytes into a block of 100 leaves 60.
  auto off = static_cast<uint32_t>(static_cast<const uint8_t*>(block) - base);
  return off < size ? size - off : 0;
}

// Makes the block a well-formed list (cutting a damaged tail back to its whole entries) and
// returns the offset of its end tag; kNone when the block is missing or cannot be repaired.
uint32_t prepare(MemHandle* loc) {
  auto* b = mem_addr_as<uint8_t>(*loc);
  if (!b) return kNone;
  uint32_t size = mem_handle_size(*loc);
  Scan s = scan(b, size);
  if (s.closed) return s.end;
  // The end tag needs two bytes after the last whole entry. With size 7 and end 8 the block grows
  // to 10, and byte 7 becomes the pad. If two bytes are already there, the tag overwrites the
  // damaged tail without a realloc.
  if (s.end + 2 > size) {
    MemHandle h = mem_realloc_handle(*loc, static_cast<int32_t>(s.end + 2), GMEM_MOVEABLE);
    if (!h) return kNone;
    *loc = h;
    b = mem_addr_as<uint8_t>(h);
    if (s.end > size) b[size] = 0;  // the missing pad byte of the last entry
  }
  le::put16(b + s.end, 0);
  return s.end;
}

}  // namespace

MemHandle taglist_new() { return mem_alloc_handle(2, kMemMoveZero); }

uint32_t taglist_empty_size() { return 2; }

void taglist_free(MemHandle h) { mem_free_handle(h); }

uint32_t taglist_size(const void* block, uint32_t limit) {
  if (!block) return 0;
  const uint32_t lim = resolve_limit(block, limit);
  Scan s = scan(static_cast<const uint8_t*>(block), lim);
  // The minimum matters for an unclosed list whose last pad byte is missing, where `end` is one
  // more than the limit.
  return std::min(s.closed ? s.end + 2 : s.end, lim);
}

bool taglist_is_empty(MemHandle h) {
  const void* b = mem_addr(h);
  // A list without entries is 2 bytes long, and a header alone takes 4, so less than 3 means that
  // there is no entry.
  return !b || taglist_size(b, mem_handle_size(h)) < 3;
}

void* taglist_find(const void* block, uint16_t tag, uint32_t limit) {
  auto* b = static_cast<const uint8_t*>(block);
  uint32_t off = find_entry(b, resolve_limit(block, limit), tag);
  return off == kNone ? nullptr : const_cast<uint8_t*>(b + off);
}

bool taglist_rewrite(void* block, uint32_t limit, uint16_t tag, const void* data, uint16_t length) {
  auto* b = static_cast<uint8_t*>(block);
  if (!b || tag == 0) return false;
  const uint32_t lim = resolve_limit(block, limit);
  if (!scan(b, lim).closed) return false;
  const uint32_t off = find_entry(b, lim, tag);
  if (off == kNone || le::u16(b + off + 2) != length) return false;
  std::memmove(b + off + 4, data, length);
  return true;
}

uint16_t taglist_get_len(const void* block, uint16_t tag, uint32_t limit) {
  const void* e = taglist_find(block, tag, limit);
  return e ? le::u16(static_cast<const uint8_t*>(e) + 2) : 0;
}

uint16_t taglist_get_record(const void* block, uint16_t tag, void* record, uint16_t record_size,
                            uint32_t limit) {
  if (!block) return 0;
  const auto* e = static_cast<const uint8_t*>(taglist_find(block, tag, limit));
  // Clearing comes before the tests, so an absent or oversized entry leaves zeros and a shorter
  // one leaves a zero tail. With a null block the record is not touched at all.
  std::memset(record, 0, record_size);
  if (!e) return 0;
  uint16_t len = le::u16(e + 2);
  if (len > record_size) return 0;
  std::memcpy(record, e + 4, len);
  return len;
}

uint16_t taglist_get_string(const void* block, uint16_t tag, char* buffer, uint16_t size,
                            uint32_t limit) {
  if (size == 0) return 0;
  buffer[0] = 0;
  const auto* e = static_cast<const uint8_t*>(taglist_find(block, tag, limit));
  if (!e) return 0;
  uint16_t n = std::min<uint16_t>(le::u16(e + 2), size);
  if (n == 0) return 0;
  std::memcpy(buffer, e + 4, n);
  // The last copied byte gives way to the terminator, which the stored length is meant to include.
  // An entry "abc" of length 4 read into 3 bytes copies "abc", becomes "ab" and returns 2.
  buffer[n - 1] = 0;
  return static_cast<uint16_t>(n - 1);
}

MemHandle taglist_entry_to_handle(const void* block, uint16_t tag, uint32_t limit) {
  const auto* e = static_cast<const uint8_t*>(taglist_find(block, tag, limit));
  if (!e) return MemHandle{};
  MemHandle h = mem_handle_from_bytes(e + 4, le::u16(e + 2));
  // Running out of memory gets its own value, so that a null handle means just that the entry is
  // absent.
  return h ? h : kTagNoMemory;
}

MemHandle taglist_get_handle(MemHandle h, uint16_t tag) {
  MemLock lk(h);
  if (!lk) return MemHandle{};
  return taglist_entry_to_handle(lk.get(), tag, mem_handle_size(h));
}

bool taglist_resize_block(MemHandle* loc, uint32_t size, bool large) {
  // The largest entry alone takes 4 + 65498 + 2 = 65504 bytes, which is exactly the limit.
  if (!large && size > kTagBlockLimit) return false;  // a full 65498-byte entry still fits
  // The size is passed on as a signed 32-bit value, so anything larger would turn negative.
  if (size > 0x7FFFFFFFu) return false;
  MemHandle h = mem_realloc_handle(*loc, static_cast<int32_t>(size), GMEM_MOVEABLE);
  if (!h) return false;
  *loc = h;
  return true;
}

// Appends a header and room for the data without looking for an existing entry; the caller must
// know that the tag is absent and must fill in the data.
bool taglist_add_entry(MemHandle* loc, uint16_t tag, uint32_t length, bool large) {
  uint32_t end = prepare(loc);
  if (end == kNone || length > kTagMaxEntry) return false;
  uint32_t pad_len = padded(length);
  if (!taglist_resize_block(loc, end + 2 + 4 + pad_len, large)) return false;
  auto* b = mem_addr_as<uint8_t>(*loc);
  // With `end` 8 and length 3 the block grows to 18 bytes, the new header sits at 8 and the end
  // tag moves to 16.
  le::put16(b + end + 4 + pad_len, 0);
  le::put16(b + end, tag);
  le::put16(b + end + 2, static_cast<uint16_t>(length));
  if (length & 1) b[end + 4 + length] = 0;
  return true;
}

bool taglist_resize_entry(MemHandle* loc, uint32_t entry_offset, uint32_t new_length, bool large) {
  if (new_length > kTagMaxEntry) return false;
  uint32_t end = prepare(loc);
  // `entry_offset` must be the start of an entry, as `find_entry` returns it; this test only keeps
  // the header in front of the end tag.
  if (end == kNone || entry_offset + 4 > end) return false;
  auto* b = mem_addr_as<uint8_t>(*loc);
  uint32_t old_length = le::u16(b + entry_offset + 2);
  // Signed, because the entry may shrink. Going from 3 to 5 bytes gives 6 - 4 = 2; going from 3 to
  // 0 gives -4, and the header's 4 bytes below make it -8.
  int64_t d = static_cast<int64_t>(padded(new_length)) - padded(old_length);
  if (new_length == 0) d -= 4;
  // Lengths such as 3 and 4 take the same room, so nothing moves and only the stored length
  // changes.
  if (d == 0) {
    le::put16(b + entry_offset + 2, static_cast<uint16_t>(new_length));
    return true;
  }
  uint32_t size = end + 2;
  uint32_t next = entry_offset + 4 + padded(old_length);
  if (d > 0) {
    // Growing comes before the move, since the tail needs the room; on failure no entry has been
    // touched.
    if (!taglist_resize_block(loc, size + static_cast<uint32_t>(d), large)) return false;
    b = mem_addr_as<uint8_t>(*loc);
  }
  // Shifts everything after the entry, end tag included. When an entry at 8 with 3 bytes is
  // removed, `next` is 16 and `d` is -8, so the tail lands on the old header.
  std::memmove(b + static_cast<int64_t>(next) + d, b + next, size - next);
  if (new_length) {
    le::put16(b + entry_offset + 2, static_cast<uint16_t>(new_length));
    if (new_length & 1) b[entry_offset + 4 + new_length] = 0;
  }
  // Shrinking waits until the tail has moved, or its end would be cut off. Failure does no harm
  // because walks stop at the end tag, and `true` keeps the size limit from refusing a block that
  // is already large.
  if (d < 0) (void)taglist_resize_block(loc, static_cast<uint32_t>(size + d), true);
  return true;
}

bool taglist_put(MemHandle* loc, uint16_t tag, const void* data, uint32_t length, bool large) {
  if (tag == 0 || length > kTagMaxEntry) return false;
  if (length == 0) {
    taglist_delete(*loc, tag);
    return true;
  }
  uint32_t end = prepare(loc);
  if (end == kNone) return false;
  uint32_t off = find_entry(mem_addr_as<uint8_t>(*loc), end + 2, tag);
  if (off == kNone) {
    if (!taglist_add_entry(loc, tag, length, large)) return false;
    // `taglist_add_entry` writes the new header where the end tag stood, so the old `end` is the
    // entry's offset.
    off = end;
  } else if (le::u16(mem_addr_as<uint8_t>(*loc) + off + 2) != length) {
    if (!taglist_resize_entry(loc, off, length, large)) return false;
  }
  // The address is fetched again because the resize may have moved the block. Null `data` only
  // sets the length and leaves the bytes for the caller to fill.
  if (data) std::memmove(mem_addr_as<uint8_t>(*loc) + off + 4, data, length);
  return true;
}

bool taglist_set(MemHandle h, uint16_t tag, const void* data, uint16_t length) {
  return taglist_put(&h, tag, data, length, false);
}

bool taglist_put_handle(MemHandle* loc, uint16_t tag, MemHandle src, uint32_t length, bool large) {
  if (!src) {
    taglist_delete(*loc, tag);
    return true;
  }
  if (mem_is_discarded(src) || length > mem_handle_size(src)) return false;
  MemLock lk(src);
  // A source that cannot be locked passes only with length 0, which `taglist_put` treats as a
  // delete.
  if (!lk && length) return false;
  return taglist_put(loc, tag, lk.get(), length, large);
}

bool taglist_set_from_handle(MemHandle h, uint16_t tag, MemHandle src, uint16_t length) {
  return taglist_put_handle(&h, tag, src, length, false);
}

bool taglist_put_string(MemHandle* loc, uint16_t tag, const char* s, bool large) {
  size_t n = s ? std::strlen(s) : 0;
  if (n == 0) return taglist_put(loc, tag, nullptr, 0, large);
  if (n + 1 > kTagMaxEntry) return false;
  // The terminator is stored and counted, as `taglist_get_string` expects.
  return taglist_put(loc, tag, s, static_cast<uint32_t>(n + 1), large);
}

bool taglist_set_string(MemHandle h, uint16_t tag, const char* s) {
  return taglist_put_string(&h, tag, s, false);
}

void taglist_delete(MemHandle h, uint16_t tag) {
  uint32_t end = prepare(&h);
  if (end == kNone) return;
  uint32_t off = find_entry(mem_addr_as<uint8_t>(h), end + 2, tag);
  if (off != kNone) (void)taglist_resize_entry(&h, off, 0, true);
}

void* taglist_lock_entry(MemHandle h, uint16_t tag, uint16_t* length_out) {
  if (length_out) *length_out = 0;
  if (!h) return nullptr;
  auto* b = static_cast<uint8_t*>(GlobalLock(h));
  if (!b) return nullptr;
  void* data = taglist_entry_data(b, tag, length_out, mem_handle_size(h));
  // The lock stays on only when data is returned; the caller then releases it through
  // `taglist_unlock_entry`, which does nothing for null data.
  if (!data) GlobalUnlock(h);
  return data;
}

void* taglist_entry_data(void* block, uint16_t tag, uint16_t* length_out, uint32_t limit) {
  auto* e = static_cast<uint8_t*>(taglist_find(block, tag, limit));
  if (length_out) *length_out = e ? le::u16(e + 2) : 0;
  return e ? e + 4 : nullptr;
}

void taglist_unlock_entry(MemHandle h, uint32_t, uint32_t, void* data) {
  if (data) GlobalUnlock(h);
}

void taglist_unlock_nop(MemHandle, uint32_t, uint32_t, void*) {}

uint16_t taglist_walk(void* block, TagWalkFn fn, void* user, uint32_t* flags_out, uint32_t limit) {
  if (flags_out) *flags_out = 0;
  auto* b = static_cast<uint8_t*>(block);
  if (!b) return 0;
  uint32_t lim = resolve_limit(block, limit);
  uint32_t pos = 0;
  while (pos + 4 <= lim) {
    uint16_t tag = le::u16(b + pos);
    if (tag == 0) break;
    uint16_t len = le::u16(b + pos + 2);
    if (pos + 4 + len > lim) break;
    int changed = 0;
    // The base, limit and length are read before the call, so the callback may change data bytes
    // in place but must not resize or move the block.
    int go_on = fn(tag, b + pos + 4, len, user, &changed);
    if (flags_out) *flags_out |= static_cast<uint32_t>(changed);
    // The result names the entry at which the callback stopped; 0 means that the walk reached its
    // end.
    if (!go_on) return tag;
    pos += 4 + padded(len);
  }
  return 0;
}

uint16_t taglist_iterate(MemHandle h, TagWalkFn fn, void* user, uint32_t* flags_out) {
  MemLock lk(h);
  if (!lk) {
    if (flags_out) *flags_out = 0;
    return 0;
  }
  return taglist_walk(lk.get(), fn, user, flags_out, mem_handle_size(h));
}
