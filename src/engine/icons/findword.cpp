// The Find Word dialog and the Recent Pages window (see findword.h).
#include "engine/icons/findword.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/icons/navigate.h"
#include "engine/icons/navigate_search.h"
#include "engine/kernel/flow.h"
#include "foundation/strings.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "ui/dialogs.h"

namespace {

// Runs the Find Word dialog, in a plain and a context form, and the Recent Pages window, by
// answering numbered dialog events that search_dialog_event routes to the right handler.
// find_dialog_open stores the link in g_find before the dialog exists, since the set-up event
// reads it. run_find starts a page search whose hits arrive through dialog_hit, which keeps
// g_find.results in title order. List items carry indexes into that vector, so the two must change
// together. The close event stops the search and resets g_find, after which a null window tells
// the callbacks to do nothing.
constexpr int32_t kNotHandled = INT32_MIN;
constexpr uint32_t kPropGoCloses = 0x2020204;     // root: going to a page closes the dialog
constexpr uint32_t kPropRecentCount = 0x4050002;  // root: pages shown in Recent Pages (0 all)
constexpr int kFindWordExpression = 1046;

// State of the one Find Word dialog. It is replaced by a fresh value on opening and closing, so
// nothing in it outlives the dialog.
struct FindDialog {
  HWND window{};
  int kind = 0;
  NavLink dest;
  std::vector<SearchHit> results;  // sorted by page title
  // Starts below zero so that 0% counts as progress and is shown.
  int percent_shown = -1;
  int client_w = 0, client_h = 0;  // the client size the controls are laid out for
  // Set while run_find is inside the search call, so that hits arriving then do not each rebuild
  // the list.
  bool filling = false;
};
FindDialog g_find;
HWND g_recent{};

NodeId node(int32_t icon) { return NodeId(static_cast<uint32_t>(icon)); }

// 0 when no piece is current; callers must test for it before reading the root's properties.
int32_t root_icon() {
  const int slot = script_services().current_piece_slot();
  return slot ? int32_t(node_id(slot, 1)) : 0;
}

// The same link bit that picks the context dialog also lets a page be listed once for each hit.
bool keep_positions() { return g_find.dest.bit_d != 0; }
void show_context();

std::string title_of(int32_t icon) {
  char t[412] = {};
  (void)node_get_title(node(icon), t, 410);
  return t;
}

void set_text(HWND d, int id, int field) {
  char buf[256];
  dialog_set_item_text(d, id, search_dialog_text(field, buf, sizeof buf));
}

// The width of a control's text in the control's font.
int text_width(HWND c, const char* text) {
  HDC dc = GetDC(c);
  if (!dc) return 0;
  HFONT font(static_cast<uint32_t>(SendMessageA(c, WM_GETFONT, 0, 0)));
  // Without a font from the control, the device context's default is measured. The old font goes
  // back before the context is released, as GDI requires.
  HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ{};
  SIZE size{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  if (font) SelectObject(dc, old);
  ReleaseDC(c, dc);
  return size.cx;
}

// Each control is made as wide as its text (plus 16 pixels); the controls to its right in the
// same band move with its right edge, and the dialog grows to keep them inside.
void widen_controls(HWND d, std::initializer_list<int> ids, int pause_width) {
  static const int kAll[] = {kFindButton, kFindCancel, kFindEdit,      kFindList,   kFindGo,
                             kFindPause,  kFindPercent, kFindLabel, kFindPageLabel, kFindContext};
  int grow = 0;
  for (int id : ids) {
    HWND c = GetDlgItem(d, id);
    if (!c) continue;
    char text[256] = {};
    GetWindowTextA(c, text, sizeof text);
    int need = text_width(c, text) + 16;
    // The caption of this button switches between two texts, so it must fit the wider one from the
    // start.
    if (id == kFindPause) need = std::max(need, pause_width + 16);
    RECT r = dialog_item_rect(d, id);
    const int delta = need - (r.right - r.left);
    // Controls are not made narrower. A control 50 wide whose text measures 60 needs 76, so it and
    // its right-hand neighbours shift by 26.
    if (delta <= 0) continue;
    for (int other : kAll) {
      if (other == id || !GetDlgItem(d, other)) continue;
      RECT o = dialog_item_rect(d, other);
      // The test uses the old right edge, so it must run before r is widened. Overlapping top and
      // bottom edges put two controls in the same band.
      if (o.left >= r.right && o.top < r.bottom && o.bottom > r.top) {
        OffsetRect(&o, delta, 0);
        dialog_move_item(d, other, o);
        grow = std::max(grow, delta);
      }
    }
    r.right += delta;
    dialog_move_item(d, id, r);
    RECT client{};
    GetClientRect(d, &client);
    // Keeps at least 6 pixels between the widened control and the dialog's right edge.
    grow = std::max(grow, static_cast<int>(r.right + 6 - client.right));
  }
  if (grow > 0) {
    RECT w{};
    GetWindowRect(d, &w);
    SetWindowPos(d, HWND{}, 0, 0, w.right - w.left + grow, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER);
  }
}

void show_percent() {
  if (!g_find.window) return;
  const int p = search_percent_complete();
  // The figure only rises during a search; run_find sets it back to -1 so that a new search can
  // start low again.
  if (p <= g_find.percent_shown) return;
  g_find.percent_shown = p;
  char t[16];
  std::snprintf(t, sizeof t, "%d%%", p);
  dialog_set_item_text(g_find.window, kFindPercent, t);
  if (p >= 100) dialog_enable_item(g_find.window, kFindPause, false);
}

// Inserts behind titles that compare equal, so hits with the same title keep their order of
// arrival: a second "apple" goes after "Apple" and before "Bird". Returns the index used.
size_t insert_sorted(const SearchHit& h) {
  const std::string t = title_of(h.page);
  size_t at = 0;
  while (at < g_find.results.size() && str_compare_nocase(title_of(g_find.results[at].page).c_str(), t.c_str()) <= 0)
    ++at;
  g_find.results.insert(g_find.results.begin() + static_cast<std::ptrdiff_t>(at), h);
  return at;
}

// Rebuilds the whole list, because an insertion shifts the indexes that later items carry. List
// positions count from 1, so the first entry is the one selected.
void refill_list() {
  HWND d = g_find.window;
  dialog_list_clear(d, kFindList);
  for (size_t i = 0; i < g_find.results.size(); ++i)
    dialog_list_add(d, kFindList, title_of(g_find.results[i].page).c_str(), static_cast<int32_t>(i));
  if (!g_find.results.empty()) dialog_list_select(d, kFindList, 1);
}

// The dialog's hit callback: pages listed once unless positions are kept, in title order.
int dialog_hit(const SearchHit* hit, void*) {
  if (!g_find.window) return 0;
  // A null hit carries no result; it ends the use of the Pause button and updates the percentage.
  if (!hit) {
    dialog_enable_item(g_find.window, kFindPause, false);
    show_percent();
    return 1;
  }
  SearchHit h = *hit;
  // Results go by page, so the hit's icon is traced to its framework page, and a hit outside any
  // page is dropped.
  h.page = node_find_framework_page(h.icon);
  if (!h.page) return 1;
  if (!keep_positions())
    for (const SearchHit& r : g_find.results)
      if (r.page == h.page) return 1;
  (void)insert_sorted(h);
  (void)search_hit_add(h);
  if (!g_find.filling) refill_list();
  show_percent();
  return 1;
}

void run_find() {
  HWND d = g_find.window;
  char word[kFindWordMaxText + 1] = {};
  dialog_get_item_text(d, kFindEdit, word, sizeof word);
  dialog_enable_item(d, kFindPause, true);
  if (!word[0]) return;
  // Vector and list are emptied together, so no item is left with an index into old results.
  g_find.results.clear();
  dialog_list_clear(d, kFindList);
  dialog_set_item_text(d, kFindPercent, "");
  g_find.percent_shown = -1;
  PageSearchOptions o;
  // With bit_b set, the search starts from the framework that holds the source icon; otherwise 0
  // names no starting icon.
  o.start_icon = g_find.dest.bit_b ? node_find_framework(g_find.dest.source) : 0;
  o.scope = g_find.dest.field_c;
  o.keep_positions = keep_positions();
  o.background = true;
  o.callback = dialog_hit;
  // Hits delivered during the call are only collected; the list is then filled once below.
  g_find.filling = true;
  (void)page_word_search(word, o);
  g_find.filling = false;
  // If the dialog was closed during the search, g_find has been reset and `d` must not be used any
  // more.
  if (!g_find.window) return;
  refill_list();
  show_context();
  dialog_edit_select(d, kFindEdit, 0, -1);
  show_percent();
  // A search may go on in the background after the call returns, and Pause stays enabled only for
  // that case.
  if (search_percent_complete() >= 100 || !search_running()) dialog_enable_item(d, kFindPause, false);
}

// Both strings must have at least n characters. The casts matter because tolower is undefined for
// negative char values.
bool same_letters(const char* a, const char* b, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// The hit list is drawn by the dialog: each item shows its page's title and, when places are
// kept, the text around its hit with the found word in the highlight colours.
void draw_hit_item(const DialogDrawItem* item) {
  if (!item || !item->dc) return;
  const HDC dc = item->dc;
  const RECT r{item->rect[0], item->rect[1], item->rect[2], item->rect[3]};
  const bool selected = item->selected != 0;
  FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The background mode and text colour are restored at the end, since the device context belongs
  // to the caller.
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old_colour = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const int32_t i = item->item_data;
  // An index that no longer fits the results falls back to the text held by the list item.
  const bool known = i >= 0 && i < static_cast<int32_t>(g_find.results.size());
  const std::string title = known ? title_of(g_find.results[size_t(i)].page) : std::string(item->text ? item->text : "");
  SIZE line{};
  GetTextExtentPoint32A(dc, "Ag", 2, &line);
  // Centres the line in the item: a height of 20 with a 14 pixel line starts 3 pixels down. An
  // item lower than the line starts at its top.
  const int y = r.top + std::max(0, int((r.bottom - r.top) - line.cy) / 2);
  int x = r.left + 2;
  auto put = [&](const std::string& t) {
    if (t.empty()) return;
    TextOutA(dc, x, y, t.c_str(), static_cast<int>(t.size()));
    SIZE s{};
    GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &s);
    // Moving x by the drawn width lets title, context and found word follow one another on one
    // line.
    x += s.cx;
  };
  put(title);
  if (known && keep_positions()) {
    x += 8;
    int hit_at = 0, hit_n = 0;
    const std::string context = search_hit_context(g_find.results[size_t(i)], 80, &hit_at, &hit_n);
    // The found word: the hit's own characters, else the dialog's word found in the context.
    size_t at = std::string::npos, n = 0;
    // The reported range is used only if it lies inside the context, which keeps the substr calls
    // below in bounds.
    if (hit_n > 0 && size_t(hit_at) + size_t(hit_n) <= context.size()) {
      at = size_t(hit_at);
      n = size_t(hit_n);
    } else {
      char word[kFindWordMaxText + 1] = {};
      if (g_find.window) dialog_get_item_text(g_find.window, kFindEdit, word, sizeof word);
      n = std::strlen(word);
      // Takes the first match. An empty word skips the loop, and the context is then drawn without
      // a highlight.
      for (size_t k = 0; n && k + n <= context.size() && at == std::string::npos; ++k)
        if (same_letters(context.c_str() + k, word, n)) at = k;
    }
    if (at == std::string::npos) {
      put(context);
    } else {
      put(context.substr(0, at));
      // A selected item already has the highlight background, so its found word gets no box of its
      // own. The box is filled before the text is drawn over it.
      if (!selected) {
        SIZE s{};
        GetTextExtentPoint32A(dc, context.c_str() + at, static_cast<int>(n), &s);
        RECT w{x, r.top, x + s.cx, r.bottom};
        FillRect(dc, &w, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      }
      put(context.substr(at, n));
      SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      put(context.substr(at + n));
    }
  }
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
}

// Dialog 101 shows the text around the chosen hit.
void show_context() {
  HWND d = g_find.window;
  if (!d || !keep_positions()) return;
  const int sel = dialog_list_selection(d, kFindList);
  // Positions count from 1, so 0 or less means nothing is selected and the context line stays as
  // it is.
  const int32_t i = sel > 0 ? dialog_list_item_data(d, kFindList, sel) : -1;
  if (i < 0 || i >= static_cast<int32_t>(g_find.results.size())) return;
  dialog_set_item_text(d, kFindContext, search_hit_context(g_find.results[static_cast<size_t>(i)], 80).c_str());
}

void go_to_selected() {
  HWND d = g_find.window;
  const int sel = dialog_list_selection(d, kFindList);
  if (sel < 1) return;
  const int32_t i = dialog_list_item_data(d, kFindList, sel);
  if (i < 0 || i >= static_cast<int32_t>(g_find.results.size())) return;
  const int32_t page = g_find.results[static_cast<size_t>(i)].page;
  // The page may have gone since the search found it, so it is checked again before navigating.
  if (!node_is_valid(node(page))) return;
  navigate_page(page, g_find.dest.call != 0, false);
  const int32_t root = root_icon();
  // Closing comes last because it resets g_find, and the navigation above still reads the link
  // from it.
  if (root && node_get_prop(node(root), kPropGoCloses)) find_dialog_close();
}

void remember_rect(HWND d, int kind) {
  RECT r;
  if (!GetWindowRect(d, &r)) return;
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  search_window_rect_set(kind, v);
}

void place_at_saved(HWND d, int kind) {
  int32_t v[4];
  // The rectangle is stored as edges and turned into a size here: 100, 50, 400, 250 gives a window
  // 300 wide and 200 high.
  if (search_window_rect(kind, v)) MoveWindow(d, v[0], v[1], v[2] - v[0], v[3] - v[1], TRUE);
}

// Does nothing while the window is closed, so it can be called at any time. The items carry the
// page itself, not an index as in the Find Word list.
void fill_recent() {
  HWND d = g_recent;
  if (!d) return;
  dialog_list_clear(d, kRecentList);
  const int32_t root = root_icon();
  const int limit = root ? node_get_prop(node(root), kPropRecentCount) : 0;
  // A limit of 0, also used when no piece is current, shows the history up to its capacity; an
  // empty entry ends the list early.
  for (int n = 1; n <= kHistoryCapacity && (limit <= 0 || n <= limit); ++n) {
    const int32_t page = history_page_at(n);
    if (!page) break;
    dialog_list_add(d, kRecentList, title_of(page).c_str(), page);
  }
}

// Event 5 sets the dialog up, 22 may start a first search, 10 reports a control, 23 a new size and
// 9 the close. Other events, apart from 26, are given back as not handled.
int32_t find_event(int event, DialogEvent* e) {
  HWND d = e->window;
  switch (event) {
    case 26:
      return 2;
    case 5: {
      // Stored here as well as in find_dialog_open, because the set-up runs before the opening
      // call has returned the handle.
      g_find.window = d;
      char buf[256];
      SetWindowTextA(d, search_dialog_text(43, buf, sizeof buf));
      set_text(d, kFindLabel, 44);
      set_text(d, kFindPageLabel, 45);
      set_text(d, kFindButton, 46);
      set_text(d, kFindGo, 47);
      set_text(d, kFindCancel, 48);
      set_text(d, kFindPause, 57);
      {
        char pause[64], resume[64];
        search_dialog_text(57, pause, sizeof pause);
        search_dialog_text(58, resume, sizeof resume);
        HWND pb = GetDlgItem(d, kFindPause);
        const int pause_width = pb ? std::max(text_width(pb, pause), text_width(pb, resume)) : 0;
        widen_controls(d, {kFindLabel, kFindPageLabel, kFindButton, kFindGo, kFindPause, kFindCancel}, pause_width);
      }
      dialog_enable_item(d, kFindPause, false);
      // Placed after the controls are widened, so a saved rectangle replaces the size that
      // widening gave.
      place_at_saved(d, e->kind);
      {
        RECT client{};
        GetClientRect(d, &client);
        // Recording the size turns on the resize code, which measures each later change from it.
        // Before that, event 23 is ignored.
        g_find.client_w = client.right;
        g_find.client_h = client.bottom;
      }
      ExprValue v{};
      std::string word;
      if (icon_expr_eval(g_find.dest.source, kFindWordExpression, &v) == 0) {
        word = fn_text(&v);
        value_free(&v);
      }
      // The word comes from an expression and can have any length, so it is cut to what the search
      // accepts.
      if (word.size() > kFindWordMaxText) word.resize(kFindWordMaxText);
      dialog_set_item_text(d, kFindEdit, word.c_str());
      return 1;
    }
    case 22:
      if (g_find.dest.bit_e) {
        // The small buffer is enough, since only whether the field is empty matters; run_find
        // reads the full word itself.
        char word[8] = {};
        dialog_get_item_text(d, kFindEdit, word, sizeof word);
        if (word[0]) run_find();
      }
      return 0;
    case 10:
      switch (e->control) {
        case kFindButton:
          run_find();
          return 0;  // the dialog stays open
        case kFindGo:
          go_to_selected();
          return 0;
        case kFindPause: {
          const int r = search_pause_toggle();
          // Zero means the state did not change and leaves the caption alone; a positive result
          // shows text 58, a negative one 57.
          if (r) set_text(d, kFindPause, r > 0 ? 58 : 57);
          return 0;
        }
        case kFindList:
          if (e->notification == 9) {
            draw_hit_item(static_cast<const DialogDrawItem*>(e->pointer));
            return 1;
          }
          // Notification 3 goes to the hit's page, while 4 only updates the context line.
          if (e->notification == 3) go_to_selected();
          if (e->notification == 4) show_context();
          return 0;
        default:
          return kNotHandled;
      }
    case 23: {
      // Resizing: the buttons keep their distance from the right edge, the list (and the context
      // line) widen with it and the list grows with the bottom edge.
      if (!g_find.client_w) return 0;  // still being set up: the layout is made for the size it ends with
      // Works with the change since the last event: going from 400 to 430 wide moves the buttons
      // 30 to the right and widens the list by 30.
      const int dx = e->x - g_find.client_w, dy = e->y - g_find.client_h;
      g_find.client_w = e->x;
      g_find.client_h = e->y;
      if (!dx && !dy) return 0;
      for (int id : {kFindButton, kFindGo, kFindPause, kFindCancel, kFindPercent}) {
        if (!GetDlgItem(d, id)) continue;
        RECT r = dialog_item_rect(d, id);
        OffsetRect(&r, dx, 0);
        dialog_move_item(d, id, r);
      }
      RECT list = dialog_item_rect(d, kFindList);
      // A minimum of 20 pixels stops a very small dialog from turning the rectangle inside out.
      list.right = std::max<int>(list.left + 20, list.right + dx);
      list.bottom = std::max<int>(list.top + 20, list.bottom + dy);
      dialog_move_item(d, kFindList, list);
      RECT edit = dialog_item_rect(d, kFindEdit);
      edit.right = std::max<int>(edit.left + 20, edit.right + dx);
      dialog_move_item(d, kFindEdit, edit);
      // The control is tested first because not both forms of the dialog need to have a context
      // line.
      if (GetDlgItem(d, kFindContext)) {
        RECT c = dialog_item_rect(d, kFindContext);
        OffsetRect(&c, 0, dy);
        c.right = std::max<int>(c.left + 20, c.right + dx);
        dialog_move_item(d, kFindContext, c);
      }
      return 0;
    }
    case 9: {
      // The search is stopped before g_find is reset, and the position is read while the window
      // still exists.
      search_stop();
      remember_rect(d, e->kind);
      const int32_t root = root_icon();
      // When going to a page closes the dialog, the highlight stays, because this close follows
      // directly on the jump to the page that shows it.
      if (!(root && node_get_prop(node(root), kPropGoCloses))) search_highlight(false);
      g_find = FindDialog{};
      return 0;
    }
    default:
      return kNotHandled;
  }
}

int32_t recent_event(int event, DialogEvent* e) {
  HWND d = e->window;
  switch (event) {
    case 26:
      return 2;
    case 5: {
      g_recent = d;
      char buf[256];
      SetWindowTextA(d, search_dialog_text(42, buf, sizeof buf));
      place_at_saved(d, kDialogRecentPages);
      fill_recent();
      return 1;
    }
    case 10:
      // Both notifications go to the page here, unlike the Find Word list, where 4 only shows the
      // context.
      if (e->control == kRecentList && (e->notification == 3 || e->notification == 4)) {
        const int sel = dialog_list_selection(d, kRecentList);
        const int32_t page = sel > 0 ? dialog_list_item_data(d, kRecentList, sel) : 0;
        if (page && node_is_valid(node(page))) navigate_page(page, false, true);  // a back move
        return 0;
      }
      return kNotHandled;
    case 9:
      remember_rect(d, kDialogRecentPages);
      g_recent = HWND{};
      return 0;
    default:
      return kNotHandled;
  }
}

}  // namespace

// Looks up a dialog text by number: the piece's own wording from the root node if it has some,
// else the built-in one, else an empty string. Without a buffer the built-in text itself is
// returned and the piece's wording is not consulted.
const char* search_dialog_text(int field, char* buffer, int size) {
  static const struct {
    int field;
    const char* text;
  } kDefaults[] = {{42, "Recent Pages"}, {43, "Find"},   {44, "Word/Phrase:"}, {45, "Page:"},
                   {46, "Find"},         {47, "Go to Page"}, {48, "Cancel"}, {49, "File not Loaded"},
                   {57, "Pause"},        {58, "Resume"}};
  const char* fallback = "";
  for (const auto& d : kDefaults)
    if (d.field == field) fallback = d.text;
  if (!buffer || size <= 0) return fallback;
  buffer[0] = 0;
  const int32_t root = root_icon();
  if (root) {
    NodePropLock p(node(root), static_cast<uint16_t>(field));
    if (p && p.length() > 0) {
      // strnlen keeps the read inside the property even if it has no terminating zero. A buffer of
      // 64 takes at most 63 characters.
      const int n = std::min<int>(size - 1, static_cast<int>(strnlen(reinterpret_cast<const char*>(p.data()), p.length())));
      std::memcpy(buffer, p.data(), static_cast<size_t>(n));
      buffer[n] = 0;
      if (n > 0) return buffer;
    }
  }
  str_copy_n(buffer, fallback, size);
  return buffer;
}

// Returns whether a dialog is open afterwards. One of the same kind is raised and given the new
// link, keeping its word and results; one of the other kind is closed first.
bool find_dialog_open(const NavLink& destination) {
  const int kind = destination.bit_d ? kDialogFindWordContext : kDialogFindWord;
  if (g_find.window && g_find.kind != kind) find_dialog_close();
  if (g_find.window) {
    g_find.dest = destination;
    SetWindowPos(g_find.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return true;
  }
  g_find = FindDialog{};
  g_find.kind = kind;
  // Must precede dialog_open, whose set-up event evaluates the word expression of this link's
  // source.
  g_find.dest = destination;
  HWND d = dialog_open(kind, 0, nullptr, 0);
  if (!d) {
    g_find = FindDialog{};
    return false;
  }
  g_find.window = d;
  g_find.kind = kind;
  return true;
}

void find_dialog_close() {
  if (g_find.window) dialog_close_destroy(g_find.window, kFindCancel, false);
  g_find = FindDialog{};
}

HWND find_dialog_window() { return g_find.window; }
int find_dialog_result_count() { return static_cast<int>(g_find.results.size()); }

// A window already open is raised and refilled; a new one fills itself in its set-up event, which
// also stores g_recent.
bool recent_pages_open() {
  if (g_recent) {
    SetWindowPos(g_recent, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    fill_recent();
    return true;
  }
  return dialog_open(kDialogRecentPages, 0, nullptr, 0) != HWND{};
}

void recent_pages_refresh() { fill_recent(); }

void recent_pages_close() {
  if (g_recent) dialog_close_destroy(g_recent, kFindCancel, false);
  g_recent = HWND{};
}
HWND recent_pages_window() { return g_recent; }

int32_t search_dialog_event(int event, DialogEvent* e) {
  if (!e) return kNotHandled;
  if (e->kind == kDialogRecentPages) return recent_event(event, e);
  if (e->kind == kDialogFindWord || e->kind == kDialogFindWordContext) {
    // Recorded before the set-up runs, so the kind matches the dialog however it was opened.
    if (event == 5) g_find.kind = e->kind;
    return find_event(event, e);
  }
  return kNotHandled;
}
