// Picture utilities: drawing through the bitmap cache with a memory budget, the highlight
// rendition, pictures made into bitmaps and metafiles, the button faces and off-screen DCs.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "../../platform/gdi/gdi_test_util.h"
#include "../dib_bytes.h"
#include "platform/gdi/screen.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pigutil.h"
#include "presentation/formats/pigwrite.h"
#include "presentation/image/bmcache.h"
#include "presentation/image/dibutil.h"
#include "storage/records/recmgr.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF;

using dibtest::dib;
using dibtest::mask;
// 2 x 2, 8 bits: top row 0 1, bottom row 1 0.
std::vector<uint8_t> checker8() { return dib(2, 2, 8, {1, 0, 0, 0, 0, 1, 0, 0}); }
// 2 x 2, 1 bit: top row 1 0, bottom row 0 1.
std::vector<uint8_t> checker1() { return dib(2, 2, 1, {0x40, 0, 0, 0, 0x80, 0, 0, 0}); }

// Pictures served as records of slot 3 by number; loads are counted.
struct Records {
  static inline std::map<uint16_t, std::vector<uint8_t>> bytes;
  static inline std::map<uint16_t, MemHandle> loaded;
  static inline int loads = 0;
  static MemHandle load(int, uint16_t n) {
    auto it = bytes.find(n);
    if (it == bytes.end()) return MemHandle{};
    ++loads;
    if (!loaded[n]) loaded[n] = mem_handle_from_bytes(it->second.data(), uint32_t(it->second.size()));
    return loaded[n];
  }
  static void release(int, uint16_t) {}
  static uint32_t size(int, uint16_t n) {
    auto it = bytes.find(n);
    return it == bytes.end() ? 0 : uint32_t(it->second.size());
  }
  static void clear() {
    for (auto& [n, h] : loaded) mem_free_handle(h);
    loaded.clear();
    bytes.clear();
    loads = 0;
  }
};

class PigUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_init(64, 64);
    ASSERT_TRUE(bitmap_cache_init(40));
    PigCacheRecords r;
    r.load = Records::load;
    r.release = Records::release;
    r.unpacked_size = Records::size;
    r.last_error = [] { return 0; };
    pig_set_cache_records(r);
  }
  void TearDown() override {
    pig_set_cache_records(PigCacheRecords{});
    bitmap_cache_term();
    Records::clear();
  }
  // A background every pixel of which differs, so that misplaced or unmasked pixels show.
  static void pattern(Surface& s) {
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) s.set(x, y, uint32_t(x * 0x0B0300 + y * 0x000D07 + 0x203040));
  }
  static int direct(uint16_t n, HDC dc, const POINT* at) {
    PigDrawRequest rq;
    rq.dc = dc;
    rq.picture = Records::load(3, n);
    rq.slot = 3;
    rq.origin = at;
    return pig_draw(rq);
  }
  static int cached(uint16_t n, HDC dc, const POINT* at, uint16_t flags = kPigCacheKeep, uint32_t* budget = nullptr) {
    PigCacheRequest rq;
    rq.slot = 3;
    rq.number = n;
    rq.dc = dc;
    rq.origin = at;
    rq.flags = flags;
    rq.budget = budget;
    return pig_draw_cached(rq);
  }
  static bool in_cache(uint16_t n, int16_t sub) {
    DcPair p;
    if (!dc_pair_open(&p)) return false;
    BitmapCacheEntry e;
    bool found = bitmap_cache_get(int32_t(rec_id(3, n)), sub, &p, &e) != 0;
    if (found) bitmap_cache_unselect(e, &p);
    dc_pair_close(&p);
    return found;
  }
  // Draws picture n directly and through the cache (twice: building, then from the cache) at
  // an origin and after a window-origin shift; every pixel must agree.
  void expect_cached_matches_direct(uint16_t n) {
    const POINT at{5, 3};
    Surface want(24, 24), got(24, 24);
    pattern(want);
    pattern(got);
    SetWindowOrgEx(want.dc, 1, 2, nullptr);
    SetWindowOrgEx(got.dc, 1, 2, nullptr);
    ASSERT_EQ(direct(n, want.dc, &at), 0);
    for (int pass = 0; pass < 2; ++pass) {
      pattern(got);
      ASSERT_EQ(cached(n, got.dc, &at), 0) << pass;
      POINT org;
      GetWindowOrgEx(got.dc, &org);
      EXPECT_EQ(org.x, 1);
      EXPECT_EQ(org.y, 2);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y)) << "pass " << pass << " " << x << "," << y;
    }
  }
};

const uint32_t kTable[2] = {0xFF0000, 0x0000FF};

TEST_F(PigUtil, SingleMaskedBitmapIsHeldWholeAndDrawnWithoutItsRecord) {
  PigWriter w;
  w.colour_table(kTable, 2);
  std::vector<uint8_t> m = mask(2, 2, {0x40, 0x80});
  w.bitmap({0, 0, 2, 2}, {12, 10, 20, 18}, checker8(), &m);  // scaled 2 x 2 -> 8 x 8
  Records::bytes[7] = w.finish({0, 0, 20, 20});
  expect_cached_matches_direct(7);
  EXPECT_TRUE(in_cache(7, 0));
  EXPECT_FALSE(in_cache(7, 1));
  const int loads = Records::loads;
  Surface s(24, 24);
  EXPECT_EQ(cached(7, s.dc, nullptr), 0);
  EXPECT_EQ(Records::loads, loads);
}

TEST_F(PigUtil, CachedDrawMatchesDirectDrawByInkAndColours) {
  struct Case {
    const char* name;
    int ink;
    bool mono;
    bool with_mask;
  } cases[] = {{"colour", 0, false, false}, {"colour masked", 0, false, true}, {"invert", 2, false, false},
               {"merge", 3, false, false}, {"mono", 0, true, false}, {"mono masked", 0, true, true},
               {"mono ink 1", 1, true, false}, {"mono ink 3", 3, true, false}};
  uint16_t n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PigWriter w;
    w.fill_colour(RGB(0, 128, 0));
    w.fill_back(RGB(200, 200, 0));
    w.pen(false);
    w.rect({0, 0, 6, 6});  // a shape first: the picture is not one bitmap
    w.colour_table(kTable, 2);
    w.ink(uint8_t(c.ink));
    std::vector<uint8_t> m = mask(2, 2, {0x80, 0x40});
    w.bitmap({0, 0, 2, 2}, {4, 4, 16, 10}, c.mono ? checker1() : checker8(), c.with_mask ? &m : nullptr);
    w.bitmap({1, 0, 2, 2}, {2, 12, 4, 16}, checker8(), nullptr);  // part of a source
    Records::bytes[n] = w.finish({0, 0, 20, 20});
    expect_cached_matches_direct(n);
    EXPECT_FALSE(in_cache(n, 0));
    EXPECT_TRUE(in_cache(n, 2));
    ++n;
  }
}

int clip_left_half(const RECT* rc, void*, RECT* out) {
  *out = *rc;
  out->right = (rc->left + rc->right) / 2;
  return 1;
}

TEST_F(PigUtil, ClipCallbackLimitsCachedBitmaps) {
  PigWriter w;
  w.colour_table(kTable, 2);
  w.bitmap({0, 0, 2, 2}, {0, 0, 8, 8}, checker8(), nullptr);
  w.rect({0, 0, 1, 1});
  Records::bytes[9] = w.finish({0, 0, 8, 8});
  for (int pass = 0; pass < 2; ++pass) {
    Surface s(8, 8, false, kWhite);
    PigCacheRequest rq;
    rq.slot = 3;
    rq.number = 9;
    rq.dc = s.dc;
    rq.clip = clip_left_half;
    rq.flags = kPigCacheKeep;
    ASSERT_EQ(pig_draw_cached(rq), 0);
    EXPECT_EQ(s.at(1, 1), kRed) << pass;
    EXPECT_EQ(s.at(5, 1), kWhite) << pass;
    EXPECT_EQ(s.at(6, 6), kWhite) << pass;
  }
}

TEST_F(PigUtil, PrepareOnlyRunsPayFromTheBudget) {
  PigWriter w;
  w.colour_table(kTable, 2);
  w.bitmap({0, 0, 2, 2}, {0, 0, 8, 8}, checker8(), nullptr);  // 8 x 8 at 32 bits: 256 bytes
  w.rect({0, 0, 1, 1});
  Records::bytes[4] = w.finish({0, 0, 8, 8});
  const uint32_t size = uint32_t(Records::bytes[4].size());
  const uint16_t keep = kPigCacheAccount | kPigCacheKeep;

  uint32_t budget = size - 1;  // cannot pay for the picture: nothing spent, nothing loaded
  EXPECT_EQ(cached(4, HDC{}, nullptr, keep, &budget), kPigOverBudget);
  EXPECT_EQ(budget, size - 1);
  EXPECT_EQ(Records::loads, 0);

  budget = size + 100;  // pays for the picture, not for the bitmap: what was spent shows
  EXPECT_EQ(cached(4, HDC{}, nullptr, keep, &budget), kPigOverBudget);
  EXPECT_EQ(budget, 100u);
  EXPECT_FALSE(in_cache(4, 1));

  budget = size + 1000;  // pays for both: the bitmap is cached, nothing drawn
  EXPECT_EQ(cached(4, HDC{}, nullptr, keep, &budget), 0);
  EXPECT_EQ(budget, 1000u - 256u);
  EXPECT_TRUE(in_cache(4, 1));

  budget = 0;  // without accounting the budget is not looked at
  EXPECT_EQ(cached(4, HDC{}, nullptr, kPigCacheKeep, &budget), 0);
  EXPECT_EQ(budget, 0u);

  // A missing record with no loader error draws nothing and succeeds.
  EXPECT_EQ(cached(99, HDC{}, nullptr), 0);
}

TEST_F(PigUtil, WithoutACacheTheDrawIsDirect) {
  bitmap_cache_term();
  ASSERT_TRUE(bitmap_cache_init(0));
  PigWriter w;
  w.colour_table(kTable, 2);
  w.bitmap({0, 0, 2, 2}, {1, 1, 9, 9}, checker8(), nullptr);
  Records::bytes[5] = w.finish({0, 0, 10, 10});
  expect_cached_matches_direct(5);
  EXPECT_EQ(bitmap_cache_count(), 0);
}

TEST_F(PigUtil, HighlightInvertsWhatThePictureCoversAndTwiceRestores) {
  PigWriter w;
  w.fill_colour(RGB(255, 0, 0));
  w.rect({2, 2, 6, 6});
  w.colour_table(kTable, 2);
  std::vector<uint8_t> m = mask(2, 2, {0x40, 0x80});  // top row: left set; bottom row: right set
  w.bitmap({0, 0, 2, 2}, {10, 10, 14, 14}, checker8(), &m);
  Records::bytes[1] = w.finish({0, 0, 16, 16});
  MemHandle pic = Records::load(3, 1);
  Surface s(20, 20);
  pattern(s);
  std::vector<uint32_t> before = s.px();
  COLORREF tint = pig_get_tint_colour();
  ASSERT_EQ(pig_draw_highlight(s.dc, pic, 3, 0, 1, 1), 0);
  EXPECT_EQ(pig_get_tint_colour(), tint);
  auto at = [&](int x, int y) { return before[size_t(y) * 20 + x]; };
  EXPECT_EQ(s.at(4, 4), at(4, 4) ^ 0xFFFFFF);    // inside the rectangle, moved by (1, 1)
  EXPECT_EQ(s.at(1, 1), at(1, 1));               // outside it
  EXPECT_EQ(s.at(11, 11), at(11, 11) ^ 0xFFFFFF);  // the mask's set top-left quarter
  EXPECT_EQ(s.at(13, 11), at(13, 11));           // its clear top-right quarter
  POINT org;
  GetWindowOrgEx(s.dc, &org);
  EXPECT_EQ(org.x, 0);
  ASSERT_EQ(pig_draw_highlight(s.dc, pic, 3, 0, 1, 1), 0);
  EXPECT_EQ(s.px(), before);
}

TEST_F(PigUtil, PicturesBecomeBitmapsAndDibsOfTheirBounds) {
  PigWriter w;
  w.pen(false);
  w.fill_colour(RGB(0, 0, 255));
  w.rect({12, 11, 15, 13});
  Records::bytes[2] = w.finish({10, 10, 20, 20});
  MemHandle pic = Records::load(3, 2);
  HBITMAP bmp = pig_to_bitmap(pic, 3, HPALETTE{});
  ASSERT_TRUE(bmp);
  BITMAP bm{};
  ASSERT_TRUE(GetObjectA(bmp, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 10);
  EXPECT_EQ(bm.bmHeight, 10);
  HDC dc = CreateCompatibleDC(HDC{});
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 5, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);

  MemHandle d = pig_to_dib(pic, 3, HPALETTE{});
  ASSERT_TRUE(d);
  DibParts parts;
  ASSERT_TRUE(dib_parts(static_cast<const uint8_t*>(mem_addr(d)), mem_handle_size(d), &parts));
  EXPECT_EQ(parts.h.biWidth, 10);
  EXPECT_EQ(parts.h.biHeight, 10);
  mem_free_handle(d);

  // A damaged picture gives no bitmap.
  std::vector<uint8_t> bad = Records::bytes[2];
  bad.resize(bad.size() - 4);  // the last op runs past the end of the record
  MemHandle b = mem_handle_from_bytes(bad.data(), uint32_t(bad.size()));
  EXPECT_FALSE(pig_to_bitmap(b, 3, HPALETTE{}));
  EXPECT_FALSE(pig_to_dib(b, 3, HPALETTE{}));
  mem_free_handle(b);
}

TEST_F(PigUtil, PicturesBecomeMetafilesThatPlayAsTheirBitmap) {
  PigWriter w;
  w.pen(false);
  w.fill_colour(RGB(0, 0, 255));
  w.rect({12, 11, 15, 13});
  w.colour_table(kTable, 2);
  w.bitmap({0, 0, 2, 2}, {15, 14, 19, 18}, checker1(), nullptr);
  Records::bytes[2] = w.finish({10, 10, 20, 20});
  MemHandle pic = Records::load(3, 2);
  MemHandle mp = pig_to_metafile(pic, 3);
  ASSERT_TRUE(mp);
  ASSERT_EQ(mem_handle_size(mp), kMetafilePictureSize);
  int mw = 0, mh = 0;
  HMETAFILE mf = metafile_handle(mp, &mw, &mh);
  ASSERT_TRUE(mf);
  EXPECT_EQ(mw, 10);
  EXPECT_EQ(mh, 10);
  // Played into a white surface of the bounds' size: the pixels of the picture's bitmap.
  HBITMAP bmp = pig_to_bitmap(pic, 3, HPALETTE{});
  ASSERT_TRUE(bmp);
  Surface played(10, 10, false, kWhite);
  ASSERT_TRUE(PlayMetaFile(played.dc, mf));
  HDC dc = CreateCompatibleDC(HDC{});
  HGDIOBJ old = SelectObject(dc, bmp);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(gdi::px_to_rgb(played.at(x, y)), GetPixel(dc, x, y)) << x << "," << y;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
  EXPECT_EQ(metafile_free(mp), 1);
  EXPECT_EQ(metafile_free(MemHandle{}), 1);
  // A damaged picture gives no metafile.
  std::vector<uint8_t> bad = Records::bytes[2];
  bad.resize(bad.size() - 4);
  MemHandle b = mem_handle_from_bytes(bad.data(), uint32_t(bad.size()));
  EXPECT_FALSE(pig_to_metafile(b, 3));
  mem_free_handle(b);
}

TEST_F(PigUtil, FacesPlaceClipAndScaleThePicture) {
  PigWriter w;
  w.pen(false);
  w.fill_colour(RGB(255, 0, 0));
  w.rect({0, 0, 8, 8});
  Records::bytes[4] = w.finish({0, 0, 8, 8});
  MemHandle pic = Records::load(3, 4);
  // The picture rectangle (4, 4)-(12, 12) on a face at (2, 2) of size 6 x 6: the picture lands at
  // (2, 2) of the face DC and is cut at the face's edge.
  const RECT face{2, 2, 8, 8}, at{4, 4, 12, 12};
  Surface s(12, 12, false, kWhite);
  ASSERT_EQ(pig_draw_in_face(s.dc, pic, 3, face, at, nullptr), 0);
  EXPECT_EQ(s.at(1, 1), kWhite);
  EXPECT_EQ(s.at(2, 2), kRed);
  EXPECT_EQ(s.at(5, 5), kRed);
  EXPECT_EQ(s.at(6, 6), kWhite) << "clipped to the face";
  Surface c(12, 12, false, kWhite);
  PigCacheRequest rq;
  rq.slot = 3;
  rq.number = 4;
  rq.flags = kPigCacheKeep;
  ASSERT_EQ(pig_draw_cached_in_face(c.dc, face, at, rq), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(c.at(x, y), s.at(x, y)) << x << "," << y;
  // Scaled: the left half of the picture stretched over the whole face.
  Surface z(12, 12, false, kWhite);
  ASSERT_EQ(pig_draw_scaled_in_face(z.dc, pic, 3, RECT{0, 0, 8, 4}, RECT{0, 0, 4, 8}), 0);
  EXPECT_EQ(z.at(7, 3), kRed);
  EXPECT_EQ(z.at(8, 3), kWhite);
  EXPECT_EQ(z.at(0, 4), kWhite);
  // Off-screen helpers: white to begin with; a mapping scales logical units.
  OffscreenDC off;
  ASSERT_TRUE(offscreen_open(&off, 4, 4));
  EXPECT_EQ(GetPixel(off.dc, 3, 3), RGB(255, 255, 255));
  dc_set_mapping(off.dc, RECT{0, 0, 4, 4}, RECT{0, 0, 2, 2});
  RECT one{1, 1, 2, 2};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(off.dc, &one, red);
  DeleteObject(red);
  dc_reset_mapping(off.dc);
  EXPECT_EQ(GetPixel(off.dc, 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(off.dc, 3, 3), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(off.dc, 1, 1), RGB(255, 255, 255));
  offscreen_close(&off);
  EXPECT_FALSE(off.dc);
  EXPECT_FALSE(offscreen_open(&off, 0, 4));
}

TEST_F(PigUtil, PrepareOnlyRunsHandMediaOpsToTheirHolder) {
  // A media op (154) between two shapes: kind, length, bounds, then the stored form.
  std::vector<uint8_t> media(48, 0);
  le::put16(media.data(), 154);
  le::put32(media.data() + 2, uint32_t(media.size()));
  PigWriter w;
  w.rect({0, 0, 4, 4});
  w.raw(media);
  w.rect({0, 0, 2, 2});
  Records::bytes[6] = w.finish({0, 0, 8, 8});
  static int calls[2];
  static int32_t owner;
  calls[0] = calls[1] = 0;
  PigCacheRequest rq;
  rq.slot = 3;
  rq.number = 6;
  rq.owner_icon = 0x10009;
  rq.media_prepare = [](PigReader*, int unload, int, int32_t o) {
    ++calls[unload];
    owner = o;
    return 0;
  };
  uint32_t budget = 100000;
  rq.budget = &budget;
  rq.flags = kPigCacheAccount;
  EXPECT_EQ(pig_draw_cached(rq), 0);
  rq.flags = kPigCacheUnloadMedia;
  EXPECT_EQ(pig_draw_cached(rq), 0);
  rq.flags = kPigCacheKeep;  // neither: media ops are only counted
  EXPECT_EQ(pig_draw_cached(rq), 0);
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[1], 1);
  EXPECT_EQ(owner, 0x10009);
  rq.flags = kPigCacheUnloadMedia;
  rq.media_prepare = [](PigReader*, int, int, int32_t) { return 8009; };
  EXPECT_EQ(pig_draw_cached(rq), kPigMediaMissing) << "a failure maps to its picture code";
}

TEST(PigMediaError, Codes) {
  const int table[][2] = {{8, 4}, {8008, 23}, {8009, 24}, {8011, 25}, {2, 26}, {0, 4}, {77, 4}};
  for (auto& row : table) EXPECT_EQ(pig_media_error(row[0]), row[1]) << row[0];
}

}  // namespace
