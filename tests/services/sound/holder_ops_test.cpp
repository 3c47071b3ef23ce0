// What the media holders and their elements ask of the viewer service: a file's reader by its
// extension (whole items of a reader's list only), and a sound's description, size and fetching
// ahead, with sample counts and data rates checked before they are used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/services.h"
#include "media/mediaholder.h"
#include "media/sound_header.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/mediaobj.h"
#include "plugins/host.h"
#include "script/script_init.h"
#include "plugins/plugins_init.h"
#include "services/viewer.h"
#include "../../support/viewer_session.h"

namespace {

// The viewer's own readers and assets answer the element's questions for the length of a test.
struct HolderViewer : ViewerSessionFixture {};

TEST_F(HolderViewer, ImportLookupMatchesWholeExtensions) {
  struct Case {
    const char* file;
    int code;
    const char* format;
  } cases[] = {
      {"C:\\COURSE\\Photo.JPG", 0, "kVuxCfFormat_JPEG"},
      {"chime.aif", 0, "kVuxCfFormat_AIFF"},
      {"http://host/media/tune.mp3?v=2#start", 0, "kVuxCfFormat_MPEG"},
      {"clip.av", 8006, ""},              // not a piece of "wav"
      {"C:\\media.wav\\notes", 8006, ""},  // the folder's dot is no extension
      {"noext", 8006, ""},
      {"", 8004, ""},
  };
  for (const Case& c : cases) {
    std::string format = "stale";
    EXPECT_EQ(media_import_lookup(c.file, &format), c.code) << c.file;
    EXPECT_EQ(format, c.format) << c.file;
  }
  services_install(saved);
  std::string format;
  EXPECT_EQ(media_import_lookup("photo.jpg", &format), 8011);  // no viewer service
}

TEST_F(HolderViewer, InlineSoundIsDescribedSizedAndPreloaded) {
  // An internal sound whose header claims more samples than its data holds: the description
  // counts what is there.
  std::vector<uint8_t> snd(kSoundHeaderSize + 100, 128);
  sound_header_write(snd.data(), 5000, 1, 8, 11025);
  MediaHolder h;
  h.has_element = true;
  h.element.kind = kMediaVux;
  h.element.data = snd;
  media_element_set_format(&h.element, kSoundFormatInternal);
  SoundDescription d;
  ASSERT_EQ(media_holder_describe_sound(h, &d), 0);
  EXPECT_EQ(d.samples, 100);
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.bits, 8);
  EXPECT_EQ(d.rate, 11025);
  EXPECT_EQ(d.data_rate, 11025);
  EXPECT_EQ(d.media_size, int32_t(snd.size()));
  EXPECT_STREQ(d.format, kSoundFormatInternal);
  // A zero data rate converts to 0 ms rather than dividing by it.
  EXPECT_EQ(sound_samples_to_ms(22050, 0), 0);
  EXPECT_EQ(sound_samples_to_ms(22050, 22050), 1000);
  // Damaged data is no sound; the media size still counts its bytes.
  h.element.data.assign(10, 0);
  EXPECT_EQ(media_holder_describe_sound(h, &d), 8006);
  int32_t size = -1;
  EXPECT_EQ(media_holder_media_size(h, &size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(media_holder_media_size(h, nullptr), 8004);
  // Inline media has nothing to fetch ahead or let go; a holder without element neither.
  EXPECT_EQ(media_holder_preload(h, true), 0);
  EXPECT_EQ(media_holder_unload(h), 0);
  EXPECT_EQ(media_holder_prefetch(h), 0);
  MediaHolder none;
  EXPECT_EQ(media_holder_describe_sound(none, &d), 0);
  EXPECT_EQ(d.samples, 0);
  EXPECT_EQ(media_holder_media_size(none, &size), 0);
  EXPECT_EQ(size, 0);
  // A record element with no record set is 0 bytes, with success.
  MediaHolder rec;
  rec.has_element = true;
  rec.element.kind = kMediaFileRef;
  EXPECT_EQ(media_holder_media_size(rec, &size), 0);
  EXPECT_EQ(size, 0);
}

}  // namespace

// The three holder classes: what each answers of its play rate and count, and which failures of
// their display building keep an empty imported-media object in the list (a display icon's
// missing picture) and which are answered as they are.
TEST_F(HolderViewer, HolderClassesAnswerTheirOwnRatesAndFallbacks) {
  MediaHolder base;
  DisplayIconMedia picture;
  SoundMediaHolder sound;
  sound.rate = 0x18000;
  sound.count = 3;
  EXPECT_EQ(base.play_rate(), 0x10000);
  EXPECT_EQ(base.play_count(), 1);
  EXPECT_EQ(picture.play_rate(), 0x10000);
  EXPECT_EQ(picture.play_count(), 1);
  EXPECT_EQ(sound.play_rate(), 0x18000);
  EXPECT_EQ(sound.play_count(), 3);
  for (MediaHolder* h : {static_cast<MediaHolder*>(&base), static_cast<MediaHolder*>(&picture),
                               static_cast<MediaHolder*>(&sound)}) {
    int32_t count = -1;
    EXPECT_EQ(h->placeholders(&count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(h->spare(), 0);
    EXPECT_EQ(h->validate(), 0);
  }
  struct Case {
    const char* what;
    MediaHolder* holder;
    int status;
    bool with_list;
    int answer;
  } cases[] = {
      {"picture not found", &picture, 2, true, 0},
      {"picture damaged", &picture, 5000, true, 5000},
      {"picture not found, no list", &picture, 2, false, 2},
      {"base holder", &base, 2, true, 2},
      {"sound without a linked file", &sound, 2, true, 2},
  };
  for (const Case& c : cases) {
    DisplayMemberList list{};
    std::vector<uint8_t> rec;
    ASSERT_EQ(media_obj_for_asset(ImportedImage{}, 0, &rec), 0);
    RECT r{10, 20, 50, 40};
    dm_set_bounds(rec.data(), r);
    EXPECT_EQ(c.holder->fallback(rec.data(), c.with_list ? &list : nullptr, c.status), c.answer) << c.what;
    uint32_t n = 0;
    if (list.h) {
      dmlist_lock(&list);
      for (uint8_t* m = dmlist_first(&list); m; m = dmlist_next(&list, m)) {
        ++n;
        // The empty object is shown in the middle layer class, draws nothing, is never hit, and
        // its natural bounds are its own rectangle.
        EXPECT_EQ(dm_flags(m) & (kDmLayerMask | kDmShown), kDmMiddle | kDmShown) << c.what;
        EXPECT_TRUE(media_obj_is_empty(m)) << c.what;
        EXPECT_EQ(media_obj_asset(m), 0u) << c.what;
        DispMsgBlock b{};
        b.x = 20, b.y = 30;
        EXPECT_EQ(dispobj_send(m, DMSG_HIT_TEST, &b), 0) << c.what;
        EXPECT_EQ(dispobj_send(m, 68, &b), 0);
        EXPECT_EQ(b.rect.left, 10) << c.what;
        EXPECT_EQ(b.rect.bottom, 40) << c.what;
      }
      dmlist_unlock(&list);
      dmlist_free(&list);
    } else {
      dispobj_send(rec.data(), DMSG_DESTROY, nullptr);
    }
    EXPECT_EQ(n, c.answer == 0 ? 1u : 0u) << c.what;
  }
}
