// The variable-name index follows the running piece's world: loaded at its start-up, dropped
// when it is released, and left alone for any other file.
#include "fixture.h"

#include "script/script_init.h"
#include "script/vars/uservar.h"
#include "script/vars/varstore.h"

using namespace q5test;

namespace {

class WorldVarIndex : public RecordTest {
 protected:
  // A piece declaring A (1) and B (2) whose stored name index (word 35) is an empty table, so a
  // lookup that goes through the loaded index misses names that walking the declarations finds.
  void SetUp() override {
    RecordTest::SetUp();
    script_services_install();
    PieceDescription d;
    d.root.title = "Piece";
    d.variables = {{1, "A", {}}, {2, "B", {}}};
    d.variable_index = false;
    d.records = {{200, 35, std::vector<uint8_t>(14, 0)}};
    d.index_words = {{kIdxVarIndex, 200}};
    ASSERT_EQ(build(d, "v.q5r"), 0);
    ASSERT_EQ(open("v.q5r", 1, 0, kKindPiece), 0);
  }
  void TearDown() override {
    RecordTest::TearDown();
    vars_set_current_piece_slot(1);
  }
};

TEST_F(WorldVarIndex, LoadedAtStartUpAndDroppedOnReleaseForTheRunningPieceOnly) {
  constexpr int32_t kCtx = 1 << 16;
  const struct {
    const char* what;
    int current;   // the running piece's slot
    bool attach;   // start-up of the world's modules, not only the open
    bool reopen;   // released, then opened again without start-up
    int want;      // id found for "b"
  } cases[] = {
      {"start-up of the running piece loads the stored index", 1, true, false, 0},
      {"an open without start-up loads nothing", 1, false, false, 2},
      {"another file's start-up loads nothing", 2, true, false, 2},
      {"releasing the running piece drops its index", 1, true, true, 2},
  };
  for (const auto& c : cases) {
    vars_set_current_piece_slot(c.current);
    ASSERT_EQ(c.attach ? world_attach(1) : world_open(1), 0) << c.what;
    if (c.reopen) {
      world_release(1);
      ASSERT_EQ(world_open(1), 0) << c.what;
    }
    EXPECT_EQ(var_find_decl(kCtx, "b"), c.want) << c.what;
    EXPECT_EQ(var_find_decl(kCtx, "A"), c.want ? 1 : 0) << c.what;
    world_release(1);
    vars_set_current_piece_slot(1);
    varindex_drop(1);
  }
}

}  // namespace
