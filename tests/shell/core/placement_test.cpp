// The presentation window's placement with a piece open: the classic metrics a piece forces and
// their restore, the maximise for an always-on-top task bar and the limits while maximised, the
// full-screen rectangle and the title bar's removal.
#include <gtest/gtest.h>

#include <string>

#include "../../engine/open_piece.h"
#include "engine/engine_services.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "shell/mainwin_place.h"

namespace {

// Opens small in-memory pieces with a chosen size, title bar and classic-metrics setting, calls
// the placement functions and reads the outcome back from the window and the system metrics. The
// fixture makes the window and publishes it as the main window, since the placement calls without
// a window argument have no other way to be given one. Placement and window-manager state outlives
// a test, so both are reset before and after. Within a test the order counts: open the piece,
// apply metrics or set the task bar, fit the window, then measure.
struct Window {
  int size = 3;
  int title_bar = 1;
  int classic = 0;
};

// Callers fill Window by position: size, title bar, classic, so {3, 1, 0} is size 3 with a title
// bar and no classic metrics. A setter that refuses its value fails the test with the setter's
// error text, but the description is still returned.
PieceDescription piece(const Window& w) {
  PieceDescription d;
  d.root.title = "Main";
  std::string error;
  EXPECT_EQ(piece_window_set_field(&d.root, "window_size", w.size, &error), 1) << error;
  EXPECT_EQ(piece_window_set_field(&d.root, "classic_metrics", w.classic, &error), 1) << error;
  EXPECT_TRUE(piece_icon_set_field(&d.root, "title_bar", w.title_bar, &error)) << error;
  return d;
}

class PiecePlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    placement_reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = platform_program_instance();
    wc.lpszClassName = kMainClassName;
    ASSERT_TRUE(RegisterClassA(&wc));
    // The style leaves out WS_MAXIMIZEBOX. The task-bar test depends on this: a box found later
    // was added by the maximise.
    main_ = CreateWindowExA(0, kMainClassName, "", WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                            0, 0, 300, 200, HWND{}, HMENU{}, platform_program_instance(), nullptr);
    ASSERT_TRUE(main_);
    ShowWindow(main_, SW_SHOW);
    main_window_set(main_);
  }
  void TearDown() override {
    // The main window is cleared before it is destroyed, so nothing that runs during the
    // destruction finds a dying window through main_window().
    main_window_set(HWND{});
    DestroyWindow(main_);
    placement_reset();
    wm_reset_for_tests();
  }
  static int caption() { return GetSystemMetrics(SM_CYCAPTION); }
  static int menu() { return GetSystemMetrics(SM_CYMENU); }
  HWND main_{};
};

TEST_F(PiecePlacement, ClassicMetricsLastWhileThePieceIsOpenAndWhatTheUserChangedStays) {
  // Taken before any piece opens: these are the values the restore has to bring back.
  const int caption0 = caption(), menu0 = menu();
  {
    // The inner scope closes the piece before piece_metrics_restore() runs, so the restore has to
    // work without an open piece.
    OpenPiece p(piece({3, 1, 1}), "classic", nullptr);
    ASSERT_TRUE(p.ok());
    piece_metrics_apply();
    EXPECT_TRUE(piece_metrics_changed());
    EXPECT_EQ(caption(), 21);  // a caption of 20 and its line
    EXPECT_EQ(menu(), 18);
    // The window frames follow: the client area starts below the taller caption.
    RECT wr, cr;
    // The fit comes after the metrics are applied; the offset checked below is the dialog frame
    // plus the new caption of 21.
    presentation_window_fit(main_, false);
    GetWindowRect(main_, &wr);
    POINT o{0, 0};
    ClientToScreen(main_, &o);
    EXPECT_EQ(o.y - wr.top, GetSystemMetrics(SM_CYDLGFRAME) + 21);
    GetClientRect(main_, &cr);
    EXPECT_EQ(cr.right, 640);
  }
  piece_metrics_restore();
  EXPECT_FALSE(piece_metrics_changed());
  EXPECT_EQ(caption(), caption0);
  EXPECT_EQ(menu(), menu0);

  // The user makes the caption 24 high during the run: it stays; the menu comes back.
  {
    OpenPiece p(piece({3, 1, 1}), "classic_user", nullptr);
    ASSERT_TRUE(p.ok());
    piece_metrics_apply();
    NONCLIENTMETRICSA m{};
    m.cbSize = sizeof m;
    // The whole structure is read first so that writing it back changes the caption height alone.
    // The menu height stays as the piece set it, which lets the restore be checked metric by
    // metric: 24 and its line give 25, while the menu returns to menu0.
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    m.iCaptionHeight = 24;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof m, &m, 0));
  }
  piece_metrics_restore();
  EXPECT_EQ(caption(), 25);
  EXPECT_EQ(menu(), menu0);

  // A piece without the setting leaves the metrics alone.
  OpenPiece p(piece({3, 1, 0}), "plain", nullptr);
  ASSERT_TRUE(p.ok());
  piece_metrics_apply();
  EXPECT_FALSE(piece_metrics_changed());
  EXPECT_EQ(caption(), 25);
}

TEST_F(PiecePlacement, MaximisedOnlyForAnAlwaysOnTopTaskBarThatCoversTheWindow) {
  const int screen_h = GetSystemMetrics(SM_CYSCREEN);
  // Each later case differs from the first in a single field, so a failure points to the one
  // condition that was missed.
  struct Case {
    int size;         // size code
    int title_bar;
    int bar_height;   // 0: no task bar
    unsigned state;
    bool maximised;
  } cases[] = {
      {1, 1, 40, ABS_ALWAYSONTOP, true},
      {1, 1, 40, ABS_ALWAYSONTOP | ABS_AUTOHIDE, false},  // it hides itself
      {1, 1, 40, 0, false},                               // it lies below the windows
      {1, 1, 0, ABS_ALWAYSONTOP, false},                  // no task bar (this desktop's own case)
      {1, 0, 40, ABS_ALWAYSONTOP, false},                 // no title bar
      {3, 1, 40, ABS_ALWAYSONTOP, false},                 // 640 x 480 fits above it
  };
  for (const Case& c : cases) {
    OpenPiece p(piece({c.size, c.title_bar, 0}), "taskbar", nullptr);
    ASSERT_TRUE(p.ok());
    // The task bar is set before the fit and the maximise, because the decision depends on its
    // height and state.
    wm::taskbar_set(c.bar_height, c.state);
    presentation_window_fit(main_, false);
    window_maximise_for_taskbar();
    EXPECT_EQ(window_maximised_for_taskbar(), c.maximised) << "size " << c.size << ", bar " << c.bar_height;
    EXPECT_EQ(IsZoomed(main_) != 0, c.maximised);
    EXPECT_EQ((GetWindowLongA(main_, GWL_STYLE) & WS_MAXIMIZEBOX) != 0, c.maximised);
    if (c.maximised) {
      MINMAXINFO info{};
      placement_minmax(&info);
      // The maximised window starts one sizing frame above the screen, so a frame of 4 gives y =
      // -4 and lies out of sight.
      EXPECT_EQ(info.ptMaxPosition.y, -GetSystemMetrics(SM_CYFRAME));
      EXPECT_EQ(info.ptMinTrackSize.x, 200);
    }
    window_unmaximise();
    EXPECT_FALSE(window_maximised_for_taskbar());
    if (c.title_bar) {
      EXPECT_FALSE(IsZoomed(main_));
      EXPECT_FALSE(GetWindowLongA(main_, GWL_STYLE) & WS_MAXIMIZEBOX);
    }
    // Brings the window back to its normal state, so the next case does not inherit this one's.
    ShowWindow(main_, SW_SHOWNORMAL);
  }
  (void)screen_h;
}

TEST_F(PiecePlacement, AFullScreenPieceWithATitleBarCoversTheScreenAndTheTitleBarComesOffKeepingTheBottom) {
  OpenPiece p(piece({1, 1, 0}), "fullscreen", nullptr);
  ASSERT_TRUE(p.ok());
  presentation_window_fit(main_, false);
  RECT wr, cr;
  GetWindowRect(main_, &wr);
  GetClientRect(main_, &cr);
  POINT o{0, 0};
  ClientToScreen(main_, &o);
  // The side frame's thickness, measured as the gap between the window's left edge and its client
  // area. The window hangs over the screen by this much on every side: with i = 3 and a screen 640
  // wide, left is -3 and the width 646.
  const int i = o.x - wr.left;
  EXPECT_EQ(wr.left, -i);
  EXPECT_EQ(wr.top, -i);
  EXPECT_EQ(wr.right - wr.left, GetSystemMetrics(SM_CXSCREEN) + 2 * i);
  EXPECT_EQ(wr.bottom - wr.top, GetSystemMetrics(SM_CYSCREEN) + 2 * i);
  presentation_title_bar(false);
  RECT after;
  GetWindowRect(main_, &after);
  EXPECT_EQ(after.bottom, wr.bottom);
  // Only the top edge moves, down by the caption less one border line: a caption of 19 and a
  // border of 1 move it by 18.
  EXPECT_EQ(after.top, wr.top + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so this bit shows that the caption is gone
  // even if a plain border remains.
  EXPECT_FALSE(GetWindowLongA(main_, GWL_STYLE) & WS_DLGFRAME);
  presentation_title_bar(true);
  GetWindowRect(main_, &after);
  EXPECT_EQ(after.top, wr.top);
}

}  // namespace

namespace {

TEST_F(PiecePlacement, ClientPointsAndStoredRectanglesInFrameCoordinates) {
  PieceDescription d = piece({3, 1, 0});
  // The property has to be in the description before the piece is opened, as the lookups below go
  // through the open piece. Nothing is added under 41, which makes the last lookup fail.
  d.root.props.emplace_back(uint16_t(40), std::vector<uint8_t>{10, 0, 20, 0, 100, 0, 50, 0});
  OpenPiece p(d, "frame", nullptr);
  ASSERT_TRUE(p.ok());
  presentation_window_fit(main_, false);
  RECT wr;
  GetWindowRect(main_, &wr);
  POINT o{0, 0};
  ClientToScreen(main_, &o);
  // With false the point is counted from the window's top-left corner, with true from the
  // screen's.
  const POINT in = client_point_to_frame(POINT{5, 6}, false), at = client_point_to_frame(POINT{5, 6}, true);
  EXPECT_EQ(in.x, 5 + o.x - wr.left);
  EXPECT_EQ(in.y, 6 + o.y - wr.top);
  EXPECT_EQ(at.x, 5 + o.x);
  EXPECT_EQ(at.y, 6 + o.y);
  RECT r{};
  ASSERT_TRUE(node_rect_to_frame(node_id(1, 1), 40, &r, true, true));
  EXPECT_EQ(r.left, o.x + 10);
  EXPECT_EQ(r.top, o.y + 20);
  EXPECT_EQ(r.right, o.x + 110);
  EXPECT_EQ(r.bottom, o.y + 70);
  // The same rectangle is filled again: its right edge goes from o.x + 110 to plain 110, so the
  // client offset is not added to it.
  ASSERT_TRUE(node_rect_to_frame(node_id(1, 1), 40, &r, true, false));
  EXPECT_EQ(r.right, 110) << "only the top-left corner moves";
  EXPECT_FALSE(node_rect_to_frame(node_id(1, 1), 41, &r, true, true));
}

}  // namespace
