// Hash tables and symbol blocks; see hashtbl.h for the formats and the promises.
//
// A symbol block is only ever read through a `Layout` taken from its header and bounded by the
// block's real size; entry numbers read from the block are checked against it before use.
#include "foundation/hashtbl.h"

#include <algorithm>
#include <vector>
#include <cstring>

#include "foundation/le_bytes.h"

namespace {

uint32_t rotr8(uint32_t h) { return (h >> 8) | (h << 24); }

// Going through int8_t makes the result independent of whether char is signed: byte 0xE9 becomes
// 0xFFFFFFE9 and also flips the upper hash bits.
uint32_t sext(char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))); }

}  // namespace

// A null or empty name hashes to 0. "ab" gives 0x61, then 0x61000000 ^ 0x62 = 0x61000062.
uint32_t hash_string(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; p && *p; ++p) h = rotr8(h) ^ sext(*p);
  return h;
}

// Only A to Z are folded, so "AB" hashes as hash_string("ab") does, while letters outside ASCII
// stay distinct.
uint32_t hash_string_nocase(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; p && *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = rotr8(h) ^ sext(c);
  }
  return h;
}

// ---- HashTbl -----------------------------------------------------------------------------------

uint32_t prime_at_most(uint32_t n) {
  // The sieve is limited to n below 0x20000; 0 tells the caller that there is no result.
  if (n < 2 || n / 2 >= 0x10000) return 0;
  // An even n starts at the odd number above it, so the result can be n + 1: 256 gives 257.
  uint32_t top = n | 1;
  MemHandle h = mem_alloc_handle(n / 2 + 1, kMemMoveZero);
  if (!h) return 0;
  uint32_t result = 0;
  {
    MemLock lk(h);
    uint8_t* composite = lk.bytes();  // index i stands for 2i + 1
    if (composite) {
      for (uint32_t p = 3; p * p <= top; p += 2) {
        if (composite[(p - 1) / 2]) continue;
        // Smaller multiples were crossed out by smaller primes, and a step of 2 * p skips the even
        // numbers, which have no index.
        for (uint32_t q = p * p; q <= top; q += 2 * p) composite[(q - 1) / 2] = 1;
      }
      for (uint32_t c = top; c >= 3; c -= 2)
        if (!composite[(c - 1) / 2]) {
          result = c;
          break;
        }
    }
  }
  // The inner scope has ended, so the lock is gone before the handle is freed.
  mem_free_handle(h);
  return result;
}

// Sizes the table so that n names fill about three quarters of it: 100 gives 133, and the largest
// prime not above that is 131. A result of 0 makes hashtbl_init fail.
uint32_t hashtbl_size_for(uint32_t n) {
  if (n <= 9) return 11;
  uint64_t t = 4ull * n / 3;
  return t > 0xFFFFFFFFu ? 0 : prime_at_most(static_cast<uint32_t>(t));
}

bool hashtbl_init(HashTbl* t, uint32_t n) {
  *t = HashTbl{};
  uint32_t s = hashtbl_size_for(n);
  if (s == 0) return false;
  // The block must start zeroed because a slot value of 0 marks an empty slot.
  t->block = mem_alloc_handle(hashtbl_slot_bytes(s), kMemMoveZero);
  if (!t->block) return false;
  t->size = static_cast<int32_t>(s);
  return true;
}

bool hashtbl_init_from(HashTbl* t, MemHandle stored, uint32_t byte_size) {
  *t = HashTbl{};
  MemHandle h = mem_dup_handle(stored);
  if (!h) return false;
  t->block = h;
  // The smaller of the stated and the real size wins, so probing cannot leave the block.
  t->size = static_cast<int32_t>(std::min(hashtbl_byte_slots(byte_size), hashtbl_byte_slots(mem_handle_size(h))));
  return true;
}

void hashtbl_free(HashTbl* t) {
  mem_free_handle(t->block);
  *t = HashTbl{};
}

int hashtbl_set_discardable(HashTbl* t, bool on) { return mem_set_discardable(t->block, on); }

bool hashtbl_is_discarded(const HashTbl* t) { return mem_is_discarded(t->block); }

namespace {

// The slots of a usable table, or null. Probing needs at least three slots.
uint8_t* slots_of(const HashTbl* t, uint32_t* s) {
  auto* b = mem_addr_as<uint8_t>(t->block);
  // The step is taken modulo size - 2, which would be zero for a table of two slots.
  if (!b || t->size < 3 || static_cast<uint32_t>(t->size) > hashtbl_byte_slots(mem_handle_size(t->block)))
    return nullptr;
  *s = static_cast<uint32_t>(t->size);
  return b;
}

}  // namespace

// Stores the value in the first empty slot of the name's probe sequence. Value 0 is refused
// because it would read as empty. Nothing checks for a name already present, so callers look it up
// first if that matters.
bool hashtbl_insert(HashTbl* t, const char* name, uint16_t value) {
  uint32_t s = 0;
  uint8_t* b = slots_of(t, &s);
  if (!b || value == 0) return false;
  uint32_t h = hash_string(name);
  // The step lies between 1 and s - 2, so with a prime s the probes reach every slot. For h = 100
  // and s = 11 the step is 8 and the probes go 1, 9, 6 and on.
  uint32_t step = s - (h % (s - 2)) - 2;
  uint32_t i = h % s;
  for (uint32_t probes = 0; probes < s; ++probes) {
    if (le::u16(b + 2 * i) == 0) {
      le::put16(b + 2 * i, value);
      return true;
    }
    i = static_cast<uint32_t>((static_cast<uint64_t>(i) + step) % s);
  }
  return false;
}

// Repeats the probe sequence of hashtbl_insert, so hash and step must stay the same in both. The
// table holds values without names, so `match` decides whether a value belongs to the name;
// without it nothing is found.
uint16_t hashtbl_lookup(const HashTbl* t, const char* name, HashMatchFn match, void* user) {
  uint32_t s = 0;
  uint8_t* b = slots_of(t, &s);
  if (!b) return 0;
  uint32_t h = hash_string(name);
  uint32_t step = s - (h % (s - 2)) - 2;
  uint32_t i = h % s;
  for (uint32_t probes = 0; probes < s; ++probes) {
    uint16_t v = le::u16(b + 2 * i);
    // An empty slot ends the search, since an insert would have used it. Clearing a slot would
    // therefore hide names placed beyond it.
    if (v == 0) return 0;
    if (match && match(name, v, user)) return v;
    i = static_cast<uint32_t>((static_cast<uint64_t>(i) + step) % s);
  }
  return 0;
}

// ---- SymBlock ----------------------------------------------------------------------------------

namespace {

// Flag bits in the first two bytes of an entry. The next entry's number follows at +2 and the
// name's id at +6; +10 belongs to a separate index from id to entry.
enum : uint16_t { kHoldsName = 1, kHasSuccessor = 2 };

// A copy of the header fields plus the block's address; it goes stale when the block is
// reallocated or its header changes.
struct Layout {
  uint8_t* b = nullptr;
  uint32_t in_use = 0, alloc = 0, m = 0, names = 0, d = 0, esz = 0;
  uint8_t* entry(uint32_t k) const { return b + kSymBlockHeader + static_cast<size_t>(k) * esz; }
};

// The block's header, checked against the block: false when it cannot describe the block.
bool layout_of(const SymBlock* s, Layout* l) {
  auto* b = mem_addr_as<uint8_t>(s->block);
  uint32_t size = mem_handle_size(s->block);
  if (!b || size < kSymBlockHeader || le::u32(b) != kSymBlockMagic) return false;
  l->b = b;
  l->in_use = le::u32(b + 4);
  l->alloc = le::u32(b + 8);
  l->m = le::u32(b + 12);
  l->names = le::u32(b + 16);
  l->d = le::u32(b + 20);
  // Bounding the data size keeps the entry size from wrapping, and so from being zero in the
  // division below.
  if (l->d > 0xFFFF) return false;
  l->esz = l->d + kSymEntryHeader;
  uint32_t cap = (size - kSymBlockHeader) / l->esz;
  // The first m entries are the chain heads and count as in use even while empty, so m can never
  // exceed in_use.
  return l->alloc <= cap && l->m >= 1 && l->m <= l->in_use && l->in_use <= l->alloc && l->names <= l->in_use;
}

// Data of 1, 2 or 4 bytes is returned as a value; other nonzero sizes give a pointer into the
// block, good only until the block moves.
uintptr_t data_value(const Layout& l, const uint8_t* e) {
  const uint8_t* p = e + kSymEntryHeader;
  switch (l.d) {
    case 0:
      return 0;
    case 1:
      return p[0];
    case 2:
      return le::u16(p);
    case 4:
      return le::u32(p);
    default:
      return reinterpret_cast<uintptr_t>(p);
  }
}

}  // namespace

uint32_t SymBlock::symblock_hash(const char* name, int case_flag) const {
  uint32_t h = case_flag ? hash_string(name) : hash_string_nocase(name);
  return modulus > 0 ? h % static_cast<uint32_t>(modulus) : 0;
}

uint32_t symblock_hash(const SymBlock* s, const char* name, int case_flag) {
  return s->symblock_hash(name, case_flag);
}

// Allocates nothing: the capacity waits in `modulus` until the first add builds the block. An
// earlier block is dropped without being freed, so it must be released or detached before.
void symblock_init(SymBlock* s, uint16_t data_size, int32_t capacity, void* user, SymMatchFn match) {
  s->block = MemHandle{};
  s->data_size = data_size;
  s->modulus = capacity;
  s->user = user;
  s->match = match;
}

void symblock_free(SymBlock* s) { mem_free_handle(s->block); }

// Walks the chain of the name's hash. `case_flag` must be the one used when the name was added, or
// the search may follow another chain. Ids are 1-based outside the block, and 0 means not found.
bool symblock_find(SymBlock* s, const char* name, int case_flag, uint32_t* id_out) {
  if (id_out) *id_out = 0;
  Layout l;
  if (!layout_of(s, &l)) return false;
  uint32_t k = s->symblock_hash(name, case_flag);
  // The step count ends a chain that loops back on itself, and the check of k keeps a bad
  // successor number inside the block.
  for (uint32_t steps = 0; steps < l.in_use && k < l.in_use; ++steps) {
    const uint8_t* e = l.entry(k);
    uint16_t flags = le::u16(e);
    if (!(flags & kHoldsName)) break;
    uint32_t id = le::u32(e + 6);
    // Without a match function the first entry with a valid id is accepted.
    if (id < l.names && (!s->match || s->match(name, data_value(l, e), l.d, s->user))) {
      if (id_out) *id_out = id + 1;
      return true;
    }
    if (!(flags & kHasSuccessor)) break;
    k = le::u32(e + 2);
  }
  return false;
}

namespace {

// The block of a symbol block that has none yet (its capacity from the initial entries).
int ensure_block(SymBlock* s) {
  if (s->block) return 0;
  {
    uint32_t d = static_cast<uint32_t>(s->data_size);
    uint32_t cap = static_cast<uint32_t>(std::clamp<int32_t>(s->modulus, 256, 16384));
    // The prime can be one above the capacity: 256 gives m = 257, and the loop then doubles the
    // capacity to 512 so that all heads fit.
    uint32_t m = prime_at_most(cap);
    while (cap < m) cap *= 2;
    MemHandle h = mem_alloc_handle(cap * (d + kSymEntryHeader) + kSymBlockHeader, kMemMoveZero);
    if (!h) return kErrOutOfMemory;
    uint8_t* b = mem_addr_as<uint8_t>(h);
    le::put32(b, kSymBlockMagic);
    // All m heads are in use from the start; overflow entries are numbered from m upward.
    le::put32(b + 4, m);
    le::put32(b + 8, cap);
    le::put32(b + 12, m);
    le::put32(b + 16, 0);
    le::put32(b + 20, d);
    s->block = h;
    // From here on names must hash by the block's prime, not by the requested capacity.
    s->modulus = static_cast<int32_t>(m);
  }
  return 0;
}

// Appends a name that is not in the block: a new entry at the end of its hash's chain. With
// `tails` (the last entry of each chain by hash, kept by the caller with this block) the chain
// is not walked.
int append_name(SymBlock* s, const char* name, uintptr_t data, int case_flag, std::vector<uint32_t>* tails,
                uint32_t* id_out) {
  Layout l;
  if (!layout_of(s, &l)) return kErrOutOfMemory;
  uint32_t k = s->symblock_hash(name, case_flag);
  if (k >= l.m) return kErrOutOfMemory;
  const uint32_t head = k;
  if (tails) {
    // A vector of the wrong size is reset, and its chains are then walked from their heads. One of
    // the right size is taken as belonging to this block.
    if (tails->size() != l.m) tails->assign(l.m, UINT32_MAX);
    const uint32_t t = (*tails)[head];
    if (t != UINT32_MAX && t < l.in_use) k = t;  // chains only grow: the walk goes on from there
  }
  for (uint32_t steps = 0; le::u16(l.entry(k)) & kHasSuccessor; ++steps) {
    uint32_t next = le::u32(l.entry(k) + 2);
    if (steps >= l.in_use || next >= l.in_use) return kErrOutOfMemory;  // a damaged chain
    k = next;
  }
  // An empty head takes the name itself; otherwise the chain gets a new entry behind all those in
  // use.
  bool overflow = (le::u16(l.entry(k)) & kHoldsName) != 0;
  uint32_t new_in_use = l.in_use + (overflow ? 1 : 0);
  uint32_t id = l.names;
  if (id >= new_in_use) return kErrOutOfMemory;  // names and entries disagree
  if (overflow && l.in_use == l.alloc) {
    // Grows by half, and by at least one entry: 512 becomes 768. The 64-bit sum is checked before
    // it is narrowed for the allocator.
    uint64_t grown = static_cast<uint64_t>(l.alloc) + std::max<uint32_t>(l.alloc / 2, 1);
    uint64_t bytes = grown * l.esz + kSymBlockHeader;
    if (bytes > 0x7FFFFFFF) return kErrOutOfMemory;
    MemHandle h = mem_realloc_handle(s->block, static_cast<int32_t>(bytes), GMEM_ZEROINIT);
    if (!h) return kErrOutOfMemory;
    s->block = h;
    // The block may have moved, so its address is taken again before any entry is touched.
    l.b = mem_addr_as<uint8_t>(h);
    l.alloc = static_cast<uint32_t>(grown);
    le::put32(l.b + 8, l.alloc);
  }
  if (overflow) {
    uint32_t fresh = l.in_use;
    uint8_t* e = l.entry(k);
    le::put32(e + 2, fresh);
    le::put16(e, static_cast<uint16_t>(le::u16(e) | kHasSuccessor));
    le::put32(l.b + 4, new_in_use);
    k = fresh;
  }
  uint8_t* e = l.entry(k);
  uint8_t* p = e + kSymEntryHeader;
  switch (l.d) {
    case 0:
      break;
    case 1:
      p[0] = static_cast<uint8_t>(data);
      break;
    case 2:
      le::put16(p, static_cast<uint16_t>(data));
      break;
    case 4:
      le::put32(p, static_cast<uint32_t>(data));
      break;
    default:
      // Here `data` is the address of l.d bytes. They must lie outside this block, which may just
      // have moved.
      std::memcpy(p, reinterpret_cast<const void*>(data), l.d);
  }
  // Replacing all the flags is correct because k is the end of its chain and has no successor.
  le::put16(e, kHoldsName);
  le::put32(e + 6, id);
  le::put32(l.b + 16, id + 1);
  // Records under the id, not under k, which entry holds the name; symblock_get_data starts from
  // this index.
  le::put32(l.entry(id) + 10, k);
  if (tails) (*tails)[head] = k;
  if (id_out) *id_out = id + 1;
  return 0;
}

}  // namespace

// A name already present keeps its old data and returns its existing id. A nonzero result is an
// error code, and the id is then 0.
int symblock_add(SymBlock* s, const char* name, uintptr_t data, int case_flag, uint32_t* id_out) {
  if (id_out) *id_out = 0;
  if (const int r = ensure_block(s)) return r;
  uint32_t found = 0;
  if (symblock_find(s, name, case_flag, &found)) {
    if (id_out) *id_out = found;
    return 0;
  }
  return append_name(s, name, data, case_flag, nullptr, id_out);
}

// Skips the search, so the caller must know that the name is new. A duplicate would sit later in
// the chain, where a lookup stops at the earlier match.
int symblock_add_new(SymBlock* s, const char* name, uintptr_t data, int case_flag, std::vector<uint32_t>* tails,
                     uint32_t* id_out) {
  if (id_out) *id_out = 0;
  if (const int r = ensure_block(s)) return r;
  return append_name(s, name, data, case_flag, tails, id_out);
}

bool symblock_data_size(SymBlock* s, uint32_t id, uint32_t* size_out) {
  Layout l;
  if (!layout_of(s, &l) || id < 1 || id > l.names) return false;
  if (size_out) *size_out = l.d;
  return true;
}

bool symblock_get_data(SymBlock* s, uint32_t id, void* dest, uint32_t* size_out) {
  Layout l;
  if (!layout_of(s, &l) || id < 1 || id > l.names) return false;
  // Goes from the id through the index to the entry, since overflow and hashing leave entries out
  // of id order.
  uint32_t k = le::u32(l.entry(id - 1) + 10);
  if (k >= l.in_use) return false;
  const uint8_t* e = l.entry(k);
  const uint8_t* p = e + kSymEntryHeader;
  if (size_out) *size_out = l.d;
  // A null destination asks for the size alone; otherwise it must have room for l.d bytes.
  if (!dest) return true;
  switch (l.d) {
    case 1:
      *static_cast<uint8_t*>(dest) = p[0];
      break;
    case 2: {
      uint16_t v = le::u16(p);
      std::memcpy(dest, &v, 2);
      break;
    }
    case 4: {
      uint32_t v = le::u32(p);
      std::memcpy(dest, &v, 4);
      break;
    }
    default:
      std::memcpy(dest, p, l.d);
  }
  return true;
}

// Takes over the block and frees the previous one, unless both are the same handle. Data size and
// modulus come from the header so that later hashes agree with the stored chains.
bool symblock_adopt(SymBlock* s, MemHandle block, uint32_t) {
  const auto* b = mem_addr_as<uint8_t>(block);
  if (!b || mem_handle_size(block) < kSymBlockHeader || le::u32(b) != kSymBlockMagic) return false;
  if (s->block != block) mem_free_handle(s->block);
  s->block = block;
  s->data_size = static_cast<int32_t>(le::u32(b + 20));
  s->modulus = static_cast<int32_t>(le::u32(b + 12));
  return true;
}

// Hands the block to the caller, who then owns it. The data size and modulus stay, so a later add
// starts a fresh block with them.
bool symblock_detach(SymBlock* s, MemHandle* block_out, uint32_t* size_out) {
  if (!s->block) return false;
  if (block_out) *block_out = s->block;
  if (size_out) *size_out = mem_handle_size(s->block);
  s->block = MemHandle{};
  return true;
}

uint32_t symblock_name_count(SymBlock* s) {
  Layout l;
  return layout_of(s, &l) ? l.names : 0;
}
