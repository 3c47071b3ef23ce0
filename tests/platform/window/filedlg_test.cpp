// The open-file dialog, driven by scripted keys: types, folders, typed names, default extension,
// a missing file refused with a message and the dialog staying up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/file/host_path.h"
#include "platform/win32/commdlg.h"
#include "platform/win32/file.h"
#include "platform/window/input.h"
#include "platform/window/wm_internal.h"

namespace {
namespace fs = std::filesystem;

std::vector<int> g_listed;  // files listed when the dialog opened

// Runs inside the dialog procedure. The list box must already be filled when WM_INITDIALOG
// arrives, because the count is read there and not later. Returning 0 leaves the message to the
// dialog's own handling.
UINT_PTR count_hook(HWND h, UINT m, WPARAM, LPARAM) {
  if (m == WM_INITDIALOG) g_listed.push_back(static_cast<int>(SendDlgItemMessageA(h, lst1, LB_GETCOUNT, 0, 0)));
  return 0;
}

class FileDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    input_set_keyboard_layout("us");
    g_listed.clear();
    // The process id keeps test processes that run side by side out of each other's folders.
    root = fs::path(testing::TempDir()) / ("q5w_filedlg_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "sub");
    for (const char* n : {"a.q5r", "b.q5r", "notes.txt"}) std::ofstream(root / n) << "x";
    std::ofstream(root / "sub" / "c.q5r") << "x";
    ASSERT_TRUE(windows_path_from_host(root.string(), &win_root));
    // Choosing a file can move the process's current directory, so it is saved here and put back
    // in TearDown.
    GetCurrentDirectoryA(sizeof cwd, cwd);
  }
  void TearDown() override {
    // The current directory is restored before the tree is deleted, so the process is not left
    // standing in a removed folder.
    SetCurrentDirectoryA(cwd);
    fs::remove_all(root);
    wm_reset_for_tests();
    headless_reset();
  }
  static void script(const char* text) {
    InputScript s;
    std::vector<std::string> errors;
    parse_input_script(text, &s, &errors);
    ASSERT_TRUE(errors.empty());
    headless_set_script(s, ".");
  }
  // The buffer is both input and output: its text is the name first shown, so callers pass it
  // empty.
  BOOL run(char* out, DWORD size, const char* defext = "q5r") {
    OPENFILENAMEA o{};
    o.lStructSize = sizeof o;
    // Pairs of label and pattern, each ended by a NUL. The literal's own terminator adds the
    // second NUL that closes the list.
    o.lpstrFilter = "Packaged files\0*.q5r\0All files\0*.*\0";
    // Filter indexes count from 1, so this picks *.q5r.
    o.nFilterIndex = 1;
    o.lpstrFile = out;
    o.nMaxFile = size;
    o.lpstrInitialDir = win_root.c_str();
    o.lpstrDefExt = defext;
    o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK;
    o.lpfnHook = count_hook;
    BOOL r = GetOpenFileNameA(&o);
    // Copied after the call because the dialog writes the name and extension offsets into the
    // structure.
    last = o;
    return r;
  }
  fs::path root;
  std::string win_root;
  char cwd[MAX_PATH + 1] = "";
  OPENFILENAMEA last{};
};

TEST_F(FileDlg, TypedNameGetsTheDefaultExtensionAndThePathIsFull) {
  char file[MAX_PATH] = "";
  script("at 10 text \"b\"\nat 20 key Return\n");
  ASSERT_TRUE(run(file, sizeof file));
  EXPECT_EQ(std::string(file), win_root + "\\b.q5r");
  // The offsets count characters from the start of the full path: one past the last backslash, and
  // one past the dot.
  EXPECT_EQ(std::string(file + last.nFileOffset), "b.q5r");
  EXPECT_EQ(std::string(file + last.nFileExtension), "q5r");
  ASSERT_EQ(g_listed.size(), 1u);
  EXPECT_EQ(g_listed[0], 2);  // only the packaged files of the first type
}

TEST_F(FileDlg, MissingFileIsRefusedAndTheDialogStaysThenAFolderIsEntered) {
  // After the refusal the old text is still in the name field. Home, then End with Shift held,
  // selects "zz" so that typing "sub" replaces it.
  char file[MAX_PATH] = "";
  // "zz" does not exist: a message, then the dialog again; "sub" enters the folder; "c" is chosen.
  script("at 10 text \"zz\"\nat 20 key Return\nat 30 key Home\nat 31 key down Shift\nat 32 key End\n"
         "at 33 key up Shift\nat 34 text \"sub\"\nat 40 key Return\nat 50 text \"c\"\nat 60 key Return\n");
  ASSERT_TRUE(run(file, sizeof file));
  EXPECT_EQ(std::string(file), win_root + "\\sub\\c.q5r");
  // Exactly one box: entering the folder and choosing "c" raise no message.
  ASSERT_EQ(headless_message_boxes().size(), 1u);
  EXPECT_NE(headless_message_boxes()[0].text.find("File not found"), std::string::npos);
}

TEST_F(FileDlg, CancelAndSmallBuffers) {
  char file[MAX_PATH] = "";
  script("at 10 key Escape\n");
  EXPECT_FALSE(run(file, sizeof file));
  // Zero tells a cancelled dialog from one that failed.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // Eight bytes cannot hold the full path of a.q5r, so even a valid choice has to fail.
  char tiny[8] = "";
  script("at 10 text \"a\"\nat 20 key Return\n");
  EXPECT_FALSE(run(tiny, sizeof tiny));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  OPENFILENAMEA bad{};
  bad.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameA(&bad));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

}  // namespace
