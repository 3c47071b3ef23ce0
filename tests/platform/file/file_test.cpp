// Windows path semantics over the host file system: the drive table, the current folder,
// case-insensitive lookup, the file functions and their error numbers, on real files in a
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"

namespace {

// Gives each test a fresh folder on the real file system, known by a host name and a Windows name.
// Tests prepare files through the host name and call the Windows functions with the other, so a
// mistake in the translation shows up as a failure.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive table outlives a single test, so a mapping left in it could change the Windows
    // name worked out for the folder below.
    host_drive_table_reset();
    char tmpl[] = "/tmp/q5w-file-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the template is a writable array and is
    // copied to host_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    ASSERT_TRUE(windows_path_from_host(host_, &win_));
    setenv("Q5W_WINDOWS_DIR", (host_ + "/windows").c_str(), 1);
  }
  void TearDown() override {
    // FullPathForms makes the temporary folder the current one. Moving to the root first keeps the
    // next test from starting in a folder that has been removed.
    ASSERT_EQ(chdir("/"), 0);
    host_drive_table_reset();
    std::string cmd = "rm -rf '" + host_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    host_drive_table_reset();
  }
  // Writes through the host directly, past the functions under test. The path uses forward
  // slashes, and its folder must already exist because ofstream makes none.
  void write(const std::string& rel, const std::string& bytes) {
    std::ofstream(host_ + "/" + rel, std::ios::binary) << bytes;
  }
  std::string w(const std::string& rel) const { return win_ + "\\" + rel; }
  // Both name the same folder and have no separator at the end; write() and w() add it.
  std::string host_, win_;
};

TEST_F(FileTest, FullPathForms) {
  // Relative inputs are completed from this folder. It lies on C:, so "\x\y" gets C:, while
  // "d:foo" names another drive and is not joined to it. In "a/./c/../b.txt" the dot is dropped,
  // ".." cancels c, and the slashes become backslashes.
  ASSERT_TRUE(SetCurrentDirectoryA(win_.c_str()));
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\\b.txt", win_ + "\\a\\b.txt"},
      {"a/./c/../b.txt", win_ + "\\a\\b.txt"},
      {"\\x\\y", "C:\\x\\y"},
      {"C:\\..\\..\\x", "C:\\x"},            // never above the root
      {"d:foo", "D:\\foo"},                  // another drive: from its root
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {"C:\\dir\\", "C:\\dir\\"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(win_full_path(c.in.c_str(), &full)) << c.in;
    EXPECT_EQ(full, c.out) << c.in;
  }
  char buf[300];
  char* part = nullptr;
  DWORD n = GetFullPathNameA("sub\\name.ext", sizeof buf, buf, &part);
  EXPECT_EQ(std::string(buf, n), win_ + "\\sub\\name.ext");
  EXPECT_STREQ(part, "name.ext");
  // The buffer is too small, so the result is the size needed: the folder, a backslash, "x" and
  // the zero make size() + 3. A call that fits returns the length without the zero, as n does
  // above.
  EXPECT_EQ(GetFullPathNameA("x", 2, buf, nullptr), win_.size() + 3);  // size needed with the zero
}

TEST_F(FileTest, CaseInsensitiveLookupAndDriveTable) {
  mkdir((host_ + "/media").c_str(), 0777);
  write("media/beep.wav", "RIFF");
  std::string host;
  // The folder and file are lower case on disk. The result must carry the spelling found there,
  // because a host that tells case apart would not open the requested one.
  ASSERT_EQ(host_path_resolve(w("MEDIA\\Beep.WAV").c_str(), &host), 0u);
  EXPECT_EQ(host, host_ + "/media/beep.wav");
  // A missing component keeps its spelling (a new file is created as named).
  ASSERT_EQ(host_path_resolve(w("MEDIA\\New.Txt").c_str(), &host), 0u);
  EXPECT_EQ(host, host_ + "/media/New.Txt");

  // The drive table from a settings file: D: is the temporary folder, E: unmapped again.
  write("q5w.ini", "[Options]\r\nD=/nowhere\r\n[Drives]\r\nD=" + host_ + "\r\nE:=relative\r\n");
  // Only [Drives] counts, so D=/nowhere under [Options] is ignored. The result 2 includes the E:
  // line, although its relative path leaves E: without a folder. A letter is accepted with or
  // without the colon.
  EXPECT_EQ(host_drive_table_load(host_ + "/q5w.ini"), 2);
  EXPECT_EQ(host_drive_folder('d'), host_);
  EXPECT_EQ(host_drive_folder('E'), "");
  EXPECT_EQ(GetFileAttributesA("D:\\Media\\BEEP.wav"), FILE_ATTRIBUTE_ARCHIVE);
  // Bit 0 stands for A:, so C: is bit 2 and D: is bit 3. Bit 4, for E:, must be clear.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3));
  // An unmapped drive is a missing drive; a network path names nothing here.
  struct Case {
    const char* path;
    uint32_t error;
  } missing[] = {{"E:\\x.txt", ERROR_PATH_NOT_FOUND},
                 {"\\\\srv\\share\\x.txt", ERROR_BAD_NETPATH},
                 {"D:\\a*b.txt", ERROR_INVALID_NAME},
                 {"D:\\a\"b", ERROR_INVALID_NAME}};
  for (const auto& c : missing) {
    // D: is mapped at this point, so the last two cases fail because of the characters in the
    // name, not because of the drive.
    EXPECT_EQ(CreateFileA(c.path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, HANDLE()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(GetDriveTypeA("E:\\"), (UINT)DRIVE_NO_ROOT_DIR);
  EXPECT_NE(GetDriveTypeA("D:\\"), (UINT)DRIVE_NO_ROOT_DIR);
}

TEST_F(FileTest, CreateReadWriteAndErrors) {
  std::string f = w("data.bin");
  // This handle shares reading only and stays open through the share mode checks further down,
  // which depend on it.
  HANDLE h = CreateFileA(f.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, HANDLE());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "abcdef", 6, &done, nullptr));
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  char buf[16] = {};
  // Six bytes are in the file and the position is 2, so a request for 16 yields 4. The next read
  // still succeeds and reports 0 bytes, which is how the end of the file is told from an error.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));  // short count at the end
  EXPECT_EQ(std::string(buf, done), "cdef");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
  // SetEndOfFile cuts at the current position, so the seek to 3 decides the new size.
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  EXPECT_TRUE(FlushFileBuffers(h));

  // Share modes between opens of this process.
  EXPECT_EQ(CreateFileA(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, HANDLE()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  // Sharing is checked both ways: this open asks only to read, which h allows, and it must itself
  // share writing because h already has write access.
  HANDLE r = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, HANDLE());
  EXPECT_NE(r, INVALID_HANDLE_VALUE);
  // Neither open handle shares deletion, so the file must stay until both are closed.
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(r));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));  // stale
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

  // data.bin is closed by now but still exists, which the CREATE_NEW case needs. The others
  // separate a missing file from a missing folder, show that CREATE_ALWAYS makes no folders, and
  // that a folder cannot be opened as a file.
  struct Case {
    std::string path;
    DWORD creation;
    DWORD error;
  } cases[] = {
      {w("data.bin"), CREATE_NEW, ERROR_FILE_EXISTS},
      {w("none.bin"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {w("nodir\\none.bin"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {w("nodir\\none.bin"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {win_, OPEN_EXISTING, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, c.creation, 0, HANDLE()), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, HANDLE());
  // Here the open succeeded: CREATE_ALWAYS reports through the last error that it replaced a file.
  // It has to be read before the next call can change it. The 3 bytes left earlier are gone.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  // The read-only attribute refuses writing and deleting.
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(f.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, HANDLE()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  // FILE_ATTRIBUTE_NORMAL clears the read-only mark; without this step the delete below would be
  // refused like the one above.
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(f.c_str()));
  EXPECT_EQ(GetFileAttributesA(f.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, FoldersMoveCopyAndListing) {
  EXPECT_TRUE(CreateDirectoryA(w("Sub").c_str(), nullptr));
  // The name differs only in case from the folder just made, so it must count as existing even
  // where the host would allow both.
  EXPECT_FALSE(CreateDirectoryA(w("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // Only the last component is created, and "a" does not exist.
  EXPECT_FALSE(CreateDirectoryA(w("a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  write("Sub/b.TXT", "12345");
  write("Sub/a.txt", "1");
  write("Sub/c.dat", "");
  EXPECT_FALSE(RemoveDirectoryA(w("sub").c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  // TRUE means fail if the target exists, so the same call works once and is then refused. A
  // refused copy and a refused move report different error numbers.
  EXPECT_TRUE(CopyFileA(w("sub\\a.txt").c_str(), w("sub\\d.txt").c_str(), TRUE));
  EXPECT_FALSE(CopyFileA(w("sub\\a.txt").c_str(), w("sub\\d.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_FALSE(MoveFileA(w("sub\\a.txt").c_str(), w("sub\\d.txt").c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileA(w("sub\\d.txt").c_str(), w("sub\\e.txt").c_str()));

  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA(w("SUB\\*.txt").c_str(), &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::string names = fd.cFileName;
  EXPECT_EQ(fd.nFileSizeLow, 1u);
  while (FindNextFileA(f, &fd)) names += std::string(",") + fd.cFileName;
  // The names come back in order without regard to case and in the spelling on disk. c.dat does
  // not match the pattern, and d.txt was renamed to e.txt above.
  EXPECT_EQ(names, "a.txt,b.TXT,e.txt");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFileA(f, &fd));  // still at the end
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(f));
  f = FindFirstFileA(w("sub\\*.*").c_str(), &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, ".");
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(f);
  // A search with no match at all fails at once with "file not found"; "no more files" is kept for
  // the end of a listing that had begun.
  EXPECT_EQ(FindFirstFileA(w("sub\\*.none").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  FILETIME ft{}, back{};
  // The third field is the day of the week, so this is 2001-02-03 04:05:06.007. The 0 there is
  // wrong for that date and must be ignored; converting back yields 6.
  SYSTEMTIME st{2001, 2, 0, 3, 4, 5, 6, 7};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  HANDLE h = CreateFileA(w("sub\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, HANDLE());
  // Null leaves a time alone, so only the last write time is set. The comparison below is exact,
  // so the milliseconds must survive storage on the host.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
  CloseHandle(h);
  EXPECT_EQ(CompareFileTime(&ft, &back), 0);
  SYSTEMTIME out{};
  ASSERT_TRUE(FileTimeToSystemTime(&back, &out));
  EXPECT_EQ(out.wYear, 2001);
  EXPECT_EQ(out.wDay, 3);
  EXPECT_EQ(out.wDayOfWeek, 6);  // 2001-02-03 was a Saturday
  EXPECT_EQ(out.wMilliseconds, 7);
}

TEST_F(FileTest, FoldersOfTheProgramAndTemporaryNames) {
  char buf[MAX_PATH + 1];
  ASSERT_GT(GetWindowsDirectoryA(buf, sizeof buf), 0u);
  // SetUp names this folder in the environment but does not create it.
  EXPECT_EQ(std::string(buf), win_ + "\\windows");
  ASSERT_GT(GetSystemDirectoryA(buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), win_ + "\\windows\\system");
  ASSERT_GT(GetModuleFileNameA(HMODULE(), buf, sizeof buf), 0u);
  EXPECT_EQ(buf[1], ':');
  // A result equal to the buffer size means the path was cut.
  EXPECT_EQ(GetModuleFileNameA(HMODULE(), buf, 4), 4u);  // cut
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // With 0 the function picks a number and creates the file. Only three characters of the prefix
  // are used, and the +1 below skips the backslash.
  UINT n = GetTempFileNameA(win_.c_str(), "untitled", 0, buf);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(std::string(buf).substr(win_.size() + 1, 3), "unt");
  EXPECT_NE(GetFileAttributesA(buf), INVALID_FILE_ATTRIBUTES);  // created
  // A number other than 0 is used as given, written in hexadecimal, and returned.
  EXPECT_EQ(GetTempFileNameA(win_.c_str(), "ab", 0x1A2B, buf), 0x1A2Bu);
  EXPECT_EQ(std::string(buf), win_ + "\\ab1A2B.TMP");
  DWORD max_len = 0;
  EXPECT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, &max_len, nullptr, nullptr, 0));
  EXPECT_GE(max_len, 14u);
  DWORD spc = 0, bps = 0, fc = 0, tc = 0;
  EXPECT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &fc, &tc));
  EXPECT_GT(spc * bps, 0u);
  char oem[8] = "abc";
  // Source and target are the same buffer, so the conversion must work in place.
  CharToOemA(oem, oem);
  EXPECT_STREQ(oem, "abc");
}

TEST(FileNames, CodePageRoundTrip) {
  // The expected bytes assume code page 1252: 0xE9 becomes two bytes in UTF-8, 0x80 three and 0x9C
  // two.
  std::string ansi = "Caf\xE9 \x80 \x9C";  // e acute, euro sign, oe
  std::string utf8 = host_name_from_ansi(ansi);
  EXPECT_EQ(utf8, "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x93");
  EXPECT_EQ(ansi_from_host_name(utf8), ansi);
  // Three bytes of UTF-8 form one character that 1252 lacks, so a single '?' replaces them, and
  // the original name cannot be recovered from it.
  EXPECT_EQ(ansi_from_host_name("\xE4\xB8\xAD"), "?");
  EXPECT_TRUE(ansi_equal_nocase("CAF\xC9", "caf\xE9"));
}

}  // namespace
