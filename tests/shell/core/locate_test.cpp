// Asking where a missing library is: the open-file dialog takes the question control of its own
// template below the standard controls, and the question names the library.
#include <gtest/gtest.h>

#include <string>

#include "platform/backend/headless/headless.h"
#include "platform/win32/commdlg.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "shell/locate.h"

namespace {

std::string g_question;

UINT_PTR asking(HWND h, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return 0;
  locate_library_question(h, "a library whose name runs on past thirty-two letters");
  char text[128] = "";
  GetDlgItemTextA(h, 200, text, sizeof text);
  g_question = text;
  PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
  return 0;
}

TEST(LocateLibrary, TheDialogAsksForTheLibraryByName) {
  wm_reset_for_tests();
  headless_reset();
  char file[260] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hInstance = platform_program_instance();
  ofn.lpstrFilter = "Packaged libraries\0*.q5e\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpTemplateName = MAKEINTRESOURCEA(1001);
  ofn.lpfnHook = asking;
  ofn.Flags = OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  g_question.clear();
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(g_question, "Where is library a library whose name runs on pas:");
  wm_reset_for_tests();
}

}  // namespace
