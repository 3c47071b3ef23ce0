// Growable arrays, sorting and lists; see dynarr.h for the promises.
//
// Invariant kept by every operation: count x stride <= the block's size. The block only moves
// while the array is unlocked; a locked array is refitted in place or not at all, and the
// stored address is refreshed after every refit.
#include "foundation/dynarr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/le_bytes.h"

namespace {

// Refits never ask for less than this, so an emptied array keeps its block and still counts as
// allocated.
constexpr uint32_t kMinBlock = 8;

uint8_t* base_of(DynArr* a) {
  if (a->address) return a->address;
  return mem_addr_as<uint8_t>(a->block);
}

uint8_t* elem_at(DynArr* a, uint32_t index0) {
  return base_of(a) + (static_cast<size_t>(index0) << a->shift);
}

void refresh_address(DynArr* a) {
  if (a->lock_count > 0) a->address = mem_addr_as<uint8_t>(a->block);
}

// On failure the old block and address stay in place, so callers only have to put the count back.
// The size limit keeps the cast to int32_t from going negative.
bool realloc_to(DynArr* a, uint64_t size) {
  if (size > 0x7FFFFFFF) return false;
  MemHandle h = mem_realloc_handle(a->block, static_cast<int32_t>(std::max<uint64_t>(size, kMinBlock)),
                                   GMEM_MOVEABLE);
  if (!h) return false;
  a->block = h;
  refresh_address(a);
  return true;
}

void swap_bytes(uint8_t* x, uint8_t* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) std::swap(x[i], y[i]);
}

struct KeyCtx {
  const DynArr* a;
  uint32_t key;
};

// The comparison the keyed operations use: a 2-byte key is always the unsigned difference.
int key_compare(const DynArr* a, const void* x, const void* y, uint32_t key) {
  // A key holds the length in its high half and the byte offset in its low half: 0x00020004 is the
  // u16 at offset 4. Such keys bypass the array's own compare function, which dynarr_compare_key
  // would call first.
  if ((key >> 16) == 2) {
    uint16_t off = static_cast<uint16_t>(key);
    return static_cast<int>(le::u16(static_cast<const uint8_t*>(x) + off)) -
           static_cast<int>(le::u16(static_cast<const uint8_t*>(y) + off));
  }
  return dynarr_compare_key(a, x, y, key);
}

int key_compare_ctx(const void* x, const void* y, const void* ctx) {
  const auto* k = static_cast<const KeyCtx*>(ctx);
  return key_compare(k->a, x, y, k->key);
}

// Search by halving; returns the 0-based index found or -1, with the insertion point in *lo_out.
int64_t halving_search(DynArr* a, const void* key_element, uint32_t key, int64_t* lo_out) {
  // The array must already be sorted by this key. Signed bounds let hi become -1, as for an empty
  // array. Looking for 25 in 10, 20, 30 ends with lo = 2, the place to insert it. Among equal keys
  // the hit need not be the first.
  int64_t lo = 0, hi = static_cast<int64_t>(a->count) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    int c = key_compare(a, key_element, elem_at(a, static_cast<uint32_t>(mid)), key);
    if (c < 0)
      hi = mid - 1;
    else if (c > 0)
      lo = mid + 1;
    else {
      if (lo_out) *lo_out = lo;
      return mid;
    }
  }
  if (lo_out) *lo_out = lo;
  return -1;
}

// Removes the element at 0-based index i: later elements move down, count -= 1, refit.
void remove_at(DynArr* a, uint32_t i) {
  uint8_t* base = base_of(a);
  std::memmove(base + (static_cast<size_t>(i) << a->shift), base + (static_cast<size_t>(i + 1) << a->shift),
               static_cast<size_t>(a->count - i - 1) << a->shift);
  a->count -= 1;
  (void)dynarr_grow(a);
}

}  // namespace

void dynarr_set_elem_size(DynArr* a, uint32_t size) {
  a->elem_size = size;
  // Elements are spaced at a power of two so that indexing is a shift: size 12 gives shift 4 and
  // stride 16. Element copies still use elem_size.
  uint16_t s = 0;
  while ((1u << s) < size && s < 31) ++s;
  a->shift = s;
  a->stride = 1u << s;
}

bool dynarr_init(DynArr* a, uint16_t elem_size, DynArrCompareFn compare) {
  *a = DynArr{};
  dynarr_set_elem_size(a, elem_size);
  a->compare = compare;
  a->block = mem_alloc_handle(kMinBlock, kMemMoveZero);
  return static_cast<bool>(a->block);
}

void dynarr_init_on(DynArr* a, uint16_t elem_size, DynArrCompareFn compare, MemHandle block,
                    uint32_t count) {
  *a = DynArr{};
  dynarr_set_elem_size(a, elem_size);
  a->compare = compare;
  a->block = block;
  // The caller's count is cut to what the block holds, since later indexing relies on it: 100
  // bytes at stride 16 allow 6 elements.
  uint32_t fits = mem_handle_size(block) >> a->shift;
  a->count = std::min(count, fits);
}

void dynarr_free(DynArr* a) {
  mem_free_handle(a->block);
  *a = DynArr{};
}

void dynarr_clear(DynArr* a) {
  a->count = 0;
  if (a->block) (void)realloc_to(a, kMinBlock);
}

// Locks are dropped first so that the trimming refit can move the block. The handle passes to the
// caller, and the array is left blank without freeing it.
void dynarr_detach(DynArr* a, MemHandle* block_out, uint32_t* count_out) {
  if (a->block) {
    while (a->lock_count > 0) dynarr_unlock(a);
    (void)realloc_to(a, static_cast<uint64_t>(a->count) << a->shift);
  }
  if (block_out) *block_out = a->block;
  if (count_out) *count_out = a->count;
  *a = DynArr{};
}

bool dynarr_is_allocated(const DynArr* a) { return a && a->block; }

uint32_t dynarr_count(const DynArr* a) { return a->count; }

// Locks nest: only the first takes the global lock and stores the address, and only the last
// dynarr_unlock gives it back.
uint32_t dynarr_lock(DynArr* a) {
  a->lock_count += 1;
  if (a->lock_count == 1) a->address = a->block ? static_cast<uint8_t*>(GlobalLock(a->block)) : nullptr;
  return a->count;
}

uint32_t dynarr_lock2(DynArr* a) { return dynarr_lock(a); }

void dynarr_unlock(DynArr* a) {
  if (a->lock_count == 0) return;
  a->lock_count -= 1;
  if (a->lock_count == 0) {
    if (a->address) GlobalUnlock(a->block);
    a->address = nullptr;
  }
}

void* dynarr_item(DynArr* a, uint32_t position) {
  if (position == 0 || position > a->count) return nullptr;
  uint8_t* base = base_of(a);
  return base ? base + (static_cast<size_t>(position - 1) << a->shift) : nullptr;
}

bool dynarr_grow(DynArr* a) {
  if (!a->block) return false;
  uint64_t c = a->count, s = a->stride;
  uint64_t have = mem_handle_size(a->block), need = c * s;
  // Five elements of stride 16 need 80 bytes; a 64-byte block is taken to 96, so that repeated
  // appends do not refit each time. If the extra quarter cannot be had, the exact size is tried.
  if (have < need) {
    if (realloc_to(a, (c + c / 4) * s)) return true;
    return realloc_to(a, need);
  }
  // Shrinks only when over a quarter of the block is spare: at 96 bytes, 80 in use stays and 64
  // shrinks. The slack left by growing is below that, so the two do not alternate. A failed shrink
  // leaves a larger block, which still fits.
  if (need < have && have > 32 && need < have - have / 4) (void)realloc_to(a, need);
  return true;
}

uint32_t dynarr_append(DynArr* a, const void* element) {
  // Raised first because dynarr_grow sizes for the current count. The element must lie outside
  // this array, as the refit may move the block before the copy.
  a->count += 1;
  if (!dynarr_grow(a)) {
    a->count -= 1;
    return 0;
  }
  std::memcpy(elem_at(a, a->count - 1), element, a->elem_size);
  return a->count;
}

bool dynarr_append_n(DynArr* a, uint32_t n, const void* element) {
  if (n == 0) return true;
  uint32_t old = a->count;
  if (n > 0x7FFFFFFF - old) return false;
  a->count += n;
  if (!dynarr_grow(a)) {
    a->count = old;
    return false;
  }
  for (uint32_t i = old; i < a->count; ++i) {
    if (element)
      std::memcpy(elem_at(a, i), element, a->elem_size);
    else
      std::memset(elem_at(a, i), 0, a->stride);
  }
  return true;
}

bool dynarr_insert(DynArr* a, uint32_t position, const void* element) {
  if (position == 0) return false;
  a->count += 1;
  // Clamped against the raised count, so a position past the end appends. Inserting at 2 among 4
  // elements then moves 5 - 2 = 3 of them up.
  if (position > a->count) position = a->count;
  if (!dynarr_grow(a)) {
    a->count -= 1;
    return false;
  }
  uint8_t* at = elem_at(a, position - 1);
  std::memmove(at + a->stride, at, static_cast<size_t>(a->count - position) << a->shift);
  std::memcpy(at, element, a->elem_size);
  return true;
}

bool dynarr_set(DynArr* a, uint32_t position, const void* element) {
  void* p = dynarr_item(a, position);
  if (!p) return false;
  std::memcpy(p, element, a->elem_size);
  return true;
}

bool dynarr_get(DynArr* a, uint32_t position, void* element) {
  void* p = dynarr_item(a, position);
  if (!p) return false;
  std::memcpy(element, p, a->elem_size);
  return true;
}

bool dynarr_delete(DynArr* a, uint32_t position) {
  if (position == 0 || position > a->count) return false;
  remove_at(a, position - 1);
  return true;
}

// The predicate reports a match with 0, like a comparison; the result is a 1-based position, or 0
// for none.
uint32_t dynarr_find_if(DynArr* a, DynArrPredicateFn pred, void* user) {
  for (uint32_t i = 0; i < a->count; ++i)
    if (pred(elem_at(a, i), user) == 0) return i + 1;
  return 0;
}

int dynarr_compare_key(const DynArr* a, const void* x, const void* y, uint32_t key) {
  if (a && a->compare) return a->compare(x, y, key);
  uint32_t len = key >> 16, off = key & 0xFFFF;
  const auto* p = static_cast<const uint8_t*>(x) + off;
  const auto* q = static_cast<const uint8_t*>(y) + off;
  auto order = [](uint32_t u, uint32_t v) { return u < v ? -1 : (u > v ? 1 : 0); };
  switch (len) {
    case 0:
      return 0;
    case 1:
      return order(p[0], q[0]);
    case 2:
      return order(le::u16(p), le::u16(q));
    case 4:
      return order(le::u32(p), le::u32(q));
    // Three u16 fields compared in turn, the first being the most significant; the result is a
    // difference, not just -1, 0 or 1.
    case 6:
      for (int i = 0; i < 6; i += 2) {
        int d = static_cast<int>(le::u16(p + i)) - static_cast<int>(le::u16(q + i));
        if (d) return d;
      }
      return 0;
    default: {
      int c = std::memcmp(p, q, len);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

// Scans from the front, so the array need not be sorted. key_element is laid out like a whole
// element, since the key's offset applies to both sides.
uint32_t dynarr_find_key(DynArr* a, const void* key_element, void* out, uint32_t key) {
  for (uint32_t i = 0; i < a->count; ++i) {
    uint8_t* e = elem_at(a, i);
    if (key_compare(a, key_element, e, key) == 0) {
      if (out) std::memcpy(out, e, a->elem_size);
      return i + 1;
    }
  }
  return 0;
}

uint32_t dynarr_remove_key(DynArr* a, void* key_element, uint32_t key) {
  for (uint32_t i = 0; i < a->count; ++i) {
    uint8_t* e = elem_at(a, i);
    if (key_compare(a, key_element, e, key) == 0) {
      // Copied out before remove_at closes the gap over it; key_element therefore needs room for a
      // whole element, not just the key.
      std::memcpy(key_element, e, a->elem_size);
      remove_at(a, i);
      return i + 1;
    }
  }
  return 0;
}

void dynarr_sort(DynArr* a, uint32_t key) {
  if (a->count < 2) return;
  KeyCtx ctx{a, key};
  // Held for the whole sort, so the base address passed below stays valid while the compare
  // function runs.
  DynArrLock lk(a);
  sort_array_ctx(base_of(a), a->count, a->stride, key_compare_ctx, &ctx);
}

uint32_t dynarr_bsearch(DynArr* a, const void* key_element, void* out, uint32_t key) {
  int64_t i = halving_search(a, key_element, key, nullptr);
  if (i < 0) return 0;
  if (out) std::memcpy(out, elem_at(a, static_cast<uint32_t>(i)), a->elem_size);
  return static_cast<uint32_t>(i + 1);
}

uint32_t dynarr_bsearch_remove(DynArr* a, void* key_element, uint32_t key) {
  int64_t i = halving_search(a, key_element, key, nullptr);
  if (i < 0) return 0;
  std::memcpy(key_element, elem_at(a, static_cast<uint32_t>(i)), a->elem_size);
  remove_at(a, static_cast<uint32_t>(i));
  return static_cast<uint32_t>(i + 1);
}

uint32_t dynarr_sorted_insert(DynArr* a, void* element, DynArrMergeFn merge, uint32_t key) {
  int64_t lo = 0;
  int64_t i = halving_search(a, element, key, &lo);
  if (i >= 0) {
    uint8_t* stored = elem_at(a, static_cast<uint32_t>(i));
    // An equal key adds no element: merge combines the two records, or without it they trade
    // places and the caller is left with the old one.
    if (merge)
      merge(element, stored, key);
    else
      swap_bytes(static_cast<uint8_t*>(element), stored, a->elem_size);
    return static_cast<uint32_t>(i + 1);
  }
  a->count += 1;
  if (!dynarr_grow(a)) {
    a->count -= 1;
    return 0;
  }
  uint8_t* at = elem_at(a, static_cast<uint32_t>(lo));
  std::memmove(at + a->stride, at, static_cast<size_t>(a->count - 1 - lo) << a->shift);
  std::memcpy(at, element, a->elem_size);
  return static_cast<uint32_t>(lo + 1);
}

// ---- sort_array --------------------------------------------------------------------------------

namespace {

struct SortRun {
  uint8_t* base;
  uint32_t size;
  SortCompareCtxFn cmp;
  const void* ctx;
  uint8_t* at(int64_t k) const { return base + static_cast<size_t>(k) * size; }
  int compare(int64_t x, int64_t y) const { return cmp(at(x), at(y), ctx); }
};

// Sorts elements lo..hi (inclusive): recursion on the smaller side, iteration on the larger.
void sort_range(const SortRun& r, int64_t lo, int64_t hi) {
  while (hi > lo) {
    // Element lo is the pivot. Both indexes move before they are tested, hence the starts at lo
    // and hi + 1.
    int64_t i = lo, j = hi + 1;
    for (;;) {
      do ++i;
      while (i < hi && r.compare(i, lo) <= 0);
      do --j;
      while (j > lo && r.compare(j, lo) >= 0);
      if (i >= j) break;
      swap_bytes(r.at(i), r.at(j), r.size);
    }
    // j is now the last element not above the pivot, so this swap puts the pivot in its final
    // place and neither side needs it again.
    swap_bytes(r.at(lo), r.at(j), r.size);
    // Recursing only into the smaller side keeps the depth to about the logarithm of the count,
    // even when the splits are uneven.
    if (hi - j <= j - lo) {
      sort_range(r, j + 1, hi);
      hi = j - 1;
    } else {
      sort_range(r, lo, j - 1);
      lo = j + 1;
    }
  }
}

// Wraps the function pointer in an object, since C++ does not promise that a function pointer
// converts to const void*.
struct PlainCompare {
  SortCompareFn fn;
};

int plain_compare(const void* a, const void* b, const void* ctx) {
  return static_cast<const PlainCompare*>(ctx)->fn(a, b);
}

}  // namespace

void sort_array_ctx(void* base, uint32_t count, uint32_t elem_size, SortCompareCtxFn compare,
                    const void* ctx) {
  if (count == 0 || elem_size == 0 || !base) return;
  auto* b = static_cast<uint8_t*>(base);
  // Sorted input is caught here; with the first element as pivot it would be among the slowest
  // cases for sort_range.
  bool ordered = true;
  for (uint32_t k = 0; k + 1 < count; ++k) {
    if (compare(b + static_cast<size_t>(k) * elem_size, b + static_cast<size_t>(k + 1) * elem_size, ctx) > 0) {
      ordered = false;
      break;
    }
  }
  if (ordered) return;
  SortRun r{b, elem_size, compare, ctx};
  sort_range(r, 0, static_cast<int64_t>(count) - 1);
}

void sort_array(void* base, uint32_t count, uint32_t elem_size, SortCompareFn compare) {
  PlainCompare pc{compare};
  sort_array_ctx(base, count, elem_size, plain_compare, &pc);
}

// ---- PtrArray ----------------------------------------------------------------------------------

void ptrarray_init(PtrArray* a, int32_t initial_capacity, int32_t grow_step, int32_t zero_based) {
  *a = PtrArray{initial_capacity, grow_step, 0, 0, zero_based, nullptr};
}

int ptrarray_alloc(PtrArray* a) {
  // Only the table is released here, not the items it points to; ptrarray_free releases both.
  std::free(a->items);
  a->items = nullptr;
  a->capacity = 0;
  a->used = 0;
  if (a->initial_capacity < 0) return kErrOutOfMemory;
  a->items = static_cast<void**>(std::calloc(static_cast<size_t>(std::max(a->initial_capacity, 1)), sizeof(void*)));
  if (!a->items) return kErrOutOfMemory;
  a->capacity = a->initial_capacity;
  return 0;
}

int ptrarray_grow(PtrArray* a) {
  if (a->grow_step <= 0 || a->capacity > 0x7FFFFFFF - a->grow_step) return kErrOutOfMemory;
  int32_t cap = a->capacity + a->grow_step;
  // Zeroed slots matter: ptrarray_delete takes null as empty, and ptrarray_free passes every slot
  // up to capacity to std::free.
  auto** t = static_cast<void**>(std::calloc(static_cast<size_t>(cap), sizeof(void*)));
  if (!t) return kErrOutOfMemory;
  if (a->items) std::memcpy(t, a->items, static_cast<size_t>(a->capacity) * sizeof(void*));
  std::free(a->items);
  a->items = t;
  a->capacity = cap;
  return 0;
}

void* ptrarray_get(const PtrArray* a, int32_t index) {
  if (!a->items || index < 0 || index >= a->used) return nullptr;
  return a->items[index];
}

int ptrarray_set(PtrArray* a, int32_t index, void* item) {
  if (index < 0) return kErrBadArgument;
  if (!a->items) a->capacity = 0;
  // With capacity 4 and step 4, index 9 grows the table to 8 and then 12, and used becomes 10. A
  // step that is not positive ends the loop with an error. A pointer already in the slot is
  // overwritten, not freed.
  while (index >= a->capacity || !a->items)
    if (int e = ptrarray_grow(a)) return e;
  a->items[index] = item;
  a->used = std::max(a->used, index + 1);
  return 0;
}

int ptrarray_delete(PtrArray* a, int32_t index) {
  if (!a->items || index < 0 || index >= a->capacity || !a->items[index]) return kErrBadArgument;
  // Items are released with std::free, so they must come from the malloc family.
  std::free(a->items[index]);
  a->items[index] = nullptr;
  if (index == a->used - 1) a->used -= 1;
  return 0;
}

void ptrarray_free(PtrArray* a) {
  if (a->items)
    for (int32_t i = 0; i < a->capacity; ++i) std::free(a->items[i]);
  std::free(a->items);
  a->items = nullptr;
  a->capacity = a->used = 0;
}

// ---- LinkedList --------------------------------------------------------------------------------

void LinkedList::destroy(uint32_t flags) { linkedlist_destroy(this, flags); }
uint32_t LinkedList::count_links(const ListMember* member) const { return linkedlist_count_links(member); }
uint32_t LinkedList::count() const { return linkedlist_count(this); }

LinkedList* linkedlist_create() {
  void* p = counted_alloc(sizeof(LinkedList));
  return p ? new (p) LinkedList() : nullptr;
}

void linkedlist_init(LinkedList* list) { list->first = list->last = nullptr; }

void linkedlist_destroy(LinkedList* list, uint32_t flags) {
  linkedlist_clear(list);
  // Bit 0 asks for the list object itself to be released, which fits only one made by
  // linkedlist_create.
  if (flags & 1) {
    list->~LinkedList();
    counted_free(list);
  }
}

void linkedlist_clear(LinkedList* list) {
  while (ListMember* m = list->first) {
    // Unlinking first moves list->first on, so the loop does not read a member after destroying
    // it.
    linkedlist_unlink(list, m);
    m->destroy(1);
  }
}

void linkedlist_append(LinkedList* list, ListMember* member) {
  member->next = nullptr;
  member->prev = list->last;
  if (list->last)
    list->last->next = member;
  else
    list->first = member;
  list->last = member;
}

void linkedlist_unlink(LinkedList* list, ListMember* member) {
  // The tests against first and last leave the list alone when the member is not linked, and
  // clearing its links at the end makes a second call do nothing.
  if (member->prev)
    member->prev->next = member->next;
  else if (list->first == member)
    list->first = member->next;
  if (member->next)
    member->next->prev = member->prev;
  else if (list->last == member)
    list->last = member->prev;
  member->next = member->prev = nullptr;
}

// Walks backwards and includes the member itself, so the result is its 1-based position in the
// list, or 0 for null.
uint32_t linkedlist_count_links(const ListMember* member) {
  uint32_t n = 0;
  for (const ListMember* m = member; m; m = m->prev) ++n;
  return n;
}

uint32_t linkedlist_count(const LinkedList* list) {
  uint32_t n = 0;
  for (const ListMember* m = list->first; m; m = m->next) ++n;
  return n;
}

void listcursor_init(ListCursor* c, const LinkedList* list) {
  c->next = list->first;
  c->prev_of_next = list->first ? list->first->prev : nullptr;
}

ListMember* listcursor_next(ListCursor* c) {
  ListMember* m = c->next;
  if (m) {
    // The cursor moves on before the member is returned, so the caller may unlink that member and
    // continue; destroying the one after it would leave the cursor on a stale pointer.
    c->next = m->next;
    c->prev_of_next = m->next ? m->next->prev : nullptr;
  }
  return m;
}
