// The command-line habits of the player and the tools, run as a user runs them: help and version
// on standard output with status 0, errors on standard error as "TOOL: FILE: reason" with
// status 1 (failed run) or 2 (bad usage or environment), a failed write of standard output
// failing the run, repeated options taking the last value, "-o -" and "--".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string kBin = std::string(Q5W_BINARY_DIR) + "/bin/";
const std::string kDemo = std::string(Q5W_SOURCE_DIR) + "/demo/demo.yaml";

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Result {
  int status = -1;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"q5w", "q5pack", "q5dump", "q5eval", "gdidemo"})
      if (access((kBin + t).c_str(), X_OK) != 0) GTEST_SKIP() << t << " not built";
    char tmpl[] = "/tmp/q5w_cli_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(run("q5pack " + kDemo + " -o " + dir_ + "/demo.q5r").status, 0);
    std::ofstream(dir_ + "/junk.q5r") << "junk that is no record file at all\n";
    std::ofstream(dir_ + "/badkind.yaml") << "root: {kind: mapp}\n";
  }
  void TearDown() override {
    if (!dir_.empty()) (void)!std::system(("rm -rf " + dir_).c_str());
  }
  // Runs `command` (a tool and its arguments, after any VAR=value words) in the test folder on
  // the headless backend; `out` replaces the capture of standard output (for example /dev/full).
  Result run(const std::string& command, const std::string& out = "") {
    const std::string o = dir_ + "/stdout", e = dir_ + "/stderr";
    const std::string line = "cd " + dir_ + " && env Q5W_BACKEND=headless PATH=" + kBin + ":$PATH " + command +
                             " >" + (out.empty() ? o : out) + " 2>" + e;
    Result r;
    const int st = std::system(line.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = out.empty() ? read_file(o) : "";
    r.err = read_file(e);
    return r;
  }
  std::string dir_;
};

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  for (const char* tool : {"q5w", "q5pack", "q5dump", "q5eval", "gdidemo"}) {
    const std::string t = tool;
    for (const char* flag : {"-h", "--help"}) {
      const Result r = run(t + " " + flag);
      EXPECT_EQ(r.status, 0) << t << flag;
      EXPECT_EQ(r.out.rfind("usage: " + t + " ", 0), 0u) << t << flag << ": " << r.out;
      EXPECT_EQ(r.err, "") << t << flag;
    }
    const Result v = run(t + " --version");
    EXPECT_EQ(v.status, 0) << t;
    EXPECT_EQ(v.out, t == "q5w" ? "q5w 22\n" : t + " (q5w) 22\n");
  }
}

TEST_F(Cli, ErrorsNameTheToolAndTheFileWithTheStatus) {
  struct Case {
    const char* command;
    int status;
    const char* err;  // the first line of standard error
  } cases[] = {
      // Files that cannot be read, as the user named them.
      {"q5dump nosuch.q5r", 1, "q5dump: nosuch.q5r: No such file or directory"},
      {"q5dump .", 1, "q5dump: .: Is a directory"},
      {"q5eval --piece nosuch.q5r 1", 1, "q5eval: nosuch.q5r: No such file or directory"},
      {"q5pack nosuch.yaml -o x.q5r", 1, "q5pack: nosuch.yaml: No such file or directory"},
      {"q5w nosuch.q5r", 1, "q5w: nosuch.q5r: No such file or directory"},
      {"q5w .", 1, "q5w: .: Is a directory"},
      {"q5w junk.q5r", 1, "q5w: junk.q5r: file is damaged or not an Quillarbor file"},
      {"q5dump junk.q5r", 1, "q5dump: junk.q5r: file is damaged or not an Quillarbor file"},
      {"q5dump demo.q5r --record 999", 1, "q5dump: demo.q5r: record 999: missing record"},
      // Outputs that cannot be written.
      {"q5pack DEMO -o nofolder/x.q5r", 1, "q5pack: nofolder/x.q5r: the folder nofolder does not exist"},
      {"q5pack DEMO -o .", 1, "q5pack: .: Is a directory"},
      {"q5pack DEMO -o x.exe --stub demo.q5r", 1, "q5pack: demo.q5r: not a program file (no \"MZ\" header of 64 bytes)"},
      {"gdidemo --capture nofolder/x.png", 1, "gdidemo: nofolder/x.png: the folder nofolder does not exist"},
      // An icon kind that does not exist is named; a failed evaluation gives its message.
      {"q5pack badkind.yaml -o x.q5r", 1, "q5pack: badkind.yaml: unknown kind \"mapp\" (line 1)"},
      {"q5eval nosuch", 1, "q5eval: Variable 'nosuch' is not defined."},
      // Bad usage.
      {"q5dump", 2, "q5dump: no file given"},
      {"q5pack", 2, "q5pack: no description given"},
      {"q5dump demo.q5r --record x", 2, "q5dump: --record x: not a record number (1 to 65535)"},
      {"q5dump demo.q5r --record", 2, "q5dump: option --record needs a value"},
      {"q5dump --help-me demo.q5r", 2, "q5dump: unknown option --help-me"},
      {"q5eval -x", 2, "q5eval: unknown option -x"},
      {"q5eval 1 2", 2, "q5eval: more than one expression given (quote an expression with blanks)"},
      {"q5pack DEMO", 2, "q5pack: no output given (-o OUTPUT)"},
      {"gdidemo --seconds abc", 2, "gdidemo: --seconds abc: not a number of seconds (1 to 86400)"},
      {"gdidemo --seconds 0", 2, "gdidemo: --seconds 0: not a number of seconds (1 to 86400)"},
      // Bad environment values.
      {"Q5W_BACKEND=foo q5w", 2, "q5w: Q5W_BACKEND=foo: unknown backend (sdl or headless)"},
      {"Q5W_BACKEND=foo gdidemo", 2, "gdidemo: Q5W_BACKEND=foo: unknown backend (sdl or headless)"},
      {"Q5W_CODEPAGE=850 q5w", 2, "q5w: Q5W_CODEPAGE=850: unsupported code page (1252 or 932)"},
      {"Q5W_CODEPAGE=437 q5eval 1", 2, "q5eval: Q5W_CODEPAGE=437: unsupported code page (1252 or 932)"},
      {"Q5W_SCRIPT=nosuch.txt q5w", 2, "q5w: Q5W_SCRIPT=nosuch.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string command = c.command;
    if (const size_t at = command.find("DEMO"); at != std::string::npos) command.replace(at, 4, kDemo);
    const Result r = run(command);
    EXPECT_EQ(r.status, c.status) << command;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << command;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << command;
    }
  }
}

TEST_F(Cli, AFailedWriteOfStandardOutputFailsTheRun) {
  for (const char* command : {"q5dump demo.q5r --all", "q5eval 1", "q5pack DEMO -o -", "q5eval --help"}) {
    std::string c = command;
    if (const size_t at = c.find("DEMO"); at != std::string::npos) c.replace(at, 4, kDemo);
    const Result r = run(c, "/dev/full");
    EXPECT_EQ(r.status, 1) << c;
    EXPECT_NE(r.err.find("standard output: "), std::string::npos) << c << ": " << r.err;
  }
}

TEST_F(Cli, OptionsKeepTheUsualHabits) {
  // A repeated option takes the last value; "--" ends the options; "-3" is an operand.
  struct Case {
    const char* command;
    const char* out;
  } cases[] = {
      {"q5eval --var x=7 --var x=8 x", "8\n"},
      {"q5eval --var=x=2 --var X=3 x", "3\n"},
      {"q5eval --var x=1 -- -x", "-1\n"},
      {"q5eval -3+4", "1\n"},
      {"q5eval --calc 'x := 1' --calc 'x := 2' --var x --show x", "2\n"},
      // Files are found as the program finds them: without regard to case.
      {"q5eval --piece DEMO.Q5R 1", "1\n"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.command);
    EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.command;
  }
  // "-o -" gives the same bytes as a file; the last -o wins.
  const Result piped = run("q5pack " + kDemo + " -o ignored.q5r -o -");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, read_file(dir_ + "/demo.q5r"));
  EXPECT_NE(access((dir_ + "/ignored.q5r").c_str(), F_OK), 0);
}

TEST_F(Cli, ARecordShowsItsDirectoryEntry) {
  const Result all = run("q5dump demo.q5r");
  ASSERT_EQ(all.status, 0);
  const Result one = run("q5dump demo.q5r --record 2");
  ASSERT_EQ(one.status, 0) << one.err;
  // The same columns and row as the directory listing gives for record 2.
  const size_t head = all.out.find("  number");
  ASSERT_NE(head, std::string::npos);
  const std::string columns = all.out.substr(head, all.out.find('\n', head) + 1 - head);
  const size_t row_at = all.out.find("\n       2 ");
  ASSERT_NE(row_at, std::string::npos);
  const std::string row = all.out.substr(row_at + 1, all.out.find('\n', row_at + 1) - row_at);
  EXPECT_EQ(one.out.rfind("record 2:\n" + columns + row, 0), 0u) << one.out;
}

}  // namespace
