// Editing a text object: typing, keys, mouse selection, highlight, caret and clipboard.
#include "presentation/text/textedit.h"

#include <algorithm>
#include <cstring>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/screen.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/styles.h"
#include "presentation/text/textscroll.h"
#include "ui/cursors.h"

namespace {
// Positions are computed as int and narrowed here before they are stored as selection ends and
// anchors. The text limit of 32766 bytes stays below 32767, so the narrowing loses nothing.
int16_t i16(int v) { return static_cast<int16_t>(v); }

bool punct(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
// Bytes from 127 up count as word characters, since punct stops at 126. An apostrophe (39) is
// punctuation, so "can't" is cut into "can" and "t". Positions outside the text answer false,
// which lets callers probe one step past either end.
bool word_char(const EditRecord* e, int p) {
  if (p < 0 || p >= e->text_length()) return false;
  const auto c = static_cast<unsigned char>(e->text[size_t(p)]);
  return c > 32 && !punct(c);
}
bool lead_at(const EditRecord* e, int p) {
  return str_dbcs_mode() && p >= 0 && p < e->text_length() && IsDBCSLeadByte(BYTE(e->text[size_t(p)]));
}
// The start of the character before p (double-byte text: stepping from the line's start).
int prev_char(const EditRecord* e, int p) {
  // A trail byte can have the same value as a lead byte, so in double-byte mode the text can't be
  // read backwards. The walk begins at the line holding p - 1, not p, because p may itself be the
  // first position of a line.
  if (p <= 0) return 0;
  if (!str_dbcs_mode()) return p - 1;
  int q = e->lines.empty() ? 0 : e->lines[size_t(text_line_of_position(e, p - 1))].first;
  q = std::min(q, p - 1);
  int last = q;
  // Remembers the start of the character that reaches p. With one single-byte character and then
  // one double-byte character, p = 3 gives q = 0, 1, 3, and last is 1, the lead byte.
  while (q < p) {
    last = q;
    q += lead_at(e, q) ? 2 : 1;
  }
  return last;
}
// The minimum covers a lead byte that is the last byte of the text: the step of 2 would otherwise
// land past the end.
int next_char(const EditRecord* e, int p) {
  if (p >= e->text_length()) return e->text_length();
  return std::min(e->text_length(), p + (lead_at(e, p) ? 2 : 1));
}

// Empty rectangles are dropped here, so callers can pass the result of edit_selection_area
// unchecked even when there are no lines. An object with its own redraw callback never reaches the
// screen invalidation.
void repaint(EditRecord* e, const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (e->redraw) e->redraw(e, e->redraw_data, r);
  else screen_invalidate_rect(r, kDmBack);
}

// Lines and their positions can be read only while layout_from is kLayoutValid. Functions that
// turn a point into a position, or a position into a point, call this first, and the scroll state
// is adjusted right after a new layout.
void ensure_layout(EditRecord* e) {
  if (e->layout_from != kLayoutValid) {
    text_layout(e);
    textscroll_after_layout(e);
  }
}

void after_move(EditRecord* e) {
  if (e->has_scroll) textscroll_to_selection(e);
  edit_update_caret(e);
}

// The x of a position on its line.
int x_of(EditRecord* e, int p) { return text_char_rect(e, p).left; }
}  // namespace

// The line table ends with an extra entry whose top is the bottom of the last line. That is why
// fewer than two entries means no area, and why lines[b + 1] is the lower edge. For start equal to
// end the result is the whole line of the caret.
RECT edit_selection_area(EditRecord* e, int start, int end) {
  if (!e || e->lines.size() < 2) return RECT{};
  const int a = text_line_of_position(e, std::min(start, end));
  const int b = text_line_of_position(e, std::max(start, end));
  RECT r{e->layout_rect.left, e->lines[size_t(a)].top, e->view_rect.right, e->lines[size_t(b) + 1].top};
  r.left = std::min(r.left, e->view_rect.left);
  return r;
}

void edit_select(EditRecord* e, int start, int end) {
  if (!e) return;
  // The old ends are kept because both the old and the new range need repainting: one loses its
  // highlight, the other gains it. An inactive object shows no highlight, so it only stores the
  // range. The caret isn't touched here; callers follow with edit_update_caret.
  const int s0 = e->sel_start, e0 = e->sel_end;
  edit_set_selection(e, start, end);
  if (e->sel_start == s0 && e->sel_end == e0) return;
  if (e->active) {
    ensure_layout(e);
    if (s0 != e0) repaint(e, edit_selection_area(e, s0, e0));
    if (e->sel_start != e->sel_end) repaint(e, edit_selection_area(e, e->sel_start, e->sel_end));
  }
  if (e->has_scroll) e->scroll.bring_selection_into_view = true;
}

// Gives p itself when the byte before it is a blank or punctuation, so a result equal to p means
// no word ends there. Ctrl+Left relies on that to detect punctuation.
int edit_word_start(const EditRecord* e, int p) {
  if (!e) return 0;
  p = std::clamp(p, 0, e->text_length());
  if (str_dbcs_mode()) return text_prev_word_boundary(e->text.c_str(), p, e->text_length(), 0, kWordBreakClasses);
  while (p > 0 && word_char(e, p - 1)) --p;
  return p;
}

// Mirror of edit_word_start: gives p itself when no word character stands at p. Ctrl+Right relies
// on that to step over the character there.
int edit_word_end(const EditRecord* e, int p) {
  if (!e) return 0;
  p = std::clamp(p, 0, e->text_length());
  if (str_dbcs_mode()) {
    if (p >= e->text_length() || char_is_space(e->text.c_str() + p)) return p;
    return text_next_word_boundary(e->text.c_str(), p, e->text_length(), kWordBreakClasses);
  }
  while (p < e->text_length() && word_char(e, p)) ++p;
  return p;
}

int edit_type_char(EditRecord* e, int ch) {
  if (!e) return 0;
  const auto c = static_cast<unsigned char>(ch);
  if ((c < 32 && c != 9 && c != 13) || c == 127) return 0;
  // Typing hides the mouse pointer until it moves.
  engine_services().cursor_clear();
  // The second byte of a double-byte character arrives in its own call. The held lead byte is
  // cleared before the length check, so a pair that doesn't fit is dropped whole and the next byte
  // starts afresh.
  if (e->pending_lead) {
    const char pair[2] = {char(e->pending_lead), char(c)};
    e->pending_lead = 0;
    // The selected bytes count as free because the pair replaces them. One byte below the limit
    // with nothing selected, the pair is refused; with two or more bytes selected it fits even at
    // the limit.
    if (e->text_length() - (e->sel_end - e->sel_start) + 2 > kTextMaxLength) return 0;
    edit_replace_selection(e, pair, 2);
    return 1;
  }
  if (str_dbcs_mode() && IsDBCSLeadByte(c)) {
    // Answers 1 although the text hasn't changed yet. Callers that must know the difference look
    // at pending_lead, as the entry field does.
    e->pending_lead = c;
    return 1;
  }
  // Only an insertion point needs the check: a selection gives up at least one byte, which makes
  // room for the one typed.
  if (e->sel_start == e->sel_end && e->text_length() >= kTextMaxLength) return 0;
  const char one = char(c);
  const RECT before = edit_selection_area(e, e->sel_start, e->sel_end);
  edit_replace_selection(e, &one, 1);
  if (e->active) repaint(e, before);
  return 1;
}

namespace {
int handle_key(EditRecord* e, int32_t key);
}  // namespace

int edit_handle_key(EditRecord* e, int32_t key) {
  if (!e) return 0;
  // The low 16 bits alone are ambiguous: 46 is Delete with kEditNonChar set but a full stop
  // without it. Codes from 32 up without the flag are typed text, which belongs to edit_type_char.
  const int k = key & 0xFFFF;
  const bool nonchar = (key & kEditNonChar) != 0;
  if (k >= 32 && !nonchar) return 0;
  // A key the text handles hides the mouse pointer until it moves.
  if (nonchar || k == 8) engine_services().cursor_clear();
  return handle_key(e, key);
}

namespace {
int handle_key(EditRecord* e, int32_t key) {
  const int k = key & 0xFFFF;
  const bool nonchar = (key & kEditNonChar) != 0;
  const bool ctrl = (key & kEditCtrl) != 0, shift = (key & kEditShift) != 0;
  ensure_layout(e);
  const int len = e->text_length();
  // Backspace and Delete.
  if (k == 8 || (k == 46 && nonchar)) {
    // With no selection, one whole character beside the caret becomes the range to delete. At the
    // start of the text Backspace leaves s equal to t, as Delete does at the end, and the key
    // reports no change.
    int s = e->sel_start, t = e->sel_end;
    if (s == t) {
      if (k == 8) s = prev_char(e, s);
      else t = next_char(e, t);
    }
    if (s == t) return 0;
    // The area must be measured before the deletion, while the line table still describes the old
    // text. The repaint reaches down to the bottom of the view because the lines below may move or
    // wrap differently.
    const RECT before = edit_selection_area(e, s, t);
    e->sel_start = i16(s);
    e->sel_end = i16(t);
    edit_delete_selection(e);
    repaint(e, RECT{before.left, before.top, before.right, std::max<int>(before.bottom, e->view_rect.bottom)});
    after_move(e);
    return 1;
  }
  if (!nonchar) return 0;
  // While a selection is extended, anchor_start holds the end that stays put. For a selection 3..8
  // with anchor 8 the moving end is 3, so Shift+Left goes to 2 and the selection becomes 2..8.
  const int moving = e->sel_end != e->anchor_start || e->sel_start == e->sel_end ? e->sel_end : e->sel_start;
  // Without Shift, the keys that go backwards (Left, Home, Up, Page Up) start from the front of
  // the selection and the others from its end.
  const int from = (k == 37 || k == 36 || k == 38 || k == 33) && !shift ? e->sel_start : (shift ? moving : e->sel_end);
  int to = from;
  // A caret shown at the end of a wrapped line stands on that line, not the next.
  int line = text_line_of_position(e, from);
  if (e->caret_at_line_end && line > 0 && size_t(line) < e->lines.size() && from == e->lines[size_t(line)].first) --line;
  const int nlines = e->line_count();
  bool at_line_end = false;
  switch (k) {
    case 36:  // Home
      to = ctrl ? 0 : (e->lines.empty() ? 0 : e->lines[size_t(line)].first);
      break;
    case 35:  // End
      if (ctrl || line + 1 >= nlines) {
        to = len;
      } else {
        // The first position of the next line is already drawn on that line, so End stops one
        // short of it. For "hello\rworld" with the second line at 6, text[5] is the carriage
        // return and the caret goes to 5, in front of it.
        to = e->lines[size_t(line) + 1].first;
        if (to > 0 && e->text[size_t(to - 1)] == '\r') --to;
        else if (to > e->lines[size_t(line)].first) --to;
      }
      if (!ctrl && line + 1 >= nlines) to = len;
      break;
    case 37:  // Left
      if (ctrl && str_dbcs_mode()) {
        // If the boundary search finds nothing further back, one character is stepped over
        // instead, so the key doesn't get stuck.
        to = text_prev_word_boundary(e->text.c_str(), from, len, 0, kWordBreakClasses | kWordStartFromSpace);
        if (to == from && from > 0) to = prev_char(e, from);
      } else if (ctrl) {
        // Skips blanks and control characters, then goes to the start of the word, or over one
        // punctuation mark when no word ends there. In "ab, cd" from 4, p becomes 3 and the caret
        // lands on 2, before the comma; the next press goes to 0.
        int p = from;
        while (p > 0 && uint8_t(e->text[size_t(p - 1)]) < '!') --p;
        to = edit_word_start(e, p);
        if (to == p && p > 0) to = prev_char(e, p);
      } else {
        to = (!shift && e->sel_start != e->sel_end) ? e->sel_start : prev_char(e, from);
      }
      break;
    case 39:  // Right
      if (ctrl && str_dbcs_mode()) {
        to = text_next_word_boundary(e->text.c_str(), from, len,
                                     kWordBreakClasses | kWordSkipTrailingSpaces | kWordStopAfterSpaces);
      } else if (ctrl) {
        // Leaves the current word, then passes blanks and punctuation up to the next word. In "ab,
        // cd" from 0 the word ends at 2 and the caret lands on 4. Starting on a character outside
        // a word, next_char guarantees progress.
        int p = edit_word_end(e, from);
        if (p == from) p = next_char(e, p);
        while (p < len && !word_char(e, p)) ++p;
        to = p;
      } else {
        to = (!shift && e->sel_start != e->sel_end) ? e->sel_end : next_char(e, from);
      }
      break;
    case 38:  // Up
    case 40: {  // Down
      // The line above or below, clamped to the first and last: on the first line Up (and on
      // the last Down) stays at the caret's x.
      const int target = std::clamp(line + (k == 38 ? -1 : 1), 0, std::max(nlines - 1, 0));
      if (target == line && (k == 40 || e->lines.empty())) break;
      const int x = x_of(e, from);
      // One pixel below the top edge, so that the point falls inside the target line and not on
      // the border with the line above.
      const int y = e->lines[size_t(target)].top + 1;
      to = text_position_at(e, x, y, 1, &at_line_end);
      break;
    }
    case 33:  // Page Up
    case 34:  // Page Down
      // Paging leaves before the selection code below, so no new caret position is set here; the
      // caret is only shown again where the scrolled view now has it.
      if (!e->has_scroll) return 0;
      textscroll_page(e, k == 33 ? -1 : 1);
      edit_update_caret(e);
      return 0;
    default: return 0;
  }
  to = std::clamp(to, 0, len);
  e->caret_at_line_end = at_line_end && !shift ? 1 : 0;
  if (shift) {
    // The fixed end is the one opposite the moving end. Sorting it with the target lets the moving
    // end cross it: anchor 5 and target 3 select 3..5.
    const int anchor = moving == e->sel_end ? e->sel_start : e->sel_end;
    e->anchor_start = i16(anchor);
    edit_select(e, std::min(anchor, to), std::max(anchor, to));
    // The end that moved stays the moving end.
    e->anchor_start = i16(anchor);
  } else {
    edit_select(e, to, to);
    // Both anchors follow the caret, so that a later Shift+key extends from this place.
    e->anchor_start = e->anchor_end = i16(to);
  }
  after_move(e);
  return 0;
}
}  // namespace

void edit_mouse_down(EditRecord* e, int x, int y, bool extend, bool word_mode) {
  if (!e) return;
  ensure_layout(e);
  // A click past the end of a wrapped line puts the caret at that line's end, not at the start
  // of the next line (the same position).
  bool at_end = false;
  const int p = text_position_at(e, x, y, 1, &at_end);
  e->caret_at_line_end = at_end && !extend && !word_mode ? 1 : 0;
  e->word_select = word_mode ? 1 : 0;
  if (!extend) {
    // In word mode the anchors enclose the whole clicked word, otherwise both equal the clicked
    // position. edit_mouse_drag later takes the smallest and largest of these and the pointer, so
    // the first word stays selected whichever way the drag goes.
    const int s = word_mode ? edit_word_start(e, p) : p, t = word_mode ? edit_word_end(e, p) : p;
    e->anchor_start = i16(s);
    e->anchor_end = i16(t);
    edit_select(e, s, t);
  } else if (p * 2 > e->sel_start + e->sel_end) {
    // An extending click moves the nearer end and anchors the other. With 4..10 selected, a click
    // at 8 gives 16 > 14 and selects 4..8; a click at 6 selects 6..10. Exactly in the middle, at
    // 7, the start moves.
    e->anchor_start = e->anchor_end = e->sel_start;
    edit_select(e, e->sel_start, word_mode ? edit_word_end(e, p) : p);
  } else {
    e->anchor_start = e->anchor_end = e->sel_end;
    edit_select(e, word_mode ? edit_word_start(e, p) : p, e->sel_end);
  }
  edit_update_caret(e);
}

void edit_mouse_drag(EditRecord* e, int x, int y) {
  if (!e) return;
  ensure_layout(e);
  int p = text_position_at(e, x, y, 1, nullptr);
  if (e->has_scroll) textscroll_to_line(e, text_line_of_position(e, p));
  // Dragging by words rounds away from the anchor. In "one two three" with "two" (4..7) clicked, p
  // = 1 gives 0 and selects 0..7, while p = 10 gives 13 and selects 4..13.
  if (e->word_select) p = p < e->anchor_start ? edit_word_start(e, p) : edit_word_end(e, p);
  edit_select(e, std::min<int>(e->anchor_start, p), std::max<int>(e->anchor_end, p));
  edit_update_caret(e);
}

void edit_copy(EditRecord* e) {
  if (!e || e->sel_start >= e->sel_end) return;
  const std::string t = text_copy_range(e, e->sel_start, e->sel_end);
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    // A carriage return already followed by a line feed is left alone, so a pair is not turned
    // into CR LF LF.
    if (t[i] == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n')) out += '\n';
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, out.size() + 1);
  if (!h) return;
  if (auto* p = static_cast<char*>(GlobalLock(h))) {
    std::memcpy(p, out.c_str(), out.size() + 1);
    GlobalUnlock(h);
  }
  if (!OpenClipboard(e->window)) {
    GlobalFree(h);
    return;
  }
  EmptyClipboard();
  // The clipboard owns the memory once SetClipboardData succeeds, so it may be freed only when the
  // call fails, or on the path above where the clipboard never opened.
  if (!SetClipboardData(CF_TEXT, h)) GlobalFree(h);
  CloseClipboard();
}

namespace {
int paste(EditRecord* e);
constexpr uint16_t kWaitCursor = 5;
}  // namespace

int edit_paste(EditRecord* e) {
  if (!e) return 0;
  // The wait cursor shows while the clipboard's text is taken in.
  const CursorRef was = cursor_current_ref();
  set_cursor_by_id(kWaitCursor);
  // The work sits in its own function because it returns from several places; whichever one is
  // taken, the previous cursor comes back.
  const int r = paste(e);
  cursor_set_ref(was);
  return r;
}

namespace {
int paste(EditRecord* e) {
  if (!OpenClipboard(e->window)) return 0;
  std::string t;
  if (HGLOBAL h = GetClipboardData(CF_TEXT)) {
    const size_t size = GlobalSize(h);
    if (const auto* p = static_cast<const char*>(GlobalLock(h))) {
      // The bytes are copied while the clipboard is open, as the handle belongs to the clipboard.
      // The search for the terminator is bounded by the block's size in case it has none.
      t.assign(p, strnlen(p, size));
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  if (t.size() > size_t(kTextMaxLength)) t.resize(size_t(kTextMaxLength));
  std::string cr;
  for (size_t i = 0; i < t.size(); ++i) {
    // Only a complete CR LF pair is folded into CR; a lone CR or LF passes unchanged.
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      cr += '\r';
      ++i;
    } else {
      cr += t[i];
    }
  }
  const RECT before = edit_selection_area(e, e->sel_start, e->sel_end);
  edit_delete_selection(e);
  // Measured after the selection is gone, so its bytes count as room for the pasted text.
  const int room = kTextMaxLength - e->text_length();
  if (int(cr.size()) > room) cr.resize(size_t(std::max(room, 0)));
  if (cr.empty()) {
    repaint(e, before);
    return 0;
  }
  edit_insert_text(e, cr.data(), int(cr.size()));
  repaint(e, RECT{before.left, before.top, e->view_rect.right, std::max<int>(before.bottom, e->view_rect.bottom)});
  return 1;
}
}  // namespace

int edit_cut(EditRecord* e) {
  if (!e || e->sel_start >= e->sel_end) return 0;
  edit_copy(e);
  // Taken after the copy but before the deletion, since the positions of the removed range mean
  // nothing in the new line table.
  const RECT before = edit_selection_area(e, e->sel_start, e->sel_end);
  edit_delete_selection(e);
  repaint(e, RECT{before.left, before.top, e->view_rect.right, std::max<int>(before.bottom, e->view_rect.bottom)});
  return 1;
}

void edit_activate(EditRecord* e, bool on) {
  if (!e || (e->active != 0) == on) return;
  e->active = on ? 1 : 0;
  // On activation an object with another source_platform value is switched to 1 and marked for a
  // full layout, which ensure_layout carries out before any line is read.
  if (e->source_platform != 1 && on) {
    e->source_platform = 1;
    e->layout_from = kLayoutAll;
  }
  ensure_layout(e);
  // Needed in both directions: the highlight is drawn only for an active object, so it has to
  // appear or vanish with the change.
  if (e->sel_start != e->sel_end) repaint(e, edit_selection_area(e, e->sel_start, e->sel_end));
  edit_update_caret(e);
}

namespace {
// The program has one caret: the text object that made it last. An object that hides its caret
// destroys it only while it is its own, so that the object that took the focus keeps its caret.
const EditRecord* g_caret_owner = nullptr;
}  // namespace

void edit_caret_release(EditRecord* e) {
  if (!e) return;
  if (e->caret_shown && g_caret_owner == e) {
    HideCaret(e->window);
    DestroyCaret();
  }
  // Also done when the caret isn't shown, so that no pointer to this object remains as owner.
  if (g_caret_owner == e) g_caret_owner = nullptr;
  e->caret_shown = 0;
}

void edit_update_caret(EditRecord* e) {
  if (!e) return;
  // A caret and a selection highlight exclude each other: any non-empty selection releases the
  // caret.
  const bool want = e->active && e->sel_start == e->sel_end && e->window;
  if (!want) {
    edit_caret_release(e);
    return;
  }
  ensure_layout(e);
  const int line = text_line_of_position(e, e->sel_start);
  if (e->lines.size() < 2) return;
  const int x = x_of(e, e->sel_start);
  int top = e->lines[size_t(line)].top, bottom = e->lines[size_t(line) + 1].top;
  const int vb = e->view_rect.bottom + (e->has_scroll ? e->scroll.overflow : 0);
  // The caret is cut to the visible part of its line. With a view from 100 to 200 and no overflow,
  // a line from 190 to 210 gets a caret from 190 to 200; a line from 210 on leaves nothing, and
  // the caret is released.
  top = std::max<int>(top, e->view_rect.top);
  bottom = std::min(bottom, std::max(vb, int(e->view_rect.top)));
  if (bottom <= top || x < e->view_rect.left || x > e->view_rect.right) {
    edit_caret_release(e);
    return;
  }
  const POINT o = screen_get_origin();
  // caret_shown alone isn't enough: another object may have made its own caret since, replacing
  // this one. A new caret starts hidden, hence ShowCaret below only when one was made.
  const bool make = !e->caret_shown || g_caret_owner != e;
  if (make) CreateCaret(e->window, HBITMAP{}, 1, bottom - top);
  // Layout positions are in screen-layer coordinates, while SetCaretPos wants them relative to the
  // window, so the origin is taken off.
  SetCaretPos(x - o.x, top - o.y);
  if (make) ShowCaret(e->window);
  e->caret_shown = 1;
  g_caret_owner = e;
}

int edit_hit_info(EditRecord* e, int x, int y, EditHitInfo* out, int word_size) {
  if (!e || !out) return 0;
  const RECT v = edit_outer_rect(e);
  if (x < v.left || x >= v.right || y < v.top || y >= v.bottom) return 0;
  ensure_layout(e);
  const int p = text_position_at(e, x, y, 0, nullptr);
  if (p < 0 || p >= e->text_length()) return 0;
  out->line = text_line_of_position(e, p) + 1;
  // Line and paragraph count from 1. For "a\rb" and p = 2 one carriage return precedes the
  // position, which makes it paragraph 2.
  out->paragraph = 1 + static_cast<int>(std::count(e->text.begin(), e->text.begin() + p, '\r'));
  int a = p, z = p;
  while (a > 0 && uint8_t(e->text[size_t(a - 1)]) > 32) --a;
  while (z < e->text_length() && uint8_t(e->text[size_t(z)]) > 32) ++z;
  out->word = e->text.substr(size_t(a), size_t(z - a));
  // word_size counts a terminating zero too: a size of 8 keeps at most 7 bytes.
  if (word_size > 0 && int(out->word.size()) >= word_size) out->word.resize(size_t(word_size - 1));
  return 1;
}

void textedit_draw_selection(EditRecord* e, HDC dc) {
  if (!e || !e->active) return;
  // Inverting twice restores the original pixels, so this must run once for each drawing of the
  // text, and after it.
  textedit_invert_range(e, dc, e->sel_start, e->sel_end);
}

void textedit_invert_range(EditRecord* e, HDC dc, int start, int end) {
  if (!e || !dc || start >= end || e->lines.size() < 2) return;
  start = std::max(start, 0);
  end = std::min(end, e->text_length());
  if (start >= end) return;
  const int a = text_line_of_position(e, start), b = text_line_of_position(e, end);
  const int vb = e->view_rect.bottom + (e->has_scroll ? e->scroll.overflow : 0);
  for (int li = a; li <= b && li + 1 < static_cast<int>(e->lines.size()); ++li) {
    const int first = e->lines[size_t(li)].first, next = e->lines[size_t(li) + 1].first;
    const int s = std::max<int>(start, first), t = std::min<int>(end, next);
    if (t <= s && !(li < b)) continue;
    int left = x_of(e, s);
    // A line whose selection continues on the next one is inverted to the right edge of the
    // layout, so that the line break shows as selected.
    int right = t >= next && li < b ? e->layout_rect.right : x_of(e, t);
    if (li == a && s == first && li > 0) left = std::min(left, int(e->lines[size_t(li)].left));
    right = std::min<int>(right, e->view_rect.right);
    RECT r{left, std::max<int>(e->lines[size_t(li)].top, e->view_rect.top), right,
           std::min(e->lines[size_t(li) + 1].top, vb)};
    if (r.right > r.left && r.bottom > r.top) InvertRect(dc, &r);
  }
}

uint32_t edit_get_selection_style(EditRecord* e, EditSelectionStyle* out) {
  if (!e || !out) return 0;
  *out = EditSelectionStyle{};
  const int slot = e->style_table;
  const bool point = e->sel_start == e->sel_end;
  int style = edit_selection_style_number(e);
  int temporary = 0;
  // Typing styles pending at an insertion point are merged into a temporary style, and the getters
  // below read that one. If none can be made, the style at the selection is used.
  if (point && e->typing_style_pending && !e->typing_styles.empty()) {
    temporary = style_new_temporary(0, slot);
    if (temporary > 0) {
      style_merge_set(e->typing_styles, temporary, slot);
      style = temporary;
    }
  }
  style_font_name(style, slot, out->font, sizeof out->font);
  out->size = style_get_size(style, slot);
  out->style_bits = style_get_style_bits(style, slot);
  out->colour = style_get_colour(style, slot);
  out->number_format = style_get_number_format(style, slot);
  out->ruler = text_ruler_at(e, edit_selection_style_position(e));
  out->draw_mode = e->draw_mode;
  out->background = e->background_color;
  out->line_spacing = e->line_spacing;
  // Freed only after the last getter has read it; the mask below works on the runs' own styles.
  if (temporary > 0) style_free(temporary, slot);
  uint32_t mask = kSelectionStyleAll;
  if (!point) {
    // Comparing neighbours is enough: an attribute that varies anywhere in the range must change
    // between two adjacent runs. With runs at 0, 5 and 12 and the selection 3..10, only the first
    // two are compared.
    for (size_t k = size_t(edit_run_at(e, e->sel_start)); k + 1 < e->runs.size(); ++k) {
      if (e->runs[k + 1].first >= e->sel_end) break;
      mask &= ~style_diff(e->runs[k].style, slot, e->runs[k + 1].style, slot);
    }
  }
  return mask & kSelectionStyleAll;
}
