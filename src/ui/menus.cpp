// The system menu's added command and the presentation menus.
#include "ui/menus.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/taglist.h"
#include "foundation/utils.h"
#include "platform/win32/gdi.h"

namespace {

// Keeps each presentation menu as a Windows menu with a tagged list of item records beside it, and
// adds a command to the main window's system menu. Calls that change a menu have to keep both
// halves in step, because an item's place among the positive keys is taken as its position in the
// menu. A pop-up's records move into its parent's list under the negated id, where the searches by
// shortcut and by sub-item look. The system item's bitmap, the text padding and the shown flag are
// shared by all menus.
constexpr size_t kTextMax = 59;      // characters of the item's own text
constexpr size_t kKeyAppendBelow = 55;  // a key name is added only to a shorter text
// One below kSystemItemId. The separators of the copied system menu count down from here, so that
// each has a record key of its own.
constexpr uint16_t kFirstSeparatorId = 0x7FFE;

struct BarMetrics {
  bool made = false;
  int padding = 0;
};
BarMetrics g_metrics;
HBITMAP g_system_bitmap;
bool g_bar_shown = false;
HWND g_system_menu_window;

// The key for the records of an item's pop-up: 5 becomes 0xFFFB. Ids 1 to 0x7FFF map to 0x8001 to
// 0xFFFF, which is how positive() tells the two kinds apart; 0 would map to itself and is refused
// as an item id.
uint16_t neg_key(uint16_t id) { return static_cast<uint16_t>(0x10000 - id); }
bool positive(uint16_t tag) { return tag < 0x8000; }

constexpr int kBarFont = 14;  // the interface font the bar's items are measured in

// The width of the item's text as the bar shows it (without its mnemonic marks and key name), in
// interface font 14; in the stock font while the presentation is not built.
int text_width(const char* text) {
  std::string label(text);
  // "&Open\tCtrl+O" is measured as "Open".
  size_t tab = label.find('\t');
  if (tab != std::string::npos) label.resize(tab);
  label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
  int32_t w = 0, h = 0;
  if (presentation_services().label_measure(0, 0, kBarFont, label.c_str(), &w, &h)) return w;
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  SIZE s{};
  GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  return s.cx;
}

// The padding is half the average character width, rounded up, plus 1: a width of 7 gives 5. If
// the first call has to use the stock font, its value stays until system_menu_shutdown resets the
// metrics.
void ensure_metrics() {
  if (g_metrics.made) return;
  g_metrics.made = true;
  if (int avg = presentation_services().ui_font_char_width(kBarFont); avg > 0) {
    g_metrics.padding = (avg + 1) / 2 + 1;
    return;
  }
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  g_metrics.padding = (tm.tmAveCharWidth + 1) / 2 + 1;
  g_metrics.made = true;
}

// A text of 30 pixels with a padding of 5 takes 40, since both sides are padded. The system item
// takes its bitmap's width alone.
int item_width(uint16_t id, const char* text) {
  if (id == kSystemItemId) return system_item_width();
  ensure_metrics();
  return text_width(text) + 2 * g_metrics.padding;
}

UINT state_flags(uint16_t state) {
  UINT f = 0;
  if (state & 1) f |= MF_GRAYED | MF_DISABLED;
  if (state & 2) f |= MF_CHECKED;
  return f;
}

// A leading '-' or "(-" is enough, whatever follows it.
bool is_separator_text(const char* t) { return t && (t[0] == '-' || (t[0] == '(' && t[1] == '-')); }

// The item's text: its own at most 59 characters, then a tab and the key's name, all within the
// record's field.
void make_text(char* out, const char* text, uint16_t shortcut) {
  std::memset(out, 0, sizeof(PresMenuItem::text));
  int n = str_copy_n(out, text ? text : "", static_cast<int>(kTextMax + 1));
  // A text of 54 characters, the longest that gets a key name, leaves 7 of the 62 bytes after the
  // tab: six characters and the terminator.
  if (!shortcut || static_cast<size_t>(n) >= kKeyAppendBelow) return;
  char name[64];
  if (engine_services().key_name(shortcut, name, sizeof name) <= 0 || !name[0]) return;
  out[n] = '\t';
  str_copy_n(out + n + 1, name, static_cast<int>(sizeof(PresMenuItem::text)) - n - 1);
}

struct PosWalk {
  uint16_t id;
  int pos = 0;
  int found = -1;
};
// Skips pop-up keys, which have no place on the bar: with the keys 3, -3 and 7, item 7 is at
// position 1. Returning 0 ends the walk, 1 continues it.
int pos_walk(uint16_t tag, void*, uint16_t, void* user, int*) {
  auto* w = static_cast<PosWalk*>(user);
  if (!positive(tag)) return 1;
  if (tag == w->id) {
    w->found = w->pos;
    return 0;
  }
  ++w->pos;
  return 1;
}

struct IdWalk {
  std::vector<uint16_t> ids;
};
int id_walk(uint16_t tag, void*, uint16_t, void* user, int*) {
  if (positive(tag)) static_cast<IdWalk*>(user)->ids.push_back(tag);
  return 1;
}

// The ids are copied out first, so callers can change the list while they go through them.
std::vector<uint16_t> item_ids(MemHandle records) {
  IdWalk w;
  uint32_t flags = 0;
  if (records) taglist_iterate(records, id_walk, &w, &flags);
  return w.ids;
}

struct FindWalk {
  int32_t key;
  uint16_t found = 0;
  int depth = 0;
};
int find_walk(uint16_t tag, void* data, uint16_t length, void* user, int*);
// Searches one block and, through find_walk, the blocks nested in it. The bar is depth 0 and
// nothing deeper than 8 is searched, which bounds the recursion. The first match in list order
// wins; 0 means none.
uint16_t find_in_block(void* block, uint32_t limit, int32_t key, int depth) {
  if (depth > 8) return 0;
  FindWalk w{key, 0, depth};
  uint32_t flags = 0;
  taglist_walk(block, find_walk, &w, &flags, limit);
  return w.found;
}
int find_walk(uint16_t tag, void* data, uint16_t length, void* user, int*) {
  auto* w = static_cast<FindWalk*>(user);
  if (positive(tag)) {
    if (length < sizeof(PresMenuItem)) return 1;
    PresMenuItem it;
    std::memcpy(&it, data, sizeof it);
    if (!(it.state & 1) && it.shortcut && engine_services().key_matches(it.shortcut, w->key)) {
      w->found = tag;
      return 0;
    }
    return 1;
  }
  // The data under a negative key is a whole record list of its own, so it is walked as a block
  // that ends at the record's length.
  uint16_t r = find_in_block(data, length, w->key, w->depth + 1);
  if (r) {
    w->found = r;
    return 0;
  }
  return 1;
}

// Lays the items out again from 0. With widths of 40, 30 and 50, deleting the second moves the
// third from 70..120 to 40..90 and makes the menu's width 90.
void recompute_extents(PresMenu* m) {
  uint32_t total = 0;
  for (uint16_t id : item_ids(m->records)) {
    PresMenuItem it;
    if (!pmenu_get_item(m, id, &it)) continue;
    it.left = static_cast<int32_t>(total);
    it.right = it.left + item_width(id, it.text);
    total = static_cast<uint32_t>(it.right);
    taglist_set(m->records, id, &it, sizeof it);
  }
  m->width = total;
}

// Moves the records of `sub` under -id of `m` and empties `sub` (its menu now belongs to m).
void adopt_records(PresMenu* m, uint16_t id, PresMenu* sub) {
  uint32_t size = sub->records ? taglist_size(mem_addr(sub->records)) : 0;
  // The length is passed in 16 bits, so a list larger than one entry may hold is not stored.
  if (size > 0 && size <= kTagMaxEntry) taglist_set_from_handle(m->records, neg_key(id), sub->records, static_cast<uint16_t>(size));
  if (sub->records) taglist_free(sub->records);
  sub->records = MemHandle();
  // Without this, a later pmenu_destroy of sub would destroy the pop-up that m now shows.
  sub->menu = HMENU();
  sub->width = 0;
}

HBITMAP make_system_bitmap() {
  // A 16 x 16 box with a bar, standing for the window's system menu.
  HDC screen = GetDC(HWND());
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC: a fresh memory DC holds a monochrome bitmap, and one made to match
  // it would have no colours.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(HWND(), screen);
  if (!bmp) {
    DeleteDC(dc);
    return HBITMAP();
  }
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, 16, 16};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  RECT box{2, 6, 14, 10};
  FillRect(dc, &box, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  FrameRect(dc, &box, HBRUSH(GetStockObject(BLACK_BRUSH)));
  if (!os_has_new_shell()) {
    RECT line{15, 0, 16, 16};
    FillRect(dc, &line, HBRUSH(GetStockObject(BLACK_BRUSH)));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return bmp;
}

}  // namespace

int menu_bar_height() { return GetSystemMetrics(SM_CYMENU) + 1; }

// ---- system menu -----------------------------------------------------------------------------------
bool system_menu_setup(HWND main_window) {
  HMENU sys = GetSystemMenu(main_window, FALSE);
  if (!sys) return false;
  g_system_menu_window = main_window;
  // -1 means the command is absent; the test keeps a second call from adding it again.
  if (GetMenuState(sys, kAboutCommand, MF_BYCOMMAND) == static_cast<UINT>(-1)) {
    char text[64];
    load_string(text, sizeof text, 6700, 0);
    AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(sys, MF_STRING, kAboutCommand, text);
  }
  return true;
}

void system_menu_shutdown() {
  // TRUE makes Windows drop the window's changed copy and return to the default system menu, so
  // the added command goes with it.
  if (g_system_menu_window && IsWindow(g_system_menu_window)) GetSystemMenu(g_system_menu_window, TRUE);
  g_system_menu_window = HWND();
  if (g_system_bitmap) DeleteObject(g_system_bitmap);
  g_system_bitmap = HBITMAP();
  g_metrics = BarMetrics{};
}

void system_menu_update(HWND window, HMENU menu) {
  DWORD st = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  bool zoomed = IsZoomed(window), iconic = IsIconic(window);
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    UINT id = GetMenuItemID(menu, i);
    bool grey = false;
    // Windows uses the low four bits of a system command itself, so they are masked off before the
    // comparison.
    switch (id & 0xFFF0) {
      case SC_SIZE: grey = !(st & WS_THICKFRAME) || zoomed || iconic; break;
      case SC_MOVE: grey = zoomed; break;
      case SC_MINIMIZE: grey = !((st & WS_MINIMIZEBOX) && !iconic); break;
      case SC_MAXIMIZE: grey = os_has_new_shell() || !(st & WS_MAXIMIZEBOX) || zoomed; break;
      case SC_RESTORE: grey = !(zoomed || iconic); break;
      default: break;
    }
    // Entries not named in the switch, such as Close or the added command, end up enabled even if
    // they were grey before.
    EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (grey ? MF_GRAYED : MF_ENABLED));
  }
}

// ---- presentation menus ------------------------------------------------------------------------------
bool pmenu_create(PresMenu* m, PresMenuCommand callback) {
  *m = PresMenu{};
  m->menu = CreateMenu();
  m->records = taglist_new();
  m->callback = callback;
  ensure_metrics();
  if (!m->menu || !m->records) {
    pmenu_destroy(m);
    return false;
  }
  return true;
}

void pmenu_destroy(PresMenu* m) {
  if (!m) return;
  if (m->menu) DestroyMenu(m->menu);
  if (m->records) taglist_free(m->records);
  *m = PresMenu{};
}

// Id 0, pop-up keys and records of another size all count as no item, and the other item calls
// rely on that.
bool pmenu_get_item(const PresMenu* m, uint16_t id, PresMenuItem* out) {
  if (!m || !m->records || !positive(id) || !id) return false;
  return taglist_get_record(mem_addr(m->records), id, out, sizeof *out) == sizeof *out;
}

bool pmenu_append_item(PresMenu* m, uint16_t id, uint16_t state, const char* text, uint16_t shortcut, PresMenu* sub) {
  if (!m || !m->menu || !m->records || !id || !positive(id)) return false;
  PresMenuItem it{};
  it.state = state;
  it.shortcut = shortcut;
  make_text(it.text, text, shortcut);
  int w = item_width(id, it.text);
  // The item starts where the bar ends so far, so items have to be appended in the order in which
  // they are shown.
  it.left = static_cast<int32_t>(m->width);
  it.right = it.left + w;
  if (!taglist_set(m->records, id, &it, sizeof it)) return false;
  m->width += static_cast<uint32_t>(w);
  UINT flags = state_flags(state);
  if (is_separator_text(it.text)) flags |= MF_SEPARATOR;
  UINT_PTR what = id;
  LPCSTR item = it.text;
  if (sub && sub->menu) {
    flags |= MF_POPUP;
    // A pop-up entry carries the menu handle where others carry their id. Windows then reports no
    // id for it, so the other calls address top-level items by position.
    what = handle_value(sub->menu);
  }
  // With MF_BITMAP the text argument is a bitmap handle, so the bitmap has to exist before this
  // item is appended.
  if (id == kSystemItemId) {
    flags = (flags & ~MF_SEPARATOR) | MF_POPUP | MF_BITMAP;
    item = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(handle_value(g_system_bitmap)));
  }
  if (!AppendMenuA(m->menu, flags, what, item)) return false;
  // Done only once Windows has taken the pop-up; on failure sub still owns its menu and records.
  if (sub && sub->menu) adopt_records(m, id, sub);
  return true;
}

bool pmenu_add_system_menu(PresMenu* m, HWND main_window) {
  if (!g_system_bitmap) g_system_bitmap = make_system_bitmap();
  HMENU sys = GetSystemMenu(main_window, FALSE);
  if (!sys) return false;
  PresMenu copy;
  if (!pmenu_create(&copy, nullptr)) return false;
  // pmenu_create makes a menu bar, but this copy has to drop down, so a pop-up menu takes its
  // place.
  DestroyMenu(copy.menu);
  copy.menu = CreatePopupMenu();
  uint16_t sep = kFirstSeparatorId;
  int n = GetMenuItemCount(sys);
  for (int i = 0; i < n; ++i) {
    UINT id = GetMenuItemID(sys, i);
    char text[64] = "";
    if (GetMenuState(sys, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR || id == 0) {
      pmenu_append_item(&copy, sep--, 0, "-", 0, nullptr);
      continue;
    }
    GetMenuStringA(sys, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    // A system command's id (0xF000 and up) does not fit a record key; it goes into the pop-up
    // as it is, with its text.
    AppendMenuA(copy.menu, MF_STRING, id, text);
  }
  bool ok = pmenu_append_item(m, kSystemItemId, 0, "", 0, &copy);
  // After a success adopt_records has already emptied the copy, so the pop-up now in m is not
  // touched; after a failure this frees it.
  pmenu_destroy(&copy);
  return ok;
}

int pmenu_item_position(const PresMenu* m, uint16_t id) {
  if (!m || !m->records) return -1;
  PosWalk w{id};
  uint32_t flags = 0;
  taglist_iterate(m->records, pos_walk, &w, &flags);
  return w.found;
}

bool pmenu_has_item(const PresMenu* m, uint16_t id) {
  PresMenuItem it;
  return pmenu_get_item(m, id, &it);
}

// An absent item also gives 0, the same as an enabled, unchecked one; pmenu_has_item tells them
// apart.
uint16_t pmenu_item_flags(const PresMenu* m, uint16_t id) {
  PresMenuItem it;
  return pmenu_get_item(m, id, &it) ? it.state : 0;
}

// The new state replaces both bits: 2 enables and checks, 1 greys and unchecks. Record and menu
// are both written, because pmenu_find_item goes by the record while the screen shows the menu.
void pmenu_enable_item(PresMenu* m, uint16_t id, uint16_t state) {
  PresMenuItem it;
  int pos = pmenu_item_position(m, id);
  if (pos < 0 || !pmenu_get_item(m, id, &it)) return;
  it.state = state;
  taglist_set(m->records, id, &it, sizeof it);
  EnableMenuItem(m->menu, static_cast<UINT>(pos), MF_BYPOSITION | ((state & 1) ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED));
  CheckMenuItem(m->menu, static_cast<UINT>(pos), MF_BYPOSITION | ((state & 2) ? MF_CHECKED : MF_UNCHECKED));
}

void pmenu_enable_subitem(PresMenu* m, uint16_t parent, uint16_t id, uint16_t state) {
  const int pos = pmenu_item_position(m, parent);
  const HMENU sub = pos >= 0 ? GetSubMenu(m->menu, pos) : HMENU();
  if (!sub) return;
  // The pop-up's records are kept whole under -parent: changed in a copy and put back.
  uint16_t len = 0;
  void* data = taglist_entry_data(mem_addr(m->records), neg_key(parent), &len);
  PresMenuItem it;
  // Without a record for the item, neither the stored list nor the pop-up is changed.
  if (!data || !len || taglist_get_record(data, id, &it, sizeof it, len) != sizeof it) return;
  it.state = state;
  MemHandle copy = mem_handle_from_bytes(data, len);
  if (!copy) return;
  if (taglist_set(copy, id, &it, sizeof it)) {
    const uint32_t size = taglist_size(mem_addr(copy));
    if (size > 0 && size <= kTagMaxEntry) taglist_set_from_handle(m->records, neg_key(parent), copy, static_cast<uint16_t>(size));
  }
  taglist_free(copy);
  const int n = GetMenuItemCount(sub);
  for (int i = 0; i < n; ++i) {
    // The scan does not stop at the first match, so each entry with this id is changed.
    if (GetMenuItemID(sub, i) != id) continue;
    EnableMenuItem(sub, static_cast<UINT>(i), MF_BYPOSITION | ((state & 1) ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED));
    CheckMenuItem(sub, static_cast<UINT>(i), MF_BYPOSITION | ((state & 2) ? MF_CHECKED : MF_UNCHECKED));
  }
}

bool pmenu_get_subitem(const PresMenu* m, uint16_t parent, uint16_t id, PresMenuItem* out) {
  if (!m || !m->records || !positive(id) || !id) return false;
  uint16_t len = 0;
  void* data = taglist_entry_data(mem_addr(m->records), neg_key(parent), &len);
  return data && len && taglist_get_record(data, id, out, sizeof *out, len) == sizeof *out;
}

uint16_t pmenu_find_item(const PresMenu* m, int32_t key) {
  if (!m || !m->records) return 0;
  void* block = mem_addr(m->records);
  return block ? find_in_block(block, kTagLimitFromBlock, key, 0) : 0;
}

// Works from a copied id list, so fn may delete items; an id deleted on the way is still passed to
// it.
void pmenu_walk_items(const PresMenu* m, void (*fn)(uint16_t, void*, int32_t), void* data, int32_t value) {
  if (!m || !fn) return;
  for (uint16_t id : item_ids(m->records)) fn(id, data, value);
}

// Builds a detached copy that the caller frees with pmenu_destroy; changes to it do not reach m.
// What out held before is overwritten without being freed, and the copy has no callback and a
// width of 0.
bool pmenu_get_submenu(const PresMenu* m, uint16_t id, PresMenu* out) {
  int pos = pmenu_item_position(m, id);
  HMENU sub = pos >= 0 ? GetSubMenu(m->menu, pos) : HMENU();
  if (!sub) return false;
  *out = PresMenu{};
  out->menu = CreatePopupMenu();
  out->records = taglist_new();
  int n = GetMenuItemCount(sub);
  for (int i = 0; i < n; ++i) {
    UINT st = GetMenuState(sub, static_cast<UINT>(i), MF_BYPOSITION);
    char text[201] = "";
    GetMenuStringA(sub, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    AppendMenuA(out->menu, st & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR), GetMenuItemID(sub, i), text);
  }
  uint16_t len = 0;
  void* data = taglist_entry_data(mem_addr(m->records), neg_key(id), &len);
  if (data && len) {
    MemHandle copy = mem_handle_from_bytes(data, len);
    if (copy) {
      taglist_free(out->records);
      out->records = copy;
    }
  }
  return true;
}

bool pmenu_attach_submenu(PresMenu* m, uint16_t id, PresMenu* other) {
  PresMenuItem it;
  int pos = pmenu_item_position(m, id);
  if (pos < 0 || !other || !other->menu || !pmenu_get_item(m, id, &it)) return false;
  // ModifyMenuA replaces the whole entry, so the record's text and state are passed again. It also
  // destroys a pop-up that the entry had before.
  if (!ModifyMenuA(m->menu, static_cast<UINT>(pos), MF_BYPOSITION | MF_POPUP | state_flags(it.state),
                   handle_value(other->menu), it.text))
    return false;
  adopt_records(m, id, other);
  return true;
}

// The position has to be found while the record still exists. DeleteMenu also destroys an attached
// pop-up, so the records under the negated id go too, and the items behind it close up.
void pmenu_delete_item(PresMenu* m, uint16_t id) {
  int pos = pmenu_item_position(m, id);
  if (pos < 0) return;
  DeleteMenu(m->menu, static_cast<UINT>(pos), MF_BYPOSITION);
  taglist_delete(m->records, id);
  taglist_delete(m->records, neg_key(id));
  recompute_extents(m);
}

void pmenu_clear(PresMenu* m) {
  if (!m || !m->menu) return;
  // Runs from the end so that the remaining positions stay valid. The menu handle itself survives,
  // so a window that has it installed keeps it.
  for (int i = GetMenuItemCount(m->menu) - 1; i >= 0; --i) DeleteMenu(m->menu, static_cast<UINT>(i), MF_BYPOSITION);
  if (m->records) taglist_free(m->records);
  m->records = taglist_new();
  m->width = 0;
}

void pmenu_install(PresMenu* m, HWND window) {
  if (!m || !m->menu || !window) return;
  DWORD st = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  // WS_CAPTION is made of two bits, so a test for non-zero would take a window with just a border
  // for one with a caption.
  if ((st & WS_CAPTION) != WS_CAPTION) SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(st | WS_CAPTION));
  SetMenu(window, m->menu);
}

void pmenu_remove_bar(HWND window) {
  // Detaches the menu without destroying it; its PresMenu still owns it.
  if (window) SetMenu(window, HMENU());
}

void draw_menu_bar_main(HWND window) {
  if (window && GetMenu(window)) DrawMenuBar(window);
}

void pmenu_show_bar(HWND window, bool shown, bool overlay) {
  // A bar over the content moves the drawing of the piece below it.
  presentation_services().screen_origin_set(0, shown && overlay ? menu_bar_height() : 0);
  engine_services().menu_bar_apply(shown ? 1 : 0);
  // Resizes only when the state changes; otherwise repeated calls would add the height each time.
  // With a bar height of 20, a window of 400 pixels grows to 420 when the bar is shown and returns
  // to 400 when it is hidden.
  if (shown != g_bar_shown && !overlay && window) {
    RECT wr;
    GetWindowRect(window, &wr);
    int dh = menu_bar_height() * (shown ? 1 : -1);
    SetWindowPos(window, HWND(), 0, 0, wr.right - wr.left, wr.bottom - wr.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  g_bar_shown = shown;
}

bool pmenu_bar_shown() { return g_bar_shown; }

int system_item_width() {
  if (!g_system_bitmap) return 0;
  BITMAP bm{};
  return GetObjectA(g_system_bitmap, sizeof bm, &bm) ? bm.bmWidth : 0;
}
