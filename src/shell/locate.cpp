// Asking where a missing file is (see locate.h).
#include "shell/locate.h"

#include <cstdio>
#include <string>

#include "foundation/strings.h"
#include "platform/backend/backend.h"
#include "platform/win32/file.h"
#include "platform/win32/window.h"
#include "ui/filedialog.h"

namespace {

constexpr int kTitleWhereIs = 1266;
constexpr uint32_t kTitleFindLibrary = 5;  // string 1264 + 5: "Find Library"
constexpr uint32_t kFilterPieces = 1;      // string 6758 + 1: packaged files
constexpr uint32_t kFilterPrograms = 4;    // string 6758 + 4: programs and all files
constexpr uint32_t kFilterLibraries = 5;   // string 6758 + 5: packaged libraries
constexpr uint32_t kFolderLibraries = 3;   // settings key 6796 + 3: "Libraries"
constexpr size_t kNameShown = 40;
constexpr uint32_t kFindLibraryTemplate = 1001;  // its control 200 asks for the library by name
constexpr int kLibraryQuestion = 200;
constexpr size_t kLibraryNameShown = 32;
std::string g_library;  // the library the dialog asks for

UINT_PTR library_dialog_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) locate_library_question(h, g_library.c_str());
  return file_dialog_default_proc(h, msg, wp, lp);
}

}  // namespace

void locate_library_question(HWND dialog, const char* name) {
  char pattern[128] = "";
  if (GetDlgItemTextA(dialog, kLibraryQuestion, pattern, sizeof pattern) <= 0) return;
  std::string shown = name ? name : "";
  if (shown.size() > kLibraryNameShown) shown.resize(kLibraryNameShown);
  char text[192];
  std::snprintf(text, sizeof text, pattern, shown.c_str());
  SetDlgItemTextA(dialog, kLibraryQuestion, text);
}

int locate_file_ask(int kind, const char* name, const char* folder, FileSpec** out) {
  if (!out) return 0;
  *out = nullptr;
  // Nobody to ask: a headless run answers only what its script answers.
  if (backend().is_headless() && !backend().file_answer_waiting()) return 0;
  FileDialogDesc d;
  d.result = out;
  char title[64] = "";
  std::string shown = name ? name : "";
  if (shown.size() > kNameShown) shown.resize(kNameShown);
  if (kind == kLocateLibrary) {
    d.template_id = kFindLibraryTemplate;
    d.procedure = library_dialog_proc;
    g_library = name ? name : "";
    d.title_index = kTitleFindLibrary;
    d.filter_index = kFilterLibraries;
    d.folder_kind = kFolderLibraries;
  } else {
    char pattern[64] = "";
    if (load_string(pattern, sizeof pattern, kTitleWhereIs, 0) <= 0) std::snprintf(pattern, sizeof pattern, "%s", "%s");
    // The pattern is the string table's own "Where is %s?".
    std::snprintf(title, sizeof title, pattern, shown.c_str());
    d.filter_index = kind == kLocateProgram ? kFilterPrograms : kFilterPieces;
  }
  char saved[MAX_PATH + 1] = "";
  const bool switched = folder && *folder && GetCurrentDirectoryA(sizeof saved, saved) > 0 && SetCurrentDirectoryA(folder);
  const int chosen = file_dialog_run(&d, title);
  if (switched) SetCurrentDirectoryA(saved);
  return chosen && *out ? 1 : 0;
}
