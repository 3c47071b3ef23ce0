// Menus: the menu table, item editing, the menu bar in the classic look, pull-down windows, the
// modal menu loop (mouse and keyboard) and accelerator tables.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/win32/menu.h"
#include "platform/win32/resource.h"
#include "platform/window/ui_hooks.h"
#include "platform/window/wm_internal.h"

namespace {

// Longer item text is cut to this many bytes by make_item without an error, so a 300-byte label is
// stored as its first 255 bytes.
constexpr size_t kMaxItemText = 255;

// An item shows either text or a bitmap: with MF_BITMAP set, text stays empty and bitmap holds the
// handle. sub has a meaning only with MF_POPUP set, so test that flag before following it.
struct Item {
  UINT flags = 0;  // MF_ bits (MF_POPUP, MF_SEPARATOR, MF_BITMAP, MF_GRAYED, MF_CHECKED, ...)
  // The low 16 bits of the program's command, or all ones for a pop-up item, which has no command
  // of its own.
  UINT_PTR id = 0;
  HMENU sub;
  std::string text;
  uint32_t bitmap = 0;
};

struct Menu {
  bool popup = false;
  // Set only by GetSystemMenu. choose copies it into the loop's result, and deliver then posts
  // WM_SYSCOMMAND instead of WM_COMMAND.
  bool system = false;
  std::vector<Item> items;
};

// Menus refer to their sub-menus by handle, not by pointer. Code that sends messages or destroys
// windows looks its menu up again afterwards, because a window procedure may have edited or
// destroyed it meanwhile.
HandleTable<Menu> g_menus;
// Filled on the first GetSystemMenu for a window. An entry goes when the menu is reverted or
// destroyed, or when the window is destroyed.
std::map<uint32_t, HMENU> g_system_menus;  // window -> its system menu

Menu* menu_of(HMENU h) { return h ? g_menus.lookup(h.id) : nullptr; }

// Destroys a menu and every pop-up below it. The sub-menu handles are copied out first, since the
// item list goes with the table entry, and the entry is removed before descending, so a sub-menu
// that leads back to an ancestor finds nothing there and the recursion ends.
void destroy_menu_tree(HMENU h, int depth) {
  Menu* m = menu_of(h);
  if (!m || depth > 32) return;
  std::vector<HMENU> subs;
  for (const Item& it : m->items)
    if (it.flags & MF_POPUP) subs.push_back(it.sub);
  g_menus.remove(h.id);
  for (HMENU s : subs) destroy_menu_tree(s, depth + 1);
}

// Finds an item by command (searching sub-menus) or by position.
bool find_item(HMENU h, UINT pos, UINT flags, Menu** out_menu, size_t* out_index, int depth = 0) {
  Menu* m = menu_of(h);
  if (!m || depth > 32) return false;
  // Without this bit the search is by command, as MF_BYCOMMAND is zero. A position counts only
  // within this menu and does not descend into sub-menus.
  if (flags & MF_BYPOSITION) {
    if (pos >= m->items.size()) return false;
    *out_menu = m;
    *out_index = pos;
    return true;
  }
  // The menu's own commands are tried before its sub-menus, so with a duplicate command the one at
  // this level wins over a deeper one. Pop-up items are passed over because their id is not a
  // command.
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    if (!(it.flags & MF_POPUP) && it.id == pos) {
      *out_menu = m;
      *out_index = i;
      return true;
    }
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (!(m->items[i].flags & MF_POPUP)) continue;
    HMENU sub = m->items[i].sub;
    if (find_item(sub, pos, flags, out_menu, out_index, depth + 1)) return true;
    m = menu_of(h);  // (no table changes happen above, but stay safe)
    if (!m) return false;
  }
  return false;
}

// Fills an item from the arguments the Win32 calls share. Only bits that describe the item are
// kept; MF_BYPOSITION, which merely tells how to find a place, is dropped. It fails only when
// MF_POPUP names a menu that does not exist, and callers build the item before they change a menu,
// so a failure leaves the menu as it was.
bool make_item(UINT flags, UINT_PTR id_or_popup, LPCSTR text, Item* it) {
  it->flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW |
                       MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE);
  if (it->flags & MF_POPUP) {
    it->sub = HMENU(static_cast<uint32_t>(id_or_popup));
    if (!menu_of(it->sub)) return false;
    it->id = static_cast<UINT_PTR>(-1);
  } else {
    // WM_COMMAND carries the command in 16 bits, so the stored id is cut to match: 0x12345 becomes
    // 0x2345.
    it->id = id_or_popup & 0xFFFF;
  }
  if (it->flags & MF_BITMAP) {
    // For a bitmap item the text argument is really a bitmap handle and must not be read as a
    // string.
    it->bitmap = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
  } else if (!(it->flags & MF_SEPARATOR) && text) {
    size_t n = strnlen(text, kMaxItemText);
    it->text.assign(text, n);
  }
  // A plain item given no text becomes a separator, so it takes a separator's height and cannot be
  // chosen.
  if (!(it->flags & (MF_SEPARATOR | MF_BITMAP | MF_POPUP)) && !text) it->flags |= MF_SEPARATOR;
  return true;
}

// Answers the lower-case character after the first single '&', or 0 when there is none. A doubled
// '&&' stands for a literal ampersand and is stepped over as a pair, so "Save && &Exit" gives 'e'.
// An '&' at the very end marks nothing.
int mnemonic_of(const std::string& t) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '&') continue;
    if (t[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::tolower(static_cast<unsigned char>(t[i + 1]));
  }
  return 0;
}

// The tab divides an item's text into two columns: "&Close\tAlt+F4" has the label "&Close" and the
// key text "Alt+F4". Without a tab the whole text is label.
std::string label_part(const std::string& t) {
  size_t tab = t.find('\t');
  return tab == std::string::npos ? t : t.substr(0, tab);
}
std::string key_part(const std::string& t) {
  size_t tab = t.find('\t');
  return tab == std::string::npos ? std::string() : t.substr(tab + 1);
}

// The gate for choosing an item by Enter, mouse or mnemonic. Arrow keys do not use it:
// step_selection also stops on greyed items, which are then highlighted, but Enter does nothing on
// them.
bool selectable(const Item& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// A stock font, so no caller deletes it. Measuring and painting must both select it, otherwise the
// rectangles used for hit tests would not fit the drawn text.
HFONT menu_font() { return HFONT(GetStockObject(DEFAULT_GUI_FONT)); }

// DT_CALCRECT only measures. The width depends on the font selected in the DC, so the caller
// selects menu_font first.
int text_width(HDC dc, const std::string& s) {
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  return r.right - r.left;
}

// A null or unknown bitmap counts as 0 by 0: the layouts then leave only padding for it and
// draw_bitmap draws nothing.
SIZE bitmap_size(uint32_t bmp) {
  BITMAP bm{};
  if (bmp && GetObjectA(HBITMAP(bmp), sizeof(bm), &bm)) return SIZE{bm.bmWidth, bm.bmHeight};
  return SIZE{0, 0};
}

void draw_bitmap(HDC dc, uint32_t bmp, int x, int y) {
  SIZE s = bitmap_size(bmp);
  if (!s.cx) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, HBITMAP(bmp));
  BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
  // The bitmap belongs to the program. It is taken out of the memory DC before the DC goes, and it
  // is not deleted here.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Bar item rectangles relative to the bar's top-left.
std::vector<RECT> bar_layout(HDC dc, const Menu& m, int height) {
  // Items stand side by side from x = 0, so a first label 30 pixels wide takes 0 to 46 and the
  // next item starts at 46. The last row of the bar is left out because menu_paint_bar draws the
  // frame line there. The caller must have selected menu_font.
  std::vector<RECT> out;
  int x = 0;
  for (const Item& it : m.items) {
    int w = (it.flags & MF_BITMAP) ? bitmap_size(it.bitmap).cx + 4 : text_width(dc, label_part(it.text)) + 16;
    out.push_back(RECT{x, 0, x + w, height - 1});
    x += w;
  }
  return out;
}

// Pop-up layout: item rectangles in the pop-up's client coordinates, and its size.
constexpr int kPopupBorder = 3;
// Holds one rectangle per menu item, at the same index. It is measured once, when the pop-up
// opens, so the menu can later have more or fewer items than the layout.
struct PopupLayout {
  std::vector<RECT> items;
  SIZE size{};
  int key_x = 0;
};

// Places items top to bottom with a 20-pixel column on the left for the tick and one on the right
// for the arrow. With labels up to 60 wide and key texts up to 40, the items are 20+60+24+40+20 =
// 164 wide, the window 170, and key_x is 3+20+60+24 = 107. Rows of 17, 8 (a separator) and 17 run
// 3-20, 20-28 and 28-45, so the window is 48 high.
PopupLayout popup_layout(HDC dc, const Menu& m) {
  PopupLayout l;
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  int ih = std::max<int>(tm.tmHeight + 4, 17);
  int lw = 0, kw = 0;
  for (const Item& it : m.items) {
    if (it.flags & MF_BITMAP) lw = std::max<int>(lw, bitmap_size(it.bitmap).cx);
    else if (!(it.flags & MF_SEPARATOR)) {
      lw = std::max(lw, text_width(dc, label_part(it.text)));
      kw = std::max(kw, text_width(dc, key_part(it.text)));
    }
  }
  int width = 20 + lw + (kw ? 24 + kw : 0) + 20;
  int y = kPopupBorder;
  for (const Item& it : m.items) {
    int h = (it.flags & MF_SEPARATOR) ? 8 : (it.flags & MF_BITMAP) ? std::max<int>(ih, bitmap_size(it.bitmap).cy + 2) : ih;
    l.items.push_back(RECT{kPopupBorder, y, kPopupBorder + width, y + h});
    y += h;
  }
  l.size = SIZE{width + 2 * kPopupBorder, y + kPopupBorder};
  l.key_x = kPopupBorder + 20 + lw + 24;
  return l;
}

// A system colour index plus one stands for that colour's brush in Win32; the one is added so that
// colour 0 does not look like a null brush.
void fill(HDC dc, const RECT& r, int color) { FillRect(dc, &r, HBRUSH(static_cast<uint32_t>(color + 1))); }

void draw_check(HDC dc, int x, int y, COLORREF c) {
  // A tick of 7 columns, 3 pixels high each.
  static const int kTops[7] = {2, 3, 4, 3, 2, 1, 0};
  // The rows drawn run from 0 to 4 + 2 = 6, so the tick is 7 high. That is why paint_popup passes
  // the middle of the row minus 3.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 3; ++j) SetPixel(dc, x + i, y + kTops[i] + j, c);
}

// A triangle pointing right: the tip is one pixel at x + 3, and each column to the left is two
// pixels taller, up to 7 at x.
void draw_arrow(HDC dc, int x, int y, COLORREF c) {
  for (int i = 0; i < 4; ++i)
    for (int j = -i; j <= i; ++j) SetPixel(dc, x + 3 - i, y + 3 + j, c);
}

// ---- the menu loop -------------------------------------------------------------------------
struct Level {
  HMENU menu;
  HWND wnd;
  // Index of the highlighted item, -1 for none. It can rest on a greyed item.
  int sel = -1;
  POINT origin{};  // screen position of the pop-up's top-left
  PopupLayout layout;
};

// State of one menu session, kept on the stack of the function that starts it. run_loop publishes
// it through g_loop and feeds mouse messages to on_mouse, key-downs to on_key and characters to
// on_char; these set done and perhaps result, which deliver turns into a posted message once the
// loop has ended.
struct Loop {
  HWND owner;
  HMENU bar;     // the window's menu bar (null for a pop-up or system menu alone)
  int bar_sel = -1;
  bool bar_open = false;  // the selected bar item's pull-down is shown
  // Makes open_level refresh the greying of the system commands and flag the pop-up as a system
  // menu in WM_INITMENUPOPUP. Which message the choice is posted as depends on result_system
  // instead.
  bool system = false;    // the first level is the system menu
  // False for TPM_NONOTIFY: the owner then gets no enter, init, pop-up or exit messages from the
  // loop.
  bool notify = true;
  bool by_mouse = false;  // the loop began with a click on the bar
  // The open pop-ups from the outermost inwards: each one after the first is the sub-menu of the
  // selected item in the one before it.
  std::vector<Level> levels;
  bool done = false;
  // 0 means nothing was chosen, so an item whose command is 0 closes the menu without a message.
  UINT result = 0;
  bool result_system = false;
};

// Not null only while run_loop is running. Only one menu can be tracked at a time, and the entry
// points test this pointer to refuse a second loop started from a message handler.
Loop* g_loop = nullptr;
const char kPopupClass[] = "#32768";

LRESULT popup_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

void ensure_popup_class() {
  WNDCLASSA wc{};
  if (GetClassInfoA(HINSTANCE(), kPopupClass, &wc)) return;
  wc.style = CS_SAVEBITS;
  wc.lpfnWndProc = popup_proc;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.lpszClassName = kPopupClass;
  RegisterClassA(&wc);
}

// Answers null for a pop-up that is still being created or is already being closed, because a
// level joins the list after its window exists and leaves it before the window is destroyed.
Level* level_of(HWND h) {
  if (!g_loop) return nullptr;
  for (Level& l : g_loop->levels)
    if (l.wnd == h) return &l;
  return nullptr;
}

void paint_popup(HWND h, HDC dc) {
  Level* lv = level_of(h);
  RECT cr;
  GetClientRect(h, &cr);
  fill(dc, cr, COLOR_MENU);
  // Outline, then a raised edge inside it.
  HBRUSH frame = HBRUSH(static_cast<uint32_t>(COLOR_WINDOWFRAME + 1));
  FrameRect(dc, &cr, frame);
  RECT in = cr;
  InflateRect(&in, -1, -1);
  fill(dc, RECT{in.left, in.top, in.right, in.top + 1}, COLOR_BTNHIGHLIGHT);
  fill(dc, RECT{in.left, in.top, in.left + 1, in.bottom}, COLOR_BTNHIGHLIGHT);
  fill(dc, RECT{in.left, in.bottom - 1, in.right, in.bottom}, COLOR_BTNSHADOW);
  fill(dc, RECT{in.right - 1, in.top, in.right, in.bottom}, COLOR_BTNSHADOW);
  // Without a level there are no items to place, so only the background and border are drawn.
  if (!lv) return;
  Menu* m = menu_of(lv->menu);
  if (!m) return;
  HGDIOBJ old = SelectObject(dc, menu_font());
  SetBkMode(dc, TRANSPARENT);
  // Both counts are checked because the program may add or delete items while the pop-up is open,
  // and the layout is not measured again.
  for (size_t i = 0; i < m->items.size() && i < lv->layout.items.size(); ++i) {
    const Item& it = m->items[i];
    RECT r = lv->layout.items[i];
    if (it.flags & MF_SEPARATOR) {
      // The two lines sit in the middle of the 8-pixel row: for a row from 20 to 28 the shadow is
      // at 23 and the highlight at 24.
      int y = (r.top + r.bottom) / 2 - 1;
      fill(dc, RECT{r.left + 1, y, r.right - 1, y + 1}, COLOR_BTNSHADOW);
      fill(dc, RECT{r.left + 1, y + 1, r.right - 1, y + 2}, COLOR_BTNHIGHLIGHT);
      continue;
    }
    bool hi = static_cast<int>(i) == lv->sel;
    bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    if (hi) fill(dc, r, COLOR_HIGHLIGHT);
    COLORREF fg = GetSysColor(hi ? COLOR_HIGHLIGHTTEXT : grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
    SetTextColor(dc, fg);
    if (it.flags & MF_CHECKED) draw_check(dc, r.left + 6, (r.top + r.bottom) / 2 - 3, fg);
    if (it.flags & MF_BITMAP) {
      draw_bitmap(dc, it.bitmap, r.left + 20, r.top + 1);
    } else {
      std::string label = label_part(it.text), key = key_part(it.text);
      RECT tr{r.left + 20, r.top, r.right, r.bottom};
      // The light copy is drawn first, one pixel down and right, and the grey text over it. A
      // highlighted grey item skips this and gets the plain highlight colours.
      if (grey && !hi) {
        // Embossed grey text, as the classic look shows disabled items.
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        RECT sh = tr;
        OffsetRect(&sh, 1, 1);
        DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &sh, DT_SINGLELINE | DT_VCENTER);
        SetTextColor(dc, fg);
      }
      DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_VCENTER);
      if (!key.empty()) {
        // Key text is drawn with DT_NOPREFIX, so an '&' in it appears as it is instead of
        // underlining the next character.
        RECT kr{lv->layout.key_x, r.top, r.right - 8, r.bottom};
        DrawTextA(dc, key.c_str(), static_cast<int>(key.size()), &kr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      }
    }
    if (it.flags & MF_POPUP) draw_arrow(dc, r.right - 12, (r.top + r.bottom) / 2 - 3, fg);
  }
  SelectObject(dc, old);
}

LRESULT popup_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint_popup(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    // paint_popup fills the whole client area, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    // The owner must stay the active window while its menu is open.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// The bar's rectangle in window coordinates, for a top-level window with a menu.
bool bar_rect(HWND h, RECT* out) {
  // The bar is taken to be the SM_CYMENU rows directly above the client area. With the window at
  // (100,100), the client origin at (104,142) and a menu height of 19, it runs from row 23 to 42
  // and starts at column 4.
  RECT wr, cr;
  if (!GetWindowRect(h, &wr) || !GetClientRect(h, &cr)) return false;
  POINT o{0, 0};
  ClientToScreen(h, &o);
  int left = o.x - wr.left, top = o.y - wr.top;
  *out = RECT{left, top - GetSystemMetrics(SM_CYMENU), left + cr.right, top};
  return true;
}

void redraw_bar(HWND h) {
  RECT bar;
  if (!GetMenu(h) || !bar_rect(h, &bar)) return;
  // The bar lies outside the client area, so this needs the window DC, whose origin is the
  // window's corner, as in the rectangle from bar_rect.
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  wm::menu_paint_bar(h, dc, bar);
  ReleaseDC(h, dc);
}

// Screen rectangles of the bar items.
std::vector<RECT> bar_items_on_screen(HWND h) {
  // Uses the same layout and font as the painting, so a hit test agrees with what is on the
  // screen. The result is empty when the window has no menu.
  std::vector<RECT> out;
  Menu* m = menu_of(GetMenu(h));
  RECT bar, wr;
  if (!m || !bar_rect(h, &bar) || !GetWindowRect(h, &wr)) return out;
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, menu_font());
  out = bar_layout(dc, *m, bar.bottom - bar.top);
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  for (RECT& r : out) OffsetRect(&r, wr.left + bar.left, wr.top + bar.top);
  return out;
}

// Keeps the first k levels and closes the rest, innermost first; 0 closes them all. Each level is
// taken off the list before its window is destroyed, so messages sent during the destruction no
// longer find it.
void close_levels_from(size_t k) {
  if (!g_loop) return;
  while (g_loop->levels.size() > k) {
    HWND w = g_loop->levels.back().wnd;
    g_loop->levels.pop_back();
    // The window may be gone already, for instance together with the owner it belongs to.
    if (IsWindow(w)) DestroyWindow(w);
  }
}

// Works out the greying from the window's present style and state each time the menu opens. A
// maximized window gets Restore enabled and Move, Size and Maximize greyed. Close is left as the
// program set it.
void apply_system_defaults(HWND owner, HMENU sys) {
  DWORD st = static_cast<DWORD>(GetWindowLongA(owner, GWL_STYLE));
  bool zoomed = IsZoomed(owner), iconic = IsIconic(owner);
  EnableMenuItem(sys, SC_RESTORE, (zoomed || iconic) ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(sys, SC_MOVE, zoomed ? MF_GRAYED : MF_ENABLED);
  EnableMenuItem(sys, SC_SIZE, (!(st & WS_THICKFRAME) || zoomed || iconic) ? MF_GRAYED : MF_ENABLED);
  EnableMenuItem(sys, SC_MINIMIZE, ((st & WS_MINIMIZEBOX) && !iconic) ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(sys, SC_MAXIMIZE, ((st & WS_MAXIMIZEBOX) && !zoomed) ? MF_ENABLED : MF_GRAYED);
}

// Opens `menu` as a new level at a screen point.
void open_level(HMENU menu, POINT at, int pos_in_parent, bool system) {
  if (!g_loop || !menu_of(menu)) return;
  // Done before WM_INITMENUPOPUP, so that changes the program makes in its handler are not
  // overwritten.
  if (system) apply_system_defaults(g_loop->owner, menu);
  if (g_loop->notify)
    SendMessageA(g_loop->owner, WM_INITMENUPOPUP, static_cast<WPARAM>(menu.id),
                 MAKELPARAM(pos_in_parent, system ? 1 : 0));
  // The handler of WM_INITMENUPOPUP may have destroyed the menu. It may also have filled it, which
  // is why the layout is measured only after the message.
  if (!g_loop || !menu_of(menu)) return;
  ensure_popup_class();
  Level lv;
  lv.menu = menu;
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, menu_font());
  lv.layout = popup_layout(dc, *menu_of(menu));
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // A pop-up that would cross the right or bottom edge is moved back inside: 170 wide at x = 600
  // on a 640-pixel screen opens at 470. One larger than the screen starts at 0.
  if (at.x + lv.layout.size.cx > sw) at.x = std::max<int>(0, sw - lv.layout.size.cx);
  if (at.y + lv.layout.size.cy > sh) at.y = std::max<int>(0, sh - lv.layout.size.cy);
  lv.origin = at;
  lv.wnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, at.x, at.y,
                           lv.layout.size.cx, lv.layout.size.cy, g_loop->owner, HMENU(), HINSTANCE(), nullptr);
  if (!lv.wnd) return;
  HWND w = lv.wnd;
  // The level must be listed before the window is shown, since the immediate paint looks it up
  // through level_of.
  g_loop->levels.push_back(lv);
  ShowWindow(w, SW_SHOWNA);
  UpdateWindow(w);
}

// Paints at once instead of waiting for the loop to fetch a WM_PAINT. No erase is asked for, as
// the paint covers everything.
void repaint_level(Level& lv) {
  InvalidateRect(lv.wnd, nullptr, FALSE);
  UpdateWindow(lv.wnd);
}

void select_in_level(size_t k, int sel) {
  if (!g_loop || k >= g_loop->levels.size()) return;
  Level& lv = g_loop->levels[k];
  // Returning here keeps an open sub-menu in place while the same item stays selected.
  if (lv.sel == sel) return;
  // Deeper pop-ups belong to the item that was selected until now.
  close_levels_from(k + 1);
  Level& l2 = g_loop->levels[k];
  l2.sel = sel;
  repaint_level(l2);
}

// Moves the highlight to bar item i and, when open is set, shows its pull-down. A plain command or
// a greyed pop-up is only highlighted, and bar_open then stays false.
void open_bar_item(int i, bool open) {
  Loop* L = g_loop;
  Menu* m = menu_of(L->bar);
  if (!m || i < 0 || i >= static_cast<int>(m->items.size())) return;
  close_levels_from(0);
  L->bar_sel = i;
  L->bar_open = false;
  redraw_bar(L->owner);
  if (!g_loop || !open) return;
  m = menu_of(L->bar);
  if (!m) return;
  // Copied, because open_level sends WM_INITMENUPOPUP and the program may change the item list in
  // it.
  const Item it = m->items[i];
  if (!(it.flags & MF_POPUP) || (it.flags & (MF_GRAYED | MF_DISABLED))) return;
  std::vector<RECT> rs = bar_items_on_screen(L->owner);
  if (i >= static_cast<int>(rs.size())) return;
  L->bar_open = true;
  // Item rectangles end one row above the bar's bottom, so the added 1 puts the pull-down directly
  // under the frame line.
  open_level(it.sub, POINT{rs[i].left, rs[i].bottom + 1}, i, false);
}

void open_sub_of(size_t k, bool select_first) {
  Loop* L = g_loop;
  if (k >= L->levels.size()) return;
  Level& lv = L->levels[k];
  Menu* m = menu_of(lv.menu);
  if (!m || lv.sel < 0 || lv.sel >= static_cast<int>(m->items.size())) return;
  const Item it = m->items[lv.sel];
  if (!(it.flags & MF_POPUP) || !selectable(it)) return;
  close_levels_from(k + 1);
  RECT r = L->levels[k].layout.items[L->levels[k].sel];
  // The sub-menu overlaps its parent slightly and is raised by the border, so its first item lines
  // up with the parent item: for an item at row 28 the window starts at 25 and its first item at
  // 25 + 3 = 28.
  POINT at{L->levels[k].origin.x + r.right - 2, L->levels[k].origin.y + r.top - kPopupBorder};
  open_level(it.sub, at, L->levels[k].sel, false);
  // The count shows whether the new level really opened; open_level can give up silently. Unlike
  // the arrow keys, this selection skips greyed items.
  if (select_first && g_loop && g_loop->levels.size() == k + 2) {
    Menu* sm = menu_of(g_loop->levels[k + 1].menu);
    for (size_t j = 0; sm && j < sm->items.size(); ++j)
      if (selectable(sm->items[j])) {
        select_in_level(k + 1, static_cast<int>(j));
        break;
      }
  }
}

// Chooses item `i` of level `k`: a command ends the loop, a pop-up opens.
void choose(size_t k, int i) {
  Loop* L = g_loop;
  if (k >= L->levels.size()) return;
  Menu* m = menu_of(L->levels[k].menu);
  if (!m || i < 0 || i >= static_cast<int>(m->items.size())) return;
  const Item& it = m->items[i];
  if (!selectable(it)) return;
  if (it.flags & MF_POPUP) {
    // open_sub_of works on the level's current selection, so that has to be set first.
    select_in_level(k, i);
    open_sub_of(k, true);
    return;
  }
  L->result = static_cast<UINT>(it.id);
  L->result_system = m->system;
  L->done = true;
}

// Steps from an item in direction dir, wrapping round and passing over separators. From -1 it
// starts at the first item going down and at the last going up. With a separator as the middle of
// three items, 0 goes to 2 and 2 goes back to 0. A menu that is empty or holds only separators
// gives -1.
int step_selection(const Menu& m, int from, int dir) {
  int n = static_cast<int>(m.items.size());
  if (n == 0) return -1;
  int i = from;
  for (int t = 0; t < n; ++t) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (!(m.items[i].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

void on_key(UINT vk) {
  Loop* L = g_loop;
  size_t depth = L->levels.size();
  Menu* bar = menu_of(L->bar);
  switch (vk) {
    case VK_ESCAPE:
      // Escape goes back one step: it closes the innermost sub-menu, or ends a menu that has no
      // bar. A pull-down opened from the keyboard closes to leave just the bar highlighted, and a
      // second Escape then ends the loop.
      if (depth > 1 || (depth == 1 && !bar)) {
        if (depth == 1) L->done = true;
        else close_levels_from(depth - 1);
      } else if (depth == 1 && L->by_mouse) {
        // A pull-down opened with the mouse and closed with Escape ends the menu: the keys
        // that follow go to the window again.
        L->done = true;
      } else if (depth == 1) {
        close_levels_from(0);
        L->bar_open = false;
        redraw_bar(L->owner);
      } else {
        L->done = true;
      }
      return;
    case VK_UP:
    case VK_DOWN: {
      // With only the bar highlighted, Up and Down do the same: they open the pull-down and select
      // its first item that is not a separator.
      if (depth == 0) {
        if (bar && L->bar_sel >= 0) {
          open_bar_item(L->bar_sel, true);
          if (g_loop && !g_loop->levels.empty()) {
            Menu* m = menu_of(g_loop->levels[0].menu);
            if (m) select_in_level(0, step_selection(*m, -1, 1));
          }
        }
        return;
      }
      Level& lv = L->levels[depth - 1];
      Menu* m = menu_of(lv.menu);
      if (m) select_in_level(depth - 1, step_selection(*m, lv.sel, vk == VK_DOWN ? 1 : -1));
      return;
    }
    case VK_LEFT:
    case VK_RIGHT: {
      // Right on an item with a sub-menu enters it. On any other item it falls through and moves
      // along the bar, like Left in the first pull-down.
      if (vk == VK_RIGHT && depth > 0) {
        Level& lv = L->levels[depth - 1];
        Menu* m = menu_of(lv.menu);
        if (m && lv.sel >= 0 && lv.sel < static_cast<int>(m->items.size()) && (m->items[lv.sel].flags & MF_POPUP)) {
          open_sub_of(depth - 1, true);
          return;
        }
      }
      if (vk == VK_LEFT && depth > 1) {
        close_levels_from(depth - 1);
        return;
      }
      if (bar && !bar->items.empty() && L->bar_sel >= 0) {
        int n = static_cast<int>(bar->items.size());
        // Adding n keeps the remainder from going negative: with 3 items, Left from item 0 gives
        // (0 - 1 + 3) % 3 = 2. The neighbour's pull-down opens only if one was open before.
        int next = (L->bar_sel + (vk == VK_RIGHT ? 1 : -1) + n) % n;
        bool was_open = depth > 0;
        open_bar_item(next, was_open);
        if (g_loop && was_open && !g_loop->levels.empty()) {
          Menu* m = menu_of(g_loop->levels[0].menu);
          if (m) select_in_level(0, step_selection(*m, -1, 1));
        }
      }
      return;
    }
    case VK_RETURN:
      if (depth == 0) {
        if (bar && L->bar_sel >= 0) {
          Menu* m = bar;
          const Item& it = m->items[L->bar_sel];
          if (it.flags & MF_POPUP) {
            // Unlike Down, Enter opens the pull-down without selecting an item in it.
            open_bar_item(L->bar_sel, true);
          } else if (selectable(it)) {
            L->result = static_cast<UINT>(it.id);
            L->done = true;
          }
        }
        return;
      }
      // With nothing selected the index is -1, which choose ignores, so the menu stays open.
      choose(depth - 1, L->levels[depth - 1].sel);
      return;
    default: return;
  }
}

void on_char(int ch) {
  Loop* L = g_loop;
  ch = std::tolower(ch & 0xFF);
  // mnemonic_of answers 0 for text without a mnemonic, so a zero character would match such items.
  if (!ch) return;
  size_t depth = L->levels.size();
  if (depth == 0) {
    Menu* bar = menu_of(L->bar);
    if (!bar) return;
    for (size_t i = 0; i < bar->items.size(); ++i)
      if (mnemonic_of(bar->items[i].text) == ch) {
        const Item& it = bar->items[i];
        if (it.flags & MF_POPUP) {
          open_bar_item(static_cast<int>(i), true);
          if (g_loop && !g_loop->levels.empty()) {
            Menu* m = menu_of(g_loop->levels[0].menu);
            if (m) select_in_level(0, step_selection(*m, -1, 1));
          }
        } else if (selectable(it)) {
          L->result = static_cast<UINT>(it.id);
          L->done = true;
        }
        // On the bar the first item with the letter ends the search even when it is greyed.
        return;
      }
    return;
  }
  Menu* m = menu_of(L->levels[depth - 1].menu);
  if (!m) return;
  for (size_t i = 0; i < m->items.size(); ++i)
    if (mnemonic_of(m->items[i].text) == ch && selectable(m->items[i])) {
      choose(depth - 1, static_cast<int>(i));
      return;
    }
}

// Where a screen point lies: the level and item (-1 when on a level but no item), or the bar.
struct Spot {
  int level = -1;
  int item = -1;
  int bar_item = -1;
};

Spot spot_at(POINT p) {
  Spot s;
  Loop* L = g_loop;
  // Innermost first, because a sub-menu overlaps its parent and lies on top of it. A point on a
  // pop-up's border gives the level with item -1 and does not reach the bar test.
  for (int k = static_cast<int>(L->levels.size()) - 1; k >= 0; --k) {
    Level& lv = L->levels[k];
    RECT r{lv.origin.x, lv.origin.y, lv.origin.x + lv.layout.size.cx, lv.origin.y + lv.layout.size.cy};
    if (!PtInRect(&r, p)) continue;
    s.level = k;
    POINT q{p.x - lv.origin.x, p.y - lv.origin.y};
    for (size_t i = 0; i < lv.layout.items.size(); ++i)
      if (PtInRect(&lv.layout.items[i], q)) s.item = static_cast<int>(i);
    return s;
  }
  if (L->bar) {
    std::vector<RECT> rs = bar_items_on_screen(L->owner);
    for (size_t i = 0; i < rs.size(); ++i)
      if (PtInRect(&rs[i], p)) s.bar_item = static_cast<int>(i);
  }
  return s;
}

// Pressing or moving selects and opens, and releasing chooses. So both ways of using a menu work:
// press, drag and release on an item, or click to open and click again to choose.
void on_mouse(UINT msg, POINT p) {
  Loop* L = g_loop;
  Spot s = spot_at(p);
  bool down = msg == WM_LBUTTONDOWN || msg == WM_NCLBUTTONDOWN || msg == WM_RBUTTONDOWN ||
              msg == WM_LBUTTONDBLCLK || msg == WM_NCLBUTTONDBLCLK;
  bool up = msg == WM_LBUTTONUP || msg == WM_NCLBUTTONUP || msg == WM_RBUTTONUP;
  bool move = msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE;
  if (s.level >= 0) {
    if (move || down) {
      select_in_level(static_cast<size_t>(s.level), s.item);
      if (s.item >= 0) {
        Menu* m = menu_of(L->levels[s.level].menu);
        if (m && (m->items[s.item].flags & MF_POPUP)) open_sub_of(static_cast<size_t>(s.level), false);
      }
    } else if (up && s.item >= 0) {
      choose(static_cast<size_t>(s.level), s.item);
    }
    return;
  }
  if (s.bar_item >= 0) {
    if (down) {
      // A press on the bar item whose pull-down is showing closes the pull-down but leaves the
      // item highlighted and the loop running.
      if (s.bar_item == L->bar_sel && L->bar_open) {
        close_levels_from(0);
        L->bar_open = false;
        redraw_bar(L->owner);
      } else {
        open_bar_item(s.bar_item, true);
      }
    } else if (move && s.bar_item != L->bar_sel && L->bar_open) {
      open_bar_item(s.bar_item, true);
    } else if (up && s.bar_item == L->bar_sel && !L->bar_open) {
      Menu* bar = menu_of(L->bar);
      if (bar && s.bar_item < static_cast<int>(bar->items.size()) && !(bar->items[s.bar_item].flags & MF_POPUP) &&
          selectable(bar->items[s.bar_item])) {
        L->result = static_cast<UINT>(bar->items[s.bar_item].id);
        L->done = true;
      }
    }
    return;
  }
  // A release outside is ignored, so letting go of the button after the opening click does not end
  // the menu.
  if (down) L->done = true;  // a press outside every menu closes it
}

// Runs the loop until an item is chosen or the menu is closed; answers the command (0 for none).
UINT run_loop(Loop& loop, int open_bar, bool keyboard, HMENU popup, POINT popup_at, int mnemonic) {
  if (g_loop) return 0;
  g_loop = &loop;
  // Decides what Escape does in on_key; a pop-up or system menu without a bar does not count as
  // opened from the bar.
  loop.by_mouse = loop.bar && open_bar >= 0 && !keyboard;
  HWND owner = loop.owner;
  if (loop.notify) {
    // WM_INITMENU names the bar when there is one, otherwise the pop-up itself. It goes out before
    // any pop-up opens, and so before the first WM_INITMENUPOPUP.
    HMENU first = loop.bar ? loop.bar : popup;
    SendMessageA(owner, WM_ENTERMENULOOP, popup && !loop.bar ? TRUE : FALSE, 0);
    SendMessageA(owner, WM_INITMENU, static_cast<WPARAM>(first.id), 0);
  }
  if (popup) open_level(popup, popup_at, 0, loop.system);
  if (loop.bar && open_bar >= 0) {
    // From the keyboard the item is only highlighted and a further key opens it; a click opens the
    // pull-down at once.
    if (keyboard) {
      loop.bar_sel = open_bar;
      redraw_bar(owner);
    } else {
      open_bar_item(open_bar, true);
    }
  }
  if (keyboard && popup && !loop.levels.empty()) {
    Menu* m = menu_of(loop.levels[0].menu);
    if (m) select_in_level(0, step_selection(*m, -1, 1));
  }
  // The letter pressed with Alt is handled as if typed in the loop, which opens the bar item it
  // belongs to.
  if (mnemonic) on_char(mnemonic);
  // If the pop-up could not be opened there is nothing to track, and waiting for input would hold
  // the program up.
  if (!loop.bar && loop.levels.empty()) loop.done = true;
  // With the capture, mouse events outside the owner also arrive here, and a press there can close
  // the menu.
  SetCapture(owner);
  MSG m{};
  while (!loop.done) {
    BOOL r = GetMessageA(&m, HWND(), 0, 0);
    // WM_QUIT was meant for the program's own message loop, so it is posted again with the same
    // exit code.
    if (r == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (r < 0 || !IsWindow(owner)) break;
    // A handler run by the dispatch below may have released the capture or given it away.
    if (GetCapture() != owner) SetCapture(owner);
    UINT msg = m.message;
    // Mouse messages are used up here and not dispatched, so the windows under the pointer see
    // nothing of them, including the press that closes the menu. The screen position m.pt serves
    // client and non-client messages alike.
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK)) {
      on_mouse(msg, m.pt);
      continue;
    }
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
      if (m.wParam == VK_MENU || m.wParam == VK_F10) {
        loop.done = true;
        continue;
      }
      // This queues the character for the key, which comes back as WM_CHAR or WM_SYSCHAR and
      // reaches on_char for the mnemonics.
      TranslateMessage(&m);
      on_key(static_cast<UINT>(m.wParam));
      continue;
    }
    if (msg == WM_CHAR || msg == WM_SYSCHAR) {
      on_char(static_cast<int>(m.wParam));
      continue;
    }
    // Swallowed, since the matching key-down was not passed on to the window either.
    if (msg == WM_KEYUP || msg == WM_SYSKEYUP || msg == WM_DEADCHAR || msg == WM_SYSDEADCHAR) continue;
    TranslateMessage(&m);
    // Paints, timers and other messages still run, so the program's windows stay alive while the
    // menu is open.
    DispatchMessageA(&m);
  }
  // Every way out of the loop passes through here, so no pop-up stays open after a quit or after
  // the owner's destruction.
  close_levels_from(0);
  if (GetCapture() == owner) ReleaseCapture();
  loop.bar_sel = -1;
  // Cleared before the redraw, which then draws no highlight, and before WM_EXITMENULOOP, so its
  // handler can already open another menu.
  g_loop = nullptr;
  if (IsWindow(owner)) {
    redraw_bar(owner);
    if (loop.notify) SendMessageA(owner, WM_EXITMENULOOP, 0, 0);
  }
  return loop.result;
}

// Posted, not sent, so the command reaches the program from its own message loop after the menu
// has closed. Nothing is posted if the owner was destroyed meanwhile.
void deliver(HWND owner, const Loop& loop) {
  if (!loop.result || !IsWindow(owner)) return;
  if (loop.result_system)
    PostMessageA(owner, WM_SYSCOMMAND, loop.result, 0);
  else
    PostMessageA(owner, WM_COMMAND, MAKEWPARAM(loop.result, 0), 0);
}

// ---- accelerators --------------------------------------------------------------------------
struct AccelTable {
  std::vector<ACCEL> entries;
};
HandleTable<AccelTable> g_accels;

}  // namespace

// ---- the window manager's entry points ---------------------------------------------------------
namespace wm {

void menu_paint_bar(HWND h, HDC dc, const RECT& bar) {
  Menu* m = menu_of(GetMenu(h));
  fill(dc, RECT{bar.left, bar.top, bar.right, bar.bottom - 1}, COLOR_MENU);
  fill(dc, RECT{bar.left, bar.bottom - 1, bar.right, bar.bottom}, COLOR_WINDOWFRAME);
  if (!m) return;
  // The highlight shows only on the window that owns the running loop; other windows repainted
  // meanwhile draw their bars plain.
  int sel = (g_loop && g_loop->owner == h) ? g_loop->bar_sel : -1;
  HGDIOBJ old = SelectObject(dc, menu_font());
  SetBkMode(dc, TRANSPARENT);
  std::vector<RECT> rs = bar_layout(dc, *m, bar.bottom - bar.top);
  for (size_t i = 0; i < m->items.size(); ++i) {
    RECT r = rs[i];
    OffsetRect(&r, bar.left, bar.top);
    // Items beyond the right edge are not drawn, and one that crosses it is cut there. The bar
    // does not wrap to a second row.
    if (r.left >= bar.right) break;
    r.right = std::min(r.right, bar.right);
    const Item& it = m->items[i];
    bool hi = static_cast<int>(i) == sel;
    bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    if (hi) fill(dc, r, COLOR_HIGHLIGHT);
    if (it.flags & MF_BITMAP) {
      SIZE s = bitmap_size(it.bitmap);
      draw_bitmap(dc, it.bitmap, r.left + 2, r.top + (r.bottom - r.top - s.cy) / 2);
      continue;
    }
    SetTextColor(dc, GetSysColor(hi ? COLOR_HIGHLIGHTTEXT : grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    std::string label = label_part(it.text);
    DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  SelectObject(dc, old);
}

void menu_track_bar_click(HWND h, POINT screen) {
  HMENU bar = GetMenu(h);
  if (!menu_of(bar) || g_loop) return;
  std::vector<RECT> rs = bar_items_on_screen(h);
  int hit = -1;
  for (size_t i = 0; i < rs.size(); ++i)
    if (PtInRect(&rs[i], screen)) hit = static_cast<int>(i);
  // A click on the empty part of the bar starts no loop and sends no messages.
  if (hit < 0) return;
  Loop loop;
  loop.owner = h;
  loop.bar = bar;
  run_loop(loop, hit, false, HMENU(), POINT{}, 0);
  deliver(h, loop);
}

void menu_track_system_click(HWND h) {
  if (g_loop) return;
  HMENU sys = GetSystemMenu(h, FALSE);
  RECT wr;
  if (!sys || !GetWindowRect(h, &wr)) return;
  int b = (GetWindowLongA(h, GWL_STYLE) & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
  Loop loop;
  loop.owner = h;
  loop.system = true;
  // Opens under the caption at the window's left edge. With a frame of 4 and a caption height of
  // 19, a window at (100,50) gets its menu at (104, 72).
  run_loop(loop, -1, false, sys, POINT{wr.left + b, wr.top + b + GetSystemMetrics(SM_CYCAPTION) - 1}, 0);
  deliver(h, loop);
}

// The key decides what happens: a space opens the system menu, 0 highlights the first bar item,
// and any other character opens the bar item with that mnemonic. h may be a child, as the menus
// belong to its top-level window.
void menu_key_menu(HWND h, int key) {
  if (g_loop) return;
  HWND top = top_level_of(h);
  if (!top) return;
  if (key == ' ') {
    if (!(GetWindowLongA(top, GWL_STYLE) & WS_SYSMENU)) return;
    HMENU sys = GetSystemMenu(top, FALSE);
    RECT wr;
    if (!sys || !GetWindowRect(top, &wr)) return;
    int b = (GetWindowLongA(top, GWL_STYLE) & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    Loop loop;
    loop.owner = top;
    loop.system = true;
    run_loop(loop, -1, true, sys, POINT{wr.left + b, wr.top + b + GetSystemMetrics(SM_CYCAPTION) - 1}, 0);
    deliver(top, loop);
    return;
  }
  Menu* bar = menu_of(GetMenu(top));
  if (!bar || bar->items.empty()) {
    if (key) MessageBeep(0);
    return;
  }
  // Tested before the loop starts, so a letter no item uses only beeps and the program gets no
  // menu messages.
  if (key) {
    bool found = false;
    for (const Item& it : bar->items) found = found || mnemonic_of(it.text) == std::tolower(key & 0xFF);
    if (!found) {
      MessageBeep(0);
      return;
    }
  }
  Loop loop;
  loop.owner = top;
  loop.bar = GetMenu(top);
  // With a letter no bar item is preset, because run_loop hands the letter to on_char and that
  // picks the item.
  run_loop(loop, key ? -1 : 0, true, HMENU(), POINT{}, key);
  deliver(top, loop);
}

// Frees the bar passed in and the window's system menu with all their sub-menus. A menu that
// SetMenu had replaced earlier is not attached any more and stays with the program.
void menu_window_destroyed(HWND h, HMENU bar) {
  if (bar && menu_of(bar)) destroy_menu_tree(bar, 0);
  auto it = g_system_menus.find(h.id);
  if (it != g_system_menus.end()) {
    destroy_menu_tree(it->second, 0);
    g_system_menus.erase(it);
  }
}

}  // namespace wm

// ---- Win32 ---------------------------------------------------------------------------------
HMENU CreateMenu() {
  uint32_t id = g_menus.insert(Menu{});
  return HMENU(id);
}

HMENU CreatePopupMenu() {
  Menu m;
  m.popup = true;
  return HMENU(g_menus.insert(std::move(m)));
}

BOOL DestroyMenu(HMENU h) {
  if (!menu_of(h)) return FALSE;
  // If this is some window's system menu its entry is dropped, and the next GetSystemMenu builds a
  // new one.
  for (auto it = g_system_menus.begin(); it != g_system_menus.end(); ++it)
    if (it->second == h) {
      g_system_menus.erase(it);
      break;
    }
  destroy_menu_tree(h, 0);
  return TRUE;
}

BOOL IsMenu(HMENU h) { return menu_of(h) != nullptr; }

BOOL InsertMenuA(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCSTR text) {
  Item it;
  if (!menu_of(h) || !make_item(flags, id, text, &it)) return FALSE;
  Menu* m = menu_of(h);
  if (flags & MF_BYPOSITION) {
    // A position past the end, such as 0xFFFFFFFF, appends.
    size_t at = pos >= m->items.size() ? m->items.size() : pos;
    m->items.insert(m->items.begin() + static_cast<long>(at), it);
    return TRUE;
  }
  Menu* owner = nullptr;
  size_t idx = 0;
  // By command the new item goes in front of the one found, in whichever sub-menu that lies. If
  // the command does not exist, the item is appended to h itself.
  if (pos == 0xFFFFFFFFu || !find_item(h, pos, MF_BYCOMMAND, &owner, &idx)) {
    m->items.push_back(it);
    return TRUE;
  }
  owner->items.insert(owner->items.begin() + static_cast<long>(idx), it);
  return TRUE;
}

BOOL AppendMenuA(HMENU h, UINT flags, UINT_PTR id, LPCSTR text) {
  Menu* m = menu_of(h);
  Item it;
  if (!m || !make_item(flags, id, text, &it)) return FALSE;
  menu_of(h)->items.push_back(it);
  return TRUE;
}

// flags serves twice: it tells how to find the item and describes the new one. The item is
// replaced as a whole, so a check mark or greying not given again is lost.
BOOL ModifyMenuA(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCSTR text) {
  Menu* owner = nullptr;
  size_t idx = 0;
  Item it;
  if (!find_item(h, pos, flags, &owner, &idx) || !make_item(flags, id, text, &it)) return FALSE;
  const Item old = owner->items[idx];
  owner->items[idx] = it;
  // A pop-up that the item no longer opens is destroyed with it.
  if ((old.flags & MF_POPUP) && !((it.flags & MF_POPUP) && it.sub == old.sub)) destroy_menu_tree(old.sub, 0);
  return TRUE;
}

namespace {
// DeleteMenu also destroys the sub-menu the item opened. RemoveMenu leaves it in the table, so the
// program can attach it elsewhere and otherwise has to destroy it.
BOOL remove_item(HMENU h, UINT pos, UINT flags, bool destroy_sub) {
  Menu* owner = nullptr;
  size_t idx = 0;
  if (!find_item(h, pos, flags, &owner, &idx)) return FALSE;
  Item it = owner->items[idx];
  owner->items.erase(owner->items.begin() + static_cast<long>(idx));
  if (destroy_sub && (it.flags & MF_POPUP)) destroy_menu_tree(it.sub, 0);
  return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU h, UINT pos, UINT flags) { return remove_item(h, pos, flags, true); }
BOOL RemoveMenu(HMENU h, UINT pos, UINT flags) { return remove_item(h, pos, flags, false); }

// Answers the old check state; -1 for a missing item keeps that apart from 0, which means
// unchecked.
DWORD CheckMenuItem(HMENU h, UINT item, UINT flags) {
  Menu* owner = nullptr;
  size_t idx = 0;
  if (!find_item(h, item, flags, &owner, &idx)) return static_cast<DWORD>(-1);
  DWORD prev = owner->items[idx].flags & MF_CHECKED;
  owner->items[idx].flags = (owner->items[idx].flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return prev;
}

BOOL EnableMenuItem(HMENU h, UINT item, UINT flags) {
  Menu* owner = nullptr;
  size_t idx = 0;
  if (!find_item(h, item, flags, &owner, &idx)) return -1;
  UINT prev = owner->items[idx].flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so MF_ENABLED, which is zero, clears whichever was set.
  // Nothing is repainted here; a change to a bar item shows when the bar is next drawn, as by
  // DrawMenuBar.
  owner->items[idx].flags = (owner->items[idx].flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(prev);
}

BOOL HiliteMenuItem(HWND, HMENU h, UINT item, UINT flags) {
  Menu* owner = nullptr;
  size_t idx = 0;
  if (!find_item(h, item, flags, &owner, &idx)) return FALSE;
  owner->items[idx].flags = (owner->items[idx].flags & ~MF_HILITE) | (flags & MF_HILITE);
  return TRUE;
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  Menu* owner = nullptr;
  size_t idx = 0;
  if (!find_item(h, item, flags, &owner, &idx)) return static_cast<UINT>(-1);
  const Item& it = owner->items[idx];
  if (it.flags & MF_POPUP) {
    Menu* s = menu_of(it.sub);
    // For a pop-up item the count of sub-items goes above the low byte of flags, so three items
    // under a plain pop-up give 0x310. The count is held to 255 to fit in a byte.
    UINT n = s ? static_cast<UINT>(std::min<size_t>(s->items.size(), 255)) : 0;
    return (n << 8) | (it.flags & 0xFF);
  }
  return it.flags;
}

int GetMenuItemCount(HMENU h) {
  Menu* m = menu_of(h);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// -1 stands for both a bad position and a pop-up item, and 0 for a separator.
UINT GetMenuItemID(HMENU h, int pos) {
  Menu* m = menu_of(h);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  const Item& it = m->items[pos];
  if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
  if (it.flags & MF_SEPARATOR) return 0;
  return static_cast<UINT>(it.id);
}

HMENU GetSubMenu(HMENU h, int pos) {
  Menu* m = menu_of(h);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return HMENU();
  const Item& it = m->items[pos];
  return (it.flags & MF_POPUP) ? it.sub : HMENU();
}

int GetMenuStringA(HMENU h, UINT item, LPSTR buf, int size, UINT flags) {
  Menu* owner = nullptr;
  size_t idx = 0;
  if (!find_item(h, item, flags, &owner, &idx)) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  const std::string& t = owner->items[idx].text;
  // Without a buffer the answer is the full length, so a caller can ask for the size first.
  if (!buf || size <= 0) return static_cast<int>(t.size());
  // size includes the final zero: with size 4, "&Size" is copied as "&Si" and the answer is 3. The
  // text is given raw, with its '&' and tab.
  size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, t.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

HMENU GetMenu(HWND h) {
  wm::Window* w = wm::win(h);
  if (!w || (w->style & WS_CHILD)) return HMENU();
  return w->menu;
}

// A null menu takes the bar away. The previous menu is not destroyed and is again the program's to
// free.
BOOL SetMenu(HWND h, HMENU menu) {
  wm::Window* w = wm::win(h);
  if (!w || (w->style & WS_CHILD)) return FALSE;
  if (menu && !menu_of(menu)) return FALSE;
  w->menu = menu;
  // The client area changes with the bar: recompute the frame.
  SetWindowPos(h, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL DrawMenuBar(HWND h) {
  if (!GetMenu(h)) return FALSE;
  redraw_bar(h);
  return TRUE;
}

// Built on first request and then kept, so changes the program makes to it last. With revert set
// the copy is thrown away and null answered; the next call makes a standard menu again.
HMENU GetSystemMenu(HWND h, BOOL revert) {
  wm::Window* w = wm::win(h);
  if (!w) return HMENU();
  auto it = g_system_menus.find(h.id);
  if (revert) {
    if (it != g_system_menus.end()) {
      destroy_menu_tree(it->second, 0);
      g_system_menus.erase(it);
    }
    return HMENU();
  }
  // The handle is checked as well, because the menu may have been destroyed as part of another
  // menu's tree without this entry being dropped.
  if (it != g_system_menus.end() && menu_of(it->second)) return it->second;
  HMENU m = CreatePopupMenu();
  if (!m) return HMENU();
  menu_of(m)->system = true;
  AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
  AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
  AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  g_system_menus[h.id] = m;
  return m;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!menu_of(menu) || !IsWindow(owner) || g_loop) return FALSE;
  Loop loop;
  loop.owner = owner;
  loop.notify = !(flags & TPM_NONOTIFY);
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, menu_font());
  // The width is needed before the menu opens, to turn the alignment into a left edge: 170 wide at
  // x = 300 starts at 130 when right-aligned and at 215 when centred.
  SIZE sz = popup_layout(dc, *menu_of(menu)).size;
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  if (flags & TPM_RIGHTALIGN) x -= sz.cx;
  else if (flags & TPM_CENTERALIGN) x -= sz.cx / 2;
  UINT r = run_loop(loop, -1, false, menu, POINT{x, y}, 0);
  // With TPM_RETURNCMD the caller gets the command itself, 0 for none, and no message is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(r);
  if (r) deliver(owner, loop);
  return TRUE;
}

LONG GetMenuCheckMarkDimensions() { return MAKELONG(13, 13); }

bool menu_loop_active() { return g_loop != nullptr; }

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return HACCEL();
  AccelTable t;
  // The entries are copied, so the caller's array need not outlive the call. Their order is kept,
  // and the first match in it wins.
  t.entries.assign(entries, entries + count);
  return HACCEL(g_accels.insert(std::move(t)));
}

BOOL DestroyAcceleratorTable(HACCEL h) { return g_accels.remove(h.id) ? TRUE : FALSE; }

HACCEL LoadAcceleratorsA(HINSTANCE inst, LPCSTR name) {
  HRSRC r = FindResourceA(inst, name, RT_ACCELERATOR);
  if (!r) return HACCEL();
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, r)));
  DWORD n = SizeofResource(inst, r);
  std::vector<ACCEL> out;
  // Each entry takes 8 bytes and is put together byte by byte, so neither alignment nor the
  // machine's byte order matters. Reading stops at the entry marked 0x80 or when fewer than 8
  // bytes remain; that mark is stripped from the flags kept.
  for (DWORD off = 0; p && off + 8 <= n; off += 8) {
    ACCEL a{};
    uint16_t f = static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
    a.fVirt = static_cast<BYTE>(f & 0x7F);
    a.key = static_cast<WORD>(p[off + 2] | (p[off + 3] << 8));
    a.cmd = static_cast<WORD>(p[off + 4] | (p[off + 5] << 8));
    out.push_back(a);
    if (f & 0x80) break;
  }
  // A resource without a complete entry gives a count of 0, which is answered with a null handle.
  return CreateAcceleratorTableA(out.data(), static_cast<int>(out.size()));
}

int TranslateAcceleratorA(HWND h, HACCEL table, const MSG* msg) {
  AccelTable* t = g_accels.lookup(table.id);
  if (!t || !msg || !IsWindow(h)) return 0;
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  // A negative GetKeyState means the key is down. That state follows the messages already
  // retrieved, so it fits the moment of this message even if the key has since been released.
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : t->entries) {
    bool match;
    if (a.fVirt & FVIRTKEY) {
      // Modifiers must match exactly, not merely include the wanted ones: an entry for Ctrl+S does
      // not fire on Ctrl+Shift+S, which can have an entry of its own.
      match = key && a.key == msg->wParam && shift == ((a.fVirt & FSHIFT) != 0) &&
              ctrl == ((a.fVirt & FCONTROL) != 0) && alt == ((a.fVirt & FALT) != 0);
    } else {
      // A character entry compares only Alt, since Shift and Ctrl have already had their effect on
      // the character.
      match = chr && a.key == (msg->wParam & 0xFF) && alt == ((a.fVirt & FALT) != 0);
    }
    if (match) {
      // Sent, not posted, so the command has been carried out on return. The 1 in the high word
      // tells it from a menu choice, which has 0 there. The answer 1 tells the caller not to
      // translate or dispatch the message as well.
      SendMessageA(h, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
      return 1;
    }
  }
  return 0;
}
