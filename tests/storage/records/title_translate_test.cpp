// Titles of a piece made with another character set: translated once through the character map
// before they are first read, shared titles once, their hashes renewed so that finding by title
// works on the translated text, and the set awaiting translation dropped afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "foundation/idset.h"
#include "foundation/services.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"

using namespace q5test;

namespace {

int g_translations = 0;
bool translate(char* text, int from, int to) {
  if (from != 2 || to != 1) return false;
  ++g_translations;
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) == 0x8E) *p = char(0xE9);  // e acute between the two sets
  return true;
}
bool active() { return true; }

class TitleTranslation : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    saved_ = presentation_services();
  }
  void TearDown() override {
    services_install(saved_);
    RecordTest::TearDown();
  }
  PresentationServices saved_;
};

std::vector<uint8_t> set_bytes(std::initializer_list<uint16_t> numbers) {
  MemHandle s = set_new();
  for (uint16_t n : numbers) EXPECT_TRUE(set_add(s, n));
  const auto* p = static_cast<const uint8_t*>(mem_addr(s));
  std::vector<uint8_t> out(p, p + set_byte_size(s));
  set_free(s);
  return out;
}

TEST_F(TitleTranslation, TitlesAreTranslatedOnceBeforeTheirFirstUse) {
  PieceDescription d;
  d.root.type = 6;
  d.root.title = "Main";
  PieceIcon a;
  a.number = 7;
  a.type = 8;
  a.title = "Caf\x8E";
  PieceIcon b = a;
  b.number = 8;
  b.title = "Plain";
  d.root.children = {a, b};
  d.records.push_back(PieceRecord{200, -1, set_bytes({7, 8})});
  d.index_words.push_back({39, 200});
  ASSERT_EQ(build(d, "t.q5r"), 0);
  ASSERT_EQ(open("t.q5r", 1, 0, kKindPiece), 0);
  ASSERT_EQ(world_attach(1), 0);
  PresentationServices p = saved_;
  p.charmap_translate = translate;
  p.charmap_active = active;
  services_install(p);
  g_translations = 0;
  char t[64] = {};
  node_get_title(node_id(1, 7), t, sizeof t);
  EXPECT_STREQ(t, "Caf\xE9");
  EXPECT_EQ(world_index_word(1, 39), 0);  // the set is gone
  EXPECT_EQ(g_translations, 2);
  node_get_title(node_id(1, 8), t, sizeof t);
  EXPECT_STREQ(t, "Plain");
  EXPECT_EQ(g_translations, 2);  // a second read translates nothing
  // The hash table follows the translated titles.
  EXPECT_EQ(node_find_by_title(1, "caf\xC9", 0, nullptr), node_id(1, 7));
}

}  // namespace
