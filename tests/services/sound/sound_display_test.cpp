// The playing sound as an imported-media display object in the sound's private list: a sound icon
// that starts has one there (its asset made by the viewer from the icon's sound), stopping it
// erases and drops it, and a sound that is refused makes none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../../engine/open_piece.h"
#include "build/moviebuild.h"
#include "foundation/services.h"
#include "media/movie_drivers.h"
#include "media/sound.h"
#include "media/sound_header.h"
#include "plugins/host.h"
#include "plugins/plugins_init.h"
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
TEST(SoundDisplay, APrerolledSoundBecomesReadyWhileAMovieFrameIsDrawn) {
  OpenPiece p(piece(), "sound_idle", start_media);
  ASSERT_TRUE(p.ok());
  ExprValue v;
  value_init(&v);
  value_set_int(1, &v);
  sysvar_set(0, 8403, 0, &v);  // GlobalPreroll
  value_free(&v);
  ASSERT_EQ(sound_play_icon(kTone, 0), 0);
  EXPECT_TRUE(sound_is_playing());
  EXPECT_FALSE(sound_playing());  // SoundPlaying 0 while it prerolls
  const uint32_t pixels[4] = {};
  (void)external_movie_host()->draw_pixels(0, 0, 0, 2, 2, pixels, 2, 2, 8);
  EXPECT_TRUE(sound_playing());
  sound_term();
  plugins_stop();
  plux::vux_test_folders(nullptr, nullptr);
}

}  // namespace
