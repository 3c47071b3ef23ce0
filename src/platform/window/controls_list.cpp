// The "listbox" control (also the drop-down list "ComboLBox" of a combo box) and the "combobox"
// control (a drop-down list, or an edit field with a drop-down list).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/win32/text.h"
#include "platform/window/controls_internal.h"

namespace ctl {
namespace {

// Implements the list box and the combo box as two window procedures, each with its own table of
// per-window state. A combo box owns a hidden popup list and, unless it is a plain drop-down list,
// an edit child; it keeps no items of its own and reads or changes them by sending LB_ messages to
// the list. While the list is open the combo box holds the mouse capture, so it turns mouse
// positions into screen points and asks the list which item lies there. A list that belongs to a
// combo box sends no notifications, as the combo box reports for it. Parent code run by a
// notification may destroy the window, hence the IsWindow checks afterwards.
constexpr UINT kHtVScroll = 7;
// Private messages between a combo box and its list.
constexpr UINT LBP_SETCOMBO = WM_USER + 0x100;   // wParam: the combo box
constexpr UINT LBP_INDEXAT = WM_USER + 0x101;    // lParam: screen point (x low, y high) -> index or -1

struct LbItem {
  std::string text;
  ULONG_PTR data = 0;
  bool sel = false;
};

// `cur` is the single selection, -1 for none, while `caret` is the row with the focus mark.
// Multiple selection lives in each item's `sel` flag instead. `top` is the first row shown and is
// kept in range by clamp_top.
struct ListState {
  std::vector<LbItem> items;
  int cur = -1;
  int top = 0;
  int caret = 0;
  // Zero means not measured yet; item_h fills it in from the font at first use.
  int item_height = 0;
  HFONT font;
  bool focus = false;
  bool tracking = false;
  // Set only for the popup list of a combo box. It redirects owner drawing, silences notifications
  // and keeps the list from taking the focus.
  HWND combo;
};
std::map<uint32_t, ListState> g_lists;

// Creates a default entry for an unknown handle, so it should not be called once WM_NCDESTROY has
// erased the record.
ListState& ls(HWND h) { return g_lists[h.id]; }
DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }
// Extended selection counts as multiple here, but the click and key handlers test LBS_MULTIPLESEL
// alone. An extended list therefore selects through select_single, one item at a time.
bool multi(HWND h) { return (style_of(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool owner_draw(HWND h) { return (style_of(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without LBS_HASSTRINGS stores only the caller's value for each item.
// Insertion, text queries and typing a letter all branch on this.
bool has_strings(HWND h) { return !owner_draw(h) || (style_of(h) & LBS_HASSTRINGS); }

int font_height(HWND h, HFONT f) {
  HDC dc = GetDC(h);
  HGDIOBJ old = f ? SelectObject(dc, f) : HGDIOBJ();
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
  // At least 1, because row heights derived from this are used as divisors.
  return std::max<int>(1, tm.tmHeight);
}

int item_h(HWND h) {
  ListState& s = ls(h);
  if (s.item_height <= 0) s.item_height = font_height(h, s.font);
  return s.item_height;
}

int visible_count(HWND h) {
  RECT cr;
  GetClientRect(h, &cr);
  // Counts whole rows only: a client height of 50 with 16-pixel rows gives 3. The minimum of 1
  // keeps scrolling and page steps meaningful in a very small window.
  return std::max(1, static_cast<int>(cr.bottom - cr.top) / item_h(h));
}

void clamp_top(HWND h) {
  ListState& s = ls(h);
  int n = static_cast<int>(s.items.size());
  // The last page stays full: with 10 items and 4 visible rows, `top` can be at most 6. A list
  // that fits entirely is held at 0.
  int maxtop = std::max(0, n - visible_count(h));
  s.top = std::clamp(s.top, 0, maxtop);
}

void ensure_visible(HWND h, int i) {
  ListState& s = ls(h);
  if (i < 0) return;
  if (i < s.top) s.top = i;
  int vis = visible_count(h);
  // Scrolls just far enough to make the row the last visible one: row 9 with 4 visible rows gives
  // a top of 6. A row already in view leaves `top` alone.
  if (i >= s.top + vis) s.top = i - vis + 1;
  clamp_top(h);
}

// Where owner-drawn items and notifications go: the parent, or for a combo's list the combo's.
HWND notify_target(HWND h) {
  ListState& s = ls(h);
  // The popup list's own parent is the combo box, so the request goes one level higher, to the
  // window that created the combo box.
  return s.combo ? GetParent(s.combo) : GetParent(h);
}

void lb_notify(HWND h, UINT code) {
  ListState& s = ls(h);
  if (s.combo) return;  // the combo box reports for its list
  if (style_of(h) & LBS_NOTIFY) notify(h, code);
}

void draw_item(HWND h, HDC dc, int i, const RECT& r) {
  ListState& s = ls(h);
  const LbItem& it = s.items[i];
  // Lists with multiple selection look at the item's flag, others compare with `cur`; a flag left
  // in `sel` has no effect in a single-selection list.
  bool selected = multi(h) ? it.sel : i == s.cur;
  if (owner_draw(h)) {
    DRAWITEMSTRUCT di{};
    // For a combo's list the structure names the combo box, its id and its type, so the parent
    // sees one control and need not know about the popup.
    di.CtlType = s.combo ? ODT_COMBOBOX : ODT_LISTBOX;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(s.combo ? s.combo : h));
    di.itemID = static_cast<UINT>(i);
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (selected ? ODS_SELECTED : 0) | (s.focus && i == s.caret ? ODS_FOCUS : 0) |
                   (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
    di.hwndItem = s.combo ? s.combo : h;
    di.hDC = dc;
    di.rcItem = r;
    di.itemData = it.data;
    if (HWND p = notify_target(h)) SendMessageA(p, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  RECT tr = r;
  tr.left += 2;
  DrawTextA(dc, it.text.c_str(), static_cast<int>(it.text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (s.focus && i == s.caret) DrawFocusRect(dc, &r);
}

void paint_list(HWND h, HDC dc) {
  ListState& s = ls(h);
  RECT cr;
  GetClientRect(h, &cr);
  // Asks the parent for the background brush, which must happen before any row is drawn because it
  // also sets colours in `dc`.
  HBRUSH br = color_brush(h, dc, WM_CTLCOLORLISTBOX);
  COLORREF text_color = GetTextColor(dc);
  (void)text_color;
  FillRect(dc, &cr, br);
  HGDIOBJ old = s.font ? SelectObject(dc, s.font) : HGDIOBJ();
  SetBkMode(dc, TRANSPARENT);
  int ih = item_h(h);
  // Starts at the first visible row and stops at the bottom edge, so a partly visible last row is
  // still drawn although visible_count leaves it out.
  for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
    int y = (i - s.top) * ih;
    if (y >= cr.bottom) break;
    draw_item(h, dc, i, RECT{0, y, cr.right, y + ih});
  }
  // An empty list has no row to carry the focus mark, so the mark is drawn where the first row
  // would be.
  if (s.focus && s.items.empty() && !owner_draw(h)) {
    RECT f{0, 0, cr.right, ih};
    DrawFocusRect(dc, &f);
  }
  if (old) SelectObject(dc, old);
}

// The scroll strip of WS_VSCROLL, in window coordinates.
bool scroll_strip(HWND h, RECT* out) {
  if (!(style_of(h) & WS_VSCROLL)) return false;
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  // The client origin in screen coordinates minus the window origin gives the border thickness.
  // The strip begins where the client area ends on the right, so it lies in the non-client area
  // and needs a window DC and non-client mouse messages.
  int left = o.x - wr.left + cr.right, top = o.y - wr.top;
  *out = RECT{left, top, left + GetSystemMetrics(SM_CXVSCROLL), top + cr.bottom};
  return true;
}

// Four rows of 1, 3, 5 and 7 pixels form a triangle. The up arrow grows downwards from its tip at
// cy - 2, and the down arrow grows upwards from its tip at cy + 1.
void draw_arrow_glyph(HDC dc, const RECT& r, bool up) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  COLORREF c = GetSysColor(COLOR_BTNTEXT);
  for (int i = 0; i < 4; ++i)
    for (int j = -i; j <= i; ++j) SetPixel(dc, cx + j, up ? cy - 2 + i : cy + 1 - i, c);
}

void paint_scroll(HWND h) {
  RECT sr;
  if (!scroll_strip(h, &sr)) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  int aw = sr.right - sr.left;
  fill_sys(dc, sr, COLOR_SCROLLBAR);
  RECT up{sr.left, sr.top, sr.right, sr.top + aw}, down{sr.left, sr.bottom - aw, sr.right, sr.bottom};
  for (RECT* b : {&up, &down}) {
    fill_sys(dc, *b, COLOR_BTNFACE);
    edge(dc, *b, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
    draw_arrow_glyph(dc, *b, b == &up);
  }
  ListState& s = ls(h);
  int n = static_cast<int>(s.items.size()), vis = visible_count(h);
  int track = (sr.bottom - sr.top) - 2 * aw;
  // No thumb is drawn when all items fit or the track is too short for one.
  if (n > vis && track > 8) {
    // The thumb's share of the track is the visible share of the items, but at least 8 pixels. A
    // track of 100 with 5 of 20 items visible gives a thumb of 25; at the last top, 15, it is
    // offset by 75 and ends exactly at the end of the track.
    int th = std::max(8, track * vis / n);
    int ty = sr.top + aw + (track - th) * s.top / std::max(1, n - vis);
    RECT t{sr.left, ty, sr.right, ty + th};
    fill_sys(dc, t, COLOR_BTNFACE);
    edge(dc, t, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
  }
  ReleaseDC(h, dc);
}

// Selection by the user: clamps the index, makes the row visible, paints at once and only then
// notifies. LB_SETCURSEL does not come through here, so a selection made by a program raises no
// LBN_SELCHANGE.
void select_single(HWND h, int i, bool notify_change) {
  ListState& s = ls(h);
  int n = static_cast<int>(s.items.size());
  if (n == 0) return;
  i = std::clamp(i, 0, n - 1);
  // Taken before `cur` is overwritten, so that choosing the current item again repaints but does
  // not notify.
  bool changed = s.cur != i;
  s.cur = i;
  s.caret = i;
  if (multi(h)) {
    for (auto& it : s.items) it.sel = false;
    s.items[i].sel = true;
  }
  ensure_visible(h, i);
  repaint(h);
  if (changed && notify_change && IsWindow(h)) lb_notify(h, LBN_SELCHANGE);
}

int index_at(HWND h, int y) {
  ListState& s = ls(h);
  int i = s.top + y / item_h(h);
  // Integer division rounds towards zero, so a y of -5 with 16-pixel rows would give row `top`.
  // Points above the list must give the row before it, which lets a drag scroll upwards. The
  // result may be -1 or past the last item, and callers check it.
  if (y < 0) i = s.top - 1;
  return i;
}

// Compares without regard to case, whole strings for `exact` and otherwise prefixes. The search
// begins after `start` and wraps: with 5 items and start 3 the order is 4, 0, 1, 2, 3. A negative
// start begins at item 0.
int find_string(HWND h, int start, const char* text, bool exact) {
  ListState& s = ls(h);
  int n = static_cast<int>(s.items.size());
  if (!text || n == 0) return LB_ERR;
  size_t len = std::strlen(text);
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    if (start < 0) i = (k - 1) % n;
    const std::string& t = s.items[i].text;
    bool hit = exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, len) == 0;
    if (hit) return i;
  }
  return LB_ERR;
}

int insert_item(HWND h, int at, LPARAM lp) {
  ListState& s = ls(h);
  LbItem it;
  if (has_strings(h)) {
    const char* t = reinterpret_cast<const char*>(lp);
    it.text = t ? t : "";
  } else {
    it.data = static_cast<ULONG_PTR>(lp);
  }
  int n = static_cast<int>(s.items.size());
  if (at < 0 || at > n) {
    at = n;
    if ((style_of(h) & LBS_SORT) && has_strings(h)) {
      // Linear search for the first item that sorts after the new one, so equal strings keep the
      // order in which they were added. This relies on the list already being in order.
      at = 0;
      while (at < n && lstrcmpiA(s.items[at].text.c_str(), it.text.c_str()) <= 0) ++at;
    }
  }
  s.items.insert(s.items.begin() + at, it);
  // Keeps the selection on the same item when something is inserted at or before it: with item 2
  // selected, an insertion at 1 moves the selection to 3.
  if (s.cur >= at) ++s.cur;
  if (owner_draw(h) && (style_of(h) & LBS_OWNERDRAWVARIABLE)) {
    // One height serves every item here.
  }
  InvalidateRect(h, nullptr, FALSE);
  return at;
}

}  // namespace

LRESULT listbox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      ls(h) = ListState{};
      if (owner_draw(h)) {
        MEASUREITEMSTRUCT mi{};
        mi.CtlType = ODT_LISTBOX;
        mi.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        // The font height is offered as a default, which stands if the parent does not answer
        // WM_MEASUREITEM.
        mi.itemHeight = static_cast<UINT>(font_height(h, HFONT()));
        if (HWND p = GetParent(h)) SendMessageA(p, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
        // The parent's handler has just run, so the window is checked before its state is touched.
        // A height of 0 is ignored, leaving item_h to measure the font.
        if (IsWindow(h) && mi.itemHeight > 0) ls(h).item_height = static_cast<int>(std::min<UINT>(mi.itemHeight, 255));
      }
      return 0;
    }
    case WM_NCDESTROY: g_lists.erase(h.id); return DefWindowProcA(h, msg, wp, lp);
    case LBP_SETCOMBO: ls(h).combo = HWND(static_cast<uint32_t>(wp)); return 0;
    case LBP_INDEXAT: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(h, &p);
      RECT cr;
      GetClientRect(h, &cr);
      // Points outside the client area, which includes the scroll strip, give -1. Without this
      // test index_at would go by the height alone and report a row for a point beside the list.
      if (!PtInRect(&cr, p)) return -1;
      int i = index_at(h, p.y);
      return i < static_cast<int>(ls(h).items.size()) ? i : -1;
    }
    case WM_SETFONT: {
      ListState& s = ls(h);
      s.font = HFONT(static_cast<uint32_t>(wp));
      // Forces a new measurement with the new font. An owner-drawn list keeps its height, since
      // that came from the parent and not from a font.
      if (!owner_draw(h)) s.item_height = 0;
      if (lp) repaint(h);
      return 0;
    }
    case WM_GETFONT: return static_cast<LRESULT>(ls(h).font.id);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint_list(h, dc);
      EndPaint(h, &ps);
      // The strip lies outside the client area that BeginPaint covers. Drawing it here as well
      // keeps the thumb in step with `top` after each repaint.
      paint_scroll(h);
      return 0;
    }
    case WM_NCPAINT: {
      // The default handler paints the frame first; the strip goes over it.
      LRESULT r = DefWindowProcA(h, msg, wp, lp);
      paint_scroll(h);
      return r;
    }
    case WM_NCHITTEST: {
      RECT sr, wr;
      if (scroll_strip(h, &sr) && GetWindowRect(h, &wr)) {
        POINT p{GET_X_LPARAM(lp) - wr.left, GET_Y_LPARAM(lp) - wr.top};
        // The system hands this code back as wParam of the non-client button messages, which is
        // how the handler below recognises a press on the strip.
        if (PtInRect(&sr, p)) return kHtVScroll;
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
      if (wp != kHtVScroll) return DefWindowProcA(h, msg, wp, lp);
      RECT sr, wr;
      if (!scroll_strip(h, &sr) || !GetWindowRect(h, &wr)) return 0;
      int y = GET_Y_LPARAM(lp) - wr.top, aw = sr.right - sr.left;
      ListState& s = ls(h);
      int vis = visible_count(h);
      // The end buttons move one row, and the track moves one page up or down depending on which
      // half of the strip was hit, wherever the thumb stands. clamp_top corrects any overshoot.
      if (y < sr.top + aw) s.top -= 1;
      else if (y >= sr.bottom - aw) s.top += 1;
      else s.top += (y < (sr.top + sr.bottom) / 2) ? -vis : vis;
      clamp_top(h);
      repaint(h);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      ls(h).focus = true;
      repaint(h);
      lb_notify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      ls(h).focus = false;
      repaint(h);
      lb_notify(h, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN: {
      // A combo's list must not take the focus, because the combo box would treat losing it as a
      // reason to close the list.
      if (GetFocus() != h && !ls(h).combo) SetFocus(h);
      if (!IsWindow(h)) return 0;
      ListState& s = ls(h);
      int i = index_at(h, GET_Y_LPARAM(lp));
      if (i < 0 || i >= static_cast<int>(s.items.size())) return 0;
      // With LBS_MULTIPLESEL a click toggles only the item hit and starts no drag. Otherwise the
      // click selects one item, and the capture lets the selection follow the mouse beyond the
      // window.
      if (style_of(h) & LBS_MULTIPLESEL) {
        s.items[i].sel = !s.items[i].sel;
        s.caret = i;
        repaint(h);
        lb_notify(h, LBN_SELCHANGE);
      } else {
        select_single(h, i, true);
        if (IsWindow(h)) {
          ls(h).tracking = true;
          SetCapture(h);
        }
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      ListState& s = ls(h);
      if (!s.tracking) return 0;
      int i = index_at(h, GET_Y_LPARAM(lp));
      // Notifies only when the row under the mouse changes. Positions past either end are ignored,
      // but a row just above or below the view is selected and thereby scrolled in.
      if (i >= 0 && i < static_cast<int>(s.items.size()) && i != s.cur) select_single(h, i, true);
      return 0;
    }
    case WM_LBUTTONUP:
      if (ls(h).tracking) {
        ls(h).tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      ListState& s = ls(h);
      int i = index_at(h, GET_Y_LPARAM(lp));
      if (i >= 0 && i < static_cast<int>(s.items.size())) {
        if (!multi(h)) select_single(h, i, true);
        if (IsWindow(h)) lb_notify(h, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_CAPTURECHANGED: ls(h).tracking = false; return 0;
    case WM_KEYDOWN: {
      ListState& s = ls(h);
      int n = static_cast<int>(s.items.size());
      if (n == 0) return 0;
      // A start of -1 means no selection yet; VK_DOWN then goes to the first item. With multiple
      // selection the keys move the focus mark instead.
      int from = multi(h) ? s.caret : (s.cur < 0 ? -1 : s.cur);
      int vis = visible_count(h);
      int to = from;
      switch (wp) {
        case VK_UP: to = from <= 0 ? 0 : from - 1; break;
        case VK_DOWN: to = from < 0 ? 0 : from + 1; break;
        // A page step is one row less than the visible count, so one row of the old page stays in
        // view. The result may be out of range until the clamp below.
        case VK_PRIOR: to = from - (vis - 1); break;
        case VK_NEXT: to = from + (vis - 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
          if (style_of(h) & LBS_MULTIPLESEL) {
            s.items[std::clamp(s.caret, 0, n - 1)].sel = !s.items[std::clamp(s.caret, 0, n - 1)].sel;
            repaint(h);
            lb_notify(h, LBN_SELCHANGE);
          }
          return 0;
        default: return 0;
      }
      to = std::clamp(to, 0, n - 1);
      // Here moving and selecting are separate: arrows move the mark and Space toggles the item
      // under it.
      if (style_of(h) & LBS_MULTIPLESEL) {
        s.caret = to;
        ensure_visible(h, to);
        repaint(h);
      } else {
        select_single(h, to, true);
      }
      return 0;
    }
    case WM_CHAR: {
      ListState& s = ls(h);
      char c[2] = {static_cast<char>(wp), 0};
      if (static_cast<unsigned char>(c[0]) < 0x20 || !has_strings(h)) return 0;
      // The search starts after the current item, so pressing the same letter again walks through
      // the items that begin with it and then wraps around.
      int i = find_string(h, s.cur, c, false);
      if (i != LB_ERR) select_single(h, i, true);
      return 0;
    }
    case LB_ADDSTRING: return insert_item(h, -1, lp);
    // A negative index is turned into the item count before the call. insert_item would take -1 as
    // a request for the sorted place, whereas this message appends even in a sorted list.
    case LB_INSERTSTRING: return insert_item(h, static_cast<int>(wp) < 0 ? static_cast<int>(ls(h).items.size()) : static_cast<int>(wp), lp);
    case LB_DELETESTRING: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      s.items.erase(s.items.begin() + i);
      // Deleting the selected item leaves no selection, and deleting one before it shifts the
      // index: with 4 selected, removing item 2 gives 3.
      if (s.cur == i) s.cur = -1;
      else if (s.cur > i) --s.cur;
      clamp_top(h);
      InvalidateRect(h, nullptr, FALSE);
      return static_cast<LRESULT>(s.items.size());
    }
    case LB_RESETCONTENT: {
      ListState& s = ls(h);
      s.items.clear();
      s.cur = -1;
      s.top = 0;
      s.caret = 0;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case LB_GETCOUNT: return static_cast<LRESULT>(ls(h).items.size());
    case LB_SETCURSEL: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (multi(h)) return LB_ERR;
      // Any index out of range clears the selection; only -1 is answered as success.
      if (i < 0 || i >= static_cast<int>(s.items.size())) {
        s.cur = -1;
        InvalidateRect(h, nullptr, FALSE);
        return i == -1 ? 0 : LB_ERR;
      }
      s.cur = s.caret = i;
      ensure_visible(h, i);
      InvalidateRect(h, nullptr, FALSE);
      return i;
    }
    case LB_GETCURSEL: {
      ListState& s = ls(h);
      // With multiple selection there is no single current item, so the focused row is reported.
      if (multi(h)) return s.items.empty() ? LB_ERR : s.caret;
      return s.cur;
    }
    case LB_SETSEL: {
      ListState& s = ls(h);
      if (!multi(h)) return LB_ERR;
      int i = static_cast<int>(lp);
      // An index of -1 applies the new state to all items at once. The state is in wParam and the
      // index in lParam, the reverse of most messages here.
      if (i == -1) {
        for (auto& it : s.items) it.sel = wp != 0;
      } else if (i >= 0 && i < static_cast<int>(s.items.size())) {
        s.items[i].sel = wp != 0;
      } else {
        return LB_ERR;
      }
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case LB_GETSEL: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      return multi(h) ? s.items[i].sel : i == s.cur;
    }
    case LB_GETSELCOUNT: {
      if (!multi(h)) return LB_ERR;
      ListState& s = ls(h);
      return std::count_if(s.items.begin(), s.items.end(), [](const LbItem& it) { return it.sel; });
    }
    case LB_GETSELITEMS: {
      if (!multi(h)) return LB_ERR;
      ListState& s = ls(h);
      auto* out = reinterpret_cast<int*>(lp);
      int k = 0;
      // Stops at the capacity given in wParam, so `out` is never written past it. Indices come out
      // in ascending order, and the result is the number found up to that limit.
      for (int i = 0; i < static_cast<int>(s.items.size()) && k < static_cast<int>(wp); ++i)
        if (s.items[i].sel) {
          if (out) out[k] = i;
          ++k;
        }
      return k;
    }
    case LB_GETTEXT: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      if (!has_strings(h)) {
        // Without strings the item's value itself is copied to the buffer, and LB_GETTEXTLEN
        // reports its size in the same way.
        if (lp) std::memcpy(reinterpret_cast<void*>(lp), &s.items[i].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      // The message carries no buffer size. The caller must ask LB_GETTEXTLEN first and provide
      // one byte more for the terminator.
      if (lp) std::memcpy(reinterpret_cast<char*>(lp), s.items[i].text.c_str(), s.items[i].text.size() + 1);
      return static_cast<LRESULT>(s.items[i].text.size());
    }
    case LB_GETTEXTLEN: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      return has_strings(h) ? static_cast<LRESULT>(s.items[i].text.size()) : sizeof(ULONG_PTR);
    }
    case LB_GETITEMDATA: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      return static_cast<LRESULT>(s.items[i].data);
    }
    case LB_SETITEMDATA: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      s.items[i].data = static_cast<ULONG_PTR>(lp);
      return 0;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return find_string(h, static_cast<int>(wp), reinterpret_cast<const char*>(lp), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      int i = find_string(h, static_cast<int>(wp), reinterpret_cast<const char*>(lp), false);
      if (i != LB_ERR) SendMessageA(h, LB_SETCURSEL, i, 0);
      return i;
    }
    case LB_GETTOPINDEX: return ls(h).top;
    case LB_SETTOPINDEX:
      ls(h).top = static_cast<int>(wp);
      clamp_top(h);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case LB_SETCARETINDEX: {
      ListState& s = ls(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      s.caret = i;
      ensure_visible(h, i);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case LB_GETCARETINDEX: return ls(h).caret;
    case LB_SETITEMHEIGHT:
      // The lower bound of 1 matters because item_h takes 0 as not measured and would replace it
      // with the font height.
      ls(h).item_height = std::clamp(static_cast<int>(LOWORD(lp)), 1, 255);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case LB_GETITEMHEIGHT: return item_h(h);
    case LB_GETITEMRECT: {
      ListState& s = ls(h);
      auto* r = reinterpret_cast<RECT*>(lp);
      int i = static_cast<int>(wp);
      if (!r || i < 0 || i >= static_cast<int>(s.items.size())) return LB_ERR;
      RECT cr;
      GetClientRect(h, &cr);
      // Measured from the first visible row, so items scrolled out above get negative coordinates
      // and those below lie past the client area.
      int y = (i - s.top) * item_h(h);
      *r = RECT{0, y, cr.right, y + item_h(h)};
      return 0;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// ---- combo box -----------------------------------------------------------------------------
namespace {

// The combo box keeps only its window handles and the state of the drop-down; items and the
// current index live in `list`. `edit` stays null for a plain drop-down list, and many handlers
// branch on that.
struct ComboState {
  HWND list;
  HWND edit;
  bool dropped = false;
  bool focus = false;
  bool armed = false;  // the press that opened the list is still down
  int drop_height = 100;
  // The selection when the list was opened. Hovering changes the list's own selection, so pick
  // compares with this value to tell whether the choice really differs.
  int sel_at_drop = -1;
  HFONT font;
};
std::map<uint32_t, ComboState> g_combos;
ComboState& cs_of(HWND h) { return g_combos[h.id]; }

constexpr int kButtonWidth = 16;

// The two lowest style bits hold the kind of combo box as a number, so they are masked and
// compared rather than tested as flags.
bool is_droplist(HWND h) { return (style_of(h) & 3) == CBS_DROPDOWNLIST; }

void combo_notify(HWND h, UINT code) { notify(h, code); }

// Copies the selected item's text into the edit field and selects it all; with no selection the
// field becomes empty. Does nothing for a plain drop-down list, which paints its text itself.
void sync_edit(HWND h) {
  ComboState& c = cs_of(h);
  if (!c.edit) return;
  int i = static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0));
  char buf[1024] = "";
  // The length must be below the buffer size so that the terminator fits: up to 1023 bytes are
  // fetched, and a longer text leaves the buffer empty.
  if (i >= 0 && SendMessageA(c.list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof buf))
    SendMessageA(c.list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
  SetWindowTextA(c.edit, buf);
  SendMessageA(c.edit, EM_SETSEL, 0, -1);
}

void close_list(HWND h, bool picked) {
  ComboState& c = cs_of(h);
  if (!c.dropped) return;
  // Cleared before anything else because ReleaseCapture sends WM_CAPTURECHANGED, whose handler
  // calls close_list again. That inner call then returns at once and the notifications go out a
  // single time.
  c.dropped = false;
  c.armed = false;
  ShowWindow(c.list, SW_HIDE);
  if (GetCapture() == h) ReleaseCapture();
  repaint(h);
  combo_notify(h, picked ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (IsWindow(h)) combo_notify(h, CBN_CLOSEUP);
}

void open_list(HWND h) {
  ComboState& c = cs_of(h);
  if (c.dropped || !c.list) return;
  // Sent before the items are counted, so a parent that fills the list on CBN_DROPDOWN gets a list
  // of the right height.
  combo_notify(h, CBN_DROPDOWN);
  if (!IsWindow(h)) return;
  ComboState& c2 = cs_of(h);
  RECT wr;
  GetWindowRect(h, &wr);
  int n = static_cast<int>(SendMessageA(c2.list, LB_GETCOUNT, 0, 0));
  int ih = static_cast<int>(SendMessageA(c2.list, LB_GETITEMHEIGHT, 0, 0));
  // Fits the list to its items, limited by the drop height but never below one row; the 2 is for
  // the border. With 16-pixel rows and a drop height of 100, 3 items give 50 and 10 items give
  // 100.
  int height = std::max(ih + 2, std::min(c2.drop_height, std::max(1, n) * ih + 2));
  int y = wr.bottom;
  // If the list would run off the bottom of the screen it opens above the combo box, but not above
  // the top of the screen.
  if (y + height > GetSystemMetrics(SM_CYSCREEN)) y = std::max<int>(0, wr.top - height);
  SetWindowPos(c2.list, HWND_TOP, wr.left, y, wr.right - wr.left, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  int cur = static_cast<int>(SendMessageA(c2.list, LB_GETCURSEL, 0, 0));
  // Brings the selected item to the top of the list. Near the end the list clamps this so that its
  // last page stays full.
  if (cur >= 0) SendMessageA(c2.list, LB_SETTOPINDEX, cur, 0);
  c2.sel_at_drop = cur;
  c2.dropped = true;
  // With the capture the combo box receives presses and releases anywhere, including over the
  // popup and outside both windows, which its mouse handlers depend on.
  SetCapture(h);
  UpdateWindow(c2.list);
  repaint(h);
}

// Completes a choice: selects the item, copies its text, closes the list and then reports.
// CBN_SELENDOK and CBN_CLOSEUP therefore arrive before CBN_SELCHANGE, and the parent already sees
// the final state.
void pick(HWND h, int i) {
  ComboState& c = cs_of(h);
  // Must be read first: close_list clears `dropped`, and LB_SETCURSEL overwrites the list's
  // selection.
  int old = c.dropped ? c.sel_at_drop : static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0));
  if (i >= 0) SendMessageA(c.list, LB_SETCURSEL, i, 0);
  sync_edit(h);
  close_list(h, true);
  if (IsWindow(h) && i >= 0 && i != old) combo_notify(h, CBN_SELCHANGE);
}

// Moves the selection by `delta`, or to the index `delta` when `absolute` is set. With nothing
// selected, a relative step in either direction lands on item 0. Reaching the item already
// selected, as at either end, sends no notification.
void step(HWND h, int delta, bool absolute) {
  ComboState& c = cs_of(h);
  int n = static_cast<int>(SendMessageA(c.list, LB_GETCOUNT, 0, 0));
  if (n == 0) return;
  int cur = static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0));
  int to = absolute ? delta : std::clamp(cur < 0 ? 0 : cur + delta, 0, n - 1);
  to = std::clamp(to, 0, n - 1);
  if (to == cur) return;
  SendMessageA(c.list, LB_SETCURSEL, to, 0);
  sync_edit(h);
  repaint(h);
  if (c.dropped) repaint(c.list);
  if (IsWindow(h)) combo_notify(h, CBN_SELCHANGE);
}

void paint_combo(HWND h, HDC dc) {
  ComboState& c = cs_of(h);
  RECT cr;
  GetClientRect(h, &cr);
  edge(dc, cr, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  RECT in = cr;
  InflateRect(&in, -1, -1);
  edge(dc, in, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  InflateRect(&in, -1, -1);
  HBRUSH br = color_brush(h, dc, WM_CTLCOLOREDIT);
  RECT field{in.left, in.top, in.right - kButtonWidth, in.bottom};
  FillRect(dc, &field, br);
  RECT b{in.right - kButtonWidth, in.top, in.right, in.bottom};
  fill_sys(dc, b, COLOR_BTNFACE);
  if (c.dropped) {
    FrameRect(dc, &b, GetSysColorBrush(COLOR_BTNSHADOW));
  } else {
    edge(dc, b, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    RECT b2 = b;
    InflateRect(&b2, -1, -1);
    edge(dc, b2, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  }
  draw_arrow_glyph(dc, b, false);
  // With an edit child the field shows its text there, so only the frame and the button are
  // painted here.
  if (!is_droplist(h)) return;
  int i = static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0));
  RECT tr = field;
  InflateRect(&tr, -1, -1);
  if (style_of(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_COMBOBOX;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    // Without a selection the index -1 becomes the largest UINT, the value by which owner-draw
    // code recognises an empty field.
    di.itemID = static_cast<UINT>(i);
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = ODS_COMBOBOXEDIT | (c.focus && !c.dropped ? ODS_SELECTED | ODS_FOCUS : 0);
    di.hwndItem = h;
    di.hDC = dc;
    di.rcItem = tr;
    di.itemData = i >= 0 ? static_cast<ULONG_PTR>(SendMessageA(c.list, LB_GETITEMDATA, i, 0)) : 0;
    if (HWND p = GetParent(h)) SendMessageA(p, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  char buf[1024] = "";
  if (i >= 0 && SendMessageA(c.list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof buf))
    SendMessageA(c.list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
  HGDIOBJ old = c.font ? SelectObject(dc, c.font) : HGDIOBJ();
  SetBkMode(dc, TRANSPARENT);
  // The field is highlighted only while the list is closed; once it is open, the highlight belongs
  // to the row in the list.
  bool hi = c.focus && !c.dropped;
  if (hi) FillRect(dc, &tr, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(hi ? COLOR_HIGHLIGHTTEXT : IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  RECT t2 = tr;
  t2.left += 2;
  DrawTextA(dc, buf, static_cast<int>(std::strlen(buf)), &t2, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (hi) DrawFocusRect(dc, &tr);
  if (old) SelectObject(dc, old);
}

// Maps combo box messages that need no work of their own to their list box counterparts.
// Parameters and results pass unchanged, which works because CB_ERR and LB_ERR have the same
// value. 0 means there is no counterpart.
UINT to_lb(UINT msg) {
  switch (msg) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_GETITEMHEIGHT: return LB_GETITEMHEIGHT;
    case CB_SETITEMHEIGHT: return LB_SETITEMHEIGHT;
    default: return 0;
  }
}

}  // namespace

LRESULT combobox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
      ComboState& c = cs_of(h);
      c = ComboState{};
      DWORD st = style_of(h);
      // The popup starts hidden, as WS_VISIBLE is not set; open_list sizes and shows it. The
      // sorting and drawing styles are carried over so that the list orders and draws its items as
      // the combo box was asked to.
      DWORD lst = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
      if (st & CBS_SORT) lst |= LBS_SORT;
      if (st & CBS_OWNERDRAWFIXED) lst |= LBS_OWNERDRAWFIXED;
      if (st & CBS_OWNERDRAWVARIABLE) lst |= LBS_OWNERDRAWVARIABLE;
      if (st & CBS_HASSTRINGS) lst |= LBS_HASSTRINGS;
      HWND list = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "ComboLBox", "", lst, 0, 0, 10, 10, h, HMENU(),
                                  HINSTANCE(), nullptr);
      // Creation fails with -1 if there is no list, since nearly every handler sends messages to
      // it.
      if (!list || !IsWindow(h)) return -1;
      // From here on the list knows its combo box, so it stops notifying and directs owner drawing
      // to the combo's parent.
      SendMessageA(list, LBP_SETCOMBO, static_cast<WPARAM>(h.id), 0);
      ComboState& c2 = cs_of(h);
      c2.list = list;
      if (st & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        MEASUREITEMSTRUCT mi{};
        mi.CtlType = ODT_COMBOBOX;
        mi.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        mi.itemHeight = static_cast<UINT>(font_height(h, HFONT()));
        if (HWND p = GetParent(h)) SendMessageA(p, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
        if (IsWindow(list) && mi.itemHeight > 0) SendMessageA(list, LB_SETITEMHEIGHT, 0, std::min<UINT>(mi.itemHeight, 255));
      }
      int field = font_height(h, HFONT()) + 8;
      int total = cs ? cs->cy : field;
      // The creation height covers the closed field and the open list together. With a font height
      // of 16 the field is 24, so a height of 120 leaves 96 for the list. A height too small for
      // both still gives the list one field height.
      cs_of(h).drop_height = std::max(field, total - field);
      if ((st & 3) != CBS_DROPDOWNLIST) {
        HWND e = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                 std::max(1, (cs ? cs->cx : 40) - kButtonWidth - 6), field - 6, h, HMENU(1001),
                                 HINSTANCE(), nullptr);
        if (IsWindow(h)) cs_of(h).edit = e;
      }
      // Shrinks the window to the closed field; the rest of the requested height lives on in
      // drop_height.
      SetWindowPos(h, HWND(), 0, 0, cs ? cs->cx : 40, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY: {
      auto it = g_combos.find(h.id);
      if (it != g_combos.end()) {
        // The handle is copied out before the erase, which invalidates the iterator. The record
        // goes first, so the list is destroyed when the combo box no longer has any state.
        HWND list = it->second.list;
        g_combos.erase(it);
        if (IsWindow(list)) DestroyWindow(list);
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
    case WM_SETFONT: {
      ComboState& c = cs_of(h);
      c.font = HFONT(static_cast<uint32_t>(wp));
      if (c.list) SendMessageA(c.list, WM_SETFONT, wp, 0);
      if (c.edit) SendMessageA(c.edit, WM_SETFONT, wp, 0);
      if (lp) repaint(h);
      return 0;
    }
    case WM_GETFONT: return static_cast<LRESULT>(cs_of(h).font.id);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint_combo(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE:
      if (cs_of(h).edit) EnableWindow(cs_of(h).edit, static_cast<BOOL>(wp));
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // While the list is open the combo box claims all keys, so that a dialog does not take Enter
      // and Escape for its default and cancel buttons.
      if (cs_of(h).dropped) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS: {
      ComboState& c = cs_of(h);
      // The edit child gets the focus in place of the combo box. `focus` is then set and
      // CBN_SETFOCUS sent when the child's EN_SETFOCUS arrives in WM_COMMAND.
      if (c.edit) {
        SetFocus(c.edit);
        return 0;
      }
      c.focus = true;
      repaint(h);
      combo_notify(h, CBN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      ComboState& c = cs_of(h);
      HWND to(static_cast<uint32_t>(wp));
      // Focus passing to its own edit field does not leave the combo box, so the list stays open
      // and nothing is reported.
      if (c.edit && to == c.edit) return 0;
      close_list(h, false);
      if (!IsWindow(h)) return 0;
      cs_of(h).focus = false;
      repaint(h);
      combo_notify(h, CBN_KILLFOCUS);
      return 0;
    }
    case WM_COMMAND: {
      ComboState& c = cs_of(h);
      if (c.edit && HWND(static_cast<uint32_t>(lp)) == c.edit) {
        UINT code = HIWORD(wp);
        if (code == EN_CHANGE) combo_notify(h, CBN_EDITCHANGE);
        else if (code == EN_UPDATE) combo_notify(h, CBN_EDITUPDATE);
        else if (code == EN_SETFOCUS) {
          c.focus = true;
          combo_notify(h, CBN_SETFOCUS);
        } else if (code == EN_KILLFOCUS) {
          HWND f = GetFocus();
          // Only focus that goes elsewhere counts as a loss; a move from the edit field to the
          // combo box itself is internal.
          if (f != h) {
            close_list(h, false);
            if (IsWindow(h)) {
              cs_of(h).focus = false;
              combo_notify(h, CBN_KILLFOCUS);
            }
          }
        }
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ComboState& c = cs_of(h);
      POINT sp{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(h, &sp);
      if (c.dropped) {
        RECT wr;
        GetWindowRect(h, &wr);
        int i = static_cast<int>(SendMessageA(c.list, LBP_INDEXAT, 0, MAKELPARAM(sp.x, sp.y)));
        if (i >= 0) return 0;  // chosen on release
        // A press on the combo box itself closes the open list. One outside both windows closes it
        // too, while one on the list that hits no item leaves it open.
        if (PtInRect(&wr, sp)) {
          close_list(h, false);
          return 0;
        }
        RECT lr;
        GetWindowRect(c.list, &lr);
        if (!PtInRect(&lr, sp)) close_list(h, false);
        return 0;
      }
      if (!c.edit && GetFocus() != h) SetFocus(h);
      // Clicking the button must not take the focus from the edit field, so it is given back to
      // the child before the list opens.
      if (c.edit && GetFocus() != c.edit) SetFocus(c.edit);
      if (!IsWindow(h)) return 0;
      RECT cr;
      GetClientRect(h, &cr);
      int x = GET_X_LPARAM(lp);
      // A plain drop-down list opens from anywhere in its field, while one with an edit field
      // opens only from the button; the extra 2 is the width of the frame.
      if (is_droplist(h) || x >= cr.right - kButtonWidth - 2) {
        open_list(h);
        if (IsWindow(h)) cs_of(h).armed = true;
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      ComboState& c = cs_of(h);
      if (!c.dropped) return 0;
      POINT sp{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(h, &sp);
      int i = static_cast<int>(SendMessageA(c.list, LBP_INDEXAT, 0, MAKELPARAM(sp.x, sp.y)));
      // The highlight follows the mouse by changing the list's selection. LB_SETCURSEL sends no
      // notification, so the parent learns of a choice only when pick runs.
      if (i >= 0 && i != SendMessageA(c.list, LB_GETCURSEL, 0, 0)) {
        SendMessageA(c.list, LB_SETCURSEL, i, 0);
        repaint(c.list);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ComboState& c = cs_of(h);
      if (!c.dropped) return 0;
      POINT sp{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(h, &sp);
      int i = static_cast<int>(SendMessageA(c.list, LBP_INDEXAT, 0, MAKELPARAM(sp.x, sp.y)));
      // Covers both ways of choosing: press, drag and release in one movement, or a second click.
      // A release that hits no item, such as that of the opening click, keeps the list open and
      // makes sure the capture is still held.
      if (i >= 0) {
        pick(h, i);
        return 0;
      }
      c.armed = false;
      if (GetCapture() != h) SetCapture(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // lParam names the window that gains the capture. If another window takes it the list cannot
      // follow the mouse any more, so it closes as cancelled.
      if (cs_of(h).dropped && HWND(static_cast<uint32_t>(lp)) != h) close_list(h, false);
      return 0;
    case WM_KEYDOWN: {
      ComboState& c = cs_of(h);
      bool alt = GetKeyState(VK_MENU) < 0;
      switch (wp) {
        case VK_F4: c.dropped ? close_list(h, false) : open_list(h); return 0;
        case VK_UP:
        case VK_DOWN:
          // An arrow key with Alt toggles the list instead of moving the selection.
          if (alt) {
            c.dropped ? close_list(h, false) : open_list(h);
            return 0;
          }
          step(h, wp == VK_UP ? -1 : 1, false);
          return 0;
        case VK_HOME: step(h, 0, true); return 0;
        case VK_END: step(h, static_cast<int>(SendMessageA(c.list, LB_GETCOUNT, 0, 0)) - 1, true); return 0;
        case VK_RETURN:
          if (c.dropped) pick(h, static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0)));
          return 0;
        case VK_ESCAPE:
          if (c.dropped) close_list(h, false);
          return 0;
        default: return 0;
      }
    }
    case WM_SYSKEYDOWN:
      // Keys pressed together with Alt normally arrive as WM_SYSKEYDOWN, so the toggle is handled
      // here too.
      if (wp == VK_DOWN || wp == VK_UP) {
        ComboState& c = cs_of(h);
        c.dropped ? close_list(h, false) : open_list(h);
        return 0;
      }
      return DefWindowProcA(h, msg, wp, lp);
    case WM_CHAR: {
      ComboState& c = cs_of(h);
      if (c.edit || static_cast<unsigned char>(wp) < 0x20) return 0;
      char s[2] = {static_cast<char>(wp), 0};
      int cur = static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0));
      // Searching from the current item makes repeated presses of one letter step through the
      // items that begin with it.
      int i = static_cast<int>(SendMessageA(c.list, LB_FINDSTRING, cur, reinterpret_cast<LPARAM>(s)));
      if (i >= 0) step(h, i, true);
      return 0;
    }
    case WM_SETTEXT: {
      ComboState& c = cs_of(h);
      if (c.edit) return SendMessageA(c.edit, WM_SETTEXT, wp, lp);
      // A plain drop-down list has no free text, so setting it selects the item with the same
      // text, ignoring case. The start of -1 searches from the first item, and no match gives
      // CB_ERR with the selection unchanged.
      int i = static_cast<int>(SendMessageA(c.list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lp));
      if (i < 0) return CB_ERR;
      SendMessageA(c.list, LB_SETCURSEL, i, 0);
      repaint(h);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      ComboState& c = cs_of(h);
      if (c.edit) return SendMessageA(c.edit, msg, wp, lp);
      int i = static_cast<int>(SendMessageA(c.list, LB_GETCURSEL, 0, 0));
      std::string t;
      if (i >= 0) {
        LRESULT n = SendMessageA(c.list, LB_GETTEXTLEN, i, 0);
        if (n >= 0 && n < 65536) {
          // LB_GETTEXT writes a terminator as well, so the string is made one byte longer for the
          // call and then cut back.
          t.resize(static_cast<size_t>(n) + 1);
          SendMessageA(c.list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t.data()));
          t.resize(static_cast<size_t>(n));
        }
      }
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      size_t k = std::min(t.size(), static_cast<size_t>(wp) - 1);
      std::memcpy(buf, t.data(), k);
      buf[k] = 0;
      return static_cast<LRESULT>(k);
    }
    case CB_SETCURSEL: {
      ComboState& c = cs_of(h);
      LRESULT r = SendMessageA(c.list, LB_SETCURSEL, wp, 0);
      sync_edit(h);
      repaint(h);
      return r;
    }
    case CB_SELECTSTRING: {
      ComboState& c = cs_of(h);
      LRESULT r = SendMessageA(c.list, LB_SELECTSTRING, wp, lp);
      sync_edit(h);
      repaint(h);
      return r;
    }
    case CB_SHOWDROPDOWN:
      if (wp) open_list(h);
      else close_list(h, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return cs_of(h).dropped;
    case CB_LIMITTEXT:
      if (cs_of(h).edit) SendMessageA(cs_of(h).edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL: return cs_of(h).edit ? SendMessageA(cs_of(h).edit, EM_GETSEL, wp, lp) : CB_ERR;
    case CB_SETEDITSEL:
      // The end position goes through SHORT so that 0xFFFF becomes -1, which EM_SETSEL takes as
      // the end of the text.
      return cs_of(h).edit ? (SendMessageA(cs_of(h).edit, EM_SETSEL, LOWORD(lp), static_cast<SHORT>(HIWORD(lp))), TRUE) : CB_ERR;
    default: {
      UINT lb = to_lb(msg);
      if (lb) {
        ComboState& c = cs_of(h);
        LRESULT r = SendMessageA(c.list, lb, wp, lp);
        // These two can remove the selected item, so the field is refreshed to match the list. The
        // other forwarded messages leave it as it is.
        if (msg == CB_RESETCONTENT || msg == CB_DELETESTRING) {
          sync_edit(h);
          repaint(h);
        }
        return r;
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
  }
}

}  // namespace ctl
