// The Find Word dialog and the Recent Pages window: two tool windows of the dialog framework
// (kinds 100/101 and 102) that a navigate icon opens.
//
// Owns: the owner handlers of dialog kinds 100-102, the dialog's copy of its navigation, its
// result list (hits sorted by page title without case), and the texts the piece gives them (root
// icon text properties 42-49, 57 and 58, with built-in defaults).
// Promises: at most one Find Word dialog is open (opening the other kind closes it); a search
// the dialog started is stopped when it closes; going to a page from Recent Pages adds no history
// entry; both windows remember their rectangles while the run lasts and in the user records.
#pragma once

#include <cstdint>

#include "foundation/services.h"
#include "platform/win32/types.h"

struct DialogEvent;

inline constexpr int kDialogFindWord = 100;
inline constexpr int kDialogFindWordContext = 101;
inline constexpr int kDialogRecentPages = 102;
inline constexpr int kFindWordMaxText = 128;

// Control ids.
enum : int {
  kFindButton = 1, kFindCancel = 2, kFindEdit = 3, kFindList = 4, kFindGo = 5, kFindPause = 6,
  kFindPercent = 7, kFindLabel = 8, kFindPageLabel = 9, kFindContext = 10, kRecentList = 3,
};

// Opens (or brings to the front) the Find Word dialog for a navigation of kind 8.
bool find_dialog_open(const NavLink& destination);
void find_dialog_close();
// The open Find Word dialog (null when none) and its result count.
HWND find_dialog_window();
int find_dialog_result_count();
// The Recent Pages window: opening, refreshing its list when a page enters the history.
bool recent_pages_open();
void recent_pages_refresh();
void recent_pages_close();
HWND recent_pages_window();

// The owner handler of dialogs 100-102: the answer, or INT32_MIN for the framework's default.
int32_t search_dialog_event(int event, DialogEvent* e);
// The piece text of a root field (42..58) or its default.
const char* search_dialog_text(int field, char* buffer, int size);
