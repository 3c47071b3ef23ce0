// The built-in control classes "button" and "static", the dialog class "#32770", and their
// registration.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/gdi/icon.h"
#include "platform/window/controls_internal.h"
#include "platform/window/ui_hooks.h"
#include "platform/window/wm_internal.h"

namespace ctl {

// Implements the button and static controls and registers them with the dialog, edit and list
// classes. Each window procedure keeps its state in maps keyed by window id, made on demand and
// erased at WM_NCDESTROY. Input messages change that state and call repaint; WM_PAINT then draws
// the control from state and style, asking the parent for colours through color_brush. Painting
// and notifying send messages to the parent, which may destroy the control, so code that goes on
// afterwards has to check IsWindow first.
HBRUSH color_brush(HWND self, HDC dc, UINT msg) {
  HWND parent = GetParent(self);
  LRESULT r = parent ? SendMessageA(parent, msg, static_cast<WPARAM>(dc.id), static_cast<LPARAM>(self.id)) : 0;
  // A nonzero answer is the parent's brush, and the text colours it set on the DC stay. Without a
  // parent or an answer, the system colours below are used.
  if (r) return HBRUSH(static_cast<uint32_t>(r));
  bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
  return GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE);
}

// The parent handles the command before this returns and may destroy the control in it, so callers
// do this last.
void notify(HWND self, UINT code) {
  HWND parent = GetParent(self);
  if (parent)
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(self), code), static_cast<LPARAM>(self.id));
}

void fill_sys(HDC dc, const RECT& r, int color) { FillRect(dc, &r, GetSysColorBrush(color)); }

// Draws a one-pixel edge inside r. The top and left lines stop one pixel short, so the top-right
// and bottom-left corners take the second colour: for a 4 x 4 rectangle at 0,0 the top line covers
// x 0 to 2 and the right line y 0 to 3.
void edge(HDC dc, RECT r, int top_left, int bottom_right) {
  fill_sys(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, top_left);
  fill_sys(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  fill_sys(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  fill_sys(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

void repaint(HWND h) {
  // No erase is asked for, since the painters fill their own background.
  InvalidateRect(h, nullptr, FALSE);
  // While the parent still has to paint (and may paint over its children), the control paints
  // after it, in the normal order.
  wm::Window* p = wm::win(GetParent(h));
  if (p && p->update && !(p->style & WS_CLIPCHILDREN)) return;
  // Paints now instead of when the queue runs empty, so a pressed look is visible before the click
  // is handled. Parent code can therefore run inside this call.
  UpdateWindow(h);
}

}  // namespace ctl

namespace {

using namespace ctl;

// ---- button --------------------------------------------------------------------------------
struct ButtonState {
  // Null until WM_SETFONT arrives; the DC's own font is used then.
  HFONT font;
  UINT check = 0;
  // Drawn as pressed. Both the mouse and the space key set it, and BM_SETSTATE can too.
  bool pushed = false;
  bool focus = false;
  // A mouse press is in progress. It tells a press by mouse from one by the space key, which end
  // in different ways.
  bool tracking = false;
};
std::map<uint32_t, ButtonState> g_buttons;

// Makes a default entry if there is none. The reference survives the adding and removing of other
// buttons, as map nodes don't move, but it dies with this window's entry. Fetch it again after a
// call that may destroy the window.
ButtonState& bstate(HWND h) { return g_buttons[h.id]; }
UINT btype(HWND h) { return static_cast<UINT>(GetWindowLongA(h, GWL_STYLE)) & BS_TYPEMASK; }

bool is_push(UINT t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON; }
bool is_radio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

void draw_tick(HDC dc, int x, int y, COLORREF c) {
  // The top pixel of each column, with three pixels drawn downward: column 2 covers rows 4 to 6
  // and column 6 rows 0 to 2, which makes a 7 x 7 tick.
  static const int kTops[7] = {2, 3, 4, 3, 2, 1, 0};
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 3; ++j) SetPixel(dc, x + i, y + kTops[i] + j, c);
}

// A 12 x 12 round glyph made of pixel rows (the classic radio button).
void draw_radio(HDC dc, int x, int y, bool checked, bool face) {
  static const char* kRows[12] = {"....aaaa....", "..aabbbbaa..", ".abbwwwwbbh.", ".abwwwwwwlh.",
                                  "abwwwwwwwwlh", "abwwwwwwwwlh", "abwwwwwwwwlh", "abwwwwwwwwlh",
                                  ".abwwwwwwlh.", ".allwwwwllh.", "..hhllllhh..", "....hhhh...."};
  COLORREF a = GetSysColor(COLOR_BTNSHADOW), b = GetSysColor(COLOR_3DDKSHADOW), l = GetSysColor(COLOR_3DLIGHT),
           hi = GetSysColor(COLOR_BTNHIGHLIGHT), w = GetSysColor(face ? COLOR_BTNFACE : COLOR_WINDOW);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) {
      // Dots lie outside the circle and are skipped, so the background shows through; w is the
      // inside, whose colour depends on face.
      char k = kRows[r][c];
      COLORREF col = k == 'a' ? a : k == 'b' ? b : k == 'l' ? l : k == 'h' ? hi : w;
      if (k != '.') SetPixel(dc, x + c, y + r, col);
    }
  if (checked) {
    COLORREF d = GetSysColor(COLOR_WINDOWTEXT);
    // The dot is the middle 4 x 4 block without its four corners, 12 pixels in all.
    for (int r = 4; r < 8; ++r)
      for (int c = 4; c < 8; ++c)
        if (!((r == 4 || r == 7) && (c == 4 || c == 7))) SetPixel(dc, x + c, y + r, d);
  }
}

void draw_label(HDC dc, HWND h, RECT r, UINT fmt, bool enabled) {
  char text[256];
  int n = GetWindowTextA(h, text, sizeof text);
  if (n <= 0) return;
  SetBkMode(dc, TRANSPARENT);
  // Disabled text looks engraved: a highlight copy goes one pixel down and right, then the grey
  // text over it. The order matters, as the grey has to lie on top. Enabled text uses the colour
  // the caller has set.
  if (!enabled) {
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT s = r;
    OffsetRect(&s, 1, 1);
    DrawTextA(dc, text, n, &s, fmt);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  }
  DrawTextA(dc, text, n, &r, fmt);
}

void paint_button(HWND h, HDC dc) {
  ButtonState& s = bstate(h);
  UINT t = btype(h);
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  RECT cr;
  GetClientRect(h, &cr);
  bool enabled = IsWindowEnabled(h);
  // Selected before any drawing, because the text metrics and measurements below depend on it. The
  // old font is put back at the end, so the branches must not return early.
  HGDIOBJ old_font = s.font ? SelectObject(dc, s.font) : HGDIOBJ();
  if (t == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    di.hwndItem = h;
    di.hDC = dc;
    di.rcItem = cr;
    // The parent does all the drawing here; di lives on this stack frame, which is enough because
    // SendMessageA returns after the parent has handled it.
    if (HWND p = GetParent(h)) SendMessageA(p, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
  } else if (is_push(t)) {
    // The returned brush isn't used, as a push button fills its own face; the call still gives the
    // parent its WM_CTLCOLORBTN.
    color_brush(h, dc, WM_CTLCOLORBTN);
    RECT r = cr;
    // The default or focused button gets an extra outer frame, and the rest of the border moves in
    // by one pixel.
    if (t == BS_DEFPUSHBUTTON || s.focus) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&r, -1, -1);
    }
    if (s.pushed) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
      RECT in = r;
      InflateRect(&in, -1, -1);
      fill_sys(dc, in, COLOR_BTNFACE);
    } else {
      edge(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
      RECT in = r;
      InflateRect(&in, -1, -1);
      edge(dc, in, COLOR_3DLIGHT, COLOR_BTNSHADOW);
      InflateRect(&in, -1, -1);
      fill_sys(dc, in, COLOR_BTNFACE);
    }
    // Based on the full client area and not on r, so the label doesn't shift when the outer frame
    // comes or goes. A pressed button moves it by one pixel.
    RECT tr = cr;
    if (s.pushed) OffsetRect(&tr, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    draw_label(dc, h, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
    if (s.focus) {
      RECT f = cr;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
  } else if (t == BS_GROUPBOX) {
    HBRUSH br = color_brush(h, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &cr, br);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The frame's top line runs through the middle of the caption: with a text height of 16 it
    // starts 8 pixels down.
    RECT fr{cr.left, cr.top + tm.tmHeight / 2, cr.right, cr.bottom};
    RECT outer = fr;
    FrameRect(dc, &outer, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT inner{fr.left + 1, fr.top + 1, fr.right, fr.bottom};
    edge(dc, inner, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT);
    char text[256];
    int n = GetWindowTextA(h, text, sizeof text);
    if (n > 0) {
      RECT tr{cr.left + 8, cr.top, cr.right - 8, cr.top + tm.tmHeight};
      RECT calc = tr;
      DrawTextA(dc, text, n, &calc, DT_SINGLELINE | DT_CALCRECT);
      // Clears the frame behind the caption with two pixels to spare on both sides, but not past
      // the caption's own area. It has to come after the frame and before the text.
      RECT bg{tr.left - 2, tr.top, std::min(tr.right, calc.right + 2), tr.bottom};
      FillRect(dc, &bg, br);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      draw_label(dc, h, tr, DT_SINGLELINE | DT_LEFT, enabled);
    }
  } else {
    HBRUSH br = color_brush(h, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &cr, br);
    int box = is_radio(t) ? 12 : 13;
    bool left_text = (style & BS_LEFTTEXT) != 0;
    // The box is centred vertically: in a height of 20 a 13-pixel box starts at 3. With
    // BS_LEFTTEXT it sits at the right edge and the text on its left.
    int bx = left_text ? cr.right - box : cr.left, by = (cr.top + cr.bottom - box) / 2;
    if (is_radio(t)) {
      draw_radio(dc, bx, by, s.check == BST_CHECKED, s.pushed || !enabled);
    } else {
      RECT b{bx, by, bx + box, by + box};
      edge(dc, b, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
      RECT in = b;
      InflateRect(&in, -1, -1);
      edge(dc, in, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
      InflateRect(&in, -1, -1);
      fill_sys(dc, in, (s.pushed || !enabled || s.check == BST_INDETERMINATE) ? COLOR_BTNFACE : COLOR_WINDOW);
      // Two one-pixel edges leave 9 x 9 of the 13-pixel box, so the offset of 1 centres the 7 x 7
      // tick. The indeterminate state shows a grey tick on a button-face ground.
      if (s.check)
        draw_tick(dc, in.left + 1, in.top + 1,
                  GetSysColor(!enabled || s.check == BST_INDETERMINATE ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT));
    }
    RECT tr = left_text ? RECT{cr.left, cr.top, bx - 4, cr.bottom} : RECT{bx + box + 4, cr.top, cr.right, cr.bottom};
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    draw_label(dc, h, tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT, enabled);
    if (s.focus) {
      char text[256];
      int n = GetWindowTextA(h, text, sizeof text);
      RECT calc = tr;
      // Measures the text so that the focus rectangle fits it and not the whole label area. For a
      // height of 20 and a text height of 13, it runs from 2 to 17.
      DrawTextA(dc, text, std::max(n, 0), &calc, DT_SINGLELINE | DT_CALCRECT);
      int th = calc.bottom - calc.top;
      RECT f{tr.left - 1, (tr.top + tr.bottom - th) / 2 - 1, std::min(tr.right, calc.right + 1),
             (tr.top + tr.bottom + th) / 2 + 1};
      if (n > 0) DrawFocusRect(dc, &f);
    }
  }
  if (old_font) SelectObject(dc, old_font);
}

void uncheck_group_radios(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  HWND c = h;
  // The group is walked as a ring that ends on return to h. The limit stops the walk if h is never
  // reached again, for example because a message handler changed the group.
  for (int guard = 0; guard < 1024; ++guard) {
    c = GetNextDlgGroupItem(parent, c, FALSE);
    if (!c || c == h) break;
    // Plain BS_RADIOBUTTON siblings are left alone; their owner manages their check marks.
    if (window_class_is(c, "button") && btype(c) == BS_AUTORADIOBUTTON) SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void button_click(HWND h) {
  UINT t = btype(h);
  ButtonState& s = bstate(h);
  // The auto styles change their own mark before the parent hears of the click, so a BM_GETCHECK
  // from its handler sees the new state. Other types leave the mark to the parent.
  if (t == BS_AUTOCHECKBOX) {
    SendMessageA(h, BM_SETCHECK, s.check ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (t == BS_AUTO3STATE) {
    // Steps from unchecked to checked to indeterminate and back: 0, 1, 2, 0.
    SendMessageA(h, BM_SETCHECK, (s.check + 1) % 3, 0);
  } else if (t == BS_AUTORADIOBUTTON) {
    SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
    // Setting the mark repaints and may run parent code, so the window is checked again before its
    // siblings are visited, and once more before the notification.
    if (IsWindow(h)) uncheck_group_radios(h);
  }
  if (IsWindow(h)) notify(h, BN_CLICKED);
}

// The messages a control that draws itself answers alike: a text change or enabling repaints it,
// the background is never erased on its own, WM_PAINT draws it through `paint`.
LRESULT drawn_control_message(HWND h, UINT msg, WPARAM wp, LPARAM lp, void (*paint)(HWND, HDC)) {
  switch (msg) {
    case WM_SETTEXT: {
      // DefWindowProcA stores the new text first; the repaint then draws it.
      LRESULT r = DefWindowProcA(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_ERASEBKGND: return 1;
    // WM_PAINT: the two callers forward just the four messages handled here. Forwarding a further
    // message would end up in this branch.
    default: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
  }
}

LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: bstate(h) = ButtonState{}; return 0;
    // The state goes with the window. A later call to bstate for this id would make a fresh entry.
    case WM_NCDESTROY: g_buttons.erase(h.id); return DefWindowProcA(h, msg, wp, lp);
    case WM_SETFONT:
      bstate(h).font = HFONT(static_cast<uint32_t>(wp));
      if (lp) repaint(h);
      return 0;
    case WM_GETFONT: return static_cast<LRESULT>(bstate(h).font.id);
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT: return drawn_control_message(h, msg, wp, lp, paint_button);
    case WM_GETDLGCODE: {
      UINT t = btype(h);
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (is_push(t) || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (is_radio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_SETFOCUS:
      bstate(h).focus = true;
      repaint(h);
      return 0;
    case WM_KILLFOCUS: {
      ButtonState& s = bstate(h);
      s.focus = false;
      // Losing the focus cancels a press by the space key, whose release would go elsewhere. A
      // mouse press goes on, since it depends on the capture.
      if (s.pushed && !s.tracking) s.pushed = false;
      repaint(h);
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click;
    // handling it alike keeps fast clicking from losing every other click.
    case WM_LBUTTONDBLCLK: {
      if (btype(h) == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      // SetFocus sends messages to this window and the one that had the focus, and their handlers
      // may have destroyed the button.
      if (!IsWindow(h)) return 0;
      // With the capture, moves and the release reach the button even when the pointer has left
      // it.
      SetCapture(h);
      ButtonState& s = bstate(h);
      s.tracking = true;
      s.pushed = true;
      repaint(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ButtonState& s = bstate(h);
      if (!s.tracking) return 0;
      RECT cr;
      GetClientRect(h, &cr);
      bool inside = PtInRect(&cr, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != 0;
      // The button springs up when the pointer leaves and goes down again on return. WM_LBUTTONUP
      // fires if it is down at that moment, so releasing outside cancels the click.
      if (inside != s.pushed) {
        s.pushed = inside;
        repaint(h);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ButtonState& s = bstate(h);
      if (!s.tracking) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to this same procedure: with
      // tracking still set, that would count as a cancelled press. The outcome is kept in fire
      // because pushed is reset as well.
      s.tracking = false;
      bool fire = s.pushed;
      s.pushed = false;
      if (GetCapture() == h) ReleaseCapture();
      repaint(h);
      if (fire && IsWindow(h)) button_click(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE: {
      ButtonState& s = bstate(h);
      // The capture was taken away during a press, so the press ends without a click.
      if (s.tracking) {
        s.tracking = false;
        s.pushed = false;
        repaint(h);
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
    case WM_KEYDOWN:
      // Bit 30 of lp says the key was already down, so the repeats of a held key are ignored.
      if (wp == VK_SPACE && !(lp & (1 << 30)) && btype(h) != BS_GROUPBOX) {
        bstate(h).pushed = true;
        repaint(h);
      }
      return 0;
    case WM_KEYUP:
      // The click comes on release, and only if the key press is still pending. While the mouse
      // holds the button, the space key doesn't end the press.
      if (wp == VK_SPACE && bstate(h).pushed && !bstate(h).tracking) {
        bstate(h).pushed = false;
        repaint(h);
        if (IsWindow(h)) button_click(h);
      }
      return 0;
    case BM_GETCHECK: return bstate(h).check;
    case BM_SETCHECK: {
      UINT t = btype(h);
      if (is_push(t)) return 0;
      // Types without a third state turn it into checked: 2 becomes 1 for a check box.
      UINT v = static_cast<UINT>(wp) & 3;
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      ButtonState& s = bstate(h);
      if (s.check != v) {
        s.check = v;
        repaint(h);
      }
      return 0;
    }
    case BM_GETSTATE: {
      ButtonState& s = bstate(h);
      return s.check | (s.pushed ? BST_PUSHED : 0) | (s.focus ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: {
      ButtonState& s = bstate(h);
      bool p = wp != 0;
      if (p != s.pushed) {
        s.pushed = p;
        repaint(h);
      }
      return 0;
    }
    case BM_SETSTYLE: {
      DWORD st = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
      // Replaces the low 16 bits, which hold the button style, and keeps the window style above
      // them: 0x50010000 with 1 becomes 0x50010001.
      SetWindowLongA(h, GWL_STYLE, static_cast<LONG>((st & ~0xFFFFu) | (wp & 0xFFFF)));
      if (lp) repaint(h);
      return 0;
    }
    case BM_CLICK: {
      if (!IsWindowEnabled(h)) return 0;
      ButtonState& s = bstate(h);
      s.pushed = true;
      repaint(h);
      if (!IsWindow(h)) return 0;
      // The state is fetched anew instead of through s, after the check that the window outlived
      // the repaint.
      bstate(h).pushed = false;
      repaint(h);
      if (IsWindow(h)) button_click(h);
      return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- static --------------------------------------------------------------------------------
std::map<uint32_t, HFONT> g_static_fonts;
// Holds handles only; erasing an entry doesn't destroy the icon.
std::map<uint32_t, HICON> g_static_icons;

HICON static_set_icon(HWND h, HICON icon) {
  HICON& slot = g_static_icons[h.id];
  const HICON old = slot;
  slot = icon;
  int w = 0, ht = 0;
  // An icon control takes on the size of its icon, unless SS_CENTERIMAGE asks for the icon to be
  // centred in the size it has. If icon_size fails, the window keeps its size.
  if ((GetWindowLongA(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && !(GetWindowLongA(h, GWL_STYLE) & SS_CENTERIMAGE) &&
      icon_size(icon, &w, &ht))
    SetWindowPos(h, HWND(), 0, 0, w, ht, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  repaint(h);
  // The former icon goes back to the sender of STM_SETICON and isn't destroyed here.
  return old;
}

void paint_static(HWND h, HDC dc) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  UINT t = style & SS_TYPEMASK;
  RECT cr;
  GetClientRect(h, &cr);
  // The rectangle, frame and etched types are drawn with system colours and return at once: they
  // show no text and don't ask the parent for colours.
  switch (t) {
    case SS_BLACKRECT: fill_sys(dc, cr, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: fill_sys(dc, cr, COLOR_BTNSHADOW); return;
    case SS_WHITERECT: fill_sys(dc, cr, COLOR_WINDOW); return;
    case SS_BLACKFRAME: FrameRect(dc, &cr, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &cr, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &cr, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_ETCHEDHORZ:
      fill_sys(dc, RECT{cr.left, cr.top, cr.right, cr.top + 1}, COLOR_BTNSHADOW);
      fill_sys(dc, RECT{cr.left, cr.top + 1, cr.right, cr.top + 2}, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ETCHEDVERT:
      fill_sys(dc, RECT{cr.left, cr.top, cr.left + 1, cr.bottom}, COLOR_BTNSHADOW);
      fill_sys(dc, RECT{cr.left + 1, cr.top, cr.left + 2, cr.bottom}, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ETCHEDFRAME:
      edge(dc, cr, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ICON: {
      FillRect(dc, &cr, color_brush(h, dc, WM_CTLCOLORSTATIC));
      auto it = g_static_icons.find(h.id);
      int w = 0, ht = 0;
      if (it != g_static_icons.end() && icon_size(it->second, &w, &ht)) {
        const bool centre = (style & SS_CENTERIMAGE) != 0;
        // A 32-pixel icon in a width of 100 is drawn at x 34 when centred, otherwise at the
        // top-left corner.
        DrawIcon(dc, centre ? (cr.right - w) / 2 : 0, centre ? (cr.bottom - ht) / 2 : 0, it->second);
      }
      return;
    }
    default: break;
  }
  HBRUSH br = color_brush(h, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &cr, br);
  auto it = g_static_fonts.find(h.id);
  HGDIOBJ old = (it != g_static_fonts.end() && it->second) ? SelectObject(dc, it->second) : HGDIOBJ();
  char text[1024];
  int n = GetWindowTextA(h, text, sizeof text);
  if (n > 0) {
    UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (t == SS_CENTER) fmt |= DT_CENTER | DT_WORDBREAK;
    else if (t == SS_RIGHT) fmt |= DT_RIGHT | DT_WORDBREAK;
    else if (t == SS_SIMPLE || t == SS_LEFTNOWORDWRAP) fmt |= DT_SINGLELINE;
    else fmt |= DT_WORDBREAK;
    // DT_VCENTER takes effect only together with DT_SINGLELINE, so word wrapping has to go.
    if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text, n, &cr, fmt);
  }
  if (old) SelectObject(dc, old);
}

LRESULT static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCDESTROY:
      g_static_fonts.erase(h.id);
      g_static_icons.erase(h.id);
      return DefWindowProcA(h, msg, wp, lp);
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
      // For an icon control the window text at creation names an icon resource and isn't a caption
      // to draw.
      if ((cs->style & SS_TYPEMASK) == SS_ICON && cs->lpszName && *cs->lpszName) {
        const char* name = cs->lpszName;
        HICON icon;
        if (name[0] == '#') {
          char* end = nullptr;
          const long n = std::strtol(name + 1, &end, 10);
          // "#101" means resource number 101. The number must fill the rest of the string and lie
          // in 1 to 65535; "#12x" loads nothing and the control starts without an icon.
          if (end && !*end && n > 0 && n <= 0xFFFF) icon = LoadIconA(cs->hInstance, MAKEINTRESOURCEA(n));
        } else {
          icon = LoadIconA(cs->hInstance, name);
        }
        if (icon) static_set_icon(h, icon);
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
    case STM_SETICON: return static_cast<LRESULT>(static_set_icon(h, HICON(static_cast<uint32_t>(wp))).id);
    case STM_GETICON: {
      auto it = g_static_icons.find(h.id);
      return it == g_static_icons.end() ? 0 : static_cast<LRESULT>(it->second.id);
    }
    case WM_SETFONT:
      g_static_fonts[h.id] = HFONT(static_cast<uint32_t>(wp));
      if (lp) repaint(h);
      return 0;
    case WM_GETFONT: {
      auto it = g_static_fonts.find(h.id);
      return it == g_static_fonts.end() ? 0 : static_cast<LRESULT>(it->second.id);
    }
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT: return drawn_control_message(h, msg, wp, lp, paint_static);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      // Clicks are reported only if the style asks for it.
      if (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) notify(h, STN_CLICKED);
      return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

bool register_one(const char* name, WNDPROC proc, UINT style, int extra, LPCSTR cursor, HBRUSH bg) {
  WNDCLASSA wc{};
  // A name already taken is left as it is, so registering again adds just the classes that are
  // absent. After a miss wc is still zeroed, and the fields not set below stay zero.
  if (GetClassInfoA(HINSTANCE(), name, &wc)) return false;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.hCursor = LoadCursorA(HINSTANCE(), cursor);
  wc.hbrBackground = bg;
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

}  // namespace

namespace wm {

bool controls_register_builtin() {
  // The |= operator evaluates its right side even if added is already true, so each class gets its
  // turn; || would stop after the first success. The result is true if at least one class was
  // added.
  bool added = false;
  added |= register_one("#32770", DefDlgProcA, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, IDC_ARROW, HBRUSH());
  added |= register_one("button", button_proc, CS_DBLCLKS, 8, IDC_ARROW, HBRUSH());
  added |= register_one("static", static_proc, 0, 8, IDC_ARROW, HBRUSH());
  added |= register_one("edit", ctl::edit_proc, CS_DBLCLKS, 8, IDC_IBEAM, HBRUSH());
  added |= register_one("listbox", ctl::listbox_proc, CS_DBLCLKS, 8, IDC_ARROW, HBRUSH());
  added |= register_one("combobox", ctl::combobox_proc, CS_DBLCLKS, 8, IDC_ARROW, HBRUSH());
  // The list of a combo box runs the list box procedure under a class name of its own, with
  // CS_SAVEBITS added.
  added |= register_one("ComboLBox", ctl::listbox_proc, CS_DBLCLKS | CS_SAVEBITS, 8, IDC_ARROW, HBRUSH());
  return added;
}

}  // namespace wm
