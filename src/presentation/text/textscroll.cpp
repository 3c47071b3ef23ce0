// Scrolling texts and their scroll bar.
#include "presentation/text/textscroll.h"

#include <algorithm>

#include "presentation/display/dmlist.h"
#include "presentation/display/screen.h"
#include "presentation/image/shapes.h"
#include "presentation/text/textlayout.h"
#include "ui/scrollbar.h"

namespace {
// Scrolls a laid-out text by shifting its lines, while the view stays put. After a layout the view
// rectangle spans the full text height, and the overflow (visible height minus text height,
// negative when text is hidden) gives the visible bottom: a 500-pixel text showing 200 has
// overflow -300 and scrolls over 0 to 300. Moves meet in move_to, whether they come from the bar's
// callback or from the position, page and selection calls. The entry after the last line marks the
// text's bottom, so line-based steps need two entries. Attaching comes first: the scrolling calls
// return at once while has_scroll is false.
int16_t i16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// A difference of two tops, so it is the same at any scroll position: move_to shifts all entries
// alike.
int text_height(const EditRecord* e) {
  if (e->lines.size() < 2) return 0;
  return e->lines.back().top - e->lines.front().top;
}
int visible_bottom(const EditRecord* e) { return e->view_rect.bottom + e->scroll.overflow; }

// The area takes in the bar beside the view, and one more pixel on each side when frame_style is
// above 1. A text with its own redraw callback gets the area there; otherwise it is invalidated on
// the screen.
void repaint(EditRecord* e) {
  RECT r{e->view_rect.left, e->view_rect.top, e->view_rect.right + kScrollBarWidth, visible_bottom(e)};
  if (e->frame_style > 1) r = RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  if (e->redraw) e->redraw(e, e->redraw_data, r);
  else screen_invalidate_rect(r, kDmBack);
}

// Moves the lines to a new position.
void move_to(EditRecord* e, int position) {
  // With overflow -300, a request for 340 from position 280 becomes 300 and the lines move up by
  // 20. An overflow of 0 or more leaves 0 as the one position.
  const int hidden = std::max(0, -int(e->scroll.overflow));
  position = std::clamp(position, 0, hidden);
  const int d = position - e->scroll.position;
  if (!d) return;
  for (TextLine& l : e->lines) l.top -= d, l.baseline -= d;
  e->scroll.position = i16(position);
  repaint(e);
}

// The bar's callback, with the text as its user pointer. A report of the position the text already
// has is dropped, so it causes no repaint.
void on_bar(MemHandle, int32_t position, int flag, void* user) {
  auto* e = static_cast<EditRecord*>(user);
  if (!e || position == e->scroll.position) return;
  move_to(e, position);
  if (flag && scrollbar_mouse_held()) screen_update_now();
}

void place_bar(EditRecord* e) {
  if (!e->scroll.bar) return;
  // Two pixels more than the visible height: the bar starts one above the view and ends one below
  // it, as textscroll_bar_rect also has it.
  const int h = std::max(1, visible_bottom(e) - e->view_rect.top + 2);
  scrollbar_set_bounds(e->scroll.bar, e->view_rect.right, e->view_rect.top - 1, kScrollBarWidth, h);
}

void set_range(EditRecord* e) {
  if (!e->scroll.bar) return;
  const int visible = textscroll_visible_height(e);
  // One position for each hidden pixel plus the unscrolled one: overflow -300 gives 301 positions,
  // 0 to 300.
  const int count = e->scroll.overflow < 0 ? 1 - e->scroll.overflow : 1;
  scrollbar_set_range(e->scroll.bar, count, 1, visible, 5, 30);
  scrollbar_set_pos(e->scroll.bar, e->scroll.position, false);
  place_bar(e);
  scrollbar_show_track(e->scroll.bar, textscroll_usable(e));
}

int first_visible_line(const EditRecord* e) {
  const int n = e->line_count();
  for (int i = 0; i < n; ++i)
    if (e->lines[size_t(i)].top >= e->view_rect.top) return i;
  return std::max(n - 1, 0);
}
}  // namespace

void textscroll_attach(EditRecord* e) {
  if (!e) return;
  const int visible = std::max(1, e->view_rect.bottom - e->view_rect.top + (e->has_scroll ? e->scroll.overflow : 0));
  // Set before the height below, because textscroll_set_visible_height returns at once without it.
  e->has_scroll = true;
  e->scrolling = 1;
  if (!e->scroll.bar) {
    // The bar keeps the pointer e for on_bar, so the bar has to be freed before the text record
    // goes.
    e->scroll.bar = scrollbar_new(e->window, e->view_rect.right, e->view_rect.top - 1, kScrollBarWidth,
                                  visible + 2, on_bar, e, nullptr, scrollbar_old_style() ? 1 : 0);
  }
  textscroll_set_visible_height(e, visible, false, false);
}

void textscroll_free(EditRecord* e) {
  if (!e) return;
  if (e->scroll.bar) scrollbar_free(e->scroll.bar);
  e->scroll.bar = MemHandle{};
}

int textscroll_visible_height(const EditRecord* e) {
  return e ? std::max(1, visible_bottom(e) - e->view_rect.top) : 0;
}

void textscroll_set_visible_height(EditRecord* e, int height, bool snap_down, bool snap) {
  if (!e || !e->has_scroll) return;
  height = std::max(1, height);
  if (snap && e->lines.size() >= 2) {
    const int want = e->view_rect.top + height;
    const int text_bottom = e->lines.back().top;
    int bottom = want;
    if (want > text_bottom) {
      // Below the text, whole lines of the last line's height are added: with the view top at 100,
      // the text bottom at 160, a last line of 20 and a height of 95, the wanted 195 becomes 180,
      // so 80 pixels show. A last line of no height adds nothing, as the loop would not end.
      const int last = e->lines.back().top - e->lines[e->lines.size() - 2].top;
      bottom = text_bottom;
      while (last > 0 && bottom + last <= want) bottom += last;
    } else {
      int below = -1, above = e->view_rect.top;
      // Finds the line edges around the wanted bottom. With edges at 120, 140 and 160 and 150
      // wanted, snap_down takes 160, otherwise 140 is taken.
      for (size_t i = 1; i < e->lines.size(); ++i) {
        if (e->lines[i].top >= want) {
          below = e->lines[i].top;
          break;
        }
        above = e->lines[i].top;
      }
      bottom = snap_down && below >= 0 ? below : above;
    }
    height = std::max(1, bottom - e->view_rect.top);
  }
  // Solved from visible_bottom: view bottom plus overflow must give view top plus height.
  e->scroll.overflow = i16(e->view_rect.top + height - e->view_rect.bottom);
  set_range(e);
}

void textscroll_after_layout(EditRecord* e) {
  if (!e || !e->has_scroll || e->lines.size() < 2) return;
  // Read before the view bottom changes, since it is derived from it; the visible height is kept
  // while the text grows or shrinks.
  const int visible = textscroll_visible_height(e);
  e->view_rect.bottom = e->view_rect.top + text_height(e);
  e->scroll.overflow = i16(visible - text_height(e));
  const int hidden = std::max(0, -int(e->scroll.overflow));
  // A shorter text may hide less than the current position. The overflow is already the new one
  // here, so move_to clamps against it.
  if (e->scroll.position > hidden) move_to(e, hidden);
  set_range(e);
  if (e->scroll.bring_selection_into_view) {
    e->scroll.bring_selection_into_view = false;
    textscroll_to_selection(e);
  }
}

void textscroll_view_changed(EditRecord* e) {
  if (!e || !e->has_scroll) return;
  set_range(e);
}

bool textscroll_usable(const EditRecord* e) {
  if (!e || !e->scrolling || !e->has_scroll) return false;
  if (e->scroll.overflow >= 0) return false;
  return text_height(e) + e->view_rect.top >= visible_bottom(e);
}

void textscroll_set_pos(EditRecord* e, int position) {
  if (!e || !e->has_scroll) return;
  move_to(e, position);
  // The bar gets the clamped position, which may differ from the requested one.
  if (e->scroll.bar) scrollbar_set_pos(e->scroll.bar, e->scroll.position, true);
}

int textscroll_pos(const EditRecord* e) { return e && e->has_scroll ? e->scroll.position : 0; }

RECT textscroll_bar_rect(const EditRecord* e) {
  if (!e || !e->has_scroll) return RECT{};
  return RECT{e->view_rect.right, e->view_rect.top - 1, e->view_rect.right + kScrollBarWidth, visible_bottom(e) + 1};
}

bool textscroll_to_selection(EditRecord* e) {
  if (!e || !e->has_scroll || e->lines.size() < 2) return false;
  const int moving = e->sel_end;
  const int line = text_line_of_position(e, moving);
  const int top = e->lines[size_t(line)].top, bottom = e->lines[size_t(line) + 1].top;
  // The bottom is tested first, so a line cut at both edges ends with its bottom showing;
  // textscroll_to_line tests the top first.
  if (bottom > visible_bottom(e)) {
    textscroll_set_pos(e, e->scroll.position + (bottom - visible_bottom(e)));
    return true;
  }
  if (top < e->view_rect.top) {
    textscroll_set_pos(e, e->scroll.position - (e->view_rect.top - top));
    return true;
  }
  return false;
}

void textscroll_to_line(EditRecord* e, int line) {
  if (!e || !e->has_scroll || line < 0 || line + 1 >= static_cast<int>(e->lines.size())) return;
  const int top = e->lines[size_t(line)].top, bottom = e->lines[size_t(line) + 1].top;
  if (top < e->view_rect.top) textscroll_set_pos(e, e->scroll.position - (e->view_rect.top - top));
  else if (bottom > visible_bottom(e)) textscroll_set_pos(e, e->scroll.position + (bottom - visible_bottom(e)));
}

void textscroll_page(EditRecord* e, int direction) {
  if (!e || !e->has_scroll) return;
  // Clamped like other moves, so a page near either end may be shorter. The caret is then taken
  // from the lines as moved.
  textscroll_set_pos(e, e->scroll.position + direction * textscroll_visible_height(e));
  const int line = first_visible_line(e);
  const int p = e->lines.empty() ? 0 : e->lines[size_t(line)].first;
  e->sel_start = e->sel_end = i16(p);
}

bool textscroll_click(EditRecord* e, int x, int y) {
  if (!textscroll_usable(e) || !e->scroll.bar) return false;
  const RECT r = textscroll_bar_rect(e);
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
  // The click changes the position through on_bar; comparing before and after tells the direction
  // for the alignment.
  const int before = e->scroll.position;
  scrollbar_click(e->scroll.bar, x, y);
  const int now = e->scroll.position;
  if (now != before && e->lines.size() >= 2) {
    // Align to a line: scrolling up brings the line cut by the view top fully in (its top at the
    // view top), scrolling down the line cut by the visible bottom (its bottom there).
    const int top = e->view_rect.top, bottom = visible_bottom(e);
    for (size_t i = 0; i + 1 < e->lines.size(); ++i) {
      const int a = e->lines[i].top, z = e->lines[i + 1].top;
      // With the view top at 100, a line from 90 to 110 lowers the position by 10 and lands with
      // its top at 100.
      if (now < before && a < top && z > top) {
        textscroll_set_pos(e, now - (top - a));
        break;
      }
      // With the visible bottom at 300, a line from 292 to 312 raises the position by 12.
      if (now > before && a < bottom && z > bottom) {
        textscroll_set_pos(e, now + (z - bottom));
        break;
      }
    }
  }
  return true;
}

void textscroll_draw_frame(EditRecord* e, HDC dc, COLORREF colour) {
  if (!e || !dc || !e->has_scroll) return;
  RECT f{e->view_rect.left - 1, e->view_rect.top - 1, e->view_rect.right + kScrollBarWidth, visible_bottom(e) + 1};
  // A hollow rectangle of pen size 1 in the copy ink, its pen in the given colour.
  GraphicStyle style;
  graphic_style_init(&style);
  style.ink = kInkCopy4;
  style.fill_on = 0;
  style.pen_colour = colour;
  shape_draw_rect(dc, style, f, colour);
  if (!e->scroll.bar) return;
  scrollbar_set_window(e->scroll.bar, e->window);
  scrollbar_show_track(e->scroll.bar, textscroll_usable(e));
  scrollbar_draw(e->scroll.bar, dc);
}
