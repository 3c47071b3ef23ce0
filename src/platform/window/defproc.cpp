// The default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "platform/win32/text.h"
#include "platform/window/input.h"
#include "platform/window/ui_hooks.h"
#include "platform/window/wm_internal.h"

namespace wm {
namespace {
// Shared by all windows that use the default procedure, since the Alt press and its release may
// reach different ones. Only keys that get as far as DefWindowProcA change it.
bool g_alt_alone = false;  // Alt went down and no other key since

// Takes screen coordinates and tests from the most specific area outwards, so order matters:
// client area, sizing edges, caption, menu bar, then plain border for what is left.
LRESULT hit_test(Window& w, POINT pt) {
  RECT wr = window_rect_on_screen(w);
  if (!PtInRect(&wr, pt)) return HTNOWHERE;
  RECT cr = client_rect_on_screen(w);
  if (PtInRect(&cr, pt)) return HTCLIENT;
  int x = pt.x - wr.left, y = pt.y - wr.top;
  int ww = wr.right - wr.left, wh = wr.bottom - wr.top;
  if (w.style & WS_THICKFRAME) {
    // A corner reaches further along the edge than the border is thick, which makes diagonal
    // sizing easier to grab. With b = 4 and a caption of 18, corner is 22, so a point at x = 10, y
    // = 2 gives HTTOPLEFT, not HTTOP.
    int b = GetSystemMetrics(SM_CXFRAME), corner = GetSystemMetrics(SM_CYCAPTION) + b;
    bool left = x < b, right = x >= ww - b, top = y < b, bottom = y >= wh - b;
    if (left || right || top || bottom) {
      bool l = x < corner, r = x >= ww - corner, t = y < corner, bo = y >= wh - corner;
      if ((top && l) || (left && t)) return HTTOPLEFT;
      if ((top && r) || (right && t)) return HTTOPRIGHT;
      if ((bottom && l) || (left && bo)) return HTBOTTOMLEFT;
      if ((bottom && r) || (right && bo)) return HTBOTTOMRIGHT;
      if (top) return HTTOP;
      if (bottom) return HTBOTTOM;
      return left ? HTLEFT : HTRIGHT;
    }
  }
  // WS_CAPTION is made of two bits, so a nonzero test would also accept a window that only has a
  // border.
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    int b = (w.style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    int ch = (w.ex_style & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    if (y >= b && y < b + ch - 1 && x >= b && x < ww - b) {
      int bs = ch - 1;
      // The close box is a square at the right end of the caption. It is tested before the system
      // menu square, so it wins if a very narrow caption makes them overlap.
      if ((w.style & WS_SYSMENU) && x >= ww - b - bs) return HTCLOSE;
      if ((w.style & WS_SYSMENU) && x < b + bs) return HTSYSMENU;
      return HTCAPTION;
    }
    if (w.menu && y >= b + ch - 1 && y < cr.top - wr.top) return HTMENU;
  }
  return HTBORDER;
}

// Moves a window with the mouse until the left button goes up (Escape puts it back). A modal
// loop of its own, as dragging a caption is.
void move_loop(HWND h, POINT start) {
  // Each new position is worked out from this rectangle and the start point, not from the previous
  // step, so moves don't accumulate error and Escape has a place to return to.
  RECT orig;
  if (!GetWindowRect(h, &orig)) return;
  Window* w = win(h);
  if (!w) return;
  // SetWindowPos takes a child's position relative to its parent's client area, while orig is in
  // screen coordinates. For other windows the origin stays 0, 0.
  POINT parent_origin{0, 0};
  if (Window* p = win(w->parent); p && (w->style & WS_CHILD)) parent_origin = client_origin_on_screen(*p);
  SendMessageA(h, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(h);
  MSG m{};
  int r = 1;
  // Dispatched messages can destroy the window or take the capture, so both are checked before
  // each wait. In those cases r keeps its positive value, and only a real WM_QUIT leaves it at 0.
  while (IsWindow(h) && GetCapture() == h && (r = GetMessageA(&m, HWND(), 0, 0)) != 0) {
    if (r < 0) break;
    bool up = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE || up) {
      // With orig.left 100, a drag from x 150 to 170 and a parent origin of 40, x is 100 - 40 + 20
      // = 80. The button release goes through here too, so the window ends at the release point.
      int x = orig.left - parent_origin.x + (m.pt.x - start.x), y = orig.top - parent_origin.y + (m.pt.y - start.y);
      SetWindowPos(h, HWND(), x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      if (up) break;
      continue;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      SetWindowPos(h, HWND(), orig.left - parent_origin.x, orig.top - parent_origin.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    // Other mouse messages are dropped, so no window reacts to clicks during the drag. The rest
    // are dispatched and painting goes on.
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (r == 0) PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop must see it too
  if (GetCapture() == h) ReleaseCapture();
  if (IsWindow(h)) SendMessageA(h, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace
}  // namespace wm

using namespace wm;

// Many cases turn input into WM_SYSCOMMAND and send or post it to a window, so that window's own
// procedure can act on it before it comes back here. An unknown handle gets 0 for every message.
LRESULT DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = win(h);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
      // A value below 0x10000 is a resource ordinal in pointer form and must not be read as a
      // string.
      if (cs && cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      auto* rc = reinterpret_cast<RECT*>(lp);
      // The rectangle is changed in place. The cast works for both forms of the message, because
      // NCCALCSIZE_PARAMS also starts with the window rectangle.
      if (rc) default_nc_calc(*w, rc);
      return 0;
    }
    case WM_NCHITTEST: return hit_test(*w, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case WM_NCPAINT: draw_frame(h); return 0;
    case WM_NCACTIVATE:
      if (Window* t = win(h); t && !(t->style & WS_CHILD)) {
        t->ncpaint = true;
        draw_frame(h);
        // The window is looked up again rather than reusing the pointer from before the drawing.
        if ((t = win(h))) t->ncpaint = false;
      }
      return TRUE;
    case WM_ERASEBKGND: {
      HBRUSH br = w->cls->background;
      // Zero tells the sender that the background has not been erased.
      if (!br) return 0;
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(HDC(static_cast<uint32_t>(wp)), &rc, br);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair validates the update region even though nothing is drawn; without it WM_PAINT
      // would keep coming.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      auto* t = reinterpret_cast<const char*>(lp);
      w->text = t ? t : "";
      if (!(w->style & WS_CHILD)) {
        if (h == input_main_window()) backend().set_title(text_to_utf8(w->text));
        if ((w->style & WS_CAPTION) == WS_CAPTION && is_visible_on_screen(*w)) draw_frame(h);
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      // wp counts the terminator, and zero was ruled out above because wp - 1 would wrap. With wp
      // = 5 and "Window", four characters are copied, buf[4] gets the terminator and 4 is
      // returned.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp) - 1);
      std::memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SYSCOMMAND:
      // The low four bits can carry a hit code, as in SC_MOVE | HTCAPTION, and must be masked off
      // before comparing.
      switch (wp & 0xFFF0) {
        case SC_CLOSE: SendMessageA(h, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(h, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); return 0;
        case SC_MOVE:
          if (w->show_state == 0) move_loop(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
          return 0;
        case SC_KEYMENU: menu_key_menu(h, static_cast<int>(lp)); return 0;
        default: return 0;
      }
    case WM_KEYDOWN:
      g_alt_alone = false;
      return 0;
    case WM_SYSKEYDOWN:
      if (wp == VK_MENU) {
        // Bit 30 is set on auto-repeat. Ignoring repeats keeps a held Alt from setting the flag
        // again after another key has cleared it.
        if (!(lp & (1 << 30))) g_alt_alone = true;
      } else {
        g_alt_alone = false;
      }
      if (wp == VK_F4 && (lp & (1 << 29))) {
        HWND top = top_level_of(h);
        // Posted, so this key message is finished before the window closes.
        if (top) PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt with a letter: the menu item of that mnemonic (Alt+Space: the system menu).
      if ((lp & (1 << 29)) && wp != VK_RETURN && wp != VK_ESCAPE && wp != VK_TAB)
        if (HWND top = top_level_of(h)) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wp));
      return 0;
    case WM_SYSKEYUP:
      // Alt pressed and released alone (or F10) asks for the menu bar.
      if (wp == VK_F10) {
        if (HWND top = top_level_of(h)) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
      }
      if (wp == VK_MENU && g_alt_alone) {
        g_alt_alone = false;
        if (HWND top = top_level_of(h)) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_ACTIVATE:
      // A minimized window (show_state 1) doesn't take the focus.
      if (LOWORD(wp) != WA_INACTIVE && w->show_state != 1) SetFocus(h);
      return 0;
    case WM_MOUSEACTIVATE:
      // The parent is asked first and any nonzero answer is final. Parents that also use this
      // default pass the question further up.
      if ((w->style & WS_CHILD) && win(w->parent)) {
        LRESULT r = SendMessageA(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      if ((w->style & WS_CHILD) && win(w->parent) && SendMessageA(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
      if (LOWORD(lp) == HTCLIENT && w->cls->cursor) {
        SetCursor(w->cls->cursor);
        return TRUE;
      }
      if (LOWORD(lp) != HTCLIENT) SetCursor(LoadCursorA(HINSTANCE(), IDC_ARROW));
      return FALSE;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (pos && !(pos->flags & SWP_NOSIZE) && !(w->style & WS_CHILD) &&
          ((w->style & WS_THICKFRAME) || (w->style & WS_CAPTION) == WS_CAPTION) && w->show_state == 0) {
        MINMAXINFO mm{};
        int b = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : 0;
        // The default maximized size exceeds the screen by one frame on each side. With b = 4 on
        // 800 by 600 it is 808 by 608 at -4, -4, which puts the frame off screen.
        mm.ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN) + 2 * b, GetSystemMetrics(SM_CYSCREEN) + 2 * b};
        mm.ptMaxPosition = POINT{-b, -b};
        mm.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        mm.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
        // The handler may have destroyed the window, hence the new lookup. Windows with only a
        // caption get the message too, but their size isn't clamped.
        if ((w = win(h)) && (w->style & WS_THICKFRAME)) {
          // The inner max keeps the upper limit from falling below the lower one, which std::clamp
          // doesn't allow. A minimum of 112 with a maximum of 100 gives exactly 112.
          pos->cx = std::clamp<int>(pos->cx, mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
          pos->cy = std::clamp<int>(pos->cy, mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
        }
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
      if (!pos) return 0;
      UINT f = pos->flags;
      // A clear 0x0800 leads to WM_SIZE below and a clear 0x1000 to WM_MOVE. The flag is set
      // before either is sent, so their handlers already see it.
      if (!(f & 0x1000) || !(f & 0x0800)) w->sent_size_move = true;
      if (!(f & 0x0800)) {
        WPARAM kind = w->show_state == 1 ? SIZE_MINIMIZED : w->show_state == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageA(h, WM_SIZE, kind, MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
        if (!(w = win(h))) return 0;
      }
      // The position reported is that of the client area, not of the window's outer corner.
      if (!(f & 0x1000)) SendMessageA(h, WM_MOVE, 0, MAKELPARAM(w->client.left, w->client.top));
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      if (wp == HTCLOSE) PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, lp);
      // Sent, so this call returns only when the drag is over. lp carries the screen point that
      // move_loop measures from.
      if (wp == HTCAPTION) SendMessageA(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lp);
      if (wp == HTMENU) menu_track_bar_click(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      if (wp == HTSYSMENU) menu_track_system_click(h);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wp == HTSYSMENU) PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, lp);
      return 0;
    case WM_CANCELMODE:
      // Capture held by another window is left alone.
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc(static_cast<uint32_t>(wp));
      // Edit and list boxes use the window colour, the others the button face. The text background
      // and the returned brush must match, or text would stand on patches of another colour.
      bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
      return static_cast<LRESULT>(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE).id);
    }
    default: return 0;
  }
}
