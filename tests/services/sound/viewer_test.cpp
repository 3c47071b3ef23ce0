// The viewer service as the plug-in host finds it: the built-in class answers the viewer ids,
// its readers are chosen by whole extension items, and its sound player plays through the
// plug-in interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "media/sound_header.h"
#include "platform/win32/system.h"
#include "plugins/host.h"
#include "plugins/plugins_init.h"
#include "services/viewer.h"

namespace {

TEST(ViewerReaders, ExtensionsMatchWholeItemsOnly) {
  struct Case {
    const char* list;
    const char* ext;
    bool holds;
  } cases[] = {
      {"aif;aiff;aifc", "AIFF", true}, {"aiff;aifc", "aif", false}, {"aiff", "if", false},
      {"*.wav, *.wave", ".WAV", true}, {"mp3 mp2", "mp2", true},    {"wav", "", false},
      {"", "wav", false},              {"wave", "wav", false},      {";;wav;;", "wav", true},
  };
  for (const Case& c : cases) EXPECT_EQ(file_exts_holds(c.list, c.ext), c.holds) << c.list << " / " << c.ext;
  ASSERT_NE(viewer_reader_for_extension("aifc"), nullptr);
  EXPECT_STREQ(viewer_reader_for_extension("aifc")->format, "kVuxCfFormat_AIFF");
  EXPECT_EQ(viewer_reader_for_extension("av"), nullptr);  // not a piece of "wav"
  EXPECT_EQ(viewer_reader_for_extension("tiff"), nullptr);
  ASSERT_NE(viewer_reader_for_extension("JPEG"), nullptr);  // pictures have readers too
  EXPECT_STREQ(viewer_reader_for_extension("JPEG")->format, "kVuxCfFormat_JPEG");
}

struct ViewerSession : ::testing::Test {
  void SetUp() override {
    viewer_register();
    plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
    ASSERT_TRUE(plugins_start());
  }
  void TearDown() override {
    plugins_stop();
    plux::vux_test_folders(nullptr, nullptr);
  }
};

TEST_F(ViewerSession, AnswersItsOperationsAndHandsOutASoundPlayer) {
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  char reader[64];
  EXPECT_EQ(v->ops->ReaderForFile(v, "C:\\COURSE\\MEDIA\\Chime.Wav", reader, sizeof reader), VUX_OK);
  EXPECT_STREQ(reader, "kVuxCfFormat_WAVE");
  EXPECT_EQ(v->ops->ReaderForFile(v, "C:\\COURSE\\notes.wav.txt", reader, sizeof reader), VUX_E_NOT_FOUND);
  EXPECT_EQ(v->ops->OpenWithReader(v, "kVuxCfFormat_WAVE", "a.wav"), VUX_OK);
  const VuxGuid kind = VUX_KIND_MEDIA_READER;
  char** names = nullptr;
  ASSERT_EQ(v->ops->Enumerate(v, nullptr, &kind, 1, &names), VUX_OK);
  std::vector<std::string> got;
  for (char** n = names; *n; ++n) got.push_back(*n);
  std::free(names);
  EXPECT_EQ(got.size(), viewer_readers().size());
  EXPECT_EQ(got.at(1), "kVuxCfFormat_WAVE");
  VuxUnknown* renderer = nullptr;
  EXPECT_EQ(v->ops->TextRenderer(v, &renderer), VUX_E_UNSUPPORTED);  // labels draw as plain text

  auto* p = static_cast<VuxSoundPlayer*>(plugin_services().sound_player());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ops->Devices(p), 1);
  char error[128];
  const char junk[] = "no sound here";
  EXPECT_NE(p->ops->Load(p, reinterpret_cast<const uint8_t*>(junk), sizeof junk, 0, error, sizeof error), VUX_OK);
  EXPECT_NE(std::string(error).find("ormat"), std::string::npos) << error;
  std::vector<uint8_t> snd(kSoundHeaderSize + 2205, 200);  // 100 ms, 8-bit mono at 22050 Hz
  sound_header_write(snd.data(), 2205, 1, 8, 22050);
  ASSERT_EQ(p->ops->Load(p, snd.data(), static_cast<uint32_t>(snd.size()), 1, error, sizeof error), VUX_OK) << error;
  EXPECT_EQ(p->ops->Length(p), 2205);
  ASSERT_EQ(p->ops->Play(p, 1), VUX_OK);
  EXPECT_EQ(p->ops->IsPlaying(p), 1);
  clock_advance_virtual(50);
  EXPECT_NEAR(p->ops->Position(p), 1102, 2);
  clock_advance_virtual(60);
  EXPECT_EQ(p->ops->IsPlaying(p), 0);
  VUX_RELEASE(p);
}

}  // namespace
