// Many symbols: lookups and adds stay exact (case rules, numbering, first spelling) when the
// dictionary's chains are long, and the stored block stays one that a plain chain walk reads,
// also after it has been handed out and attached again.
#include <gtest/gtest.h>

#include <string>

#include "foundation/hashtbl.h"
#include "script/lang/symdict.h"

namespace {

constexpr int kNames = 40000;  // about 80 names per chain of the 509 primary slots

std::string name(int i) { return "Sym" + std::to_string(i); }
std::string shouted(int i) { return "SYM" + std::to_string(i); }

TEST(SymbolsMany, LongChainsKeepNumbersCaseAndTheStoredBlock) {
  SymbolDictionary d;
  ASSERT_EQ(symdict_init(&d), 0);
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(symdict_find_or_add(&d, name(i).c_str()), i + 1) << i;
  for (int i = 0; i < kNames; i += 97) {
    EXPECT_EQ(symdict_find_or_add(&d, shouted(i).c_str()), i + 1);
    // The block itself (as the saved snapshot keeps it) finds every name by its chain.
    uint32_t id = 0;
    ASSERT_TRUE(symblock_find(&d.block, shouted(i).c_str(), 0, &id)) << i;
    EXPECT_EQ(id, uint32_t(i + 1));
  }
  char buf[32];
  ASSERT_EQ(symdict_name(&d, 12346, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Sym12345");  // the first spelling

  MemHandle block, pool;
  uint32_t bsize = 0, used = 0;
  ASSERT_TRUE(symdict_detach(&d, &block, &bsize, &pool, &used));
  EXPECT_EQ(symdict_find(&d, "sym1"), 0);
  SymbolDictionary e;
  ASSERT_EQ(symdict_init(&e), 0);
  ASSERT_TRUE(symdict_attach(&e, block, bsize, pool));
  EXPECT_EQ(symdict_find(&e, "sym39999"), kNames);
  EXPECT_EQ(symdict_find_or_add(&e, "SYM7"), 8);           // no second symbol for an attached name
  EXPECT_EQ(symdict_find_or_add(&e, "fresh"), kNames + 1);  // numbering goes on
  uint32_t id = 0;
  ASSERT_TRUE(symblock_find(&e.block, "FRESH", 0, &id));
  EXPECT_EQ(id, uint32_t(kNames + 1));
}

}  // namespace
