// The record manager: use counts, the LRU list, taking, deleting while held, record numbers and
// packing.
#include <algorithm>

#include "fixture.h"
#include "foundation/services.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recpack.h"
#include "storage/records/recspace.h"

using namespace q5test;

namespace {

class RecManager : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    ASSERT_EQ(open("m.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
    for (uint32_t n = 2; n <= 12; ++n) ASSERT_EQ(put(rec_id(23, n), -2, std::vector<uint8_t>(40 + n, uint8_t(n))), 0);
    ASSERT_EQ(rec_file_save(23), 0);  // clean bodies leave the cache
  }
  static uint32_t uses(RecordId id) {
    RecordCacheEntry* e;
    return rec_cache_find(id, &e) ? e->uses : 0;
  }
  static bool on_lru(RecordId id) {
    RecordCacheEntry* e;
    return rec_cache_find(id, &e) && (e->flags & kCacheOnLru);
  }
};

TEST_F(RecManager, UseCountsAndTheLruList) {
  const RecordId id = rec_id(23, 4);
  EXPECT_EQ(rec_cache_find(id, nullptr), 0);
  MemHandle a = rec_load(id), b = rec_load(id);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(uses(id), 2u);
  rec_release(id, 0);
  EXPECT_EQ(uses(id), 1u);
  EXPECT_FALSE(on_lru(id));
  rec_release(id, 0);
  EXPECT_TRUE(on_lru(id));
  EXPECT_EQ(rec_lru_bytes(), int32_t(44));
  EXPECT_EQ(rec_load(id), a);  // back from the list
  EXPECT_FALSE(on_lru(id));
  rec_release(id, 1);
  EXPECT_TRUE(on_lru(id));
  EXPECT_EQ(rec_discard(id), 1);
  EXPECT_EQ(rec_cache_find(id, nullptr), 0);
  EXPECT_EQ(rec_discard(id), 0);
}

TEST_F(RecManager, LruLimitsAndTheOldestGoesFirst) {
  struct Case {
    int16_t set;
    int limit;
  } limits[] = {{5000, 1000}, {-3, 0}, {2, 2}};
  for (const auto& c : limits) {
    rec_lru_set_limit(c.set);
    EXPECT_EQ(rec_lru_limit(), c.limit);
  }
  rec_lru_set_limit(2);
  for (uint32_t n = 2; n <= 8; ++n) {
    ASSERT_TRUE(rec_load(rec_id(23, n)));
    rec_release(rec_id(23, n), 0);
  }
  EXPECT_LE(rec_lru_count(), 3);  // at most limit + 1
  EXPECT_TRUE(on_lru(rec_id(23, 8)));
  EXPECT_FALSE(on_lru(rec_id(23, 2)));
  rec_lru_set_limit(0);
  EXPECT_LE(rec_lru_count(), 1);
  ASSERT_TRUE(rec_load(rec_id(23, 9)));
  rec_release(rec_id(23, 9), 0);
  EXPECT_LE(rec_lru_count(), 1);
  rec_lru_set_limit(500);
  EXPECT_EQ(rec_purge_lru_all() >= 0, true);
  EXPECT_EQ(rec_lru_count(), 0);
}

TEST_F(RecManager, DirtyRecordsAreNeverPurged) {
  const RecordId id = rec_id(23, 3);
  ASSERT_EQ(put(id, -2, {1, 2, 3}), 0);
  EXPECT_FALSE(on_lru(id));
  EXPECT_EQ(rec_purge_lru_all(), 0);
  EXPECT_EQ(get(id), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(RecManager, TakeGivesTheBodyOrACopy) {
  const RecordId id = rec_id(23, 5);
  MemHandle a = rec_load(id);
  rec_release(id, 0);
  MemHandle t = rec_take(id);  // nobody else holds it: the block itself leaves the cache
  EXPECT_EQ(t, a);
  EXPECT_EQ(rec_cache_find(id, nullptr), 0);
  mem_free_handle(t);
  MemHandle b = rec_load(id);
  MemHandle c = rec_take(id);  // a second user holds it: a copy
  EXPECT_NE(c, b);
  EXPECT_EQ(handle_bytes(c), handle_bytes(b));
  EXPECT_EQ(uses(id), 1u);
  mem_free_handle(c);
  rec_release(id, 0);
}

TEST_F(RecManager, DeletingAHeldBodyKeepsItUntilTheLastRelease) {
  const RecordId id = rec_id(23, 6);
  MemHandle a = rec_load(id);
  ASSERT_TRUE(rec_load(id));
  const std::vector<uint8_t> before = handle_bytes(a);
  rec_delete(id);
  EXPECT_EQ(rec_dir_value(id, 1), 0u);
  EXPECT_EQ(rec_orphan_count(), 1);
  EXPECT_EQ(handle_bytes(a), before);  // still readable by its holders
  rec_release(id, 0);
  EXPECT_EQ(handle_bytes(a), before);
  rec_release(id, 0);
  EXPECT_EQ(rec_orphan_count(), 0);
}

TEST_F(RecManager, UseCountsDoNotWrap) {
  const RecordId id = rec_id(23, 7);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(rec_load(id));
  EXPECT_EQ(uses(id), 300u);
  for (int i = 0; i < 299; ++i) rec_release(id, 0);
  EXPECT_FALSE(on_lru(id));
  rec_release(id, 0);
  EXPECT_TRUE(on_lru(id));
}

TEST_F(RecManager, WritingTheCachedBlockNeitherCopiesNorFrees) {
  const RecordId id = rec_id(23, 8);
  MemHandle a = rec_load(id);
  ASSERT_EQ(rec_write(id, -2, a, mem_handle_size(a)), 0);
  EXPECT_EQ(rec_peek(id), a);
  rec_release(id, 0);
}

TEST_F(RecManager, RecordNumbers) {
  EXPECT_EQ(rec_free_number(rec_id(23, 2)), 13);  // 2..12 are used
  EXPECT_EQ(rec_free_number(rec_id(23, 20)), 20);
  ASSERT_EQ(put(rec_id(23, 65535), -2, {1}), 0);
  EXPECT_EQ(rec_free_number(rec_id(23, 65535)), 0);
  EXPECT_EQ(rec_last_error, kErrTooMany);
  RecordRef r;
  ASSERT_EQ(recref_alloc(&r, 23, -2), 0);
  EXPECT_EQ(rec_id_number(r.id), 13);
  RecordRef n{1, -2, rec_id(23, 30)};
  EXPECT_EQ(recref_new(&n), 30);
  EXPECT_EQ(rec_dir_value(rec_id(23, 30), 1), 0u);
  ASSERT_EQ(open_memory(5), 0);
  ASSERT_EQ(recref_alloc(&r, 5, 2), 0);
  EXPECT_EQ(rec_id_number(r.id), 2);  // record 1 is never handed out
  rec_last_error = 7;
  EXPECT_FALSE(rec_load(rec_id(5, 99)));
  EXPECT_EQ(rec_last_error, 0);
}

TEST_F(RecManager, PackingRules) {
  ASSERT_EQ(open_memory(1), 0);
  ASSERT_EQ(open_memory(25), 0);
  struct Case {
    const char* what;
    int slot;
    int16_t type;
    std::vector<uint8_t> body;
    uint16_t packing;
  };
  const Case cases[] = {
      {"zeros of a converted type", 1, 2, std::vector<uint8_t>(100, 0), kPackZlib},
      {"random bytes stay plain", 1, 2, {0x9c, 0x13, 0xf7, 0x01, 0x55, 0xaa, 0x3c, 0xe1, 0x07, 0x88}, kPackPlain},
      {"property block in slot 1", 1, 37, std::vector<uint8_t>(100, 0), kPackPlain},
      {"property block in slot 25", 25, 37, std::vector<uint8_t>(100, 0), kPackZlib},
      {"untyped", 1, -1, std::vector<uint8_t>(100, 0), kPackPlain},
      {"type without converter", 1, 45, std::vector<uint8_t>(100, 0), kPackPlain},
      {"empty", 1, 2, {}, kPackPlain},
  };
  uint32_t n = 2;
  for (const auto& c : cases) {
    const RecordId id = rec_id(c.slot, n++);
    ASSERT_EQ(put(id, c.type, c.body), 0) << c.what;
    RecordDirEntry e;
    ASSERT_TRUE(rec_dir_lookup(id, &e, nullptr)) << c.what;
    EXPECT_EQ(e.packing, c.packing) << c.what;
    EXPECT_EQ(e.unpacked_length, c.body.size()) << c.what;
    if (c.packing == kPackZlib) {
      EXPECT_LT(e.stored_length, c.body.size()) << c.what;
    }
    EXPECT_EQ(get(id), c.body) << c.what;
  }
}

TEST_F(RecManager, PackedBodyMustInflateToExactlyItsLength) {
  std::vector<uint8_t> zeros(100, 0);
  MemHandle src = bytes_handle(zeros), packed;
  uint32_t len = 100;
  ASSERT_EQ(rec_codec_zlib(src, 100, &packed, &len, 1), 0);
  RecordBody b;
  b.packing = kPackZlib;
  b.body = packed;
  b.stored_length = len;
  struct Case {
    uint32_t unpacked;
    int32_t want;
  } cases[] = {{100, 0}, {99, kErrDamaged}, {101, kErrDamaged}, {0x7FFFFFF0, kErrDamaged}};
  for (const auto& c : cases) {
    b.unpacked_length = c.unpacked;
    MemHandle out;
    EXPECT_EQ(rec_body_decompress(&b, &out), c.want) << c.unpacked;
    if (out) {
      EXPECT_EQ(handle_bytes(out), zeros);
      mem_free_handle(out);
    }
    EXPECT_EQ(rec_inflate_bytes(mem_addr_as<uint8_t>(packed), len, c.unpacked, &out), c.want) << c.unpacked;
    if (out) {
      EXPECT_EQ(handle_bytes(out), zeros);
      mem_free_handle(out);
    }
  }
  mem_free_handle(src);
  mem_free_handle(packed);
}

TEST_F(RecManager, DamagedStreamsAreRefused) {
  std::vector<uint8_t> text;
  for (int i = 0; i < 400; ++i) text.push_back(uint8_t("flowline icon "[i % 14]));
  MemHandle src = bytes_handle(text), packed;
  uint32_t len = uint32_t(text.size());
  ASSERT_EQ(rec_codec_zlib(src, len, &packed, &len, 1), 0);
  const std::vector<uint8_t> stream = handle_bytes(packed);
  mem_free_handle(src);
  mem_free_handle(packed);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t want;
  } cases[] = {
      {"intact", {stream.begin(), stream.begin() + len}, 0},
      {"wrong check value", {stream.begin(), stream.begin() + len}, kErrDamaged},
      {"cut short", {stream.begin(), stream.begin() + len - 3}, kErrDamaged},
      {"bad header", {stream.begin(), stream.begin() + len}, kErrDamaged},
      {"bytes after the stream's end are not part of it", {stream.begin(), stream.begin() + len}, 0},
  };
  cases[1].bytes.back() ^= 0x40;
  cases[3].bytes[0] ^= 0x01;
  cases[4].bytes.push_back(0x55);
  for (const auto& c : cases) {
    MemHandle out;
    EXPECT_EQ(rec_inflate_bytes(c.bytes.data(), uint32_t(c.bytes.size()), uint32_t(text.size()), &out), c.want) << c.what;
    if (out) {
      EXPECT_EQ(handle_bytes(out), text) << c.what;
      mem_free_handle(out);
    }
  }
}

}  // namespace

namespace {

TEST_F(RecManager, CacheHoldsAtMost1024Plus4000Entries) {
  ASSERT_EQ(open_memory(5), 0);  // dirty bodies of a store without a file can never be purged
  const std::vector<uint8_t> one{1};
  int32_t r = 0;
  uint32_t n = 2;
  for (; n < 6000 && r == 0; ++n) r = put(rec_id(5, n), -1, one);
  EXPECT_EQ(r, kErrTooMany);
  // Entries already present: the 13 clean records of slot 23 went at the save, so the store
  // itself fills the table.
  EXPECT_GE(n - 3, uint32_t(kCacheHashSize + kCacheOverflowMax) - 20);
  EXPECT_LE(n - 3, uint32_t(kCacheHashSize + kCacheOverflowMax));
}

}  // namespace

namespace {
// The guards give back exactly the use they took; a kept use and a changed field outlive them.
TEST_F(RecManager, GuardsReleaseWhatTheyTook) {
  const RecordId id = rec_id(23, 5);
  MemHandle kept{};
  {
    RecordUse a(id);
    ASSERT_TRUE(a);
    RecordUse b(id);
    EXPECT_EQ(uses(id), 2u);
    kept = b.keep();
  }
  EXPECT_EQ(uses(id), 1u) << "the kept use stays with its owner";
  EXPECT_EQ(kept, rec_peek(id));
  rec_release(id, 0);
  EXPECT_EQ(uses(id), 0u);
  {
    RecordUse none(rec_id(23, 99));
    EXPECT_FALSE(none);
  }

  const RecordId f = rec_id(23, 30);
  ASSERT_EQ(fg_set_block(f, 2, 7, "\x01\x02\x03\x04", 4), 0);
  {
    FieldLock lock(f, 7);
    ASSERT_TRUE(lock);
    ASSERT_EQ(lock.length(), 4);
    lock.data()[0] = 9;
    lock.mark_changed();
    FieldLock moved(std::move(lock));
    EXPECT_FALSE(lock);
    EXPECT_EQ(uses(f), 1u);
  }
  EXPECT_EQ(uses(f), 0u);
  uint8_t buf[4] = {};
  EXPECT_EQ(fg_get_block(f, 7, buf, sizeof buf), 4);
  EXPECT_EQ(buf[0], 9);
  FieldLock absent(f, 8);
  EXPECT_FALSE(absent);
  EXPECT_EQ(uses(f), 0u);
}
}  // namespace

namespace {
uint32_t g_cached_bytes = 0, g_asked = 0;
TEST_F(RecManager, MemoryPressureAsksTheBitmapCacheForWhatTheRecordsLeave) {
  const PresentationServices saved = presentation_services();
  PresentationServices fake = saved;
  fake.bitmap_cache_bytes = [] { return g_cached_bytes; };
  fake.bitmap_cache_free_bytes = [](uint32_t bytes) {
    g_asked = bytes;
    const uint32_t freed = std::min(bytes, g_cached_bytes);
    g_cached_bytes -= freed;
    return freed;
  };
  services_install(fake);
  const int32_t budget = MemoryBudget;
  rec_purge_lru_all();
  ASSERT_EQ(rec_cache_find(rec_id(23, 4), nullptr), 0);
  MemoryBudget = 500 + rec_loaded_bytes;
  // Nothing idle to purge: the whole excess (cache + loaded + the new body - budget) is asked of
  // the cache.
  g_cached_bytes = 1000;
  g_asked = 0;
  ASSERT_TRUE(rec_load(rec_id(23, 4)));
  EXPECT_EQ(g_asked, uint32_t(1000 + 44 - 500));
  rec_release(rec_id(23, 4), 0);
  // Within the budget the cache is left alone.
  g_cached_bytes = 100;
  g_asked = 0;
  ASSERT_TRUE(rec_load(rec_id(23, 5)));
  EXPECT_EQ(g_asked, 0u);
  rec_release(rec_id(23, 5), 0);
  MemoryBudget = budget;
  services_install(saved);
}
}  // namespace

// A field rewritten with as many bytes as it held leaves exactly the file that storing the whole
// record again would: a run with fields of other sizes, a new field, a deleted one and a second
// record mixed in saves, before and after a save in between, the bytes (length and FNV-1a digest)
// the same run saved when every change stored its record whole; the rewritten values are what the
// file gives back; a rewrite after a save (the record then unchanged in memory) reaches the next
// save; and a slot that writes every change through to the disk has it there before any save.
TEST_F(RecordTest, FieldRewrittenInPlaceSavesTheBytesOfAWholeStore) {
  struct Step {
    uint32_t number;
    uint16_t tag;
    std::string bytes;  // empty: the field is deleted
  };
  const std::vector<Step> run1 = {
      {5, 3, "abcd"},  {5, 4, std::string(16, 'p')}, {6, 1, "other record"},      {5, 3, "wxyz"},
      {5, 4, std::string(16, 'q')}, {5, 3, "longer!"}, {5, 4, std::string(16, 'r')}, {5, 9, "new"},
      {5, 3, "LONGER!"}, {6, 1, "OTHER RECORD"}, {5, 9, ""}, {5, 4, std::string(16, 's')},
  };
  const std::vector<Step> run2 = {{5, 4, std::string(16, 't')}, {5, 3, "LAST!!!"}, {6, 1, "after saving"}};
  auto play = [](int slot, const std::vector<Step>& steps) {
    for (const Step& s : steps)
      ASSERT_EQ(fg_set_block(rec_id(slot, s.number), -2, s.tag, s.bytes.data(), uint32_t(s.bytes.size())), 0);
  };
  auto digest = [](const std::vector<uint8_t>& b) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
    return std::make_pair(b.size(), h);
  };
  ASSERT_EQ(open("rewrite.rec", 21, kOpenWritable, kKindUserRecords, 1), 0);
  play(21, run1);
  ASSERT_EQ(rec_file_save(21), 0);
  EXPECT_EQ(digest(read_bytes(host("rewrite.rec"))), std::make_pair(size_t(2048), uint64_t(0xa00685813880c8f6ull)));
  play(21, run2);
  ASSERT_EQ(rec_file_save(21), 0);
  EXPECT_EQ(digest(read_bytes(host("rewrite.rec"))), std::make_pair(size_t(2196), uint64_t(0x3caea5c7442d39c7ull)));
  ASSERT_EQ(rec_file_close(21), 0);
  ASSERT_EQ(open("rewrite.rec", 21, kOpenWritable, kKindUserRecords), 0);
  char buf[32] = {};
  EXPECT_EQ(fg_get_block(rec_id(21, 5), 4, buf, sizeof buf), 16);
  EXPECT_EQ(std::string(buf, 16), std::string(16, 't'));
  EXPECT_EQ(fg_get_block(rec_id(21, 5), 3, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "LAST!!!");
  EXPECT_EQ(fg_get_block(rec_id(21, 5), 9, buf, sizeof buf), 0);
  EXPECT_EQ(fg_get_block(rec_id(21, 6), 1, buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "after saving");

  // Written through: each same-size rewrite is on the disk at once.
  ASSERT_EQ(open("through.rec", 22, kOpenWritable | kOpenWriteThrough, kKindUserRecords, 1), 0);
  play(22, run1);
  ASSERT_EQ(rec_file_save(22), 0);
  for (const char* v : {"ZZZZZZZZZZZZZZZZ", "YYYYYYYYYYYYYYYY"}) {
    ASSERT_EQ(fg_set_block(rec_id(22, 5), -2, 4, v, 16), 0);
    const std::vector<uint8_t> disk = read_bytes(host("through.rec"));
    EXPECT_NE(std::search(disk.begin(), disk.end(), v, v + 16), disk.end()) << v;
  }
}
