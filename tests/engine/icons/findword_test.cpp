// The Find Word dialog and the Recent Pages window: piece texts over the defaults, a search that
// lists pages by title, the other kind replacing an open dialog, and Recent Pages listing the
// history newest first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../open_piece.h"
#include "engine/engine_init.h"
#include "engine/icons/findword.h"
#include "engine/icons/navigate.h"
#include "engine/icons/navigate_search.h"
#include "foundation/clock.h"
#include "foundation/le_bytes.h"
#include "foundation/timedtask.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/wm_internal.h"
#include "presentation/formats/pigwrite.h"
#include "presentation/text/editrec.h"
#include "presentation/text/findchange.h"
#include "presentation/text/packedtext.h"
#include "storage/nodes/nodetree.h"
#include "ui/childwin.h"
#include "ui/dialogs.h"

namespace {

// Builds a picture holding one text op. The text goes through an edit record so that it is packed
// as the engine stores it, and the record is destroyed once the packed bytes are copied out. The
// op has a 14-byte header with its code at offset 0 and its whole length, header included, at
// offset 2, so 100 packed bytes give a length of 114. That length has 16 bits, which limits the
// text.
std::vector<uint8_t> text_picture(const std::string& text) {
  EditRecord* e = edit_create(RECT{0, 0, 300, 32000}, RECT{0, 0, 300, 100}, 0, nullptr);
  edit_insert_text(e, text.data(), int(text.size()));
  const std::vector<uint8_t> packed = text_pack_object(e);
  edit_destroy(e);
  std::vector<uint8_t> op(14, 0);
  le::put16(op.data(), 152);
  le::put16(op.data() + 2, uint16_t(14 + packed.size()));
  op.insert(op.end(), packed.begin(), packed.end());
  PigWriter w;
  w.raw(op);
  return w.finish(RECT{0, 0, 300, 100});
}

// The base for the other builders: an icon without picture, children or properties, which the
// caller adds.
PieceIcon icon(uint16_t number, int type, const char* title) {
  PieceIcon i;
  i.number = number;
  i.type = type;
  i.title = title;
  return i;
}

// Takes two icon numbers, the page's own and the next one for the text inside it. Pages must
// therefore be numbered at least two apart: page 10 owns text 11, and page 12 owns text 13.
PieceIcon page(uint16_t number, const char* title, const char* text) {
  PieceIcon p = icon(number, 6, title);
  PieceIcon d = icon(uint16_t(number + 1), 1, "text");
  d.picture = text_picture(text);
  p.children.push_back(d);
  return p;
}

// The pages stand out of title order (Walks, Apples, Rivers), so a result reading Apples, Walks
// shows that the list is sorted and not in book order. Two of the three hold "walking".
PieceDescription book() {
  PieceDescription d;
  d.root = icon(1, 6, "Main");
  const char label[] = "Search for:";
  // sizeof counts the closing zero, so the field holds 12 bytes for the 11 characters of the
  // label. Field 43 is left out, which lets the dialog's default title show.
  d.root.props.push_back({44, std::vector<uint8_t>(label, label + sizeof label)});
  const char go[] = "Go to the page you chose in the list";
  d.root.props.push_back({47, std::vector<uint8_t>(go, go + sizeof go)});
  PieceIcon fw = icon(7, 12, "Book");
  fw.children.push_back(page(10, "Walks", "walking in the park"));
  fw.children.push_back(page(12, "Apples", "apples and walking"));
  fw.children.push_back(page(14, "Rivers", "rivers run"));
  d.root.children.push_back(fw);
  return d;
}

// The engine's services go in first. The presentation table is then copied, given the find entries
// and installed again, since filling the local copy alone would change nothing.
void install_services() {
  engine_services_install();
  PresentationServices p = presentation_services();
  findchg_services_fill(&p);
  services_install(p);
}

int32_t id(uint16_t n) { return int32_t(node_id(1, n)); }

std::string item_text(HWND d, int control) {
  char buf[256] = {};
  dialog_get_item_text(d, control, buf, sizeof buf);
  return buf;
}

// Reads the rows from top to bottom, so comparisons check the order as well as the contents.
// LB_GETTEXT is given no buffer size, so titles must stay below 256 bytes.
std::vector<std::string> list_items(HWND d, int control) {
  std::vector<std::string> out;
  HWND list = GetDlgItem(d, control);
  const int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[256] = {};
    SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}

// Sends a control's notification straight to the dialog code, without mouse input. The kind must
// fit the open dialog: kDialogFindWord without places, kDialogFindWordContext with them.
void command(HWND d, int kind, int control, int notification = 2) {
  DialogEvent e{};
  e.kind = int16_t(kind);
  e.window = d;
  e.control = control;
  e.notification = notification;
  dialog_dispatch(10, &e);
}

class SearchWindows : public ::testing::Test {
 protected:
  // The window class must be registered before the main window is created from it. The history
  // outlives a single test, so it is emptied here to keep one test's pages out of the next one's
  // list.
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QBXMainClass";
    RegisterClassA(&wc);
    main_ = CreateWindowExA(0, "QBXMainClass", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, HWND(), HMENU(),
                            HINSTANCE(), nullptr);
    child_windows_init();
    ASSERT_TRUE(register_dialog_classes());
    piece_ = std::make_unique<OpenPiece>(book(), "findword_", install_services);
    ASSERT_TRUE(piece_->ok());
    history_clear();
  }
  // Goes from the top down: the dialogs close while the piece and the services still exist, and
  // the window manager is reset last. This also runs when an assertion has ended the test early.
  void TearDown() override {
    find_dialog_close();
    if (HWND r = recent_pages_window()) dialog_close_destroy(r, 2, false);
    piece_.reset();
    services_reset_all();
    child_windows_term();
    wm_reset_for_tests();
  }
  HWND main_{};
  std::unique_ptr<OpenPiece> piece_;
};

TEST_F(SearchWindows, FindListsThePagesByTitleInThePieceTexts) {
  NavLink l;
  l.kind = kNavFind;
  // Icon 11 is the text inside the page Walks, so the dialog is opened from within the book.
  l.source = id(11);
  ASSERT_TRUE(find_dialog_open(l));
  HWND d = find_dialog_window();
  ASSERT_TRUE(d);
  char title[64] = {};
  GetWindowTextA(d, title, sizeof title);
  EXPECT_STREQ(title, "Find");                        // the default of field 43
  EXPECT_EQ(item_text(d, kFindLabel), "Search for:");  // the piece's field 44
  EXPECT_EQ(item_text(d, kFindGo), "Go to the page you chose in the list");
  // The button is widened to its text, and the dialog keeps it inside.
  const RECT go = dialog_item_rect(d, kFindGo);
  RECT client{};
  GetClientRect(d, &client);
  EXPECT_GT(go.right - go.left, 150);
  EXPECT_LE(go.right, client.right);
  dialog_set_item_text(d, kFindEdit, "walking");
  command(d, kDialogFindWord, kFindButton);
  EXPECT_EQ(find_dialog_result_count(), 2);
  EXPECT_EQ(list_items(d, kFindList), (std::vector<std::string>{"Apples", "Walks"}));
  EXPECT_EQ(item_text(d, kFindPercent), "100%");
  // The whole search ended inside the Find command, so there is nothing left to pause.
  EXPECT_FALSE(dialog_item_enabled(d, kFindPause));
  // Keeping places opens dialog 101 in place of 100.
  l.bit_d = 1;
  ASSERT_TRUE(find_dialog_open(l));
  HWND d2 = find_dialog_window();
  ASSERT_TRUE(d2);
  EXPECT_FALSE(IsWindow(d));
  EXPECT_TRUE(GetDlgItem(d2, kFindContext));
  EXPECT_EQ(item_text(d2, kFindLabel), "Search for:");
  // With places kept each hit is listed, and the chosen one's text is shown around it.
  dialog_set_item_text(d2, kFindEdit, "walking");
  command(d2, kDialogFindWordContext, kFindButton);
  // The count matches the earlier search by pages because each of the two texts holds the word
  // just once.
  EXPECT_EQ(find_dialog_result_count(), 2);
  // No row was clicked, so an entry is already chosen when the search ends. It is the one from
  // Apples, although Walks comes first in the book.
  EXPECT_EQ(item_text(d2, kFindContext), "apples and walking");
}

TEST_F(SearchWindows, RecentPagesListsTheHistoryNewestFirst) {
  history_add(id(10));
  history_add(id(14));
  ASSERT_TRUE(recent_pages_open());
  HWND r = recent_pages_window();
  ASSERT_TRUE(r);
  char title[64] = {};
  GetWindowTextA(r, title, sizeof title);
  EXPECT_STREQ(title, "Recent Pages");
  EXPECT_EQ(list_items(r, kRecentList), (std::vector<std::string>{"Rivers", "Walks"}));
  // With 0 the page is recorded and the open list gains it at the top, without the window being
  // opened again.
  history_page_entered(id(12), 0);  // a page entered shows in the open window
  EXPECT_EQ(list_items(r, kRecentList), (std::vector<std::string>{"Apples", "Rivers", "Walks"}));
  history_purge();
  EXPECT_TRUE(list_items(r, kRecentList).empty());
}


// At namespace scope, so the clock function can advance it without capturing anything.
uint32_t g_now = 0;

TEST_F(SearchWindows, APausedSearchKeepsThePagesFoundSoFar) {
  NavLink l;
  l.kind = kNavFind;
  l.source = id(11);
  ASSERT_TRUE(find_dialog_open(l));
  HWND d = find_dialog_window();
  ASSERT_TRUE(d);
  // A clock that runs fast: the search yields after its first icon without a hit and goes on in
  // the background.
  clock_set_source([] { return g_now += 3000; });
  dialog_set_item_text(d, kFindEdit, "walking");
  command(d, kDialogFindWord, kFindButton);
  // If the search had already finished here, the pause steps below would prove nothing.
  ASSERT_TRUE(search_running());
  EXPECT_TRUE(dialog_item_enabled(d, kFindPause));
  command(d, kDialogFindWord, kFindPause);
  EXPECT_EQ(item_text(d, kFindPause), "Resume");
  // How far the first slice got is not fixed, so the count is remembered and compared, not spelled
  // out.
  const int found = find_dialog_result_count();
  for (int i = 0; i < 20; ++i) (void)timer_task_run(0xFFFF);  // paused: nothing moves
  EXPECT_EQ(find_dialog_result_count(), found);
  // A paused search still counts as running.
  EXPECT_TRUE(search_running());
  command(d, kDialogFindWord, kFindPause);
  EXPECT_EQ(item_text(d, kFindPause), "Pause");
  // The limit of 50 turns keeps a search that never ends from hanging the test.
  for (int i = 0; i < 50 && search_running(); ++i) (void)timer_task_run(0xFFFF);
  clock_set_source(nullptr);
  EXPECT_FALSE(search_running());
  // The same two pages as in an unbroken search: resuming neither loses a page nor lists one
  // twice.
  EXPECT_EQ(find_dialog_result_count(), 2);
  EXPECT_EQ(list_items(d, kFindList), (std::vector<std::string>{"Apples", "Walks"}));
  EXPECT_FALSE(dialog_item_enabled(d, kFindPause));
}


TEST_F(SearchWindows, ResizingWidensTheListAndSuspendingClosesTheWindows) {
  NavLink l;
  l.kind = kNavFind;
  ASSERT_TRUE(find_dialog_open(l));
  HWND d = find_dialog_window();
  ASSERT_TRUE(d);
  const RECT list = dialog_item_rect(d, kFindList);
  const RECT cancel = dialog_item_rect(d, kFindCancel);
  RECT client{};
  GetClientRect(d, &client);
  DialogEvent e{};
  e.kind = kDialogFindWord;
  e.window = d;
  // The event carries the new client size, not the change. The client area starts at 0, so its
  // right and bottom are its width and height.
  e.x = client.right + 100;
  e.y = client.bottom + 50;
  dialog_dispatch(23, &e);
  const RECT list2 = dialog_item_rect(d, kFindList);
  const RECT cancel2 = dialog_item_rect(d, kFindCancel);
  EXPECT_EQ(list2.right - list.right, 100);
  EXPECT_EQ(list2.bottom - list.bottom, 50);
  // Cancel follows the right edge but keeps its height in the dialog, while the list's far corner
  // takes up the growth both ways.
  EXPECT_EQ(cancel2.left - cancel.left, 100);
  EXPECT_EQ(cancel2.top, cancel.top);
  ASSERT_TRUE(recent_pages_open());
  uint8_t block[kSearchBlockBytes] = {};
  ModuleRequest suspend{kModSuspend, kSearchBlockBytes, block};
  // One suspend request to the search module closes both windows, Recent Pages included.
  search_module(&suspend);
  EXPECT_FALSE(find_dialog_window());
  EXPECT_FALSE(recent_pages_window());
  EXPECT_FALSE(IsWindow(d));
}

}  // namespace
