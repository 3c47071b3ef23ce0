// The editable text object: its text, runs and ranges, and their bookkeeping on every change.
#include "presentation/text/editrec.h"
#include "presentation/text/textedit.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "presentation/text/styles.h"
#include "ui/scrollbar.h"

namespace {
// Text positions are stored in 16 bits. The 32766-byte limit keeps them in range and below
// kLayoutValid (0x7FFF).
int16_t i16(int v) { return static_cast<int16_t>(v); }

bool at_paragraph_start(const EditRecord* e, int p) {
  return p == 0 || (p <= e->text_length() && e->text[size_t(p - 1)] == '\r');
}
}  // namespace

// The caller owns the result and ends it with edit_destroy. The new record already keeps the
// invariants: one run at 0, and two line entries, the first line and the end mark, so line_count()
// is 1.
EditRecord* edit_create(const RECT& layout_rect, const RECT& view_rect, int style_table, HWND window) {
  auto* e = new EditRecord;
  e->layout_rect = layout_rect;
  e->view_rect = view_rect;
  e->style_table = i16(style_table);
  e->window = window;
  e->runs.push_back(TextRun{});
  TextLine l;
  l.top = layout_rect.top;
  l.left = layout_rect.left;
  l.baseline = layout_rect.top;
  e->lines = {l, l};
  return e;
}

void edit_destroy(EditRecord* e) {
  edit_caret_release(e);  // a caret it shows goes with it
  if (e && e->scroll.bar) scrollbar_free(e->scroll.bar);
  delete e;
}

void edit_set_window(EditRecord* e, HWND window) {
  if (e) e->window = window;
}

namespace {
// A pending move of the laid-out lines is carried out before a change lowers the layout state, so
// that the lines kept by the next layout stand where the text now is.
void apply_pending_shift(EditRecord* e) {
  // The shift is added to the lines once and then zeroed, so it cannot be applied twice. Other
  // layout states are left as they are.
  if (e->layout_from != kLayoutShiftOnly) return;
  for (TextLine& l : e->lines) l.top += e->shift_dy, l.baseline += e->shift_dy, l.left += e->shift_dx;
  e->shift_dx = e->shift_dy = 0;
  e->layout_from = kLayoutValid;
}
}  // namespace

// Keeps the lowest stale position: with layout_from at 40, position 25 lowers it to 25 and
// position 60 changes nothing. kLayoutValid lies above every position, so the first change after a
// layout always counts.
void edit_invalidate_from(EditRecord* e, int position) {
  if (e->layout_from == kLayoutAll) return;
  // Must come before the comparison: kLayoutShiftOnly is negative, so against it no position would
  // count as lower and the change would be lost.
  apply_pending_shift(e);
  // Callers pass p - 1, which is -1 at the text's start and would otherwise be stored as
  // kLayoutAll.
  if (position < 0) position = 0;
  if (e->layout_from > position) e->layout_from = i16(position);
}

// Relies on the runs being sorted. When several start at the same place the last wins, and a
// position before the text gives run 0.
int edit_run_at(const EditRecord* e, int position) {
  int i = 0;
  for (int k = 0; k < static_cast<int>(e->runs.size()); ++k)
    if (e->runs[size_t(k)].first <= position) i = k;
  return i;
}

void edit_merge_runs(EditRecord* e) {
  std::vector<TextRun> out;
  const int len = e->text_length();
  for (size_t k = 0; k < e->runs.size(); ++k) {
    TextRun r = e->runs[k];
    // Runs starting at or after the text's end hold nothing. Run 0 is exempt, so an empty text
    // keeps its style.
    if (k > 0 && r.first >= len) continue;
    // Of two runs with the same start the earlier is empty, so the later replaces it.
    if (!out.empty() && out.back().first == r.first) out.back() = r;
    else out.push_back(r);
  }
  // Neighbours of equal style and flags become one run.
  std::vector<TextRun> merged;
  for (const TextRun& r : out) {
    // Dropping the later run is enough, as a run reaches to the start of the next. Starts 0, 5, 9
    // with styles 2, 3, 3 become 0, 5.
    if (!merged.empty() && merged.back().style == r.style && merged.back().flags == r.flags) continue;
    merged.push_back(r);
  }
  out = std::move(merged);
  if (out.empty()) out.push_back(TextRun{});
  out[0].first = 0;
  e->runs = std::move(out);
}

// Inserts at sel_start without removing selected text; edit_replace_selection does that first.
void edit_insert_text(EditRecord* e, const char* bytes, int n) {
  if (!e || !bytes || n <= 0) return;
  const int len = e->text_length();
  n = std::min(n, kTextMaxLength - len);
  if (n <= 0) return;
  const int p = std::clamp<int>(e->sel_start, 0, len);
  // At a paragraph start (and not at the end of a non-empty text) the new text joins the run
  // that follows; elsewhere it continues the preceding run.
  const bool strictly_after = at_paragraph_start(e, p) && !(len > 0 && p == len);
  // Decides which points at exactly p move. In "ab\rcd" with a run starting at 3, inserting at 3
  // leaves that run's start, so the new text joins it. In "abcd" with a run at 2, inserting at 2
  // moves the run to 3, and the new text extends the run before.
  auto moves = [&](int point) { return strictly_after ? point > p : point >= p; };
  for (size_t k = 1; k < e->runs.size(); ++k)
    if (moves(e->runs[k].first)) e->runs[k].first = i16(e->runs[k].first + n);
  // The same rule sets the ranges: inside a paragraph, text typed at a range's end extends the
  // range and text typed at its start pushes it on; at a paragraph start it is the reverse.
  for (TextRange& r : e->ranges) {
    if (moves(r.start)) r.start = i16(r.start + n);
    if (moves(r.end)) r.end = i16(r.end + n);
  }
  e->text.insert(size_t(p), bytes, size_t(n));
  e->sel_start = e->sel_end = i16(p + n);
  e->typing_style_pending = 0;
  if (e->has_scroll) e->scroll.bring_selection_into_view = true;
  // Starts one character early, so the character before the insertion is laid out again with it.
  edit_invalidate_from(e, p - 1);
}

void edit_delete_selection(EditRecord* e) {
  if (!e) return;
  const int len = e->text_length();
  const int s = std::clamp<int>(e->sel_start, 0, len);
  const int t = std::clamp<int>(e->sel_end, s, len);
  const int d = t - s;
  if (d == 0) return;
  // Points after the deleted span move back by its length, points inside it fall to its start.
  // Deleting 3 to 7: 10 becomes 6, 5 becomes 3, 2 stays. A range wholly inside ends up empty but
  // stays in the table, so range numbers do not change.
  auto back = [&](int16_t v) { return v > s ? i16(std::max(s, v - d)) : v; };
  for (size_t k = 1; k < e->runs.size(); ++k) e->runs[k].first = back(e->runs[k].first);
  for (TextRange& r : e->ranges) {
    r.start = back(r.start);
    r.end = back(r.end);
  }
  e->text.erase(size_t(s), size_t(d));
  e->sel_start = e->sel_end = i16(s);
  // The text is already shortened here, and both branches need the new length to recognise runs
  // left beyond the end.
  if (!e->merge_suspended) {
    edit_merge_runs(e);
  } else {
    // Runs emptied by the deletion go; equal neighbours stay apart.
    std::vector<TextRun> out;
    for (size_t k = 0; k < e->runs.size(); ++k) {
      if (k > 0 && e->runs[k].first >= e->text_length()) continue;
      if (!out.empty() && out.back().first == e->runs[k].first) out.back() = e->runs[k];
      else out.push_back(e->runs[k]);
    }
    e->runs = std::move(out);
    e->runs[0].first = 0;
  }
  edit_invalidate_from(e, s - 1);
}

// The deletion collapses the selection to its start, which is where the insertion goes. With null
// bytes or n of 0 only the deletion takes place.
void edit_replace_selection(EditRecord* e, const char* bytes, int n) {
  edit_delete_selection(e);
  edit_insert_text(e, bytes, n);
}

namespace {
// Splits the run that holds a position so that a run starts there (inside the text only).
void split_run_at(EditRecord* e, int position) {
  if (position <= 0 || position >= e->text_length() || e->runs.empty()) return;
  const size_t k = size_t(edit_run_at(e, position));
  if (e->runs[k].first == position) return;
  TextRun tail = e->runs[k];
  tail.first = i16(position);
  e->runs.insert(e->runs.begin() + std::ptrdiff_t(k + 1), tail);
}
}  // namespace

void edit_replace_text(EditRecord* e, const char* string, int start, int end) {
  if (!e) return;
  const int len = e->text_length();
  start = std::clamp(start, 0, len);
  end = std::clamp(end, start, len);
  std::string with = string ? string : "";
  const bool empty = with.empty();
  if (empty) with = "{";
  // Room is the limit less the text outside the span: with 32760 bytes and a span of 4, 32766 -
  // 32756 = 10 bytes fit.
  const int room = kTextMaxLength - (len - (end - start));
  if (static_cast<int>(with.size()) > room) with.resize(size_t(std::max(room, 0)));
  const int delta = static_cast<int>(with.size()) - (end - start);
  // Replacing 5 to 8 by five bytes gives delta 2: a selection point at 8 moves to 10. With a
  // shorter string the maximum keeps points from falling before the span.
  auto sel = [&](int16_t v) { return v > start ? i16(std::max(start, v + delta)) : v; };
  e->sel_start = sel(e->sel_start);
  e->sel_end = sel(e->sel_end);
  // A range that covers exactly the span grows or shrinks with it: for 5 to 8 replaced by five
  // bytes, the range 5-8 becomes 5-10 and the range 8-12 becomes 10-14.
  for (TextRange& r : e->ranges) {
    if (r.start >= end) r.start = i16(r.start + delta);
    if (r.end >= end) r.end = i16(r.end + delta);
  }
  for (size_t k = 1; k < e->runs.size(); ++k)
    if (e->runs[k].first >= end) e->runs[k].first = i16(e->runs[k].first + delta);
  // Comes before the splits, because split_run_at checks positions against the new length.
  e->text.replace(size_t(start), size_t(end - start), with);
  // The replaced span is a run of its own, so that hiding an empty value hides only its marker
  // and not the text around it in the same style.
  split_run_at(e, start);
  split_run_at(e, start + static_cast<int>(with.size()));
  // Sets the flag both ways, so a span hidden while its value was empty shows again once it gets
  // text.
  edit_set_run_hidden(e, start, empty);
  edit_invalidate_from(e, start - 1);
}

std::string text_copy_range(const EditRecord* e, int start, int end) {
  if (!e) return {};
  start = std::max(start, 0);
  end = std::min(end, e->text_length());
  if (end <= start) return {};
  return e->text.substr(size_t(start), size_t(end - start));
}

int text_read_range(const EditRecord* e, int start, int end, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const std::string bytes = text_copy_range(e, start, end);
  // One byte of the buffer is kept for the terminating NUL.
  int n = std::min(static_cast<int>(bytes.size()), size - 1);
  if (n < static_cast<int>(bytes.size())) {
    // Keep a double-byte character whole: stop before one whose second byte does not fit.
    int k = 0;
    // Walks from the start, because a trail byte cannot be told from a single character by itself.
    // With "a", a double-byte character and size 3, n is 2; the pair would end at 3, so only "a"
    // is copied.
    while (k < n) {
      const int step = str_dbcs_mode() && IsDBCSLeadByte(BYTE(bytes[size_t(k)])) && k + 1 < int(bytes.size()) ? 2 : 1;
      if (k + step > n) break;
      k += step;
    }
    n = k;
  }
  std::memcpy(buffer, bytes.data(), size_t(n));
  buffer[n] = '\0';
  return n;
}

// Accepts the two ends in either order. The anchor fields are not touched, so a caller that
// extends selections must keep them itself.
void edit_set_selection(EditRecord* e, int start, int end) {
  if (!e) return;
  const int len = e->text_length();
  start = std::clamp(start, 0, len);
  end = std::clamp(end, 0, len);
  if (end < start) std::swap(start, end);
  e->sel_start = i16(start);
  e->sel_end = i16(end);
}

int edit_add_range(EditRecord* e, const TextRange& r) {
  if (!e || e->ranges.size() >= 0x7FFF) return 0;
  e->ranges.push_back(r);
  // The new count is also the 1-based number of the range just added, as edit_get_range takes it.
  return static_cast<int>(e->ranges.size());
}

int edit_range_count(const EditRecord* e) { return e ? static_cast<int>(e->ranges.size()) : 0; }

int edit_get_range(const EditRecord* e, int n, TextRange* out) {
  if (!e || n < 1 || n > static_cast<int>(e->ranges.size())) return 0;
  // A null out makes the call a plain test of whether range n exists.
  if (out) *out = e->ranges[size_t(n - 1)];
  return 1;
}

// Later ranges move down by one, so a loop that deletes several should run from the highest number
// to the lowest.
void edit_delete_range(EditRecord* e, int n) {
  if (!e || n < 1 || n > static_cast<int>(e->ranges.size())) return;
  e->ranges.erase(e->ranges.begin() + (n - 1));
}

void edit_mark_background(EditRecord* e, int start, int end, bool add, uint32_t colour) {
  if (!e) return;
  if (add) {
    end = std::min(end, e->text_length());
    if (start < 0) start = 0;
    if (start >= end) return;
    edit_add_range(e, TextRange{i16(start), i16(end), colour, kRangeBackground, 0});
    return;
  }
  // Removal takes only background ranges lying wholly within start to end, whatever their colour;
  // one that sticks out on either side stays whole.
  std::erase_if(e->ranges, [&](const TextRange& r) {
    return r.kind == kRangeBackground && r.start >= start && r.end <= end;
  });
}

// Acts on the whole run holding the position, so to hide less the run must be split first, as
// edit_replace_text does.
void edit_set_run_hidden(EditRecord* e, int position, bool hidden) {
  if (!e || e->runs.empty()) return;
  TextRun& r = e->runs[size_t(edit_run_at(e, position))];
  if (hidden) r.flags |= kRunHidden;
  else r.flags &= uint16_t(~kRunHidden);
}

RECT edit_outer_rect(const EditRecord* e) {
  if (!e) return RECT{};
  RECT r = e->view_rect;
  if (e->has_scroll) {
    r.right += kScrollBarWidth;
    // The overflow turns the whole text's bottom into the visible one: a view bottom of 500 with
    // overflow -300 gives 200.
    r.bottom += e->scroll.overflow;
  }
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

RECT edit_full_rect(const EditRecord* e) {
  RECT r = edit_outer_rect(e);
  // A frame style above 1 takes precedence over the scrolling case and widens all four sides.
  if (e && e->frame_style > 1) r = RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  // A scrolling text's frame lies one pixel outside its view at the left, top and bottom.
  else if (e && e->has_scroll) r = RECT{r.left - 1, r.top - 1, r.right, r.bottom + 1};
  return r;
}

// Moves the lines at once and leaves layout_from alone, so no new layout is asked for.
void edit_shift(EditRecord* e, int dx, int dy) {
  if (!e || (!dx && !dy)) return;
  auto move = [&](RECT& r, bool bottomless) {
    r.left += dx, r.right += dx, r.top += dy;
    // A layout bottom of 32000 means no bottom and must keep that exact value; shifted, it would
    // become an ordinary limit. The view rectangle always moves whole.
    if (!(bottomless && r.bottom == 32000)) r.bottom += dy;
  };
  move(e->view_rect, false);
  move(e->layout_rect, true);
  for (TextLine& l : e->lines) l.top += dy, l.baseline += dy, l.left += dx;
}

int edit_style_at(const EditRecord* e, int position) {
  if (!e || e->runs.empty()) return 0;
  return e->runs[size_t(edit_run_at(e, position))].style;
}

int edit_selection_style_position(const EditRecord* e) {
  if (!e) return 0;
  const int s = std::clamp<int>(e->sel_start, 0, e->text_length());
  const int t = std::clamp<int>(e->sel_end, s, e->text_length());
  // In "ab\rcd", insertion point 4 gives character 3, while 3, just after the carriage return,
  // gives 3 itself.
  if (s == t) return s == 0 || e->text[size_t(s - 1)] == '\r' ? s : s - 1;
  // A selection that starts before the anchor was extended backwards, so its last character
  // decides: anchor 8, selection 5 to 8 gives 7.
  return s < e->anchor_start ? t - 1 : s;
}

int edit_selection_style_number(const EditRecord* e) {
  if (!e || e->runs.empty()) return 0;
  return edit_style_at(e, edit_selection_style_position(e));
}

// The magnitude is taken because a first-line indent can be negative.
int edit_selection_indent(const EditRecord* e) {
  if (!e) return 0;
  return std::abs(style_get_first_indent(edit_selection_style_number(e), e->style_table));
}
