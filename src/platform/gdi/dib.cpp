// DIB parsing and decoding, and the calls that move DIB pixels: SetDIBits, GetDIBits,
// CreateDIBitmap, StretchDIBits and SetDIBitsToDevice.
//
// Promises: rows are bottom-up unless the height is negative, each padded to 4 bytes; a source
// rectangle's y counts from the bottom row of a bottom-up DIB; DIB colours reaching a
// monochrome bitmap become white when they are nearer white than black.
#include "platform/gdi/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/gdi/gdi_internal.h"

namespace gdi {

namespace {
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t expand_channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  uint32_t c = (v & mask) >> shift;
  if (bits >= 8) return c >> (bits - 8);
  uint32_t r = 0;
  for (int have = 0; have < 8; have += bits) r = (r << bits) | c;  // replicate the bits
  int total = ((8 + bits - 1) / bits) * bits;
  return (r >> (total - 8)) & 0xFF;
}
}  // namespace

bool dib_parse(const BITMAPINFO* info, size_t info_size, UINT usage, const Dc* dc, DibFormat* f) {
  if (!info || info_size < 40) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(info);
  uint32_t hsize = rd32(p);
  if (hsize < 40 || hsize > info_size) return false;
  int32_t w = int32_t(rd32(p + 4)), h = int32_t(rd32(p + 8));
  int bpp = rd16(p + 14);
  uint32_t comp = rd32(p + 16), size_image = rd32(p + 20), clr_used = rd32(p + 32);
  if (w <= 0 || h == 0 || h == std::numeric_limits<int32_t>::min()) return false;
  if (w > 65535 || std::abs(h) > 65535) return false;
  f->width = w;
  f->height = std::abs(h);
  f->top_down = h < 0;
  f->bpp = bpp;
  f->compression = int(comp);
  switch (bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  bool ok_comp = comp == BI_RGB || (comp == BI_RLE8 && bpp == 8) || (comp == BI_RLE4 && bpp == 4) ||
                 (comp == BI_BITFIELDS && (bpp == 16 || bpp == 32));
  if (!ok_comp) return false;
  if ((comp == BI_RLE8 || comp == BI_RLE4) && f->top_down) return false;
  f->stride = ((size_t(w) * bpp + 31) / 32) * 4;
  f->image_size = f->stride * f->height;
  if (comp == BI_RLE8 || comp == BI_RLE4) {
    // A run-length stream is bounded by its stated size. Without one the decoder stops at the
    // end-of-bitmap mark, and at the longest stream an image of this size needs (every pixel a
    // run of one, every row ended): callers that state no size must hold a well-formed stream.
    f->image_size = size_image ? size_image : 2 * size_t(w) * f->height + 2 * size_t(f->height) + 2;
  }
  size_t table_at = hsize;
  if (comp == BI_BITFIELDS) {
    const uint8_t* m = p + 40;
    if (hsize < 52) {
      if (info_size - hsize < 12) return false;
      m = p + hsize;
      table_at = hsize + 12;
    }
    for (int i = 0; i < 3; ++i) f->masks[i] = rd32(m + 4 * i);
  } else if (bpp == 16) {
    f->masks[0] = 0x7C00, f->masks[1] = 0x03E0, f->masks[2] = 0x001F;
  } else if (bpp == 32) {
    f->masks[0] = 0xFF0000, f->masks[1] = 0xFF00, f->masks[2] = 0xFF;
  }
  f->colors.clear();
  if (bpp <= 8) {
    uint32_t max = 1u << bpp;
    uint32_t n = clr_used ? std::min(clr_used, max) : max;
    size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
    if (info_size != SIZE_MAX && (info_size - table_at) / entry < n) return false;
    const uint8_t* t = p + table_at;
    f->colors.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (usage == DIB_PAL_COLORS) {
        f->colors[i] = resolve_color(dc, PALETTEINDEX(rd16(t + 2 * i)));
      } else {
        const uint8_t* q = t + 4 * i;
        f->colors[i] = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
      }
    }
  }
  return true;
}

namespace {
// RLE streams are decoded whole into indexes (bottom-up rows), then mapped through the table.
void decode_rle(const DibFormat& f, const uint8_t* bits, size_t size, std::vector<uint8_t>* idx,
                std::vector<uint8_t>* set) {
  const int w = f.width, h = f.height;
  idx->assign(size_t(w) * h, 0);
  set->assign(size_t(w) * h, 0);
  bool rle4 = f.compression == BI_RLE4;
  size_t i = 0;
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](int v) {
    if (x < w && y < h) {
      (*idx)[size_t(y) * w + x] = uint8_t(v);
      (*set)[size_t(y) * w + x] = 1;
    }
    ++x;
  };
  while (i + 1 < size && y < h) {
    uint8_t count = bits[i], value = bits[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(rle4 ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) break;
      x += bits[i];
      y += bits[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      size_t bytes = rle4 ? (value + 1) / 2 : value;
      size_t avail = std::min(bytes, size - i);
      for (int k = 0; k < value; ++k) {
        size_t b = rle4 ? size_t(k / 2) : size_t(k);
        if (b >= avail) break;
        put(rle4 ? ((k & 1) ? bits[i + b] & 0x0F : bits[i + b] >> 4) : bits[i + b]);
      }
      if (avail < bytes) break;
      i += (bytes + 1) & ~size_t(1);
    }
  }
}
}  // namespace

bool dib_decode_rows(const DibFormat& f, const uint8_t* bits, size_t bits_size, int row0, int row1,
                     std::vector<uint32_t>* out, std::vector<uint8_t>* written) {
  if (written) written->clear();
  row0 = std::max(row0, 0);
  row1 = std::min(row1, f.height);
  if (row0 >= row1 || !bits) return false;
  const int w = f.width;
  out->resize(size_t(w) * (row1 - row0));
  auto color = [&](unsigned i) { return i < f.colors.size() ? f.colors[i] : 0u; };
  if (f.compression == BI_RLE8 || f.compression == BI_RLE4) {
    std::vector<uint8_t> idx, set;
    decode_rle(f, bits, std::min(bits_size, f.image_size ? f.image_size : bits_size), &idx, &set);
    if (written) written->resize(out->size());
    for (int r = row0; r < row1; ++r) {
      size_t from = size_t(f.height - 1 - r) * w, to = size_t(r - row0) * w;
      uint32_t* dst = &(*out)[to];
      for (int x = 0; x < w; ++x) dst[x] = color(idx[from + x]);
      if (written) std::copy_n(&set[from], w, &(*written)[to]);
    }
    return true;
  }
  uint32_t lut[256];
  if (f.bpp == 8)
    for (int i = 0; i < 256; ++i) lut[i] = color(unsigned(i));
  for (int r = row0; r < row1; ++r) {
    size_t stored = f.top_down ? size_t(r) : size_t(f.height - 1 - r);
    uint32_t* dst = &(*out)[size_t(r - row0) * w];
    if (stored * f.stride + f.stride > bits_size) {  // rows beyond the block read as index 0
      std::fill(dst, dst + w, color(0));
      continue;
    }
    const uint8_t* s = bits + stored * f.stride;
    switch (f.bpp) {
      case 1: {
        const uint32_t c0 = color(0), c1 = color(1);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
          unsigned b = s[x >> 3];
          for (int k = 0; k < 8; ++k) dst[x + k] = (b >> (7 - k)) & 1 ? c1 : c0;
        }
        for (; x < w; ++x) dst[x] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
        break;
      }
      case 4:
        for (int x = 0; x < w; ++x) dst[x] = color((x & 1) ? s[x >> 1] & 0x0F : s[x >> 1] >> 4);
        break;
      case 8:
        map_indexes8(lut, s, w, dst);
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          uint32_t v = rd16(s + 2 * x);
          dst[x] = (expand_channel(v, f.masks[0]) << 16) | (expand_channel(v, f.masks[1]) << 8) |
                   expand_channel(v, f.masks[2]);
        }
        break;
      case 24:
        for (int x = 0; x < w; ++x) {
          const uint8_t* q = s + 3 * x;
          dst[x] = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
        }
        break;
      case 32:
        if (f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF) {
          for (int x = 0; x < w; ++x) dst[x] = rd32(s + 4 * x) & kWhite;
        } else {
          for (int x = 0; x < w; ++x) {
            uint32_t v = rd32(s + 4 * x);
            dst[x] = (expand_channel(v, f.masks[0]) << 16) | (expand_channel(v, f.masks[1]) << 8) |
                     expand_channel(v, f.masks[2]);
          }
        }
        break;
    }
  }
  return true;
}

// The colour table GetDIBits writes for a depth, and the nearest entry of a colour.
static std::vector<uint32_t> table_for(int bpp, const Dc* dc, bool mono_src) {
  std::vector<uint32_t> t;
  if (bpp == 1) return {0, kWhite};
  const auto& sys = default_palette_entries();
  auto pe = [](const PALETTEENTRY& e) { return (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue; };
  if (bpp == 4) {
    static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                     0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    return std::vector<uint32_t>(vga, vga + 16);
  }
  (void)mono_src;
  const Palette* p = dc ? palette_of(dc->st.palette) : nullptr;
  if (p && !p->stock) {
    for (const auto& e : p->entries) t.push_back(pe(e));
    t.resize(256, 0);
    return t;
  }
  // The default 256-colour table: the 20 static colours at both ends, a colour cube between.
  t.assign(256, 0);
  for (int i = 0; i < 10; ++i) t[i] = pe(sys[i]);
  for (int i = 0; i < 10; ++i) t[246 + i] = pe(sys[10 + i]);
  int k = 10;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) t[k++] = (uint32_t(r * 51) << 16) | (uint32_t(g * 51) << 8) | uint32_t(b * 51);
  for (int i = 0; k < 246; ++i, ++k) t[k] = uint32_t(8 + i * 9) * 0x010101u;
  return t;
}

static unsigned nearest_index(const std::vector<uint32_t>& t, uint32_t px) {
  unsigned best = 0;
  long bd = -1;
  for (unsigned i = 0; i < t.size(); ++i) {
    long dr = long((t[i] >> 16) & 0xFF) - long((px >> 16) & 0xFF);
    long dg = long((t[i] >> 8) & 0xFF) - long((px >> 8) & 0xFF);
    long db = long(t[i] & 0xFF) - long(px & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    if (bd < 0 || d < bd) bd = d, best = i;
    if (d == 0) break;
  }
  return best;
}

static size_t info_bytes_of(const BITMAPINFO* info) {
  (void)info;
  return SIZE_MAX;  // the API does not tell the size of the block; the header's own fields bound it
}

// A copy of a DIB's header with its colour table (or masks) and of its bits, as sized by the
// header; false when the sizes are out of reason.
static bool dib_copy(const BITMAPINFO* info, UINT usage, const DibFormat& f, const void* bits,
                     std::vector<uint8_t>* head, std::vector<uint8_t>* data) {
  const uint32_t hsize = info->bmiHeader.biSize;
  if (hsize < 40 || hsize > 1024) return false;
  size_t table = 0;
  if (f.bpp <= 8) {
    const uint32_t used = info->bmiHeader.biClrUsed;
    table = size_t(used && used <= 256u ? used : 1u << f.bpp) * (usage == DIB_PAL_COLORS ? 2 : 4);
  } else if (f.compression == BI_BITFIELDS && hsize == 40) {
    table = 12;
  }
  const size_t size = f.image_size ? f.image_size : f.stride * size_t(f.height);
  if (size > (size_t(1) << 28)) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(info);
  head->assign(p, p + hsize + table);
  data->assign(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + size);
  return true;
}

}  // namespace gdi

using namespace gdi;

int SetDIBits(HDC hdc, HBITMAP hbmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Bitmap* b = bitmap_of(hbmp);
  DibFormat f;
  if (!b || !bits || !dib_parse(info, info_bytes_of(info), usage, dc_of(hdc), &f)) return 0;
  if (b->bpp != 1 && b->bpp != 32) return 0;
  bool rle = f.compression == BI_RLE8 || f.compression == BI_RLE4;
  DibFormat part = f;
  if (!rle && !f.top_down) {
    if (start >= UINT(f.height)) return 0;
    lines = std::min<UINT>(lines, UINT(f.height) - start);
    part.height = int(lines);
  } else {
    start = 0;
    lines = UINT(f.height);
  }
  if (lines == 0) return 0;
  std::vector<uint32_t> px;
  std::vector<uint8_t> written;
  if (!dib_decode_rows(part, static_cast<const uint8_t*>(bits), rle ? f.image_size : part.stride * part.height, 0,
                       part.height, &px, &written))
    return 0;
  ++b->changes;
  for (int r = 0; r < part.height; ++r) {
    // row r of the part (top first) is scanline start + part.height - 1 - r from the bottom
    int scan = f.top_down ? r : int(start) + part.height - 1 - r;
    int y = f.top_down ? r : f.height - 1 - scan;
    if (y < 0 || y >= b->h) continue;
    int n = std::min(b->w, f.width);
    uint32_t* dst = &b->px[size_t(y) * b->w];
    const uint32_t* src = &px[size_t(r) * f.width];
    const uint8_t* set = written.empty() ? nullptr : &written[size_t(r) * f.width];
    for (int x = 0; x < n; ++x)
      if (!set || set[x]) dst[x] = b->mono() ? mono_of(src[x]) : src[x];
  }
  return int(lines);
}

int GetDIBits(HDC hdc, HBITMAP hbmp, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage) {
  Bitmap* b = bitmap_of(hbmp);
  Dc* dc = dc_of(hdc);
  if (!b || !info || info->bmiHeader.biSize < 40) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount == 0) {
    // First call: the bitmap's own format.
    h.biWidth = b->w;
    h.biHeight = b->h;
    h.biPlanes = 1;
    h.biBitCount = WORD(b->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(((size_t(b->w) * b->bpp + 31) / 32) * 4 * b->h);
    h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
    h.biClrUsed = h.biClrImportant = 0;
    if (!bits) return 1;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return 0;
  if (h.biCompression == BI_BITFIELDS && bpp != 16 && bpp != 32) return 0;
  bool top_down = h.biHeight < 0;
  h.biWidth = b->w;
  h.biHeight = top_down ? -b->h : b->h;
  h.biPlanes = 1;
  size_t stride = ((size_t(b->w) * bpp + 31) / 32) * 4;
  h.biSizeImage = DWORD(stride * b->h);
  std::vector<uint32_t> table;
  auto* colors = reinterpret_cast<uint8_t*>(info) + h.biSize;
  if (bpp <= 8) {
    table = table_for(bpp, dc, b->mono());
    h.biClrUsed = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      if (usage == DIB_PAL_COLORS) {
        uint16_t v = uint16_t(i);
        std::memcpy(colors + 2 * i, &v, 2);
      } else {
        uint8_t q[4] = {uint8_t(table[i]), uint8_t(table[i] >> 8), uint8_t(table[i] >> 16), 0};
        std::memcpy(colors + 4 * i, q, 4);
      }
    }
  } else if (h.biCompression == BI_BITFIELDS) {
    uint32_t m[3] = {bpp == 16 ? 0xF800u : 0xFF0000u, bpp == 16 ? 0x07E0u : 0xFF00u, bpp == 16 ? 0x001Fu : 0xFFu};
    std::memcpy(colors, m, 12);
  }
  if (!bits) return 1;
  if (start >= UINT(b->h)) return 0;
  lines = std::min<UINT>(lines, UINT(b->h) - start);
  auto* out = static_cast<uint8_t*>(bits);
  std::unordered_map<uint32_t, unsigned> cache;
  auto index_of = [&](uint32_t px) {
    if (bpp == 1) return b->mono() ? (px ? 1u : 0u) : (mono_of(px) ? 1u : 0u);
    auto it = cache.find(px);
    if (it != cache.end()) return it->second;
    unsigned i = nearest_index(table, px);
    cache.emplace(px, i);
    return i;
  };
  for (UINT k = 0; k < lines; ++k) {
    int scan = int(start + k);                       // from the bottom
    int y = b->h - 1 - scan;                         // bitmap row
    size_t stored = top_down ? size_t(y) : size_t(k); // place in the caller's block
    uint8_t* row = out + stored * stride;
    const uint32_t* src = &b->px[size_t(y) * b->w];
    if (bpp == 32) {
      // Pixels go out as they are, their high byte 0.
      for (int x = 0; x < b->w; ++x) {
        const uint32_t px = src[x] & kWhite;
        std::memcpy(row + 4 * size_t(x), &px, 4);
      }
      continue;
    }
    std::memset(row, 0, stride);
    for (int x = 0; x < b->w; ++x) {
      uint32_t px = src[x];
      switch (bpp) {
        case 1: row[x >> 3] |= uint8_t(index_of(px) << (7 - (x & 7))); break;
        case 4: row[x >> 1] |= uint8_t(index_of(px) << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = uint8_t(index_of(px)); break;
        case 16: {
          uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, bl = px & 0xFF;
          uint16_t v = h.biCompression == BI_BITFIELDS ? uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3))
                                                       : uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3));
          row[2 * x] = uint8_t(v);
          row[2 * x + 1] = uint8_t(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = uint8_t(px);
          row[3 * x + 1] = uint8_t(px >> 8);
          row[3 * x + 2] = uint8_t(px >> 16);
          break;
        case 32:
          row[4 * x] = uint8_t(px);
          row[4 * x + 1] = uint8_t(px >> 8);
          row[4 * x + 2] = uint8_t(px >> 16);
          row[4 * x + 3] = 0;
          break;
      }
    }
  }
  return int(lines);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header || header->biSize < 40 || header->biWidth <= 0 || header->biHeight == 0) return HBITMAP();
  int w = header->biWidth, h = std::abs(header->biHeight);
  HBITMAP bmp = CreateCompatibleBitmap(hdc, w, h);
  if (!bmp) return bmp;
  if ((init & CBM_INIT) && bits && info) SetDIBits(hdc, bmp, 0, UINT(h), bits, info, usage);
  return bmp;
}

namespace {
// Draws source rows of a DIB, given in top-down numbering of the whole image, into a DC.
int draw_dib(HDC hdc, int x, int y, int w, int h, const DibFormat& f, const uint8_t* bits, size_t bits_size,
             int sx, int sy_top, int sw, int sh, DWORD rop) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc || !target_of(dc, &t)) return 0;
  uint8_t code = uint8_t(rop >> 16);
  POINT a = lp_to_dp(dc, x, y), c = lp_to_dp(dc, add_sat(x, w), add_sat(y, h));
  int r0 = std::min(sy_top, sy_top + sh), r1 = std::max(sy_top, sy_top + sh);
  r0 = std::max(r0, 0);
  r1 = std::min(r1, f.height);
  // Decoded rows go to buffers kept between calls: every pixel is written before it is read, so
  // they are never cleared.
  static std::vector<uint32_t> px;
  static std::vector<uint8_t> written;
  // Uncompressed 8-bit rows that all lie inside the block are read as indexes where they are.
  uint32_t lut[256];
  const bool indexed = r0 < r1 && f.bpp == 8 && f.compression == BI_RGB && f.stride >= size_t(f.width) &&
                       size_t(f.height) * f.stride <= bits_size;
  // Uncompressed top-down 32-bit rows copied at their own size are read where they are.
  const bool direct = r0 < r1 && code == kRop3SrcCopy && f.bpp == 32 && f.compression == BI_RGB && f.top_down &&
                      !t.mono && sw > 0 && sh > 0 && c.x - a.x == sw && c.y - a.y == sh &&
                      f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF &&
                      f.stride == size_t(f.width) * 4 && size_t(f.height) * f.stride <= bits_size &&
                      reinterpret_cast<uintptr_t>(bits) % alignof(uint32_t) == 0;
  if (indexed) {
    for (int i = 0; i < 256; ++i) lut[i] = size_t(i) < f.colors.size() ? f.colors[size_t(i)] : 0u;
  } else if (direct) {
  } else if (r0 < r1 && rop3_uses_src(code)) {
    if (!dib_decode_rows(f, bits, bits_size, r0, r1, &px, &written)) return 0;
  } else if (rop3_uses_src(code)) {
    return 0;
  }
  ScreenDraw sd(t);
  SourceImage src{px.data(), f.width, f.width, r1 - r0, false, written.empty() ? nullptr : written.data()};
  if (direct) {
    src = SourceImage{reinterpret_cast<const uint32_t*>(bits) + size_t(r0) * size_t(f.width), f.width, f.width, r1 - r0,
                      false};
    src.drop_high = true;
  }
  if (indexed) {
    // Row 0 of the source is image row r0 (counted from the top).
    const ptrdiff_t step = f.top_down ? ptrdiff_t(f.stride) : -ptrdiff_t(f.stride);
    const size_t first = f.top_down ? size_t(r0) : size_t(f.height - 1 - r0);
    src = SourceImage{nullptr, f.width, f.width, r1 - r0, false};
    src.idx = bits + first * f.stride;
    src.idx_stride = step;
    src.lut = lut;
  }
  // Rows outside [r0, r1) lie outside the image: the source rectangle is shifted into the
  // decoded block, so the transfer leaves them undrawn.
  stretch_transfer(dc, t, sd, a.x, a.y, c.x - a.x, c.y - a.y, src, 0xFFFFFFFFu, sx, sy_top - r0, sw, sh, code,
                   dc->st.stretch_mode);
  return std::abs(sh);
}
}  // namespace

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  DibFormat f;
  if (!bits || !dib_parse(info, info_bytes_of(info), usage, dc_of(hdc), &f)) return 0;
  if (meta_recording(hdc)) {
    // The header, its table and the bits go with the recording.
    std::vector<uint8_t> head, data;
    if (!dib_copy(info, usage, f, bits, &head, &data)) return 0;
    const int lines = std::abs(sh);
    return meta_add(hdc, [=](HDC d) {
      return StretchDIBits(d, x, y, w, h, sx, sy, sw, sh, data.data(), reinterpret_cast<const BITMAPINFO*>(head.data()),
                           usage, rop) != 0;
    }) ? lines : 0;
  }
  if (sw == 0 || sh == 0 || w == 0 || h == 0) return 0;
  constexpr int kLimit = 1 << 28;
  for (int v : {sx, sy, sw, sh})
    if (v > kLimit || v < -kLimit) return 0;
  // A bottom-up DIB counts the source's y from its bottom row.
  int top = f.top_down ? sy : f.height - (sy + sh);
  if (!f.top_down && sh < 0) top = f.height - sy;  // mirrored source: the rectangle still spans |sh| rows
  size_t size = f.image_size ? f.image_size : f.stride * f.height;
  int r = draw_dib(hdc, x, y, w, h, f, static_cast<const uint8_t*>(bits), size, sx, top, sw, sh, rop);
  return r ? std::abs(sh) : 0;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  DibFormat f;
  if (!bits || !dib_parse(info, info_bytes_of(info), usage, dc_of(hdc), &f)) return 0;
  if (meta_recording(hdc)) {
    std::vector<uint8_t> head, data;
    if (!dib_copy(info, usage, f, bits, &head, &data)) return 0;
    return meta_add(hdc, [=](HDC d) {
      return SetDIBitsToDevice(d, x, y, w, h, sx, sy, start, lines, data.data(),
                               reinterpret_cast<const BITMAPINFO*>(head.data()), usage) != 0;
    }) ? int(lines) : 0;
  }
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return 0;
  if (std::abs(int64_t(sx)) > (1 << 28) || std::abs(int64_t(sy)) > (1 << 28) || start > (1u << 28)) return 0;
  int W = int(w), H = int(h);
  if (f.top_down || f.compression == BI_RLE8 || f.compression == BI_RLE4) {
    int top = f.top_down ? sy : f.height - (sy + H);
    size_t size = f.image_size ? f.image_size : f.stride * f.height;
    return draw_dib(hdc, x, y, W, H, f, static_cast<const uint8_t*>(bits), size, sx, top, W, H, SRCCOPY) ? int(lines) : 0;
  }
  // The block holds scanlines start .. start + lines - 1, counted from the bottom.
  if (lines == 0 || start >= UINT(f.height)) return 0;
  lines = std::min<UINT>(lines, UINT(f.height) - start);
  int a = std::max(sy, int(start)), b = std::min(sy + H, int(start + lines));
  if (a >= b) return int(lines);
  DibFormat part = f;
  part.height = int(lines);
  int src_top = int(lines) - (b - int(start));  // top row of [a, b) in the block
  int dest_y = y + (sy + H - b);
  draw_dib(hdc, x, dest_y, W, b - a, part, static_cast<const uint8_t*>(bits), part.stride * part.height, sx, src_top,
           W, b - a, SRCCOPY);
  return int(lines);
}
