// Media holders and their elements: stored forms read and written byte for byte, and damaged
// records refused with 5000 (a stored run-time handle element with 2) without reading past them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../support/holder_record.h"
#include "foundation/le_bytes.h"
#include "media/mediaholder.h"
#include "script/lang/expr.h"
#include "script/lang/value.h"
#include "script/script_init.h"

namespace {

using namespace holder_bytes;

TEST(MediaHolder, StoredFormsReadAndWriteBack) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  struct Case {
    const char* what;
    int16_t kind;
    std::vector<uint8_t> elem;
    std::string format;
    uint16_t property;
  } cases[] = {
      {"linked file", kMediaFile, path_item(1700), "", 1700},
      {"record", kMediaFileRef, cat({path_item(0), name_field("kVuxCfFormat_JPEG"), i32(7 << 16 | 62)}),
       "kVuxCfFormat_JPEG", 0},
      {"icon data", kMediaChunk, cat({path_item(0), name_field("kVuxCfFormat_Q3Snd")}), "kVuxCfFormat_Q3Snd", 0},
      {"inline", kMediaVux, cat({path_item(0), i32(0), name_field("kVuxCfFormat_PNG"), i32(5), data}),
       "kVuxCfFormat_PNG", 0},
      {"inline, empty", kMediaVux, cat({path_item(0), i32(0), name_field("x"), i32(0)}), "x", 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> extra = {9, 8, 7};
    const std::vector<uint8_t> rec = record(c.kind, c.elem, extra, 2, 4);
    MediaHolder h;
    ASSERT_EQ(media_holder_read(&h, 0, rec.data(), uint32_t(rec.size())), 0) << c.what;
    ASSERT_TRUE(h.has_element) << c.what;
    EXPECT_EQ(h.element.kind, c.kind) << c.what;
    EXPECT_EQ(h.element.format, c.format) << c.what;
    EXPECT_EQ(h.element.path_property, c.property) << c.what;
    EXPECT_EQ(h.name, "pic");
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.align, 4);
    EXPECT_EQ(h.extra, extra);
    EXPECT_EQ(h.stored_version(), 2);
    EXPECT_EQ(h.stored_size(rec.data(), uint32_t(rec.size())), int32_t(56 + c.elem.size() + extra.size())) << c.what;
    EXPECT_EQ(media_element_write_size(h.element), c.elem.size()) << c.what;
    // Written back: the same bytes, the length made even.
    std::vector<uint8_t> want = rec;
    if (want.size() % 2) want.push_back(0);
    if (c.kind == kMediaFileRef) le::put32(want.data() + 56 + 6 + 256, 62);  // no owner: file slot 0
    EXPECT_EQ(media_holder_write(h), want) << c.what;
    EXPECT_EQ(media_holder_write_size(h), want.size()) << c.what;
  }
  // The inline element hands out its bytes.
  MediaHolder h;
  const std::vector<uint8_t> rec = record(kMediaVux, cases[3].elem, {});
  ASSERT_EQ(media_holder_read(&h, 0, rec.data(), uint32_t(rec.size())), 0);
  std::vector<uint8_t> got;
  EXPECT_EQ(media_element_bytes(h.element, &got), 0);
  EXPECT_EQ(got, data);
  // Described by the element's own number, not by its data's length: two elements of the same
  // bytes tell apart.
  MediaHolder twin;
  ASSERT_EQ(media_holder_read(&twin, 0, rec.data(), uint32_t(rec.size())), 0);
  EXPECT_EQ(media_element_describe(h.element), std::to_string(h.element.serial) + " [kVuxCfFormat_PNG]");
  EXPECT_NE(media_element_describe(h.element), media_element_describe(twin.element));
  EXPECT_EQ(media_element_write_size(h.element), 270u + 5);
}

TEST(MediaHolder, EdgeCasesOfTheStoredForm) {
  // No element: kind 0, length 0, additional data at 56; it reads back with no element.
  MediaHolder empty;
  const std::vector<uint8_t> w = media_holder_write(empty);
  ASSERT_EQ(w.size(), 56u);
  EXPECT_EQ(le::i16(w.data() + 36), 0);
  EXPECT_EQ(le::i32(w.data() + 38), 0);
  EXPECT_EQ(le::i32(w.data() + 50), 56);
  MediaHolder back;
  EXPECT_EQ(media_holder_read(&back, 0, w.data(), uint32_t(w.size())), 0);
  EXPECT_FALSE(back.has_element);
  // An odd sum of element and additional data is written one longer.
  MediaHolder odd;
  odd.has_element = true;
  odd.element.kind = kMediaFile;
  odd.extra = {1};
  EXPECT_EQ(media_holder_write_size(odd), 56u + 6 + 1 + 1);
  // A stored name "VOX" of an icon-data element is the reader's full name; others are kept.
  for (auto [stored, read] : {std::pair{"VOX", "kVuxCfFormat_VOX"}, std::pair{"VOXX", "VOXX"}}) {
    const std::vector<uint8_t> rec = record(kMediaChunk, cat({path_item(0), name_field(stored)}), {});
    MediaHolder h;
    ASSERT_EQ(media_holder_read(&h, 0, rec.data(), uint32_t(rec.size())), 0);
    EXPECT_EQ(h.element.format, read);
  }
  // A name of 256 characters without its end is cut to 255.
  std::vector<uint8_t> long_name(256, 'a');
  const std::vector<uint8_t> rec = record(kMediaChunk, cat({path_item(0), long_name}), {});
  MediaHolder h;
  ASSERT_EQ(media_holder_read(&h, 0, rec.data(), uint32_t(rec.size())), 0);
  EXPECT_EQ(h.element.format.size(), 255u);
}

TEST(MediaHolder, DamagedRecordsAreRefused) {
  const std::vector<uint8_t> inline5 = cat({path_item(0), i32(0), name_field("p"), i32(5), {1, 2, 3, 4, 5}});
  auto with = [](std::vector<uint8_t> r, size_t at, int32_t v) {
    le::put32(r.data() + at, uint32_t(v));
    return r;
  };
  const std::vector<uint8_t> good = record(kMediaVux, inline5, {7, 7});
  struct Case {
    const char* what;
    std::vector<uint8_t> rec;
    int code;
  } cases[] = {
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 40), 5000},
      {"element past the end", with(good, 38, int32_t(good.size())), 5000},
      {"element length negative", with(good, 38, -1), 5000},
      {"element before the header's end", with(good, 42, 20), 5000},
      {"additional data past the end", with(good, 46, 1000), 5000},
      {"additional data negative", with(good, 46, -4), 5000},
      {"additional data offset huge", with(good, 50, 0x7FFFFFF0), 5000},
      {"inline count past its element", with(good, 56 + 6 + 260, 6), 5000},
      {"inline count negative", with(good, 56 + 6 + 260, -1), 5000},
      {"path item of no known tag", with(good, 56, 9), 5000},
      {"placeholder item longer than its element", with(with(good, 56, 3), 60, 400), 5000},
      {"element kind 5", record(5, inline5, {}), 5000},
      {"element kind 7", record(7, inline5, {}), 5000},
      {"a stored run-time handle", record(kMediaHandle, path_item(0), {}), 2},
      {"linked file with more than its path", record(kMediaFile, cat({path_item(3), {0}}), {}), 5000},
      {"record element cut short", record(kMediaFileRef, cat({path_item(0), name_field("x")}), {}), 5000},
  };
  for (const Case& c : cases) {
    MediaHolder h;
    EXPECT_EQ(media_holder_read(&h, 0, c.rec.data(), uint32_t(c.rec.size())), c.code) << c.what;
    EXPECT_FALSE(h.has_element) << c.what;
  }
  MediaHolder h;
  EXPECT_EQ(media_holder_read(&h, 0, nullptr, 0), 5000);
}

TEST(MediaFileSpec, PathsBecomeOneTextLiteral) {
  script_init();
  // Each path goes into a literal that compiles and gives the path back, whatever quotes,
  // backslashes or line ends it holds.
  for (const std::string& path : std::vector<std::string>{"C:\\COURSE\\Media\\chime.wav", "say \"hi\".wav", "a\\\"; Quit(0) --\"",
                                 std::string("two\r\nlines\tand tab"), std::string()}) {
    const std::string literal = media_quoted_literal(path);
    MemHandle code;
    uint32_t size = 0;
    int32_t pos = 0, len = 0;
    ASSERT_EQ(expr_compile(0, literal.c_str(), &code, &size, kModeExpression, 0, 0, 0, &pos, &len), 0) << literal;
    EXPECT_EQ(expr_text_is_single_literal(static_cast<const uint8_t*>(mem_addr(code)), size), 1) << literal;
    ExprValue v;
    value_init(&v);
    ASSERT_EQ(value_eval_code(0, static_cast<const uint8_t*>(mem_addr(code)), size, &v, 0), 0) << literal;
    {
      TextLock text(&v);
      EXPECT_EQ(std::string(text.get() ? text.get() : ""), path) << literal;
    }
    value_free(&v);
    mem_free_handle(code);
  }
}

TEST(MediaHolder, ElementsAndRectanglesAreReplacedAndSoundsAttached) {
  SoundMediaHolder h;
  h.owner = 0x10007;
  // The holder's own rectangle and its flag, set and cleared together.
  int32_t r[4] = {9, 9, 9, 9};
  EXPECT_FALSE(media_holder_get_rect(h, r));
  const int32_t placed[4] = {10, 20, 110, 70};
  media_holder_set_rect(&h, placed);
  EXPECT_TRUE(media_holder_get_rect(h, r));
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(placed, placed + 4));
  media_holder_set_rect(&h, nullptr);
  EXPECT_FALSE(media_holder_get_rect(h, r));
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(4, 0));
  // A sound icon's own data in the internal sound format; a handed-over chunk keeps the format of
  // the element it replaces, or takes the internal one.
  ASSERT_EQ(media_sound_attach_chunk(&h, 0x10008), 0);
  EXPECT_EQ(h.owner, 0x10008);
  EXPECT_EQ(h.play_rate(), 0x10000);
  EXPECT_EQ(h.play_count(), 1);
  EXPECT_EQ(h.element.kind, kMediaChunk);
  EXPECT_EQ(h.element.format, kSoundFormatInternal);
  EXPECT_EQ(media_element_describe(h.element), "NODE_CHUNKS: 65544");
  media_element_set_format(&h.element, "kVuxCfFormat_WAVE");
  const MemHandle chunk(77);
  ASSERT_EQ(media_sound_attach_handle_keep_format(&h, chunk), 0);
  EXPECT_EQ(h.element.kind, kMediaHandle);
  EXPECT_EQ(h.element.format, "kVuxCfFormat_WAVE");
  EXPECT_EQ(media_element_describe(h.element), "4d");
  ASSERT_EQ(media_sound_attach_handle(&h, chunk), 0);
  EXPECT_EQ(h.element.format, kSoundFormatInternal);
  EXPECT_EQ(media_element_write_size(h.element), 0u);  // a run-time handle is never stored
  // Replacing the element hands the old one back when it is not to be destroyed.
  MediaElement other, old;
  ASSERT_EQ(media_element_open(&other, kMediaFile, h.owner), 0);
  media_holder_set_element(&h, &other, false, &old);
  EXPECT_EQ(h.element.kind, kMediaFile);
  EXPECT_EQ(old.kind, kMediaHandle);
  EXPECT_EQ(old.chunk.id, 77u);
  media_holder_set_element(&h, nullptr, true);
  EXPECT_FALSE(h.has_element);
  EXPECT_EQ(media_holder_write(h).size(), 56u);
}

}  // namespace
