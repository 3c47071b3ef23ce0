// Hash function, table sizes and primes, bounded probing, symbol blocks and damaged blocks.
#include "foundation/hashtbl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"

namespace {

// The full 32-bit values are pinned because the hash fixes where names sit in a table, so a
// changed mix would make stored blocks unreadable. For "abc" the bytes of the result are 'b', 'a',
// 0, 'c': the order of the characters counts, not just their sum.
TEST(Hash, KnownValues) {
  EXPECT_EQ(hash_string("abc"), 0x62610063u);
  EXPECT_EQ(hash_string("A"), 0x41u);
  EXPECT_EQ(hash_string(""), 0u);
  EXPECT_EQ(hash_string_nocase("ABC"), hash_string("abc"));
  EXPECT_EQ(hash_string("\x80"), 0xFFFFFF80u);  // bytes are sign-extended
}

TEST(Hash, SizesAndPrimes) {
  struct Case {
    uint32_t n, want;
  };
  // The expected sizes fit a third more slots than names, brought to a prime: 100 names give 133,
  // and 131 is the nearest prime below it. 5 and 9 names share the size 11, and 98304 names would
  // need 131072 slots, which the next list shows as refused.
  for (const Case& c : {Case{5, 11}, Case{9, 11}, Case{10, 13}, Case{100, 131}, Case{1000, 1327}, Case{98304, 0}})
    EXPECT_EQ(hashtbl_size_for(c.n), c.want) << c.n;
  // An even argument can give the prime one above it, as 2, 4 and 256 do. For 1000 that candidate
  // is 1001 = 7 * 11 * 13, so the result falls to 997. The result 0 means no usable prime, below 2
  // as well as above 131071.
  for (const Case& c : {Case{2, 3}, Case{256, 257}, Case{1000, 997}, Case{131071, 131071}, Case{131072, 0},
                        Case{1, 0}, Case{3, 3}, Case{4, 5}})
    EXPECT_EQ(prime_at_most(c.n), c.want) << c.n;
  HashTbl t;
  // Size 0 from hashtbl_size_for has to surface as a failed init, not as a table without slots.
  EXPECT_FALSE(hashtbl_init(&t, 98304));
}

struct Names {
  std::vector<std::string> v;  // value k names v[k - 1]
};

// The lookup gets a 16-bit value back from a slot and asks here whether it stands for the name.
// Values start at 1 because 0 is the lookup's answer for an absent name. That test comes first, so
// value 0 never touches the user pointer.
int match_names(const char* name, uint16_t value, void* user) {
  auto* n = static_cast<Names*>(user);
  return value >= 1 && value <= n->v.size() && n->v[value - 1] == name;
}

TEST(HashTbl, InsertLookupAndFullTable) {
  HashTbl t;
  ASSERT_TRUE(hashtbl_init(&t, 5));
  ASSERT_EQ(t.size, 11);
  Names names;
  for (int i = 0; i < 11; ++i) {
    // The name goes into the list before its value goes into the table, so value i + 1 always
    // resolves to v[i].
    names.v.push_back("name" + std::to_string(i));
    ASSERT_TRUE(hashtbl_insert(&t, names.v.back().c_str(), static_cast<uint16_t>(i + 1)));
  }
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(hashtbl_lookup(&t, names.v[i].c_str(), match_names, &names), i + 1) << i;
  // Full: an insert fails and a lookup of an absent name ends.
  EXPECT_FALSE(hashtbl_insert(&t, "extra", 12));
  // No empty slot is left to stop the probe, so only a bound on the number of steps ends this
  // search.
  EXPECT_EQ(hashtbl_lookup(&t, "absent", match_names, &names), 0);
  HashTbl copy;
  // The source block stays with its owner: both tables are freed separately below.
  ASSERT_TRUE(hashtbl_init_from(&copy, t.block, hashtbl_slot_bytes(11)));
  EXPECT_EQ(hashtbl_lookup(&copy, "name4", match_names, &names), 5);
  EXPECT_EQ(hashtbl_set_discardable(&copy, true), 0);
  hashtbl_free(&copy);
  hashtbl_free(&t);
  EXPECT_EQ(t.size, 0);
}

TEST(HashTbl, StoredTableTooSmallForItsSlotCount) {
  MemHandle stored = mem_alloc_handle(4, kMemMoveZero);  // 2 slots only
  HashTbl t;
  // The init accepts a claim of 2000 bytes over a 4-byte block. Insert and lookup therefore have
  // to check each slot against the real block size themselves.
  ASSERT_TRUE(hashtbl_init_from(&t, stored, 2000));
  EXPECT_FALSE(hashtbl_insert(&t, "x", 1));
  // The null user pointer is fine here because no value was stored, and match_names reads the
  // pointer only for values from 1 up.
  EXPECT_EQ(hashtbl_lookup(&t, "x", match_names, nullptr), 0);
  hashtbl_free(&t);
  mem_free_handle(stored);
}

// A symbol block over names the test holds: data (d = 4) is the name's index.
struct Held {
  std::vector<std::string> names;
};

// The block keeps no text that the test relies on, only the index, so changing h.names changes
// which name an entry answers to. The damage test uses this to turn a match into a miss.
int match_held(const char* name, uintptr_t value, uint32_t, void* user) {
  auto* h = static_cast<Held*>(user);
  return value < h->names.size() && h->names[value] == name;
}

// Pushes the name first so that its index is valid when match_held is asked about it. The check is
// EXPECT because the fatal ASSERT macros need a function returning void.
uint32_t add(SymBlock* s, Held* h, const std::string& name) {
  h->names.push_back(name);
  uint32_t id = 0;
  EXPECT_EQ(symblock_add(s, name.c_str(), h->names.size() - 1, 1, &id), 0);
  return id;
}

TEST(SymBlock, CapacityAndModulus) {
  struct Case {
    int32_t capacity;
    uint32_t modulus, entries;
  };
  // The modulus is a prime near the capacity. Up to 256 it is 257 with 512 entries, which leaves
  // 255 for overflow; 300 gives 293 with 300 entries; 20000 is cut to 16384 entries with modulus
  // 16381.
  for (const Case& c : {Case{100, 257, 512}, Case{256, 257, 512}, Case{300, 293, 300}, Case{20000, 16381, 16384}}) {
    SymBlock s;
    Held h;
    symblock_init(&s, 4, c.capacity, &h, match_held);
    add(&s, &h, "first");
    // The address is taken after the add, since an add may allocate or enlarge the block.
    auto* b = mem_addr_as<uint8_t>(s.block);
    EXPECT_EQ(le::u32(b), kSymBlockMagic);
    EXPECT_EQ(le::u32(b + 12), c.modulus) << c.capacity;
    EXPECT_EQ(le::u32(b + 8), c.entries) << c.capacity;
    // With 4 data bytes an entry takes 18 bytes after a 24-byte header, so 512 entries need 9240
    // bytes.
    EXPECT_EQ(mem_handle_size(s.block), c.entries * 18 + 24) << c.capacity;
    EXPECT_EQ(static_cast<uint32_t>(s.modulus), c.modulus);
    symblock_free(&s);
  }
}

// Every name hashes to head 0: a symbol block subclass with a constant hash.
class OneHead : public SymBlock {
 public:
  // With one shared head the first name lands in entry 0 and later ones in overflow entries
  // counted from the modulus, which makes the layout predictable down to the byte.
  uint32_t symblock_hash(const char*, int) const override { return 0; }
};

TEST(SymBlock, DuplicatesAndChains) {
  OneHead s;
  Held h;
  symblock_init(&s, 4, 256, &h, match_held);
  EXPECT_EQ(add(&s, &h, "a"), 1u);
  EXPECT_EQ(add(&s, &h, "b"), 2u);
  EXPECT_EQ(add(&s, &h, "c"), 3u);
  uint32_t id = 0;
  h.names.push_back("b");
  // Adding a name again succeeds but hands out the id of the first add, here 2, and leaves the
  // name count alone.
  EXPECT_EQ(symblock_add(&s, "b", 99, 1, &id), 0);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(symblock_name_count(&s), 3u);
  const uint32_t m = 257;
  auto* b = mem_addr_as<uint8_t>(s.block);
  auto entry = [&](uint32_t k) { return b + 24 + k * 18; };
  // Bit 1 marks an entry that holds a name and bit 2 one that has a successor, so the last link of
  // the chain reads 1.
  EXPECT_EQ(le::u16(entry(0)), 3);  // name and successor
  EXPECT_EQ(le::u32(entry(0) + 2), m);
  EXPECT_EQ(le::u16(entry(m)), 3);
  EXPECT_EQ(le::u32(entry(m) + 2), m + 1);
  EXPECT_EQ(le::u16(entry(m + 1)), 1);
  // The word at offset 4 is the next unused overflow entry: 257 heads plus two overflow names give
  // 259.
  EXPECT_EQ(le::u32(b + 4), m + 2);
  // The id map shares the entry array but not its meaning: entry 2 holds no name here, yet its map
  // field serves id 3.
  EXPECT_EQ(le::u32(entry(2) + 10), m + 1);  // id map: name 3 (id 2) is in entry m + 1
  uint32_t data = 0, size = 0;
  ASSERT_TRUE(symblock_get_data(&s, 3, &data, &size));
  EXPECT_EQ(data, 2u);
  EXPECT_EQ(size, 4u);
  // Ids run from 1 to the name count, so both 0 and 4 are refused.
  EXPECT_FALSE(symblock_get_data(&s, 0, &data, &size));
  EXPECT_FALSE(symblock_get_data(&s, 4, &data, &size));
  EXPECT_FALSE(symblock_data_size(&s, 4, &size));
  EXPECT_TRUE(symblock_find(&s, "c", 1, &id));
  EXPECT_EQ(id, 3u);
  EXPECT_FALSE(symblock_find(&s, "zz", 1, &id));
  // A failed find also resets the id, so the 3 from the previous hit does not linger.
  EXPECT_EQ(id, 0u);
  symblock_free(&s);
}

TEST(SymBlock, OverflowEntriesGrowByHalf) {
  OneHead s;
  Held h;
  symblock_init(&s, 4, 256, &h, match_held);  // modulus 257, 512 entries
  // 256 names fill entry 0 and the 255 overflow entries 257 to 511, which is exactly the end of
  // the block. The next add must grow it from 512 to 768 entries.
  for (int i = 0; i < 256; ++i) add(&s, &h, "n" + std::to_string(i));
  EXPECT_EQ(le::u32(mem_addr_as<uint8_t>(s.block) + 8), 512u);
  add(&s, &h, "one more");
  EXPECT_EQ(le::u32(mem_addr_as<uint8_t>(s.block) + 8), 768u);
  uint32_t id = 0;
  // Links and ids are entry numbers, not addresses, so a name deep in the chain is still found
  // after the growth.
  EXPECT_TRUE(symblock_find(&s, "n200", 1, &id));
  EXPECT_EQ(id, 201u);
  symblock_free(&s);
}

TEST(SymBlock, AdoptDetach) {
  SymBlock s;
  Held h;
  symblock_init(&s, 4, 10, &h, match_held);
  add(&s, &h, "x");
  MemHandle b;
  uint32_t size = 0;
  ASSERT_TRUE(symblock_detach(&s, &b, &size));
  // The first detach gave the block away, so there is nothing left to hand out and s needs no
  // free.
  EXPECT_FALSE(symblock_detach(&s, &b, &size));
  SymBlock t;
  // The data size 8 differs from the block's 4 on purpose: adopting must take the sizes from the
  // block, not keep those of the init.
  symblock_init(&t, 8, 10, &h, match_held);
  MemHandle junk = mem_alloc_handle(64, kMemMoveZero);
  // A zeroed block lacks the magic number. A refused block stays with the caller, who frees it at
  // the end.
  EXPECT_FALSE(symblock_adopt(&t, junk, 64));
  EXPECT_FALSE(symblock_adopt(&t, MemHandle{}, 0));
  ASSERT_TRUE(symblock_adopt(&t, b, size));
  EXPECT_EQ(t.data_size, 4);
  EXPECT_EQ(t.modulus, 257);
  uint32_t id = 0;
  EXPECT_TRUE(symblock_find(&t, "x", 1, &id));
  EXPECT_EQ(id, 1u);
  symblock_free(&t);
  mem_free_handle(junk);
}

TEST(SymBlockDamaged, BadLinksAndCountsReadAsMissing) {
  OneHead s;
  Held h;
  symblock_init(&s, 4, 10, &h, match_held);
  add(&s, &h, "x");
  uint32_t id = 0;
  uint32_t head = symblock_hash(&s, "x", 1);
  auto* b = mem_addr_as<uint8_t>(s.block);
  uint8_t* e = b + 24 + head * 18;
  // A chain that points at itself.
  le::put16(e, 3);
  // Entry 0 names itself as successor. Renaming the held name makes the first comparison fail, so
  // the search has to follow the link and must still end; the add walks the same chain and reports
  // an error.
  le::put32(e + 2, head);
  h.names[0] = "other";
  EXPECT_FALSE(symblock_find(&s, "x", 1, &id));
  EXPECT_NE(symblock_add(&s, "y", 0, 1, &id), 0);
  // A successor beyond the entries.
  le::put32(e + 2, 0xFFFFFF);
  EXPECT_FALSE(symblock_find(&s, "x", 1, &id));
  // Counts beyond the block.
  le::put32(b + 8, 0xFFFFFFF);
  // Entry 0 would match "other", so the miss shows that the header counts are checked before any
  // entry is read.
  EXPECT_FALSE(symblock_find(&s, "other", 1, &id));
  EXPECT_FALSE(symblock_get_data(&s, 1, &id, nullptr));
  EXPECT_EQ(symblock_add(&s, "z", 0, 1, &id), kErrOutOfMemory);
  symblock_free(&s);
}

}  // namespace
