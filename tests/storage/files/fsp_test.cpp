// File specs and the file layer on real files in a temporary folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "storage/files/fs_w.h"
#include "storage/files/fs_instance.h"
#include "storage/files/fsp.h"
#include "storage/files/fsp_w.h"
#include "storage/files/fspops.h"

namespace {

// Exercises file specs first as pure text (parsing, composing, comparing, relative and network
// forms, shortening) and then through the file layer on real files. The file layer tests share a
// fixture that makes a temporary host folder and finds its Windows path, so a file can be written
// by its host name and reached through a spec. The last tests fork a second process that answers,
// or ignores, questions about files in use. The manager has to exist before specs are taken from
// its pool, and each pooled spec goes back before the manager is destroyed.
std::string text(FileSpec* s, int32_t (FileSpec::*get)(char*, int32_t)) {
  char buf[300];
  (s->*get)(buf, sizeof buf);
  return buf;
}

TEST(Win32FileSpec, Parsing) {
  // A bare drive counts as a root, and its text is completed to "C:\" even when the input has no
  // backslash. A network path gets no root flag, yet get_root still returns its server and share.
  struct Case {
    const char* in;
    uint8_t flags;
    const char* folder;
    const char* name;
    const char* root;
  } cases[] = {
      {"C:", kFspHasRoot, "", "", "C:\\"},
      {"C:name.txt", kFspHasRoot | kFspHasName | kFspHasExtension, "", "name.txt", "C:\\"},
      {"sub\\file", kFspHasFolder | kFspHasName, "sub\\", "file", ""},
      {"\\\\server\\share\\name.q5r", kFspHasFolder | kFspHasName | kFspHasExtension, "\\\\server\\share\\", "name.q5r",
       "\\\\server\\share\\"},
      {"C:\\a/b\\", kFspHasRoot | kFspHasFolder, "C:\\a/b\\", "", "C:\\"},
      {"vol:folder", kFspHasName, "", "folder", ""},  // a colon path: the name after the colon
  };
  for (const auto& c : cases) {
    Win32FileSpec s;
    s.parse(c.in);
    EXPECT_EQ(s.flags(), c.flags) << c.in;
    EXPECT_EQ(text(&s, &FileSpec::get_folder), c.folder) << c.in;
    EXPECT_EQ(text(&s, &FileSpec::get_name), c.name) << c.in;
    EXPECT_EQ(text(&s, &FileSpec::get_root), c.root) << c.in;
  }
}

TEST(Win32FileSpec, CompositionAndComparison) {
  ASSERT_TRUE(fsp_manager_create());
  Win32FileSpec s;
  s.parse("C:\\a\\f.txt");
  // An empty name takes the extension away with it: both flags go and the folder part stays.
  s.set_name("");
  EXPECT_STREQ(s.text(), "C:\\a\\");
  EXPECT_EQ(s.flags(), kFspHasRoot | kFspHasFolder);
  s.set_name("g.dat");
  EXPECT_STREQ(s.text(), "C:\\a\\g.dat");
  // The folder comes without a closing backslash, and one is added before the kept name.
  s.set_folder("D:\\b");  // the name is kept
  EXPECT_STREQ(s.text(), "D:\\b\\g.dat");
  s.set_extension("html");
  EXPECT_STREQ(s.text(), "D:\\b\\g.html");
  // Room for three letters and a zero, so "html" is cut to "htm" here while the spec's own text
  // keeps all four.
  char ext[4];
  fsp_get_extension(&s, ext);
  EXPECT_STREQ(ext, "htm");
  Win32FileSpec n;
  n.set_extension("txt");  // no name yet
  EXPECT_STREQ(n.text(), ".txt");
  char code[4];
  // The first letter lands in the lowest byte: 'a' is 0x61, 'b' 0x62, 'c' 0x63. The fourth letter
  // is dropped and the top byte stays 0.
  EXPECT_EQ(type_code_from_text(code, "abcd"), 0x00636261u);
  fsp_set_extension(&s, type_code_from_text(code, "rec"));
  EXPECT_STREQ(s.text(), "D:\\b\\g.rec");

  Win32FileSpec a, b;
  a.parse("C:\\Data\\x");
  b.parse("C:\\data\\y");
  EXPECT_FALSE(a.same_folder(&b));  // folders compare case and all
  b.parse("c:\\DATA\\X");
  EXPECT_TRUE(a.equals(&b));  // whole specs without regard to case
  EXPECT_TRUE(a.same_name(&b));

  char buf[64];
  Win32FileSpec amp;
  amp.parse("C:\\R&D\\a.txt");
  // The last argument 1 doubles each '&', which Windows menu and label text would otherwise take
  // as the mark of a shortcut letter.
  amp.get_text(buf, sizeof buf, 1);
  EXPECT_STREQ(buf, "C:\\R&&D\\a.txt");
  Win32FileSpec empty;
  empty.get_text(buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "Unknown");
  fsp_manager_destroy();
}

TEST(Win32FileSpec, RelativeAbsoluteAndNetwork) {
  ASSERT_TRUE(fsp_manager_create());
  Win32FileSpec base, s;
  base.parse("C:\\data\\");
  s.parse("C:\\Data\\Sub\\f.txt");
  // The base matches without regard to case ("data" against "Data"), and the matched part is
  // replaced by ".\".
  ASSERT_EQ(s.make_relative(&base), 0);
  EXPECT_STREQ(s.text(), ".\\Sub\\f.txt");
  EXPECT_EQ(s.make_relative(nullptr), 0);  // already relative
  Win32FileSpec t;
  t.parse("C:\\x\\f.txt");
  EXPECT_EQ(t.make_relative(nullptr), kErrOperationFailed);
  ASSERT_EQ(s.make_absolute(&base), 0);
  // The base is simply put in front, so the ".\" remains in the middle of the path.
  EXPECT_STREQ(s.text(), "C:\\data\\.\\Sub\\f.txt");
  Win32FileSpec r;
  r.parse("\\top\\f.txt");
  // A path that starts with a backslash already names its folder from the root and takes only the
  // drive from the base.
  r.make_absolute(&base);
  EXPECT_STREQ(r.text(), "C:\\top\\f.txt");

  // A network path without a connected drive keeps its folder.
  Win32FileSpec unc;
  unc.parse("\\\\srv\\share\\dir\\f.txt");
  unc.unc_to_drive();
  EXPECT_STREQ(unc.text(), "\\\\srv\\share\\dir\\f.txt");
  EXPECT_EQ(unc.network_form(), 0);
  // With one, its drive letter takes the network part's place.
  ASSERT_EQ(fsp_mgr_connection_add("N:", "\\\\srv\\share"), 0);
  unc.unc_to_drive();
  EXPECT_STREQ(unc.text(), "N:\\dir\\f.txt");
  fsp_manager_destroy();
}

TEST(FileSpecManager, ShorteningAndPool) {
  // The length counts the ending zero. "C:\...\gamma\file.txt" has 21 characters and is too long
  // for 20 but fits 26; adding "beta\" would make 26 characters, one too many. When not even the
  // shortened form fits, the name alone is cut, to 9 characters for a length of 10.
  struct Case {
    const char* in;
    int length;
    const char* out;
  } cases[] = {
      {"C:\\alpha\\beta\\gamma\\file.txt", 20, "C:\\...\\file.txt"},
      {"C:\\alpha\\beta\\gamma\\file.txt", 26, "C:\\...\\gamma\\file.txt"},
      {"C:\\alpha\\beta\\gamma\\file.txt", 40, "C:\\alpha\\beta\\gamma\\file.txt"},
      {"C:\\a\\averyveryverylongname.txt", 10, "averyvery"},
      {"\\\\srv\\share\\a\\b\\c\\name", 22, "\\\\srv\\share\\...\\name"},
  };
  for (const auto& c : cases) {
    char buf[300];
    std::strcpy(buf, c.in);
    EXPECT_EQ(fsp_mgr_shorten_path(buf, c.length), 0);
    EXPECT_STREQ(buf, c.out) << c.in << " " << c.length;
  }
  ASSERT_TRUE(fsp_manager_create());
  // One more than the pool's 50, so the last spec has to be made outside it.
  FileSpec* specs[51];
  for (auto& s : specs) s = fsp_new();
  EXPECT_EQ(fsp_mgr_pool_in_use(), 50);
  // Gives a pooled spec some text, so that the empty() check below can tell a cleared spec from
  // one never used.
  fsp_assign_path(specs[0], "C:\\x\\y.txt");
  for (auto& s : specs) fsp_dispose(s);  // the 51st is deleted, the pooled ones cleared
  EXPECT_EQ(fsp_mgr_pool_in_use(), 0);
  FileSpec* again = fsp_new();
  EXPECT_TRUE(again->empty());
  fsp_dispose(again);
  fsp_manager_destroy();
}

class FileLayer : public ::testing::Test {
 protected:
  // The drive table is reset before the temporary folder is turned into a Windows path, so
  // mappings from an earlier test do not affect it. The manager is created before the file table
  // and outlives it in TearDown.
  void SetUp() override {
    host_drive_table_reset();
    char tmpl[] = "/tmp/q5w-fs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    ASSERT_TRUE(windows_path_from_host(host_, &win_));
    setenv("Q5W_WINDOWS_DIR", (host_ + "/windows").c_str(), 1);
    ASSERT_TRUE(fsp_manager_create());
    ASSERT_TRUE(fs_file_table());
  }
  void TearDown() override {
    fs_file_table_term();
    // Counted before the manager goes away: a test that forgets to dispose of a pooled spec fails
    // here.
    EXPECT_EQ(fsp_mgr_pool_in_use(), 0);
    fsp_manager_destroy();
    // Steps out of the temporary folder, so that the removal below cannot delete the current
    // directory.
    ASSERT_EQ(chdir("/"), 0);
    host_drive_table_reset();
    std::string cmd = "rm -rf '" + host_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Takes a path with backslashes, relative to the temporary folder. The caller owns the result
  // and must dispose of it.
  FileSpec* spec(const std::string& rel) {
    FileSpec* s = nullptr;
    EXPECT_EQ(fsp_new_from_path((win_ + "\\" + rel).c_str(), &s), 0);
    return s;
  }
  // Takes a host path with forward slashes, whose folder must already exist because ofstream
  // creates none. The stream is a temporary, so the bytes are flushed and the file closed when the
  // statement ends.
  void write(const std::string& rel, const std::string& bytes) {
    std::ofstream(host_ + "/" + rel, std::ios::binary) << bytes;
  }
  // The same temporary folder in host form and in Windows form.
  std::string host_, win_;
};

TEST_F(FileLayer, OpenReadWriteAndTable) {
  FileSpec* s = spec("Deep\\Er\\Est\\rec.q5r");
  ASSERT_EQ(fs_create(s), 0);  // three missing levels, outermost first
  struct stat st;
  EXPECT_EQ(stat((host_ + "/Deep/Er/Est/rec.q5r").c_str(), &st), 0);
  OpenFileHandle f = fs_open(s, kFsModeReadWrite);
  ASSERT_TRUE(f);
  EXPECT_EQ(fs_open_count(), 1);
  EXPECT_EQ(fs_write(f, "hello world", 11, FILE_BEGIN, 0), 11);
  char buf[16] = {};
  // Offset 6 skips "hello " and the zeroed buffer ends the five bytes read.
  EXPECT_EQ(fs_read(f, buf, 5, FILE_BEGIN, 6), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(fs_size(f), 11);
  EXPECT_EQ(fs_set_size(f, 11), 11);
  EXPECT_EQ(fs_set_size(f, 5), 5);
  EXPECT_EQ(fs_flush(f), 0);
  // A found entry is returned with the table locked, so fs_table_unlock has to follow once the
  // entry is no longer needed.
  const OpenFileEntry* e = fs_table_entry(f);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(std::strstr(e->path, "rec.q5r"), nullptr);
  fs_table_unlock();
  fs_close(f);
  EXPECT_EQ(fs_size(f), -1);  // no longer in the table
  EXPECT_EQ(fs_table_entry(f), nullptr);
  EXPECT_EQ(fsp_file_size(s), 5);

  // Mode 8 forces read access: writing through it fails.
  OpenFileHandle r = fs_open(s, kFsModeWrite | kFsModeForceRead);
  ASSERT_TRUE(r);
  EXPECT_EQ(fs_write(r, "x", 1, FILE_BEGIN, 0), -1);
  fs_close(r);
  FileSpec* missing = spec("nothing.q5r");
  EXPECT_FALSE(fs_open(missing, kFsModeRead));
  // Has to be read straight after the failed open, before another call can replace the error.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(fsp_exists(missing), 0);
  EXPECT_EQ(fsp_exists(s), 1);
  fsp_dispose(missing);
  fsp_dispose(s);
}

TEST_F(FileLayer, StoredWindowsPathFindsTheRealFile) {
  mkdir((host_ + "/media").c_str(), 0777);
  write("media/beep.wav", "RIFF....");
  FileSpec* s = spec("MEDIA\\Beep.WAV");
  EXPECT_EQ(fsp_exists(s), 1);
  EXPECT_EQ(fsp_file_size(s), 8);
  EXPECT_EQ(fs_file_type(s), kFileTypeSound);
  fsp_normalize(s);  // long names keep the letter case the file system gives
  char buf[300];
  fsp_get_name(s, buf, sizeof buf);
  EXPECT_STREQ(buf, "beep.wav");
  fsp_dispose(s);
}

TEST_F(FileLayer, FileTypes) {
  mkdir((host_ + "/folder").c_str(), 0777);
  // All files hold the same single byte, so the differing codes can only come from their names.
  for (const char* n : {"a.jpe", "b.jpeg", "c.xyz", "d.Q5R", "e.q5p", "f.p32", "g"}) write(n, "x");
  // An unknown extension and none at all both give 11. A missing file gives 0 even though its
  // extension is a known one.
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"a.jpe", 14}, {"b.jpeg", 14}, {"c.xyz", 11}, {"d.Q5R", 3}, {"e.q5p", 2},
               {"f.p32", 15}, {"g", 11},      {"folder", 1}, {"none.wav", 0}};
  for (const auto& c : cases) {
    FileSpec* s = spec(c.name);
    EXPECT_EQ(fs_file_type(s), c.code) << c.name;
    fsp_dispose(s);
  }
  FileSpec* root = nullptr;
  fsp_new_from_path("C:\\", &root);
  EXPECT_EQ(fs_file_type(root), 0);
  fsp_dispose(root);
}

TEST_F(FileLayer, ListingEndsAndStaysEnded) {
  mkdir((host_ + "/list").c_str(), 0777);
  write("list/one.txt", "1");
  write("list/two.txt", "2");
  FileSpec* s = spec("list\\");
  // The closing backslash leaves the spec with a folder and no name, which lists everything in it.
  ASSERT_EQ(fs_find_first(s), 0);  // no name: "*.*"
  FileSpec* out = fsp_new();
  std::string names;
  int folder = 0;
  while (fs_find_next(out, &folder)) {
    char n[300];
    fsp_get_name(out, n, sizeof n);
    names += std::string(n) + (folder ? "/" : "") + ",";
  }
  EXPECT_EQ(names, "./,../,one.txt,two.txt,");
  EXPECT_EQ(fs_find_next(out, &folder), 0);
  // 2 means that nothing matched. The new search also replaces the old listing, so the next call
  // finds nothing.
  EXPECT_EQ(fs_find_first_pattern(s, "*.bin"), 2);
  EXPECT_EQ(fs_find_next(out, &folder), 0);
  fsp_dispose(out);
  fsp_dispose(s);
}

TEST_F(FileLayer, DeleteMoveSearchAndProbe) {
  write("a.txt", "a");
  mkdir((host_ + "/empty").c_str(), 0777);
  FileSpec* a = spec("a.txt");
  FileSpec* b = spec("b.txt");
  EXPECT_EQ(fs_move(a, b), 0);
  EXPECT_EQ(fsp_exists(a), 0);
  FileSpec* found = nullptr;
  // The first folder does not exist, and the search has to go on to the second.
  std::string list = "C:\\nowhere;" + win_;
  EXPECT_EQ(fs_find_in_path_list(b, list.c_str(), &found), 1);
  ASSERT_NE(found, nullptr);
  fsp_dispose(found);
  EXPECT_EQ(fs_delete(b), 0);
  EXPECT_EQ(fs_delete(b), (int32_t)ERROR_FILE_NOT_FOUND);
  FileSpec* e = spec("empty");
  EXPECT_EQ(fs_delete(e), 0);  // a folder is removed
  // The move took this file away, so the probe runs on a name that is absent in a folder that
  // exists.
  EXPECT_EQ(fs_probe_writable(a), 0);
  fsp_dispose(a);
  fsp_dispose(b);
  fsp_dispose(e);
}

TEST_F(FileLayer, InUseQueryAnswersForThisCopy) {
  // Static, because a lambda without captures can use it directly. The query answers 1 for a file
  // held, 2 for one not held and 0 for one held read-only.
  static std::string held;
  fs_set_hold_query([](const char* p) { return held == p ? 1 : 2; });
  FileSpec* s = spec("piece.q5r");
  char full[300];
  fsp_get_absolute_path(s, full, sizeof full);
  EXPECT_EQ(fs_in_use_elsewhere(s, 0), 0);
  held = full;
  EXPECT_EQ(fs_in_use_elsewhere(s, 0), kErrSharing);
  fs_set_hold_query([](const char*) { return 0; });  // read-only: in use only for access
  EXPECT_EQ(fs_in_use_elsewhere(s, 0), 0);
  EXPECT_EQ(fs_in_use_elsewhere(s, 1), kErrSharing);
  // The query is shared by the whole process, so it is taken out before other tests run.
  fs_set_hold_query(nullptr);
  EXPECT_FALSE(fs_instance_peer_is_copy(1, getuid()));  // another program
  EXPECT_FALSE(fs_instance_peer_is_copy(getpid(), getuid() + 1));
  EXPECT_TRUE(fs_instance_peer_is_copy(getpid(), getuid()));
  fsp_dispose(s);
}

}  // namespace

namespace {

// Another running copy (a child of this test program) that holds one file open for writing.
// hung: it listens but never answers.
pid_t start_peer(const std::string& held_path, bool hung) {
  // The child sends one byte through this pipe once it listens, so the parent never asks before
  // there is someone to answer.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    static std::string held;
    held = held_path;
    fs_set_hold_query([](const char* p) { return held == p ? 1 : 2; });
    bool ok = fs_instance_listen();
    char c = ok ? 1 : 0;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // The child never returns into the test program; it runs until the parent kills it.
    for (;;) {
      if (!hung) fs_instance_poll();
      // With no descriptors, poll is just a pause of one millisecond.
      poll(nullptr, 0, 1);
    }
  }
  char c = 0;
  if (read(ready[0], &c, 1) != 1 || c != 1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  close(ready[0]);
  close(ready[1]);
  return pid;
}

void stop_peer(pid_t pid) {
  // SIGKILL cannot be caught, so the child cleans up nothing and its endpoint is left behind.
  // Waiting for it makes sure that it is gone before the next query.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

TEST_F(FileLayer, InUseQueryAsksOtherCopies) {
  // Set before the fork, so that both processes inherit the same folder for their endpoints.
  setenv("XDG_RUNTIME_DIR", host_.c_str(), 1);
  FileSpec* s = spec("shared.q5r");
  FileSpec* other = spec("other.q5r");
  char full[300];
  fsp_get_absolute_path(s, full, sizeof full);
  pid_t peer = start_peer(full, false);
  ASSERT_GT(peer, 0);
  EXPECT_EQ(fs_in_use_elsewhere(s, 0), kErrSharing);
  EXPECT_EQ(fs_in_use_elsewhere(other, 1), 0);
  stop_peer(peer);
  EXPECT_EQ(fs_in_use_elsewhere(s, 0), 0);  // its endpoint is gone (and removed)
  peer = start_peer(full, true);
  ASSERT_GT(peer, 0);
  EXPECT_EQ(fs_in_use_elsewhere(s, 0), 0);  // a copy that does not answer does not hang this one
  stop_peer(peer);
  unsetenv("XDG_RUNTIME_DIR");
  fsp_dispose(s);
  fsp_dispose(other);
}

TEST_F(FileLayer, UnmappedDriveIsAMissingDrive) {
  FileSpec* s = nullptr;
  fsp_new_from_path("Q:\\course\\deep\\f.q5r", &s);
  // Drive Q: has no mapping to a host folder, so each call reports a missing drive in its own way:
  // an error code, a drive type, 0 or -1.
  EXPECT_EQ(fs_create_folder_path(s), kErrNotReady);
  EXPECT_EQ(fs_drive_type(s), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(fsp_volume_ready(s), 0);
  EXPECT_FALSE(fs_open(s, kFsModeRead));
  EXPECT_EQ(GetLastError(), (DWORD)kErrBadName);
  EXPECT_EQ(fsp_disk_free(s), -1);
  FileSpec* here = spec("f.q5r");
  // f.q5r was never created; free space and cluster size belong to the drive and need no file.
  EXPECT_GT(fsp_disk_free(here), 0);
  EXPECT_GT(fsp_cluster_size(here), 0);
  fsp_dispose(here);
  fsp_dispose(s);
}
