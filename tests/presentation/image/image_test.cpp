// The bitmap cache, palettes on the true-colour screen and on a given palette device, packed
// DIB sizing and the key-colour and flood-fill masks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/le_bytes.h"
#include "platform/gdi/screen.h"
#include "presentation/image/bmcache.h"
#include "presentation/image/dibutil.h"
#include "presentation/image/palette.h"

namespace {

HBITMAP colour_bitmap(int w = 4, int h = 4) { return CreateBitmap(w, h, 1, 32, nullptr); }

BitmapCacheEntry entry(int32_t key, int16_t sub, bool mask = false) {
  BitmapCacheEntry e;
  e.key = key;
  e.sub = sub;
  e.image = colour_bitmap();
  if (mask) e.mask = CreateBitmap(4, 4, 1, 1, nullptr);
  return e;
}

class BitmapCache : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_init(64, 64);
    ASSERT_TRUE(bitmap_cache_init(40));
    ASSERT_TRUE(dc_pair_open(&dcs));
  }
  void TearDown() override {
    dc_pair_close(&dcs);
    bitmap_cache_term();
  }
  bool has(int32_t key, int16_t sub) {
    BitmapCacheEntry e;
    if (!bitmap_cache_get(key, sub, &dcs, &e)) return false;
    bitmap_cache_unselect(e, &dcs);
    return true;
  }
  DcPair dcs;
};

TEST_F(BitmapCache, FullCacheEvictsTheLeastRecentlyUsed) {
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(bitmap_cache_put(entry(i, 0)), 1);
  // Every entry but key 7 is used again, so key 7 is the oldest.
  for (int i = 1; i <= 40; ++i)
    if (i != 7) ASSERT_TRUE(has(i, 0));
  ASSERT_EQ(bitmap_cache_put(entry(100, 0)), 1);
  EXPECT_EQ(bitmap_cache_count(), 40);
  EXPECT_FALSE(has(7, 0));
  EXPECT_TRUE(has(100, 0));
  EXPECT_TRUE(has(1, 0));
}

TEST_F(BitmapCache, ReplaceRetireRemoveAndFlush) {
  ASSERT_EQ(bitmap_cache_put(entry(5, 0)), 1);
  BitmapCacheEntry again = entry(5, 0, true);
  ASSERT_EQ(bitmap_cache_put(again), 1);
  EXPECT_EQ(bitmap_cache_count(), 1);
  BitmapCacheEntry got;
  ASSERT_TRUE(bitmap_cache_get(5, 0, &dcs, &got));
  EXPECT_EQ(got.image, again.image);
  EXPECT_EQ(got.mask, again.mask);
  EXPECT_EQ(got.size, 4u * 16 + 4u * 2);  // 4 rows of 16 bytes, 4 rows of 2 bytes
  bitmap_cache_unselect(got, &dcs);

  // Retiring (k, 0) with (k, 3) present leaves one (k, 0) holding the former (k, 3) bitmaps.
  BitmapCacheEntry three = entry(5, 3);
  ASSERT_EQ(bitmap_cache_put(three), 1);
  bitmap_cache_retire(5);
  EXPECT_EQ(bitmap_cache_count(), 1);
  ASSERT_TRUE(bitmap_cache_get(5, 0, &dcs, &got));
  EXPECT_EQ(got.image, three.image);
  bitmap_cache_unselect(got, &dcs);

  ASSERT_EQ(bitmap_cache_put(entry(6, 1)), 1);
  ASSERT_EQ(bitmap_cache_put(entry(6, 2)), 1);
  ASSERT_EQ(bitmap_cache_put(entry(4, 2)), 1);
  bitmap_cache_remove_key(6);
  EXPECT_FALSE(has(6, 1));
  EXPECT_FALSE(has(6, 2));
  EXPECT_TRUE(has(4, 2));
  EXPECT_EQ(bitmap_cache_flush(), 1);
  EXPECT_EQ(bitmap_cache_count(), 0);
  EXPECT_EQ(bitmap_cache_total_bytes(), 0u);
  EXPECT_EQ(bitmap_cache_oldest_use(), 0xFFFFFFFFu);
  EXPECT_EQ(bitmap_cache_flush(), 0);
}

TEST_F(BitmapCache, UnselectableEntriesAreDroppedNotHandedOut) {
  BitmapCacheEntry a = entry(1, 0), b = entry(2, 0, true);
  ASSERT_EQ(bitmap_cache_put(a), 1);
  ASSERT_EQ(bitmap_cache_put(b), 1);
  // Another DC holds b's mask: the image goes back out of the first DC and the get fails.
  HDC other = CreateCompatibleDC(HDC{});
  HGDIOBJ old = SelectObject(other, b.mask);
  ASSERT_TRUE(old);
  BitmapCacheEntry got;
  EXPECT_EQ(bitmap_cache_get(2, 0, &dcs, &got), 0);
  EXPECT_EQ(HBITMAP(GetCurrentObject(dcs.image.dc, OBJ_BITMAP).id), dcs.image.bmp);
  // free_bytes(0) only drops what cannot be selected.
  EXPECT_GT(bitmap_cache_free_bytes(0), 0u);
  EXPECT_EQ(bitmap_cache_count(), 1);
  EXPECT_TRUE(has(1, 0));
  SelectObject(other, old);
  DeleteDC(other);
  // Without a cache every put and get answers 0.
  bitmap_cache_term();
  ASSERT_TRUE(bitmap_cache_init(0));
  BitmapCacheEntry c = entry(3, 0);
  EXPECT_EQ(bitmap_cache_put(c), 0);
  DeleteObject(c.image);
  EXPECT_FALSE(has(3, 0));
}

std::vector<PALETTEENTRY> twenty_statics() {
  std::vector<PALETTEENTRY> s;
  for (int i = 0; i < 10; ++i) s.push_back(PALETTEENTRY{uint8_t(i * 5), 0, 0, 0});
  for (int i = 0; i < 10; ++i) s.push_back(PALETTEENTRY{255, 255, uint8_t(200 + i * 5), 0});
  return s;
}

TEST(Palettes, PreparationAroundTheStaticColours) {
  // 256 own colours, among them a duplicate and two static colours.
  std::vector<PALETTEENTRY> own;
  for (int i = 0; i < 256; ++i) own.push_back(PALETTEENTRY{uint8_t(i), uint8_t(255 - i), 128, 0});
  own[10] = own[11];
  own[20] = PALETTEENTRY{5, 0, 0, 0};
  own[30] = PALETTEENTRY{255, 255, 245, 0};
  LogPalette log = palette_log_from_entries(own);
  const auto statics = twenty_statics();
  palette_prepare(&log, true, 256, statics);
  auto out = palette_log_entries(log);
  ASSERT_EQ(out.size(), 256u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(out[size_t(i)].peRed, statics[size_t(i)].peRed);
    EXPECT_EQ(out[size_t(246 + i)].peBlue, statics[size_t(10 + i)].peBlue);
  }
  int own_kept = 0;
  for (int i = 10; i < 246; ++i) {
    EXPECT_EQ(out[size_t(i)].peFlags, kPalNoCollapse);
    own_kept += out[size_t(i)].peBlue == 128;
  }
  EXPECT_EQ(own_kept, 236);
  // Only black and white reserved when the piece gives up the static colours.
  LogPalette two = palette_log_from_entries(own);
  palette_prepare(&two, false, 256, statics);
  out = palette_log_entries(two);
  EXPECT_EQ(out[0].peRed + out[0].peGreen + out[0].peBlue, 0);
  EXPECT_EQ(out[255].peRed + out[255].peGreen + out[255].peBlue, 765);
  EXPECT_EQ(out[1].peBlue, 128);
  // No palette device: nothing changes.
  LogPalette same = palette_log_from_entries(own);
  palette_prepare(&same, true, 0, statics);
  EXPECT_EQ(same, palette_log_from_entries(own));
}

TEST(Palettes, HashSaveAndCheckedRestore) {
  screen_init(32, 32);
  ASSERT_TRUE(palette_capture_system());
  EXPECT_EQ(system_palette_nearest_index(RGB(1, 2, 3)), -1);
  EXPECT_EQ(screen_color_bits(), 32);
  EXPECT_EQ(piece_background_color(0), 0xFFFFFFu);
  EXPECT_EQ(piece_key_color(0), 0xFF00FFu);
  // The hash: rotr(h, 8) xor every byte from 0.
  LogPalette one = palette_log_from_entries({PALETTEENTRY{1, 2, 3, 0}});
  uint32_t h = 0;
  for (uint8_t b : one) h = ((h >> 8) | (h << 24)) ^ b;
  EXPECT_EQ(palette_log_hash(one), h);

  palette_reset_piece_default(0);
  ASSERT_TRUE(get_current_palette());
  EXPECT_TRUE(palette_is_default());
  uint32_t size = 0;
  MemHandle saved = palette_save(&size);
  ASSERT_EQ(size, 10u);  // the default palette stores no entries
  mem_free_handle(saved);

  HPALETTE mine = palette_from_log(palette_log_from_entries({{10, 20, 30, 0}, {40, 50, 60, 0}}));
  palette_set_current(mine, 1, true);
  EXPECT_EQ(palette_static_use(), 0);
  saved = palette_save(&size);
  ASSERT_EQ(size, 18u);
  const uint32_t hash = palette_hash();
  palette_reset_piece_default(0);
  palette_restore(saved, size, 0);
  EXPECT_FALSE(palette_is_default());
  EXPECT_EQ(palette_hash(), hash);
  EXPECT_EQ(palette_entry_colorref(get_current_palette(), 1), RGB(40, 50, 60));
  EXPECT_EQ(palette_static_use(), 0);

  // A count the block cannot hold, or another form, gives the piece default.
  auto* p = mem_addr_as<uint8_t>(saved);
  le::put16(p + 8, 3);
  palette_restore(saved, size, 0);
  EXPECT_TRUE(palette_is_default());
  le::put16(p + 8, 2);
  le::put16(p, 1);
  palette_set_current(palette_from_log(palette_log_from_entries({{1, 1, 1, 0}})), 0, true);
  palette_restore(saved, size, 0);
  EXPECT_TRUE(palette_is_default());
  mem_free_handle(saved);
  palette_state_reset();
}

BITMAPINFOHEADER header(int bits, DWORD used, DWORD comp = BI_RGB) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 10;
  h.biHeight = 3;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biClrUsed = used;
  h.biCompression = comp;
  return h;
}

TEST(Dibs, Sizes) {
  struct Case {
    int bits;
    DWORD used, comp;
    int colours, table;
    uint32_t image;
  } cases[] = {
      {1, 0, BI_RGB, 2, 8, 12},        {4, 0, BI_RGB, 16, 64, 24},    {4, 20, BI_RGB, 16, 64, 24},
      {4, 5, BI_RGB, 5, 20, 24},       {8, 0, BI_RGB, 256, 1024, 36}, {8, 300, BI_RGB, 256, 1024, 36},
      {8, 7, BI_RLE8, 7, 28, 54},      {16, 0, BI_BITFIELDS, 0, 12, 60}, {24, 0, BI_RGB, 0, 0, 96},
  };
  for (const Case& c : cases) {
    BITMAPINFOHEADER h = header(c.bits, c.used, c.comp);
    EXPECT_EQ(dib_color_count(h), c.colours) << c.bits << " " << c.used;
    EXPECT_EQ(dib_color_table_size(h), c.table) << c.bits;
    EXPECT_EQ(dib_image_size(h), c.image) << c.bits;
  }
}

// A packed 24-bit DIB of w x h (bottom-up) from top-first pixel colours.
std::vector<uint8_t> dib24(int w, int h, const std::vector<uint32_t>& rgb) {
  const size_t stride = ((size_t(w) * 24 + 31) / 32) * 4;
  std::vector<uint8_t> d(40 + stride * size_t(h), 0);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, uint32_t(w));
  le::put32(d.data() + 8, uint32_t(h));
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = d.data() + 40 + stride * size_t(h - 1 - y) + 3 * size_t(x);
      const uint32_t c = rgb[size_t(y) * w + x];
      p[0] = uint8_t(c);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c >> 16);
    }
  return d;
}

// Whether mask pixel (x, y) (top-first) is set.
bool mask_bit(MemHandle m, int x, int y) {
  DibParts d;
  EXPECT_TRUE(dib_parts(mem_addr_as<uint8_t>(m), mem_handle_size(m), &d));
  const int h = d.h.biHeight;
  const size_t stride = ((size_t(d.h.biWidth) + 31) / 32) * 4;
  return (d.bits[stride * size_t(h - 1 - y) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

TEST(Dibs, KeyAndFloodFillMasks) {
  screen_init(32, 32);
  constexpr uint32_t W = 0xFFFFFF, R = 0xFF0000;
  // White corners on a red image with an enclosed white centre.
  const std::vector<uint32_t> px = {
      W, R, R, R, W,  //
      R, R, R, R, R,  //
      R, R, W, R, R,  //
      R, R, R, R, R,  //
      W, R, R, R, W,
  };
  std::vector<uint8_t> bytes = dib24(5, 5, px);
  DibParts d;
  ASSERT_TRUE(dib_parts(bytes.data(), uint32_t(bytes.size()), &d));
  MemHandle key{};
  ASSERT_EQ(dib_mask_by_key_color(d, &key, 0xFFFFFF, false), 0);
  MemHandle flood{};
  ASSERT_EQ(dib_mask_by_flood_fill(d, &flood, 0xFFFFFF, 0), 0);
  ASSERT_TRUE(key);
  ASSERT_TRUE(flood);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool white = px[size_t(y) * 5 + x] == W;
      const bool corner = white && (x == 0 || x == 4);
      EXPECT_EQ(mask_bit(key, x, y), white) << x << "," << y;
      EXPECT_EQ(mask_bit(flood, x, y), corner) << x << "," << y;
    }
  mem_free_handle(key);
  mem_free_handle(flood);
  // A white area enclosed by other colours: no mask from the flood fill.
  const std::vector<uint32_t> ring = {R, R, R, R, W, R, R, R, R};
  bytes = dib24(3, 3, ring);
  ASSERT_TRUE(dib_parts(bytes.data(), uint32_t(bytes.size()), &d));
  ASSERT_EQ(dib_mask_by_flood_fill(d, &flood, 0xFFFFFF, 0), 0);
  EXPECT_FALSE(flood);
  // A block too short for its rows is refused before anything is read.
  EXPECT_FALSE(dib_parts(bytes.data(), uint32_t(bytes.size() - 1), &d));
}

// An RLE stream is read only as far as the block holds it, whatever size its header states.
TEST(Dibs, RleStreamHeldToItsBlock) {
  screen_init(32, 32);
  // 64 x 64, 8 bits, RLE8, two (black) colours, then a stream of one run with no end mark.
  std::vector<uint8_t> d(40 + 8 + 2, 0);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, 64);
  le::put32(d.data() + 8, 64);
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, 8);
  le::put32(d.data() + 16, BI_RLE8);
  le::put32(d.data() + 32, 2);
  d[48] = 3;
  d[49] = 1;
  for (uint32_t stated : {0u, 100000u}) {
    le::put32(d.data() + 20, stated);
    DibParts parts;
    ASSERT_TRUE(dib_parts(d.data(), uint32_t(d.size()), &parts)) << stated;
    EXPECT_EQ(parts.h.biSizeImage, 2u) << "held to the block";
    MemHandle key{};
    EXPECT_EQ(dib_mask_by_key_color(parts, &key, 0xFFFFFF, false), 0);
    if (key) mem_free_handle(key);
  }
  d.resize(48);
  DibParts parts;
  EXPECT_FALSE(dib_parts(d.data(), uint32_t(d.size()), &parts)) << "an empty stream";
}

TEST(Dibs, BitmapToDibAndBack) {
  screen_init(32, 32);
  HDC mem = CreateCompatibleDC(HDC{});
  HBITMAP b = CreateCompatibleBitmap(HDC{}, 6, 4);
  HGDIOBJ old = SelectObject(mem, b);
  RECT all{0, 0, 6, 4}, top{0, 0, 6, 1};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  FillRect(mem, &top, HBRUSH(GetStockObject(BLACK_BRUSH)));
  MemHandle dib = dib_from_dc_bitmap(mem);
  SelectObject(mem, old);
  ASSERT_TRUE(dib);
  DibParts d;
  ASSERT_TRUE(dib_parts(mem_addr_as<uint8_t>(dib), mem_handle_size(dib), &d));
  EXPECT_EQ(d.h.biBitCount, 24);
  EXPECT_EQ(d.h.biHeight, 4);
  // Flag 0x8000 leaves out the last row; compression of an 8-bit DIB gives RLE8 that draws back.
  MemHandle rle = bitmap_to_dib(b, 0x8001, 8, HPALETTE{});
  ASSERT_TRUE(rle);
  ASSERT_TRUE(dib_parts(mem_addr_as<uint8_t>(rle), mem_handle_size(rle), &d));
  EXPECT_EQ(d.h.biHeight, 3);
  EXPECT_EQ(d.h.biCompression, DWORD(BI_RLE8));
  HBITMAP back = CreateCompatibleBitmap(HDC{}, 6, 3);
  old = SelectObject(mem, back);
  EXPECT_EQ(dib_draw(mem, rle, RECT{0, 0, 6, 3}, RECT{0, 0, 6, 3}, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(mem, 2, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(GetPixel(mem, 2, 2) & 0xFFFFFF, 0xFFFFFFu);
  SelectObject(mem, old);
  DeleteObject(back);
  DeleteObject(b);
  DeleteDC(mem);
  mem_free_handle(dib);
  mem_free_handle(rle);
}

}  // namespace
