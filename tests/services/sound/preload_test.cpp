// Preload and Unload of a sound icon's stored data: its data records are paid from the memory the
// record cache has to spare, the walk stops at the first record that no longer fits (keeping what
// it loaded and giving minus the count), and Unload drops them again, but only for an icon whose
// header block is in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../engine/open_piece.h"
#include "build/moviebuild.h"
#include "foundation/memhandle.h"
#include "media/mediaholder.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace {

constexpr int kSoundKind = 10;
constexpr int kRecordBytes = 60000;
constexpr int32_t kMain = 0x10001, kTune = 0x10007;
constexpr int kPreload = kSysFnFirst + 74, kUnload = kSysFnFirst + 180;

// "Main" (a map) holding "Tune", a sound whose data is two records of 60,000 bytes.
PieceDescription piece() {
  PieceDescription d;
  PieceIcon tune = icon(kSoundKind, "Tune");
  tune.props.emplace_back(35, movie_chunk_property({50000, 50001}));
  d.root = icon(6, "Main", {tune});
  for (uint16_t n : {uint16_t(50000), uint16_t(50001)}) {
    std::vector<uint8_t> body(kRecordBytes);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 131 + n);
    d.records.push_back(PieceRecord{n, -1, body});
  }
  return d;
}

int32_t call(int id, int32_t arg) {
  ExprValue a, r;
  value_init(&a);
  value_init(&r);
  value_set_int(arg, &a);
  sysfn_call_by_id(kMain, id, 1, &a, &r);
  const int32_t out = value_type(&r) == VT_INT ? value_int(&r) : -9999;
  value_free(&r);
  return out;
}

// Which of the sound's data records are in memory: "11", "10", "00".
std::string loaded() {
  RecordChunk c = node_chunk_get(NodeId(kTune));
  std::string s;
  for (int32_t i = 1; i <= chunk_count(c); ++i) s += chunk_record_in_memory(c, i) ? '1' : '0';
  node_chunk_free(c);
  return s;
}

bool header_block_loaded() { return node_header_loaded(NodeId(kTune)) != 0; }

struct SoundPreload : ::testing::Test {
  int32_t saved_budget = MemoryBudget;
  void TearDown() override { MemoryBudget = saved_budget; }
  // A memory budget that leaves `spare` bytes to Preload once its own reserve is taken.
  static void leave_spare(int64_t spare) {
    MemoryBudget = int32_t(int64_t(rec_cache_bytes()) - rec_lru_bytes() + 65536 + spare);
  }
};

TEST_F(SoundPreload, TheDataRecordsArePaidForAndTheWalkStopsAtTheFirstThatDoesNotFit) {
  OpenPiece p(piece(), "sound_preload", media_holder_install);
  ASSERT_TRUE(p.ok());
  // The icons' blocks are in memory already: only the data records are paid for.
  (void)node_is_valid(NodeId(kTune));
  uint16_t len = 0;
  node_prop_unlock(NodeId(kTune), 35, 0, node_prop_lock(NodeId(kTune), 35, &len));
  ASSERT_EQ(loaded(), "00");

  struct Case {
    int64_t spare;
    int32_t named;
    int32_t result;
    const char* records;
  } cases[] = {
      {kRecordBytes - 1, kTune, 0, "00"},           // not even the first: nothing counted
      {kRecordBytes + kRecordBytes / 2, kMain, -1, "10"},  // the map counted, the sound stopped
      {2 * kRecordBytes, kMain, 2, "11"},           // both fit
  };
  for (const Case& c : cases) {
    ASSERT_EQ(call(kUnload, kTune), 0);
    ASSERT_EQ(loaded(), "00");
    leave_spare(c.spare);
    EXPECT_EQ(call(kPreload, c.named), c.result) << c.spare;
    MemoryBudget = saved_budget;
    EXPECT_EQ(loaded(), c.records) << c.spare << ": what was loaded stays loaded";
  }
}

TEST_F(SoundPreload, UnloadLeavesAnIconWhoseHeaderBlockIsNotInMemory) {
  OpenPiece p(piece(), "sound_unload", media_holder_install);
  ASSERT_TRUE(p.ok());
  leave_spare(1 << 22);
  ASSERT_EQ(call(kPreload, kTune), 1);
  MemoryBudget = saved_budget;
  ASSERT_EQ(loaded(), "11");
  // Its header block dropped: Unload neither reads it back nor touches the sound's records.
  node_blocks_release(1);
  ASSERT_FALSE(header_block_loaded());
  EXPECT_EQ(call(kUnload, kTune), 0);
  EXPECT_FALSE(header_block_loaded());
  EXPECT_EQ(call(kUnload, kMain), 0);
  EXPECT_FALSE(header_block_loaded());
  EXPECT_EQ(loaded(), "11");
  // In memory again: released.
  ASSERT_TRUE(node_is_valid(NodeId(kTune)));
  EXPECT_EQ(call(kUnload, kTune), 0);
  EXPECT_EQ(loaded(), "00");
}

}  // namespace
