// Symbol dictionary: numbering, case rules, cutting, detach and attach, damaged storage.
#include "script/lang/symdict.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string name_of(int32_t n) {
  char buf[64];
  return symbol_name(n, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
}

// The symbol_* functions work on one shared dictionary, which is created and dropped around each
// test so that numbering starts at 1 again. Tests that declare their own SymbolDictionary do not
// touch it.
class SymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(symdict_create(), 0); }
  void TearDown() override { symdict_term(); }
};

TEST_F(SymbolsTest, NumbersAndCaseRules) {
  EXPECT_EQ(symdict_create(), 0);  // a second create keeps the instance
  EXPECT_EQ(symbol_from_name("Done", 0), 1);
  EXPECT_EQ(symbol_from_name("done", 0), 1);
  EXPECT_EQ(symbol_from_name("DONE", 0), 1);
  EXPECT_EQ(name_of(1), "Done");  // reads back as first written
  EXPECT_EQ(symbol_from_name("Other", 0), 2);
  EXPECT_EQ(symbol_from_name("", 0), 0);
  EXPECT_EQ(name_of(0), "<none>");
  EXPECT_EQ(name_of(3), "<none>");
  // Three bytes hold two characters and the terminator, so "Other" is cut to "Ot" and the call
  // still reports success.
  char small[3];
  EXPECT_EQ(symbol_name(2, small, sizeof small), 1);
  EXPECT_STREQ(small, "Ot");
}

TEST_F(SymbolsTest, CutAtIdentifier) {
  struct Case {
    const char* text;
    const char* symbol;  // null: no symbol
  };
  for (const Case& c : {Case{"Done Now", "Done"}, Case{"_x1+2", "_x1"}, Case{"9lives", nullptr},
                        Case{" lead", nullptr}, Case{"done", "Done"}}) {
    // With 1 as second argument the text is cut at the first character that cannot belong to an
    // identifier: "_x1+2" gives "_x1". A text that does not begin like an identifier gives 0.
    int32_t n = symbol_from_name(c.text, 1);
    if (!c.symbol) {
      EXPECT_EQ(n, 0) << c.text;
      continue;
    }
    ASSERT_NE(n, 0) << c.text;
    EXPECT_EQ(n, symbol_from_name(c.symbol, 0)) << c.text;
  }
  EXPECT_EQ(name_of(symbol_from_name("Done Now", 1)), "Done");
}

TEST_F(SymbolsTest, ManyNamesThenDetachAndAttach) {
  SymbolDictionary d;
  ASSERT_EQ(symdict_init(&d), 0);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(symdict_find_or_add(&d, ("Name" + std::to_string(i)).c_str()), i + 1);
  EXPECT_EQ(symdict_find(&d, "NAME1500"), 1501);
  MemHandle block, pool;
  uint32_t bsize = 0, used = 0;
  ASSERT_TRUE(symdict_detach(&d, &block, &bsize, &pool, &used));
  EXPECT_EQ(symdict_find(&d, "name1"), 0);
  SymbolDictionary e;
  ASSERT_EQ(symdict_init(&e), 0);
  // A zeroed block is refused, and the refusal takes over neither handle: the test frees junk
  // itself and attaches the same pool again just below.
  MemHandle junk = mem_alloc_handle(32, kMemMoveZero);
  EXPECT_FALSE(symdict_attach(&e, junk, 32, pool));
  mem_free_handle(junk);
  ASSERT_TRUE(symdict_attach(&e, block, bsize, pool));
  EXPECT_EQ(symdict_find(&e, "name1999"), 2000);
  char buf[16];
  EXPECT_EQ(symdict_name(&e, 7, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Name6");
  EXPECT_EQ(symdict_find_or_add(&e, "fresh"), 2001);
}

TEST_F(SymbolsTest, DamagedPoolReadsAsNoName) {
  SymbolDictionary d;
  ASSERT_EQ(symdict_init(&d), 0);
  ASSERT_EQ(symdict_find_or_add(&d, "alpha"), 1);
  MemHandle block, pool;
  uint32_t bsize = 0, used = 0;
  ASSERT_TRUE(symdict_detach(&d, &block, &bsize, &pool, &used));
  mem_free_handle(pool);
  // The block still knows symbol 1, so attaching succeeds and only the strings are missing. The
  // lookup then finds nothing, while symdict_name reports success and overwrites "x" with empty
  // text.
  MemHandle tiny = mem_alloc_handle(8, kMemMoveZero);  // a pool whose strings are gone
  ASSERT_TRUE(symdict_attach(&d, block, bsize, tiny));
  EXPECT_EQ(symdict_find(&d, "alpha"), 0);
  char buf[8] = "x";
  EXPECT_EQ(symdict_name(&d, 1, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
}

TEST(SymbolsNoDictionary, EverythingIsZero) {
  symdict_term();
  EXPECT_EQ(symbol_from_name("x", 0), 0);
  char buf[4] = "y";
  EXPECT_EQ(symbol_name(1, buf, sizeof buf), 0);
}

}  // namespace

namespace {

TEST_F(SymbolsTest, LongNamesKeepOneSymbol) {
  std::string longer(300, 'q');
  int32_t n = symbol_from_name(longer.c_str(), 0);
  ASSERT_NE(n, 0);
  EXPECT_EQ(symbol_from_name(longer.c_str(), 0), n);
  std::string prefix(255, 'q');
  // The 255-character prefix must get its own number; a dictionary that cut names to that length
  // would merge the two.
  EXPECT_NE(symbol_from_name(prefix.c_str(), 0), n);
}

}  // namespace
