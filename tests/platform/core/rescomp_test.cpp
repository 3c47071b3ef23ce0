// The resource compiler: what each source form generates, and the errors it reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Rescomp : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/q5w-rescomp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Compiles the sources; returns the exit status and leaves the output in `out`.
  int compile(std::initializer_list<std::string> sources, std::string* out) {
    std::string cmd = std::string(Q5W_BINARY_DIR) + "/tools/build/rescomp/q5w_rescomp -o " + (dir / "out.cpp").string();
    int n = 0;
    for (const std::string& s : sources) {
      fs::path p = dir / ("src" + std::to_string(n++) + ".txt");
      std::ofstream(p, std::ios::binary) << s;
      cmd += " " + p.string();
    }
    cmd += " 2>" + (dir / "err.txt").string();
    int rc = std::system(cmd.c_str());
    std::ifstream in(dir / "out.cpp");
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return rc;
  }
};

TEST_F(Rescomp, GeneratesTheBytesOfEachForm) {
  std::ofstream(dir / "pic.bmp", std::ios::binary) << std::string("BM") + std::string(12, 'h') + "DIB";
  struct Case {
    std::string source, expected;  // expected: a piece of the generated source
  };
  const Case cases[] = {
      {"string 5 \"a\\\"b\\\\\\x01\" \"c\"\n", "{5u, \"a\\\"b\\\\\\001c\", 6u}"},
      {"6 \"caf\xC3\xA9\"\n+ \"!\"\n", "{6u, \"caf\\351!\", 5u}"},
      {"resource 260 1 u32 22\n", "{22,0,0,0,0}"},
      {"resource RT_RCDATA Pat\nu16 1 -1\nbytes 0aFF\ntextz \"x\"\nend\n", "{1,0,255,255,10,255,120,0,0}"},
      {"resource RT_RCDATA Pat u8 1\n", "10u, nullptr, 0u, \"PAT\""},
      {"resource 2 7 bitmap pic.bmp\n", "{68,73,66,0}"},
      {"message 9 question\n\"1Yes\"\n\"\"\n\"\"\n\"T%m\"\n\"sub\"\nend\n",
       "{3,0,49,89,101,115,0,0,0,84,37,109,0,115,117,98,0,0}"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(compile({c.source}, &out), 0) << c.source;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.source << "\n" << out;
  }
}

TEST_F(Rescomp, RejectsBadSources) {
  const char* bad[] = {
      "string 70000 \"x\"\n",               // id out of range
      "string 1 x\n",                       // unquoted text
      "string 1 \"\\q\"\n",                 // unknown escape
      "string 1 \"\xE6\x97\xA5\"\n",        // not a code page 1252 character
      "message 1 stop\n\"a\"\n\"b\"\nend\n",  // too few texts
      "message 1 stop\n\"a\"\n",            // not closed
      "resource 10 1 u8 256\n",             // out of range
      "resource 10 1 file missing.bin\n",
      "resource 2 1 bitmap src0.txt\n",     // not a BMP file
      "frobnicate 1\n",
  };
  for (const char* b : bad) {
    std::string out;
    EXPECT_NE(compile({b}, &out), 0) << b;
  }
  std::string out;
  EXPECT_NE(compile({"string 1 \"a\"\n", "string 1 \"b\"\n"}, &out), 0);  // conflicting twice
  EXPECT_EQ(compile({"string 1 \"a\"\n", "string 1 \"a\"\n"}, &out), 0);  // the same twice
}

}  // namespace
