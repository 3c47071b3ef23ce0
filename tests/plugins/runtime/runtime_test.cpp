// The plug-in runtime on its own: the block allocator, dictionaries and their lists, the class
// registry, and the registry cache file with damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/cache_describe.h"
#include "plugins/runtime.h"

using namespace plux;

namespace {

// Makes ids for the registry tests. Each call here leaves last at 0, so d1 alone tells ids apart,
// and two calls with the same d1 give equal ids.
constexpr VuxGuid G(uint32_t d1, uint8_t last = 0) { return VuxGuid{d1, 1, 2, {0, 0, 0, 0, 0, 0, 0, last}}; }

TEST(PluginAllocator, ChunksSplitMergeAndDirectRequests) {
  Allocator* a = allocator_new(4096, 256);
  ASSERT_NE(a, nullptr);
  // Zero bytes still give an address; addresses are aligned for pointers.
  void* z = allocator_alloc(a, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % 8, 0u);
  // Memory comes zero-filled, also when a freed chunk is given again.
  auto* p = static_cast<uint8_t*>(allocator_alloc(a, 40));
  EXPECT_TRUE(allocator_owns(a, p));
  EXPECT_EQ(allocator_size(a, p), 40u);
  // Dirties the chunk, so the zeros found after the next allocation can only come from clearing it
  // again.
  std::memset(p, 0xAB, 40);
  allocator_free(a, p);
  allocator_free(a, p);  // twice: the chunk just stays free
  auto* q = static_cast<uint8_t*>(allocator_alloc(a, 40));
  EXPECT_EQ(q, p);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], 0) << i;
  // Two neighbours freed serve a request larger than either.
  auto* x = static_cast<uint8_t*>(allocator_alloc(a, 64));
  auto* y = static_cast<uint8_t*>(allocator_alloc(a, 64));
  allocator_free(a, x);
  allocator_free(a, y);
  auto* big = static_cast<uint8_t*>(allocator_alloc(a, 120));
  // 120 bytes fit into neither 64-byte chunk alone. The bounds also require y to lie below x, so
  // this check depends on later allocations being placed at lower addresses; a change of placement
  // would fail it even if merging still worked.
  EXPECT_TRUE(big >= y && big + 120 <= x + 64) << "the two freed chunks were not merged";
  // At the threshold a request goes to the system, and is taken back when freed.
  void* direct = allocator_alloc(a, 300);
  ASSERT_NE(direct, nullptr);
  EXPECT_FALSE(allocator_owns(a, direct));
  // The size comes back rounded up to a multiple of 8: 300 becomes 304.
  EXPECT_EQ(allocator_size(a, direct), 304u);
  allocator_free(a, direct);
  EXPECT_EQ(allocator_size(a, direct), 0u);
  // An address it never gave out is ignored, not freed.
  int local = 0;
  allocator_free(a, &local);
  // z, q and big were never freed, and the result is 0 all the same.
  EXPECT_EQ(allocator_release(a), 0u);
}

TEST(PluginAllocator, DestroyedObjectsAnswerNotImplemented) {
  Allocator* a = allocator_new(0, 0);
  Dict* d = dict_new(a, nullptr, 4);
  // The object's first word is the pointer to its function table. It is kept here to show below
  // that object_set_default_interface swaps the table while the object's address stays the same.
  void* table = *reinterpret_cast<void**>(d);
  object_set_default_interface(d);
  using Op = VuxResult (*)();
  const Op* ops = *reinterpret_cast<const Op* const*>(d);
  EXPECT_NE(static_cast<const void*>(ops), table);
  // A call through an old pointer to the object thus gets an error code from whichever of these 29
  // slots it uses.
  for (int slot = 0; slot < 29; ++slot) EXPECT_EQ(ops[slot](), VUX_E_NOT_IMPLEMENTED) << slot;
  allocator_release(a);
}

// The dictionary takes its memory from the allocator and its names from the pool, so TearDown
// releases the dictionary first, then the pool, and the allocator last. It starts with capacity 0,
// which makes the first put grow it.
struct DictFixture : ::testing::Test {
  Allocator* a = allocator_new(65536, 4096);
  StringPool* pool = nullptr;
  Dict* d = nullptr;
  void SetUp() override {
    ASSERT_EQ(strpool_new(&pool), VUX_OK);
    d = dict_new(a, pool, 0);
  }
  void TearDown() override {
    if (d) dict_release(d);
    strpool_free(pool);
    allocator_release(a);
  }
};

TEST_F(DictFixture, PutChecksKindAndLength) {
  const int32_t four = 7;
  const uint64_t eight = 9;
  // Text counts its terminator: "abc" needs 4 bytes, so 3 is refused, 9 is accepted, and 0 lets
  // the dictionary find the length itself. An integer must be 4 bytes or 0 for its natural size.
  // Raw bytes have no natural size, so 0 is an error there. Kinds 0 and 13 are both rejected.
  struct Case {
    int32_t kind;
    const void* data;
    uint32_t length;
    VuxResult want;
  } cases[] = {
      {VUX_KIND_TEXT, "abc", 0, VUX_OK},     {VUX_KIND_TEXT, "abc", 3, VUX_E_BAD_LENGTH},
      {VUX_KIND_TEXT, "abc", 9, VUX_OK},     {VUX_KIND_INT, &four, 4, VUX_OK},
      {VUX_KIND_INT, &eight, 8, VUX_E_BAD_LENGTH}, {VUX_KIND_INT, &four, 0, VUX_OK},
      {0, &four, 4, VUX_E_BAD_KIND},         {13, &four, 4, VUX_E_BAD_KIND},
      {VUX_KIND_BYTES, "x", 0, VUX_E_BAD_LENGTH}, {VUX_KIND_INT64, &eight, 8, VUX_OK},
  };
  // All cases use the same name, so each accepted put replaces the value before it, even with
  // another kind.
  for (const Case& c : cases) EXPECT_EQ(dict_put(d, c.kind, c.data, c.length, "k"), c.want) << c.kind << " " << c.length;
  // The last good put holds: the name is kept once with the second value.
  EXPECT_EQ(d->count, 1);
  uint64_t got = 0;
  EXPECT_EQ(dict_get(d, VUX_KIND_INT64, &got, 8, "k"), VUX_OK);
  EXPECT_EQ(got, 9u);
  // The stored kind must match exactly: a 64-bit integer isn't narrowed, although the buffer would
  // be large enough.
  EXPECT_EQ(dict_get(d, VUX_KIND_INT, &got, 8, "k"), VUX_E_BAD_KIND);
  EXPECT_EQ(dict_get(d, VUX_KIND_INT64, &got, 3, "k"), VUX_E_BAD_LENGTH);
  EXPECT_EQ(dict_get(d, VUX_KIND_INT64, &got, 8, "missing"), VUX_E_NO_KEY);
}

TEST_F(DictFixture, GrowsByFourAndKeepsEveryEntry) {
  for (int i = 0; i < 9; ++i) {
    const std::string name = "n" + std::to_string(i);
    ASSERT_EQ(dict_put(d, VUX_KIND_INT, &i, 4, name.c_str()), VUX_OK);
  }
  // Nine entries starting from capacity 0 take three steps: 4, 8, 12.
  EXPECT_EQ(d->capacity, 12);
  for (int i = 0; i < 9; ++i) {
    int32_t v = -1;
    EXPECT_EQ(dict_get(d, VUX_KIND_INT, &v, 4, ("n" + std::to_string(i)).c_str()), VUX_OK);
    EXPECT_EQ(v, i);
  }
  // The variable names count the terminator. 259 characters plus the terminator make 260, the
  // longest name the pool accepts; one more gives null.
  std::string name260(259, 'a'), name261(260, 'a');
  EXPECT_NE(strpool_intern(pool, name260.c_str(), 260), nullptr);
  EXPECT_EQ(strpool_intern(pool, name261.c_str(), 261), nullptr);
}

TEST_F(DictFixture, ListWalkSurvivesRemovingTheCurrentItem) {
  DictList* l = dictlist_new(a);
  Dict* items[3];
  for (Dict*& it : items) {
    it = dict_new(a, pool, 1);
    dictlist_push_front(l, it);
    // Drops the test's own reference, leaving the list to keep the item alive. From here on
    // items[] holds borrowed pointers.
    dict_release(it);
  }
  // Pushing at the front stored the items as 2, 1, 0; reversing restores the order of the array.
  dictlist_reverse(l);
  VuxDictIter it;
  std::vector<Dict*> seen;
  for (VuxResult r = l->ops->First(l, &it); r == VUX_OK; r = l->ops->Next(l, &it)) {
    seen.push_back(static_cast<Dict*>(it.current));
    // Removes the item the iterator stands on. Next must still reach items[1], so the walk can't
    // depend on the removed item being in the list. The removed item may be gone afterwards, and
    // the test only compares its address.
    if (it.current == items[0]) l->ops->Remove(l, it.current);
  }
  EXPECT_EQ(seen, (std::vector<Dict*>{items[0], items[1], items[2]}));
  EXPECT_EQ(dictlist_size(l), 2);
  dictlist_release(l);
}

// ---- class registry -----------------------------------------------------------------------------

struct RegistryFixture : ::testing::Test {
  Allocator* a = allocator_new(65536, 4096);
  ClassRegistry* r = nullptr;
  // Made-up addresses that serve as identities. They work only as long as the registry stores and
  // returns the library pointer without reading through it.
  Library* lib1 = reinterpret_cast<Library*>(uintptr_t(0x1000));
  Library* lib2 = reinterpret_cast<Library*>(uintptr_t(0x2000));
  void SetUp() override { ASSERT_EQ(registry_alloc(&r, a), VUX_OK); }
  void TearDown() override {
    registry_free(&r, a);
    allocator_release(a);
  }
  // Registers recs for lib and returns whether the registry reported duplicates. The all-zero
  // record ends the table and is appended before registration, because push_back can move the
  // records and the registry keeps addresses inside them.
  bool add(const std::vector<VuxClassInfo>& recs, Library* lib) {
    tables.push_back(recs);
    tables.back().push_back(VuxClassInfo{});
    bool dup = false;
    EXPECT_EQ(registry_add_table(r, a, tables.back().data(), lib, &dup), VUX_OK);
    return dup;
  }
  // The lookup hands back the address of the clsid inside the registered record, so comparing
  // addresses, not ids, finds the exact record that won. -1 means nothing is registered, -2 that
  // the address belongs to no table added here.
  int32_t version_of(const VuxGuid& c, const VuxGuid& i) {
    const VuxGuid* reg = nullptr;
    if (!registry_lookup(r, c, i, &reg)) return -1;
    for (auto& t : tables)
      for (auto& rec : t)
        if (&rec.clsid == reg) return rec.class_version;
    return -2;
  }
  // Keeps the registered records alive until after TearDown has freed the registry. When the outer
  // vector grows, the inner ones are moved and their records stay at the same addresses.
  std::vector<std::vector<VuxClassInfo>> tables;
};

TEST_F(RegistryFixture, NewerVersionsSweepOlderOnesInEitherOrder) {
  const VuxGuid x = G(10), y = G(20), i1 = G(100), i2 = G(200);
  add({{x, 1, kIidClassFactory, 1}, {x, 1, i1, 1}, {x, 1, i2, 1}}, lib1);
  // Version 2 leaves out i2 on purpose: if i2 could still be found, part of version 1 would have
  // survived.
  add({{x, 2, kIidClassFactory, 1}, {x, 2, i1, 1}}, lib2);
  EXPECT_EQ(version_of(x, i1), 2);
  EXPECT_EQ(version_of(x, i2), -1);  // every registration of version 1 is gone
  add({{y, 2, i1, 1}}, lib2);
  // i2 is refused too, although version 2 offers nothing for it, so the version is judged per
  // class and not per interface.
  add({{y, 1, i1, 1}, {y, 1, i2, 1}}, lib1);  // older, after: refused
  EXPECT_EQ(version_of(y, i1), 2);
  EXPECT_EQ(version_of(y, i2), -1);
  EXPECT_EQ(registry_lookup(r, y, i1, nullptr), lib2);
}

TEST_F(RegistryFixture, TiesDuplicatesAndTheAnyClassFallback) {
  const VuxGuid x = G(10), i1 = G(100), any_iid = G(300);
  std::vector<VuxClassInfo> t = {{x, 1, kIidClassFactory, 1}, {x, 1, i1, 1}};
  EXPECT_FALSE(add(t, lib1));
  EXPECT_TRUE(add(t, lib2));  // the same table again: duplicates, the later one holds
  EXPECT_EQ(registry_lookup(r, x, i1, nullptr), lib2);
  // Without versions a later registration replaces an earlier one quietly.
  EXPECT_FALSE(add({{G(11), 0, i1, 0}}, lib1));
  EXPECT_FALSE(add({{G(11), 0, i1, 0}}, lib2));
  EXPECT_EQ(registry_lookup(r, G(11), i1, nullptr), lib2);
  add({{kClsidAnyClass, 0, any_iid, 0}}, lib1);
  const VuxGuid* reg = nullptr;
  // x has no registration for any_iid, so the lookup falls back to the any-class entry. The
  // returned id is that entry's own and not x, which lets a caller tell the two cases apart.
  EXPECT_EQ(registry_lookup(r, x, any_iid, &reg), lib1);
  ASSERT_NE(reg, nullptr);
  EXPECT_TRUE(guid_equal(*reg, kClsidAnyClass));
  EXPECT_EQ(registry_lookup(r, G(99), G(98), &reg), nullptr);
  EXPECT_FALSE(add({}, lib1));  // an empty table adds nothing
}

// ---- registry cache file ------------------------------------------------------------------------

struct CacheFixture : ::testing::Test {
  Allocator* a = allocator_new(65536, 4096);
  StringPool* pool = nullptr;
  Cache* c = nullptr;
  void SetUp() override {
    ASSERT_EQ(strpool_new(&pool), VUX_OK);
    c = cache_new(a, nullptr, pool);
    ASSERT_NE(c, nullptr);
  }
  // The cache was built on the pool and the allocator, so it is released before both.
  void TearDown() override {
    cache_release(c);
    strpool_free(pool);
    allocator_release(a);
  }
};

// Copies the bytes in the machine's own order, which is little-endian only on a little-endian
// machine.
std::vector<uint8_t> le32(int32_t v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// A cache file: the signature, one name ("N", number 1), then one folder dictionary with the
// given count, capacity and entry, and the end markers.
std::vector<uint8_t> cache_bytes(int32_t count, int32_t capacity, uint32_t name_number, uint16_t length,
                                 uint8_t kind, uint16_t pool_length = 2) {
  std::vector<uint8_t> f = {'V', 'u', 'x', 'C', 'a', 'c', 'h', 'e', 'W', 'i', 'n', '3', '2', '_', '3', '2'};
  auto put = [&](const std::vector<uint8_t>& b) { f.insert(f.end(), b.begin(), b.end()); };
  put(le32(1));
  put(le32(1));
  // The default length 2 covers "N" and its terminator. Those two bytes are written whatever the
  // length says, so 300 claims far more than the file holds.
  f.push_back(static_cast<uint8_t>(pool_length));
  f.push_back(static_cast<uint8_t>(pool_length >> 8));
  f.push_back('N');
  f.push_back(0);
  put(le32(count));
  put(le32(capacity));
  // Writes as many entries as count states, so in the case with count 6 and capacity 4 only the
  // capacity is wrong. The value is 5 in four bytes for any length and kind.
  for (int i = 0; i < count; ++i) {
    put(le32(static_cast<int32_t>(name_number)));
    put(le32(5));
    f.push_back(static_cast<uint8_t>(length));
    f.push_back(static_cast<uint8_t>(length >> 8));
    f.push_back(kind);
    f.push_back(1);
  }
  put(le32(-1));  // no files
  put(le32(-1));  // end of folders
  return f;
}

TEST_F(CacheFixture, DamagedFilesAreRefusedWholeAndLeaveAnEmptyRegistry) {
  std::string text;
  // An undamaged file is read first, so the refusals below can be put down to the one thing each
  // case changes. Each temporary vector lives until the call returns, which keeps the data pointer
  // valid; the second is built only for its size, which doesn't depend on the kind.
  ASSERT_EQ(plux_cache_describe(cache_bytes(1, 1, 1, 4, VUX_KIND_INT).data(), cache_bytes(1, 1, 1, 4, 3).size(), &text),
            VUX_OK);
  EXPECT_NE(text.find("N: integer 5"), std::string::npos) << text;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    VuxResult want;
  } cases[] = {
      {"wrong signature", std::vector<uint8_t>(16, 'x'), VUX_E_IO},
      {"short file", {'V', 'u', 'x'}, VUX_E_IO},
      {"count beyond capacity", cache_bytes(6, 4, 1, 4, 3), VUX_E_IO},
      {"unknown name number", cache_bytes(1, 1, 7, 4, 3), VUX_E_BAD_STATE},
      {"name number 0", cache_bytes(1, 1, 0, 4, 3), VUX_E_BAD_STATE},
      {"object entry stored", cache_bytes(1, 1, 1, 4, VUX_KIND_OBJECT), VUX_E_IO},
      {"wrong fixed length", cache_bytes(1, 1, 1, 8, VUX_KIND_INT), VUX_E_IO},
      {"kind 13", cache_bytes(1, 1, 1, 4, 13), VUX_E_IO},
      {"name longer than 260", cache_bytes(1, 1, 1, 4, 3, 300), VUX_E_IO},
      {"huge capacity", cache_bytes(0, 30000, 1, 4, 3), VUX_E_IO},
  };
  for (Case& k : cases) {
    // One cache takes all the loads in turn, so a refused file must not hinder the next. An
    // unresolved name number gives VUX_E_BAD_STATE, while damage to the layout gives VUX_E_IO.
    EXPECT_EQ(cache_load_bytes(c, k.bytes.data(), k.bytes.size()), k.want) << k.what;
    EXPECT_EQ(cache_folders(c)->head, nullptr) << k.what;
  }
  // Cut anywhere, the file reads as damaged or ended, never as a registry.
  const auto whole = cache_bytes(1, 1, 1, 4, VUX_KIND_INT);
  // Tries each shorter length from 0 up to one byte less than the whole, so even a file that lacks
  // only the last byte of its end marker is refused.
  for (size_t n = 0; n < whole.size(); ++n) {
    const VuxResult r = cache_load_bytes(c, whole.data(), n);
    EXPECT_TRUE(r == VUX_E_END_OF_FILE || r == VUX_E_IO) << n;
    EXPECT_EQ(cache_folders(c)->head, nullptr) << n;
  }
}

}  // namespace
