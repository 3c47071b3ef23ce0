// The button window classes "BmpButt" and "custbutt".
#include "ui/button_classes.h"

#include <algorithm>
#include <cstring>

#include "foundation/services.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "ui/button_draw.h"
#include "ui/buttons.h"

namespace {

// ---- custbutt window bytes ---------------------------------------------------------------------
constexpr int kType = 0, kState = 2, kChecked = 6, kTracking = 10, kDisabled = 14, kFocus = 18, kFont = 22;

// Reads a four-byte field of the window's extra bytes. kType, kFocus and kFont are two-byte fields
// and go through GetWindowWord and SetWindowWord instead: a four-byte write at kType (0) would run
// into kState (2).
LONG get(HWND h, int off) { return GetWindowLongA(h, off); }
void set(HWND h, int off, LONG v) { SetWindowLongA(h, off, v); }

// Paints before it returns, since UpdateWindow sends WM_PAINT directly. The space key handler
// relies on this to show the pressed state and then the released one within a single message.
void repaint(HWND h) {
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
}

// The message is posted, so the parent acts on it after the button's handler has finished and its
// new state is stored. The lParam carries the button's window handle; custbutt sends no control id
// in the low word, so that handle is what tells its parent which button spoke.
void notify_parent(HWND h, WPARAM wp) {
  if (HWND p = GetParent(h)) PostMessageA(p, WM_COMMAND, wp, static_cast<LPARAM>(h.id));
}

void custbutt_paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT cr;
  GetClientRect(h, &cr);
  FillRect(dc, &cr, GetSysColorBrush(COLOR_WINDOW));
  char text[256];
  GetWindowTextA(h, text, sizeof text);
  // Font 0 is passed on to the drawing unchanged, while the layout is measured with 13 in its
  // place.
  int font = static_cast<int>(GetWindowWord(h, kFont));
  const ButtonType* t = button_builtin(static_cast<int>(GetWindowWord(h, kType)));
  // The stored state is combined with the enabled and checked fields at paint time. A stored 0 on
  // a checked button is therefore drawn as 4, and handlers can store a plain 0 without losing the
  // check mark.
  int state = button_window_state(get(h, kState), get(h, kDisabled) == 0, get(h, kChecked) != 0);
  ButtonLayout l;
  if (t && button_layout(t, state, cr, text, kDrawResolve, font ? font : 13, &l))
    button_draw_items(t, dc, kDrawResolve, state, l, text, font);
  if (GetWindowWord(h, kFocus)) {
    RECT f = cr;
    InflateRect(&f, -2, -2);
    DrawFocusRect(dc, &f);
  }
  EndPaint(h, &ps);
}

// Tells the caller whether the state changed, so that a press or release that leaves it as it was
// causes no extra painting.
bool store_state(HWND h, int state) {
  if (get(h, kState) == state) return false;
  set(h, kState, state);
  return true;
}

LRESULT custbutt_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      SetWindowWord(h, kFocus, msg == WM_SETFOCUS ? 1 : 0);
      repaint(h);
      return 1;
    case WM_ENABLE:
      set(h, kDisabled, wp ? 0 : 1);
      repaint(h);
      return 1;
    case WM_PAINT: custbutt_paint(h); return 1;
    case WM_GETDLGCODE: return DLGC_BUTTON;
    case WM_KEYDOWN:
      // A space press is a whole click: state 2 is painted, then state 0, and then the parent is
      // told. The parent is called with SendMessageA here, so its handler runs before this one
      // returns, unlike the posted mouse notifications.
      if (wp == VK_SPACE && GetWindowWord(h, kFocus)) {
        set(h, kState, 2);
        repaint(h);
        set(h, kState, 0);
        repaint(h);
        if (HWND p = GetParent(h)) SendMessageA(p, WM_COMMAND, 0x10000, static_cast<LPARAM>(h.id));
        return 1;
      }
      return DefWindowProcA(h, msg, wp, lp);
    case WM_MOUSEMOVE:
      // Style bit 0x2 asks for the raw mouse events as well: 0x20000 for a press, 0x30000 for a
      // move and 0x40000 for a release, beside the 0x10000 that reports a click.
      if (style & 0x2) notify_parent(h, 0x30000);
      return 1;
    case WM_LBUTTONDOWN: {
      if (style & 0x2) notify_parent(h, 0x20000);
      RECT cr;
      GetClientRect(h, &cr);
      // An unchecked button pressed inside gives 0x0A, which is state 2 with the hit bit 0x08; a
      // checked one gives 0x0E, which is state 6. The low three bits are stored as the state.
      int r = button_track_pointer(0x02 | (get(h, kChecked) ? 0x04 : 0), cr, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      if (store_state(h, r & 0x07)) repaint(h);
      if (r & 0x08) {
        // With style bit 0x1 the click is reported at the press and the mouse is not captured.
        // Otherwise capture makes the release arrive here even when the pointer has left the
        // button.
        if (style & 0x1) {
          notify_parent(h, 0x10000);
        } else {
          set(h, kTracking, 1);
          SetCapture(h);
        }
      }
      return 1;
    }
    case WM_LBUTTONUP: {
      if (style & 0x2) notify_parent(h, 0x40000);
      // A button that reports at the press keeps its pressed state after the release;
      // CUSTBUTT_RESET or CUSTBUTT_SETSTATE from outside can put it back.
      if (style & 0x1) return 1;
      set(h, kTracking, 0);
      RECT cr;
      GetClientRect(h, &cr);
      int r = button_track_pointer(get(h, kChecked) ? 0x04 : 0, cr, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      if (store_state(h, r & 0x07)) repaint(h);
      // A release outside the rect lacks the 0x08 bit, so dragging off the button before letting
      // go cancels the click, while the state still returns to 0 or 4.
      if (r & 0x08) notify_parent(h, 0x10000);
      if (GetCapture() == h) ReleaseCapture();
      return 1;
    }
    case WM_DESTROY: return 1;
    case CUSTBUTT_SETTYPE: SetWindowWord(h, kType, static_cast<WORD>(wp)); repaint(h); return 1;
    case CUSTBUTT_SETCHECK: set(h, kChecked, static_cast<LONG>(wp)); repaint(h); return 1;
    case CUSTBUTT_GETTYPE: return GetWindowWord(h, kType);
    case CUSTBUTT_GETCHECK: return get(h, kChecked);
    case CUSTBUTT_RESET: set(h, kState, 0); repaint(h); return 1;
    case CUSTBUTT_SETSTATE: set(h, kState, static_cast<LONG>(wp)); repaint(h); return 1;
    case CUSTBUTT_SETFONT: SetWindowWord(h, kFont, static_cast<WORD>(wp)); repaint(h); return 1;
    case CUSTBUTT_GETFONT: return GetWindowWord(h, kFont);
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- BmpButt -----------------------------------------------------------------------------------
constexpr int kUp = 0, kDown = 2, kFlags = 4, kOffset = 6;
// The pressed mark is one bit of the flags word. For a radio button it lasts and doubles as the
// check mark; for other buttons the release clears it.
constexpr WORD kPressed = 0x8000;

bool bmp_pressed(HWND h) { return (GetWindowWord(h, kFlags) & kPressed) != 0; }
void bmp_set_pressed(HWND h, bool on) {
  WORD f = GetWindowWord(h, kFlags);
  SetWindowWord(h, kFlags, static_cast<WORD>(on ? (f | kPressed) : (f & ~kPressed)));
}

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Bitmap number n is symbol picture n + 800 of the presentation; 0 is none.
constexpr int kBitmapSymbolBase = 800;
int bmp_symbol(WORD n) { return n ? n + kBitmapSymbolBase : 0; }
// Draws the picture at its own size: source and destination rectangles both measure w by hh, so
// nothing is scaled. Symbol 0 or an unknown size draws nothing.
void bmp_draw_plain(HDC dc, int symbol, int x, int y) {
  int32_t w = 0, hh = 0;
  if (!symbol || !presentation_services().sym_get_size(dc.id, symbol, &w, &hh)) return;
  int32_t dest[4] = {x, y, x + w, y + hh}, src[4] = {0, 0, w, hh};
  presentation_services().sym_stretch_draw(dc.id, symbol, dest, src, 3, 0);
}

void bmp_paint(HWND h) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  // Invalidating before BeginPaint widens the update region to the whole client area, so the
  // drawing is not clipped to a part of it. The shadow style also asks for an erase, because its
  // picture moves by a pixel and its shadow disappears when pressed, which would leave old pixels
  // behind.
  InvalidateRect(h, nullptr, (style & BMPBUTT_SHADOW) != 0);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT cr;
  GetClientRect(h, &cr);
  int e = (style & BMPBUTT_THIN) ? 1 : 2;
  bool down = bmp_pressed(h);
  const int symbol = bmp_symbol(down ? GetWindowWord(h, kDown) : GetWindowWord(h, kUp));
  if (style & BMPBUTT_TRANSPARENT) {
    if (symbol) presentation_services().sym_draw_masked(dc.id, symbol, 0, 0, 3);
  } else if (style & BMPBUTT_SHADOW) {
    bmp_draw_plain(dc, symbol, down ? 1 : 0, down ? 1 : 0);
    if (!down) {
      // The shadow lies in the e extra pixels that WM_CREATE added to the window. For a
      // 40-pixel-wide picture and e = 2 the right edge uses columns 40 and 41, starting 3 and 4
      // pixels below the top.
      for (int i = 0; i < e; ++i) {
        fill(dc, RECT{cr.left + e + 1 + i, cr.bottom - e + i, cr.right, cr.bottom - e + i + 1}, RGB(0x80, 0x80, 0x80));
        fill(dc, RECT{cr.right - e + i, cr.top + e + 1 + i, cr.right - e + i + 1, cr.bottom}, RGB(0x80, 0x80, 0x80));
      }
    }
  } else {
    FrameRect(dc, &cr, HBRUSH(GetStockObject(BLACK_BRUSH)));
    RECT in = cr;
    InflateRect(&in, -1, -1);
    FillRect(dc, &in, GetSysColorBrush(COLOR_BTNFACE));
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), white = RGB(255, 255, 255);
    if (down) {
      fill(dc, RECT{in.left, in.top, in.right, in.top + 1}, shadow);
      fill(dc, RECT{in.left, in.top, in.left + 1, in.bottom}, shadow);
      fill(dc, RECT{in.left, in.bottom - 1, in.right, in.bottom}, white);
      fill(dc, RECT{in.right - 1, in.top, in.right, in.bottom}, white);
    } else {
      // The order decides the corners: the shadow strips come last and so own the bottom-left and
      // top-right corners. The raised edge is e pixels thick, the pressed one above a single
      // pixel.
      fill(dc, RECT{in.left, in.top, in.right, in.top + e}, white);
      fill(dc, RECT{in.left, in.top, in.left + e, in.bottom}, white);
      fill(dc, RECT{in.left, in.bottom - e, in.right, in.bottom}, shadow);
      fill(dc, RECT{in.right - e, in.top, in.right, in.bottom}, shadow);
    }
    char text[65];
    int n = GetWindowTextA(h, text, sizeof text);
    if (n > 0) {
      RECT tr = cr;
      if (down) OffsetRect(&tr, 1, 1);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      HFONT f(static_cast<uint32_t>(GetParent(h) ? SendMessageA(GetParent(h), WM_GETFONT, 0, 0) : 0));
      HGDIOBJ old = f ? SelectObject(dc, f) : HGDIOBJ();
      UINT word = down ? GetWindowWord(h, kDown) : GetWindowWord(h, kUp);
      // With a picture the label goes to the bottom edge to leave room above it; without one it is
      // centred vertically.
      DrawTextA(dc, text, n, &tr, DT_SINGLELINE | DT_CENTER | (word ? DT_BOTTOM : DT_VCENTER));
      if (old) SelectObject(dc, old);
    }
    if (symbol) {
      const DWORD offset = static_cast<DWORD>(GetWindowLongA(h, kOffset));
      // The two halves are sign-extended because the offset is negative for a picture larger than
      // the client area: a width of 40 in 30 gives -5, which as an unsigned word would read 65531.
      int x = static_cast<int16_t>(LOWORD(offset)), y = static_cast<int16_t>(HIWORD(offset));
      if (down) ++x, ++y;
      presentation_services().sym_draw_masked(dc.id, symbol, x, y, 3);
    }
  }
  if (style & WS_BORDER) FrameRect(dc, &cr, HBRUSH(GetStockObject(BLACK_BRUSH)));
  if (!IsWindowEnabled(h)) {
    // CreateBitmap expects one-bit rows padded to 16 bits, so eight rows take sixteen bytes.
    static const uint8_t kColumns[16] = {0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA, 0, 0xAA, 0};
    HBITMAP pat = CreateBitmap(8, 8, 1, 1, kColumns);
    HBRUSH br = CreatePatternBrush(pat);
    HGDIOBJ old = SelectObject(dc, br);
    PatBlt(dc, 0, 0, std::min<int>(cr.right, 128), std::min<int>(cr.bottom, 128), 0x00AF0229);
    // The old brush goes back before the pattern brush is deleted, since GDI objects must not be
    // deleted while selected. The pattern reaches at most 128 by 128 pixels.
    SelectObject(dc, old);
    DeleteObject(br);
    DeleteObject(pat);
  }
  EndPaint(h, &ps);
}

// Clears the other buttons of the dialog group and leaves h itself alone. GetNextDlgGroupItem
// walks in a circle, so the loop normally ends on coming back to h; the guard bounds it at 256
// steps if that does not happen.
void uncheck_group(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  HWND c = h;
  for (int guard = 0; guard < 256; ++guard) {
    c = GetNextDlgGroupItem(parent, c, FALSE);
    if (!c || c == h) break;
    SendMessageA(c, BMPBUTT_SETCHECK, 0, 0);
  }
}

LRESULT bmpbutt_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  switch (msg) {
    case WM_CREATE: {
      // The low style byte gives the first bitmap for both the up and the down look;
      // BMPBUTT_SETBITMAPS can set them apart later.
      WORD n = static_cast<WORD>(style & 0xFF);
      SetWindowWord(h, kUp, n);
      SetWindowWord(h, kDown, n);
      SetWindowWord(h, kFlags, 0);
      SetWindowLongA(h, kOffset, 0);
      int32_t bw = 0, bh = 0;
      HDC screen = GetDC(HWND());
      bool have = n && presentation_services().sym_get_size(screen.id, bmp_symbol(n), &bw, &bh);
      ReleaseDC(HWND(), screen);
      if (!have) return 0;
      if (style & (BMPBUTT_SHADOW | BMPBUTT_TRANSPARENT)) {
        // Picture-only buttons take the size of their picture plus the shadow edge: 40 by 20
        // becomes 42 by 22, or 41 by 21 with the thin style.
        int e = (style & BMPBUTT_SHADOW) ? ((style & BMPBUTT_THIN) ? 1 : 2) : 0;
        SetWindowPos(h, HWND(), 0, 0, bw + e, bh + e, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        RECT cr;
        GetClientRect(h, &cr);
        // Framed buttons keep their size and store where the picture goes: 40 by 20 in a client
        // area of 60 by 30 is placed at (10, 5).
        SetWindowLongA(h, kOffset, static_cast<LONG>(MAKELONG((cr.right - bw) / 2, (cr.bottom - bh) / 2)));
      }
      return 0;
    }
    case WM_ENABLE: repaint(h); return 0;
    case WM_PAINT: bmp_paint(h); return 1;
    case WM_CLOSE: DestroyWindow(h); return 1;
    case WM_ERASEBKGND: {
      if (style & BMPBUTT_TRANSPARENT) return 1;
      RECT cr;
      GetClientRect(h, &cr);
      HWND p = GetParent(h);
      // A class background may be a brush handle or a system colour index plus one. Values from 2
      // to 31 are taken as the latter, so 6 means colour index 5; 0 and 1 fall back to the window
      // colour.
      uint32_t v = p ? static_cast<uint32_t>(GetClassLongPtrA(p, GCL_HBRBACKGROUND)) : 0;
      HBRUSH br = v >= 32 ? HBRUSH(v) : (v >= 2 ? GetSysColorBrush(static_cast<int>(v - 1)) : GetSysColorBrush(COLOR_WINDOW));
      FillRect(HDC(static_cast<uint32_t>(wp)), &cr, br);
      return 1;
    }
    case BM_GETCHECK:
    case BMPBUTT_GETCHECK: return bmp_pressed(h) ? 1 : 0;
    case BM_SETCHECK:
    case BMPBUTT_SETCHECK: {
      bool on = wp != 0;
      if (on != bmp_pressed(h)) {
        bmp_set_pressed(h, on);
        repaint(h);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      // While the mouse is captured the pressed look follows the pointer in and out of the button.
      // Radio buttons are left out, as they take their state at the press.
      if (GetCapture() != h || (style & BMPBUTT_RADIO)) return DefWindowProcA(h, msg, wp, lp);
      RECT cr;
      GetClientRect(h, &cr);
      bool inside = PtInRect(&cr, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != 0;
      if (inside != bmp_pressed(h)) {
        bmp_set_pressed(h, inside);
        repaint(h);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second press of a quick pair arrives as a double click;
    // handling it like a press keeps fast clicking from losing clicks.
    case WM_LBUTTONDBLCLK: {
      if (style & BMPBUTT_TRANSPARENT) return DefWindowProcA(h, msg, wp, lp);
      if (style & (BMPBUTT_RADIO | BMPBUTT_GROUP)) uncheck_group(h);
      // Unchecking the group sends messages to other windows, and their handlers may have
      // destroyed this one.
      if (!IsWindow(h)) return 1;
      if (style & BMPBUTT_RADIO) notify_parent(h, static_cast<WPARAM>(GetDlgCtrlID(h)));
      if (bmp_pressed(h)) return 1;
      if (!(style & BMPBUTT_RADIO)) SetCapture(h);
      bmp_set_pressed(h, true);
      repaint(h);
      return 1;
    }
    case WM_LBUTTONUP: {
      if (style & BMPBUTT_TRANSPARENT) return DefWindowProcA(h, msg, wp, lp);
      if (!(style & BMPBUTT_RADIO)) {
        bmp_set_pressed(h, false);
        RECT cr;
        GetClientRect(h, &cr);
        // Capture is tested before it is released below: it shows that the press began on this
        // button, so a release dragged in from elsewhere is not reported as a click.
        if (PtInRect(&cr, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) && GetCapture() == h)
          notify_parent(h, static_cast<WPARAM>(GetDlgCtrlID(h)));
        repaint(h);
      }
      if (GetCapture() == h) ReleaseCapture();
      return DefWindowProcA(h, msg, wp, lp);
    }
    case BMPBUTT_SETBITMAPS:
      // An lp above 0xFFFF sets both pictures to wp. Smaller values choose one by their low word:
      // 0 for the up picture, anything else for the down picture.
      if (static_cast<uint32_t>(lp) > 0xFFFF) {
        SetWindowWord(h, kUp, static_cast<WORD>(wp));
        SetWindowWord(h, kDown, static_cast<WORD>(wp));
      } else {
        SetWindowWord(h, LOWORD(lp) ? kDown : kUp, static_cast<WORD>(wp));
      }
      repaint(h);
      return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

bool register_one(HINSTANCE inst, const char* name, WNDPROC proc, UINT style, int extra, HBRUSH bg) {
  WNDCLASSA wc{};
  // A class that is already registered counts as success, so registering can be repeated.
  if (GetClassInfoA(inst, name, &wc)) return true;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = bg;
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

}  // namespace

// Being disabled wins over the stored state: a pressed button (2) shows 3 once disabled, or 7 when
// also checked. An enabled, checked button in state 2 shows 6.
int button_window_state(int state, bool enabled, bool checked) {
  if (!enabled) return checked ? 7 : 3;
  if (checked) return state < 4 ? state + 4 : state;
  return state >= 4 ? state - 4 : state;
}

// The press bit is tested before the move bit, so a code with both counts as a press. Outside the
// rect the result is just 0 or 4: code 0x06 gives 0x0E inside and 4 outside.
int button_track_pointer(int code, const RECT& rect, POINT pt) {
  bool inside = PtInRect(&rect, pt) != 0;
  int add = (code & 0x04) ? 4 : 0;
  if (code & 0x02) return (inside ? 0x08 | 2 : 0) + add;
  if (code & 0x01) return (inside ? 0x08 | 1 : 0) + add;
  return (inside ? 0x08 : 0) + add;
}

// No background brush is given because bmpbutt_proc erases with the parent's background itself.
bool register_bmpbutt_class(HINSTANCE inst) { return register_one(inst, "BmpButt", bmpbutt_proc, CS_DBLCLKS, 16, HBRUSH()); }
bool register_custbutt_class(HINSTANCE inst) {
  // The 24 extra bytes end exactly behind the font word at offset 22, so a new field needs a
  // larger count here.
  return register_one(inst, "custbutt", custbutt_proc, 0, 24, HBRUSH(COLOR_WINDOW + 1));
}
