// The screen state, the layer buffers and the update pass.
#include "presentation/display/screen.h"

#include "foundation/errors.h"
#include "foundation/services.h"

#include <algorithm>

#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "presentation/display/dmlist.h"

namespace {

struct Layer {
  HDC dc{};
  RListId list = 0;
  HBITMAP bmp{};
  HGDIOBJ old{};
  bool disabled = false;
};

struct Screen {
  HWND window{};
  RECT rect{};
  POINT origin{0, 0};
  bool update_needed = false;
  bool running = false;
  int depth = 0;
  bool flash = false;
  bool back_enabled = true, middle_enabled = true;
  TransitionCopyHook hook = nullptr;
  Layer back, middle, front;
  bool middle_stale = false;  // the middle buffer was left behind while it had nothing of its own
  HBRUSH erase{};
  COLORREF erase_colour = 0xFFFFFF;
} g;

void compute_rect() {
  RECT c{0, 0, 0, 0};
  if (g.window) GetClientRect(g.window, &c);
  c.bottom += g.origin.y;
  g.rect = c;
}

void delete_buffer(Layer& l) {
  if (l.bmp) DeleteObject(l.bmp);
  l.bmp = HBITMAP{};
}

// A buffer that could not be made: the user is told once (message 55 with the out-of-memory
// text) and the buffer stays off until the buffering is set again.
void buffer_failed(Layer& l) {
  l.disabled = true;
  (void)engine_services().error_box(55, error_text_for_code(8));
}

// Makes sure a buffer of the screen's size exists (unless disabled); answers whether it does.
bool ensure_buffer(Layer& l, bool enabled, HDC ref, uint16_t layer_class) {
  int w = g.rect.right - g.rect.left, h = g.rect.bottom - g.rect.top;
  if (l.bmp) {
    BITMAP bm{};
    GetObjectA(l.bmp, sizeof bm, &bm);
    if (bm.bmWidth != w || bm.bmHeight != h) delete_buffer(l);
  }
  if (!l.bmp && enabled && !l.disabled && w > 0 && h > 0) {
    l.bmp = CreateCompatibleBitmap(ref, w, h);
    if (l.bmp) screen_invalidate_rect(g.rect, layer_class);
    else buffer_failed(l);
  }
  l.disabled = !l.bmp;
  if (!l.bmp) return false;
  l.dc = CreateCompatibleDC(ref);
  l.old = l.dc ? SelectObject(l.dc, l.bmp) : HGDIOBJ{};
  if (!l.dc || !l.old) {
    if (l.dc) DeleteDC(l.dc);
    l.dc = HDC{};
    delete_buffer(l);
    buffer_failed(l);
    return false;
  }
  SetWindowOrgEx(l.dc, g.rect.left, g.rect.top, nullptr);
  return true;
}

void release_buffer_dc(Layer& l) {
  if (!l.dc) return;
  SelectObject(l.dc, l.old);
  DeleteDC(l.dc);
  l.dc = HDC{};
}

void exclude_opaque(HDC dc, uint16_t mask) {
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m)) {
    uint16_t f = dm_flags(m);
    if ((f & mask) && (f & kDmShown) && !(f & kDmErased) && (f & kDmOpaque)) {
      RECT r = dm_bounds(m);
      ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
  }
  dmlist_unlock(l);
}

RListId layer_pass(uint16_t mask, RListId list, HDC src, HDC dc) {
  DisplayMemberList* dl = dmlist_global();
  RListId areas = dmlist_collect_second(dl, mask, list, dc);
  rlist_coalesce(areas);
  if (mask & kDmFront) {
    rlist_select_clip(areas, nullptr, dc);
    exclude_opaque(dc, mask);
  }
  if (g.flash) {
    // Shows where this layer repaints: red for the back, green for the middle, blue for the front.
    rlist_fill_color(areas, dc, mask & 2 ? 0x0000FF : mask & 4 ? 0x00FF00 : 0xFF0000);
    Sleep(200);
  }
  if (src) {
    if (mask == kDmFront && g.hook) g.hook(areas, src, dc, g.rect);
    else rlist_blit(areas, src, dc);
  } else if (mask & kDmBack) {
    // The background shows only where no opaque member paints.
    HRGN cover = dmlist_opaque_cover(dl, mask, dc);
    rlist_set_draw_exclusion(cover);
    if (rlist_select_clip(areas, nullptr, dc)) erase_brush_fill(areas, dc);
    rlist_set_draw_exclusion(HRGN{});
    SelectClipRgn(dc, HRGN{});
    DeleteObject(cover);
  }
  if (mask & kDmFront) SelectClipRgn(dc, HRGN{});
  RListId result = dmlist_draw_members(dl, mask, areas, dc);
  if (mask & kDmFront) {
    SelectClipRgn(dc, HRGN{});
    RListId post = dmlist_chain_back(dl, mask, 0, dc, DMSG_POST_AREAS);
    if (post && src) {
      rlist_select_clip(post, nullptr, dc);
      if (dmlist_lock(dl)) {
        for (uint8_t* m = dmlist_first(dl); m; m = dmlist_next(dl, m)) {
          uint16_t f = dm_flags(m);
          if ((f & mask) && (f & kDmShown) && !(f & kDmErased)) {
            RECT r = dm_bounds(m);
            ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
          }
        }
        dmlist_unlock(dl);
      }
      rlist_blit(post, src, dc);
      SelectClipRgn(dc, HRGN{});
    }
  }
  return result;
}

// Whether any member (shown or not: its update lists must be walked) lives in the middle layer.
bool middle_has_members() {
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return false;
  bool any = false;
  for (uint8_t* m = dmlist_first(l); m && !any; m = dmlist_next(l, m)) {
    any = (dm_flags(m) & kDmMiddle) != 0;
  }
  dmlist_unlock(l);
  return any;
}

// Ends an update pass: the damage lists are spent, a change of the window's colour depth is told to
// every display object, erased objects are let go, and the next pass may run.
void finish_update_pass(HDC wdc) {
  rlist_free_pool();
  g.back.list = g.middle.list = g.front.list = 0;
  // Areas the full pool could not hold are drawn by the next pass, in every layer.
  RECT lost;
  const bool repaint = rlist_take_lost(&lost);
  int depth = GetDeviceCaps(wdc, BITSPIXEL) * GetDeviceCaps(wdc, PLANES);
  if (g.depth && depth != g.depth) dmlist_broadcast(dmlist_global(), 0, DMSG_DEPTH_CHANGED, nullptr);
  g.depth = depth;
  dmlist_purge_erased(dmlist_global(), 1);
  g.update_needed = false;
  g.running = false;
  if (repaint) screen_invalidate_rect(lost, kDmBack);
}

}  // namespace

void screen_window_set(HWND w) {
  const bool new_window = w != g.window;
  g.window = w;
  compute_rect();
  // A window newly taken shows none of the layers yet (a display list restored before it came
  // is drawn afresh, background and all).
  if (new_window && w) screen_invalidate_rect(g.rect, kDmBack);
}

void screen_window_clear() {
  g.window = HWND{};
  delete_buffer(g.back);
  delete_buffer(g.middle);
  g.rect = RECT{};
  // The damage lists go with the window: their ids would outlive the pool reset that follows.
  g.back.list = g.middle.list = g.front.list = 0;
}

HWND screen_window() { return g.window; }
RECT screen_rect() {
  if (g.window) compute_rect();
  return g.rect;
}
POINT screen_get_origin() { return g.origin; }
void screen_set_origin(int x, int y) {
  g.origin = POINT{x, y};
  compute_rect();
}
void point_add_screen_origin(POINT* p) {
  p->x += g.origin.x;
  p->y += g.origin.y;
}
void rect_add_screen_origin(RECT* r) { OffsetRect(r, g.origin.x, g.origin.y); }
void point_sub_screen_origin(POINT* p) {
  p->x -= g.origin.x;
  p->y -= g.origin.y;
}

bool screen_clip_rect(const RECT& r, RECT* out) {
  RECT s = g.rect;
  RECT c{std::max(r.left, s.left), std::max(r.top, s.top), std::min(r.right, s.right), std::min(r.bottom, s.bottom)};
  *out = c;
  return c.left < c.right && c.top < c.bottom;
}

void screen_set_update_needed() { g.update_needed = true; }
bool screen_update_needed() { return g.update_needed; }

void screen_invalidate_rect(const RECT& r, uint16_t layer_class) {
  RECT c;
  if (!screen_clip_rect(r, &c)) return;
  switch (layer_class) {
    case kDmBack: g.back.list = rlist_add_rect(g.back.list, c); [[fallthrough]];
    case kDmMiddle: g.middle.list = rlist_add_rect(g.middle.list, c); [[fallthrough]];
    case kDmFront: g.front.list = rlist_add_rect(g.front.list, c); break;
    default: return;
  }
  g.update_needed = true;
}

HDC screen_get_dc(HWND w) {
  HDC dc = GetDC(w);
  if (dc) OffsetWindowOrgEx(dc, g.origin.x, g.origin.y, nullptr);
  return dc;
}
void screen_release_dc(HWND w, HDC dc) { ReleaseDC(w, dc); }

void dc_select_clip_region(HDC dc, HRGN rgn) {
  POINT org{0, 0};
  GetWindowOrgEx(dc, &org);
  HRGN c = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(c, rgn, HRGN{}, RGN_COPY);
  OffsetRgn(c, -org.x, -org.y);
  SelectClipRgn(dc, c);
  DeleteObject(c);
}

namespace {
// The window was made from the back buffer while the middle layer had nothing of its own, so the
// middle buffer should hold what the back buffer holds before this pass draws: copying it makes
// the middle buffer current without repainting the window whole, and the window then takes only
// what changed (a transition covers the changed areas, not the whole window).
void catch_up_middle(HDC wdc) {
  if (!ensure_buffer(g.middle, g.middle_enabled, wdc, kDmMiddle)) return;
  BitBlt(g.middle.dc, g.rect.left, g.rect.top, g.rect.right - g.rect.left, g.rect.bottom - g.rect.top, g.back.dc,
         g.rect.left, g.rect.top, SRCCOPY);
  release_buffer_dc(g.middle);
  g.middle_stale = false;
}
}  // namespace

void screen_update_pass(HDC wdc) {
  if (g.running) return;
  g.running = true;
  compute_rect();
  RECT paint;
  bool painted = g.update_needed || g.back.list || g.middle.list || g.front.list;
  if (g.window && GetUpdateRect(g.window, &paint, FALSE)) {
    OffsetRect(&paint, g.origin.x, g.origin.y);
    g.front.list = rlist_add_rect(g.front.list, paint);
    painted = true;
  }
  RListId result = 0;
  bool back = ensure_buffer(g.back, g.back_enabled, wdc, kDmBack);
  const bool direct = back && !g.hook && !g.flash && !middle_has_members();
  if (back && !direct && g.middle_stale) catch_up_middle(wdc);
  if (back) result = layer_pass(kDmBack, g.back.list, HDC{}, g.back.dc);
  if (direct) {
    // Nothing of the middle layer: the window is made from the back buffer directly, and the
    // middle buffer is made whole again when the middle layer is next needed.
    g.middle_stale = true;
    if (ensure_buffer(g.middle, g.middle_enabled, wdc, kDmMiddle)) release_buffer_dc(g.middle);
    RListId in = rlist_merge(rlist_merge(result, g.middle.list), g.front.list);
    layer_pass(kDmFront, in, g.back.dc, wdc);
    release_buffer_dc(g.back);
    finish_update_pass(wdc);
    // What the engine draws on the window itself goes back over the layers here too.
    if (painted && g.window) engine_services().overlays_paint();
    return;
  }
  if (g.middle_stale) {
    g.middle_stale = false;
    g.middle.list = rlist_add_rect(g.middle.list, g.rect);
  }
  bool middle = ensure_buffer(g.middle, g.middle_enabled, wdc, kDmMiddle);
  if (back && !middle) {
    // The back buffer serves as the middle one.
    release_buffer_dc(g.middle);
    std::swap(g.middle, g.back);
    g.middle.list = 0;
    screen_invalidate_rect(g.rect, kDmMiddle);
    back = false;
    middle = true;
    result = 0;
    result = layer_pass(kDmBack | kDmMiddle, rlist_merge(result, g.middle.list), HDC{}, g.middle.dc);
  } else if (middle) {
    RListId in = rlist_merge(result, g.middle.list);
    result = back ? layer_pass(kDmMiddle, in, g.back.dc, g.middle.dc)
                  : layer_pass(kDmBack | kDmMiddle, in, HDC{}, g.middle.dc);
  }
  release_buffer_dc(g.back);
  RListId in = rlist_merge(result, g.front.list);
  if (middle) layer_pass(kDmFront, in, g.middle.dc, wdc);
  else layer_pass(kDmBack | kDmMiddle | kDmFront, in, HDC{}, wdc);
  release_buffer_dc(g.middle);
  finish_update_pass(wdc);
  // What the engine draws on the window itself goes back over the layers.
  if (painted && g.window) engine_services().overlays_paint();
}

void screen_update_now() {
  if (!g.window) {
    dmlist_purge_erased(dmlist_global(), 1);
    return;
  }
  HDC dc = screen_get_dc(g.window);
  if (!dc) return;
  screen_update_pass(dc);
  screen_release_dc(g.window, dc);
}

int screen_set_buffering(int mode) {
  if (mode == 1) g.back_enabled = g.middle_enabled = false;
  else if (mode == 2) g.back_enabled = false, g.middle_enabled = true;
  else if (mode == 3) g.back_enabled = g.middle_enabled = true;
  g.back.disabled = g.middle.disabled = false;
  if (!g.back_enabled) delete_buffer(g.back);
  if (!g.middle_enabled) delete_buffer(g.middle);
  // The buffers the setting allows are made (or kept) now, so the count answered is the one the
  // next pass draws with.
  if (g.window && !g.running) {
    compute_rect();
    if (HDC wdc = GetDC(g.window)) {
      if (ensure_buffer(g.back, g.back_enabled, wdc, kDmBack)) release_buffer_dc(g.back);
      if (ensure_buffer(g.middle, g.middle_enabled, wdc, kDmMiddle)) release_buffer_dc(g.middle);
      ReleaseDC(g.window, wdc);
    }
  }
  return screen_buffer_count();
}

int screen_buffer_count() {
  return 1 + (g.back_enabled && g.back.bmp ? 1 : 0) + (g.middle_enabled && g.middle.bmp ? 1 : 0);
}

void screen_set_flash(bool on) { g.flash = on; }

void erase_brush_set_color(COLORREF c) {
  g.erase_colour = c;
  erase_brush_rebuild();
}

void erase_brush_rebuild() {
  if (g.erase) DeleteObject(g.erase);
  g.erase = CreateSolidBrush(0x02000000u | (g.erase_colour & 0xFFFFFF));
  if (g.window) screen_invalidate_rect(g.rect, kDmBack);
}

void erase_brush_fill(RListId list, HDC dc) {
  rlist_fill(list, dc, g.erase ? g.erase : HBRUSH(GetStockObject(WHITE_BRUSH)));
}

void display_objects_term() {
  if (g.erase) DeleteObject(g.erase);
  g.erase = HBRUSH{};
}

void screen_set_transition_hook(TransitionCopyHook hook) { g.hook = hook; }
