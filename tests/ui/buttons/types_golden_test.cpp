// Button types drawn with their labels in the interface fonts, symbol types in their frames and a
// piece's custom type from its picture strip, in their states, with a golden capture
// (tests/ui/buttons/golden/; a missing golden is written; Q5W_UPDATE_GOLDEN=1 rewrites it); the
// pixel hit test of a strip frame; state sounds handed to the media player.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "golden_capture.h"
#include "../../storage/records/fixture.h"
#include "build/picturebuild.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/input.h"
#include "platform/window/wm_internal.h"
#include "presentation/uiparts.h"
#include "ui/button_draw.h"
#include "ui/buttons.h"

namespace {
namespace fs = std::filesystem;

constexpr ButtonTypeId kStripType = (1u << 16) | 52;

// Symbol pictures stand-in: each frame of a symbol is a block of its own colour in a black
// frame, so the capture shows which frame each state takes.
bool fake_sym_stretch(uint32_t dc, int symbol, const int32_t d[4], const int32_t s[4], int, int) {
  static const COLORREF kFrames[4] = {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 40, 200), RGB(160, 160, 160)};
  const int h = s[3] - s[1];
  const int frame = h > 0 ? s[1] / h : 0;
  HBRUSH b = CreateSolidBrush(kFrames[frame & 3]);
  RECT r{d[0], d[1], d[2], d[3]};
  FillRect(HDC(dc), &r, b);
  FrameRect(HDC(dc), &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
  DeleteObject(b);
  // The symbol's number as a row of dots at the top (1 to 9).
  for (int k = 0; k < symbol % 10; ++k) SetPixel(HDC(dc), d[0] + 2 + 2 * k, d[1] + 2, RGB(255, 255, 255));
  return true;
}

std::vector<int> g_sounds;
int fake_sound(MemHandle descriptor, const uint8_t* data, uint32_t size, int32_t, int a, int b, int c, int d) {
  g_sounds.push_back(int(size));
  g_sounds.push_back(data && size ? data[0] : -1);
  g_sounds.push_back(a * 1000 + b * 100 + c * 10 + d);
  if (descriptor) mem_free_handle(descriptor);
  return 1;
}

LRESULT board_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProcA(h, m, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT all{0, 0, 480, 300};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  const int states[6] = {0, 1, 2, 3, 4, 7};
  // Built-in look types with labels: push, check box and radio button of the three families.
  const int types[9] = {0, 1, 6, 2, 3, 7, 4, 5, 8};
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 6; ++c) {
      RECT cell{4 + c * 78, 4 + r * 24, 4 + c * 78 + 74, 4 + r * 24 + 22};
      button_draw(dc, ButtonTypeId(types[r]), "Label", states[c], cell, kDrawResolve | (c == 0 ? kDrawDefault : 0),
                  nullptr);
    }
  // Symbol types 15-23 in the states that have their own frames.
  for (int k = 0; k < 9; ++k)
    for (int c = 0; c < 4; ++c) {
      const int st[4] = {0, 2, 4, 3};
      RECT cell{4 + k * 52 + (c % 2) * 25, 222 + (c / 2) * 23, 4 + k * 52 + (c % 2) * 25 + 24, 222 + (c / 2) * 23 + 22};
      button_draw(dc, ButtonTypeId(15 + k), "", st[c], cell, kDrawResolve, nullptr);
    }
  // The piece's own type: frames of its picture strip and its label beside them.
  for (int c = 0; c < 6; ++c) {
    RECT cell{4 + c * 78, 270, 4 + c * 78 + 76, 282};
    button_draw(dc, kStripType, "Go", states[c], cell, kDrawResolve, nullptr);
  }
  EndPaint(h, &ps);
  return 0;
}

PictureElement block(int l, int t, int r, int b, uint32_t colour) {
  PictureElement e;
  e.kind = PictureElement::kRect;
  e.rect = {l, t, r, b};
  e.fill = colour;
  e.has_pen = false;
  return e;
}

class ButtonTypes : public q5test::RecordTest {
 protected:
  void SetUp() override {
    q5test::RecordTest::SetUp();
    wm_reset_for_tests();
    headless_reset();
    button_init();
    saved_p_ = presentation_services();
    saved_m_ = media_services();
    PresentationServices p = saved_p_;
    ui_parts_services_fill(&p);
    p.sym_stretch_draw = fake_sym_stretch;
    services_install(p);
    MediaServices m = saved_m_;
    m.button_sound_play = fake_sound;
    services_install(m);
  }
  void TearDown() override {
    services_install(saved_m_);
    services_install(saved_p_);
    button_term();
    wm_reset_for_tests();
    headless_reset();
    q5test::RecordTest::TearDown();
  }
  // A piece with type 52: a 24 x 12 custom strip (frames red, green, blue and a half-width black
  // one for the disabled state) tested by its pixels, its label in an area right of the graphic,
  // and an own sound in state 2 from the media record.
  void open_piece() {
    PiecePicture strip;
    strip.has_frame = true;
    strip.frame = {0, 0, 24, 51};
    strip.elements = {block(0, 0, 24, 12, 0xC82828), block(0, 13, 24, 25, 0x28A028), block(0, 26, 24, 38, 0x2828C8),
                      block(0, 39, 12, 51, 0x000000)};
    PieceButtonType t;
    t.number = 52;
    t.flags = 0x41;
    t.width = 24;
    t.height = 12;
    std::string why;
    ASSERT_TRUE(picture_build(strip, "", &t.strip, &why)) << why;
    t.states.resize(8);
    for (auto& s : t.states) s.items = 0x11;
    t.states[0] = {0x22, 0, 1, {28, 0, 70, 12}, {0, 0}, 0};
    t.states[2].items = 0x12 | 0x08;
    t.states[2].frame = 1;
    t.states[4].items = 0x12;
    t.states[4].frame = 2;
    t.states[3].items = 0x12;
    t.states[3].frame = 3;
    PieceDescription d;
    d.root.title = "Main";
    d.buttons.push_back(t);
    // Type 53: an own sound in state 2 (its media record holds the descriptor in field 3 and the
    // data in field 10) and state 6 inheriting it.
    PieceButtonType s = t;
    s.number = 53;
    s.strip.clear();
    s.states[2].items = 0x12 | 0x08;
    s.states[6].items = 0x11 | 0x04;
    s.sounds.push_back({2, {1, 2, 3, 4, 5, 6, 7, 8}, {0x52, 0x49, 0x46, 0x46, 9, 9}});
    d.buttons.push_back(s);
    ASSERT_EQ(build(d, "p.q5r"), 0);
    ASSERT_EQ(open("p.q5r", 1, 0, kKindPiece), 0);
    ASSERT_EQ(world_attach(1), 0);
  }
  PresentationServices saved_p_;
  MediaServices saved_m_;
};

TEST_F(ButtonTypes, LabelsSymbolsAndStripsInTheirStatesAsGolden) {
  open_piece();
  WNDCLASSA wc{};
  wc.lpfnWndProc = board_proc;
  wc.lpszClassName = "TypeBoard";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "TypeBoard", "", WS_POPUP | WS_VISIBLE, 0, 0, 480, 300, HWND(), HMENU(), HINSTANCE(), nullptr);
  UpdateWindow(w);
  fs::path actual = fs::path(testing::TempDir()) / "actual_button_types.png";
  ASSERT_TRUE(headless_capture_window_png(w, actual.string()));
  q5test::expect_matches_golden(actual, "button_types.png");
}

TEST_F(ButtonTypes, StripFramesDrawAndHitByTheirPixels) {
  open_piece();
  HDC screen = GetDC(HWND());
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 100, 20);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 100, 20};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  const RECT button{10, 4, 90, 16};
  struct Case {
    int state;
    COLORREF colour;
  } cases[] = {{0, RGB(0xC8, 0x28, 0x28)}, {1, RGB(0xC8, 0x28, 0x28)}, {2, RGB(0x28, 0xA0, 0x28)},
               {4, RGB(0x28, 0x28, 0xC8)}, {5, RGB(0x28, 0x28, 0xC8)}, {6, RGB(0x28, 0xA0, 0x28)}};
  for (const Case& c : cases) {
    button_draw(mem, kStripType, "", c.state, button, kDrawResolve, nullptr);
    EXPECT_EQ(GetPixel(mem, 20, 10) & 0xFFFFFF, c.colour) << "state " << c.state;
    EXPECT_EQ(GetPixel(mem, 34, 10) & 0xFFFFFF, 0xFFFFFFu) << "nothing drawn right of the graphic";
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(HWND(), screen);
  // The disabled frame paints only its left half; the label area hits in the normal state.
  EXPECT_TRUE(button_hit_test(kStripType, 3, button, POINT{15, 8}));
  EXPECT_FALSE(button_hit_test(kStripType, 3, button, POINT{28, 8}));
  EXPECT_TRUE(button_hit_test(kStripType, 0, button, POINT{28, 8}));
  EXPECT_TRUE(button_hit_test(kStripType, 0, button, POINT{50, 8}));   // in the label area
  EXPECT_FALSE(button_hit_test(kStripType, 0, button, POINT{85, 8}));  // beyond it
  EXPECT_FALSE(button_hit_test(kStripType, 0, button, POINT{95, 8}));  // outside the button
}

TEST_F(ButtonTypes, LabelsAreMeasuredInTheInterfaceFont) {
  // The same text is wider in a larger interface font, and a look button sized from its label
  // grows with it.
  int32_t w13 = 0, h13 = 0, w1 = 0, h1 = 0;
  ASSERT_TRUE(presentation_services().label_measure(0, 0, 13, "Continue", &w13, &h13));
  ASSERT_TRUE(presentation_services().label_measure(0, 0, 0, "Continue", &w1, &h1));
  EXPECT_EQ(w13, w1) << "font 0 means font 13";
  EXPECT_GT(w13, 20);
  EXPECT_GT(h13, 0);
  ButtonLayout l;
  RECT b{0, 0, 300, 100};
  ASSERT_TRUE(button_layout(button_builtin(6), 0, b, "Continue", kDrawResolve | kDrawSizeFromLabel, 0, &l));
  int32_t sp = 0, sh = 0;
  presentation_services().label_measure(0, 0, 0, " ", &sp, &sh);
  EXPECT_EQ(l.graphic_rect.right - l.graphic_rect.left, std::max<int32_t>(32, w13 + 6 * sp));
  EXPECT_EQ(l.text_rect.right - l.text_rect.left, w13);
}

TEST_F(ButtonTypes, StateSoundsGoToThePlayer) {
  open_piece();
  // Type 52's look names its strip's record once the piece builder wrote it.
  ButtonType* t52 = button_type_lock(kStripType);
  ASSERT_NE(t52, nullptr);
  const int16_t strip = t52->look;
  button_type_release(kStripType, t52, false);
  EXPECT_GT(strip, 1);
  const ButtonTypeId t53 = (1u << 16) | 53;
  g_sounds.clear();
  button_play_state_sound(kStripType, 2);  // type 52 names no media record: nothing plays
  EXPECT_TRUE(g_sounds.empty());
  button_play_state_sound(t53, 0);  // no sound of its own
  EXPECT_TRUE(g_sounds.empty());
  button_play_state_sound(t53, 2);
  button_play_state_sound(t53, 6);  // inherits state 2's sound
  EXPECT_EQ(g_sounds, (std::vector<int>{6, 0x52, 1110, 6, 0x52, 1110}));
}

}  // namespace
