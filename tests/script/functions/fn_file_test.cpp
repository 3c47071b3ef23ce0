// The file functions seen from a script: what lands in the files, the texts read back, and the
// IOStatus the script sees, in a temporary folder that stands for drive C: and the records folder.
#include "fn_fixture.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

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

// The names in a folder under the temporary one, sorted, each followed by a space.
std::string names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

TEST_F(FileFn, WritesReplaceTargetsUpToTheLengthLimit) {
  // Targets of the longest lengths a file's path may have (259 characters), the folders made on
  // the way: the second write replaces the first, and nothing but the target is left in its
  // folder. One character more is refused by the file system.
  struct Case {
    size_t length;     // characters of the whole path
    const char* name;  // the target's own name
    const char* want;  // result and IOStatus
  } cases[] = {{259, "notes.txt", "0"}, {259, "a", "0"}, {258, "bc", "0"}, {260, "a", "206"}};
  for (const Case& c : cases) {
    std::string rel = "long" + std::to_string(c.length) + c.name;
    const size_t fixed = win_.size() + 1 + std::strlen(c.name) + 1;
    while (fixed + rel.size() < c.length)
      rel += rel.size() % 100 == 99 && fixed + rel.size() + 1 < c.length ? '\\' : 'd';
    const std::string target = rel + "\\" + c.name;
    ASSERT_EQ(win_.size() + 1 + target.size(), c.length);
    std::string host_rel = target;
    std::replace(host_rel.begin(), host_rel.end(), '\\', '/');
    const std::string host_folder = host_ + "/" + host_rel.substr(0, host_rel.rfind('/'));
    const bool made = std::string(c.want) == "0";
    for (const char* text : {"first\\rtext", "second"}) {
      EXPECT_EQ(eval("WriteExtFile(" + lit(target) + ", \"" + text + "\")"), c.want) << c.length;
      EXPECT_EQ(io(), c.want) << c.length;
    }
    EXPECT_EQ(host_file(host_rel), made ? "second" : "<none>") << c.length;
    EXPECT_EQ(eval("ReadExtFile(" + lit(target) + ")"), made ? "second" : "") << c.length;
    EXPECT_EQ(names_in(host_folder), made ? std::string(c.name) + " " : "") << c.length;
  }
}

TEST_F(FileFn, WriteLeavesTheLearnersOtherFilesAlone) {
  // Files whose names a temporary file might take: each keeps its bytes.
  put("keep.txt", "earlier");
  put("keep.txt.~w", "the learner's own");
  EXPECT_EQ(eval("WriteExtFile(" + lit("keep.txt") + ", \"later\")"), "0");
  EXPECT_EQ(host_file("keep.txt"), "later");
  EXPECT_EQ(host_file("keep.txt.~w"), "the learner's own");

  // A one-letter target at the length limit leaves room for one-letter names only: the single
  // one free is taken, and once none is free the write fails with the earlier file whole.
  std::string rel = "full";
  while (win_.size() + 1 + rel.size() + 2 < 259)
    rel += rel.size() % 100 == 99 && win_.size() + 1 + rel.size() + 3 < 259 ? '/' : 'd';
  ASSERT_EQ(std::system(("mkdir -p '" + host_ + "/" + rel + "'").c_str()), 0);
  std::string win_rel = rel;
  std::replace(win_rel.begin(), win_rel.end(), '/', '\\');
  const std::string target = lit(win_rel + "\\a");
  ASSERT_EQ(target.size() - 2 - std::count(target.begin(), target.end(), '\\') / 2, 259u);
  put(rel + "/a", "old");
  std::string others;
  for (char ch : std::string("0123456789bcdefghijklmnopqrstuvwxyz"))
    if (ch != 'q') {
      put(rel + "/" + ch, std::string("mine ") + ch);
      others += std::string(1, ch) + " ";
    }
  const std::string all = names_in(host_ + "/" + rel);
  EXPECT_EQ(eval("WriteExtFile(" + target + ", \"new\")"), "0");
  EXPECT_EQ(host_file(rel + "/a"), "new");
  EXPECT_EQ(names_in(host_ + "/" + rel), all);
  put(rel + "/q", "mine q");
  EXPECT_EQ(eval("WriteExtFile(" + target + ", \"newer\")"), "80");
  EXPECT_EQ(io(), "80");
  EXPECT_EQ(host_file(rel + "/a"), "new");
  for (char ch : std::string("0123456789bcdefghijklmnopqrstuvwxyz"))
    EXPECT_EQ(host_file(rel + "/" + ch), std::string("mine ") + ch);
}

TEST_F(FileFn, FailedWriteKeepsTheEarlierFile) {
  // The write stops short (the process may not make files larger than 4 bytes), then the rename
  // fails (a folder that holds a file stands where the target goes): the target stays as it was,
  // IOStatus says why, and no temporary file is left.
  put("keep.txt", "earlier");
  ASSERT_EQ(mkdir((host_ + "/held").c_str(), 0777), 0);
  put("held/inside", "x");
  const struct {
    const char* target;
    bool cap;  // the file size limit is set for the write
  } cases[] = {{"keep.txt", true}, {"held", false}};
  for (const auto& c : cases) {
    struct rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    if (c.cap) {
      struct rlimit small = was;
      small.rlim_cur = 4;
      std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    std::string r = eval("WriteExtFile(" + lit(c.target) + ", \"later and longer\")");
    if (c.cap) {
      setrlimit(RLIMIT_FSIZE, &was);
      std::signal(SIGXFSZ, SIG_DFL);
    }
    EXPECT_NE(r, "0") << c.target;
    EXPECT_EQ(io(), r) << c.target;
    EXPECT_EQ(names_in(host_), "held keep.txt windows ") << c.target;
  }
  EXPECT_EQ(host_file("keep.txt"), "earlier");
  EXPECT_EQ(host_file("held/inside"), "x");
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
