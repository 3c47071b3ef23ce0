// Composed pictures: a redraw through compositions and occlusion gives exactly the pixels that
// drawing every picture back to front gives, for copying, inverting and masked-bitmap ink, for
// picture objects and for display icons (whose pictures draw through the bitmap cache, with
// pattern fills placed where the screen places them).
#include <gtest/gtest.h>

#include <vector>

#include "foundation/le_bytes.h"
#include "platform/backend/headless/headless.h"
#include "platform/gdi/screen.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/compose.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/picobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pigutil.h"
#include "presentation/formats/pigwrite.h"
#include "presentation/image/bmcache.h"
#include "storage/records/recfile.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "../test_window.h"

namespace {

constexpr int kW = 120, kH = 90;

std::vector<uint8_t> dib8(int w, int h) {
  std::vector<uint8_t> d(40);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, uint32_t(w));
  le::put32(d.data() + 8, uint32_t(h));
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, 8);
  const int stride = (w + 3) & ~3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) d.push_back(uint8_t((x / 3 + y / 2) & 15));
  return d;
}
std::vector<uint8_t> mask1(int w, int h) {
  std::vector<uint8_t> m(40);
  le::put32(m.data(), 40);
  le::put32(m.data() + 4, uint32_t(w));
  le::put32(m.data() + 8, uint32_t(h));
  le::put16(m.data() + 12, 1);
  le::put16(m.data() + 14, 1);
  for (uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) m.push_back(b);
  const int stride = ((w + 31) / 32) * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) m.push_back(uint8_t(y < h / 2 ? 0xF0 : 0x0F));
  return m;
}

// The pictures of the scene, back to front.
std::vector<MemHandle> pictures() {
  uint32_t table[16];
  for (int i = 0; i < 16; ++i) table[i] = uint32_t(i * 0x0F0B07);
  std::vector<MemHandle> out;
  {  // an opaque filled rectangle with a line
    PigWriter p;
    p.fill_colour(RGB(200, 40, 40));
    p.rect({0, 0, 60, 50});
    p.line(0, 0, 59, 49);
    out.push_back(p.finish_handle({0, 0, 60, 50}));
  }
  {  // a patterned fill (placed off the pattern's grid, its phase shows)
    PigWriter p;
    const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x0F, 0x33, 0x55, 0xE7};
    p.fill_colour(RGB(10, 20, 200));
    p.fill_back(RGB(250, 230, 20));
    p.fill_pattern(rows);
    p.rect({0, 0, 37, 29});
    out.push_back(p.finish_handle({0, 0, 37, 29}));
  }
  {  // a masked bitmap, doubled
    PigWriter p;
    p.colour_table(table, 16);
    std::vector<uint8_t> d = dib8(20, 16), m = mask1(20, 16);
    p.bitmap({0, 0, 20, 16}, {0, 0, 40, 32}, d, &m);
    out.push_back(p.finish_handle({0, 0, 40, 32}));
  }
  {  // an inverting oval
    PigWriter p;
    p.ink(2);
    p.fill_colour(RGB(255, 255, 255));
    p.oval({0, 0, 50, 40});
    out.push_back(p.finish_handle({0, 0, 50, 40}));
  }
  {  // a round rectangle in front of all
    PigWriter p;
    p.fill_colour(RGB(30, 160, 90));
    p.round_rect({0, 0, 44, 30}, 12, 12);
    out.push_back(p.finish_handle({0, 0, 44, 30}));
  }
  return out;
}
const POINT kAt[] = {{10, 10}, {13, 7}, {30, 20}, {40, 30}, {20, 45}};

class Compose : public ::testing::Test {
 protected:
  HWND w{};
  void SetUp() override {
    w = presentation_test_window("ComposeTest", kW, kH);
    ASSERT_TRUE(w);
    screen_window_set(w);
    erase_brush_set_color(0xFFFFFF);
    MSG msg;
    while (PeekMessageA(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  void TearDown() override {
    DisplayMemberList* g = dmlist_global();
    dmlist_broadcast(g, 0, DMSG_DESTROY, nullptr);
    dmlist_free(g);
    composition_flush();
    screen_window_clear();
    display_objects_term();
    rlist_free_pool();
    wm_reset_for_tests();
    headless_reset();
  }
  // The record tables, the bitmap cache and a writable record file in a slot.
  static bool open_records(int slot) {
    record_tables_alloc();
    bitmap_cache_init(40);
    RecordOpenRequest store;
    store.slot = slot;
    store.flags = kOpenWritable;
    store.kind = kKindPiece;
    return rec_file_open(store) == 0;
  }
  uint32_t px(int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    ScreenSurface& s = screen_surface();
    return s.pixels[size_t(p.y) * s.stride + p.x] & 0xFFFFFF;
  }
};

TEST_F(Compose, RedrawEqualsDrawingEveryPictureBackToFront) {
  // The reference: every picture drawn in order on white.
  HDC mem = CreateCompatibleDC(HDC{});
  HBITMAP b = CreateCompatibleBitmap(HDC{}, kW, kH);
  HGDIOBJ old = SelectObject(mem, b);
  RECT all{0, 0, kW, kH};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  std::vector<MemHandle> pics = pictures();
  for (size_t i = 0; i < pics.size(); ++i) {
    PigDrawRequest rq;
    rq.dc = mem;
    rq.picture = pics[i];
    rq.origin = &kAt[i];
    pig_draw(rq);
  }
  // The same scene as display objects, redrawn twice (the second pass from the compositions).
  for (size_t i = 0; i < pics.size(); ++i) picture_obj_create(mem_dup_handle(pics[i]), 0, kAt[i], kDmBack);
  for (int pass = 0; pass < 2; ++pass) {
    screen_invalidate_rect(RECT{0, 0, kW, kH}, kDmBack);
    screen_update_now();
    int differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) differ += (GetPixel(mem, x, y) & 0xFFFFFF) != ((px(x, y) >> 16) | (px(x, y) & 0xFF00) | ((px(x, y) & 0xFF) << 16));
    EXPECT_EQ(differ, 0) << "pass " << pass;
  }
  // The inverting oval mixes with what lies behind it; the others are composed.
  EXPECT_EQ(composition_count(), 5);
  SelectObject(mem, old);
  DeleteObject(b);
  DeleteDC(mem);
  for (MemHandle h : pics) mem_free_handle(h);
}

TEST_F(Compose, DisplayIconsRedrawAsTheirPicturesDrawnBackToFront) {
  constexpr int kSlot = 1;
  ASSERT_TRUE(open_records(kSlot));
  std::vector<MemHandle> pics = pictures();
  const POINT at[] = {{10, 10}, {13, 7}, {30, 20}, {41, 31}, {21, 45}};
  for (size_t i = 0; i < pics.size(); ++i) {
    const uint32_t size = mem_handle_size(pics[i]);
    ASSERT_EQ(rec_write(rec_id(kSlot, uint16_t(i + 1)), 52, mem_dup_handle(pics[i]), size), 0);
    rec_release(rec_id(kSlot, uint16_t(i + 1)), 0);
  }
  // The reference: every picture drawn through the bitmap cache in order on white.
  HDC mem = CreateCompatibleDC(HDC{});
  HBITMAP b = CreateCompatibleBitmap(HDC{}, kW, kH);
  HGDIOBJ old = SelectObject(mem, b);
  RECT all{0, 0, kW, kH};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  for (size_t i = 0; i < pics.size(); ++i) {
    PigCacheRequest rq;
    rq.slot = kSlot;
    rq.number = uint16_t(i + 1);
    rq.dc = mem;
    rq.origin = &at[i];
    rq.flags = kPigCacheKeep;
    EXPECT_EQ(pig_draw_cached(rq), kPigOk) << i;
  }
  for (size_t i = 0; i < pics.size(); ++i)
    ASSERT_TRUE(display_icon_show(0x10000 + int32_t(i), kSlot, uint16_t(i + 1), &at[i], 0, uint16_t(i), false)) << i;
  for (int pass = 0; pass < 2; ++pass) {
    screen_invalidate_rect(RECT{0, 0, kW, kH}, kDmBack);
    screen_update_now();
    int differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) differ += (GetPixel(mem, x, y) & 0xFFFFFF) != ((px(x, y) >> 16) | (px(x, y) & 0xFF00) | ((px(x, y) & 0xFF) << 16));
    EXPECT_EQ(differ, 0) << "pass " << pass;
  }
  // One entry per icon (the inverting oval's holds no image).
  EXPECT_EQ(composition_count(), int(pics.size()));
  SelectObject(mem, old);
  DeleteObject(b);
  DeleteDC(mem);
  for (MemHandle h : pics) mem_free_handle(h);
  DisplayMemberList* g = dmlist_global();
  dmlist_broadcast(g, 0, DMSG_DESTROY, nullptr);
  dmlist_free(g);
  bitmap_cache_flush();
  rec_file_close(kSlot);
  record_tables_free();
}

// Preload and Unload of a display icon's picture: mode 1 loads and pays for its records only,
// mode 3 also keeps its bitmap in the cache and pays for that as well, a budget too small refuses
// it, and mode 4 drops its bitmaps from the cache again.
TEST_F(Compose, PreloadedPicturesPayAndKeepTheirBitmapsByMode) {
  constexpr int kSlot = 1;
  ASSERT_TRUE(open_records(kSlot));
  uint32_t table[16];
  for (int i = 0; i < 16; ++i) table[i] = uint32_t(i * 0x0F0B07);
  PigWriter p;
  p.colour_table(table, 16);
  p.bitmap({0, 0, 20, 16}, {0, 0, 40, 32}, dib8(20, 16), nullptr);
  p.rect({0, 0, 10, 10});
  MemHandle pic = p.finish_handle({0, 0, 40, 32});
  const uint32_t size = mem_handle_size(pic);
  ASSERT_EQ(rec_write(rec_id(kSlot, 1), 52, pic, size), 0);
  rec_release(rec_id(kSlot, 1), 0);
  constexpr int64_t kPlenty = 1 << 20;
  int64_t records_only = kPlenty;
  EXPECT_EQ(pig_preload_picture(kSlot, 1, 1, 0x10007, &records_only), kPigOk);
  EXPECT_EQ(records_only, kPlenty - int64_t(size)) << "the picture record is paid for";
  EXPECT_EQ(bitmap_cache_count(), 0) << "mode 1 keeps no bitmaps";
  int64_t with_bitmaps = kPlenty;
  EXPECT_EQ(pig_preload_picture(kSlot, 1, 3, 0x10007, &with_bitmaps), kPigOk);
  EXPECT_LT(with_bitmaps, records_only) << "the cached bitmap is paid for too";
  EXPECT_EQ(bitmap_cache_count(), 1);
  int64_t tiny = 10;
  EXPECT_EQ(pig_preload_picture(kSlot, 1, 3, 0x10007, &tiny), kPigOverBudget);
  EXPECT_EQ(tiny, 10);
  EXPECT_EQ(pig_preload_picture(kSlot, 1, 4, 0x10007, nullptr), kPigOk);
  EXPECT_EQ(bitmap_cache_count(), 0) << "released with its bitmaps";
  bitmap_cache_flush();
  rec_file_close(kSlot);
  record_tables_free();
}

}  // namespace
