// A session without a viewer service (its own program: no test here registers the built-in one):
// the plug-in session starts as ever and there is no sound player, so a sound icon plays nothing
// and holds nothing, and the sound operations answer that no sound plays.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../engine/open_piece.h"
#include "build/moviebuild.h"
#include "media/sound.h"
#include "media/sound_header.h"
#include "plugins/host.h"
#include "plugins/plugins_init.h"
#include "services/media_display.h"

namespace {

TEST(NoViewer, SoundIconsPlayNothingAndTheSessionStarts) {
  PieceDescription d;
  PieceIcon tone = icon(10, "Tone");
  tone.props.emplace_back(35, movie_chunk_property({50000}));
  d.root = icon(6, "Main", {tone});
  std::vector<uint8_t> sound(kSoundHeaderSize + 2000, 0);
  sound_header_write(sound.data(), 1000, 1, 16, 22050);
  d.records.push_back(PieceRecord{50000, -1, sound});
  OpenPiece p(d, "sound_no_viewer", [] {
    plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
    ASSERT_TRUE(plugins_start());
    ASSERT_TRUE(sound_init());
  });
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(plux::vux_viewer(), nullptr);
  constexpr int32_t kTone = 0x10007;
  EXPECT_NE(sound_play_icon(kTone, 0), 0);
  EXPECT_FALSE(sound_is_playing());
  EXPECT_EQ(media_display_sound_count(), 0);
  int32_t n = 0;
  EXPECT_EQ(sound_pause(1), 8006);
  EXPECT_EQ(sound_seek(0), 8006);
  EXPECT_EQ(sound_position_samples(&n), 8006);
  EXPECT_EQ(sound_device_count(), 0);  // SoundAvailable
  sound_term();
  plugins_stop();
  plux::vux_test_folders(nullptr, nullptr);
}

}  // namespace
