// q5pack and q5dump on a piece's external-function declarations: a scripting plug-in's global
// handler is declared by the plug-in's name (the entry names it, the prototype is X) and shown as
// such; an ordinary function shows its entry and letters; a list cut short shows as damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../tool_test.h"

namespace {
using tooltest::kBin;
using tooltest::run;

class ExtFnDump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tooltest::built({"q5dump", "q5pack"})) GTEST_SKIP() << "tools not built";
    dir_ = tooltest::make_temp_dir("extfn_dump_test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  // Packs the piece with `extra` at the top level; the dump of every record, or q5pack's words.
  std::string pack_and_dump(const std::string& extra, int* pack_status = nullptr) {
    std::ofstream y(dir_ + "/p.yaml");
    y << "kind: piece\nroot:\n  kind: map\n  title: \"Main\"\n" << extra;
    y.close();
    std::string out;
    const int st = run(kBin + "q5pack '" + dir_ + "/p.yaml' -o '" + dir_ + "/p.q5r'", &out);
    if (pack_status) *pack_status = st;
    if (st != 0) return out;
    EXPECT_EQ(run(kBin + "q5dump '" + dir_ + "/p.q5r' --all", &out), 0) << out;
    return out;
  }
  std::string dir_;
};

}  // namespace

TEST_F(ExtFnDump, ScriptingDeclarationsAreWrittenAndShownAsSuch) {
  const std::string out = pack_and_dump(
      "external_functions:\n"
      "  - {number: 1, name: \"CounterEcho\", plux: \"Counter\"}\n"
      "  - {number: 2, name: \"Add\", entry: \"ext_add\", prototype: \"LLL\", library: \"mylib.u32\"}\n");
  for (const char* want : {
           "external function names (index word 17):\n  function 1: \"CounterEcho\"\n  function 2: \"Add\"\n",
           "external function entries (index word 13):\n  function 1: \"*Counter\" (a global handler of the "
           "scripting plug-in \"Counter\")\n  function 2: \"ext_add\"\n",
           "external function prototypes (index word 15):\n  function 1: \"X\" (provided by a scripting plug-in)\n"
           "  function 2: \"LLL\"\n",
           "external function library references (index word 16):\n  function 2: a stored file reference of ",
       })
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

TEST_F(ExtFnDump, BadDeclarationsAreRefusedAndDamagedListsShown) {
  int st = 0;
  std::string out = pack_and_dump("external_functions:\n  - {number: 1, name: \"F\", plux: \"P\", entry: \"f\"}\n", &st);
  EXPECT_NE(st, 0);
  EXPECT_NE(out.find("an external function of a scripting plug-in has no entry or library"), std::string::npos) << out;
  out = pack_and_dump("external_functions:\n  - {number: 1, name: \"F\", plux: \"\"}\n", &st);
  EXPECT_NE(st, 0);
  EXPECT_NE(out.find("a scripting plug-in's name must be 1 to 39 characters"), std::string::npos) << out;
  // Entry 5 says 9 bytes in a record of 8; a list without its end.
  out = pack_and_dump(
      "records:\n  - {number: 300, bytes: \"05 00 09 00 41 42 43 00\"}\n"
      "  - {number: 301, bytes: \"05 00 02 00 58 00\"}\n"
      "index:\n  - {word: 17, value: 300}\n  - {word: 15, value: 301}\n");
  EXPECT_NE(out.find("  function 5: 9 bytes, past the record's end (damaged)"), std::string::npos) << out;
  EXPECT_NE(out.find("  function 5: \"X\" (provided by a scripting plug-in)\n  list without its end (damaged)"),
            std::string::npos)
      << out;
}
