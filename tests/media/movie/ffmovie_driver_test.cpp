// The built-in digital-movie driver through the movie driver table: its formats as the table
// holds them, a movie opened, played forward, backward and at half rate on the virtual clock,
// drawn into a device context (the frame number read back from the pixels), and the files it
// refuses.
#include "media/ffmovie_driver.h"

#include <gtest/gtest.h>
#include <q5w/xmo.h>

#include <string>

#include "../../../tools/build/moviegen/frame_digits.h"
#include "media/movie_drivers.h"
#include "platform/win32/gdi.h"
#include "platform/win32/system.h"

namespace {

std::string movie_path(const std::string& name) { return std::string(Q5W_BINARY_DIR) + "/bin/" + name; }

class DigitalMovieDriver : public ::testing::Test {
 protected:
  void SetUp() override { ffmovie_driver_register(); }
  void TearDown() override {
    if (inst_) {
      external_movie_close_instance(inst_);
      external_movie_instance_free(inst_);
    }
    if (dc_) {
      SelectObject(dc_, old_);
      DeleteObject(bmp_);
      DeleteDC(dc_);
    }
  }
  bool open(const std::string& name) {
    inst_ = external_movie_instance_new(name.c_str());
    if (!inst_) return false;
    const std::string p = movie_path(name);
    if (!external_movie_instance_open(inst_, 7, nullptr, p.c_str(), p.c_str(), false)) {
      inst_ = 0;  // freed by the failed open
      return false;
    }
    return true;
  }
  uint16_t call(uint32_t sel, intptr_t arg) { return external_movie_call(inst_, sel, arg); }
  int32_t position() {
    int32_t p = -99;
    EXPECT_EQ(call(XMO_SEL_POSITION, reinterpret_cast<intptr_t>(&p)), XMO_OK);
    return p;
  }
  void set_rate(double r) { ASSERT_EQ(call(XMO_SEL_SET_RATE, reinterpret_cast<intptr_t>(&r)), XMO_OK); }
  void play(int32_t target, bool forward) {
    XmoPlay p{target, forward ? 1 : 0};
    ASSERT_EQ(call(XMO_SEL_PLAY, reinterpret_cast<intptr_t>(&p)), XMO_OK);
  }
  // Draws the movie into a w x h memory DC at (x, y) and reads the number the frame shows.
  int drawn_number(int nw, int nh, int x = 5, int y = 7) {
    if (!dc_) {
      HDC screen = GetDC(HWND());
      dc_ = CreateCompatibleDC(screen);
      bmp_ = CreateCompatibleBitmap(screen, 400, 300);
      ReleaseDC(HWND(), screen);
      old_ = SelectObject(dc_, bmp_);
    }
    XmoDraw d{uintptr_t(dc_.id), x, y, x + nw, y + nh};
    EXPECT_EQ(call(XMO_SEL_DRAW, reinterpret_cast<intptr_t>(&d)), XMO_OK);
    return frame_digits::read(nw, nh, [&](int px, int py) {
      const COLORREF c = GetPixel(dc_, x + px, y + py);
      return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 > 150;
    });
  }
  uint32_t inst_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(DigitalMovieDriver, ItsFormatsAreInTheTableAndPickedByExtension) {
  std::string filters;
  for (const MovieDriverRecord& r : external_movie_drivers())
    if (std::string(r.name) == "Digital movies") filters += r.filter;
  EXPECT_NE(filters.find("AVI movies (*.avi)|*.avi|"), std::string::npos) << filters;
  EXPECT_NE(filters.find("|*.mpg;*.mpeg;"), std::string::npos) << filters;
  EXPECT_NE(filters.find("|*.mov;*.qt|"), std::string::npos) << filters;
  EXPECT_NE(filters.find("|*.mp4;*.m4v|"), std::string::npos) << filters;
  const auto& t = external_movie_drivers();
  for (const char* name : {"clip.avi", "CLIP.AVI", "a.mpg", "b.MPEG", "c.mov", "d.qt", "e.mp4"}) {
    const int i = external_movie_driver_for_file(name);
    ASSERT_GE(i, 0) << name;
    EXPECT_STREQ(t[size_t(i)].name, "Digital movies") << name;
  }
  EXPECT_LT(external_movie_driver_for_file("clip.avi2"), 0);
  EXPECT_LT(external_movie_driver_for_file("sound.wav"), 0);
}

TEST_F(DigitalMovieDriver, PlaysOnTheClockForwardBackwardAndAtHalfRate) {
  ASSERT_TRUE(open("movie-mjpeg.avi"));
  XmoInfo info{};
  ASSERT_EQ(call(XMO_SEL_INFO, reinterpret_cast<intptr_t>(&info)), XMO_OK);
  EXPECT_EQ(info.right - info.left, 160);
  EXPECT_EQ(info.bottom - info.top, 120);
  EXPECT_EQ(info.frame_count, 30);
  EXPECT_DOUBLE_EQ(info.rate, 15);
  XmoStep step{};
  ASSERT_EQ(call(XMO_SEL_STEP, reinterpret_cast<intptr_t>(&step)), XMO_OK);
  EXPECT_EQ(step.frame_step, 1);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(drawn_number(160, 120), 1);
  EXPECT_NE(call(XMO_SEL_IS_STOPPED, 0), 0);

  // Forward at its own rate: 15 frames a second of the virtual clock, stopping at the target.
  set_rate(15);
  play(29, true);
  EXPECT_EQ(call(XMO_SEL_IS_STOPPED, 0), 0);
  clock_advance_virtual(1000);
  EXPECT_EQ(position(), 15);
  EXPECT_EQ(drawn_number(160, 120), 16);
  clock_advance_virtual(2000);
  EXPECT_EQ(position(), 29);
  EXPECT_NE(call(XMO_SEL_IS_STOPPED, 0), 0);
  EXPECT_EQ(drawn_number(160, 120), 30);

  // Backward at half rate from frame 20 to frame 5.
  ASSERT_EQ(call(XMO_SEL_GOTO, 20), XMO_OK);
  set_rate(7.5);
  play(5, false);
  clock_advance_virtual(1000);
  EXPECT_EQ(position(), 13);  // 7.5 frames back
  EXPECT_EQ(drawn_number(160, 120), 14);
  clock_advance_virtual(2000);
  EXPECT_EQ(position(), 5);
  EXPECT_NE(call(XMO_SEL_IS_STOPPED, 0), 0);

  // Stopped in the middle, it stays; drawn at another size, the frame is scaled to it.
  ASSERT_EQ(call(XMO_SEL_GOTO, 10), XMO_OK);
  set_rate(15);
  play(29, true);
  clock_advance_virtual(400);
  ASSERT_EQ(call(XMO_SEL_STOP, 0), XMO_OK);
  clock_advance_virtual(1000);
  EXPECT_EQ(position(), 16);
  EXPECT_EQ(drawn_number(320, 240, 0, 0), 17);
  // Frames outside the movie are refused.
  EXPECT_NE(call(XMO_SEL_GOTO, 30), XMO_OK);
  EXPECT_NE(call(XMO_SEL_GOTO, -1), XMO_OK);
  EXPECT_EQ(position(), 16);
}

TEST_F(DigitalMovieDriver, SuspendedItDoesNotPlay) {
  ASSERT_TRUE(open("movie-mpeg1.mpg"));
  set_rate(25);
  ASSERT_EQ(call(XMO_SEL_SUSPEND, 1), XMO_OK);
  play(49, true);
  clock_advance_virtual(1000);
  EXPECT_EQ(position(), 0);
  ASSERT_EQ(call(XMO_SEL_SUSPEND, 0), XMO_OK);
  play(49, true);
  clock_advance_virtual(1000);
  EXPECT_EQ(position(), 25);
  EXPECT_EQ(drawn_number(160, 120), 26);
}

TEST_F(DigitalMovieDriver, FilesItCannotPlayDoNotOpen) {
  EXPECT_FALSE(open("movie-damaged.avi"));
  EXPECT_FALSE(open("no-such-movie.avi"));
  EXPECT_FALSE(open("movie-mjpeg.wav"));  // no driver for the extension
}

}  // namespace
