// Growable arrays, sorting and lists.
//
// Owns: `DynArr`, the growable array of fixed-size elements in one memory handle (1-based
// positions, power-of-two stride, key descriptors, searches, sorted insert); `sort_array`, the
// in-place quicksort; `PtrArray`, an array of owned pointers on the general heap; `LinkedList`,
// a small intrusive doubly linked list.
// Promises:
//  - element k lies at byte (k - 1) x stride of the block, also in blocks handed out by
//    `dynarr_detach` and adopted by `dynarr_init_on` (stored arrays keep the stride);
//  - an adopted block is trusted only as far as its real size: the count is cut to the elements
//    the block holds;
//  - the block grows to count + count / 4 elements and gives memory back below three quarters
//    use of a block above 32 bytes; a failed growth leaves the array as it was.
#pragma once

#include "foundation/errcodes.h"

#include <cstddef>
#include <cstdint>

#include "foundation/memhandle.h"

// A key descriptor: (length << 16) | offset, both 16-bit, naming one field of the element.
constexpr uint32_t dynarr_key(uint16_t length, uint16_t offset) {
  return (static_cast<uint32_t>(length) << 16) | offset;
}

using DynArrCompareFn = int (*)(const void* a, const void* b, uint32_t key);
using DynArrMergeFn = void (*)(void* new_element, void* stored_element, uint32_t key);
using DynArrPredicateFn = int (*)(const void* element, void* user);
using SortCompareFn = int (*)(const void* a, const void* b);

struct DynArr {
  uint32_t count;
  uint32_t elem_size;
  uint32_t stride;
  uint16_t shift;
  uint32_t lock_count;
  DynArrCompareFn compare;
  MemHandle block;
  uint8_t* address;
};

[[nodiscard]] bool dynarr_init(DynArr* a, uint16_t elem_size, DynArrCompareFn compare);
void dynarr_init_on(DynArr* a, uint16_t elem_size, DynArrCompareFn compare, MemHandle block,
                    uint32_t count);
void dynarr_free(DynArr* a);
void dynarr_clear(DynArr* a);
void dynarr_detach(DynArr* a, MemHandle* block_out, uint32_t* count_out);
bool dynarr_is_allocated(const DynArr* a);
uint32_t dynarr_count(const DynArr* a);
uint32_t dynarr_lock(DynArr* a);
uint32_t dynarr_lock2(DynArr* a);
void dynarr_unlock(DynArr* a);
void* dynarr_item(DynArr* a, uint32_t position);
[[nodiscard]] bool dynarr_grow(DynArr* a);
uint32_t dynarr_append(DynArr* a, const void* element);
bool dynarr_append_n(DynArr* a, uint32_t n, const void* element);
bool dynarr_insert(DynArr* a, uint32_t position, const void* element);
bool dynarr_set(DynArr* a, uint32_t position, const void* element);
bool dynarr_get(DynArr* a, uint32_t position, void* element);
bool dynarr_delete(DynArr* a, uint32_t position);
uint32_t dynarr_find_if(DynArr* a, DynArrPredicateFn pred, void* user);
uint32_t dynarr_find_key(DynArr* a, const void* key_element, void* out, uint32_t key);
uint32_t dynarr_remove_key(DynArr* a, void* key_element, uint32_t key);
void dynarr_sort(DynArr* a, uint32_t key);
uint32_t dynarr_bsearch(DynArr* a, const void* key_element, void* out, uint32_t key);
uint32_t dynarr_bsearch_remove(DynArr* a, void* key_element, uint32_t key);
uint32_t dynarr_sorted_insert(DynArr* a, void* element, DynArrMergeFn merge, uint32_t key);
int dynarr_compare_key(const DynArr* a, const void* x, const void* y, uint32_t key);
void dynarr_set_elem_size(DynArr* a, uint32_t size);

// Holds a DynArr locked for the guard's lifetime.
class DynArrLock {
 public:
  explicit DynArrLock(DynArr* a) : a_(a) { dynarr_lock(a_); }
  DynArrLock(const DynArrLock&) = delete;
  DynArrLock& operator=(const DynArrLock&) = delete;
  ~DynArrLock() { dynarr_unlock(a_); }

 private:
  DynArr* a_;
};

// In-place quicksort of `count` elements of `elem_size` bytes; leaves input already in order
// untouched after count - 1 comparisons. Not stable.
void sort_array(void* base, uint32_t count, uint32_t elem_size, SortCompareFn compare);
// The same with a compare function that takes a context (used by the keyed sorts).
using SortCompareCtxFn = int (*)(const void* a, const void* b, const void* ctx);
void sort_array_ctx(void* base, uint32_t count, uint32_t elem_size, SortCompareCtxFn compare,
                    const void* ctx);

// ---- PtrArray --------------------------------------------------------------------------------

struct PtrArray {
  int32_t initial_capacity;
  int32_t grow_step;
  int32_t capacity;
  int32_t used;
  int32_t zero_based;
  void** items;
};

void ptrarray_init(PtrArray* a, int32_t initial_capacity, int32_t grow_step, int32_t zero_based);
int ptrarray_alloc(PtrArray* a);
int ptrarray_grow(PtrArray* a);
void* ptrarray_get(const PtrArray* a, int32_t index);
int ptrarray_set(PtrArray* a, int32_t index, void* item);
int ptrarray_delete(PtrArray* a, int32_t index);
// Frees every item and the table.
void ptrarray_free(PtrArray* a);

// ---- LinkedList ------------------------------------------------------------------------------
// A member of a LinkedList: destroy(flags) with bit 0 = free the object, and two links.
class ListMember {
 public:
  virtual void destroy(uint32_t flags) = 0;
  ListMember* next = nullptr;
  ListMember* prev = nullptr;

 protected:
  ~ListMember() = default;
};

class LinkedList {
 public:
  virtual void destroy(uint32_t flags);
  virtual uint32_t count_links(const ListMember* member) const;
  virtual uint32_t count() const;
  ListMember* first = nullptr;
  ListMember* last = nullptr;
  virtual ~LinkedList() = default;
};

// A list object in a counted allocation, which `linkedlist_destroy` with flag 1 frees.
LinkedList* linkedlist_create();

struct ListCursor {
  ListMember* next;
  ListMember* prev_of_next;
};

void linkedlist_init(LinkedList* list);
void linkedlist_destroy(LinkedList* list, uint32_t flags);
void linkedlist_clear(LinkedList* list);
void linkedlist_append(LinkedList* list, ListMember* member);
void linkedlist_unlink(LinkedList* list, ListMember* member);
uint32_t linkedlist_count_links(const ListMember* member);
uint32_t linkedlist_count(const LinkedList* list);
void listcursor_init(ListCursor* c, const LinkedList* list);
ListMember* listcursor_next(ListCursor* c);
