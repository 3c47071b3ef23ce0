// Carets and cursors: drawn by us on the virtual screen over what the windows drew.
//
// Owns: the one caret (owner window, shape, position, hide count) and the cursor (current image,
// display count, pointer position), and the "overlay" mechanism: both are drawn onto the screen
// with the pixels under them saved, and lifted again before any drawing touches the screen, so
// windows always draw onto (and read back) their own pixels.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/screen.h"
#include "platform/win32/window.h"
#include "platform/win32/resource.h"

namespace gdi {

// The screen position of a window's client origin; set by the caret calls (caret.cpp).
bool (*caret_client_origin)(HWND hwnd, POINT* org) = nullptr;

namespace {
// Pixels lifted from under one overlay. `under` holds the rows of `r` packed without gaps, and
// both mean something only while `drawn` is true.
struct Saved {
  bool drawn = false;
  RECT r{};
  std::vector<uint32_t> under;
};

struct CaretState {
  HWND owner;
  HBITMAP bmp;
  int w = 0, h = 0;
  POINT pos{0, 0};
  // A count, not a flag: each hide adds one and each show takes one off, so the caret needs as
  // many shows as it had hides.
  int hide = 1;  // visible while 0
  Saved saved;
};

struct CursorImage {
  int w = 0, h = 0;
  POINT hot{0, 0};
  std::vector<uint8_t> and_bits, xor_bits;  // one byte per pixel
  bool shared = false;  // built-in and resource cursors: DestroyCursor leaves them
};

struct CursorState {
  HandleTable<CursorImage> table;
  HCURSOR current;
  // The cursor is drawn while this is 0 or more; two hides from 0 give -2, and two shows are then
  // needed to bring it back.
  int count = 0;
  bool pointer_known = false;
  POINT pos{0, 0};
  Saved saved;
  // Handle ids of the built-in cursors made so far, indexed by position in kArts; 0 means not made
  // yet.
  uint32_t builtin[16] = {};
};

CaretState g_caret;
CursorState g_cursor;
// Number of open overlays_hide calls. The overlays can be on the screen only while it is 0.
int g_depth = 0;
bool g_suspended = false;

void mark(const RECT& r) { screen_mark_dirty(r); }

// Clips `want` to the screen, copies the pixels there into `s` and records the clipped rectangle.
// On false nothing was saved and the caller must not draw, since restore_under would have nothing
// to put back.
bool save_under(Saved& s, const RECT& want) {
  ScreenSurface& sc = screen_surface();
  RECT r = rect_intersect(want, RECT{0, 0, sc.width, sc.height});
  if (rect_empty(r) || !sc.pixels) return false;
  s.r = r;
  int w = r.right - r.left;
  s.under.resize((size_t)w * (r.bottom - r.top));
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(&s.under[(size_t)(y - r.top) * w], sc.pixels + (size_t)y * sc.stride + r.left, w * 4);
  s.drawn = true;
  return true;
}

void restore_under(Saved& s) {
  if (!s.drawn) return;
  ScreenSurface& sc = screen_surface();
  int w = s.r.right - s.r.left;
  // The screen may have become smaller or lost its pixels since the save. The saved block is then
  // dropped rather than written outside the surface.
  if (sc.pixels && s.r.right <= sc.width && s.r.bottom <= sc.height) {
    for (int y = s.r.top; y < s.r.bottom; ++y)
      std::memcpy(sc.pixels + (size_t)y * sc.stride + s.r.left, &s.under[(size_t)(y - s.r.top) * w], w * 4);
    mark(s.r);
  }
  s.drawn = false;
}

void draw_caret() {
  CaretState& c = g_caret;
  if (!c.owner || c.hide > 0 || !caret_client_origin) return;
  POINT org{0, 0};
  // The origin is asked for at every draw, so a caret whose window has moved lands in the new
  // place after the next hide and restore.
  if (!caret_client_origin(c.owner, &org)) return;
  RECT r{org.x + c.pos.x, org.y + c.pos.y, org.x + c.pos.x + c.w, org.y + c.pos.y + c.h};
  if (!save_under(c.saved, r)) return;
  ScreenSurface& sc = screen_surface();
  const Bitmap* b = bitmap_of(c.bmp);
  for (int y = c.saved.r.top; y < c.saved.r.bottom; ++y) {
    for (int x = c.saved.r.left; x < c.saved.r.right; ++x) {
      uint32_t m = kWhite;
      if (b) {
        // Offsets count from the unclipped rectangle, so a caret partly off the screen shows the
        // matching part of its bitmap. Pixels beyond the bitmap get 0, which XOR leaves as they
        // were; without a bitmap the whole block is inverted.
        int bx = x - r.left, by = y - r.top;
        m = (bx < b->w && by < b->h) ? b->px[(size_t)by * b->w + bx] : 0;
      }
      sc.pixels[(size_t)y * sc.stride + x] ^= m;
    }
  }
  mark(c.saved.r);
}

void draw_cursor() {
  CursorState& c = g_cursor;
  const CursorImage* img = c.table.lookup(c.current.id);
  if (!img || c.count < 0 || !c.pointer_known) return;
  RECT r{c.pos.x - img->hot.x, c.pos.y - img->hot.y, c.pos.x - img->hot.x + img->w, c.pos.y - img->hot.y + img->h};
  if (!save_under(c.saved, r)) return;
  ScreenSurface& sc = screen_surface();
  for (int y = c.saved.r.top; y < c.saved.r.bottom; ++y) {
    for (int x = c.saved.r.left; x < c.saved.r.right; ++x) {
      // The index counts from the unclipped `r`: with the pointer at x = 3 and a hot spot at 5,
      // r.left is -2, so screen column 0 shows image column 2.
      size_t i = (size_t)(y - r.top) * img->w + (x - r.left);
      uint32_t& p = sc.pixels[(size_t)y * sc.stride + x];
      // AND 0 with XOR 0 gives black, 0 with 1 white, 1 with 0 leaves the screen pixel, and 1 with
      // 1 inverts it.
      p = ((img->and_bits[i] ? p : 0) ^ (img->xor_bits[i] ? kWhite : 0)) & kWhite;
    }
  }
  mark(c.saved.r);
}

// Built-in cursor pictures: 'X' black, 'o' white, '~' inverted, anything else transparent.
struct Art {
  int id;
  int hx, hy;
  const char* rows[20];
};
// The order matters: builtin_cursor uses positions in this table as cache slots and names position
// 3 directly. Rows end at a null pointer, and a short row is transparent to its right.
const Art kArts[] = {
    {32512, 0, 0, {"X", "XX", "XoX", "XooX", "XoooX", "XooooX", "XoooooX", "XooooooX", "XoooooooX",
                   "XooooooooX", "XoooooXXXXX", "XooXooX", "XoX XooX", "XX  XooX", "X    XooX", "     XooX",
                   "      XooX", "      XXX", nullptr}},
    {32513, 4, 8, {"XXX XXX", "   X", "   X", "   X", "   X", "   X", "   X", "   X", "   X", "   X", "   X",
                   "   X", "   X", "   X", "   X", "XXX XXX", nullptr}},
    {32514, 5, 8, {"XXXXXXXXXXX", "XoooooooooX", " XoooooooX", " XoXoXoXoX", "  XoXoXoX", "   XoXoX",
                   "    XoX", "     X", "    XoX", "   XoooX", "  XoooooX", " XoooXoooX", " XooXoXooX",
                   "XooXoXoXooX", "XXXXXXXXXXX", nullptr}},
    {32515, 7, 7, {"       X", "       X", "       X", "       X", "       X", "       X", "", "XXXXXX   XXXXXX", "",
                   "       X", "       X", "       X", "       X", "       X", "       X", nullptr}},
    {32516, 5, 0, {"     X", "    XoX", "   XoooX", "  XoooooX", " XoooooooX", "XXXXoooXXXX", "   XoooX",
                   "   XoooX", "   XoooX", "   XoooX", "   XoooX", "   XoooX", "   XXXXX", nullptr}},
};

uint32_t make_cursor(CursorImage img) { return g_cursor.table.insert(std::move(img)); }

// Finds the picture for `id`, builds its image on first use and returns the cached handle after
// that. Ids that share a picture share one handle: 32640 to 32646 get entry 3, and other ids not
// in the table get entry 0.
uint32_t builtin_cursor(int id) {
  int slot = 0;
  const Art* art = &kArts[0];
  for (size_t i = 0; i < std::size(kArts); ++i) {
    if (kArts[i].id == id) {
      art = &kArts[i];
      slot = int(i);
    }
  }
  if (art == &kArts[0] && id != 32512) {
    // The sizing, hand and other shapes fall back to these pictures.
    if (id >= 32640 && id <= 32646) art = &kArts[3], slot = 3;
  }
  if (g_cursor.builtin[slot]) return g_cursor.builtin[slot];
  CursorImage img;
  img.w = img.h = 32;
  img.hot = POINT{art->hx, art->hy};
  img.shared = true;
  // AND 1 with XOR 0 is transparent, so only the characters of the picture need to be written.
  img.and_bits.assign(32 * 32, 1);
  img.xor_bits.assign(32 * 32, 0);
  for (int y = 0; art->rows[y] && y < 20; ++y) {
    for (int x = 0; art->rows[y][x] && x < 32; ++x) {
      char ch = art->rows[y][x];
      size_t i = (size_t)y * 32 + x;
      if (ch == 'X') img.and_bits[i] = 0, img.xor_bits[i] = 0;
      else if (ch == 'o') img.and_bits[i] = 0, img.xor_bits[i] = 1;
      else if (ch == '~') img.and_bits[i] = 1, img.xor_bits[i] = 1;
    }
  }
  g_cursor.builtin[slot] = make_cursor(std::move(img));
  return g_cursor.builtin[slot];
}
}  // namespace

// Hides nest, and only the outermost one touches the screen. The cursor is lifted first because it
// was drawn last: where the two overlap, its saved pixels contain the caret.
void overlays_hide(const RECT&) {
  if (g_depth++ > 0) return;
  restore_under(g_cursor.saved);
  restore_under(g_caret.saved);
}

void overlays_restore() {
  // A restore without a matching hide is ignored, and inner restores only count down. The caret is
  // drawn before the cursor, the reverse of the order in overlays_hide.
  if (g_depth == 0 || --g_depth > 0) return;
  if (g_suspended) return;
  draw_caret();
  draw_cursor();
}

// Re-draws the overlays after a change of their state.
static void overlays_refresh() {
  overlays_hide(RECT{});
  overlays_restore();
}

// For a screen target the overlays stay lifted for the lifetime of this object; for other targets
// it does nothing.
ScreenDraw::ScreenDraw(const Target& t) : t_(t), active_(t.screen) {
  if (active_) overlays_hide(RECT{});
}
ScreenDraw::~ScreenDraw() {
  if (!active_) return;
  // The box was gathered in target coordinates, so the target's offset is added to get screen
  // coordinates.
  if (any_) mark(RECT{box_.left + t_.ox, box_.top + t_.oy, box_.right + t_.ox, box_.bottom + t_.oy});
  overlays_restore();
}
// Grows one bounding box over all reported rectangles. The first is taken as it is, so that the
// initial value of box_ does not enter the union.
void ScreenDraw::touched(const RECT& r) {
  if (!active_ || rect_empty(r)) return;
  if (any_)
    UnionRect(&box_, &box_, &r);
  else
    box_ = r;
  any_ = true;
}

// ---- caret state (used by caret.cpp) -----------------------------------------------------------
void caret_set(HWND owner, HBITMAP bmp, int w, int h) {
  overlays_hide(RECT{});
  g_caret.owner = owner;
  g_caret.bmp = bmp;
  g_caret.w = w;
  g_caret.h = h;
  g_caret.pos = POINT{0, 0};
  // A new caret starts hidden and appears after one caret_show(true).
  g_caret.hide = 1;
  overlays_restore();
}
HWND caret_owner() { return g_caret.owner; }
void caret_destroy() {
  // The lift has to come before the reset, which also clears the saved pixels; otherwise a drawn
  // caret would stay on the screen with nothing left to remove it.
  overlays_hide(RECT{});
  g_caret = CaretState{};
  overlays_restore();
}
void caret_move(int x, int y) {
  overlays_hide(RECT{});
  g_caret.pos = POINT{x, y};
  overlays_restore();
}
POINT caret_pos() { return g_caret.pos; }
void caret_show(bool show) {
  overlays_hide(RECT{});
  // Extra shows are not stored up: the count stops at 0, so the next single hide always hides the
  // caret.
  if (show) g_caret.hide = std::max(g_caret.hide - 1, 0);
  else ++g_caret.hide;
  overlays_restore();
}
bool caret_visible() { return g_caret.owner && g_caret.hide == 0; }

}  // namespace gdi

using namespace gdi;

void gdi_cursor_moved(int x, int y) {
  overlays_hide(RECT{});
  g_cursor.pos = POINT{x, y};
  g_cursor.pointer_known = true;
  overlays_restore();
}
void gdi_window_destroyed(HWND hwnd) {
  if (hwnd && g_caret.owner == hwnd) caret_destroy();
}
// Gives the caret's rectangle unclipped and whether or not it is hidden; false if there is no
// caret or its window's origin can't be had.
bool gdi_caret_screen_rect(RECT* out) {
  const CaretState& c = g_caret;
  POINT org{0, 0};
  if (!out || !c.owner || !caret_client_origin || !caret_client_origin(c.owner, &org)) return false;
  *out = RECT{org.x + c.pos.x, org.y + c.pos.y, org.x + c.pos.x + c.w, org.y + c.pos.y + c.h};
  return true;
}
// Overlay state still changes while suspended, but nothing is drawn. Inside an outer hide, the new
// setting takes effect at the outermost restore.
void gdi_overlays_suspend(bool suspend) {
  overlays_hide(RECT{});
  g_suspended = suspend;
  overlays_restore();
}

namespace {
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// A cursor from the program's resources: a cursor directory (RT_GROUP_CURSOR) naming a cursor
// image (RT_CURSOR: hot spot, then a 1-bpp DIB twice the height, XOR rows over AND rows).
uint32_t resource_cursor(HINSTANCE inst, LPCSTR name) {
  HRSRC dir_res = FindResourceA(inst, name, RT_GROUP_CURSOR);
  if (!dir_res) return 0;
  const auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(inst, dir_res)));
  DWORD dir_size = SizeofResource(inst, dir_res);
  // The directory is a 6-byte header (type 2 for cursors, then the entry count) followed by
  // 14-byte entries, so 20 bytes is the least that holds one.
  if (!dir || dir_size < 6 + 14 || rd16(dir + 2) != 2 || rd16(dir + 4) == 0) return 0;
  // The image's resource id is the last field of an entry, at byte 12. The first entry is used,
  // whatever others follow.
  uint16_t id = rd16(dir + 6 + 12);
  HRSRC img_res = FindResourceA(inst, MAKEINTRESOURCEA(id), RT_CURSOR);
  if (!img_res) return 0;
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, img_res)));
  return p ? cursor_from_image(p, SizeofResource(inst, img_res)) : 0;
}
}  // namespace

// Builds a shared cursor from a hot spot (two 16-bit values) followed by a 1-bpp DIB, or returns 0
// if the header or size does not fit.
uint32_t gdi::cursor_from_image(const uint8_t* p, size_t size) {
  if (!p || size < 4 + 40) return 0;
  const uint8_t* bi = p + 4;
  uint32_t hsize = rd32(bi);
  int32_t w = int32_t(rd32(bi + 4)), h2 = int32_t(rd32(bi + 8));
  if (hsize < 40 || rd16(bi + 14) != 1 || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2) return 0;
  int h = h2 / 2;
  uint32_t colors = rd32(bi + 32) ? std::min<uint32_t>(rd32(bi + 32), 2) : 2;
  size_t stride = ((size_t(w) + 31) / 32) * 4;
  size_t bits_at = 4 + size_t(hsize) + 4 * colors;
  // bits_at is compared first so that the subtraction can't wrap. A 32 x 32 cursor with a 40-byte
  // header and two colours has its bits at 52 and needs 64 rows of 4 bytes, 308 bytes in all.
  if (bits_at > size || (size - bits_at) < stride * size_t(h2)) return 0;
  const uint8_t* xor_rows = p + bits_at;
  const uint8_t* and_rows = xor_rows + stride * h;
  CursorImage img;
  img.w = w;
  img.h = h;
  img.hot = POINT{std::min<int>(rd16(p), w - 1), std::min<int>(rd16(p + 2), h - 1)};
  img.shared = true;
  img.and_bits.resize(size_t(w) * h);
  img.xor_bits.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    size_t row = size_t(h - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < w; ++x) {
      int bit = 7 - (x & 7);
      img.xor_bits[size_t(y) * w + x] = (xor_rows[row + x / 8] >> bit) & 1;
      img.and_bits[size_t(y) * w + x] = (and_rows[row + x / 8] >> bit) & 1;
    }
  }
  return make_cursor(std::move(img));
}

HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  if (!inst) {
    // Without an instance only numeric ids from 32512 up name a built-in cursor; a string pointer
    // or a smaller number gives a null handle.
    if (v > 0xFFFF || v < 32512) return HCURSOR();
    return HCURSOR(builtin_cursor(int(v)));
  }
  // Loaded once per name; a program cursor stays for the run, as resources do.
  static std::vector<std::pair<std::string, uint32_t>> loaded;
  std::string key = v <= 0xFFFF ? "#" + std::to_string(v) : std::string(name);
  for (auto& [k, id] : loaded)
    if (k == key) return HCURSOR(id);
  uint32_t id = resource_cursor(inst, name);
  // Failures are not remembered, so a later call with the same name searches the resources again.
  if (id) loaded.emplace_back(key, id);
  return HCURSOR(id);
}

HCURSOR CreateCursor(HINSTANCE, int hx, int hy, int w, int h, const void* and_mask, const void* xor_mask) {
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || !and_mask || !xor_mask) return HCURSOR();
  CursorImage img;
  img.w = w;
  img.h = h;
  img.hot = POINT{std::clamp(hx, 0, w - 1), std::clamp(hy, 0, h - 1)};
  // Mask rows are padded to 16 bits, unlike the 32-bit rows of a DIB, and run top-down: a width of
  // 20 takes 4 bytes a row, a width of 10 takes 2.
  int stride = ((w + 15) / 16) * 2;
  const auto* a = static_cast<const uint8_t*>(and_mask);
  const auto* x = static_cast<const uint8_t*>(xor_mask);
  img.and_bits.resize((size_t)w * h);
  img.xor_bits.resize((size_t)w * h);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w; ++i) {
      size_t byte = (size_t)y * stride + i / 8;
      int bit = 7 - (i & 7);
      img.and_bits[(size_t)y * w + i] = (a[byte] >> bit) & 1;
      img.xor_bits[(size_t)y * w + i] = (x[byte] >> bit) & 1;
    }
  }
  return HCURSOR(make_cursor(std::move(img)));
}

BOOL DestroyCursor(HCURSOR c) {
  const CursorImage* img = g_cursor.table.lookup(c.id);
  if (!img) return FALSE;
  if (img->shared) return TRUE;  // built-in and resource cursors stay for the run
  // Deselecting first takes the picture off the screen; removing only the table entry would leave
  // it drawn until the next hide.
  if (g_cursor.current == c) SetCursor(HCURSOR());
  g_cursor.table.remove(c.id);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR c) {
  HCURSOR old = g_cursor.current;
  // A handle that is not in the table counts as null, which leaves no cursor drawn.
  if (c && !g_cursor.table.lookup(c.id)) c = HCURSOR();
  if (c == old) return old;
  g_cursor.current = c;
  overlays_refresh();
  return old;
}
HCURSOR GetCursor() { return g_cursor.current; }
int ShowCursor(BOOL show) {
  g_cursor.count += show ? 1 : -1;
  overlays_refresh();
  return g_cursor.count;
}

// Opens a hide that gdi_overlays_drop must close. Both use the same depth count as ScreenDraw, so
// drawing in between neither lifts nor redraws the overlays.
void gdi_overlays_lift() { overlays_hide(RECT{}); }
void gdi_overlays_drop() { overlays_restore(); }
