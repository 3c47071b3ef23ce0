// Bitmaps, brushes and pens as objects, and the transfers and fills: BitBlt, StretchBlt, PatBlt,
// FillRect, FrameRect, InvertRect, DrawFocusRect, FillRgn, InvertRgn, SetPixel, GetPixel and the
// flood fills.
//
// Promises: a transfer from a monochrome source gives 0 bits the destination's text colour and
// 1 bits its background colour; a transfer from a colour source to a monochrome destination
// makes the source's background colour 1 and everything else 0; pattern brushes tile from the
// DC's brush origin in device coordinates; FillRect and friends ignore the binary raster mode.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/gdi_internal.h"

namespace gdi {
namespace {
// Upper bound for one bitmap. Each pixel takes a 32-bit word whatever the depth, so this limit of
// 268,435,456 pixels amounts to 1 GiB.
constexpr size_t kMaxPixels = size_t(1) << 28;

// Allocates a bitmap with all pixels 0. An empty size becomes a 1 by 1 monochrome bitmap, so
// callers must read the depth from the object and not assume the one they asked for.
HBITMAP new_bitmap(int w, int h, int bpp) {
  if (w < 0 || h < 0) return HBITMAP();
  if (w == 0 || h == 0) w = h = 1, bpp = 1;
  // The product is formed in size_t because two large int values would overflow before the
  // comparison.
  if (size_t(w) * size_t(h) > kMaxPixels) return HBITMAP();
  auto b = std::make_unique<Bitmap>();
  b->w = w;
  b->h = h;
  b->bpp = bpp;
  b->px.assign(size_t(w) * h, 0);
  return HBITMAP(add_object(std::move(b)));
}

// Only a memory DC can be monochrome, through the bitmap selected into it. An invalid handle
// counts as colour.
bool dc_is_mono(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc || dc->kind != DcKind::Memory) return false;
  Bitmap* b = bitmap_of(dc->st.bitmap);
  return b && b->mono();
}

// Fallback colours for indices 0 to 30, used as long as no provider is set.
COLORREF sys_colors[31] = {
    RGB(192, 192, 192), RGB(0, 128, 128), RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),     RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),   RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),     RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(64, 64, 64),  RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(192, 192, 192), RGB(0, 0, 255),   RGB(16, 132, 208),  RGB(181, 181, 181), RGB(0, 0, 128),
    RGB(192, 192, 192)};
// Once set, the provider answers each query, including indices outside the table.
COLORREF (*g_sys_color)(int) = nullptr;

// A brush handle as FillRect takes it: a brush, or a system colour index + 1.
struct BrushRef {
  HBRUSH h;
  std::unique_ptr<Brush> temp;
};
// A live brush object is tried first, so a small number is read as a colour index only if no brush
// has that handle. Handle 6 then means index 5, which is white in the built-in table.
bool brush_ref(HBRUSH h, BrushRef* out) {
  if (brush_of(h)) {
    out->h = h;
    return true;
  }
  // The temporary brush belongs to the BrushRef and is not entered as an object, so there is no
  // handle to delete. The null h goes with it, and pattern_of looks at temp first.
  if (h.id >= 1 && h.id <= 31) {
    out->temp = std::make_unique<Brush>();
    out->temp->color = gdi_sys_color(int(h.id - 1));
    out->h = HBRUSH();
    return true;
  }
  return false;
}
PatternView pattern_of(const Dc* dc, const Target& t, BrushRef& r) {
  if (r.temp) {
    PatternView v;
    uint32_t c = resolve_color(dc, r.temp->color);
    // A monochrome target holds just two pixel values, so the colour is reduced to one of them
    // before it is used as a pattern.
    v.color = t.mono ? mono_of(c) : c;
    return v;
  }
  return pattern_for(dc, t, r.h);
}

// Common path of PatBlt, FillRect, FrameRect and InvertRect. Takes logical coordinates and
// converts them itself. The brush is checked only if the raster code uses one, which is why
// InvertRect may pass a null handle.
bool fill_device_rect(HDC hdc, const RECT& lrc, HBRUSH brush, uint8_t rop3) {
  Dc* dc = dc_of(hdc);
  Target t;
  BrushRef br;
  if (!dc || !target_of(dc, &t)) return false;
  if (rop3_uses_pat(rop3) && !brush_ref(brush, &br)) return false;
  RECT d = lrect_to_drect(dc, lrc.left, lrc.top, lrc.right, lrc.bottom);
  PatternView pat;
  if (rop3_uses_pat(rop3)) pat = pattern_of(dc, t, br);
  ScreenDraw sd(t);
  pat_rect(dc, t, sd, d, pat, rop3);
  return true;
}
}  // namespace
}  // namespace gdi

using namespace gdi;

COLORREF gdi_sys_color(int index) {
  if (g_sys_color) return g_sys_color(index);
  // An index outside the table gives 0, which is black.
  return index >= 0 && index < 31 ? sys_colors[index] : 0;
}
void gdi_set_sys_color_provider(COLORREF (*fn)(int index)) { g_sys_color = fn; }

// ---- bitmaps ---------------------------------------------------------------------------------
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  UINT depth = planes * bpp;
  // planes and bpp are tested one by one as well as multiplied, because the unsigned product can
  // wrap: 65536 times 65536 gives 0 and would pass the depth test alone.
  if (planes == 0 || planes > 32 || bpp > 32 || depth > 32) return HBITMAP();
  // A depth of 0 is treated as monochrome.
  int d = depth <= 1 ? 1 : int(depth);
  HBITMAP hb = new_bitmap(w, h, d);
  Bitmap* b = bitmap_of(hb);
  // The depth is read from the object, since new_bitmap may have turned an empty size into a
  // monochrome pixel. Other depths are created, but their initial bits are not loaded.
  if (b && bits && (b->bpp == 1 || b->bpp == 32)) {
    // Rows are padded to 16 bits, the layout SetBitmapBits expects: 17 monochrome pixels take (17
    // + 15) / 16 = 2 words, or 4 bytes a row.
    LONG size = ((b->w * b->bpp + 15) / 16) * 2 * b->h;
    SetBitmapBits(hb, DWORD(size), bits);
  }
  return hb;
}
HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return HBITMAP();
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}
HBITMAP CreateCompatibleBitmap(HDC hdc, int w, int h) {
  if (hdc && !dc_of(hdc)) return HBITMAP();  // null: compatible with the screen
  // With a memory DC the depth follows the bitmap selected at that moment, so a DC that holds a
  // monochrome bitmap yields a monochrome one.
  return new_bitmap(w, h, dc_is_mono(hdc) ? 1 : 32);
}
HBITMAP CreateDiscardableBitmap(HDC hdc, int w, int h) { return CreateCompatibleBitmap(hdc, w, h); }

LONG GetBitmapBits(HBITMAP hb, LONG size, LPVOID out) {
  Bitmap* b = bitmap_of(hb);
  if (!b || size < 0 || (b->bpp != 1 && b->bpp != 32)) return 0;
  LONG stride = ((b->w * b->bpp + 15) / 16) * 2;
  LONG total = stride * b->h;
  if (!out) return total;
  // Only whole rows are copied. A 10 by 4 monochrome bitmap has 2 bytes a row, so a size of 5
  // yields 2 rows and a result of 4.
  LONG rows = std::min<LONG>(size / stride, b->h);
  auto* o = static_cast<uint8_t*>(out);
  for (LONG y = 0; y < rows; ++y) {
    uint8_t* row = o + size_t(y) * stride;
    const uint32_t* s = &b->px[size_t(y) * b->w];
    if (b->mono()) {
      // Cleared first because the loop only sets bits; this also zeroes the padding.
      std::memset(row, 0, stride);
      for (int x = 0; x < b->w; ++x)
        if (s[x]) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else {
      for (int x = 0; x < b->w; ++x) {
        row[4 * x] = uint8_t(s[x]);
        row[4 * x + 1] = uint8_t(s[x] >> 8);
        row[4 * x + 2] = uint8_t(s[x] >> 16);
        row[4 * x + 3] = 0;
      }
    }
  }
  return rows * stride;
}
LONG SetBitmapBits(HBITMAP hb, DWORD size, const void* bits) {
  Bitmap* b = bitmap_of(hb);
  if (!b || !bits || (b->bpp != 1 && b->bpp != 32)) return 0;
  LONG stride = ((b->w * b->bpp + 15) / 16) * 2;
  // The unsigned size is capped before the cast, as a value above 0x7FFFFFFF would turn negative
  // and give a negative row count. Rows beyond the supplied data keep their old pixels.
  LONG rows = std::min<LONG>(LONG(std::min<DWORD>(size, 0x7FFFFFFF)) / stride, b->h);
  const auto* in = static_cast<const uint8_t*>(bits);
  ++b->changes;
  for (LONG y = 0; y < rows; ++y) {
    const uint8_t* row = in + size_t(y) * stride;
    uint32_t* d = &b->px[size_t(y) * b->w];
    for (int x = 0; x < b->w; ++x) {
      // The reverse of GetBitmapBits: a 1 bit is stored as kWhite and a 0 bit as 0. In the colour
      // case below, the fourth byte of each pixel is ignored.
      if (b->mono()) d[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? kWhite : 0;
      else d[x] = row[4 * x] | (row[4 * x + 1] << 8) | (uint32_t(row[4 * x + 2]) << 16);
    }
  }
  return rows * stride;
}

// ---- pens and brushes --------------------------------------------------------------------------
HPEN CreatePen(int style, int width, COLORREF c) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return HPEN();
  auto p = std::make_unique<Pen>();
  p->style = style;
  // Widths of zero or less become 1.
  p->width = std::max(width, 1);
  p->color = c;
  return HPEN(add_object(std::move(p)));
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : HPEN();
}
HBRUSH CreateSolidBrush(COLORREF c) {
  auto b = std::make_unique<Brush>();
  b->color = c;
  return HBRUSH(add_object(std::move(b)));
}
// Takes a copy of the pixels, so later changes to the bitmap, or its deletion, do not affect the
// brush. Of a larger bitmap only the top left 256 by 256 pixels are used.
HBRUSH CreatePatternBrush(HBITMAP hb) {
  Bitmap* src = bitmap_of(hb);
  if (!src || (src->bpp != 1 && src->bpp != 32)) return HBRUSH();
  auto b = std::make_unique<Brush>();
  b->style = BS_PATTERN;
  b->mono = src->mono();
  b->pw = std::min(src->w, 256);
  b->ph = std::min(src->h, 256);
  b->pattern.resize(size_t(b->pw) * b->ph);
  for (int y = 0; y < b->ph; ++y)
    std::copy_n(&src->px[size_t(y) * src->w], b->pw, &b->pattern[size_t(y) * b->pw]);
  // For a pattern brush this field holds the bitmap's handle, as lbHatch does in a LOGBRUSH.
  b->hatch = int(hb.id);
  return HBRUSH(add_object(std::move(b)));
}
// A hatch is stored as an 8 by 8 pattern with its ink and its white gaps already drawn, so it
// paints like any pattern brush. Style 4, for example, colours row 4 and column 4.
HBRUSH CreateHatchBrush(int hatch, COLORREF c) {
  if (hatch < 0 || hatch > 5) return HBRUSH();
  auto b = std::make_unique<Brush>();
  b->style = BS_PATTERN;
  b->pw = b->ph = 8;
  b->pattern.assign(64, kWhite);
  // The top byte of a COLORREF is a type mark and not part of the colour, so it is masked off.
  uint32_t ink = rgb_to_px(c & 0xFFFFFF);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (hatch) {
        case 0: on = y == 4; break;                         // horizontal
        case 1: on = x == 4; break;                         // vertical
        case 2: on = x == y; break;                         // forward diagonal
        case 3: on = x == 7 - y; break;                     // backward diagonal
        case 4: on = x == 4 || y == 4; break;               // cross
        case 5: on = x == y || x == 7 - y; break;           // diagonal cross
      }
      if (on) b->pattern[size_t(y) * 8 + x] = ink;
    }
  b->color = c;
  b->hatch = hatch;
  return HBRUSH(add_object(std::move(b)));
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return HBRUSH();
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: {
      auto b = std::make_unique<Brush>();
      b->style = BS_NULL;
      return HBRUSH(add_object(std::move(b)));
    }
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    // Here lbHatch carries a bitmap handle, not a hatch style.
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(uint32_t(lb->lbHatch)));
    default: return HBRUSH();
  }
}

// ---- transfers -------------------------------------------------------------------------------
BOOL StretchBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
  if (meta_recording(hdst)) {
    if (!rop3_uses_src(uint8_t(rop >> 16)))
      return meta_add(hdst, [=](HDC d) { return StretchBlt(d, x, y, w, h, HDC(), 0, 0, 0, 0, rop); });
    // A recording may be played after the source has changed or gone, so the source rectangle is
    // kept with it. Playback then reads from 0, 0 of the kept bitmap.
    HBITMAP kept = meta_keep_source(hdst, hsrc, sx, sy, sw, sh);
    if (!kept) return FALSE;
    return meta_add(hdst, [=](HDC d) {
      return meta_play_from(d, kept, [=](HDC t, HDC s) { return StretchBlt(t, x, y, w, h, s, 0, 0, sw, sh, rop); });
    });
  }
  Dc* dc = dc_of(hdst);
  Target t;
  if (!dc || !target_of(dc, &t)) return FALSE;
  // The ternary raster code sits in bits 16 to 23 of rop: SRCCOPY, 0x00CC0020, gives 0xCC.
  uint8_t code = uint8_t(rop >> 16);
  // Both corners are converted rather than the extent, so scaling and flipped axes of the mapping
  // are included. add_sat keeps x + w from overflowing.
  POINT a = lp_to_dp(dc, x, y), c = lp_to_dp(dc, add_sat(x, w), add_sat(y, h));
  if (!rop3_uses_src(code)) {
    PatternView pat;
    if (rop3_uses_pat(code)) pat = pattern_for(dc, t, dc->st.brush);
    ScreenDraw sd(t);
    // The corners can come out in either order after the mapping or with a negative extent;
    // pat_rect gets them sorted.
    pat_rect(dc, t, sd, RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)}, pat,
             code);
    return TRUE;
  }
  Dc* sdc = dc_of(hsrc);
  Target st;
  if (!sdc || !source_of(sdc, &st)) return FALSE;
  POINT sa = lp_to_dp(sdc, sx, sy), sc = lp_to_dp(sdc, add_sat(sx, sw), add_sat(sy, sh));
  ScreenDraw read_guard(st);
  ScreenDraw sd(t);
  SourceImage src{st.px, st.stride, st.w, st.h, st.mono};
  if (st.mono && sdc->kind == DcKind::Memory)
    if (Bitmap* sb = bitmap_of(sdc->st.bitmap)) src.plane = sb->mono_plane();
  // Adds the DC's offset within its pixel buffer. The extents keep their sign, which is how a
  // mirrored source is passed on.
  int ssx = sa.x + st.ox, ssy = sa.y + st.oy, ssw = sc.x - sa.x, ssh = sc.y - sa.y;
  std::vector<uint32_t> copy;
  if (st.px == t.px) {
    // Source and destination share pixels: read from a copy of the source rectangle.
    int x0 = std::max(std::min(ssx, ssx + ssw), 0), x1 = std::min(std::max(ssx, ssx + ssw), st.w);
    int y0 = std::max(std::min(ssy, ssy + ssh), 0), y1 = std::min(std::max(ssy, ssy + ssh), st.h);
    // No source pixel lies inside the image, so nothing is drawn, and the call still succeeds.
    if (x0 >= x1 || y0 >= y1) return TRUE;
    copy.resize(size_t(x1 - x0) * (y1 - y0));
    for (int r = y0; r < y1; ++r) std::copy_n(st.px + size_t(r) * st.stride + x0, x1 - x0, &copy[size_t(r - y0) * (x1 - x0)]);
    src = SourceImage{copy.data(), x1 - x0, x1 - x0, y1 - y0, st.mono};  // no plane: a copy
    // The source origin is now measured from the copy's corner. A source from 10 to 30 is copied
    // with x0 = 10 and starts at 0; one from -5 to 15 has x0 = 0 and keeps -5, so its outer part
    // stays outside.
    ssx -= x0;
    ssy -= y0;
  }
  stretch_transfer(dc, t, sd, a.x, a.y, c.x - a.x, c.y - a.y, src, resolve_color(sdc, sdc->st.bk), ssx, ssy, ssw, ssh,
                   code, dc->st.stretch_mode);
  return TRUE;
}

BOOL BitBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, DWORD rop) {
  Dc* sdc = dc_of(hsrc);
  Dc* dc = dc_of(hdst);
  if (!dc) return FALSE;
  // Such a code needs no source DC, so the null check for it follows only after this line.
  if (!rop3_uses_src(uint8_t(rop >> 16))) return PatBlt(hdst, x, y, w, h, rop);
  if (!sdc) return FALSE;
  // The source extent is the destination's, measured in the source's own units.
  POINT a = lp_to_dp(dc, x, y), c = lp_to_dp(dc, add_sat(x, w), add_sat(y, h));
  int sw = w, sh = h;
  if (sdc->st.map_mode != MM_TEXT || dc->st.map_mode != MM_TEXT) {
    // Subtracting the converted origin leaves a pure extent. If the source maps one unit to two
    // pixels, a destination 100 pixels wide gives sw = 50, which StretchBlt turns back into 100
    // pixels, so nothing is scaled. With MM_TEXT on both sides the extents are already equal.
    POINT p0 = dp_to_lp(sdc, 0, 0), p1 = dp_to_lp(sdc, c.x - a.x, c.y - a.y);
    sw = p1.x - p0.x;
    sh = p1.y - p0.y;
  }
  return StretchBlt(hdst, x, y, w, h, hsrc, sx, sy, sw, sh, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  uint8_t code = uint8_t(rop >> 16);
  // A code that reads a source is refused before recording, so it does not enter a metafile.
  if (rop3_uses_src(code)) return FALSE;
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return PatBlt(d, x, y, w, h, rop); });
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  return fill_device_rect(hdc, RECT{x, y, add_sat(x, w), add_sat(y, h)}, dc->st.brush, code) ? TRUE : FALSE;
}

namespace {
// A brush argument kept with a recording: a copy of a brush object (the caller may delete its
// own), or the value itself for a system colour.
std::function<BOOL(HDC)> with_brush(HBRUSH brush, std::function<BOOL(HDC, HBRUSH)> draw) {
  // Shared, because std::function needs a copyable callable and a unique_ptr could not be captured
  // by copy.
  std::shared_ptr<Brush> copy;
  if (Brush* b = brush_of(brush)) {
    copy = std::make_shared<Brush>();
    copy->style = b->style;
    copy->color = b->color;
    copy->hatch = b->hatch;
    copy->mono = b->mono;
    copy->pw = b->pw;
    copy->ph = b->ph;
    copy->pattern = b->pattern;
  }
  return [=](HDC d) {
    // No brush object was found at recording time, so the handle is passed on and read as a system
    // colour index at playback.
    if (!copy) return draw(d, brush);
    // Each playback gets its own brush object, made from the kept copy and deleted after the draw,
    // so repeated playback does not pile up handles.
    auto b = std::make_unique<Brush>();
    *b = *copy;
    // The new object is not selected into a DC yet, so its count starts at zero.
    b->selected = 0;
    HBRUSH h(add_object(std::move(b)));
    const BOOL ok = draw(d, h);
    DeleteObject(h);
    return ok;
  };
}
}  // namespace

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  if (!rc) return 0;
  if (meta_recording(hdc)) {
    // The rectangle is copied by value, since the caller's pointer need not be valid at playback.
    const RECT r = *rc;
    return meta_add(hdc, with_brush(brush, [=](HDC d, HBRUSH b) { return BOOL(FillRect(d, &r, b)); }));
  }
  return fill_device_rect(hdc, *rc, brush, kRop3PatCopy) ? 1 : 0;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  if (!rc || rc->right <= rc->left || rc->bottom <= rc->top) return 0;
  if (meta_recording(hdc)) {
    const RECT r = *rc;
    return meta_add(hdc, with_brush(brush, [=](HDC d, HBRUSH b) { return BOOL(FrameRect(d, &r, b)); }));
  }
  const RECT& r = *rc;
  // The side strips leave out the top and bottom rows, so corners are not painted twice. For 0, 0,
  // 10, 5 the rows 0 and 4 are full and the sides cover rows 1 to 3. At a height of 2 or less the
  // sides are empty and get skipped.
  RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                   {r.left, r.bottom - 1, r.right, r.bottom},
                   {r.left, r.top + 1, r.left + 1, r.bottom - 1},
                   {r.right - 1, r.top + 1, r.right, r.bottom - 1}};
  for (const RECT& e : edges)
    if (!rect_empty(e) && !fill_device_rect(hdc, e, brush, kRop3PatCopy)) return 0;
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
  if (!rc) return FALSE;
  if (meta_recording(hdc)) {
    const RECT r = *rc;
    return meta_add(hdc, [=](HDC d) { return InvertRect(d, &r); });
  }
  // This raster code only inverts the destination, so no brush is needed.
  return fill_device_rect(hdc, *rc, HBRUSH(), kRop3DstInvert) ? TRUE : FALSE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!rc || !dc || !target_of(dc, &t)) return FALSE;
  RECT d = lrect_to_drect(dc, rc->left, rc->top, rc->right, rc->bottom);
  int w = d.right - d.left, h = d.bottom - d.top;
  if (w <= 0 || h <= 0) return TRUE;
  // A dotted frame: every other pixel of the one-pixel border is inverted, each pixel once.
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      bool edge = yy == 0 || yy == h - 1 || xx == 0 || xx == w - 1;
      // The parity is taken from device coordinates, not from the rectangle's corner, so the dots
      // of frames at different places fall on one common grid. With the corner at 10, 20 the sum
      // is 30 and the corner pixel is inverted, while its right neighbour is not.
      if (edge && ((d.left + xx + d.top + yy) & 1) == 0) mask[size_t(yy) * w + xx] = 1;
    }
  PatternView white;
  // Combining with white by exclusive or flips the colour bits, so drawing the same frame again
  // removes it.
  white.color = kWhite;
  ScreenDraw sd(t);
  pat_mask(t, sd, d.left, d.top, w, h, mask, white, kRop3PatInvert);
  return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH brush) {
  Dc* dc = dc_of(hdc);
  RegionObj* r = region_of(hrgn);
  Target t;
  BrushRef br;
  // As with FillRect, the brush may be a system colour index + 1.
  if (!dc || !r || !target_of(dc, &t) || !brush_ref(brush, &br)) return FALSE;
  PatternView pat = pattern_of(dc, t, br);
  ScreenDraw sd(t);
  int n = 0;
  const pixman_box32_t* b = r->rgn.rects(&n);
  // The region's boxes are already in device coordinates, so they go to pat_rect without the
  // conversion that fill_device_rect makes.
  for (int i = 0; i < n; ++i) pat_rect(dc, t, sd, RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2}, pat, kRop3PatCopy);
  return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN hrgn) {
  Dc* dc = dc_of(hdc);
  RegionObj* r = region_of(hrgn);
  Target t;
  if (!dc || !r || !target_of(dc, &t)) return FALSE;
  ScreenDraw sd(t);
  int n = 0;
  const pixman_box32_t* b = r->rgn.rects(&n);
  // The pattern is an empty placeholder, since inverting the destination does not read it.
  for (int i = 0; i < n; ++i) pat_rect(dc, t, sd, RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2}, PatternView{}, kRop3DstInvert);
  return TRUE;
}

// ---- pixels ----------------------------------------------------------------------------------
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
  // While recording there is no pixel to report, so the requested colour is returned.
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return SetPixelV(d, x, y, c); }) ? c : CLR_INVALID;
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc || !target_of(dc, &t)) return CLR_INVALID;
  POINT p = lp_to_dp(dc, x, y);
  // This test also guards the direct access through t.at below, which must stay within the clip.
  if (!t.clip.contains(p.x, p.y)) return CLR_INVALID;
  uint32_t px = resolve_color(dc, c);
  if (t.mono) px = mono_of(px);
  ScreenDraw sd(t);
  *t.at(p.x, p.y) = px;
  // The pixel is written directly and not through pat_rect, so the changed area has to be reported
  // here.
  sd.touched(RECT{p.x, p.y, p.x + 1, p.y + 1});
  // Returns the colour actually stored, which can differ from c, for instance on a monochrome
  // target.
  return px_to_rgb(px);
}
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF c) { return SetPixel(hdc, x, y, c) != CLR_INVALID; }

COLORREF GetPixel(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc || !target_of(dc, &t)) return CLR_INVALID;
  POINT p = lp_to_dp(dc, x, y);
  if (!t.clip.contains(p.x, p.y)) return CLR_INVALID;
  ScreenDraw guard(t);
  return px_to_rgb(*t.at(p.x, p.y));
}

// Finds the whole area first and paints it afterwards with the DC's brush. It returns FALSE if the
// start pixel lies outside the clip or does not qualify.
BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF c, UINT type) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc || !target_of(dc, &t)) return FALSE;
  POINT p = lp_to_dp(dc, x, y);
  if (!t.clip.contains(p.x, p.y)) return FALSE;
  RECT box = t.clip.box();
  int w = box.right - box.left, h = box.bottom - box.top;
  uint32_t ref = resolve_color(dc, c);
  if (t.mono) ref = mono_of(ref);
  ScreenDraw sd(t);
  // A surface fill spreads over pixels equal to the reference colour; any other type spreads until
  // it meets that colour. The clip is tested first, so t.at is read only within it.
  auto inside = [&](int xx, int yy) {
    if (!t.clip.contains(xx, yy)) return false;
    uint32_t v = *t.at(xx, yy);
    return type == FLOODFILLSURFACE ? v == ref : v != ref;
  };
  if (!inside(p.x, p.y)) return FALSE;
  // The 4-connected area of the start pixel, found with a span stack.
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  std::vector<POINT> stack{p};
  while (!stack.empty()) {
    POINT q = stack.back();
    stack.pop_back();
    // A pixel can be pushed several times, from the rows above and below, before it is handled, so
    // the mask is checked again on removal.
    if (mask[size_t(q.y - box.top) * w + (q.x - box.left)] || !inside(q.x, q.y)) continue;
    // Grows the span left and right as far as pixels qualify; the whole run is then marked, and
    // its neighbours above and below are pushed.
    int l = q.x, r = q.x;
    while (l - 1 >= box.left && !mask[size_t(q.y - box.top) * w + (l - 1 - box.left)] && inside(l - 1, q.y)) --l;
    while (r + 1 < box.right && !mask[size_t(q.y - box.top) * w + (r + 1 - box.left)] && inside(r + 1, q.y)) ++r;
    for (int i = l; i <= r; ++i) {
      mask[size_t(q.y - box.top) * w + (i - box.left)] = 1;
      for (int dy : {-1, 1}) {
        int ny = q.y + dy;
        if (ny < box.top || ny >= box.bottom) continue;
        if (!mask[size_t(ny - box.top) * w + (i - box.left)] && inside(i, ny)) stack.push_back(POINT{i, ny});
      }
    }
  }
  PatternView pat = pattern_for(dc, t, dc->st.brush);
  // Painting waits until the search is done, because new pixels would change what inside reads; a
  // brush in the reference colour could mislead the search.
  pat_mask(t, sd, box.left, box.top, w, h, mask, pat, kRop3PatCopy);
  return TRUE;
}
BOOL FloodFill(HDC hdc, int x, int y, COLORREF c) { return ExtFloodFill(hdc, x, y, c, FLOODFILLBORDER); }

BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_rgn, RECT* update) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  RECT box{};
  GetClipBox(hdc, &box);
  RECT src = scroll ? *scroll : box;
  RECT lim = clip ? rect_intersect(*clip, box) : box;
  RECT from = rect_intersect(src, lim);
  // The target is the shifted source cut to the limits. For an area 0 to 100 and dy = -10, it
  // covers rows 0 to 90.
  RECT to = rect_intersect(RECT{from.left + dx, from.top + dy, from.right + dx, from.bottom + dy}, lim);
  if (!rect_empty(to)) {
    // The narrower clip is needed only for the copy; RestoreDC takes it back.
    int saved = SaveDC(hdc);
    IntersectClipRect(hdc, lim.left, lim.top, lim.right, lim.bottom);
    // Source and destination overlap in the same DC, which works because StretchBlt reads from a
    // copy when both share pixels. The source is the target moved back by dx, dy, so only the
    // visible part is read.
    BitBlt(hdc, to.left, to.top, to.right - to.left, to.bottom - to.top, hdc, to.left - dx, to.top - dy, SRCCOPY);
    RestoreDC(hdc, saved);
  }
  // Uncovered: what was in the scrolled area and received nothing.
  Region left(from);
  // In the example above, rows 90 to 100 remain and have to be redrawn by the caller.
  left.subtract_rect(to);
  if (RegionObj* r = region_of(update_rgn)) {
    // The update region is in device coordinates, as every region.
    RECT a = lrect_to_drect(dc, 0, 0, 0, 0);
    r->rgn = left;
    r->rgn.translate(a.left, a.top);
  }
  // left itself has not been moved, so the caller gets the bounding box in the DC's logical
  // coordinates, while the region above is in device coordinates.
  if (update) *update = left.box();
  return TRUE;
}
