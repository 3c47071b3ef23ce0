// The program's own scroll bar.
#include "ui/scrollbar.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/services.h"
#include "foundation/utils.h"
#include "platform/win32/memory.h"
#include "platform/win32/system.h"

namespace {

// Lays out, paints and runs a vertical scroll bar that is drawn into its owner's picture and is
// not a window itself. Bars live in memory blocks reached by handle. Positions are counted in
// units of item size, so scrollbar_set_range has to come before a bar can move, and the public
// position calls convert to and from item numbers. scrollbar_click holds control until the button
// is released; its passes read the pointer, work out a position and hand it to set_position, which
// clamps, redraws and calls the owner back. A global flag keeps a second press loop from starting
// inside the first.
bool g_old_style = false;
bool g_pressing = false;

ScrollBar* bar_of(MemHandle h) { return h ? mem_addr_as<ScrollBar>(h) : nullptr; }

int arrow_h(const ScrollBar& b) { return b.style ? 9 : 15; }
int thumb_h(const ScrollBar& b) { return b.style ? 7 : (os_has_new_shell() ? 6 : 16); }
// The pixels the thumb can move, 0 in a bar too short for it. A normal bar 200 high with a 6-pixel
// thumb has 200 - 31 - 6 = 163.
int travel(const ScrollBar& b) { return std::max(0, b.style ? b.height - 29 : b.height - 31 - thumb_h(b)); }

RECT whole(const ScrollBar& b) { return RECT{b.left, b.top, b.left + b.width, b.top + b.height}; }
// The 19-pixel strip at the bottom that holds both arrows in the old style; up_arrow and
// down_arrow split it at its middle.
RECT arrows(const ScrollBar& b) { return RECT{b.left + 1, b.top + b.height - 20, b.left + b.width - 1, b.top + b.height - 1}; }
RECT up_arrow(const ScrollBar& b) {
  if (b.style) {
    RECT a = arrows(b);
    return RECT{a.left, a.top, a.right, (a.top + a.bottom) / 2};
  }
  return RECT{b.left + 1, b.top + 1, b.left + b.width - 1, b.top + arrow_h(b) + 1};
}
RECT down_arrow(const ScrollBar& b) {
  if (b.style) {
    RECT a = arrows(b);
    return RECT{a.left, (a.top + a.bottom) / 2, a.right, a.bottom};
  }
  return RECT{b.left + 1, b.top + b.height - arrow_h(b) - 1, b.left + b.width - 1, b.top + b.height - 1};
}
RECT track(const ScrollBar& b) {
  if (b.style) return RECT{b.left + 1, b.top + 1, b.left + b.width - 1, b.top + b.height - 19};
  return RECT{b.left + 1, b.top + 15, b.left + b.width - 1, b.top + b.height - 15};
}
RECT thumb(const ScrollBar& b) {
  RECT t = track(b);
  t.top += scrollbar_thumb_offset(b);
  t.bottom = std::min<int>(t.top + thumb_h(b), b.top + b.height);
  return t;
}

// The inverse of scrollbar_thumb_offset. It rounds up because that function rounds down: with
// travel 163 and maximum 1000, offset 10 gives position 62, which maps back to 10, while 61 would
// map to 9 and the thumb would slip behind the pointer.
int32_t position_for(const ScrollBar& b, int p) {
  int tr = travel(b);
  if (tr == 0) return 0;
  return static_cast<int32_t>((int64_t(p) * b.max_position + tr - 1) / tr);
}

void report(ScrollBar* b, int flag) {
  if (b->callback) b->callback(b->self, b->position, flag, b->user);
}

void fill(HDC dc, const RECT& r, int color) { FillRect(dc, &r, GetSysColorBrush(color)); }

void draw_arrow_glyph(HDC dc, const RECT& r, bool up, bool pressed) {
  fill(dc, r, pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE);
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  COLORREF c = GetSysColor(COLOR_BTNTEXT);
  // Three rows of 1, 3 and 5 pixels, starting at the tip: the up arrow grows downwards, the down
  // arrow upwards.
  for (int i = 0; i < 3; ++i)
    for (int j = -i; j <= i; ++j) SetPixel(dc, cx + j, up ? cy - 1 + i : cy + 1 - i, c);
}

// The bar's parts are copied from a 14-pixel wide column of one symbol picture: picture 1 in the
// old style, in the normal style 6 on the new shell, else 7.
int bar_symbol(const ScrollBar& b) { return b.style ? 1 : (os_has_new_shell() ? 6 : 7); }

// Part 0 arrows (old style), 1 thumb face, 2 down arrow, 3 down arrow pressed, 4 up arrow, 5 up
// arrow pressed, stretched into `r`'s place (copy mode, no mask). False when the presentation
// cannot draw the symbol.
bool draw_symbol_part(const ScrollBar& b, HDC dc, int part, const RECT& r) {
  const bool old = b.style != 0;
  const int a = arrow_h(b), t = thumb_h(b), w = r.right - r.left;
  int32_t dest[4] = {r.left, r.top, r.right, r.bottom};
  int sx = 0, sy = 0, sw = 14, sh = 0;
  switch (part) {
    case 0: sh = 19; break;
    // The face lies inside the thumb's one-pixel frame, hence two pixels less than the thumb's
    // height.
    case 1: sx = 1; sy = old ? 41 : 62; sw = 12; sh = t - 2; break;
    case 2:
    case 3:
      sy = old ? (part == 2 ? 10 : 30) : (part == 2 ? 15 : 46);
      sh = old ? 9 : 15;
      // In the old style `r` is the whole arrow strip, so the down arrow begins 10 pixels into it
      // and takes the last 9.
      dest[1] = old ? r.top + 10 : r.top;
      dest[3] = dest[1] + (old ? 9 : 15);
      break;
    default:
      sy = part == 4 ? 0 : (old ? 20 : 31);
      sh = a;
      dest[3] = r.top + a;
      break;
  }
  dest[2] = r.left + w;
  if (sh <= 0) return true;
  int32_t src[4] = {sx, sy, sx + sw, sy + sh};
  return presentation_services().sym_stretch_draw(dc.id, bar_symbol(b), dest, src, 3, 0);
}

void draw_parts(ScrollBar* b, HDC dc) {
  HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
  RECT all = whole(*b);
  fill(dc, all, COLOR_WINDOW);
  FrameRect(dc, &all, frame);
  if (b->show_track) {
    RECT t = track(*b);
    fill(dc, t, COLOR_SCROLLBAR);
    RECT th = thumb(*b);
    FrameRect(dc, &th, frame);
    RECT face = th;
    InflateRect(&face, -1, -1);
    if (!draw_symbol_part(*b, dc, 1, face)) fill(dc, face, COLOR_BTNFACE);
  }
  // Paging uses active_part for its direction too, so the mode is checked as well; otherwise a
  // click in the track would show an arrow pressed.
  const bool pressing = b->mode == 1;
  const bool up_down = pressing && b->active_part == 2, down_down = pressing && b->active_part == 1;
  if (b->style) {
    RECT a = arrows(*b);
    RECT line{a.left, a.top - 1, a.right, a.top};
    FillRect(dc, &line, frame);
    // One picture holds both arrows at rest; the pressed one is then drawn over its half.
    if (draw_symbol_part(*b, dc, 0, a)) {
      if (down_down) draw_symbol_part(*b, dc, 3, a);
      if (up_down) draw_symbol_part(*b, dc, 5, a);
      return;
    }
  } else if (draw_symbol_part(*b, dc, up_down ? 5 : 4, up_arrow(*b))) {
    draw_symbol_part(*b, dc, down_down ? 3 : 2, down_arrow(*b));
    return;
  }
  // Without the symbol pictures the arrows are drawn as plain glyphs.
  draw_arrow_glyph(dc, up_arrow(*b), true, up_down);
  draw_arrow_glyph(dc, down_arrow(*b), false, down_down);
}

// The presentation window's context with the screen-buffer origin, else the window's own.
void with_dc(ScrollBar* b, void (*fn)(ScrollBar*, HDC)) {
  // Without a live owner window nothing is painted, but set_position still stores and reports the
  // change.
  if (!b->owner || !IsWindow(b->owner)) return;
  const PresentationServices& p = presentation_services();
  if (HDC dc(p.screen_dc_get(b->owner.id)); dc) {
    fn(b, dc);
    p.screen_dc_release(b->owner.id, dc.id);
    return;
  }
  HDC dc = GetDC(b->owner);
  if (!dc) return;
  fn(b, dc);
  ReleaseDC(b->owner, dc);
}

void set_position(ScrollBar* b, int32_t pos, bool redraw) {
  pos = std::clamp<int32_t>(pos, 0, std::max<int32_t>(0, b->max_position));
  // An unchanged position causes neither a redraw nor a callback, so holding the button at an end
  // of the range stays quiet.
  if (pos == b->position) return;
  b->position = pos;
  if (redraw) with_dc(b, draw_parts);
  report(b, redraw ? 1 : 0);
}

// The pointer in the owner's client coordinates, moved by the presentation screen's vertical
// scroll origin (where the bar is laid out); in screen coordinates without an owner.
POINT pointer(const ScrollBar& b) {
  POINT p{};
  GetCursorPos(&p);
  if (!b.owner) return p;
  ScreenToClient(b.owner, &p);
  int32_t ox = 0, oy = 0;
  presentation_services().screen_origin_get(&ox, &oy);
  p.y += oy;
  return p;
}

// Paces the press loop. The first pass acts at once and sets a deadline 200 ms ahead; passes
// before it are refused, and after it each pass acts, since the deadline is not moved on.
// scrollbar_click sets next_repeat to 0 to start this again for a new press.
bool acting(ScrollBar* b) {
  uint32_t now = GetTickCount();
  if (b->next_repeat && now < b->next_repeat) return false;
  if (!b->next_repeat) b->next_repeat = now + 200;
  return true;
}

// Runs an old-style bar on to an item boundary after an arrow is released: onwards after the down
// arrow, back otherwise. With items of 20 and position 45, down ends at 60 and up at 40. The move
// goes in steps of the last arrow speed, the final one shortened to land exactly. The caller must
// have put active_part back first.
void settle_old_style(ScrollBar* b) {
  int32_t size = std::max<int32_t>(1, b->item_size);
  int32_t target = size * ((b->position + (b->active_part == 1 ? size - 1 : 0)) / size);
  target = std::min(target, b->max_position);
  if (target < 1) target = 0;
  int32_t step = std::max<int32_t>(1, scrollbar_arrow_step(*b, std::max(1, b->arrow_distance)));
  // The guard ends the loop even if the target cannot be reached, for example because a callback
  // changed the range.
  for (int guard = 0; b->position != target && guard < 100000; ++guard) {
    int32_t next = b->position < target ? std::min(target, b->position + step) : std::max(target, b->position - step);
    set_position(b, next, true);
  }
}

}  // namespace

MemHandle scrollbar_new(HWND owner, int left, int top, int width, int height, ScrollBarCallback callback, void* user,
                        void* display_object, int style) {
  MemHandle h = mem_alloc_handle(sizeof(ScrollBar), GMEM_ZEROINIT);
  ScrollBar* b = bar_of(h);
  if (!b) {
    if (h) mem_free_handle(h);
    return MemHandle();
  }
  *b = ScrollBar{};
  b->left = left;
  b->top = top;
  b->width = width;
  b->height = std::max(1, height);
  b->min_step = 1;
  b->max_step = 1;
  b->item_size = 1;
  b->owner = owner;
  b->callback = callback;
  b->user = user;
  // Callbacks are given this handle, not the address of the block.
  b->self = h;
  b->show_track = 1;
  b->display_object = display_object;
  b->style = style ? 1 : 0;
  return h;
}

void scrollbar_free(MemHandle h) {
  if (h) mem_free_handle(h);
}

void scrollbar_set_range(MemHandle h, int32_t count, int32_t item_size, int32_t page, int32_t min_step,
                         int32_t max_step) {
  ScrollBar* b = bar_of(h);
  if (!b) return;
  b->item_size = std::max(1, item_size);
  b->last_item = std::max(0, count - 1);  // no items is the same as one
  b->page = page;
  b->min_step = std::max(1, min_step);
  b->max_step = std::max(b->min_step, max_step);
  // The position of the last item: 50 items of size 16 give 16 * 49 = 784. The product is formed
  // in 64 bits and capped to fit the field.
  b->max_position = static_cast<int32_t>(std::min<int64_t>(int64_t(b->item_size) * b->last_item, INT32_MAX));
  b->position = std::clamp<int32_t>(b->position, 0, b->max_position);
  report(b, 0);
}

// Takes an item number and returns the item that was current before. Unlike set_position it
// reports to the callback even when nothing has changed.
int32_t scrollbar_set_pos(MemHandle h, int32_t item, bool redraw) {
  ScrollBar* b = bar_of(h);
  if (!b) return 0;
  int32_t previous = b->item_size ? b->position / b->item_size : 0;
  int32_t pos = static_cast<int32_t>(std::clamp<int64_t>(int64_t(item) * b->item_size, 0, b->max_position));
  b->position = pos;
  if (redraw) with_dc(b, draw_parts);
  report(b, redraw ? 1 : 0);
  return previous;
}

int32_t scrollbar_get_pos(MemHandle h) {
  ScrollBar* b = bar_of(h);
  // Rounds down to the item that contains the position: 50 with items of 16 is item 3.
  return (b && b->item_size) ? b->position / b->item_size : 0;
}

void scrollbar_set_bounds(MemHandle h, int left, int top, int width, int height) {
  if (ScrollBar* b = bar_of(h)) {
    b->left = left;
    b->top = top;
    b->width = width;
    b->height = std::max(1, height);
  }
}

RECT scrollbar_get_rect(MemHandle h) {
  ScrollBar* b = bar_of(h);
  return b ? whole(*b) : RECT{};
}

void scrollbar_show_track(MemHandle h, bool on) {
  if (ScrollBar* b = bar_of(h)) b->show_track = on ? 1 : 0;
}

void scrollbar_set_window(MemHandle h, HWND w) {
  if (ScrollBar* b = bar_of(h)) b->owner = w;
}

// Paints into the caller's context, so no owner window is needed here.
void scrollbar_draw(MemHandle h, HDC dc) {
  if (ScrollBar* b = bar_of(h); b && dc) draw_parts(b, dc);
}

int32_t scrollbar_thumb_offset(const ScrollBar& b) {
  if (b.max_position <= 0) return 0;
  // Position 500 of 1000 with travel 163 puts the thumb 81 pixels down its track.
  return static_cast<int32_t>(int64_t(travel(b)) * b.position / b.max_position);
}

int32_t scrollbar_arrow_step(const ScrollBar& b, int distance) {
  if (!b.style) return std::max(b.min_step, (b.max_step - b.min_step) / 2);
  if (distance <= 0) return 0;
  if (distance <= 2) return b.min_step;
  // Grows evenly from the minimum step at distance 2 to the maximum at 9: with steps of 2 to 16,
  // distance 5 gives 2 + 14 * 3 / 7 = 8.
  return b.min_step + (b.max_step - b.min_step) * (distance - 2) / 7;
}

bool scrollbar_mouse_held() {
  if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return false;
  MSG m;
  // A new press waiting in the queue means the button was let go and pressed again, so the current
  // press is over. The message is left there to be handled as its own click. The range also covers
  // the button-up message, hence the second test.
  if (PeekMessageA(&m, HWND(), WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, PM_NOREMOVE) &&
      (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK))
    return false;
  if (PeekMessageA(&m, HWND(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, PM_NOREMOVE) &&
      (m.message == WM_NCLBUTTONDOWN || m.message == WM_NCLBUTTONDBLCLK))
    return false;
  return true;
}

// Returns 1 when the click belongs to the bar and 0 when it lies outside or there is no bar. `x`
// and `y` must be in the same coordinates as pointer() yields, because the loops compare the two.
int scrollbar_click(MemHandle h, int x, int y) {
  ScrollBar* b = bar_of(h);
  if (!b) return 0;
  RECT all = whole(*b);
  POINT p{x, y};
  if (!PtInRect(&all, p)) return 0;
  // A callback may handle messages and bring another click here; it is swallowed.
  if (g_pressing) return 1;
  g_pressing = true;
  b->next_repeat = 0;
  b->active_part = 0;
  RECT up = up_arrow(*b), down = down_arrow(*b), tr = track(*b), th = thumb(*b);
  bool on_arrows = b->style ? PtInRect(&tr, p) == 0 && PtInRect(&all, p) && p.y >= arrows(*b).top - 1
                            : (PtInRect(&up, p) || PtInRect(&down, p));
  if (b->style) {
    RECT a = arrows(*b);
    on_arrows = PtInRect(&a, p) != 0;
  }
  if (on_arrows) {
    b->mode = 1;
    do {
      // set_position runs the owner's callback, so the bar is looked up again from its handle on
      // each pass, and the loop ends if there is none.
      if ((b = bar_of(h)) == nullptr) break;
      // In a do-while loop `continue` goes on to the condition, so a release is noticed during the
      // waiting time too.
      if (!acting(b)) continue;
      POINT q = pointer(*b);
      int part;
      if (b->style) {
        RECT a = arrows(*b);
        int d = q.y - (a.top + a.bottom) / 2;
        part = d < 0 ? 2 : d > 0 ? 1 : 0;
        // The further from the middle of the strip, the faster, up to 9 pixels; exactly on the
        // middle the part is 0 and the bar rests.
        b->arrow_distance = std::min(9, std::abs(d));
      } else {
        b->arrow_distance = 1;
        RECT u = up_arrow(*b), dn = down_arrow(*b);
        // Sliding off the arrow gives part 0, which shows it released and stops the movement until
        // the pointer returns.
        part = PtInRect(&dn, q) ? 1 : PtInRect(&u, q) ? 2 : 0;
      }
      if (part != b->active_part) {
        b->active_part = static_cast<uint16_t>(part);
        with_dc(b, draw_parts);
      }
      int32_t step = scrollbar_arrow_step(*b, b->arrow_distance);
      if (part == 1) set_position(b, b->position + step, true);
      if (part == 2) set_position(b, b->position - step, true);
    } while (scrollbar_mouse_held());
    if ((b = bar_of(h))) {
      uint16_t last = b->active_part;
      // Mode and part are cleared before drawing so that the arrow appears released; the part is
      // then restored briefly because settle_old_style takes its direction from it.
      b->mode = 0;
      b->active_part = 0;
      with_dc(b, draw_parts);
      if (b->style) {
        b->active_part = last;
        settle_old_style(b);
        b->active_part = 0;
      }
    }
  } else if (!PtInRect(&tr, p)) {
    // the frame around the track: nothing more
  } else if (PtInRect(&th, p)) {
    b->mode = 3;
    // Remembers where on the thumb it was taken, so that it does not jump to the pointer.
    b->grab_offset = y - th.top;
    int base = b->style ? 1 : 15;
    do {
      if ((b = bar_of(h)) == nullptr) break;
      POINT q = pointer(*b);
      // With the bar at top 0 and the thumb taken 2 pixels below its upper edge, a pointer at 47
      // gives 47 - (0 + 2 + 15) = 30 in the normal style.
      int off = std::clamp(q.y - (b->top + b->grab_offset + base), 0, travel(*b));
      int32_t pos = std::clamp<int32_t>(position_for(*b, off), 0, b->max_position);
      set_position(b, pos, true);
    } while (scrollbar_mouse_held());
    if ((b = bar_of(h))) {
      int32_t size = std::max<int32_t>(1, b->item_size);
      // Rounds to the nearest item: with items of 20, position 49 goes to 40 and 50 to 60.
      int32_t snapped = size * ((size / 2 + b->position) / size);
      // Keeps the result on a whole item even where the maximum was capped and is not a multiple
      // of the size.
      snapped = std::min(snapped, size * (b->max_position / size));
      set_position(b, std::max<int32_t>(0, snapped), true);
    }
  } else {
    b->mode = 2;
    int base = b->style ? 0 : 15;
    // The direction is fixed at the press. Paging then stops once the thumb reaches the pointer,
    // instead of swinging back and forth around it.
    b->active_part = static_cast<uint16_t>(y > b->top + base + scrollbar_thumb_offset(*b) ? 1 : 2);
    do {
      if ((b = bar_of(h)) == nullptr) break;
      if (!acting(b)) continue;
      POINT q = pointer(*b);
      RECT t = thumb(*b);
      int32_t amount = b->item_size * b->page;
      if (b->active_part == 1 && q.y >= t.bottom) set_position(b, std::min(b->max_position, b->position + amount), true);
      if (b->active_part == 2 && q.y < t.top) set_position(b, std::max(0, b->position - amount), true);
    } while (scrollbar_mouse_held());
  }
  if ((b = bar_of(h))) {
    b->mode = 0;
    // A closing report with flag 1 is sent even if the position did not change.
    report(b, 1);
  }
  // Released after the last report, so that its callback cannot start another press loop either.
  g_pressing = false;
  return 1;
}

// Just stores the setting for scrollbar_old_style; a bar's look follows the style passed to
// scrollbar_new.
void scrollbar_set_old_style(bool on) { g_old_style = on; }
bool scrollbar_old_style() { return g_old_style; }
int scrollbar_stub_true(MemHandle) { return 1; }
