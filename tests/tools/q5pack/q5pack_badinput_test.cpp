// q5pack against hostile descriptions and outputs: each is refused with the key and line, in
// bounded time and memory, and no input or existing output is damaged or lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../tool_test.h"

namespace {

using tooltest::kBin;
const auto& sh = tooltest::shell_quoted;
const auto& contents = tooltest::read_file;

// Runs q5pack with the arguments (already quoted); the status, with its stderr in *err.
int run(const std::string& args, std::string* err) { return tooltest::run_for_errors("timeout 60 " + kBin + "q5pack " + args, err); }

class Q5PackBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tooltest::built({"q5pack"})) GTEST_SKIP() << "q5pack not built";
    dir_ = tooltest::make_temp_dir("q5pack_bad");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(Q5PackBadInput, HostileDescriptionsAreRefusedWithTheKeyAndLine) {
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  // Nine levels of nine-fold aliases: about 387 million nodes when expanded.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int k = 0; k < 9; ++k) bomb += std::string(k ? ", " : "") + "*" + char(c - 1);
    bomb += "]\n";
  }
  struct Case {
    std::string yaml;
    const char* message;
  } cases[] = {
      {"root: &r {kind: map, children: [*r]}\n", "an alias refers to the node that holds it (line 1)"},
      {bomb, "too large with its aliases expanded"},
      {"root: {kind: map, props: [{tag: 5, file: folder}]}\n", "folder is a folder, not a file (line 1)"},
      {"root: {kind: map, props: [{tag: 5, file: /dev/zero}]}\n", "/dev/zero is not a regular file (line 1)"},
      {"root:\n  kind: [map]\n", "kind must be a text (line 2)"},
      {"root: {kind: map, title: {a: 1}}\n", "title must be a text (line 1)"},
      {"root: {kind: map, flag21: maybe}\n", "flag21 must be true or false (line 1)"},
      {"root: {kind: map}\nroot: {kind: map}\n", "key \"root\" is given twice in one map (line 2)"},
      {"root: {kind: map}\n---\nroot: {kind: map}\n", "a second one starts (line 2)"},
      {"root: {kind: map, title: \"a\\0b\"}\n", "title holds a NUL character (line 1)"},
      {"root: {kind: map, events: 5}\n", "events must be a list (line 1)"},
      {"root: " + std::string(600, '[') + std::string(600, ']') + "\n", "nested deeper than 200 levels (line 1)"},
  };
  const std::string out = dir_ + "/out.q5r";
  for (const Case& c : cases) {
    const std::string yaml = write("bad.yaml", c.yaml);
    std::string err;
    EXPECT_EQ(run(sh(yaml) + " -o " + sh(out), &err), 1) << c.yaml.substr(0, 80);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
  std::string err;
  EXPECT_EQ(run(sh(dir_ + "/missing.yaml") + " -o " + sh(out), &err), 1);
  EXPECT_NE(err.find(dir_ + "/missing.yaml: No such file"), std::string::npos) << err;
}

// A declared variable named like a system variable hides it in the piece's expressions: the
// piece is packed and the author warned, with the line and the system variable's name.
TEST_F(Q5PackBadInput, AVariableNamedLikeASystemVariableIsWarnedOf) {
  const std::string yaml = write("vars.yaml", "kind: piece\nvariables:\n  - {name: ok}\n  - {name: dragging}\nroot: {kind: map}\n");
  const std::string out = dir_ + "/out.q5r";
  std::string err;
  EXPECT_EQ(run(sh(yaml) + " -o " + sh(out), &err), 0) << err;
  EXPECT_NE(err.find("warning: variable \"dragging\" (line 4) has the name of the system variable Dragging"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("\"ok\""), std::string::npos) << "no warning for other names";
  EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

TEST_F(Q5PackBadInput, AnOutputThatIsAnInputOrAFolderIsRefusedAndNothingIsLost) {
  const std::string yaml = write("ok.yaml", "root: {kind: map, title: \"Top\"}\n");
  const std::string program = write("prog.exe", "MZ" + std::string(62, '\x01') + "program body");
  ASSERT_EQ(mkdir((dir_ + "/empty").c_str(), 0755), 0);
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {sh(yaml) + " --stub " + sh(program) + " -o " + sh(program), "is also an input of the build"},
      {sh(yaml) + " -o " + sh(yaml), "is also an input of the build"},
      {sh(yaml) + " -o " + sh(dir_ + "/empty"), dir_ + "/empty: Is a directory"},
      {sh(yaml) + " --stub " + sh(dir_ + "/empty") + " -o " + sh(dir_ + "/new.exe"), dir_ + "/empty: Is a directory"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.args, &err), 1) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  EXPECT_EQ(contents(program), "MZ" + std::string(62, '\x01') + "program body");
  EXPECT_EQ(contents(yaml), "root: {kind: map, title: \"Top\"}\n");
  struct stat st {};
  EXPECT_TRUE(stat((dir_ + "/empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_NE(access((dir_ + "/new.exe").c_str(), F_OK), 0);

  // A build that fails after the output existed leaves the old output as it was, and no
  // temporary file behind.
  const std::string out = dir_ + "/piece.q5r";
  std::string err;
  ASSERT_EQ(run(sh(yaml) + " -o " + sh(out), &err), 0) << err;
  const std::string before = contents(out);
  const std::string bad = write("bad.yaml", "root: {kind: map, calc: \"x := \"}\nvariables: [{name: x}]\n");
  EXPECT_EQ(run(sh(bad) + " -o " + sh(out), &err), 1);
  EXPECT_EQ(contents(out), before);
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + sh(dir_) + " | grep q5pack-)\"").c_str()), 0);
  // The stub and the output may be different files: the program is kept and the piece appended.
  ASSERT_EQ(run(sh(yaml) + " --stub " + sh(program) + " -o " + sh(dir_ + "/packed.exe"), &err), 0) << err;
  EXPECT_EQ(contents(dir_ + "/packed.exe").substr(64, 12), "program body");
}

}  // namespace
