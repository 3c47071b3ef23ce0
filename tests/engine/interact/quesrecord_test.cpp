// The run records of interactions go into the user records as 38-byte records (module slot 8: the
// array's block at offset 4 of its block, the set block at 6, the count at 46) and come back:
// try count, matched response, judgement, wait flag, both stopwatches, the last response time,
// the matched object, the force-capitals option and the pending erase list. Records written in
// the earlier form (a record block of slot 8 and an 18-byte judging state in the judging
// module's list) are still read; a damaged one is ignored. The stopwatches are held while the
// engine is suspended. The judgement stays across visits, and the word sets of incremental
// entries are kept in the judging module's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../open_piece.h"
#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/clock.h"
#include "foundation/idset.h"
#include "platform/win32/system.h"
#include "foundation/le_bytes.h"

namespace {

PieceDescription question_piece() {
  PieceIcon wrong = icon(kKindCalc, "Wrong");
  wrong.subtype = kRespButton;
  PieceIcon right = icon(kKindCalc, "Right");
  right.subtype = kRespButton;
  std::string why;
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"branch", 0}, {"judgement", 2}, {"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 20}})
    EXPECT_TRUE(piece_icon_set_field(&wrong, name, value, &why)) << why;
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"branch", 0}, {"judgement", 1}, {"left", 60}, {"top", 0}, {"right", 110}, {"bottom", 20}})
    EXPECT_TRUE(piece_icon_set_field(&right, name, value, &why)) << why;
  PieceIcon words = icon(kKindCalc, "red green blue");
  words.subtype = kRespEntry;
  PieceDescription d;
  d.root = icon(kKindMap, "Main", {icon(kKindInteraction, "Q", {wrong, right, words})});
  return d;
}

void step() {
  for (int i = 0; i < 200 && !flow_step(); ++i) {
  }
}

int send(int (*module)(ModuleRequest*), int32_t code, int16_t size, uint8_t* block) {
  ModuleRequest r{code, size, block};
  return module(&r);
}

// The stored record of an icon in the array that slot 8's block names; empty when none.
std::vector<uint8_t> stored_record(const uint8_t* block, int32_t icon) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ublock_read(le::u16(block + 4), &bytes));
  EXPECT_EQ(bytes.size(), size_t(le::u16(block + 46)) * kQuesRecordBytes);
  for (size_t i = 0; i + kQuesRecordBytes <= bytes.size(); i += kQuesRecordBytes)
    if (le::i32(bytes.data() + i) == icon) return {bytes.begin() + long(i), bytes.begin() + long(i + kQuesRecordBytes)};
  return {};
}

class QuesRecordTest : public testing::Test {
 protected:
  OpenPiece p{question_piece(), "quesrecord_test_", [] {
                interact_install();
                interact_reset();
              }, interact_reset};
  const int32_t inter = int32_t(node_id(1, 7)), wrong = int32_t(node_id(1, 8)), right = int32_t(node_id(1, 9)),
                words = int32_t(node_id(1, 10));
};

TEST_F(QuesRecordTest, SavedInTheStoredLayoutAndHeldWhileSuspended) {
  ASSERT_TRUE(p.ok());
  step();
  clock_advance_virtual(300);
  ASSERT_EQ(ques_enter_response(wrong, 1), 0);
  step();
  ques_set_object_matched(inter, wrong);
  ques_set_force_caps(inter, true);
  container_record(inter).pending = {uint16_t(5 << 2 | 1), uint16_t(9 << 2)};
  ASSERT_EQ(ques_judgement(inter), 2);
  ASSERT_EQ(ques_tries(inter), 1);
  const int32_t response_time = ques_response_time(inter);
  ASSERT_GE(response_time, 300);

  // Suspended: the time in the interaction stands still.
  ASSERT_EQ(send(container_module, kModSuspend, 0, nullptr), 0);
  const uint32_t before = ques_time_in(inter);
  clock_advance_virtual(500);
  EXPECT_EQ(ques_time_in(inter), before);

  // Saved while suspended, as every save is.
  uint8_t area[kModuleBufferBytes] = {};
  ASSERT_EQ(send(container_module, kModSave, 48, area), 0);
  ASSERT_EQ(send(container_module, kModResume, 0, nullptr), 0);
  clock_advance_virtual(100);
  EXPECT_GE(ques_time_in(inter), before + 100);
  EXPECT_EQ(le::u32(area), 0u);  // no handle on disk
  EXPECT_NE(le::u16(area + 6), 0);
  const std::vector<uint8_t> rec = stored_record(area, inter);
  ASSERT_EQ(rec.size(), size_t(kQuesRecordBytes));
  EXPECT_EQ(le::i32(rec.data() + 4), wrong);
  EXPECT_EQ(le::i16(rec.data() + 8), 1);
  const uint16_t flags = le::u16(rec.data() + 12);
  EXPECT_EQ(flags & 0x30, 2 << 4);  // judgement: wrong
  EXPECT_TRUE(flags & 0x2);         // force capitals
  EXPECT_TRUE(flags & 0x4);         // wait flag
  EXPECT_EQ(le::u32(rec.data() + 14), before);  // held: the elapsed time
  EXPECT_EQ(rec[18], 2);
  EXPECT_EQ(le::i32(rec.data() + 26), response_time);
  EXPECT_NE(le::u32(rec.data() + 30), 0u);  // a pending erase set is stored for it
  EXPECT_EQ(le::i32(rec.data() + 34), wrong);

  const uint32_t saved_in = ques_time_in(inter) - 100;
  ques_reset();
  container_record(inter) = ContainerRecord{};
  EXPECT_EQ(ques_judgement(inter), 0);
  EXPECT_FALSE(ques_force_caps(inter));
  ASSERT_EQ(send(container_module, kModRestore, 48, area), 0);
  EXPECT_EQ(ques_judgement(inter), 2);
  EXPECT_EQ(ques_tries(inter), 1);
  EXPECT_EQ(ques_matched(inter), wrong);
  EXPECT_EQ(ques_response_time(inter), response_time);
  EXPECT_EQ(ques_object_matched(inter), wrong);
  EXPECT_TRUE(ques_force_caps(inter));
  EXPECT_EQ(container_record(inter).pending, (std::vector<uint16_t>{uint16_t(5 << 2 | 1), uint16_t(9 << 2)}));
  EXPECT_GE(ques_time_in(inter), saved_in);
  EXPECT_LT(ques_time_in(inter), saved_in + 50);
}

TEST_F(QuesRecordTest, RecordsOfTheEarlierFormAreStillRead) {
  ASSERT_TRUE(p.ok());
  step();
  // Slot 8: {u16 block, u16 0, u32 size}; records of 34 bytes and their pending entries.
  std::vector<uint8_t> records(34 + 2, 0);
  le::put32(records.data(), uint32_t(inter));
  le::put32(records.data() + 4, 3);  // tries
  le::put32(records.data() + 8, uint32_t(right));
  le::put16(records.data() + 32, 1);
  le::put16(records.data() + 34, uint16_t(4 << 2 | 1));
  uint8_t area[kModuleBufferBytes] = {};
  const uint16_t block = rec_block_new();
  ASSERT_EQ(ublock_write(block, records.data(), uint32_t(records.size())), 0);
  le::put16(area, block);
  le::put32(area + 4, uint32_t(records.size()));

  // Slot 6: the judging state under the interaction's number + 0x8000; a short record, one for an
  // icon that is no interaction and an object that does not exist are not taken.
  uint8_t judge_area[kModuleBufferBytes] = {};
  ASSERT_EQ(send(judge_module, kModSave, 6, judge_area), 0);
  std::vector<uint8_t> bytes;
  const auto put = [&](uint16_t tag, std::vector<uint8_t> data) {
    const size_t at = bytes.size();
    bytes.resize(at + 4 + ((data.size() + 1) & ~size_t(1)), 0);
    le::put16(bytes.data() + at, tag);
    le::put16(bytes.data() + at + 2, uint16_t(data.size()));
    std::copy(data.begin(), data.end(), bytes.begin() + long(at + 4));
  };
  std::vector<uint8_t> state(kQuesStateBytes, 0);
  state[0] = 1;
  state[1] = 1 | 8;  // wait, force capitals
  le::put32(state.data() + 10, 250);
  le::put32(state.data() + 14, 0x0001FFFF);  // no such object
  put(0x8000 + 7, std::vector<uint8_t>(state.begin(), state.begin() + 5));
  put(0x8000 + 8, state);  // a response, not an interaction
  put(0x8000 + 7, state);
  bytes.resize(bytes.size() + 2, 0);
  ASSERT_EQ(ublock_write(le::u16(judge_area), bytes.data(), uint32_t(bytes.size())), 0);

  ques_reset();
  container_record(inter) = ContainerRecord{};
  ASSERT_EQ(send(judge_module, kModRestore, 6, judge_area), 0);
  ASSERT_EQ(send(container_module, kModRestore, 48, area), 0);
  EXPECT_EQ(ques_tries(inter), 3);
  EXPECT_EQ(ques_matched(inter), right);
  EXPECT_EQ(container_record(inter).pending, std::vector<uint16_t>{uint16_t(4 << 2 | 1)});
  EXPECT_EQ(ques_judgement(inter), 1);
  EXPECT_TRUE(ques_force_caps(inter));
  EXPECT_EQ(ques_response_time(inter), 250);
  EXPECT_EQ(ques_object_matched(inter), 0);
  EXPECT_EQ(ques_judgement(wrong), 0);

  // Saved again, they take the stored form.
  ASSERT_EQ(send(container_module, kModSave, 48, area), 0);
  EXPECT_NE(le::u16(area + 6), 0);
  const std::vector<uint8_t> rec = stored_record(area, inter);
  ASSERT_EQ(rec.size(), size_t(kQuesRecordBytes));
  EXPECT_EQ(le::i16(rec.data() + 8), 3);
  EXPECT_EQ(le::u16(rec.data() + 12) & 0x30, 1 << 4);
}

TEST_F(QuesRecordTest, JudgementStaysAcrossVisits) {
  ASSERT_TRUE(p.ok());
  step();
  ASSERT_EQ(ques_enter_response(wrong, 1), 0);
  step();
  ASSERT_EQ(ques_judgement(inter), 2);
  // Entered again: the first judged answer stays the interaction's judgement.
  flow_jump(inter, 0);
  step();
  ASSERT_EQ(flow_regs().icon, inter);
  EXPECT_EQ(ques_tries(inter), 0);
  EXPECT_EQ(ques_judgement(inter), 2);
  ASSERT_EQ(ques_enter_response(right, 1), 0);
  step();
  EXPECT_EQ(ques_judgement(inter), 2);
}

TEST_F(QuesRecordTest, IncrementalWordSetsAreKeptByTheJudgingModule) {
  ASSERT_TRUE(p.ok());
  step();
  MemHandle set = judge_word_set(words);
  ASSERT_TRUE(set);
  ASSERT_TRUE(set_add(set, uint16_t(1 << 10 | 1)));
  uint8_t area[kModuleBufferBytes] = {};
  ASSERT_EQ(send(judge_module, kModSave, 6, area), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ublock_read(le::u16(area), &bytes));
  // Under the interaction's number + 0x4000: a list with the set under the response's number.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(le::u16(bytes.data()), 0x4000 + 7);
  EXPECT_EQ(le::u16(bytes.data() + 4), 10);
  judge_reset();
  ASSERT_EQ(send(judge_module, kModRestore, 6, area), 0);
  set = judge_word_set(words);
  EXPECT_EQ(set_count(set), 1);
  EXPECT_TRUE(set_contains(set, uint16_t(1 << 10 | 1)));
  // Leaving the interaction drops them.
  ques_notify_responses(inter, kRqDeactivate);
  EXPECT_EQ(set_count(judge_word_set(words)), 0);
}

}  // namespace
