// The presentation window's placement (see mainwin_place.h).
#include "shell/mainwin_place.h"

#include <algorithm>
#include <cstdlib>

#include "engine/engine_services.h"
#include "foundation/geometry.h"
#include "foundation/utils.h"
#include "foundation/le_bytes.h"
#include "presentation/display/screen.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "ui/childwin.h"
#include "shell/wizard.h"
#include "ui/menus.h"

namespace {

constexpr int kPieceSlot = 1;
NodeId root() { return node_id(kPieceSlot, 1); }
// Only the low 16 bits of a property count, and they are read as signed: 0xFFFF gives -1.
int root_prop(uint32_t id) { return int16_t(node_get_prop(root(), id)); }

// Reads x, y, width and height as four little-endian 16-bit values. An entry shorter than 8 bytes
// counts as absent and leaves `out` unset, but it is still unlocked, since every successful lock
// needs its unlock.
bool stored_rect(int16_t out[4]) {
  uint16_t len = 0;
  void* data = node_prop_lock(root(), kTagWindowRect, &len);
  if (!data) return false;
  const bool ok = len >= 8;
  if (ok)
    for (int i = 0; i < 4; ++i) out[i] = le::i16(static_cast<const uint8_t*>(data) + 2 * i);
  node_prop_unlock(root(), kTagWindowRect, 0, data);
  return ok;
}

int cx(int m) { return GetSystemMetrics(m); }

// The classic metrics a piece may force, and what the window had before.
constexpr int kClassicCaption = 20, kClassicMenu = 17, kClassicBorder = 1;
// State that outlives a single call. `metrics_changed` is set only after the system took the
// classic values, and `maximising` is true only during the ShowWindow call that maximises the
// window.
struct PlacementState {
  NONCLIENTMETRICSA saved{};  // read when the main window was created (new shell)
  bool saved_valid = false;
  bool metrics_changed = false;
  bool maximised_for_taskbar = false;
  bool maximising = false;
} g;

bool read_metrics(NONCLIENTMETRICSA* m) {
  *m = NONCLIENTMETRICSA{};
  // Windows tells the structure's version by cbSize, so it must be set before the call.
  m->cbSize = sizeof *m;
  return SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof *m, m, 0) != 0;
}

}  // namespace

SIZE screen_size_for_code(int code) {
  switch (int16_t(code)) {
    case 0: return SIZE{512, 342};
    case 1: return SIZE{cx(SM_CXSCREEN), cx(SM_CYSCREEN)};
    case 3: case 10: case 12: return SIZE{640, 480};
    case 4: return SIZE{640, 350};
    case 5: return SIZE{800, 600};
    case 6: return SIZE{1024, 768};
    case 7: case 11: return SIZE{512, 384};
    case 8: case 9: return SIZE{640, 400};
    case 13: return SIZE{640, 870};
    case 14: return SIZE{832, 624};
    case 15: return SIZE{1152, 870};
    default: {
      // Code 2 and unknown codes: the main window's present client size, less a sizing frame on
      // each side.
      RECT c{0, 0, 0, 0};
      if (HWND m = ui_main_window()) GetClientRect(m, &c);
      return SIZE{c.right - c.left - 2 * cx(SM_CXFRAME), c.bottom - c.top - 2 * cx(SM_CYFRAME)};
    }
  }
}

// The stored x and y count with every size code, the stored width and height only with code 2.
// Code 2 without a stored rectangle falls back to code 3, so it gives 640 x 480 at 0, 0.
bool piece_window_rect(int code, RECT* out) {
  int16_t r[4];
  const bool has = stored_rect(r);
  int x = 0, y = 0;
  SIZE s;
  if (has) {
    x = r[0];
    y = r[1];
  }
  // Widening to int before abs keeps -32768 in range: it becomes 32768.
  if (has && int16_t(code) == 2) s = SIZE{std::abs(int(r[2])), std::abs(int(r[3]))};
  else s = screen_size_for_code(!has && int16_t(code) == 2 ? 3 : code);
  *out = RECT{x, y, s.cx, s.cy};
  return has;
}

// As in piece_window_rect, right and bottom hold width and height, not edges. A top-left of -1, -1
// stands for a piece that is full screen or stores no place.
bool piece_content_rect(RECT* out) {
  const int code = root_prop(kPropWindowSize);
  const bool has = piece_window_rect(code, out);
  if (!has || piece_is_full_screen()) out->left = out->top = -1;
  // The caption is taken out of the height, except for a stored size used with code 2. With a
  // 20-pixel caption, 480 becomes 480 + 1 - 20 = 461.
  if ((!has || int16_t(code) != 2) && root_prop(kPropTitleBar)) out->bottom += 1 - cx(SM_CYCAPTION);
  return has;
}

void presentation_content_rect(RECT* out) {
  piece_content_rect(out);
  // The menu bar costs height too, except with size code 1 and no title bar.
  if (root_prop(kPropMenuBar) && (root_prop(kPropTitleBar) || int16_t(root_prop(kPropWindowSize)) != 1))
    out->bottom -= menu_bar_height();
}

// Judged by height alone, with some slack: on a 480-line screen with a 20-pixel caption, 455 lines
// or more count as full screen. Code 2 never does, whatever its stored size.
bool piece_is_full_screen() {
  const int code = root_prop(kPropWindowSize);
  if (int16_t(code) == 2) return false;
  RECT r;
  piece_window_rect(code, &r);
  return r.bottom >= cx(SM_CYSCREEN) - cx(SM_CYCAPTION) - 5;
}

bool piece_window_covers_screen(bool height, bool width) {
  // This can be asked with no valid root node, so that is checked before any property is read.
  if (!node_is_valid(root()) || (!height && !width)) return false;
  const int code = root_prop(kPropWindowSize);
  if (int16_t(code) == 1) return true;
  RECT r;
  piece_window_rect(code, &r);
  return (height && r.bottom >= cx(SM_CYSCREEN)) || (width && r.right >= cx(SM_CXSCREEN));
}

void main_window_placed_on_create(HWND w) {
  placement_metrics_save();
  // Created off the screen, 50 x 50, until a piece places it.
  SetWindowPos(w, HWND{}, -150, -150, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE);
}

void placement_metrics_save() {
  if (os_has_new_shell()) g.saved_valid = read_metrics(&g.saved);
}

// Called for each piece that is fitted: one that does not ask for classic metrics undoes what an
// earlier piece changed. The values are compared first, so the system is not called when they are
// classic already.
void piece_metrics_apply() {
  if (!os_has_new_shell()) return;
  if (!root_prop(kPropClassicMetrics)) {
    piece_metrics_restore();
    return;
  }
  NONCLIENTMETRICSA m;
  if (!read_metrics(&m)) return;
  bool changed = false;
  auto set = [&changed](int* field, int value) {
    if (*field != value) *field = value, changed = true;
  };
  set(&m.iCaptionHeight, kClassicCaption);
  set(&m.iMenuHeight, kClassicMenu);
  set(&m.iBorderWidth, kClassicBorder);
  if (changed && SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof m, &m, 0)) g.metrics_changed = true;
}

void piece_metrics_restore() {
  if (!g.metrics_changed || !os_has_new_shell()) return;
  // Cleared before the checks below, so a restore is tried once even when reading the metrics
  // fails.
  g.metrics_changed = false;
  NONCLIENTMETRICSA m;
  if (!g.saved_valid || !read_metrics(&m)) return;
  // What the user changed during the run stays as the user left it.
  bool changed = false;
  // A value goes back only while it still equals the classic one. With a saved caption of 26, a
  // present 20 becomes 26, but a 30 set meanwhile stays.
  auto back = [&changed](int* field, int classic, int saved) {
    if (*field == classic && saved != classic) *field = saved, changed = true;
  };
  back(&m.iCaptionHeight, kClassicCaption, g.saved.iCaptionHeight);
  back(&m.iMenuHeight, kClassicMenu, g.saved.iMenuHeight);
  back(&m.iBorderWidth, kClassicBorder, g.saved.iBorderWidth);
  if (changed) SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof m, &m, 0);
}

bool piece_metrics_changed() { return g.metrics_changed; }

void window_maximise_for_taskbar() {
  HWND w = ui_main_window();
  if (!w || !root_prop(kPropTitleBar) || g.maximised_for_taskbar || !os_has_new_shell()) return;
  const UINT_PTR state = SHAppBarMessage(ABM_GETSTATE, nullptr);
  if (!(state & ABS_ALWAYSONTOP) || (state & ABS_AUTOHIDE)) return;
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) return;
  RECT r;
  GetWindowRect(w, &r);
  // Nothing to do when the window fits beside the bar's height: on a 600-line screen with a
  // 28-pixel bar, a window up to 572 high is left alone.
  if (cx(SM_CYSCREEN) - (bar.rc.bottom - bar.rc.top) >= r.bottom - r.top) return;
  SetWindowLongA(w, GWL_STYLE, LONG(DWORD(GetWindowLongA(w, GWL_STYLE)) | WS_MAXIMIZEBOX));
  // While this is set placement_minmax leaves the limits untouched, so Windows' own maximised size
  // applies. It must be cleared straight after, or the window would lose its usual limits.
  g.maximising = true;
  ShowWindow(w, SW_SHOWMAXIMIZED);
  g.maximising = false;
  g.maximised_for_taskbar = true;
}

void window_unmaximise() {
  HWND w = ui_main_window();
  if (!w || !root_prop(kPropTitleBar)) return;
  ShowWindow(w, SW_SHOWNORMAL);
  SetWindowLongA(w, GWL_STYLE, LONG(DWORD(GetWindowLongA(w, GWL_STYLE)) & ~DWORD(WS_MAXIMIZEBOX)));
  g.maximised_for_taskbar = false;
}

bool window_maximised_for_taskbar() { return g.maximised_for_taskbar; }

void window_taskbar_service(int on) {
  if (on) window_maximise_for_taskbar();
  else window_unmaximise();
}

// Forgets the saved metrics without giving them back; a later piece_metrics_restore then does
// nothing.
void placement_reset() { g = PlacementState{}; }

// Works in a fixed order: menu bar and style first, because the frame's size depends on them, then
// the outer rectangle from the content size, then the choice between centring and a given place,
// and last the move and resize. An absent window is ignored.
void presentation_window_fit(HWND w, bool only_if_changed) {
  if (!w) return;
  int16_t stored[4];
  const bool has = stored_rect(stored);
  const bool menu = root_prop(kPropMenuBar) != 0, overlay = root_prop(kPropMenuOverlay) != 0;
  const bool title = root_prop(kPropTitleBar) != 0;
  pmenu_show_bar(w, menu, overlay || !menu);
  RECT insets;
  window_frame_insets(w, &insets);
  int i = insets.left;
  // Without title bar and menu bar the window has no caption (a one-pixel border is left), so its
  // client area is the piece's content; with either it has the full caption.
  DWORD style = DWORD(GetWindowLongA(w, GWL_STYLE));
  if (!title && !menu) {
    // From here on `i` is the border width by which a full-screen window is pushed past the screen
    // edge.
    i = 1;
    style &= ~DWORD(WS_DLGFRAME | WS_SYSMENU);
  } else {
    style |= WS_DLGFRAME | WS_SYSMENU;
  }
  SetWindowLongA(w, GWL_STYLE, LONG(style));
  RECT c;
  piece_content_rect(&c);
  int x = c.left, y = c.top, cw = c.right, ch = c.bottom;
  const bool suspended = engine_suspended();
  RECT R{0, 0, cw, ch};
  if (piece_is_full_screen()) {
    // A piece as wide or high as the screen starts one border outside it, which hides the border.
    // While the engine is suspended it starts at 0.
    if (cw >= cx(SM_CXSCREEN)) x = suspended ? 0 : -i;
    if (ch >= cx(SM_CYSCREEN)) y = suspended ? 0 : -i;
    // With a menu bar but no title bar, the window starts one bar height above the screen,
    // suspended or not.
    if (!title && menu) y = -menu_bar_height();
    AdjustWindowRect(&R, style, FALSE);
    // Suspended, the content corner lands on x, y and the frame hangs outside; otherwise the
    // window's outer corner lands there.
    if (suspended) OffsetRect(&R, x, y);
    else OffsetRect(&R, x - R.left, y - R.top);
  } else {
    // The bar's height is taken out here because AdjustWindowRect, told of a menu, adds a menu row
    // again.
    if (menu) ch = overlay ? ch + 1 - menu_bar_height() : ch - menu_bar_height();
    R = RECT{0, 0, cw, ch};
    AdjustWindowRect(&R, style, menu);
    OffsetRect(&R, x - R.left, y - R.top);
  }
  // A minimised window has its menu and style brought up to date, but its size and place are left
  // alone.
  if (IsIconic(w)) return;
  int px = R.left, py = R.top, pw = R.right - R.left, ph = R.bottom - R.top;
  bool centre = false;
  // Smaller than the screen in either direction, the window may be centred. Otherwise a titled
  // window gets the screen plus its border all round: on 800 x 600 with a border of 4, it is 808 x
  // 608 at -4, -4.
  if (ph < cx(SM_CYSCREEN) || pw < cx(SM_CXSCREEN)) {
    centre = root_prop(kPropCentre) != 0 || !has;
  } else if (title) {
    px = py = -i;
    pw = cx(SM_CXSCREEN) + 2 * i;
    ph = cx(SM_CYSCREEN) + 2 * i;
  }
  if (only_if_changed) {
    RECT cur;
    GetWindowRect(w, &cur);
    // An unchanged size ends the call, so a window the user has moved stays where it is.
    if (cur.right - cur.left == pw && cur.bottom - cur.top == ph) return;
    if (!piece_is_full_screen() && has) {
      px = stored[0];
      py = stored[1];
    }
  }
  // Windows keeps the old frame after a style change until SWP_FRAMECHANGED makes it work the
  // frame out again.
  SetWindowPos(w, HWND{}, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!centre) window_move(w, px, py);
  window_set_size(w, pw, ph);
  // Centring reads the window's actual rectangle, so it has to follow the resize.
  if (centre) window_center_on_screen(w);
}

void presentation_title_bar(bool on) {
  HWND w = ui_main_window();
  if (!w) return;
  DWORD style = DWORD(GetWindowLongA(w, GWL_STYLE));
  RECT r;
  GetWindowRect(w, &r);
  // Only the top edge moves, by the caption less its border line: 20 and 1 give 19. The client
  // area thus stays in place on the screen.
  const int d = cx(SM_CYCAPTION) - cx(SM_CYBORDER);
  if (on && !(style & WS_DLGFRAME)) {
    style |= WS_DLGFRAME | WS_SYSMENU;
    r.top -= d;
  } else if (!on && (style & WS_DLGFRAME) && !GetMenu(w)) {
    style &= ~DWORD(WS_DLGFRAME | WS_SYSMENU);
    r.top += d;
  } else {
    return;
  }
  SetWindowLongA(w, GWL_STYLE, LONG(style));
  SetWindowPos(w, HWND{}, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void window_center_on_screen(HWND w) {
  if (!w) return;
  const DWORD style = DWORD(GetWindowLongA(w, GWL_STYLE));
  // The window can have a caption although the piece asks for no title bar, as
  // presentation_window_fit keeps one for a menu bar. `a` is that caption less one pixel. On a
  // 600-line screen with a = 19, a window 400 high goes to (581 - 400) / 2 = 90 instead of 100.
  const int a = !root_prop(kPropTitleBar) && (style & WS_CAPTION) == WS_CAPTION ? cx(SM_CYCAPTION) - 1 : 0;
  RECT r;
  GetWindowRect(w, &r);
  const int ww = r.right - r.left, wh = r.bottom - r.top;
  const int sw = cx(SM_CXSCREEN), sh = cx(SM_CYSCREEN) - a;
  RECT c{(sw - ww) / 2, a + (sh - wh) / 2, 0, 0};
  c.right = c.left + ww;
  c.bottom = c.top + wh;
  // Other windows are fitted to the main window; the main window itself is not measured against
  // itself.
  if (ui_main_window() != w) rect_keep_in_main(&c, false);
  window_move(w, c.left, c.top - a);
}

void window_recenter_on_display_change(HWND w) {
  if (root_prop(kPropCentre)) window_center_on_screen(w);
}

void placement_minmax(MINMAXINFO* info) {
  if (g.maximising) return;
  // Windows normally limits a window to about the screen's size; the larger limit lets
  // presentation_window_fit push the borders outside it.
  info->ptMaxSize = POINT{4096, 4096};
  info->ptMaxPosition.x -= cx(SM_CXFRAME);
  // Maximised for the task bar, the caption stays visible and just the frame lies above the
  // screen. Otherwise caption and menu bar are moved above it as well.
  if (g.maximised_for_taskbar) info->ptMaxPosition.y = -cx(SM_CYFRAME);
  else info->ptMaxPosition.y += 1 - menu_bar_height() - cx(SM_CYCAPTION) - cx(SM_CYFRAME);
  info->ptMinTrackSize = POINT{200, 50};
  info->ptMaxTrackSize = info->ptMaxSize;
}

POINT client_point_to_frame(POINT p, bool with_position) {
  const HWND w = ui_main_window();
  // Without a main window the point comes back unchanged.
  if (!w) return p;
  RECT f;
  window_frame_insets(w, &f);
  p.x += f.left;
  p.y += f.top;
  if (with_position) {
    RECT r;
    GetWindowRect(w, &r);
    p.x += r.left;
    p.y += r.top;
  }
  return p;
}

RECT client_rect_to_frame(RECT r, bool with_position, bool both_corners) {
  const POINT a = client_point_to_frame(POINT{r.left, r.top}, with_position);
  if (both_corners) {
    const POINT b = client_point_to_frame(POINT{r.right, r.bottom}, with_position);
    r.right = b.x;
    r.bottom = b.y;
  }
  r.left = a.x;
  r.top = a.y;
  return r;
}

bool node_rect_to_frame(uint32_t node, uint16_t tag, RECT* out, bool with_position, bool both_corners) {
  uint16_t len = 0;
  void* data = node_prop_lock(NodeId(node), tag, &len);
  if (!data) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  const bool ok = len >= 8;
  if (ok) {
    // The entry holds width and height, so they are added to x and y to get edges. `out` is
    // written only when the entry has its 8 bytes.
    const int x = le::i16(p), y = le::i16(p + 2);
    *out = client_rect_to_frame(RECT{x, y, x + le::i16(p + 4), y + le::i16(p + 6)}, with_position, both_corners);
  }
  node_prop_unlock(NodeId(node), tag, 0, data);
  return ok;
}

bool placement_caption_drag_refused() {
  if (!piece_is_full_screen()) return false;
  RECT c;
  piece_content_rect(&c);
  // For a full-screen piece the content top is -1, so with a caption and a menu of 20 each the
  // test is -1 < 38 and the drag is refused.
  return c.top < cx(SM_CYCAPTION) + cx(SM_CYMENU) - 2;
}

void presentation_window_move_client(int32_t left, int32_t top) {
  const HWND w = presentation_window();
  if (!w) return;
  RECT f;
  window_frame_insets(w, &f);
  // The subtraction is done in 64 bits because the values come from a script: a left of INT32_MIN
  // would overflow in 32 bits before it could be clamped.
  window_move(w, coord_clamp(int64_t(left) - f.left), coord_clamp(int64_t(top) - f.top));
}

void presentation_window_resize_client(int32_t width, int32_t height) {
  const bool bar = pmenu_bar_shown();
  int64_t h = height;
  if (bar && !root_prop(kPropMenuOverlay)) h += menu_bar_height();
  const HWND w = presentation_window();
  if (!w) return;
  RECT f;
  window_frame_insets(w, &f);
  // The bar is taken out of the top inset, since its height was added above when it does not
  // overlay the content. An overlaying bar therefore adds nothing to the window's height.
  if (bar) f.top -= menu_bar_height();
  window_set_size(w, coord_clamp(int64_t(width) + f.left + f.right), coord_clamp(h + f.top + f.bottom));
}

void presentation_window_place_service(int op, int32_t a, int32_t b) {
  switch (op) {
    case 0:
      // The metrics come first because the fit measures the caption and menu they change.
      piece_metrics_apply();
      presentation_window_fit(presentation_window() ? presentation_window() : ui_main_window(), a != 0); break;
    case 1: presentation_window_move_client(a, b); break;
    case 2: presentation_window_resize_client(a, b); break;
    default: break;
  }
}

// ---- the window's system variables ----------------------------------------------------------------
namespace {

constexpr int kVarWindowLeft = 8209, kVarWindowTop = 8307, kVarCursorX = 8239, kVarCursorY = 8240,
              kVarTargetIcon = 8408;

// Serves both WindowLeft and WindowTop, told apart by call.id; both read 0 when there is no
// presentation window.
void read_window_origin(const SysVarCall& call, ExprValue* out) {
  const HWND w = presentation_window();
  POINT p{0, 0};
  if (w) {
    ClientToScreen(w, &p);
    point_sub_screen_origin(&p);
  }
  value_set_int(call.id == kVarWindowLeft ? p.x : p.y, out);
}

void read_cursor(const SysVarCall& call, ExprValue* out) {
  POINT p{0, 0};
  GetCursorPos(&p);
  // With no presentation window the pointer stays in screen coordinates.
  if (const HWND w = presentation_window()) ScreenToClient(w, &p);
  point_add_screen_origin(&p);
  value_set_int(call.id == kVarCursorX ? p.x : p.y, out);
}

void read_target_icon(const SysVarCall&, ExprValue* out) { value_set_int(wizard_target_icon(), out); }

}  // namespace

void window_sysvars_install() {
  sysvar_rules_install(kVarWindowLeft, read_window_origin, nullptr);
  sysvar_rules_install(kVarWindowTop, read_window_origin, nullptr);
  sysvar_rules_install(kVarCursorX, read_cursor, nullptr);
  sysvar_rules_install(kVarCursorY, read_cursor, nullptr);
  sysvar_rules_install(kVarTargetIcon, read_target_icon, nullptr);
}
