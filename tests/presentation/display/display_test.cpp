// Update rectangles, the display list and the update pass through the layers, and transitions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/gdi/screen.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "presentation/image/shapes.h"
#include "presentation/transitions/transition.h"
#include "../test_window.h"

namespace {

TEST(UpdateRects, AddMergeAndCoalesce) {
  struct Case {
    RECT a, b;
    int count;
  } cases[] = {
      {{0, 0, 10, 10}, {0, 0, 0, 0}, 1},     // the all-zero rectangle changes nothing
      {{0, 0, 10, 10}, {50, 50, 50, 50}, 2}, // an empty but nonzero one is added
      {{0, 0, 10, 10}, {29, 0, 40, 10}, 1},  // 19 apart: merged
      {{0, 0, 10, 10}, {30, 0, 40, 10}, 2},  // 20 apart: kept apart
  };
  for (const Case& c : cases) {
    RListId l = rlist_add_rect(0, c.a);
    l = rlist_add_rect(l, c.b);
    EXPECT_EQ(rlist_count(l), c.count) << c.b.left;
    rlist_free_pool();
  }
  // A near B, B near C, A far from C: one entry after coalescing.
  RListId l = rlist_add_rect(0, {0, 0, 10, 10});
  l = rlist_add_rect(l, {50, 0, 60, 10});
  l = rlist_add_rect(l, {28, 0, 32, 10});
  EXPECT_EQ(rlist_count(l), 2);
  rlist_coalesce(l);
  ASSERT_EQ(rlist_count(l), 1);
  RECT u;
  rlist_get_rect(l, &u);
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, 60);
  rlist_free_pool();
}

TEST(UpdateRects, ExhaustedPoolKeepsEveryArea) {
  rlist_set_pool_limit(2 + 18 * 3);
  RListId l = 0;
  for (int i = 0; i < 6; ++i) l = rlist_add_rect(l, RECT{i * 100, 0, i * 100 + 10, 10});
  ASSERT_NE(l, 0);
  RECT u;
  ASSERT_TRUE(rlist_union(l, &u));
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, 510);
  // A full pool and an empty chain: the area is kept aside, as one union, for the update pass.
  RECT none;
  EXPECT_FALSE(rlist_take_lost(&none));
  EXPECT_EQ(rlist_add_rect(0, RECT{5, 5, 9, 9}), 0);
  EXPECT_EQ(rlist_add_rect(0, RECT{40, 1, 50, 3}), 0);
  ASSERT_TRUE(rlist_take_lost(&u));
  EXPECT_EQ(u.left, 5);
  EXPECT_EQ(u.top, 1);
  EXPECT_EQ(u.right, 50);
  EXPECT_EQ(u.bottom, 9);
  EXPECT_FALSE(rlist_take_lost(&u));
  rlist_free_pool();
  rlist_set_pool_limit(0);
}

// Chains never loop, whatever ids they are given: an id kept across a pool reset, chains that share
// their tail, and rectangles at the limits of the coordinate range.
TEST(UpdateRects, NoChainEverLoops) {
  RListId stale = rlist_add_rect(0, RECT{0, 0, 64, 48});
  rlist_free_pool();
  // The holder missed the reset: its id now names the first entry of the new pool.
  RListId l = rlist_add_rect(stale, RECT{100, 100, 110, 110});
  EXPECT_LE(rlist_count(l), 2);
  rlist_coalesce(l);
  RECT u;
  ASSERT_TRUE(rlist_union(l, &u));
  EXPECT_EQ(u.left, 100);
  rlist_free_pool();

  RListId a = rlist_add_rect(0, RECT{0, 0, 10, 10});
  a = rlist_add_rect(a, RECT{100, 0, 110, 10});
  RECT r;
  const RListId tail = rlist_get_rect(a, &r);
  ASSERT_NE(tail, 0);
  RListId m = rlist_merge(a, tail);  // b is a's own tail
  EXPECT_EQ(rlist_count(m), 2);
  RListId c = rlist_add_rect(0, RECT{300, 0, 310, 10});
  c = rlist_merge(tail, c);  // c -> tail: c and a now share their tail
  m = rlist_merge(a, c);
  EXPECT_EQ(rlist_count(m), 3);
  rlist_coalesce(m);
  ASSERT_TRUE(rlist_union(m, &u));
  EXPECT_EQ(u.right, 310);
  rlist_free_pool();

  l = rlist_add_rect(0, RECT{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX});
  l = rlist_add_rect(l, RECT{INT32_MIN, INT32_MIN, INT32_MIN + 5, INT32_MIN + 5});
  l = rlist_add_rect(l, RECT{INT32_MAX - 30, INT32_MAX - 30, INT32_MAX - 20, INT32_MAX - 20});
  EXPECT_EQ(rlist_count(l), 2);
  rlist_coalesce(l);
  EXPECT_EQ(rlist_count(l), 2);
  RListId copy = rlist_copy(l);
  EXPECT_EQ(rlist_count(copy), 2);
  rlist_free_pool();
}

int g_destroyed = 0;

// A test class: a filled rectangle of the colour in its class data.
int32_t rect_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_DRAW) {
    RECT r = dm_bounds(m);
    if (!rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
    HBRUSH br = CreateSolidBrush(le::u32(dm_data(m)));
    FillRect(b->dc, &r, br);
    DeleteObject(br);
    SelectClipRgn(b->dc, HRGN{});
    return 0;
  }
  if (msg == DMSG_DESTROY) ++g_destroyed;
  return dispobj_default_handler(m, msg, b);
}

std::vector<uint8_t> rect_record(const RECT& r, COLORREF c, uint16_t layer, int extra = 8) {
  std::vector<uint8_t> rec(size_t(kDmHeader + extra), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  dm_set_handler(rec.data(), rect_class);
  dm_set_flags(rec.data(), uint16_t(layer | kDmShown));
  dm_set_bounds(rec.data(), r);
  le::put32(rec.data() + kDmHeader, c);
  return rec;
}

TEST(DisplayList, AppendRoundsLengthAndPurgeWaitsForUnlock) {
  DisplayMemberList l;
  ASSERT_TRUE(dmlist_create(&l));
  EXPECT_EQ(l.used, 4u);
  dmlist_lock(&l);
  EXPECT_EQ(dmlist_first(&l), nullptr);
  dmlist_unlock(&l);
  std::vector<uint8_t> a = rect_record({0, 0, 1, 1}, 0, kDmBack, 9);  // odd length: 59
  ASSERT_EQ(a.size(), 59u);
  // The caller's record ends at its length: the byte after it is not the record's, and is not
  // copied into the list (the list pads with zero).
  a.push_back(0xEE);
  uint32_t id1 = dmlist_append(&l, a.data());
  EXPECT_EQ(dm_len(a.data()), 59);  // the caller's record keeps its own length
  std::vector<uint8_t> b = rect_record({0, 0, 1, 1}, 0, kDmBack);
  uint32_t id2 = dmlist_insert_before(&l, id1, b.data());
  EXPECT_GT(id2, id1);
  uint8_t* p = dmlist_lock(&l);
  uint8_t* first = dmlist_first(&l);
  EXPECT_EQ(dm_id(first), id2);
  uint8_t* second = dmlist_next(&l, first);
  EXPECT_EQ(dm_len(second), 60);
  EXPECT_EQ(le::u16(second + 60), 60);
  EXPECT_EQ(std::memcmp(second + 2, a.data() + 2, 57), 0);
  EXPECT_EQ(second[59], 0);
  EXPECT_EQ(dmlist_next(&l, second), nullptr);
  EXPECT_EQ(dmlist_prev(&l, second), first);
  dm_set_flags(second, kDmErased);
  EXPECT_EQ(dmlist_purge_erased(&l, 1), 0);  // locked
  dmlist_unlock(&l);
  (void)p;
  g_destroyed = 0;
  EXPECT_EQ(dmlist_purge_erased(&l, 1), 1);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(l.used, 4u + 60u);
  dmlist_free(&l);
}

TEST(DisplayList, AdoptChecksTheChain) {
  DisplayMemberList l;
  dmlist_create(&l);
  std::vector<uint8_t> r = rect_record({0, 0, 1, 1}, 0, kDmBack);
  dmlist_append(&l, r.data());
  std::vector<uint8_t> saved(static_cast<uint8_t*>(GlobalLock(l.h)), static_cast<uint8_t*>(GlobalLock(l.h)) + l.used);
  GlobalUnlock(l.h);
  GlobalUnlock(l.h);
  DisplayMemberList m;
  EXPECT_TRUE(dmlist_adopt(&m, saved.data(), uint32_t(saved.size())));
  std::vector<uint8_t> bad = saved;
  le::put16(bad.data() + 2 + 58, 40);  // trailing copy differs
  EXPECT_FALSE(dmlist_adopt(&m, bad.data(), uint32_t(bad.size())));
  bad = saved;
  le::put16(bad.data() + 2, 5000);  // runs past the block
  EXPECT_FALSE(dmlist_adopt(&m, bad.data(), uint32_t(bad.size())));
  dmlist_free(&m);
  dmlist_free(&l);
}

class Screen : public ::testing::Test {
 protected:
  HWND w{};
  void SetUp() override {
    w = presentation_test_window("ScreenTest", 64, 48);
    ASSERT_TRUE(w);
    screen_window_set(w);
    erase_brush_set_color(0xFFFFFF);
    MSG msg;
    while (PeekMessageA(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  void TearDown() override {
    DisplayMemberList* g = dmlist_global();
    dmlist_free(g);
    screen_window_clear();
    display_objects_term();
    rlist_free_pool();
    wm_reset_for_tests();
    headless_reset();
  }
  uint32_t px(int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    ScreenSurface& s = screen_surface();
    return s.pixels[size_t(p.y) * s.stride + p.x] & 0xFFFFFF;
  }
  uint32_t add(const RECT& r, COLORREF c, uint16_t layer) {
    std::vector<uint8_t> rec = rect_record(r, c, layer);
    uint32_t id = dmlist_append(dmlist_global(), rec.data());
    uint8_t* m = dmlist_find(dmlist_global(), id);
    dispobj_send(m, DMSG_INVALIDATE, nullptr);
    return id;
  }
};

TEST_F(Screen, LayersRedrawOnlyWhatChanged) {
  for (int mode : {3, 1}) {
    EXPECT_EQ(screen_set_buffering(mode), mode) << "the buffers are made as the setting is taken";
    screen_invalidate_rect(screen_rect(), kDmBack);
    add({0, 0, 30, 30}, RGB(255, 0, 0), kDmBack);
    uint32_t front = add({10, 10, 20, 20}, RGB(0, 0, 255), kDmFront);
    if (mode == 3) EXPECT_NE(px(5, 5), 0xFF0000u) << "nothing is painted at the moment of a change";
    screen_update_now();
    EXPECT_EQ(px(5, 5), 0xFF0000u) << mode;
    EXPECT_EQ(px(15, 15), 0x0000FFu);
    EXPECT_EQ(px(40, 40), 0xFFFFFFu);
    EXPECT_EQ(screen_buffer_count(), mode);
    // Paint over a spot of the window; an erase of the front member repaints only its bounds.
    HDC dc = GetDC(w);
    SetPixel(dc, 40, 40, RGB(0, 255, 0));
    ReleaseDC(w, dc);
    dispobj_erase(dmlist_find(dmlist_global(), front));
    EXPECT_TRUE(screen_update_needed());
    screen_update_now();
    EXPECT_EQ(px(15, 15), 0xFF0000u);
    EXPECT_EQ(px(40, 40), 0x00FF00u);
    EXPECT_EQ(dmlist_find(dmlist_global(), front), nullptr) << "purged after the pass";
    dmlist_free(dmlist_global());
  }
}

TEST_F(Screen, BufferingModesAnswerTheSurfacesInUse) {
  EXPECT_EQ(screen_set_buffering(2), 2);
  EXPECT_EQ(screen_buffer_count(), 2);
  EXPECT_EQ(screen_set_buffering(7), 2) << "another value keeps the setting";
  EXPECT_EQ(screen_set_buffering(3), 3);
  EXPECT_EQ(screen_set_buffering(1), 1);
  screen_set_buffering(3);
}

TEST_F(Screen, AnAreaTheFullPoolCannotHoldIsDrawnByTheNextPass) {
  screen_set_buffering(3);
  screen_invalidate_rect(screen_rect(), kDmBack);
  screen_update_now();
  // Fill the pool, then change a member: its area finds no room in any list.
  rlist_set_pool_limit(2 + 18 * 3);
  for (int i = 0; i < 3; ++i) (void)rlist_add_rect(0, RECT{i, 0, i + 1, 1});
  add({30, 20, 40, 30}, RGB(0, 128, 0), kDmBack);
  screen_update_now();
  rlist_set_pool_limit(0);
  EXPECT_TRUE(screen_update_needed()) << "the lost area waits for the next pass";
  screen_update_now();
  EXPECT_EQ(px(35, 25), 0x008000u);
  EXPECT_FALSE(screen_update_needed());
}

// Icon objects of the filled-rectangle class, one per icon, in a layer.
uint32_t icon_rect(int32_t icon, const RECT& r, COLORREF c, int32_t layer) {
  std::vector<uint8_t> rec = rect_record(r, c, kDmBack);
  return icon_obj_create(rec, rect_class, icon, 0, kDmBack, layer);
}

TEST_F(Screen, RestackingALayerRedrawsWhatItChanged) {
  screen_set_buffering(3);
  screen_invalidate_rect(screen_rect(), kDmBack);
  const uint32_t red = icon_rect(301, {0, 0, 30, 30}, RGB(255, 0, 0), 1);
  icon_rect(302, {20, 20, 50, 40}, RGB(0, 0, 255), 2);
  icon_rect(303, {55, 0, 60, 5}, RGB(0, 255, 0), 3);
  screen_update_now();
  EXPECT_EQ(px(25, 25), 0x0000FFu);
  // Up to layer 3: it goes in front of the blue one and keeps its id; nothing shows until the pass.
  EXPECT_EQ(icon_obj_reorder(301, 0, 3, 1), red);
  EXPECT_EQ(px(25, 25), 0x0000FFu);
  EXPECT_TRUE(screen_update_needed());
  screen_update_now();
  EXPECT_EQ(px(25, 25), 0xFF0000u);
  EXPECT_EQ(px(40, 35), 0x0000FFu);
  uint8_t* m = icon_obj_lock(301, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(dm_id(m), red);
  EXPECT_EQ(icon_obj_layer(m), 3);
  dmlist_unlock(dmlist_global());
  int members = 0;
  dmlist_lock(dmlist_global());
  for (uint8_t* r = dmlist_first(dmlist_global()); r; r = dmlist_next(dmlist_global(), r)) ++members;
  dmlist_unlock(dmlist_global());
  EXPECT_EQ(members, 3) << "the dead copy is purged with the pass";
  // Back to layer 0 behind everything; a layer that still fits its place does not move it.
  EXPECT_EQ(icon_obj_reorder(301, 0, 0, 1), red);
  screen_update_now();
  EXPECT_EQ(px(25, 25), 0x0000FFu);
  EXPECT_EQ(px(5, 5), 0xFF0000u);
  EXPECT_EQ(icon_obj_reorder(302, 0, 1, 0), icon_obj_reorder(302, 0, 1, 0));
  EXPECT_EQ(icon_obj_reorder(999, 0, 1, 1), 0u);
  // A layer class change moves the object to the front pass: drawn over everything.
  EXPECT_EQ(icon_obj_set_layer(301, 0, 0, kDmFront, 1), 1);
  screen_update_now();
  EXPECT_EQ(px(25, 25), 0xFF0000u);
}

TEST_F(Screen, TransitionFramesArePacedByTheClock) {
  screen_set_buffering(3);
  add({0, 0, 64, 48}, RGB(255, 0, 0), kDmBack);
  screen_update_now();
  uint8_t* m = dmlist_first(dmlist_global());
  (void)m;
  add({0, 0, 64, 48}, RGB(0, 0, 255), kDmMiddle);
  // Bands from the top down in 4 steps over 400 ms: the window changes band by band.
  TransitionParams p;
  p.smoothness = 124;
  p.duration = 400;
  HDC src = CreateCompatibleDC(HDC());
  HBITMAP bm = CreateCompatibleBitmap(GetDC(HWND()), 64, 48);
  HGDIOBJ old = SelectObject(src, bm);
  RECT all{0, 0, 64, 48};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(src, &all, blue);
  DeleteObject(blue);
  HDC dst = GetDC(w);
  DWORD t0 = timeGetTime();
  EXPECT_EQ(fx_run_kind(dst, src, all, 9, p), 1);
  EXPECT_GE(timeGetTime() - t0, 300u);
  EXPECT_EQ(px(5, 47), 0x0000FFu);
  ReleaseDC(w, dst);
  // A duration of 0 never waits; a kind without a routine answers 0.
  p.duration = 0;
  dst = GetDC(w);
  t0 = timeGetTime();
  EXPECT_EQ(fx_run_kind(dst, src, all, 20, p), 1);
  EXPECT_LT(timeGetTime() - t0, 50u);
  EXPECT_EQ(fx_run_kind(dst, src, all, 4, p), 0);
  ReleaseDC(w, dst);
  SelectObject(src, old);
  DeleteObject(bm);
  DeleteDC(src);
}

TEST(Transitions, PendingKindRules) {
  exwind_set_transition_kind(-1);
  EXPECT_EQ(exwind_set_transition(20, 0, 63), 0);
  EXPECT_EQ(exwind_get_transition_kind(), 20);
  exwind_set_transition_hold(true);
  EXPECT_EQ(exwind_set_transition(0, 0, 0), 1);
  EXPECT_EQ(exwind_get_transition_kind(), 20);
  exwind_set_transition_hold(false);
  exwind_clear_transition();
  EXPECT_EQ(exwind_get_transition_kind(), 0);
  TransitionParams p;
  EXPECT_EQ(transition_defaults(14, &p) & 1, 1);
  EXPECT_EQ(transition_defaults(8, &p) & 1, 0);
  EXPECT_EQ(p.smoothness, 64);
  EXPECT_EQ(p.duration, 500);
}

}  // namespace
