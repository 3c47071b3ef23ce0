// The "edit" control: one line of text with a caret, a selection made by keys or the mouse,
// horizontal scrolling, the clipboard and one level of undo.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "platform/win32/memory.h"
#include "platform/win32/text.h"
#include "platform/window/controls_internal.h"

namespace ctl {
namespace {

// Implements a single-line edit control as one window procedure over a table of per-window state.
// Keyboard, mouse and clipboard input ends either in set_selection, which moves the selection, or
// in replace_selection, which changes the text. Both lead to place_caret, which alone adjusts the
// scroll offset to follow the caret. Positions are byte offsets into the text, and stepping goes
// through next_pos and prev_pos. Notifications run parent code that may destroy the window, so
// code that goes on after one asks IsWindow first. State is created in WM_NCCREATE and erased in
// WM_NCDESTROY.
constexpr size_t kDefaultLimit = 30000;

struct EditState {
  std::string text;
  // The caret is the moving end and may lie before the anchor, so code that needs an ordered range
  // goes through sel_lo and sel_hi. Equal values mean there is no selection.
  size_t anchor = 0, caret = 0;  // the selection runs between them
  size_t scroll = 0;             // first byte shown
  size_t limit = kDefaultLimit;
  bool modified = false;
  bool focus = false;
  bool tracking = false;
  // A copy of the text and selection from before the last undoable change. EM_UNDO swaps it with
  // the live values, and can_undo says whether it holds anything usable.
  std::string undo_text;
  size_t undo_anchor = 0, undo_caret = 0;
  bool can_undo = false;
  char password = '*';
  HFONT font;
};
std::map<uint32_t, EditState> g_edits;

// Looking up an unknown handle creates a default entry, so calling this after WM_NCDESTROY would
// leave a stray record behind. References stay valid while other windows come and go, because
// std::map never moves its elements.
EditState& st(HWND h) { return g_edits[h.id]; }
DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

size_t sel_lo(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t sel_hi(const EditState& s) { return std::max(s.anchor, s.caret); }

// Character steps in the code page (a double-byte character is never split).
size_t next_pos(const std::string& t, size_t i) {
  if (i >= t.size()) return t.size();
  const char* p = t.c_str();
  return static_cast<size_t>(CharNextA(p + i) - p);
}
size_t prev_pos(const std::string& t, size_t i) {
  if (i == 0) return 0;
  const char* p = t.c_str();
  return static_cast<size_t>(CharPrevA(p, p + std::min(i, t.size())) - p);
}

// Every byte from 0x80 up counts as part of a word, so both accented letters and double-byte lead
// bytes hold a word together. Punctuation, including the underscore, separates words.
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) >= 0x80); }

// Skips separators first, then the word before them. In "foo bar", position 7 goes to 4, and
// position 4 goes over the space and on to 0.
size_t word_left(const std::string& t, size_t i) {
  while (i > 0 && !is_word(t[i - 1])) i = prev_pos(t, i);
  while (i > 0 && is_word(t[i - 1])) i = prev_pos(t, i);
  return i;
}
// Skips the rest of the current word, then the separators after it, so it lands on the start of
// the next word. In "foo bar", position 0 goes to 4.
size_t word_right(const std::string& t, size_t i) {
  while (i < t.size() && is_word(t[i])) i = next_pos(t, i);
  while (i < t.size() && !is_word(t[i])) i = next_pos(t, i);
  return i;
}

// The masked string has one password character per byte of text, so offsets into the real text
// also index the shown one. Measuring, hit testing and painting all rely on this.
std::string shown(HWND h, const EditState& s) {
  if (style_of(h) & ES_PASSWORD) return std::string(s.text.size(), s.password);
  return s.text;
}

RECT text_area(HWND h) {
  RECT cr;
  GetClientRect(h, &cr);
  InflateRect(&cr, -2, -1);
  // A window narrower than the two margins would give an inverted rectangle; this makes it zero
  // wide instead.
  if (cr.right < cr.left) cr.right = cr.left;
  return cr;
}

int width_of(HDC dc, const std::string& s, size_t from, size_t to) {
  if (to <= from) return 0;
  SIZE sz{};
  GetTextExtentPoint32A(dc, s.c_str() + from, static_cast<int>(to - from), &sz);
  return sz.cx;
}

// Selects the control's font so that widths match what paint_edit draws. Each call must be paired
// with release_measuring_dc, passing back the same `old`, which is null when no font was set and
// nothing needs restoring.
HDC measuring_dc(HWND h, HGDIOBJ* old) {
  HDC dc = GetDC(h);
  EditState& s = st(h);
  *old = s.font ? SelectObject(dc, s.font) : HGDIOBJ();
  return dc;
}
void release_measuring_dc(HWND h, HDC dc, HGDIOBJ old) {
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
}

// Keeps the caret inside the visible part and moves the system caret there.
void place_caret(HWND h) {
  EditState& s = st(h);
  HGDIOBJ old;
  HDC dc = measuring_dc(h, &old);
  std::string t = shown(h, s);
  RECT a = text_area(h);
  int avail = std::max<int>(1, a.right - a.left);
  // A caret left of the view pulls the view back to start at the caret.
  if (s.scroll > s.caret) s.scroll = s.caret;
  while (s.scroll < s.caret && width_of(dc, t, s.scroll, s.caret) >= avail) s.scroll = next_pos(t, s.scroll);
  if (s.scroll > t.size()) s.scroll = t.size();
  // The view now starts at or before the caret and the distance fits. With 40 pixels available,
  // 8-pixel characters and the caret at 10, the scroll offset ends at 6: four characters take 32
  // pixels, while five would take the full 40 and leave no room for the caret line.
  int x = a.left + width_of(dc, t, s.scroll, s.caret);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  release_measuring_dc(h, dc, old);
  // The system caret is shared by the whole input queue, so it is moved only while this control
  // has the focus. The height is centred the same way as the text in paint_edit.
  if (s.focus) SetCaretPos(x, a.top + std::max<int>(0, (a.bottom - a.top - tm.tmHeight) / 2));
}

// Walks the characters from the scroll offset and returns the boundary nearest to `x`. With the
// area starting at 2 and characters 8 pixels wide, x = 5 gives the position before the first
// character and x = 6 the one after it.
size_t pos_from_x(HWND h, int x) {
  EditState& s = st(h);
  HGDIOBJ old;
  HDC dc = measuring_dc(h, &old);
  std::string t = shown(h, s);
  RECT a = text_area(h);
  size_t best = s.scroll;
  int px = a.left;
  for (size_t i = s.scroll; i < t.size();) {
    size_t n = next_pos(t, i);
    int w = width_of(dc, t, i, n);
    if (x < px + w / 2) break;
    px += w;
    best = n;
    i = n;
  }
  // A point left of the text gives the character just before the view. During a drag, place_caret
  // then scrolls one character left for each mouse move; on the right side the loop simply runs on
  // past the visible edge.
  if (x < a.left && s.scroll > 0) best = prev_pos(t, s.scroll);
  release_measuring_dc(h, dc, old);
  return best;
}

// Common tail of text changes made by editing and undo. The text and selection must already be
// final, because the parent may read them from inside EN_UPDATE or EN_CHANGE.
void changed(HWND h) {
  st(h).modified = true;
  InvalidateRect(h, nullptr, FALSE);
  place_caret(h);
  notify(h, EN_UPDATE);
  if (IsWindow(h)) notify(h, EN_CHANGE);
}

void save_undo(EditState& s) {
  s.undo_text = s.text;
  s.undo_anchor = s.anchor;
  s.undo_caret = s.caret;
  s.can_undo = true;
}

// Replaces the selection by `in` (cut to the limit); answers whether anything changed.
bool replace_selection(HWND h, std::string in, bool undoable) {
  EditState& s = st(h);
  DWORD style = style_of(h);
  if (style & ES_UPPERCASE) CharUpperBuffA(in.data(), static_cast<DWORD>(in.size()));
  if (style & ES_LOWERCASE) CharLowerBuffA(in.data(), static_cast<DWORD>(in.size()));
  // One line: line ends and other control characters are dropped.
  in.erase(std::remove_if(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }), in.end());
  size_t lo = sel_lo(s), hi = sel_hi(s);
  // Room is counted as if the selection were already gone. With a limit of 10, 8 bytes of text and
  // 3 of them selected, 5 bytes remain and the insertion may take 5.
  size_t room = s.limit > s.text.size() - (hi - lo) ? s.limit - (s.text.size() - (hi - lo)) : 0;
  bool cut = false;
  // Cuts at a character boundary at or below the room: with 3 bytes free and two double-byte
  // characters coming in, only the first is kept. Control characters are dropped beforehand, which
  // also keeps zero bytes out; CharNextA does not move past one, and the loop would stall there.
  if (in.size() > room) {
    size_t k = 0;
    while (k < in.size()) {
      size_t n = next_pos(in, k);
      if (n > room) break;
      k = n;
    }
    in.resize(k);
    cut = true;
  }
  // Nothing to remove and nothing to insert: the undo copy and the modified flag stay as they
  // were. If the limit was the cause, the parent still hears EN_MAXTEXT.
  if (lo == hi && in.empty()) {
    if (cut) notify(h, EN_MAXTEXT);
    return false;
  }
  // Must come before the text is touched, since it stores the state to return to.
  if (undoable) save_undo(s);
  s.text.replace(lo, hi - lo, in);
  s.anchor = s.caret = lo + in.size();
  changed(h);
  if (cut && IsWindow(h)) notify(h, EN_MAXTEXT);
  return true;
}

void copy_selection(HWND h) {
  EditState& s = st(h);
  // Password text never reaches the clipboard through this function, which serves the keys as well
  // as WM_COPY and WM_CUT.
  if (style_of(h) & ES_PASSWORD) return;
  size_t lo = sel_lo(s), hi = sel_hi(s);
  if (lo == hi) return;
  if (!OpenClipboard(h)) return;
  EmptyClipboard();
  // The extra byte holds the terminator that CF_TEXT requires. After SetClipboardData accepts the
  // block it belongs to the clipboard, so it is freed here only if locking failed.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, hi - lo + 1);
  if (mem) {
    char* p = static_cast<char*>(GlobalLock(mem));
    if (p) {
      std::memcpy(p, s.text.data() + lo, hi - lo);
      p[hi - lo] = 0;
      GlobalUnlock(mem);
      SetClipboardData(CF_TEXT, mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
}

void paste(HWND h) {
  if (style_of(h) & ES_READONLY) return;
  if (!OpenClipboard(h)) return;
  std::string in;
  if (HGLOBAL mem = GetClipboardData(CF_TEXT)) {
    const char* p = static_cast<const char*>(GlobalLock(mem));
    // The length is bounded by the block size, so data without a terminator is not read past its
    // end. The text is copied out because the handle belongs to the clipboard and may not be used
    // after CloseClipboard.
    if (p) in.assign(p, strnlen(p, GlobalSize(mem)));
    GlobalUnlock(mem);
  }
  CloseClipboard();
  // Only the first line is pasted: "ab\r\ncd" inserts "ab". Without this, replace_selection would
  // drop the line break and join the lines.
  size_t nl = in.find_first_of("\r\n");
  if (nl != std::string::npos) in.resize(nl);
  replace_selection(h, in, true);
}

// Clamps both ends to the text, so callers may pass positions beyond it. The order of the ends is
// kept, as the second one becomes the caret.
void set_selection(HWND h, size_t anchor, size_t caret) {
  EditState& s = st(h);
  s.anchor = std::min(anchor, s.text.size());
  s.caret = std::min(caret, s.text.size());
  InvalidateRect(h, nullptr, FALSE);
  place_caret(h);
}

void move_caret(HWND h, size_t to, bool extend) {
  EditState& s = st(h);
  set_selection(h, extend ? s.anchor : to, to);
}

void paint_edit(HWND h, HDC dc) {
  EditState& s = st(h);
  DWORD style = style_of(h);
  bool enabled = IsWindowEnabled(h);
  // Read-only and disabled controls ask the parent for the static colours. The call also sets the
  // text colour in `dc`, so it has to precede the GetTextColor below.
  HBRUSH br = color_brush(h, dc, (enabled && !(style & ES_READONLY)) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
  RECT cr;
  GetClientRect(h, &cr);
  FillRect(dc, &cr, br);
  HGDIOBJ old = s.font ? SelectObject(dc, s.font) : HGDIOBJ();
  std::string t = shown(h, s);
  RECT a = text_area(h);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  int y = a.top + std::max<int>(0, (a.bottom - a.top - tm.tmHeight) / 2);
  COLORREF fg = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  size_t lo = sel_lo(s), hi = sel_hi(s);
  bool show_sel = (s.focus || (style & ES_NOHIDESEL)) && lo != hi;
  SetBkMode(dc, TRANSPARENT);
  int x = a.left;
  HRGN clip = CreateRectRgn(a.left, cr.top, a.right, cr.bottom);
  SelectClipRgn(dc, clip);
  // Draws up to three runs: before, inside and after the selection, each starting no earlier than
  // the scroll offset. For "abcdef" scrolled by 1 with 2 to 4 selected, the runs are 1-2, 2-4 and
  // 4-6. When no selection is shown, the first run covers everything and the loop ends.
  for (int part = 0; part < 3; ++part) {
    size_t from = part == 0 ? s.scroll : part == 1 ? std::max(lo, s.scroll) : std::max(hi, s.scroll);
    size_t to = part == 0 ? std::max(s.scroll, show_sel ? lo : t.size()) : part == 1 ? std::max(from, hi) : t.size();
    if (!show_sel && part > 0) break;
    if (to <= from) continue;
    int w = width_of(dc, t, from, to);
    if (part == 1) {
      RECT sr{x, y, x + w, y + tm.tmHeight};
      FillRect(dc, &sr, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, fg);
    }
    TextOutA(dc, x, y, t.c_str() + from, static_cast<int>(to - from));
    x += w;
  }
  SelectClipRgn(dc, HRGN());
  DeleteObject(clip);
  if (old) SelectObject(dc, old);
}

void on_keydown(HWND h, WPARAM vk) {
  EditState& s = st(h);
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  bool ro = (style_of(h) & ES_READONLY) != 0;
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an existing selection collapses to the edge on the side of the arrow and
      // the caret does not step any further.
      if (!shift && sel_lo(s) != sel_hi(s)) move_caret(h, sel_lo(s), false);
      else move_caret(h, ctrl ? word_left(s.text, s.caret) : prev_pos(s.text, s.caret), shift);
      break;
    case VK_RIGHT:
      if (!shift && sel_lo(s) != sel_hi(s)) move_caret(h, sel_hi(s), false);
      else move_caret(h, ctrl ? word_right(s.text, s.caret) : next_pos(s.text, s.caret), shift);
      break;
    case VK_HOME: move_caret(h, 0, shift); break;
    case VK_END: move_caret(h, s.text.size(), shift); break;
    case VK_DELETE:
      if (ro) break;
      if (shift) {
        copy_selection(h);
        replace_selection(h, "", true);
      } else if (sel_lo(s) != sel_hi(s)) {
        replace_selection(h, "", true);
      } else if (s.caret < s.text.size()) {
        // Selects the character after the caret and then deletes the selection, so all removal
        // goes through replace_selection. Backspace in on_char does the same with the character
        // before the caret.
        s.anchor = next_pos(s.text, s.caret);
        replace_selection(h, "", true);
      }
      break;
    case VK_INSERT:
      if (ctrl) copy_selection(h);
      else if (shift) paste(h);
      break;
    default: break;
  }
}

void on_char(HWND h, WPARAM ch) {
  EditState& s = st(h);
  bool ro = (style_of(h) & ES_READONLY) != 0;
  unsigned c = static_cast<unsigned>(ch) & 0xFF;
  switch (c) {
    case 0x01: set_selection(h, 0, s.text.size()); return;   // Ctrl+A
    case 0x03: copy_selection(h); return;                    // Ctrl+C
    case 0x16: if (!ro) paste(h); return;                    // Ctrl+V
    case 0x18:                                               // Ctrl+X
      if (!ro) {
        copy_selection(h);
        replace_selection(h, "", true);
      }
      return;
    case 0x1A: if (!ro) SendMessageA(h, EM_UNDO, 0, 0); return;  // Ctrl+Z
    case 0x08:
      if (ro) return;
      if (sel_lo(s) == sel_hi(s)) {
        if (s.caret == 0) return;
        s.anchor = prev_pos(s.text, s.caret);
      }
      replace_selection(h, "", true);
      return;
    default: break;
  }
  if (c < 0x20 || ro) return;
  if ((style_of(h) & ES_NUMBER) && !(c >= '0' && c <= '9')) {
    MessageBeep(0);
    return;
  }
  replace_selection(h, std::string(1, static_cast<char>(c)), true);
}

}  // namespace

LRESULT edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      EditState& s = st(h);
      s = EditState{};
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
      // Values below 0x10000 are resource ordinals rather than string pointers and must not be
      // dereferenced.
      if (cs && cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000) s.text = cs->lpszName;
      return TRUE;
    }
    case WM_NCDESTROY: g_edits.erase(h.id); return DefWindowProcA(h, msg, wp, lp);
    case WM_SETFONT:
      st(h).font = HFONT(static_cast<uint32_t>(wp));
      if (st(h).focus) {
        // The caret's height is fixed when it is created, so a font change while focused needs a
        // new caret measured with the new font.
        DestroyCaret();
        TEXTMETRICA tm{};
        HGDIOBJ old;
        HDC dc = measuring_dc(h, &old);
        GetTextMetricsA(dc, &tm);
        release_measuring_dc(h, dc, old);
        CreateCaret(h, HBITMAP(), 1, tm.tmHeight);
        ShowCaret(h);
      }
      place_caret(h);
      if (lp) repaint(h);
      return 0;
    case WM_GETFONT: return static_cast<LRESULT>(st(h).font.id);
    case WM_SETTEXT: {
      EditState& s = st(h);
      auto* t = reinterpret_cast<const char*>(lp);
      s.text = t ? t : "";
      s.text.erase(std::remove_if(s.text.begin(), s.text.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   s.text.end());
      // Setting the text from outside starts afresh: no selection, no undo and not modified. It
      // therefore does not go through changed(), which would set the modified flag, but sends the
      // same two notifications.
      s.anchor = s.caret = 0;
      s.scroll = 0;
      s.can_undo = false;
      s.modified = false;
      InvalidateRect(h, nullptr, FALSE);
      place_caret(h);
      notify(h, EN_UPDATE);
      if (IsWindow(h)) notify(h, EN_CHANGE);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      const std::string& t = st(h).text;
      // The size in wParam includes the terminator: a buffer of 4 receives "hel" from "hello" and
      // the result is 3.
      size_t n = std::min(t.size(), static_cast<size_t>(wp) - 1);
      std::memcpy(buf, t.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(st(h).text.size());
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint_edit(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS: {
      EditState& s = st(h);
      // Must be set before place_caret, which positions the system caret only for a focused
      // control. The caret must also exist by then, hence CreateCaret first.
      s.focus = true;
      TEXTMETRICA tm{};
      HGDIOBJ old;
      HDC dc = measuring_dc(h, &old);
      GetTextMetricsA(dc, &tm);
      release_measuring_dc(h, dc, old);
      CreateCaret(h, HBITMAP(), 1, tm.tmHeight);
      place_caret(h);
      ShowCaret(h);
      InvalidateRect(h, nullptr, FALSE);
      notify(h, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS:
      st(h).focus = false;
      DestroyCaret();
      InvalidateRect(h, nullptr, FALSE);
      notify(h, EN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN: on_keydown(h, wp); return 0;
    case WM_CHAR: on_char(h, wp); return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      // SetFocus runs the parent's focus handlers, which may have destroyed this control.
      if (!IsWindow(h)) return 0;
      size_t p = pos_from_x(h, GET_X_LPARAM(lp));
      move_caret(h, p, (wp & MK_SHIFT) != 0);
      st(h).tracking = true;
      SetCapture(h);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      EditState& s = st(h);
      size_t p = pos_from_x(h, GET_X_LPARAM(lp));
      size_t a = p, b = p;
      while (a > 0 && is_word(s.text[a - 1])) a = prev_pos(s.text, a);
      while (b < s.text.size() && is_word(s.text[b])) b = next_pos(s.text, b);
      set_selection(h, a, b);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st(h).tracking) move_caret(h, pos_from_x(h, GET_X_LPARAM(lp)), true);
      return 0;
    case WM_LBUTTONUP:
      if (st(h).tracking) {
        // Cleared before the capture is released, since ReleaseCapture sends WM_CAPTURECHANGED
        // back into this procedure.
        st(h).tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: st(h).tracking = false; return 0;
    case WM_CUT:
      copy_selection(h);
      if (!(style_of(h) & ES_READONLY)) replace_selection(h, "", true);
      return 0;
    case WM_COPY: copy_selection(h); return 0;
    case WM_PASTE: paste(h); return 0;
    case WM_CLEAR:
      if (!(style_of(h) & ES_READONLY)) replace_selection(h, "", true);
      return 0;
    case WM_UNDO:
    case EM_UNDO: {
      EditState& s = st(h);
      if (!s.can_undo) return FALSE;
      // Undo swaps the texts, so a second undo redoes.
      std::swap(s.text, s.undo_text);
      std::swap(s.anchor, s.undo_anchor);
      std::swap(s.caret, s.undo_caret);
      // The saved positions belong to the other text, so they are clamped as a guard against
      // pointing past its end.
      s.anchor = std::min(s.anchor, s.text.size());
      s.caret = std::min(s.caret, s.text.size());
      changed(h);
      return TRUE;
    }
    case EM_CANUNDO: return st(h).can_undo;
    case EM_EMPTYUNDOBUFFER: st(h).can_undo = false; return 0;
    case EM_GETSEL: {
      EditState& s = st(h);
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(sel_lo(s));
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(sel_hi(s));
      return MAKELONG(std::min<size_t>(sel_lo(s), 0xFFFF), std::min<size_t>(sel_hi(s), 0xFFFF));
    }
    case EM_SETSEL: {
      EditState& s = st(h);
      // Going through int restores the sign of -1. A negative start drops the selection at the
      // caret, and a negative end means the end of the text, so 0 and -1 select everything.
      long a = static_cast<long>(static_cast<int>(wp)), b = static_cast<long>(static_cast<int>(lp));
      if (a < 0) {
        set_selection(h, s.caret, s.caret);  // -1: no selection
        return 0;
      }
      size_t from = static_cast<size_t>(a), to = b < 0 ? s.text.size() : static_cast<size_t>(b);
      set_selection(h, from, to);
      return 0;
    }
    case EM_REPLACESEL: {
      auto* t = reinterpret_cast<const char*>(lp);
      replace_selection(h, t ? t : "", wp != 0);
      return 0;
    }
    case EM_SCROLLCARET: place_caret(h); InvalidateRect(h, nullptr, FALSE); return TRUE;
    // Zero asks for the largest limit instead of forbidding input. Text already longer than a new
    // limit is kept; the limit acts on later insertions.
    case EM_LIMITTEXT: st(h).limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(st(h).limit);
    case EM_GETMODIFY: return st(h).modified;
    case EM_SETMODIFY: st(h).modified = wp != 0; return 0;
    case EM_GETLINECOUNT: return 1;
    case EM_SETPASSWORDCHAR:
      st(h).password = static_cast<char>(wp ? wp : '*');
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case EM_SETREADONLY: {
      DWORD s = style_of(h);
      // The style bit is the only record of the read-only state. Handlers read it afresh on each
      // message, so the change takes effect at once.
      SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(wp ? (s | ES_READONLY) : (s & ~ES_READONLY)));
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace ctl
