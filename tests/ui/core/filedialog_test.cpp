// The program's open-file dialog: filters and titles from the string table, default extensions,
// the chosen file as a file spec.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/window/input.h"
#include "platform/window/wm_internal.h"
#include "storage/files/fspops.h"
#include "foundation/utils.h"
#include "platform/win32/system.h"
#include "ui/childwin.h"
#include "ui/filedialog.h"

namespace {
namespace fs = std::filesystem;

// The tests here check how filter text is turned into the form the open-file dialog takes, then
// run the whole dialog with scripted keys. A descriptor names the title, the filter and the place
// for the result; file_dialog answers 1 and stores a file spec there, or answers 0. The scripts
// are set before the call because the dialog does not return until it is closed. Two runs work in
// a temporary folder made the current directory, and one runs under an older system version, where
// a long name must be cut.
TEST(FileDialogText, FiltersAndDefaultExtensions) {
  char filter[256], ext[8];
  ASSERT_GT(build_filter(filter, sizeof filter, 1, nullptr), 0);  // string 6759
  EXPECT_STREQ(filter, "Packaged files");
  // A filter is a run of zero-terminated strings, label then pattern, so the pattern starts one
  // past the label's terminator.
  EXPECT_STREQ(filter + std::strlen(filter) + 1, "*.q5r");
  filter_default_extension(ext, filter, 0);
  EXPECT_STREQ(ext, "q5r");
  filter_default_extension(ext, filter, 1);  // "*.*"
  EXPECT_STREQ(ext, "");
  ASSERT_GT(build_filter(filter, sizeof filter, 8, nullptr), 0);  // string 6766, all files only
  filter_default_extension(ext, filter, 0);
  EXPECT_STREQ(ext, "");
  // Each # in a filter given as text ends a string: this one gives the label "Text" and the
  // pattern "*.txt;*.doc", and the first extension of the pattern becomes the default.
  ASSERT_GT(build_filter(filter, sizeof filter, 0, "Text#*.txt;*.doc#"), 0);
  filter_default_extension(ext, filter, 0);
  EXPECT_STREQ(ext, "txt");
  EXPECT_EQ(build_filter(filter, sizeof filter, 99, nullptr), 0);  // no such string
}

TEST(FileDialogRun, TypedNameTakesTheTypesExtensionAndBecomesASpec) {
  wm_reset_for_tests();
  headless_reset();
  input_set_keyboard_layout("us");
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
  fs::path root = fs::path(testing::TempDir()) / ("q5w_fdui_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "lesson.q5r") << "x";
  std::string win_root;
  ASSERT_TRUE(windows_path_from_host(root.string(), &win_root));
  char cwd[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  // The descriptor sets no folder here, so the path expected below depends on the current
  // directory; the old one is kept in cwd and put back at the end.
  SetCurrentDirectoryA(win_root.c_str());
  InputScript s;
  std::vector<std::string> errors;
  // The script types the bare name; the file on disk is lesson.q5r, so the run succeeds with the
  // extension of the chosen filter added.
  parse_input_script("at 10 text \"lesson\"\nat 20 key Return\n", &s, &errors);
  headless_set_script(s, ".");
  FileSpec* spec = nullptr;
  FileDialogDesc d;
  d.title_index = 1;
  d.filter_index = 1;
  d.result = &spec;
  EXPECT_EQ(file_dialog(&d), 1);
  ASSERT_NE(spec, nullptr);
  char path[MAX_PATH + 1];
  fsp_get_path(spec, path, sizeof path);
  EXPECT_EQ(std::string(path), win_root + "\\lesson.q5r");
  // The spec belongs to the caller once the dialog has answered 1.
  fsp_dispose(spec);
  // Cancelled: 0 and no spec.
  parse_input_script("at 10 key Escape\n", &s, &errors);
  headless_set_script(s, ".");
  // The descriptor still points at this variable, so it is cleared first; otherwise the check
  // after the cancel would see the old pointer.
  spec = nullptr;
  EXPECT_EQ(file_dialog(&d), 0);
  EXPECT_EQ(spec, nullptr);
  SetCurrentDirectoryA(cwd);
  fs::remove_all(root);
  wm_reset_for_tests();
}

TEST(FileDialogRun, OnTheOldShellALongNameIsCutToFitThePath) {
  wm_reset_for_tests();
  headless_reset();
  input_set_keyboard_layout("us");
  system_set_version(3, 10, 0, 0);
  os_version_reset();
  // 270 characters are more than MAX_PATH (260) before any folder is added, so the name must be
  // cut whatever the current directory is.
  std::string name(270, 'x');
  InputScript s;
  std::vector<std::string> errors;
  // Return names a file that does not exist, so the script needs the Escape as well to end the
  // dialog, and the answer is 0.
  parse_input_script("at 10 text \"" + name + "\"\nat 20 key Return\nat 30 key Escape\n", &s, &errors);
  headless_set_script(s, ".");
  FileSpec* spec = nullptr;
  FileDialogDesc d;
  d.title_index = 1;
  d.filter_index = 1;
  d.result = &spec;
  EXPECT_EQ(file_dialog(&d), 0);
  ASSERT_EQ(headless_message_boxes().size(), 1u);  // the cut name does not exist
  const std::string& text = headless_message_boxes()[0].text;
  std::string path = text.substr(0, text.find('\n'));
  // 259 is MAX_PATH less the terminator. The extension survives whole, so the cut is taken from
  // the name and not from the end of the path.
  EXPECT_EQ(path.size(), 259u);  // folder, separator, cut name and ".q5r"
  EXPECT_EQ(path.substr(path.size() - 4), ".q5r");
  system_set_version(5, 1, 2600, 2);
  os_version_reset();
  wm_reset_for_tests();
}

std::vector<std::pair<int, int>> g_commands;
int g_kind_seen = -1;
// Notes what arrives and passes every message on to the default procedure, so the dialog behaves
// as it would without the recorder. The registry is asked during WM_INITDIALOG, which proves the
// dialog is entered there before its procedure is initialised.
UINT_PTR recording_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) g_kind_seen = child_window_kind(h);
  if (msg == WM_COMMAND) g_commands.push_back({LOWORD(wp), HIWORD(wp)});
  return file_dialog_default_proc(h, msg, wp, lp);
}

TEST(FileDialogRun, OnTheNewShellTheExplorerNotificationsReachTheProcedureAsCommands) {
  wm_reset_for_tests();
  headless_reset();
  input_set_keyboard_layout("us");
  // The dialog's kind is looked up in the registry during the run, so the registry must be started
  // first.
  child_windows_init();
  fs::path root = fs::path(testing::TempDir()) / ("q5w_fdnew_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub" / "lesson.q5r") << "x";
  std::string win_root;
  ASSERT_TRUE(windows_path_from_host(root.string(), &win_root));
  char cwd[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  SetCurrentDirectoryA(win_root.c_str());
  InputScript s;
  std::vector<std::string> errors;
  // Two rounds of typing: "sub" and Return open the folder and leave the dialog up, then "lesson"
  // and Return choose the file inside it and close it.
  parse_input_script("at 10 text \"sub\"\nat 20 key Return\nat 30 text \"lesson\"\nat 40 key Return\n", &s, &errors);
  headless_set_script(s, ".");
  FileSpec* spec = nullptr;
  FileDialogDesc d;
  d.title_index = 1;
  d.filter_index = 1;
  d.procedure = recording_proc;
  d.result = &spec;
  g_commands.clear();
  ASSERT_TRUE(os_has_new_shell());
  EXPECT_EQ(file_dialog(&d), 1);
  EXPECT_EQ(g_kind_seen, 228) << "the dialog is in the child-window registry while it is up";
  // Moving into the folder is the dialog's own (only its folder change is told); choosing the
  // file is told as OK, once.
  std::vector<std::pair<int, int>> want = {{1121, 390}, {IDOK, 0}};
  EXPECT_EQ(g_commands, want);
  ASSERT_NE(spec, nullptr);
  char path[MAX_PATH + 1];
  fsp_get_path(spec, path, sizeof path);
  EXPECT_EQ(std::string(path), win_root + "\\sub\\lesson.q5r");
  fsp_dispose(spec);
  EXPECT_EQ(d.template_id, 0u) << "the descriptor's template is given back";
  SetCurrentDirectoryA(cwd);
  fs::remove_all(root);
  child_windows_term();
  wm_reset_for_tests();
}

}  // namespace
