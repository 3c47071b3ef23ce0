// DIBs and masks.
#include "presentation/image/dibutil.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/le_bytes.h"

namespace {

// Splits a packed DIB into header, colour table and rows, then draws it, derives palettes from it
// or builds one-bit masks. dib_parts comes first: the size arithmetic elsewhere relies on its
// range checks, and its pointers lead into the caller's block, which must outlive them. Masks by
// colour go through decode, where GDI draws the image, so compressed and palette forms need no
// reader here. The per-pixel flags that follow run top row first and are packed as a DIB or a
// device bitmap. bitmap_to_dib goes the other way.
constexpr int kOutOfMemory = 8;


// Needs 40 writable bytes at p. Negative sizes go out as their two's complement bits, so a
// top-down height survives the trip through dib_header_read.
void write_header(uint8_t* p, const BITMAPINFOHEADER& h) {
  le::put32(p, h.biSize);
  le::put32(p + 4, uint32_t(h.biWidth));
  le::put32(p + 8, uint32_t(h.biHeight));
  le::put16(p + 12, h.biPlanes);
  le::put16(p + 14, h.biBitCount);
  le::put32(p + 16, h.biCompression);
  le::put32(p + 20, h.biSizeImage);
  le::put32(p + 24, uint32_t(h.biXPelsPerMeter));
  le::put32(p + 28, uint32_t(h.biYPelsPerMeter));
  le::put32(p + 32, h.biClrUsed);
  le::put32(p + 36, h.biClrImportant);
}

// The header and table as one BITMAPINFO block for the drawing calls.
std::vector<uint8_t> info_of(const DibParts& d) {
  std::vector<uint8_t> info(40 + size_t(d.table_bytes));
  write_header(info.data(), d.h);
  // The stored header may be longer than 40 bytes, but only its first 40 are rebuilt here. The
  // drawing calls find the table by biSize, so it must name the 40 bytes after which the table is
  // copied.
  le::put32(info.data(), 40);
  if (d.table_bytes) std::memcpy(info.data() + 40, d.table, size_t(d.table_bytes));
  return info;
}

// A negative height means rows stored top first. Within the limits of dib_parts the negation
// cannot overflow.
int height_of(const DibParts& d) { return d.h.biHeight < 0 ? -d.h.biHeight : d.h.biHeight; }

// The image as 0x00RRGGBB pixels, top row first; empty when it cannot be drawn.
std::vector<uint32_t> decode(const DibParts& d) {
  const int w = d.h.biWidth, h = height_of(d);
  std::vector<uint32_t> px;
  HDC screen = GetDC(HWND{});
  HDC mem = CreateCompatibleDC(screen);
  // Made from the screen DC, because a bitmap compatible with a fresh memory DC would be
  // monochrome.
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(HWND{}, screen);
  HGDIOBJ old = mem && bmp ? SelectObject(mem, bmp) : HGDIOBJ{};
  if (old) {
    std::vector<uint8_t> info = info_of(d);
    if (StretchDIBits(mem, 0, 0, w, h, 0, 0, w, h, d.bits, reinterpret_cast<const BITMAPINFO*>(info.data()),
                      DIB_RGB_COLORS, SRCCOPY) > 0) {
      std::vector<uint8_t> raw(size_t(w) * h * 4);
      // The bitmap is taken out of the DC before its bits are read. Clearing old stops the
      // clean-up below from selecting a second time.
      SelectObject(mem, old);
      old = HGDIOBJ{};
      // The byte count must match four bytes per pixel exactly. On a screen with another pixel
      // size it differs, and the result stays empty, which callers treat as failure.
      if (GetBitmapBits(bmp, LONG(raw.size()), raw.data()) == LONG(raw.size())) {
        px.resize(size_t(w) * h);
        for (size_t i = 0; i < px.size(); ++i) px[i] = le::u32(raw.data() + 4 * i) & 0xFFFFFF;
      }
    }
    if (old) SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  if (bmp) DeleteObject(bmp);
  return px;
}

// Whether each pixel is a key pixel: a colour-table entry equal to the key for palette DIBs,
// pure white for the deeper forms.
std::vector<uint8_t> key_flags(const DibParts& d, COLORREF key, bool* ok) {
  std::vector<uint32_t> px = decode(d);
  *ok = !px.empty();
  // A COLORREF holds red in its low byte while decoded pixels hold it in the third, so the two
  // ends are swapped: key 0x0000FF (red) becomes 0xFF0000. Above 8 bits the key argument is not
  // looked at.
  const uint32_t k = d.h.biBitCount <= 8 ? (((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF)) : 0xFFFFFFu;
  std::vector<uint8_t> f(px.size());
  for (size_t i = 0; i < px.size(); ++i) f[i] = px[i] == k;
  return f;
}

// Takes flags with the top row first, w * h of them; a nonzero flag clears its bit to black. The
// extra row is the one that flag 0x8000 of bitmap_to_dib leaves out again.
HBITMAP mono_bitmap_of_flags(const std::vector<uint8_t>& set_black, int w, int h) {
  // One row taller than the image; the extra row is white.
  HBITMAP b = CreateBitmap(w, h + 1, 1, 1, nullptr);
  if (!b) return b;
  // Device bitmap rows are padded to 2 bytes, not to 4 as in a DIB: 17 pixels take 4 bytes, 16
  // take 2.
  const int stride = ((w + 15) / 16) * 2;
  // Everything starts white, padding and extra row included, so the loop only has to clear bits.
  // The leftmost pixel is the top bit: x = 10 clears 0x20 in byte 1.
  std::vector<uint8_t> rows(size_t(stride) * (h + 1), 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (set_black[size_t(y) * w + x]) rows[size_t(y) * stride + size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
  SetBitmapBits(b, DWORD(rows.size()), rows.data());
  return b;
}

}  // namespace

// Reads 40 bytes without checking any value; the caller must know that they are there.
BITMAPINFOHEADER dib_header_read(const uint8_t* p) {
  BITMAPINFOHEADER h{};
  h.biSize = le::u32(p);
  h.biWidth = le::i32(p + 4);
  h.biHeight = le::i32(p + 8);
  h.biPlanes = le::u16(p + 12);
  h.biBitCount = le::u16(p + 14);
  h.biCompression = le::u32(p + 16);
  h.biSizeImage = le::u32(p + 20);
  h.biXPelsPerMeter = le::i32(p + 24);
  h.biYPelsPerMeter = le::i32(p + 28);
  h.biClrUsed = le::u32(p + 32);
  h.biClrImportant = le::u32(p + 36);
  return h;
}

// Entries in the colour table, not colours in use. One-bit images have 2 whatever biClrUsed says;
// for 4 and 8 bits a zero or too large biClrUsed means the full table, so a 4-bit header stating
// 10 gives 10 and one stating 200 gives 16.
int dib_color_count(const BITMAPINFOHEADER& h) {
  const int bits = h.biBitCount;
  if (bits > 8) return 0;
  if (bits == 1) return 2;
  if (bits <= 4) return h.biClrUsed == 0 || h.biClrUsed > 15 ? 16 : int(h.biClrUsed);
  return h.biClrUsed == 0 || h.biClrUsed >= 256 ? 256 : int(h.biClrUsed);
}

int dib_color_table_size(const BITMAPINFOHEADER& h) {
  // With BI_BITFIELDS three 4-byte channel masks stand where the colours would be. Code that reads
  // the table as colours must therefore test the compression first.
  return h.biCompression == BI_BITFIELDS ? 12 : 4 * dib_color_count(h);
}

// A stated size wins unchecked, so callers that need the true size of plain rows clear biSizeImage
// first, as dib_parts does.
uint32_t dib_image_size(const BITMAPINFOHEADER& h) {
  if (h.biSizeImage) return h.biSizeImage;
  // Widened before negating, because the most negative 32-bit height has no positive counterpart
  // in 32 bits.
  const uint64_t rows = uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
  // Bits per row are rounded up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so 4
  // units or 16 bytes.
  const uint64_t n = ((uint64_t(h.biBitCount) * uint64_t(std::max<LONG>(h.biWidth, 0)) + 31) / 32) * 4 * rows;
  // Run-length data can outgrow the plain rows, so half as much again is allowed for when no size
  // is stated.
  const uint64_t total = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8 ? n * 3 / 2 : n;
  return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void colorref_to_rgbquad(COLORREF c, RGBQUAD* out) {
  out->rgbRed = uint8_t(c & 0xFF);
  out->rgbGreen = uint8_t((c >> 8) & 0xFF);
  out->rgbBlue = uint8_t((c >> 16) & 0xFF);
  out->rgbReserved = 0;
}

// Fills out with pointers into dib and copies no pixels. A false return can leave out partly
// filled, so its contents count only after true.
bool dib_parts(const uint8_t* dib, uint32_t size, DibParts* out) {
  *out = DibParts{};
  if (!dib || size < 40) return false;
  BITMAPINFOHEADER h = dib_header_read(dib);
  // The limit of 32767 each way keeps width times height within an int, which the flood fill needs
  // for its pixel indices. Zero height is refused, negative height is not.
  if (h.biSize < 40 || h.biSize > size || h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 ||
      h.biHeight > 32767 || h.biHeight < -32767)
    return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  const uint32_t table = uint32_t(dib_color_table_size(h));
  // Summed in 64 bits so that a huge biSize cannot wrap. Passing this test also keeps the
  // subtraction for bits_bytes from going below zero.
  if (uint64_t(h.biSize) + table > size) return false;
  out->h = h;
  out->table = dib + h.biSize;
  out->table_bytes = int(table);
  out->bits = out->table + table;
  out->bits_bytes = size - h.biSize - table;
  const bool rle = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8;
  if (!rle) {
    BITMAPINFOHEADER plain = h;
    // The stated size is set aside so that the rows are measured from width, height and depth. A
    // 10 x 10 image of 24 bits needs 32 * 10 = 320 bytes, whatever its header claims.
    plain.biSizeImage = 0;
    if (dib_image_size(plain) > out->bits_bytes) return false;
  } else {
    // The drawing calls read an RLE stream as far as its stated size (or a guessed one when it
    // states none): it is held to the bytes the block has, and an empty stream is refused.
    if (out->bits_bytes == 0) return false;
    if (h.biSizeImage == 0 || h.biSizeImage > out->bits_bytes) out->h.biSizeImage = out->bits_bytes;
  }
  return true;
}

// Answers 1 for drawn and 0 for failed or unusable input.
int dib_draw(HDC dc, MemHandle dib, const RECT& source, const RECT& target, DWORD rop) {
  DibParts d;
  if (!dc || !dib_parts(mem_addr_as<uint8_t>(dib), mem_handle_size(dib), &d)) return 0;
  // The source is cut to what the image has to the right of its left edge: asking for 100 columns
  // from column 10 of a 50-wide image gives 40. The target is not cut to match, so the picture
  // stretches.
  const int w = std::min<LONG>(source.right - source.left, d.h.biWidth - source.left);
  const int h = std::min<LONG>(source.bottom - source.top, height_of(d) - source.top);
  std::vector<uint8_t> info = info_of(d);
  const int rows = StretchDIBits(dc, target.left, target.top, target.right - target.left, target.bottom - target.top,
                                 source.left, source.top, w, h, d.bits, reinterpret_cast<const BITMAPINFO*>(info.data()),
                                 DIB_RGB_COLORS, rop);
  if (rows > 0) return 1;
  // No rows copied still counts as success when the target lies wholly outside the clipping
  // region, since there was nothing to draw.
  return rows == 0 && !RectVisible(dc, &target) ? 1 : 0;
}

int dib_map_to_palette(const DibParts& dib, uint16_t* out, int capacity, HPALETTE palette) {
  // Channel masks are not colours, so a BI_BITFIELDS image maps no entries. The return value is
  // the number written, which may be less than capacity.
  const int n = std::min(dib.h.biCompression == BI_BITFIELDS ? 0 : dib.table_bytes / 4, capacity);
  for (int i = 0; i < n; ++i) {
    const uint8_t* q = dib.table + 4 * i;
    // Table entries are stored blue, green, red, hence the reversed indices. Without a palette
    // each entry maps to 0.
    out[i] = uint16_t(palette ? GetNearestPaletteIndex(palette, RGB(q[2], q[1], q[0])) : 0);
  }
  return n;
}

// Null when the image has no colour table. Otherwise the new palette belongs to the caller.
HPALETTE dib_create_palette(const DibParts& dib) {
  const int n = dib.h.biCompression == BI_BITFIELDS ? 0 : dib.table_bytes / 4;
  if (n == 0) return HPALETTE{};
  return palette_from_log(palette_log_from_quads(reinterpret_cast<const RGBQUAD*>(dib.table), n));
}

namespace {
// Run-length encodings of index rows, bottom row first, as the compressed DIB forms store them.
void rle_encode(const std::vector<uint8_t>& idx, int w, int h, bool four, std::vector<uint8_t>* out) {
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = &idx[size_t(y) * w];
    for (int x = 0; x < w;) {
      int n = 1;
      while (x + n < w && n < 255 && row[x + n] == row[x]) ++n;
      out->push_back(uint8_t(n));
      out->push_back(four ? uint8_t((row[x] << 4) | row[x]) : row[x]);
      x += n;
    }
    out->push_back(0);
    // The pair 0, 0 ends a row and 0, 1 ends the bitmap; y == 0 is the last row written.
    out->push_back(y == 0 ? 1 : 0);
  }
  if (h == 0) out->insert(out->end(), {0, 1});
}
}  // namespace

MemHandle bitmap_to_dib(HBITMAP bitmap, int flags, int bits, HPALETTE palette) {
  BITMAP bm{};
  if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm)) return MemHandle{};
  int depth = bits ? bits : bm.bmPlanes * bm.bmBitsPixel;
  // Depths are rounded up to the next of 1, 4, 8 and 24, except that 32 comes down to 24. The
  // result thus never needs channel masks.
  depth = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  const int colours = depth == 1 ? 2 : depth == 4 ? 16 : depth == 8 ? 256 : 0;
  const int w = bm.bmWidth, h = (flags & 0x8000) ? bm.bmHeight - 1 : bm.bmHeight;
  if (w <= 0 || h <= 0) return MemHandle{};
  HDC screen = GetDC(HWND{});
  HPALETTE pal = palette ? palette : get_current_palette();
  // The palette must be in the DC while GetDIBits runs, since it turns a palette bitmap's indices
  // into colours. It is put back before the DC is released.
  HPALETTE oldpal = pal ? SelectPalette(screen, pal, FALSE) : HPALETTE{};
  if (pal) RealizePalette(screen);
  std::vector<uint8_t> info(40 + 4 * size_t(colours));
  BITMAPINFOHEADER hd{};
  hd.biSize = 40;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biPlanes = 1;
  hd.biBitCount = WORD(depth);
  hd.biClrUsed = hd.biClrImportant = DWORD(colours);
  write_header(info.data(), hd);
  const size_t stride = ((size_t(w) * depth + 31) / 32) * 4;
  std::vector<uint8_t> rows(stride * size_t(h));
  // The bitmap's rows from the top (flag 0x8000 leaves out its last row).
  const int got = GetDIBits(screen, bitmap, UINT(bm.bmHeight - h), UINT(h), rows.data(),
                            reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  if (oldpal) SelectPalette(screen, oldpal, FALSE);
  ReleaseDC(HWND{}, screen);
  if (got <= 0) return MemHandle{};
  // GetDIBits has written to the header and colour table. The fields that describe the block built
  // here are set again, so that they agree with the rows and table size.
  hd = dib_header_read(info.data());
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biBitCount = WORD(depth);
  hd.biCompression = BI_RGB;
  hd.biClrUsed = hd.biClrImportant = DWORD(colours);
  // Any of the low 15 flag bits asks for compression; 1-bit and 24-bit images ignore it, having no
  // run-length form.
  const bool compress = (flags & 0x7FFF) && (depth == 4 || depth == 8);
  std::vector<uint8_t> body = rows;
  if (compress) {
    std::vector<uint8_t> idx(size_t(w) * h);
    for (int y = 0; y < h; ++y) {  // stored rows are bottom-up
      const uint8_t* r = &rows[size_t(h - 1 - y) * stride];
      // Two 4-bit pixels share a byte, the left one in the high half.
      for (int x = 0; x < w; ++x) idx[size_t(y) * w + x] = depth == 8 ? r[x] : uint8_t((x & 1) ? r[x >> 1] & 15 : r[x >> 1] >> 4);
    }
    body.clear();
    rle_encode(idx, w, h, depth == 4, &body);
    hd.biCompression = depth == 4 ? BI_RLE4 : BI_RLE8;
  }
  hd.biSizeImage = uint32_t(body.size());
  std::vector<uint8_t> out(40 + 4 * size_t(colours) + body.size());
  write_header(out.data(), hd);
  std::memcpy(out.data() + 40, info.data() + 40, 4 * size_t(colours));
  std::memcpy(out.data() + 40 + 4 * size_t(colours), body.data(), body.size());
  return mem_handle_from_bytes(out.data(), uint32_t(out.size()));
}

MemHandle dib_from_dc_bitmap(HDC dc) {
  HBITMAP one = CreateBitmap(1, 1, 1, 1, nullptr);
  if (!one) return MemHandle{};
  // SelectObject returns what was selected before, so a throwaway bitmap reveals the DC's current
  // one. That one goes straight back, which also frees the throwaway for deletion.
  HGDIOBJ cur = SelectObject(dc, one);
  MemHandle out{};
  if (cur) {
    SelectObject(dc, cur);
    out = bitmap_to_dib(HBITMAP(cur.id), 0, 0, HPALETTE{});
  }
  DeleteObject(one);
  return out;
}

// flags has the top row first whatever top_down says; that argument decides only the stored row
// order and the sign of the height.
MemHandle dib_mono_from_flags(const uint8_t* flags, int w, int h, bool top_down) {
  const size_t stride = ((size_t(w) + 31) / 32) * 4;
  // 48 is the header plus two table entries. Starting from zero leaves unset pixels and row
  // padding black.
  std::vector<uint8_t> out(48 + stride * size_t(h), 0);
  BITMAPINFOHEADER hd{};
  hd.biSize = 40;
  hd.biWidth = w;
  hd.biHeight = top_down ? -h : h;
  hd.biPlanes = 1;
  hd.biBitCount = 1;
  hd.biSizeImage = uint32_t(stride * size_t(h));
  hd.biClrUsed = hd.biClrImportant = 2;
  write_header(out.data(), hd);
  const uint8_t table[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  std::memcpy(out.data() + 40, table, 8);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out.data() + 48 + stride * size_t(top_down ? y : h - 1 - y);
    for (int x = 0; x < w; ++x)
      if (flags[size_t(y) * w + x]) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  return mem_handle_from_bytes(out.data(), uint32_t(out.size()));
}

int dib_mask_by_key_color(const DibParts& dib, MemHandle* out, COLORREF key, bool keep) {
  *out = MemHandle{};
  bool ok = false;
  std::vector<uint8_t> f = key_flags(dib, key, &ok);
  if (!ok) return kOutOfMemory;
  // Kept as made, the monochrome image reads key pixels black; otherwise they read white.
  if (keep)
    for (auto& v : f) v = !v;
  *out = dib_mono_from_flags(f.data(), dib.h.biWidth, height_of(dib), dib.h.biHeight < 0);
  return *out ? 0 : kOutOfMemory;
}

// Gives 0 with a null mask when there is no background to clear, so callers must look at *out as
// well as the result.
int dib_mask_by_flood_fill(const DibParts& dib, MemHandle* out, COLORREF key, COLORREF keep) {
  *out = MemHandle{};
  bool ok = false;
  std::vector<uint8_t> f = key_flags(dib, key, &ok);
  if (!ok) return kOutOfMemory;
  const int w = dib.h.biWidth, h = height_of(dib);
  // The key pixels 4-connected to the border are the background.
  std::vector<uint8_t> bg(f.size(), 0);
  std::vector<int> stack;
  // A pixel is marked when pushed, not when popped, so it enters the stack at most once and the
  // fill ends.
  auto seed = [&](int x, int y) {
    const size_t i = size_t(y) * w + x;
    if (f[i] && !bg[i]) {
      bg[i] = 1;
      stack.push_back(int(i));
    }
  };
  for (int x = 0; x < w; ++x) seed(x, 0), seed(x, h - 1);
  for (int y = 0; y < h; ++y) seed(0, y), seed(w - 1, y);
  if (stack.empty()) return 0;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    // Undoes y * w + x: with w = 10, index 37 is x = 7, y = 3. The edge tests below keep a step
    // sideways from wrapping into the neighbouring row.
    const int x = i % w, y = i / w;
    if (x > 0) seed(x - 1, y);
    if (x + 1 < w) seed(x + 1, y);
    if (y > 0) seed(x, y - 1);
    if (y + 1 < h) seed(x, y + 1);
  }
  // The background is normally set, that is white. A keep colour of pure white swaps the two, so
  // the background comes out black.
  if ((keep & 0xFFFFFF) == 0xFFFFFF)
    for (auto& v : bg) v = !v;
  *out = dib_mono_from_flags(bg.data(), w, h, dib.h.biHeight < 0);
  return *out ? 0 : kOutOfMemory;
}

HBITMAP dib_mono_from_key(const DibParts& dib, COLORREF key) {
  bool ok = false;
  std::vector<uint8_t> f = key_flags(dib, key, &ok);
  if (!ok) return HBITMAP{};
  return mono_bitmap_of_flags(f, dib.h.biWidth, height_of(dib));
}

// Works on the stored indices without drawing, so colours play no part. Compressed images are
// refused because rows are found here by a fixed stride.
MemHandle dib_mono_from_8bit(MemHandle dib) {
  DibParts d;
  if (!dib_parts(mem_addr_as<uint8_t>(dib), mem_handle_size(dib), &d) || d.h.biBitCount != 8 ||
      d.h.biCompression != BI_RGB)
    return MemHandle{};
  const int w = d.h.biWidth, h = height_of(d);
  const size_t stride = ((size_t(w) * 8 + 31) / 32) * 4;
  std::vector<uint8_t> f(size_t(w) * h);
  const bool top_down = d.h.biHeight < 0;
  for (int y = 0; y < h; ++y) {
    // Bottom-up images store the last row first, so row y sits at h - 1 - y. dib_parts has already
    // made sure that all h rows lie within the block.
    const uint8_t* row = d.bits + stride * size_t(top_down ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = row[x] != 0;
  }
  return dib_mono_from_flags(f.data(), w, h, top_down);
}

HBITMAP dib_to_mono_bitmap(const DibParts& dib, bool invert) {
  std::vector<uint32_t> px = decode(dib);
  if (px.empty()) return HBITMAP{};
  std::vector<uint8_t> black(px.size());
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t p = px[i];
    const int lum = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
    // The plain sum of the channels is compared with 384: grey 128 just reaches it, grey 127 gives
    // 381 and pure red only 255, so both are black.
    const bool white = lum >= 3 * 128;
    // Without invert, dark pixels get the flag that clears their bit; with invert, light ones do.
    black[i] = white == invert;
  }
  return mono_bitmap_of_flags(black, dib.h.biWidth, height_of(dib));
}
