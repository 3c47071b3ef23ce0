// The playing sound as an imported-media display object in the sound's private list: a sound icon
// that starts has one there (its asset made by the viewer from the icon's sound), stopping it
// erases and drops it, and a sound that is refused makes none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../../engine/open_piece.h"
#include "build/moviebuild.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "media/movie_drivers.h"
#include "media/sound.h"
#include "media/sound_header.h"
#include "platform/win32/gdi.h"
#include "plugins/host.h"
#include "plugins/plugins_init.h"
#include "presentation/movie/fm2.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "services/media_display.h"
#include "services/viewer.h"

namespace {

constexpr int kSoundKind = 10;
constexpr int32_t kTone = 0x10007, kBroken = 0x10008;

// A 200 ms tone at 22050 Hz as an internal sound, in one record.
std::vector<uint8_t> tone() {
  const int32_t n = 4410;
  std::vector<uint8_t> d(kSoundHeaderSize, 0);
  sound_header_write(d.data(), n, 1, 16, 22050);
  for (int32_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * i / 22050.0)));
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return d;
}

// "Tone" plays the tone, "Broken" holds a header that promises channels it does not have.
PieceDescription piece() {
  PieceDescription d;
  PieceIcon a = icon(kSoundKind, "Tone");
  a.props.emplace_back(35, movie_chunk_property({50000}));
  PieceIcon b = icon(kSoundKind, "Broken");
  b.props.emplace_back(35, movie_chunk_property({50001}));
  d.root = icon(6, "Main", {a, b});
  d.records.push_back(PieceRecord{50000, -1, tone()});
  std::vector<uint8_t> broken = tone();
  broken[24] = 0;  // no channels
  d.records.push_back(PieceRecord{50001, -1, broken});
  return d;
}

void start_media() {
  viewer_register();
  plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
  ASSERT_TRUE(plugins_start());
  ASSERT_TRUE(sound_init());
}

TEST(SoundDisplay, APlayingSoundStandsInThePrivateListUntilItStops) {
  OpenPiece p(piece(), "sound_display", start_media);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(media_display_sound_count(), 0);
  ASSERT_EQ(sound_play_icon(kTone, 0), 0);
  EXPECT_TRUE(sound_is_playing());
  EXPECT_EQ(media_display_sound_count(), 1);
  sound_stop(1);
  EXPECT_FALSE(sound_is_playing());
  EXPECT_EQ(media_display_sound_count(), 0);
  EXPECT_EQ(media_display_live_count(), 0);  // its asset went with it

  // A sound the player refuses makes no display object.
  EXPECT_NE(sound_play_icon(kBroken, 0), 0);
  EXPECT_EQ(media_display_sound_count(), 0);
  sound_term();
  plugins_stop();
  plux::vux_test_folders(nullptr, nullptr);
}

// A sound with a preroll counts as playing once its player says it is ready: at the next poll,
// or sooner, while a long operation such as drawing a movie frame keeps the poll from running.
void play_prerolled() {
  ExprValue v;
  value_init(&v);
  value_set_int(1, &v);
  sysvar_set(0, 8403, 0, &v);  // GlobalPreroll
  value_free(&v);
  ASSERT_EQ(sound_play_icon(kTone, 0), 0);
  EXPECT_TRUE(sound_is_playing());
  EXPECT_FALSE(sound_playing());  // SoundPlaying 0 while it prerolls
}

TEST(SoundDisplay, APrerolledSoundBecomesReadyWhileAMovieFrameIsDrawn) {
  OpenPiece p(piece(), "sound_idle", start_media);
  ASSERT_TRUE(p.ok());
  play_prerolled();
  const uint32_t pixels[4] = {};
  (void)external_movie_host()->draw_pixels(0, 0, 0, 2, 2, pixels, 2, 2, 8);
  EXPECT_TRUE(sound_playing());
  sound_term();
  plugins_stop();
  plux::vux_test_folders(nullptr, nullptr);
}

// A 2 x 2 8-bit picture in one colour (index 1, red).
std::vector<uint8_t> red_bmp() {
  std::vector<uint8_t> b(size_t(14 + 40 + 256 * 4 + 4 * 2), 0);
  b[0] = 'B', b[1] = 'M';
  le::put32(&b[10], 14 + 40 + 1024);
  le::put32(&b[14], 40);
  le::put32(&b[18], 2);
  le::put32(&b[22], 2);
  le::put16(&b[26], 1);
  le::put16(&b[28], 8);
  b[54 + 4 + 2] = 255;
  b[54 + 1024] = b[54 + 1024 + 1] = b[54 + 1024 + 4] = b[54 + 1024 + 5] = 1;
  return b;
}

std::vector<uint8_t> g_movie_records[3];
const uint8_t* movie_record(void*, int index, uint32_t* size, int32_t* error) {
  if (index < 1 || index > 2) {
    *error = kErrMissingRecord;
    return nullptr;
  }
  *size = uint32_t(g_movie_records[index].size());
  return g_movie_records[index].data();
}
void movie_release(void*, int) {}

// Decoding the frames of a movie stored in the piece is such an operation too.
TEST(SoundDisplay, APrerolledSoundBecomesReadyWhileAFrameMovieIsDecoded) {
  OpenPiece p(piece(), "sound_idle_fm", start_media);
  ASSERT_TRUE(p.ok());
  std::vector<MovieFrameIn> frames(1);
  frames[0].bmp = red_bmp();
  MovieBuilt built;
  std::string error;
  ASSERT_TRUE(movie_build(frames, 10, &built, &error)) << error;
  g_movie_records[1] = built.header;
  g_movie_records[2] = built.pixels;
  HDC dc = CreateCompatibleDC(HDC{});
  HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  FrameMovie fm;
  ASSERT_EQ(fm2_open(&fm, FmRecords{movie_record, movie_release, nullptr, nullptr}, dc, kFmInkCopy, false, false, 1,
                     false),
            0);
  play_prerolled();
  ASSERT_EQ(fm2_draw(&fm, dc, RECT{0, 0, 2, 2}, nullptr), 0);
  EXPECT_EQ(GetPixel(dc, 1, 1) & 0xFFFFFF, 0x0000FFu);  // the frame was drawn (red)
  EXPECT_TRUE(sound_playing());
  fm2_close(&fm);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  sound_term();
  plugins_stop();
  plux::vux_test_folders(nullptr, nullptr);
}

}  // namespace
