// Sets of 16-bit and 32-bit values; see idset.h for the layout and the promises.
//
// Both kinds share one implementation over a header size (2 or 4) and an item width (2 or 4).
// The count is always read through `held`, which bounds it by the block's real size.
#include "foundation/idset.h"

#include <cstring>

#include "foundation/dynarr.h"
#include "foundation/le_bytes.h"

namespace {

// Holds the 2-byte count and 63 ids, or the 4-byte header and 31 longs.
constexpr uint32_t kNewSetBytes = 128;

// The block does not record its kind, so a caller must stay with one family of functions for a
// handle. The kinds differ in capacity too: a 128-byte block whose stored count is 50 holds 50
// items as kId but only 31 as kLong.
struct Kind {
  uint32_t header;
  uint32_t width;
};
constexpr Kind kId{2, 2};
constexpr Kind kLong{4, 4};

// Shared by all sets: `set_sort` and `set_sorted_update` each overwrite it and leave it filled
// afterwards. Null selects the built-in difference in `set_sort_compare`.
IdSetCompareFn g_set_compare = nullptr;  // the program-wide compare slot

// Null without an address. `item` and `put_item` do not test for that, so their callers first
// check an index against `held` or get through `reserve`. The address is looked up on each call,
// so it is current after a resize.
uint8_t* items_of(MemHandle h, Kind k) {
  auto* b = mem_addr_as<uint8_t>(h);
  return b ? b + k.header : nullptr;
}

// Items the block really holds: the stored count, bounded by the block's size.
uint32_t held(MemHandle h, Kind k) {
  auto* b = mem_addr_as<uint8_t>(h);
  uint32_t size = mem_handle_size(h);
  if (!b || size < k.header) return 0;
  int16_t n = le::i16(b);
  if (n <= 0) return 0;
  // Whole items that fit after the header: a 128-byte kId block gives 63, so a stored count of 500
  // reads as 63.
  uint32_t cap = (size - k.header) / k.width;
  return static_cast<uint32_t>(n) < cap ? static_cast<uint32_t>(n) : cap;
}

void set_n(MemHandle h, uint32_t n) { le::put16(mem_addr(h), static_cast<uint16_t>(n)); }

uint32_t item(MemHandle h, Kind k, uint32_t i0) {
  const uint8_t* p = items_of(h, k) + i0 * k.width;
  return k.width == 2 ? le::u16(p) : le::u32(p);
}

void put_item(MemHandle h, Kind k, uint32_t i0, uint32_t v) {
  uint8_t* p = items_of(h, k) + i0 * k.width;
  if (k.width == 2)
    le::put16(p, static_cast<uint16_t>(v));
  else
    le::put32(p, v);
}

// Block size for a number of items. For kId, 63 items need 128 bytes and get 128; 64 need 130 and
// get 256. The 64-bit sum cannot wrap for a 32-bit item count.
uint32_t rule(Kind k, uint64_t items) {
  uint64_t s = (k.width * items + k.header + 127) & ~uint64_t{127};
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

bool reserve(MemHandle h, Kind k, uint32_t items, bool zero) {
  if (!h || !mem_addr(h)) return false;
  uint32_t s = rule(k, items);
  if (s >= kMemResizeLimit) return false;
  uint32_t size = mem_handle_size(h);
  // Compares the 128-byte step of the request with that of the items held, so most additions cost
  // no resize. A request in a lower step resizes too, downwards. The size test catches a block
  // smaller than its step, such as an adopted one cut to its exact length.
  if (s != rule(k, held(h, k)) || size < s) return mem_resize_handle(h, s, zero ? GMEM_ZEROINIT : 0);
  return true;
}

// 0-based index of the first match, or -1; the signed 64-bit result has room for both.
int64_t find(MemHandle h, Kind k, uint32_t v) {
  uint32_t n = held(h, k);
  for (uint32_t i = 0; i < n; ++i)
    if (item(h, k, i) == v) return i;
  return -1;
}

void remove_at(MemHandle h, Kind k, uint32_t i0) {
  uint32_t n = held(h, k);
  if (i0 >= n) return;
  uint8_t* it = items_of(h, k);
  // With 5 items and i0 = 1, the 3 items after it move down one place. The block keeps its size.
  std::memmove(it + i0 * k.width, it + (i0 + 1) * k.width, (n - i0 - 1) * k.width);
  set_n(h, n - 1);
}

// `position` is 1-based and the new item takes that place; anything past the end appends. No check
// for duplicates is made, unlike in `add`.
bool insert_at(MemHandle h, Kind k, uint32_t position, uint32_t v) {
  if (position == 0) return false;
  uint32_t n = held(h, k);
  if (position > n + 1) position = n + 1;
  if (!reserve(h, k, n + 1, true)) return false;
  uint8_t* it = items_of(h, k);
  // With 5 items and position 2, items 2 to 5 move up one place; when appending, nothing moves.
  // `reserve` must come first, as the last item moves into the new room.
  std::memmove(it + position * k.width, it + (position - 1) * k.width, (n - position + 1) * k.width);
  put_item(h, k, position - 1, v);
  set_n(h, n + 1);
  return true;
}

// A value already present counts as success and changes nothing. The count is raised only after
// the growth succeeded and the item is written.
bool add(MemHandle h, Kind k, uint32_t v, bool zero) {
  if (find(h, k, v) >= 0) return true;
  uint32_t n = held(h, k);
  if (!reserve(h, k, n + 1, zero)) return false;
  put_item(h, k, n, v);
  set_n(h, n + 1);
  return true;
}

// Returns the 1-based position at which the callback returned 0, or 0 when it never did. Direction
// 1 goes forwards, any other value backwards. The count is taken once, so items appended by the
// callback are not visited. Going backwards, the callback can remove the current item without
// another being skipped; forwards, the next item slides into the place just passed.
template <class Fn>
uint32_t iterate(MemHandle h, Kind k, int direction, Fn&& call) {
  MemLock lk(h);
  if (!lk) return 0;
  uint32_t n = held(h, k);
  for (uint32_t step = 0; step < n; ++step) {
    uint32_t i0 = direction == 1 ? step : n - 1 - step;
    if (i0 >= held(h, k)) continue;  // the callback shrank the set
    if (call(item(h, k, i0)) == 0) return i0 + 1;
  }
  return 0;
}

}  // namespace

MemHandle set_new() { return mem_alloc_handle(kNewSetBytes, kMemMoveZero); }

void set_free(MemHandle h) { mem_free_handle(h); }

MemHandle set_dup(MemHandle h) { return mem_dup_handle(h); }

int32_t set_count(MemHandle h) { return static_cast<int32_t>(held(h, kId)); }

// Serves both kinds, since the count is the first two bytes in each.
void set_clear(MemHandle h) {
  if (mem_addr(h) && mem_handle_size(h) >= 2) set_n(h, 0);
}

MemHandle set_lock(MemHandle h) { return h; }

void set_unlock(MemHandle) {}

uint32_t set_byte_size(MemHandle h) { return h ? 2 + 2 * held(h, kId) : 0; }

bool set_contains(MemHandle h, uint16_t value) { return find(h, kId, value) >= 0; }

bool set_add(MemHandle h, uint16_t value) { return add(h, kId, value, true); }

bool set_reserve(MemHandle h, uint32_t items) { return reserve(h, kId, items, true); }

// Removes the first match only; equal values placed by `set_insert_at` stay.
void set_remove(MemHandle h, uint16_t value) {
  int64_t i = find(h, kId, value);
  if (i >= 0) remove_at(h, kId, static_cast<uint32_t>(i));
}

bool set_insert_at(MemHandle h, uint32_t position, uint16_t value) {
  return insert_at(h, kId, position, value);
}

uint16_t set_get(MemHandle h, uint32_t position) {
  if (position == 0 || position > held(h, kId)) return 0;
  return static_cast<uint16_t>(item(h, kId, position - 1));
}

void set_subtract(MemHandle h, MemHandle other) {
  for (uint32_t pos = held(other, kId); pos >= 1; --pos) {
    // `other` may be `h` itself and then shrinks during the walk, so the position is checked
    // again.
    if (pos > held(other, kId)) continue;
    set_remove(h, static_cast<uint16_t>(item(other, kId, pos - 1)));
  }
}

uint32_t set_iterate(MemHandle h, int direction, IdSetIterFn fn, void* user) {
  return iterate(h, kId, direction, [&](uint32_t v) { return fn(static_cast<uint16_t>(v), user); });
}

int set_sort_compare(const void* a, const void* b) {
  uint16_t x = le::u16(a), y = le::u16(b);
  if (g_set_compare) return g_set_compare(x, y);
  return static_cast<int16_t>(static_cast<uint16_t>(x - y));
}

void set_sort(MemHandle h, IdSetCompareFn compare) {
  // The comparison given to `sort_array` receives only two item addresses, so the caller's
  // function reaches it through the slot.
  g_set_compare = compare;
  MemLock lk(h);
  if (lk) sort_array(lk.bytes() + 2, held(h, kId), 2, set_sort_compare);
}

// Binary search in a set already sorted by the same comparison. Operation 0 returns the 1-based
// position or 0; 1 inserts if absent and returns 1 unless growth fails; 2 removes if present and
// returns 0 either way.
int32_t set_sorted_update(MemHandle h, int operation, uint16_t value, IdSetCompareFn compare) {
  g_set_compare = compare;
  int64_t lo = 1, hi = held(h, kId);
  uint8_t v[2];
  le::put16(v, value);
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    int c = set_sort_compare(v, items_of(h, kId) + (mid - 1) * 2);
    if (c < 0)
      hi = mid - 1;
    else if (c > 0)
      lo = mid + 1;
    else {
      if (operation == 0) return static_cast<int32_t>(mid);
      if (operation == 2) {
        remove_at(h, kId, static_cast<uint32_t>(mid - 1));
        return 0;
      }
      return 1;
    }
  }
  // `lo` has ended on the first item greater than the value. For 25 in {10, 20, 30}, mid 2 gives
  // lo = 3, mid 3 gives hi = 2, and 25 goes in at position 3.
  if (operation == 1) return set_insert_at(h, static_cast<uint32_t>(lo), value) ? 1 : 0;
  return 0;
}

int32_t lset_count(MemHandle h) { return static_cast<int32_t>(held(h, kLong)); }

uint32_t lset_byte_size(MemHandle h) { return h ? 4 + 4 * held(h, kLong) : 0; }

int32_t lset_get(MemHandle h, uint32_t position) {
  if (position == 0 || position > held(h, kLong)) return 0;
  return static_cast<int32_t>(item(h, kLong, position - 1));
}

bool lset_put(MemHandle h, uint32_t position, int32_t value) {
  if (position == 0 || !mem_addr(h)) return false;
  // A put past the end raises the count to `position`: with 3 items, a put at 10 makes 10, gap
  // included. Growth comes before the count, so a failure leaves the set as it was.
  if (position > held(h, kLong)) {
    if (!reserve(h, kLong, position, true)) return false;
    set_n(h, position);
  }
  put_item(h, kLong, position - 1, static_cast<uint32_t>(value));
  return true;
}

bool lset_reserve(MemHandle h, uint32_t items) { return reserve(h, kLong, items, true); }

bool lset_add(MemHandle h, int32_t value) { return add(h, kLong, static_cast<uint32_t>(value), false); }

bool lset_insert_at(MemHandle h, uint32_t position, int32_t value) {
  return insert_at(h, kLong, position, static_cast<uint32_t>(value));
}

void lset_remove(MemHandle h, int32_t value) {
  int64_t i = find(h, kLong, static_cast<uint32_t>(value));
  if (i >= 0) remove_at(h, kLong, static_cast<uint32_t>(i));
}

bool lset_contains(MemHandle h, int32_t value) { return find(h, kLong, static_cast<uint32_t>(value)) >= 0; }

uint32_t lset_iterate(MemHandle h, int direction, LongSetIterFn fn, void* user) {
  return iterate(h, kLong, direction, [&](uint32_t v) { return fn(static_cast<int32_t>(v), user); });
}
