// q5pack: code of a description is compiled against the piece's own variables and stored where
// icons keep it (the attached calculation runs and assigns them, an expression property reads
// them); code that does not compile and keys the format does not know refuse the description;
// the output is reproducible and the checked-in descriptions still pack. Runs the built tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../script/support/value_text.h"
#include "../tool_test.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "script/vars/varstore.h"  // first: it keeps the array and record headers apart
#include "platform/file/host_path.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "script/vars/uservar.h"
#include "script/vars/var_module.h"
#include "foundation/taglist.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"
#include "storage/nodes/world.h"

namespace {

using tooltest::kBin;
using tooltest::read_file;
using tooltest::shell_quoted;
// Fixtures are read in place from the source tree, whose path the build passes in as a string
// literal. The closing slash lets tests append relative paths.
const std::string kSource = std::string(Q5W_SOURCE_DIR) + "/";

// Runs q5pack; the status, with what it printed on stderr in *err.
int pack(const std::string& yaml, const std::string& out, std::string* err = nullptr) {
  // Standard output is thrown away, so the text holds only error messages. It is collected even
  // when the caller passes no err.
  std::string text;
  const int status = tooltest::run_for_errors(kBin + "q5pack " + shell_quoted(yaml) + " -o " + shell_quoted(out), &text);
  if (err) *err = text;
  return status;
}

// Skips every test when the tool was not built, before a folder is made; TearDown then finds dir_
// empty and removes nothing. Here dir_ has no closing slash, so tests add one.
class Q5Pack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tooltest::built({"q5pack"})) GTEST_SKIP() << "q5pack not built";
    dir_ = tooltest::make_temp_dir("q5pack_test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  std::string dir_;
};

// The built piece opened read-only in slot 1 with its variables started afresh, as the player
// opens a piece.
class BuiltPiece {
 public:
  // A constructor cannot answer a status, so each failure returns early and leaves ok_ false;
  // callers must check ok() before using the piece. The destructor runs either way and has to cope
  // with a half-opened piece.
  explicit BuiltPiece(const std::string& path) {
    // The manager is shared by the whole process and is not ended in the destructor, so a second
    // piece finds it already there.
    if (!fsp_manager_exists()) (void)!fsp_manager_create();
    record_tables_alloc();
    world_init();
    EXPECT_EQ(symdict_create(), 0);
    list_registry_init();
    sysfn_table_build();
    sysvar_table_build();
    varstore_functions_install();
    if (fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec_)) return;
    RecordOpenRequest req;
    req.spec = spec_;
    req.slot = 1;
    req.kind = kKindPiece;
    vars_set_current_piece_slot(1);  // before the world opens, so that it loads the name index
    // Each call answers nonzero on failure, and the chain stops at the first one: the file must be
    // open in slot 1 before its world can attach, and both come before urec_open.
    if (rec_file_open(req) || world_attach(1) || urec_open(nullptr)) return;
    ModuleRequest v{kModFresh, 0, var_resume_};
    ModuleRequest t{kModFresh, 0, track_resume_};
    // Variables and tracking both have to start; the second is not tried when the first fails.
    ok_ = var_module_handler(&v) == 0 && track_module_handler(&t) == 0;
  }
  // Undoes the constructor from the inside out: variables and tracking are purged while the world
  // is still attached, then the world is released, and only then is its file closed.
  ~BuiltPiece() {
    ModuleRequest purge{kModPurge, 0, nullptr};
    var_module_handler(&purge);
    track_module_handler(&purge);
    world_release(1);
    (void)rec_file_close(1);
    // The constructor may have returned before urec_open or before spec_ was set, so both are
    // tested first.
    if (urec_slot) urec_close();
    if (spec_) fsp_dispose(spec_);
    rec_files_close_all();
    world_term();
    // Counted after the purge, which must drop lists held by variables such as items, and before
    // the registry itself is freed. Any list still alive here was left behind by a test or by the
    // code it ran.
    EXPECT_EQ(list_registry_live_count(), 0) << "containers leaked";
    list_registry_free();
    symdict_term();
  }
  bool ok() const { return ok_; }
  // Runs the code block in an icon's property; the result's text form, or "error N".
  std::string run(uint16_t icon, uint16_t tag, bool calculation) {
    MemHandle h = node_prop_to_handle(node_id(1, icon), tag);
    // There are two failures to tell apart from a real handle: null, and the kTagNoMemory marker,
    // which is not null and so needs its own comparison.
    if (!h || h == kTagNoMemory) return "no property";
    ExprValue out;
    // The flag is global, so the previous value is put back after the run; otherwise a calculation
    // would change how the next expression is evaluated.
    const int before = expr_set_calc_icon_flag(calculation);
    // The slot sits in the high word and the icon in the low one: icon 7 of slot 1 is 0x10007. The
    // code is read straight from the handle's memory, so h is freed only afterwards.
    const int e = value_eval_code(0x10000 | icon, static_cast<const uint8_t*>(mem_addr(h)), mem_handle_size(h), &out,
                                  calculation);
    expr_set_calc_icon_flag(before);
    mem_free_handle(h);
    if (e) return "error " + std::to_string(e);
    // The text is taken before value_free, since the value may own the string or list it is made
    // from.
    std::string s = value_text_form(&out);
    value_free(&out);
    return s;
  }
  // Turns the stored block back into script text without running it, and copies that text into a
  // string before its handle is freed.
  std::string source(uint16_t icon, uint16_t tag) {
    MemHandle h = node_prop_to_handle(node_id(1, icon), tag);
    if (!h || h == kTagNoMemory) return "no property";
    MemHandle t = expr_decompile(static_cast<const uint8_t*>(mem_addr(h)), mem_handle_size(h));
    std::string s = t ? static_cast<const char*>(mem_addr(t)) : "";
    if (t) mem_free_handle(t);
    mem_free_handle(h);
    return s;
  }
  std::string var(const char* name) {
    ExprValue v;
    // 0x10000 is slot 1 with icon 0, so the name is looked up among the variables of the piece as
    // a whole.
    var_get(0x10000, var_find_decl(0x10000, name), 0, &v);
    std::string s = value_text_form(&v);
    value_free(&v);
    return s;
  }

 private:
  FileSpec* spec_ = nullptr;
  bool ok_ = false;
  // These buffers live as long as the piece, so the addresses given to the module handlers in the
  // constructor stay good until the destructor has purged them.
  uint8_t var_resume_[kVarResumeSize] = {};
  uint8_t track_resume_[kTrackResumeSize] = {};
};

TEST_F(Q5Pack, TheAttachedCalculationRunsAndAssignsThePiecesVariables) {
  const std::string piece = dir_ + "/calc.q5r";
  std::string err;
  ASSERT_EQ(pack(kSource + "tests/fixtures/q5pack/calc.yaml", piece, &err), 0) << err;
  BuiltPiece p(piece);
  ASSERT_TRUE(p.ok());
  // Icon 7 runs its calculation: header flag 20 set, the block in property 1001.
  EXPECT_EQ(node_get_prop(node_id(1, 7), 1), 1);
  EXPECT_EQ(node_get_prop(node_id(1, 8), 1), 0);
  // Order matters: this expression reads what the calculation changes. It gives 82 now and 84
  // after the run that raises score by 1 to 42, which shows that both icons share one set of
  // variables.
  EXPECT_EQ(p.run(8, 1025, false), "82");  // before the calculation
  // A failed run would give "error N", so empty text means that the statements ran and left no
  // value.
  EXPECT_EQ(p.run(7, 1001, true), "");
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"score", "42"}, {"greeting", "Caf\xe9!"}, {"total", "6"}, {"i", "4"}, {"items", "[42, 6]"}, {"state", "#high"},
  };
  // The list checks strings, numbers, a list and a symbol by their text form. "\xe9" is a single
  // byte, not UTF-8, and items holds 42 and 6, the values that score and total end with.
  for (const Case& c : cases) EXPECT_EQ(p.var(c.name), c.value) << c.name;
  EXPECT_EQ(p.run(8, 1025, false), "84");
  // The block keeps its source: it writes back the text it was compiled from.
  EXPECT_EQ(p.source(7, 1001).substr(0, 40), "-- start the score\r\nscore := score + 1\r\n");
}

TEST_F(Q5Pack, BadCodeAndUnknownKeysRefuseTheDescription) {
  struct Case {
    const char* yaml;
    // Part of the message, not the whole. Lines and columns count from 1: in "x := 2 + nosuch" the
    // unknown name starts at column 10. The root is icon 1 and its first child icon 7.
    const char* message;
  } cases[] = {
      {"root:\n  kind: map\n  children:\n    - {kind: calc, title: \"Bad\", calc: \"x := 1\\nnosuch := 2\"}\n"
       "variables: [{name: x}]\n",
       "icon 7 \"Bad\" (line 4): the calculation does not compile (line 2, column 1 of its text): "
       "Variable 'nosuch' is not defined."},
      {"root: {kind: map, title: \"Top\", props: [{tag: 1044, expr: \"1 +\"}]}\n", "icon 1 \"Top\" (line 1): the expression"},
      {"root: {kind: map, calc: \"x := 1\\nx := 2 + nosuch\"}\nvariables: [{name: x}]\n",
       "(line 2, column 10 of its text): Variable 'nosuch'"},
      {"root: {kind: map, calc: \"if 1 then\\nx := 2\"}\nvariables: [{name: x}]\n", "of its text): error 36"},
      {"root: {kind: map, calc: \"x := 1\", props: [{tag: 1001, int16: 1}]}\n", "gives property 1001 twice"},
      {"root: {kind: map, props: [{tag: 9, expr: \"1\", text: \"a\"}]}\n", "gives its code alone (line 1)"},
      {"root:\n  kind: map\n  children:\n    - {kind: calc, titel: \"x\"}\n", "unknown key \"titel\" in an icon (line 4)"},
      {"root: {kind: map}\nvariable: [{name: a}]\n", "unknown key \"variable\" in the description (line 2)"},
      {"root: {kind: map, props: [{tag: 3, text: \"a\", zeroo: false}]}\n", "unknown key \"zeroo\" in a property"},
      {"root: {kind: map}\nrecords:\n  - {number: 9, typ: 2, text: \"a\"}\n", "unknown key \"typ\" in a record (line 3)"},
      {"root: {kind: map}\nvariables:\n  - {name: a, inital: 1}\n", "unknown key \"inital\" in a variable (line 3)"},
      {"root: {kind: map, variables: [{name: a, id: 3}]}\nvariables: [{name: a}]\n",
       "unknown key \"id\" in a variable of an icon"},
      {"root: {kind: map}\nindex: [{word: 30, value: 1, vlaue: 2}]\n", "unknown key \"vlaue\" in an index word"},
      {"root: {kind: map, children: {kind: calc}}\n", "children must be a list"},
  };
  // All cases share one output path. Since no case may write it, a file left by one of them would
  // fail the later cases too.
  const std::string yaml = dir_ + "/bad.yaml", out = dir_ + "/bad.q5r";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool starts.
    std::ofstream(yaml, std::ios::trunc) << c.yaml;
    std::string err;
    EXPECT_EQ(pack(yaml, out, &err), 1) << c.yaml;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // A refusal must leave no output at all, not even a partly written piece.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "written for " << c.yaml;
  }
}

TEST_F(Q5Pack, OutputIsReproducibleAndCheckedInDescriptionsPack) {
  const std::string a = dir_ + "/a.q5r", b = dir_ + "/b.q5r";
  ASSERT_EQ(pack(kSource + "tests/fixtures/q5pack/calc.yaml", a), 0);
  ASSERT_EQ(pack(kSource + "tests/fixtures/q5pack/calc.yaml", b), 0);
  // Compared byte for byte. The two runs differ only in output name and moment, so a time, a path
  // or uninitialised memory in the file would show up here.
  EXPECT_EQ(read_file(a), read_file(b));
  for (const char* f : {"tests/fixtures/records/tree.yaml", "tests/fixtures/q5eval/vars.yaml", "demo/demo.yaml"}) {
    std::string err;
    // Only the status counts for these; each run overwrites the same output.
    EXPECT_EQ(pack(kSource + f, a, &err), 0) << f << ": " << err;
  }
}

}  // namespace
