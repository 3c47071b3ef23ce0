// The registry's dictionaries: named, typed entries sorted by the address of their pooled name,
// the pool of interned names, and the lists that link dictionaries into the registry tree.
#include "plugins/runtime.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace plux {

// ---- string pool -------------------------------------------------------------------------------

uint32_t strpool_hash(const char* text, int32_t length) {
  // A multiply-by-33 hash in 32-bit arithmetic that may wrap. Bytes are taken as unsigned so that
  // characters above 127 hash alike whatever the signedness of char. The bytes 'a', 'b' give 97 *
  // 33 + 98 = 3299 before the remainder picks the bucket.
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) h = h * 33 + static_cast<uint8_t>(text[i]);
  return h % kPoolBuckets;
}

// The pool gets an allocator of its own and is itself allocated from it, so releasing that
// allocator is all strpool_free has to do.
VuxResult strpool_new(StringPool** out) {
  *out = nullptr;
  Allocator* a = allocator_new(4096, 256);
  if (!a) return VUX_E_NO_MEMORY;
  auto* p = static_cast<StringPool*>(allocator_alloc(a, sizeof(StringPool)));
  if (!p) {
    allocator_release(a);
    return VUX_E_NO_MEMORY;
  }
  p->alloc = a;
  *out = p;
  return VUX_OK;
}

// The number index is a cache built by strpool_by_number. Whatever adds a record or changes a
// value has to drop it, or lookups by number would answer from stale slots.
static void drop_index(StringPool* p) {
  if (p->index) allocator_free(p->alloc, p->index);
  p->index = nullptr;
  p->index_size = 0;
}

// Returns the one record for a text, adding it at the head of its bucket when absent. length
// counts the closing zero byte, so "ab" is interned with length 3, and the last byte stored is
// forced to zero.
PoolRecord* strpool_intern(StringPool* p, const char* text, int32_t length) {
  if (!p || !text || length <= 0 || length > kNameMax) return nullptr;
  uint32_t b = strpool_hash(text, length);
  for (PoolRecord* r = p->buckets[b]; r; r = r->next)
    if (r->length == length && std::memcmp(r->text, text, length) == 0) return r;
  auto* r = static_cast<PoolRecord*>(allocator_alloc(p->alloc, offsetof(PoolRecord, text) + length));
  if (!r) return nullptr;
  r->length = static_cast<int16_t>(length);
  std::memcpy(r->text, text, length);
  r->text[length - 1] = 0;
  r->next = p->buckets[b];
  p->buckets[b] = r;
  drop_index(p);
  return r;
}

// Turns any text into its pooled address, which is what lets dictionaries compare names by
// pointer. A text already inside the pool's allocator is returned as it is, without hashing.
// Otherwise it is interned, so asking for an unknown name adds it. The longest accepted name has
// kNameMax - 1 characters, as the terminator counts too.
const char* strpool_name(StringPool* p, const char* text) {
  if (!p || !text) return nullptr;
  if (allocator_owns(p->alloc, text)) return text;
  size_t n = strnlen(text, kNameMax) + 1;
  if (n > static_cast<size_t>(kNameMax)) return nullptr;
  PoolRecord* r = strpool_intern(p, text, static_cast<int32_t>(n));
  return r ? r->text : nullptr;
}

// Steps back from the text to the record around it, so it holds only for the start address of a
// record's text, as strpool_intern lays it out.
PoolRecord* strpool_record_of(const char* pooled) {
  return reinterpret_cast<PoolRecord*>(const_cast<char*>(pooled) - offsetof(PoolRecord, text));
}

// Interns the text if needed, then overwrites its value. Arguments that strpool_intern refuses
// also come back as VUX_E_NO_MEMORY.
VuxResult strpool_set_value(StringPool* p, const char* text, int32_t length, intptr_t value) {
  PoolRecord* r = strpool_intern(p, text, length);
  if (!r) return VUX_E_NO_MEMORY;
  r->value = value;
  drop_index(p);
  return VUX_OK;
}

// A pure lookup: unlike strpool_name it never adds a record. *out is zero when nothing matches, so
// a stored value of 0 can be told from a miss only by the result.
bool strpool_find_value(StringPool* p, const char* text, int32_t length, intptr_t* out) {
  *out = 0;
  if (!p || !text || length <= 0 || length > kNameMax) return false;
  for (PoolRecord* r = p->buckets[strpool_hash(text, length)]; r; r = r->next)
    if (r->length == length && std::memcmp(r->text, text, length) == 0) {
      *out = r->value;
      return true;
    }
  return false;
}

// Finds the text whose record carries a number. The first call builds an array indexed by value;
// later calls reuse it until drop_index. Negative values are not reachable this way.
const char* strpool_by_number(StringPool* p, intptr_t number) {
  if (!p || number < 0) return nullptr;
  if (!p->index) {
    intptr_t top = -1;
    for (PoolRecord* b : p->buckets)
      for (PoolRecord* r = b; r; r = r->next) top = std::max(top, r->value);
    // The array is as long as the highest value plus one: values 0, 3 and 7 need 8 slots. The
    // bound keeps one huge value from demanding a huge array; above it, or when the allocation
    // fails, the scan below answers instead.
    if (top >= 0 && top < 0x100000) {
      p->index = static_cast<PoolRecord**>(allocator_alloc(p->alloc, static_cast<uint32_t>((top + 1) * sizeof(void*))));
      if (p->index) {
        p->index_size = static_cast<int32_t>(top + 1);
        for (PoolRecord* b : p->buckets)
          for (PoolRecord* r = b; r; r = r->next)
            if (r->value >= 0) p->index[r->value] = r;
      }
    }
  }
  if (p->index) return number < p->index_size && p->index[number] ? p->index[number]->text : nullptr;
  for (PoolRecord* b : p->buckets)
    for (PoolRecord* r = b; r; r = r->next)
      if (r->value == number) return r->text;
  return nullptr;
}

void strpool_free(StringPool* p) {
  if (p) allocator_release(p->alloc);  // records, index and the pool live in its blocks
}

// ---- dictionaries --------------------------------------------------------------------------------

namespace {

// Byte length of the kinds whose size is fixed; dict_put checks the caller's length against it.
int32_t fixed_length(int32_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 4: return 4;
    case 5: case 10: case 11: return 8;
    case 6: return 1;
    case 7: case 12: return 16;
    default: return -1;  // 8 and 9: any
  }
}

bool is_object_kind(int32_t kind) { return kind == VUX_KIND_DICT || kind == VUX_KIND_OBJECT; }

// Gives back what an entry holds: the object's reference, or the copied block once its use count
// falls to zero. Values of up to 4 bytes sit inside the entry and need no free, and a borrowed
// block has use 0, so it is left alone.
void release_value(Dict* d, DictEntry& e) {
  if (is_object_kind(e.kind) && e.value.ptr) {
    auto* u = static_cast<VuxUnknown*>(e.value.ptr);
    // The pointer is cleared before Release, because Release may run code that reaches this entry
    // again.
    e.value.ptr = nullptr;
    VUX_RELEASE(u);
  }
  if (e.use > 0 && --e.use == 0 && e.length > 4 && !is_object_kind(e.kind)) {
    allocator_free(d->alloc, e.value.ptr);
    e.value.ptr = nullptr;
  }
}

// Position of the first entry whose name address is not below `name`.
int32_t lower_bound(Dict* d, const char* name) {
  // Binary search over addresses, not spelling, so the order of entries has nothing to do with the
  // alphabet. It returns count when every name lies below, which is why callers check i < d->count
  // before they look at the entry.
  int32_t lo = 0, hi = d->count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (reinterpret_cast<uintptr_t>(d->entries[mid].name) < reinterpret_cast<uintptr_t>(name))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Moves the entries to a larger array. Capacity is kept in 16 bits, hence the 0x7FFF limit. On
// failure the old array is untouched and still in use; on success every DictEntry pointer taken
// earlier is dangling.
VuxResult grow(Dict* d, int32_t extra) {
  int32_t cap = d->capacity + extra;
  if (cap > 0x7FFF) return VUX_E_NO_MEMORY;
  auto* e = static_cast<DictEntry*>(allocator_alloc(d->alloc, static_cast<uint32_t>(cap * sizeof(DictEntry))));
  if (!e) return VUX_E_NO_MEMORY;
  if (d->count) std::memcpy(e, d->entries, d->count * sizeof(DictEntry));
  allocator_free(d->alloc, d->entries);
  d->entries = e;
  d->capacity = static_cast<int16_t>(cap);
  return VUX_OK;
}

Dict* self(VuxDictionary* d) { return static_cast<Dict*>(d); }
Dict* self(VuxUnknown* d) { return static_cast<Dict*>(reinterpret_cast<VuxDictionary*>(d)); }

VuxResult d_query(VuxUnknown* d, const VuxGuid* iid, void** out) {
  if (!out) return VUX_E_NO_INTERFACE;
  if (iid && (guid_equal(*iid, kIidUnknown) || guid_equal(*iid, kIidDictionary))) {
    dict_addref(self(d));
    *out = d;
    return VUX_OK;
  }
  *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t d_addref(VuxUnknown* d) { return dict_addref(self(d)); }
uint32_t d_release(VuxUnknown* d) { return dict_release(self(d)); }
// Asks grow for just the shortfall: capacity 4 and n = 10 add 6. A smaller or negative n changes
// nothing.
VuxResult d_reserve(VuxDictionary* d, int32_t n) {
  Dict* x = self(d);
  return x->capacity < n ? grow(x, n - x->capacity) : VUX_OK;
}
// Makes an empty dictionary and stores it under name, replacing an entry already there. dict_put
// takes its own reference, so the creating one is dropped straight away; on failure that drop
// destroys the child. *out therefore carries no reference and lasts only as long as something
// else, normally the parent's entry, holds the child.
VuxResult d_new_child(VuxDictionary* d, VuxDictionary** out, const char* name) {
  Dict* x = self(d);
  if (out) *out = nullptr;
  Dict* c = dict_new(x->alloc, x->pool, 4);
  if (!c) return VUX_E_NO_MEMORY;
  void* p = c;
  VuxResult r = dict_put(x, VUX_KIND_DICT, &p, 0, name);
  dict_release(c);
  if (r == VUX_OK && out) *out = c;
  return r;
}
VuxResult d_get(VuxDictionary* d, int32_t kind, void* buffer, uint32_t size, const char* name) {
  return dict_get(self(d), kind, buffer, size, name);
}
VuxResult d_put(VuxDictionary* d, int32_t kind, const void* data, uint32_t length, const char* name) {
  return dict_put(self(d), kind, data, length, name);
}
VuxResult d_remove(VuxDictionary* d, const char* name) { return dict_remove(self(d), name); }
VuxResult d_count(VuxDictionary* d, int32_t* out) {
  if (out) *out = self(d)->count;
  return VUX_OK;
}
// Positions follow the address order of the names, and a put or remove can shift them, so an index
// should not be kept across changes.
VuxResult d_entry_at(VuxDictionary* d, int32_t index, int32_t* kind, uint32_t* length, const char** name) {
  Dict* x = self(d);
  if (index < 0 || index >= x->count) return VUX_E_NO_KEY;
  const DictEntry& e = x->entries[index];
  if (kind) *kind = e.kind;
  if (length) *length = e.length;
  if (name) *name = e.name;
  return VUX_OK;
}
VuxResult d_info(VuxDictionary* d, int32_t* kind, uint32_t* length, const char* name) {
  DictEntry* e = dict_find(self(d), name);
  if (!e) return VUX_E_NO_KEY;
  if (kind) *kind = e->kind;
  if (length) *length = e->length;
  return VUX_OK;
}
const char* d_name(VuxDictionary* d, const char* text) { return strpool_name(self(d)->pool, text); }

constexpr VuxDictionaryOps kDictOps = {d_query, d_addref,   d_release,  d_reserve, d_new_child, d_get,
                                       d_put,   d_remove,   d_count,    d_entry_at, d_info,     d_name};

}  // namespace

// The new dictionary starts with one reference, owned by the caller. It keeps plain pointers to
// the allocator and pool, so both must outlive it.
Dict* dict_new(Allocator* a, StringPool* pool, int32_t capacity) {
  if (capacity <= 0) capacity = 4;
  if (capacity > 0x7FFF) return nullptr;
  Dict* d = alloc_object<Dict>(a);
  if (!d) return nullptr;
  d->ops = &kDictOps;
  d->alloc = a;
  d->pool = pool;
  d->refs = 1;
  d->entries = static_cast<DictEntry*>(allocator_alloc(a, static_cast<uint32_t>(capacity * sizeof(DictEntry))));
  if (!d->entries) {
    allocator_free(a, d);
    return nullptr;
  }
  d->capacity = static_cast<int16_t>(capacity);
  return d;
}

// Recognises this module's own dictionaries by their operations table; another implementation of
// the interface gives null instead of being cast wrongly.
Dict* dict_of(VuxDictionary* d) { return d && d->ops == &kDictOps ? static_cast<Dict*>(d) : nullptr; }

uint32_t dict_addref(Dict* d) { return static_cast<uint32_t>(++d->refs); }

// At zero the values go first, since they may need the allocator, then the array, then the object.
// The pool is left alone because dictionaries share it.
uint32_t dict_release(Dict* d) {
  if (--d->refs > 0) return static_cast<uint32_t>(d->refs);
  for (int32_t i = 0; i < d->count; ++i) release_value(d, d->entries[i]);
  allocator_free(d->alloc, d->entries);
  object_set_default_interface(d);
  allocator_free(d->alloc, d);
  return 0;
}

// Interns the name before searching, so even a failed lookup can add a record to the pool. The
// returned entry stays valid until the next put or remove, which may move the array.
DictEntry* dict_find(Dict* d, const char* name) {
  const char* n = strpool_name(d->pool, name);
  if (!n) return nullptr;
  int32_t i = lower_bound(d, n);
  return i < d->count && d->entries[i].name == n ? &d->entries[i] : nullptr;
}

// For short values and objects this is an address inside the entry itself, so it is good only
// while the entry stays where it is.
const void* dict_entry_data(const DictEntry& e) { return e.length > 4 && !is_object_kind(e.kind) ? e.value.ptr : e.value.bytes; }

// The kind must match exactly, with no conversion, while the buffer may be larger than the value.
// An object comes back without an added reference, so a caller that keeps it must take one.
VuxResult dict_get(Dict* d, int32_t kind, void* buffer, uint32_t size, const char* name) {
  DictEntry* e = dict_find(d, name);
  if (!e) return VUX_E_NO_KEY;
  if (e->kind != kind) return VUX_E_BAD_KIND;
  if (is_object_kind(kind)) {
    if (size < sizeof(void*)) return VUX_E_BAD_LENGTH;
    std::memcpy(buffer, &e->value.ptr, sizeof(void*));
    return VUX_OK;
  }
  if (size < e->length) return VUX_E_BAD_LENGTH;
  if (e->length) std::memcpy(buffer, dict_entry_data(*e), e->length);
  return VUX_OK;
}

// Adds or replaces an entry. The new value is built completely before the old one is released, so
// a failure leaves the old entry intact, and putting an object over itself cannot destroy it in
// between.
VuxResult dict_put(Dict* d, int32_t kind, const void* data, uint32_t length, const char* name) {
  if (kind <= 0 || kind > 12) return VUX_E_BAD_KIND;
  uint32_t len;
  if (kind == VUX_KIND_BYTES) {
    if (length < 1 || length > 0xFFFF) return VUX_E_BAD_LENGTH;
    len = length;
  } else if (kind == VUX_KIND_TEXT) {
    if (!data) return VUX_E_BAD_LENGTH;
    // The terminator is part of the stored length: "abc" takes 4 bytes and fits inline, "abcd"
    // takes 5 and gets a block. A given length of 3 for "abc" is refused, while 0 means measure it
    // here.
    size_t n = std::strlen(static_cast<const char*>(data)) + 1;
    if (n > 0xFFFF || (length && length < n)) return VUX_E_BAD_LENGTH;
    len = static_cast<uint32_t>(n);
  } else {
    len = static_cast<uint32_t>(fixed_length(kind));
    if (length && length != len && !(is_object_kind(kind) && length == sizeof(void*))) return VUX_E_BAD_LENGTH;
  }
  if (!data) return VUX_E_BAD_LENGTH;
  const char* n = strpool_name(d->pool, name);
  if (!n) return VUX_E_NO_MEMORY;
  DictEntry fresh{};
  fresh.name = n;
  fresh.kind = static_cast<uint8_t>(kind);
  fresh.length = static_cast<uint16_t>(len);
  fresh.use = 1;
  if (is_object_kind(kind)) {
    std::memcpy(&fresh.value.ptr, data, sizeof(void*));
    if (fresh.value.ptr) static_cast<VuxUnknown*>(fresh.value.ptr)->ops->AddRef(static_cast<VuxUnknown*>(fresh.value.ptr));
  } else if (len > 4) {
    fresh.value.ptr = allocator_alloc(d->alloc, len);
    if (!fresh.value.ptr) return VUX_E_NO_MEMORY;
    std::memcpy(fresh.value.ptr, data, len);
  } else {
    std::memcpy(fresh.value.bytes, data, len);
  }
  int32_t i = lower_bound(d, n);
  if (i < d->count && d->entries[i].name == n) {
    release_value(d, d->entries[i]);
    d->entries[i] = fresh;
    return VUX_OK;
  }
  if (d->count == d->capacity) {
    if (grow(d, 4) != VUX_OK) {
      // The entry never got in, so its copied block or added reference has to be given back here.
      release_value(d, fresh);
      return VUX_E_NO_MEMORY;
    }
  }
  std::memmove(&d->entries[i + 1], &d->entries[i], (d->count - i) * sizeof(DictEntry));
  d->entries[i] = fresh;
  ++d->count;
  return VUX_OK;
}

// Stores a pointer to the caller's block without copying it, so the block must outlive the entry.
// Lengths up to 4 are refused because such values are read from inside the entry, not through the
// pointer.
VuxResult dict_put_borrowed(Dict* d, const void* data, uint32_t length, const char* name) {
  if (!data || length <= 4 || length > 0xFFFF) return VUX_E_BAD_LENGTH;
  // Put as a one-byte entry (inline) and then pointed at the block, with no use to give back.
  const uint8_t one = 0;
  if (VuxResult r = dict_put(d, VUX_KIND_BYTES, &one, 1, name)) return r;
  DictEntry* e = dict_find(d, name);
  if (!e) return VUX_E_NO_KEY;
  e->value.ptr = const_cast<void*>(data);
  e->length = static_cast<uint16_t>(length);
  e->use = 0;
  return VUX_OK;
}

// Hands the copied block over to the caller and removes the entry. Inline values (4 bytes or less)
// and borrowed blocks give null and stay in place. The block comes from the dictionary's allocator
// and must be freed there.
void* dict_take_bytes(Dict* d, const char* name, uint32_t* length) {
  DictEntry* e = dict_find(d, name);
  if (!e || e->kind != VUX_KIND_BYTES || e->length <= 4 || e->use != 1 || !e->value.ptr) return nullptr;
  void* p = e->value.ptr;
  if (length) *length = e->length;
  e->value.ptr = nullptr;
  // With no use left, release_value inside dict_remove has nothing to free, so the block survives
  // for the caller.
  e->use = 0;
  dict_remove(d, name);
  return p;
}

VuxResult dict_remove(Dict* d, const char* name) {
  DictEntry* e = dict_find(d, name);
  if (!e) return VUX_E_NO_KEY;
  release_value(d, *e);
  int32_t i = static_cast<int32_t>(e - d->entries);
  std::memmove(&d->entries[i], &d->entries[i + 1], (d->count - i - 1) * sizeof(DictEntry));
  --d->count;
  return VUX_OK;
}

// The array and its capacity are kept for reuse.
void dict_clear(Dict* d) {
  for (int32_t i = 0; i < d->count; ++i) release_value(d, d->entries[i]);
  d->count = 0;
}

// Empties the values of one kind but keeps the entries, with their names and kind, so positions
// and count do not change. A later dict_get of an object kind then yields a null pointer.
void dict_drop_kind(Dict* d, int32_t kind) {
  for (int32_t i = 0; i < d->count; ++i) {
    DictEntry& e = d->entries[i];
    if (e.kind != kind) continue;
    release_value(d, e);
    e.value.ptr = nullptr;
    e.length = 0;
  }
}

// ---- lists ----------------------------------------------------------------------------------------

namespace {

DictList* lself(VuxDictList* l) { return static_cast<DictList*>(l); }
DictList* lself(VuxUnknown* l) { return static_cast<DictList*>(reinterpret_cast<VuxDictList*>(l)); }
VuxResult l_query(VuxUnknown*, const VuxGuid*, void** out) {
  if (out) *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t l_addref(VuxUnknown* l) { return dictlist_addref(lself(l)); }
uint32_t l_release(VuxUnknown* l) { return dictlist_release(lself(l)); }
VuxResult l_clear(VuxDictList* l) {
  dictlist_clear(lself(l));
  return VUX_OK;
}
VuxResult l_push(VuxDictList* l, VuxDictionary* d) {
  Dict* x = dict_of(d);
  if (!x || x->link) return VUX_E_NOT_FOUND;
  dictlist_push_front(lself(l), x);
  return VUX_OK;
}
VuxResult l_reverse(VuxDictList* l) {
  dictlist_reverse(lself(l));
  return VUX_OK;
}
VuxResult l_remove(VuxDictList* l, VuxDictionary* d) {
  if (!d) return VUX_OK;
  Dict* x = dict_of(d);
  return x ? dictlist_remove(lself(l), x) : -1;
}
VuxResult l_index_of(VuxDictList* l, VuxDictionary* d, int32_t* out) {
  int32_t i = 0;
  for (Dict* x = lself(l)->head; x; x = x->link, ++i)
    if (x == d) {
      if (out) *out = i;
      return VUX_OK;
    }
  if (out) *out = -1;
  return -1;
}
// The iterator reads one step ahead, so the current dictionary may be removed during the walk. It
// holds no references, so removing the one stored as next would break it.
VuxResult l_first(VuxDictList* l, VuxDictIter* it) {
  Dict* h = lself(l)->head;
  if (it) {
    it->current = h;
    it->next = h ? h->link : nullptr;
  }
  return h ? VUX_OK : -1;
}
VuxResult l_next(VuxDictList*, VuxDictIter* it) {
  if (!it || !it->next) {
    if (it) it->current = nullptr;
    return -1;
  }
  Dict* n = static_cast<Dict*>(it->next);
  it->current = n;
  it->next = n->link;
  return VUX_OK;
}
constexpr VuxDictListOps kListOps = {l_query, l_addref, l_release, l_clear, l_push,
                                     l_reverse, l_remove, l_index_of, l_first, l_next};

}  // namespace

DictList* dictlist_new(Allocator* a) {
  DictList* l = alloc_object<DictList>(a);
  if (!l) return nullptr;
  l->ops = &kListOps;
  l->alloc = a;
  l->refs = 1;
  return l;
}

uint32_t dictlist_addref(DictList* l) { return static_cast<uint32_t>(++l->refs); }
uint32_t dictlist_release(DictList* l) {
  if (--l->refs > 0) return static_cast<uint32_t>(l->refs);
  dictlist_clear(l);
  object_set_default_interface(l);
  allocator_free(l->alloc, l);
  return 0;
}
// The head moves on before each release, so the list is consistent if the release runs other code.
// Clearing link leaves a dictionary that survives free to join a list again.
void dictlist_clear(DictList* l) {
  while (Dict* d = l->head) {
    l->head = d->link;
    d->link = nullptr;
    dict_release(d);
  }
}
// The link lives in the dictionary itself, so it can be in one list at a time. The list takes its
// own reference.
void dictlist_push_front(DictList* l, Dict* d) {
  dict_addref(d);
  d->link = l->head;
  l->head = d;
}
// Pushing A, B, C leaves C, B, A; this restores the order of insertion by turning the links round,
// without touching any reference count.
void dictlist_reverse(DictList* l) {
  Dict* prev = nullptr;
  for (Dict* d = l->head; d;) {
    Dict* next = d->link;
    d->link = prev;
    prev = d;
    d = next;
  }
  l->head = prev;
}
int32_t dictlist_remove(DictList* l, Dict* d) {
  // p points at the link that leads to the current dictionary, so removing the head needs no
  // special case.
  for (Dict** p = &l->head; *p; p = &(*p)->link)
    if (*p == d) {
      *p = d->link;
      d->link = nullptr;
      dict_release(d);
      return 0;
    }
  return -1;
}
int32_t dictlist_size(const DictList* l) {
  int32_t n = 0;
  for (Dict* d = l->head; d; d = d->link) ++n;
  return n;
}

}  // namespace plux
