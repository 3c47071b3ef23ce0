// Internal model of the software drawing layer, shared by the files of src/platform/gdi.
//
// Owns: the GDI object records (pens, brushes, bitmaps, regions, palettes, fonts) in one handle
// table, the device contexts in another, and the "target" view through which every drawing call
// reaches pixels. Promises: pixels are 0x00RRGGBB words; a monochrome bitmap stores 0x000000 for a
// 0 bit and 0xFFFFFF for a 1 bit, so raster operations work on both kinds alike; every write
// is clipped to the target's clip region (device coordinates) before it touches memory.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/pixels.h"
#include "platform/win32/gdi.h"

namespace gdi {

constexpr uint32_t kWhite = 0xFFFFFF;

// ---- regions: an owning wrapper of a pixman region -------------------------------------------
class Region {
 public:
  Region() { pixman_region32_init(&r_); }
  explicit Region(const RECT& rc);
  Region(const Region& o) {
    pixman_region32_init(&r_);
    pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
  }
  Region& operator=(const Region& o) {
    if (this != &o) pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
    return *this;
  }
  ~Region() { pixman_region32_fini(&r_); }
  pixman_region32_t* get() { return &r_; }
  const pixman_region32_t* get() const { return &r_; }
  void set_rect(const RECT& rc);
  void clear() { pixman_region32_clear(&r_); }
  void intersect(const Region& o) { pixman_region32_intersect(&r_, &r_, const_cast<pixman_region32_t*>(o.get())); }
  void intersect_rect(const RECT& rc);
  void subtract_rect(const RECT& rc);
  void unite_rect(const RECT& rc);
  void translate(int dx, int dy) { pixman_region32_translate(&r_, dx, dy); }
  bool empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&r_)); }
  bool contains(int x, int y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&r_), x, y, nullptr);
  }
  RECT box() const;
  int type() const;  // NULLREGION, SIMPLEREGION, COMPLEXREGION
  // The rectangles, top to bottom, left to right.
  const pixman_box32_t* rects(int* n) const {
    return pixman_region32_rectangles(const_cast<pixman_region32_t*>(&r_), n);
  }

 private:
  pixman_region32_t r_;
};

// ---- objects ---------------------------------------------------------------------------------
enum class Kind : uint8_t { Pen = OBJ_PEN, Brush = OBJ_BRUSH, Palette = OBJ_PAL, Font = OBJ_FONT,
                            Bitmap = OBJ_BITMAP, Region = OBJ_REGION };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  int selected = 0;      // how many DCs hold it
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  int style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  // BS_PATTERN: a copy of the bitmap's pixels (w x h, at most 8 x 8 as the display used them).
  bool mono = false;
  int pw = 0, ph = 0;
  std::vector<uint32_t> pattern;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  int w = 0, h = 0;
  int bpp = 32;  // 1 or 32 hold pixels; other depths exist for GetObject but cannot be selected
  bool mono() const { return bpp == 1; }
  PixelVector px;            // w * h, top row first
  uint32_t dc = 0;           // the memory DC it is selected into
  // Monochrome bitmaps as a transfer source: one byte a pixel (0 or 0xFF), made again whenever
  // the pixels may have changed (every drawing target, SetBitmapBits, SetDIBits bump `changes`).
  uint64_t changes = 0, plane_made = ~uint64_t(0);
  std::vector<uint8_t> plane;
  const uint8_t* mono_plane();
};

struct RegionObj : Object {
  RegionObj() : Object(Kind::Region) {}
  Region rgn;
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct FontFace;  // a realized face (text.cpp)
struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTA lf{};
  std::shared_ptr<FontFace> face;  // realized on first use
  // Realized at other device sizes, for DCs whose mapping scales logical units (height, width).
  std::vector<std::pair<std::pair<int, int>, std::shared_ptr<FontFace>>> scaled;
};

using ObjectTable = HandleTable<std::unique_ptr<Object>>;
ObjectTable& objects();
Object* object(uint32_t id);
template <class T>
T* object_as(uint32_t id, Kind k) {
  Object* o = object(id);
  return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
inline Pen* pen_of(HPEN h) { return object_as<Pen>(h.id, Kind::Pen); }
inline Brush* brush_of(HBRUSH h) { return object_as<Brush>(h.id, Kind::Brush); }
inline Bitmap* bitmap_of(HBITMAP h) { return object_as<Bitmap>(h.id, Kind::Bitmap); }
inline RegionObj* region_of(HRGN h) { return object_as<RegionObj>(h.id, Kind::Region); }
inline Palette* palette_of(HPALETTE h) { return object_as<Palette>(h.id, Kind::Palette); }
inline Font* font_of(HFONT h) { return object_as<Font>(h.id, Kind::Font); }
uint32_t add_object(std::unique_ptr<Object> o);

// ---- device contexts -------------------------------------------------------------------------
enum class DcKind : uint8_t { Memory, Window, Info, Meta };

struct DcState {
  COLORREF text = 0;
  COLORREF bk = kWhite;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int poly_fill = ALTERNATE;
  UINT align = 0;
  int char_extra = 0;
  int map_mode = MM_TEXT;
  POINT win_org{0, 0}, vp_org{0, 0};
  SIZE win_ext{1, 1}, vp_ext{1, 1};
  POINT brush_org{0, 0};
  POINT cur{0, 0};
  HPEN pen;
  HBRUSH brush;
  HFONT font;
  HBITMAP bitmap;
  HPALETTE palette;
  bool has_clip = false;
  Region clip;  // device coordinates
};

struct Dc {
  DcKind kind = DcKind::Memory;
  HWND hwnd;            // window DCs: the window (null: the whole screen)
  bool whole_window = false;
  DcState st;
  std::vector<DcState> saved;
  std::unique_ptr<Metafile, MetafileDeleter> meta;  // a recording DC's metafile
};

using DcTable = HandleTable<std::unique_ptr<Dc>>;
DcTable& dcs();
Dc* dc_of(HDC h);
HDC new_dc(DcKind kind, HWND hwnd, bool whole);
void free_dc(HDC h);

// ---- targets: where a DC's pixels are ----------------------------------------------------------
struct Target {
  uint32_t* px = nullptr;
  int stride = 0;
  int w = 0, h = 0;   // device extent (for window DCs: the area the DC may touch, in device coords)
  int ox = 0, oy = 0; // device (0,0) is surface pixel (ox, oy)
  bool mono = false;
  bool screen = false;
  Region clip;        // device coordinates: visible area intersected with the DC's clip region
  uint32_t* at(int x, int y) const { return px + (size_t)(y + oy) * stride + (x + ox); }
};
// Prepares the target of a DC; false when the DC cannot be drawn on. For screen targets the
// overlays (caret, cursor) are lifted while a ScreenDraw guard lives.
bool target_of(Dc* dc, Target* t);
// The same for a DC that is only read from (its bitmap's pixels stay as they are).
bool source_of(Dc* dc, Target* t);
// The visible area of a window DC in device coordinates and its offset on the screen. Set by the
// window DC code when it makes its first DC, so that memory-only users need no window manager.
extern bool (*window_dc_area)(Dc* dc, Region* vis, int* ox, int* oy);

// Lifts the caret and cursor from the screen for the guard's life and marks the drawn box dirty.
class ScreenDraw {
 public:
  explicit ScreenDraw(const Target& t);
  ~ScreenDraw();
  void touched(const RECT& device_rect);
  ScreenDraw(const ScreenDraw&) = delete;
  ScreenDraw& operator=(const ScreenDraw&) = delete;

 private:
  const Target& t_;
  bool active_;
  bool any_ = false;
  RECT box_{};
};

// ---- colours ---------------------------------------------------------------------------------
// A COLORREF (RGB, PALETTEINDEX or palette-relative) as the 0x00RRGGBB of the DC.
uint32_t resolve_color(const Dc* dc, COLORREF c);
inline uint32_t rgb_to_px(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF px_to_rgb(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}
// The monochrome value (0 or 0xFFFFFF) of a colour shown on a monochrome surface.
inline uint32_t mono_of(uint32_t px) {
  unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
  return r + g + b >= 384 ? kWhite : 0;
}
const std::vector<PALETTEENTRY>& default_palette_entries();

// ---- coordinates -----------------------------------------------------------------------------
POINT lp_to_dp(const Dc* dc, int x, int y);
POINT dp_to_lp(const Dc* dc, int x, int y);
// A logical rectangle as a normalised device rectangle.
RECT lrect_to_drect(const Dc* dc, int l, int t, int r, int b);
// Lengths (not positions) between logical and device units.
int lx_to_dx(const Dc* dc, int v);
int ly_to_dy(const Dc* dc, int v);
int dx_to_lx(const Dc* dc, int v);
int dy_to_ly(const Dc* dc, int v);
inline RECT make_rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
// a + b held within +-2^30 (callers' origins plus extents never overflow).
inline int add_sat(int64_t a, int64_t b) {
  int64_t v = a + b;
  return int(v < -(int64_t(1) << 30) ? -(1 << 30) : v > (int64_t(1) << 30) ? (1 << 30) : v);
}
inline bool rect_empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }
RECT rect_intersect(const RECT& a, const RECT& b);

// ---- raster operations -------------------------------------------------------------------------
// The pattern of a brush as seen on a target: solid, or a tile indexed from the brush origin.
struct PatternView {
  bool none = false;  // hollow brush: nothing is drawn
  bool solid = true;
  uint32_t color = 0;
  int w = 0, h = 0;
  std::vector<uint32_t> tile;
  int org_x = 0, org_y = 0;  // device coordinates of tile pixel (0,0)
  uint32_t at(int x, int y) const {
    if (solid) return color;
    int tx = (x - org_x) % w, ty = (y - org_y) % h;
    if (tx < 0) tx += w;
    if (ty < 0) ty += h;
    return tile[(size_t)ty * w + tx];
  }
};
PatternView pattern_for(const Dc* dc, const Target& t, HBRUSH brush);

// The ternary codes (the high byte of a raster operation) the drawing code uses itself.
inline constexpr uint8_t kRop3PatCopy = uint8_t(PATCOPY >> 16);
inline constexpr uint8_t kRop3SrcCopy = uint8_t(SRCCOPY >> 16);
inline constexpr uint8_t kRop3PatInvert = uint8_t(PATINVERT >> 16);
inline constexpr uint8_t kRop3DstInvert = uint8_t(DSTINVERT >> 16);

// Applies ternary raster operation `rop3` (the code's high byte) over a span of n pixels.
// p or s may be null when the operation does not read them.
void rop3_span(uint8_t rop3, uint32_t* d, const uint32_t* s, const uint32_t* p, int n, uint32_t mask);
bool rop3_uses_src(uint8_t rop3);
bool rop3_uses_pat(uint8_t rop3);
bool rop3_uses_dst(uint8_t rop3);
// The ternary code equivalent to a binary raster operation (R2_ code) with the pen as pattern.
uint8_t rop2_to_rop3(int rop2);

// Fills every clipped pixel of a device rectangle through rop3 with a pattern (no source).
void pat_rect(const Dc* dc, Target& t, ScreenDraw& sd, const RECT& drc, const PatternView& pat, uint8_t rop3);
// Writes the device pixels [x0, x1) of row y, clipped, through rop3 with a pattern.
void pat_span(Target& t, ScreenDraw& sd, int y, int x0, int x1, const PatternView& pat, uint8_t rop3);
// Writes the pixels set in a mask (w x h at device (x0, y0)) through rop3 with a pattern.
void pat_mask(Target& t, ScreenDraw& sd, int x0, int y0, int w, int h, const std::vector<uint8_t>& mask,
              const PatternView& pat, uint8_t rop3);

// A source image for transfers: pixels already in the destination's form.
struct SourceImage {
  const uint32_t* px = nullptr;
  int stride = 0;
  int w = 0, h = 0;
  bool mono = false;
  const uint8_t* valid = nullptr;  // when given (same stride): 0 marks pixels that draw nothing
  const uint8_t* plane = nullptr;  // monochrome sources: the same pixels a byte each (same stride)
  // An 8-bit indexed source instead of `px` (none of `valid` and `plane`): row r's indexes start at
  // idx + r * idx_stride (a negative step for rows stored bottom-up), each index a colour of `lut`.
  const uint8_t* idx = nullptr;
  ptrdiff_t idx_stride = 0;
  const uint32_t* lut = nullptr;
  // `px` holds a 32-bit DIB's rows as they are: their high bytes are dropped on the way. Only for
  // same-size copies (SRCCOPY, no mirroring, colour to colour).
  bool drop_high = false;
};
// Colours of n 8-bit indexes through a 256-entry table.
void map_indexes8(const uint32_t* lut, const uint8_t* idx, int n, uint32_t* out);
// Transfers source rectangle (sx, sy, sw, sh) to device rectangle (dx, dy, dw, dh) of the target
// (negative sizes mirror). Each destination pixel depends only on its place in the whole
// destination rectangle, so clipping never changes what a pixel receives.
void stretch_transfer(const Dc* dst_dc, Target& t, ScreenDraw& sd, int dx, int dy, int dw, int dh,
                      const SourceImage& src, uint32_t src_bk, int sx, int sy, int sw, int sh,
                      uint8_t rop3, int stretch_mode);

// ---- text (text.cpp) -------------------------------------------------------------------------
void text_shutdown();

// ---- overlays (caret.cpp) --------------------------------------------------------------------
void overlays_hide(const RECT& screen_rect);
void overlays_restore();
// A cursor from the bytes of a cursor image resource (hot spot, then a 1-bpp DIB of twice the
// height: XOR rows over AND rows); 0 when the bytes do not hold one.
uint32_t cursor_from_image(const uint8_t* p, size_t size);

}  // namespace gdi
