// The file functions seen from a script: what lands in the files, the texts read back, and the
// IOStatus the script sees, in a temporary folder that stands for drive C: and the records folder.
#include "fn_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/file/host_path.h"
#include "storage/files/fs_w.h"
#include "storage/files/fspops.h"
#include "storage/files/inifile.h"

namespace {

class FileFn : public FnTest {
 protected:
  void SetUp() override {
    FnTest::SetUp();
    host_drive_table_reset();
    char tmpl[] = "/tmp/q5w-fnfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    setenv("Q5W_WINDOWS_DIR", (host_ + "/windows").c_str(), 1);
    mkdir((host_ + "/windows").c_str(), 0777);
    ASSERT_TRUE(fsp_manager_create());
    ASSERT_TRUE(fs_file_table());
    ini_reset_state();
    ASSERT_TRUE(records_location_init(nullptr));
    ASSERT_TRUE(windows_path_from_host(host_, &win_));
  }
  void TearDown() override {
    ini_reset_state();
    fs_file_table_term();
    fsp_manager_destroy();
    host_drive_table_reset();
    ASSERT_EQ(std::system(("rm -rf '" + host_ + "'").c_str()), 0);
    FnTest::TearDown();
  }
  // A script text literal of a Windows path under the temporary folder.
  std::string lit(const std::string& rel) {
    std::string s = "\"";
    for (char c : win_ + "\\" + rel) s += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return s + "\"";
  }
  std::string host_file(const std::string& rel) {
    std::ifstream in(host_ + "/" + rel, std::ios::binary);
    if (!in) return "<none>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(const std::string& rel, const std::string& bytes) {
    std::ofstream(host_ + "/" + rel, std::ios::binary) << bytes;
  }
  std::string io() { return eval("IOStatus"); }
  std::string host_, win_;
};

TEST_F(FileFn, WriteAppendReadConvertLineEnds) {
  struct Case {
    const char* call;       // run for its result
    const char* want;       // result text
    const char* status;     // IOStatus afterwards
    const char* file;       // file under the folder to look at
    const char* contents;   // its bytes afterwards
  } cases[] = {
      {"WriteExtFile(%a.txt%, \"one\\rtwo\")", "0", "0", "a.txt", "one\r\ntwo"},
      {"AppendExtFile(%a.txt%, \"\\rthree\\r\")", "0", "0", "a.txt", "one\r\ntwo\r\nthree\r\n"},
      {"ReadExtFile(%a.txt%)", "one\rtwo\rthree\r", "0", "a.txt", "one\r\ntwo\r\nthree\r\n"},
      {"WriteExtFile(%a.txt%, \"new\")", "0", "0", "a.txt", "new"},
      {"FileType(%a.txt%)", "9", "0", "a.txt", "new"},
      {"FileType(%windows%)", "1", "0", "a.txt", "new"},
      {"AppendExtFile(%eof.txt%, \"B\")", "0", "0", "eof.txt", "AB"},
      {"AppendExtFile(%sub\\\\fresh.txt%, \"x\")", "0", "0", "sub/fresh.txt", "x"},
      {"ReadExtFile(%missing.txt%)", "", "2", "missing.txt", "<none>"},
      {"ReadExtFile(\"http://example.invalid/a.txt\")", "", "5006", "a.txt", "new"},
      {"ReadURL(\"a.txt\")", "", "1118", "a.txt", "new"},
      {"CreateFolder(%made\\\\deep%)", "0", "0", "made/deep/../../a.txt", "new"},
      {"RenameFile(%a.txt%, %sub\\\\b.txt%)", "0", "0", "b.txt", "new"},
      {"DeleteFile(%b.txt%)", "0", "0", "b.txt", "<none>"},
      {"DeleteFile(%b.txt%) <> 0", "1", "2", "b.txt", "<none>"},
      {"Catalog(%%, \"d\")", "made\rsub\rwindows", "0", "eof.txt", "AB"},
      {"Catalog(%made%, \"f\")", "", "0", "eof.txt", "AB"},
  };
  put("eof.txt", std::string("A\x1a"));
  for (const auto& c : cases) {
    std::string src = c.call;
    for (size_t p; (p = src.find('%')) != std::string::npos;) {
      size_t q = src.find('%', p + 1);
      std::string rel = src.substr(p + 1, q - p - 1);
      std::string plain;
      for (size_t i = 0; i < rel.size(); ++i) plain += rel[i] == '\\' && i + 1 < rel.size() && rel[i + 1] == '\\' ? (++i, '\\') : rel[i];
      src.replace(p, q - p + 1, plain.empty() ? lit("").substr(0, lit("").size() - 3) + "\"" : lit(plain));
    }
    EXPECT_EQ(eval(src), c.want) << src;
    EXPECT_EQ(io(), c.status) << src;
    EXPECT_EQ(host_file(c.file), c.contents) << src;
  }
}

TEST_F(FileFn, ReadIsCappedAndBareNamesUseTheRecordsFolder) {
  std::string big;
  while (big.size() < 50000) big += "0123456789\r\n";
  put("big.txt", big);
  std::string got = eval("ReadExtFile(" + lit("big.txt") + ")");
  std::string want;
  for (size_t i = 0; i < 30000; ++i) want += big[i];
  for (size_t p; (p = want.find("\r\n")) != std::string::npos;) want.erase(p + 1, 1);
  EXPECT_EQ(got, want);
  // A path over the length limit is refused.
  EXPECT_EQ(eval("WriteExtFile(" + lit(std::string(300, 'n')) + ", \"x\")"), "1118");
  EXPECT_EQ(io(), "1118");
  // A bare name is written into and deleted from the records folder.
  EXPECT_EQ(eval("WriteExtFile(\"note.txt\", \"kept\")"), "0");
  EXPECT_EQ(host_file("windows/Q5W_DATA/note.txt"), "kept");
  EXPECT_EQ(eval("ReadExtFile(\"note.txt\")"), "kept");
  EXPECT_EQ(eval("DeleteFile(\"note.txt\")"), "0");
  EXPECT_EQ(host_file("windows/Q5W_DATA/note.txt"), "<none>");
}

TEST_F(FileFn, PathsBeyondTheLimitsAndBareFolderNames) {
  // 260 characters for every function but ReadExtFile, which takes 2047.
  auto path_of = [](int folders) {
    std::string p = "\"C:";
    for (int i = 0; i < folders; ++i) p += "\\folder" + std::to_string(100 + i);
    return p + "\"";
  };
  const std::string long_path = path_of(30);      // 302 characters
  const std::string longer_path = path_of(210);  // 2,102 characters

  struct Case {
    std::string call;
    const char* want;
    const char* status;
  } cases[] = {
      {"DeleteFile(" + long_path + ")", "1118", "1118"},
      {"AppendExtFile(" + long_path + ", \"x\")", "1118", "1118"},
      {"RenameFile(" + lit("a.txt") + ", " + long_path + ")", "1118", "1118"},
      {"CreateFolder(" + long_path + ")", "1118", "1118"},
      {"ReadExtFile(" + long_path + ")", "", "206"},  // within its limit: the file system finds it too long
      {"ReadExtFile(" + longer_path + ")", "", "1118"},
      {"FileType(" + long_path + ")", "0", "1118"},  // IOStatus is left as it was
      {"CreateFolder(\"kept\")", "0", "0"},        // a bare name is made in the records folder
  };
  put("a.txt", "a");
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.call), c.want) << c.call.substr(0, 40);
    EXPECT_EQ(io(), c.status) << c.call.substr(0, 40);
  }
  struct stat st{};
  EXPECT_EQ(stat((host_ + "/windows/Q5W_DATA/kept").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(host_file("a.txt"), "a");
}

TEST_F(FileFn, FailedWriteKeepsTheEarlierFile) {
  put("keep.txt", "earlier");
  // The temporary file cannot be made (a folder holds its name): the target stays as it was, and
  // IOStatus says why.
  ASSERT_EQ(mkdir((host_ + "/keep.txt.~w").c_str(), 0777), 0);
  put("keep.txt.~w/inside", "x");
  std::string r = eval("WriteExtFile(" + lit("keep.txt") + ", \"later\")");
  EXPECT_NE(r, "0");
  EXPECT_EQ(io(), r);
  EXPECT_EQ(host_file("keep.txt"), "earlier");
}

TEST_F(FileFn, NetworkRowsGiveFixedAnswers) {
  expect_cases({{"NetPercentDone(\"x\")", "100"}, {"NetError(\"x\")", "-15"}, {"NetFileSize(\"x\", 0)", "-1"},
                {"NetDownloadName(\"x\")", ""}, {"NetLastModDate(\"u\", 0, 1)", "-1"},
                {"NetLastModDate(\"u\", 0, 0)", ""}, {"NetDownload(\"u\")", ""}, {"GoToNetPage(\"u\", \"w\")", "0"},
                {"NetAbort(\"x\")", "0"}, {"PostURL(\"u\", \"d\", 0, 0)", ""}, {"SwellixStatus()", "Runtime enabled"},
                {"TestPlatform(1, \"second\", 3)", "second"}, {"TestPlatform(7, 8)", "8"},
                {"NetDownloadBackground(\"u\", \"w\")", "0"}, {"Bandwidth(#nosuch, 1)", "0"},
                {"Bandwidth(\"nosuch\", 1)", "0"}, {"ResetBandwidth(#piece)", "0"}});
}

}  // namespace
