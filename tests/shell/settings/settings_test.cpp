// The settings file, the library loader and the utilities, on real files in temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/profile.h"
#include "platform/win32/system.h"
#include "shell/dllload.h"
#include "storage/files/inifile.h"
#include "foundation/utils.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

namespace {

// A file that cannot be opened gives an empty string, so a search in the result fails as an
// ordinary expectation.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The drive table, the program path and the settings state outlive a test object, so SetUp and
// TearDown both put them back; otherwise the drive M that one test maps could reach the next.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    host_drive_table_reset();
    char tmpl[] = "/tmp/q5w-ini-XXXXXX";
    // mkdtemp writes the unique name over the X's, so the template must be a writable array. Only
    // the root and prog are made here: the windows folder is just a path until something creates
    // it.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    windows_ = host_ + "/windows";
    setenv("Q5W_WINDOWS_DIR", windows_.c_str(), 1);
    mkdir((host_ + "/prog").c_str(), 0777);
    host_program_path_override(host_ + "/prog/q5w");
    beside_ = host_ + "/prog/Q5W.INI";
    ASSERT_TRUE(fsp_manager_create());
    ASSERT_TRUE(fs_file_table());
    ini_reset_state();
  }
  void TearDown() override {
    ini_reset_state();
    host_program_path_override("");
    // Taken down in the reverse order of SetUp, the file table before the manager it was created
    // after.
    fs_file_table_term();
    fsp_manager_destroy();
    // The process must not be left standing in a folder that is about to be removed.
    ASSERT_EQ(chdir("/"), 0);
    host_drive_table_reset();
    std::string cmd = "rm -rf '" + host_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // The fallback "dflt" appears in no settings file of these tests, so getting it back means that
  // the key was not found.
  std::string read(const char* section, const char* key) {
    char v[64];
    ini_read_string(v, sizeof v, section, key, "dflt");
    return v;
  }
  std::string host_, windows_, beside_;
};

// Three states in order of precedence: both files present, only the Windows folder's, and neither.
// With neither, opening still succeeds, reads give the fallback and ini_spec() stays null.
TEST_F(Settings, ProgramFolderWinsOverWindowsFolder) {
  struct Case {
    bool beside, in_windows;
    const char* expect;
  } cases[] = {{true, true, "beside"}, {false, true, "windows"}, {false, false, "dflt"}};
  for (const auto& c : cases) {
    // Without the reset, the file chosen in the previous case could still be in use after it is
    // deleted.
    ini_reset_state();
    unlink(beside_.c_str());
    unlink((windows_ + "/q5w.ini").c_str());
    // Must come before the streams below, since ofstream creates files but no folders.
    host_windows_folder();
    if (c.beside) std::ofstream(beside_) << "[Options]\nWhere=beside\n";
    // The name is in lower case here, while the first write of the next test creates Q5W.INI, so
    // the lookup has to accept this spelling too on a host that distinguishes case.
    if (c.in_windows) std::ofstream(windows_ + "/q5w.ini") << "[Options]\nWhere=windows\n";
    ASSERT_TRUE(ini_open());
    EXPECT_EQ(read("Options", "Where"), c.expect);
    EXPECT_EQ(ini_spec() != nullptr, c.beside || c.in_windows);
  }
}

TEST_F(Settings, FirstWriteCreatesOnceInTheWindowsFolder) {
  ASSERT_TRUE(ini_open());
  EXPECT_EQ(ini_spec(), nullptr);
  EXPECT_EQ(read("Options", "Key"), "dflt");
  ASSERT_TRUE(ini_write_string("Options", "Key", "v1"));
  struct stat st;
  EXPECT_NE(stat(beside_.c_str(), &st), 0);  // not beside the program
  EXPECT_NE(slurp(windows_ + "/Q5W.INI").find("Key=v1"), std::string::npos);
  EXPECT_EQ(read("Options", "Key"), "v1");

  // When creation fails, writes fail and it is not tried again in this run.
  ini_reset_state();
  // An ordinary file now holds the folder's name, which makes creating the folder impossible.
  std::string cmd = "rm -rf '" + windows_ + "' && touch '" + windows_ + "'";  // no folder can be made
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(ini_open());
  EXPECT_FALSE(ini_write_string("Options", "Key", "v2"));
  // The obstacle is removed and the folder made, so a new attempt could succeed. The write of v3
  // still returns false, which shows that the earlier failure is remembered rather than met again.
  unlink(windows_.c_str());
  host_windows_folder();
  EXPECT_FALSE(ini_write_string("Options", "Key", "v3"));
  EXPECT_NE(stat((windows_ + "/Q5W.INI").c_str(), &st), 0);
}

TEST_F(Settings, DecisionsMadeFromSettings) {
  host_windows_folder();
  std::ofstream(windows_ + "/Q5W.INI") << "[Options]\nQuickTime=No\n[MMXTechnology]\nMMXEnableCheck=yes\n"
                                       << "[Drives]\nM=" << host_ << "\n";
  ASSERT_TRUE(ini_open());
  EXPECT_EQ(host_drive_folder('M'), host_);  // the drive table comes from the same file
  quicktime_start_if_enabled();
  EXPECT_EQ(quicktime_state(), 1);
  // The result depends on the processor and is not checked; what counts is that the stored "yes"
  // reads as "1" afterwards.
  cpu_has_mmx();
  EXPECT_EQ(read("MMXTechnology", "MMXEnableCheck"), "1");
  ini_write_string("MMXTechnology", "MMXEnableCheck", "0");
  // Reopening makes the next call decide from the stored 0 instead of an answer kept from the
  // first call, and that 0 must survive the call.
  ini_reset_state();
  ASSERT_TRUE(ini_open());
  EXPECT_EQ(cpu_has_mmx(), 0);
  EXPECT_EQ(read("MMXTechnology", "MMXEnableCheck"), "0");

  // RecordsLocation: the piece's section, else [Directory], else the Windows folder's Q5W_DATA.
  char buf[300];
  ASSERT_TRUE(records_location_init("lesson"));
  fsp_get_path(records_folder_spec(), buf, sizeof buf);
  std::string win;
  ASSERT_TRUE(windows_path_from_host(windows_, &win));
  EXPECT_EQ(std::string(buf), win + "\\Q5W_DATA\\Directory.rec");
  // One folder is written without a closing backslash and one with it; both must give a path with
  // a single separator. The file is named after the section that supplied the folder: "lesson" has
  // its own and gets lesson.rec, "other" falls back to [Directory] and gets Directory.rec.
  ini_write_string("Directory", "RecordsLocation", "C:\\recs");
  ini_write_string("lesson", "RecordsLocation", "C:\\mine\\");
  ASSERT_TRUE(records_location_init("lesson"));
  fsp_get_path(records_folder_spec(), buf, sizeof buf);
  EXPECT_STREQ(buf, "C:\\mine\\lesson.rec");
  ASSERT_TRUE(records_location_init("other"));
  fsp_get_path(records_folder_spec(), buf, sizeof buf);
  EXPECT_STREQ(buf, "C:\\recs\\Directory.rec");
}

TEST_F(Settings, WizardTargetUsesItsOwnFile) {
  host_windows_folder();
  std::ofstream(windows_ + "/Q5WIZARD.INI") << "[Options]\nWhere=wizard\n";
  // The target is set before ini_open, which chooses the file. No Q5W.INI exists here, so the
  // value can only come from the wizard's file.
  ini_set_wizard_target(true);
  ASSERT_TRUE(ini_open());
  EXPECT_EQ(read("Options", "Where"), "wizard");
}

class Loader : public Settings {
 protected:
  // The caller owns the returned spec and disposes of it. The file need not exist, which is how
  // missing.so reaches the loader.
  FileSpec* fixture(const char* name) {
    std::string host = std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/files/" + name;
    std::string win;
    EXPECT_TRUE(windows_path_from_host(host, &win));
    FileSpec* s = nullptr;
    fsp_new_from_path(win.c_str(), &s);
    return s;
  }
};

TEST_F(Loader, ImageCheckRefusesForeignFiles) {
  struct Case {
    const char* name;
    uint32_t state;
  } cases[] = {{"mz_only.dll", kDllNotImage},
               {"pe_image.dll", kDllNotImage},
               {"offset_past_end.dll", kDllNotImage},
               {"data_file.so", kDllNotImage},
               {"missing.so", kDllMissing}};
  for (const auto& c : cases) {
    FileSpec* s = fixture(c.name);
    EXPECT_FALSE(load_dll_checked(s)) << c.name;
    EXPECT_EQ(dll_error_state(), c.state) << c.name;
    fsp_dispose(s);
  }
}

TEST_F(Loader, NativeLibraryLoadsAndProcsKeepItLoaded) {
  const char* libz = "/lib/x86_64-linux-gnu/libz.so.1";
  struct stat st;
  if (stat(libz, &st) != 0) GTEST_SKIP() << "no libz.so.1 on this machine";
  // The copy is a file of its own, distinct from a libz the process may already have loaded, so
  // its unloading can be observed below.
  std::string copy = host_ + "/zlib.so";
  ASSERT_EQ(std::system(("cp " + std::string(libz) + " '" + copy + "'").c_str()), 0);
  std::string win;
  ASSERT_TRUE(windows_path_from_host(copy, &win));
  FileSpec* s = nullptr;
  fsp_new_from_path(win.c_str(), &s);
  HMODULE m = load_dll_checked(s);
  ASSERT_TRUE(m);
  DllEntry e;
  EXPECT_EQ(dll_get_proc(&e, m, "zlibVersion"), 0);
  EXPECT_NE(dll_pair_address(&e), nullptr);
  EXPECT_EQ(dll_get_proc(&e, m, "no_such_entry"), 2);
  EXPECT_EQ(dll_error_state(), kDllNoEntry);
  free_dll(m);

  // Allocated with new because the last dll_proc_release deletes it; after that neither lib nor
  // its fields may be touched.
  auto* lib = new DllLibrary;
  dll_library_init(lib);
  ASSERT_EQ(dll_library_load(lib, s), 0);
  DllProc* a = dll_proc_lookup(lib, "zlibVersion");
  DllProc* b = dll_proc_lookup(lib, "crc32");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(dll_proc_lookup(lib, "nothing"), nullptr);
  // Each successful lookup holds one reference; the failed one for "nothing" adds none.
  EXPECT_EQ(lib->refs, 2);
  // Copied out because the library record is gone by the time the handle is asked about again.
  HMODULE held = lib->module;
  dll_proc_release(a);
  // With no buffer the call returns 0 whether the module is loaded or not, so only the last error
  // tells the two states apart.
  EXPECT_EQ(GetModuleFileNameA(held, nullptr, 0), 0u);  // still a module (asks for a buffer)
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  dll_proc_release(b);  // the last one unloads and deletes the library
  EXPECT_EQ(GetModuleFileNameA(held, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  // Releasing gives back the reference but leaves the proc records to the caller.
  delete a;
  delete b;
  fsp_dispose(s);
}

// The result of a splice is the offset just past the new bytes, not the new size: offset 2 with 2
// new bytes gives 4. In the fourth row 6 + 9 passes the size 8, so only 2 bytes are replaced. A
// null source opens a gap of zero bytes.
TEST(Utils, MemSplice) {
  struct Case {
    const char* start;
    int32_t offset, old_length;
    const char* bytes;
    int32_t new_length;
    std::string expect;
    int32_t end;
  } cases[] = {
      {"abcdefgh", 2, 3, "XY", 2, "abXYfgh", 4},
      {"abcdefgh", 2, 0, "XYZ", 3, "abXYZcdefgh", 5},
      {"abcdefgh", 0, 8, "", 0, "", 0},
      {"abcdefgh", 6, 9, "Q", 1, "abcdefQ", 7},     // the old range is limited to the size
      {"abcdefgh", 1, 0, nullptr, 2, std::string("a\0\0bcdefgh", 10), 3},
  };
  for (const auto& c : cases) {
    MemHandle h = mem_handle_from_bytes(c.start, 8);
    ASSERT_TRUE(h);
    EXPECT_EQ(mem_splice(h, 8, c.offset, c.old_length, c.bytes, c.new_length), c.end);
    std::string got(static_cast<const char*>(mem_addr(h)), c.expect.size());
    EXPECT_EQ(got, c.expect);
    mem_free_handle(h);
  }
  MemHandle h = mem_handle_from_bytes("abcdefgh", 8);
  EXPECT_EQ(mem_splice(h, 8, 9, 0, "x", 1), -1);  // offset beyond the block
  mem_free_handle(h);
  // The value or-ed in is the count of bytes left, 14, 10 and 6, and the sum runs 15, 27, 31. Two
  // bytes then remain, too few for a word.
  const uint8_t words[14] = {1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF};
  // 14 -> (14 + 1) | 14, then (15 + 2) | 10, then (27 + 4) | 6: three words, the tail unread.
  EXPECT_EQ(block_fold_sum(words, 14), (((((14u + 1) | 14) + 2) | 10) + 4) | 6);
}

TEST(Utils, VersionTable) {
  struct Case {
    bool ex;
    uint32_t platform, major, minor;
    const char* text;
    int nt, new_shell;
  } cases[] = {
      {true, 1, 4, 10, "Windows 98 (4.1)", 0, 1},
      {true, 1, 4, 0, "Windows 95 (4.0)", 0, 1},
      {true, 2, 3, 51, "Windows NT (3.51)", 1, 0},
      {true, 2, 4, 0, "Windows NT (4.0)", 1, 1},
      {true, 0, 3, 11, "Win32s on Windows 3.11", 0, 0},
  };
  for (const auto& c : cases) {
    OsVersion v = os_version_describe(c.ex, c.platform, c.major, c.minor, 0);
    EXPECT_STREQ(v.text, c.text);
    EXPECT_EQ(v.text_length, std::strlen(c.text));
    EXPECT_EQ(static_cast<int>(v.nt), c.nt);
    // The new shell is expected on Windows 95, Windows 98 and NT above major version 3, so NT 3.51
    // and Win32s give 0.
    EXPECT_EQ((v.win95 || v.win98 || (v.nt && v.major > 3)) ? 1 : 0, c.new_shell) << c.text;
  }
  // Without GetVersionEx: the top bit of GetVersion tells the Windows family.
  EXPECT_EQ(os_version_describe(false, 0, 0, 0, 0x80000A04u).win98, 1u);
  // GetVersion holds the major version in the low byte and the minor in the next: 0x80000A04 is
  // 4.10 with the top bit set, 0x00000004 is 4.0 with it clear, hence NT.
  EXPECT_EQ(os_version_describe(false, 0, 0, 0, 0x00000004u).nt, 1u);
}

}  // namespace

namespace {

TEST(Utils, WaitCursorAnimatesOnlyAfterTheDelay) {
  clock_set_virtual(10000);
  wait_cursor_begin();
  struct Step {
    DWORD advance;
    int cursor;
  } steps[] = {{1499, 100}, {1, 101}, {499, 101}, {1, 102}, {500, 103}, {500, 104}, {500, 101}};
  // The first change comes at 1500 ms (1499 + 1), later ones 500 ms apart. After 104 the cycle
  // returns to 101, not to the starting 100.
  for (const auto& s : steps) {
    clock_advance_virtual(s.advance);
    wait_cursor_tick();
    EXPECT_EQ(wait_cursor_number(), s.cursor);
  }
  // The first period is still open, so this makes two and both ends are needed. The 5000 ms that
  // follow would be ample for another change if the count had not reached zero.
  wait_cursor_begin();  // nested periods end correctly
  wait_cursor_end();
  wait_cursor_end();
  clock_advance_virtual(5000);
  wait_cursor_tick();
  EXPECT_EQ(wait_cursor_number(), 101);  // no longer busy: nothing changes
}

}  // namespace
