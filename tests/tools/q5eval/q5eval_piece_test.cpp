// q5eval over a packaged piece: q5pack writes the variable declarations of a description
// (reproducibly), q5eval --piece reads and computes with them, and a piece that cannot be opened
// prints the error's text with status 1. Runs the built tools from the build folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/errors.h"

namespace {

// The folder macros expand to string literals, and std::string around the first one is what makes
// + join them.
const std::string kBin = std::string(Q5W_BINARY_DIR) + "/bin/";
const std::string kFixture = std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/q5eval/vars.yaml";

// Inside single quotes the shell takes every character literally except the quote itself, so each
// quote closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'. An
// empty string still gives one empty argument.
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command; its standard output (and standard error with redirect " 2>&1") in *out.
int run(const std::string& cmd, std::string* out, const char* redirect = " 2>/dev/null") {
  out->clear();
  FILE* p = popen((cmd + redirect).c_str(), "r");
  // -1 stands for a command that could not be started or did not exit normally. No exit status has
  // that value, so a crash cannot pass for an expected failure.
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  // The output is read to its end first, since pclose waits for the command and gives the status
  // that WIFEXITED decodes.
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The folder is shared by the whole suite, but SetUp packs vars.q5r again for each test, so a test
// may overwrite the piece without harm to the next.
class PieceEval : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this must be a writable array. On failure
    // dir_ stays empty, which SetUp reports.
    char tmpl[] = "/tmp/q5eval_piece_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::system(("rm -rf " + shell_quoted(dir_)).c_str());
  }
  void SetUp() override {
    if (access((kBin + "q5pack").c_str(), X_OK) != 0 || access((kBin + "q5eval").c_str(), X_OK) != 0)
      GTEST_SKIP() << "tools not built";
    ASSERT_FALSE(dir_.empty());
    piece_ = dir_ + "/vars.q5r";
    std::string out;
    ASSERT_EQ(run(kBin + "q5pack " + shell_quoted(kFixture) + " -o " + shell_quoted(piece_), &out), 0) << out;
  }
  // The arguments reach the shell unquoted, so each case brings its own quotes. Errors are merged
  // into the output and one final newline is dropped, which lets values and messages be compared
  // whole.
  int eval(const std::string& args, std::string* out) {
    const int rc = run(kBin + "q5eval --piece " + shell_quoted(piece_) + " " + args, out, " 2>&1");
    if (!out->empty() && out->back() == '\n') out->pop_back();
    return rc;
  }
  static std::string dir_;
  std::string piece_;
};
std::string PieceEval::dir_;

TEST_F(PieceEval, PackingIsReproducible) {
  const std::string again = dir_ + "/again.q5r";
  std::string out;
  ASSERT_EQ(run(kBin + "q5pack " + shell_quoted(kFixture) + " -o " + shell_quoted(again), &out), 0) << out;
  const std::string a = read_file(piece_), b = read_file(again);
  // Two unreadable files would both read as empty and compare equal, so the size is checked first.
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, b);
}

TEST_F(PieceEval, ExpressionsSeeThePiecesVariables) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  } cases[] = {
      {"score", 0, "42"},
      {"'score + ratio'", 0, "44.5"},
      {"GREETING", 0, "hello"},  // names ignore case
      {"motto", 0, "more than eight bytes"},
      {"items", 0, "[1, 2, 3]"},
      {"state", 0, "#ready"},
      {"counter", 0, "0"},
      {"'quoted + 1'", 0, "8"},
      {"'[score@\"Scorer\", greeting@\"Scorer\"]'", 0, "[99, \"a value of the icon's own\"]"},
      {"nosuch", 1, "q5eval: Variable 'nosuch' is not defined."},
      {"'score := '", 1, "q5eval: Expected an expression."},
      // --var replaces a declared variable's initial value or adds a run-time variable.
      {"--var score=5 --var 'extra=\"xx\"' --var z '[score, extra, z, motto]'", 0,
       "[5, \"xx\", 0, \"more than eight bytes\"]"},
      {"--var i --calc 'motto := motto ^ \"!\"\nrepeat with i := 1 to 3\ncounter := counter + i\nend repeat' "
       "--show '[motto, counter, i]'",
       0, "[\"more than eight bytes!\", 6, 4]"},
  };
  // Each case is a new q5eval process. In the last one the loop adds 1, 2 and 3 to a counter that
  // starts at 0, giving 6, and i ends at 4, one past the limit.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(eval(c.args, &out), c.status) << c.args;
    EXPECT_EQ(out, c.out) << c.args;
  }
}

TEST_F(PieceEval, APieceThatCannotBeOpenedGivesItsErrorText) {
  // The good bytes are read before the loop, which writes over the same file: first with text that
  // has no record structure, then with the first half of the real piece.
  const std::string whole = read_file(piece_);
  const std::string damaged[] = {"junk that is no record file at all", whole.substr(0, whole.size() / 2)};
  for (const std::string& bytes : damaged) {
    std::ofstream(piece_, std::ios::binary | std::ios::trunc) << bytes;
    std::string out;
    EXPECT_EQ(eval("score", &out), 1);
    // The expected text comes from the error table, so a change of its wording does not break the
    // test.
    EXPECT_EQ(out, "q5eval: " + piece_ + ": " + error_text_for_code(kErrDamaged));
  }
}

TEST_F(PieceEval, DeclarationsThatCannotBeStoredAreRefused) {
  // The second body repeats an id, and the third gives one variable both an initial value and a
  // symbol.
  const char* bad[] = {
      "variables: [{name: a}, {name: A}]",                     // names ignore case
      "variables: [{name: a, id: 3}, {name: b, id: 3}]",
      "variables: [{name: a, initial: 1, symbol: x}]",
      "variables: [{name: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}]",  // 41 characters
      "root: {kind: map, variables: [{name: b}]}\nvariables: [{name: a}]",  // icon value of no variable
  };
  for (const char* body : bad) {
    const std::string yaml = dir_ + "/bad.yaml";
    std::string text = body;
    // A body without a root gets a plain one, so that it is refused for its variables and not for
    // a missing root. rfind from position 0 matches only at the start, so the last body, which
    // opens with its own root, is left alone.
    if (text.rfind("root:", 0) != 0) text = "root: {kind: map}\n" + text;
    std::ofstream(yaml, std::ios::trunc) << text << "\n";
    std::string out;
    EXPECT_EQ(run(kBin + "q5pack " + shell_quoted(yaml) + " -o " + shell_quoted(dir_ + "/bad.q5r"), &out), 1) << body;
  }
}

}  // namespace
