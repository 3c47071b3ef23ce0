// The viewer service as the plug-in host finds it: the built-in class answers the viewer ids,
// its readers are chosen by whole extension items, and its sound player plays through the
// plug-in interface.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "media/sound_header.h"
#include "platform/win32/system.h"
#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "plugins/plugins_init.h"
#include "platform/file/host_path.h"
#include "platform/win32/gdi.h"
#include "plugins/assets.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "script/script_init.h"
#include "presentation/text/editrec.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/textlayout.h"
#include "services/viewer.h"
#include "services/viewer_image.h"
#include "../../support/viewer_session.h"

namespace fs = std::filesystem;

namespace {

TEST(ViewerReaders, ExtensionsMatchWholeItemsOnly) {
  // Items may be split by semicolons, commas or spaces. A leading "*." in the list and a leading
  // dot in the extension are ignored, as is case, so "*.wav, *.wave" holds ".WAV". A shared
  // beginning or ending is not enough: "wave" does not hold "wav", and "aiff" does not hold "if".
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
  // The fatal check has to come first, because the next line reads a member through the returned
  // pointer.
  ASSERT_NE(viewer_reader_for_extension("aifc"), nullptr);
  EXPECT_STREQ(viewer_reader_for_extension("aifc")->format, "kVuxCfFormat_AIFF");
  EXPECT_EQ(viewer_reader_for_extension("av"), nullptr);  // not a piece of "wav"
  EXPECT_EQ(viewer_reader_for_extension("tiff"), nullptr);
  ASSERT_NE(viewer_reader_for_extension("JPEG"), nullptr);  // pictures have readers too
  EXPECT_STREQ(viewer_reader_for_extension("JPEG")->format, "kVuxCfFormat_JPEG");
}

// Adds nothing to the shared fixture; the derived type gives the cases below a suite name of their
// own.
struct ViewerSession : ViewerSessionFixture {};

TEST_F(ViewerSession, AnswersItsOperationsAndHandsOutASoundPlayer) {
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  char reader[64];
  // The extension is matched without regard to case and is taken after the last dot. "Chime.Wav"
  // therefore finds the WAVE reader, while "notes.wav.txt" is looked up as "txt" and finds none.
  EXPECT_EQ(v->ops->FormatForFile(v, "C:\\COURSE\\MEDIA\\Chime.Wav", reader, sizeof reader), VUX_OK);
  EXPECT_STREQ(reader, "kVuxCfFormat_WAVE");
  EXPECT_EQ(v->ops->FormatForFile(v, "C:\\COURSE\\notes.wav.txt", reader, sizeof reader), VUX_E_NOT_FOUND);
  EXPECT_EQ(v->ops->ReaderExtensions(v, "kVuxCfFormat_AIFF", reader, sizeof reader), VUX_OK);
  EXPECT_STREQ(reader, "aif;aiff;aifc");
  const VuxGuid kind = VUX_KIND_MEDIA_READER;
  char** names = nullptr;
  ASSERT_EQ(v->ops->Enumerate(v, nullptr, &kind, 1, &names), VUX_OK);
  std::vector<std::string> got;
  // The array ends with a null pointer. The names are copied into strings before the free, since
  // the caller gives the whole result back with that one call and must not use the pointers
  // afterwards.
  for (char** n = names; *n; ++n) got.push_back(*n);
  std::free(names);
  // One name is expected for each registered reader. The fixed index below also pins the order, so
  // moving WAVE from second place in the reader table breaks this case.
  EXPECT_EQ(got.size(), viewer_readers().size());
  EXPECT_EQ(got.at(1), "kVuxCfFormat_WAVE");
  VuxTextRenderer* renderer = nullptr;
  ASSERT_EQ(v->ops->TextRenderer(v, &renderer), VUX_OK);
  ASSERT_NE(renderer, nullptr);
  VUX_RELEASE(renderer);

  // The service hands the player out as an untyped pointer, so the cast must name the right
  // interface. The reference belongs to the caller and is given back at the end of the case.
  auto* p = static_cast<VuxSoundPlayer*>(plugin_services().sound_player());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ops->Devices(p), 1);
  char error[128];
  const char junk[] = "no sound here";
  EXPECT_NE(p->ops->Load(p, reinterpret_cast<const uint8_t*>(junk), sizeof junk, 0, error, sizeof error), VUX_OK);
  // Leaving out the first letter lets the message begin with a capital or not.
  EXPECT_NE(std::string(error).find("ormat"), std::string::npos) << error;
  std::vector<uint8_t> snd(kSoundHeaderSize + 2205, 200);  // 100 ms, 8-bit mono at 22050 Hz
  // Written after the buffer is filled, because the fill also covers the header's bytes. The
  // arguments after the buffer are the sample count, channels, bits and rate.
  sound_header_write(snd.data(), 2205, 1, 8, 22050);
  ASSERT_EQ(p->ops->Load(p, snd.data(), static_cast<uint32_t>(snd.size()), 1, error, sizeof error), VUX_OK) << error;
  EXPECT_EQ(p->ops->Length(p), 2205);
  ASSERT_EQ(p->ops->Play(p, 1), VUX_OK);
  EXPECT_EQ(p->ops->IsPlaying(p), 1);
  // Time moves only when the test moves it, so the position can be worked out: 50 ms at 22050 Hz
  // is 1102.5 samples, with a tolerance of 2 for rounding. A further 60 ms makes 110 ms, past the
  // end of the 100 ms sound, so playing must have stopped.
  clock_advance_virtual(50);
  EXPECT_NEAR(p->ops->Position(p), 1102, 2);
  clock_advance_virtual(60);
  EXPECT_EQ(p->ops->IsPlaying(p), 0);
  VUX_RELEASE(p);
}

std::vector<uint8_t> media_fixture(const char* name) {
  // A file that cannot be opened gives an empty vector and no error, so a caller that depends on
  // the content has to check for that itself.
  std::ifstream f(std::string(Q5W_SOURCE_DIR) + "/tests/pieces/media-images/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// An imported picture comes through the memory stream, the reader class, the viewer's asset and
// the asset media object with the pixels the image readers give; refusals keep their errors and
// texts, and nothing of the path is left alive afterwards.
TEST_F(ViewerSession, ImportedPicturesComeThroughTheReadersAndTheirAssets) {
  // The count is taken relative to this point because the running session may hold objects of its
  // own. An object leaked by an accepted or a refused picture shows up in the comparison at the
  // end.
  const int32_t live = plux::host_live_objects();
  for (const char* name : {"logo.png", "photo.jpg", "shapes.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = media_fixture(name);
    ASSERT_FALSE(bytes.empty());
    DecodedImage want;
    // Decoding the same bytes directly gives the reference that the result of the plug-in path is
    // held against.
    ASSERT_EQ(image_decode(bytes.data(), bytes.size(), &want), 0);
    ImportedImage got;
    char why[128];
    ASSERT_EQ(plugin_services().image_decode(bytes.data(), uint32_t(bytes.size()), &got, why, sizeof why), 0) << why;
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.alpha != 0, want.alpha);
    // The pixels come in a memory handle that the caller owns and must free. The comparison reads
    // as many 32-bit values as the direct decode produced, so it relies on both pictures having
    // the same size.
    const auto* px = mem_addr_as<const uint32_t>(got.pixels);
    ASSERT_NE(px, nullptr);
    EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), px));
    mem_free_handle(got.pixels);
  }
  // Two kinds of refusal are kept apart by code: 5000 for a damaged picture and 8012 for bytes in
  // which no image format is recognised.
  struct Refusal {
    std::vector<uint8_t> bytes;
    int code;
    const char* reason;
  } refusals[] = {
      {media_fixture("damaged.png"), 5000, ""},
      {std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, 8012, "no image format"},
      {{}, 8012, "no image format"},
  };
  for (const Refusal& r : refusals) {
    ImportedImage got;
    // Starting with text in the buffer means the check of its first character fails if the call
    // clears it and leaves no reason.
    char why[128] = "x";
    EXPECT_EQ(plugin_services().image_decode(r.bytes.data(), uint32_t(r.bytes.size()), &got, why, sizeof why), r.code);
    EXPECT_NE(std::string(why).find(r.reason), std::string::npos) << why;
    EXPECT_TRUE(why[0]) << "a refusal says why";
    EXPECT_FALSE(got.pixels);
  }
  EXPECT_EQ(plux::host_live_objects(), live);
}

// The reader class and the viewer's reader operations as a plug-in calls them.
TEST_F(ViewerSession, ReadersAreBoundToStreamsAndOpenedIntoAssets) {
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  // A host path is passed here, not a Windows one; the reader must report it back character for
  // character.
  const std::string file = std::string(Q5W_SOURCE_DIR) + "/tests/pieces/media-images/shapes.gif";
  VuxMediaReader* reader = nullptr;
  ASSERT_EQ(v->ops->ReaderForFile(v, file.c_str(), &reader), VUX_OK);
  char text[600];
  reader->ops->Format(reader, text, sizeof text);
  EXPECT_STREQ(text, "kVuxCfFormat_GIF");
  reader->ops->Path(reader, text, sizeof text);
  EXPECT_EQ(file, text);
  VuxAsset* asset = nullptr;
  char type[33];
  ASSERT_EQ(v->ops->OpenWithReader(v, reader, &asset, type, sizeof type), VUX_OK);
  EXPECT_STREQ(type, "kVuxCfFormat_GIF");
  // The order is top, left, bottom, right, so with the origin at zero the height is at index 2 and
  // the width at index 3. VuxRect below is filled in the same order.
  int32_t b[4] = {};
  ASSERT_EQ(asset->ops->Bounds(asset, b), VUX_OK);
  DecodedImage want;
  const std::vector<uint8_t> bytes = media_fixture("shapes.gif");
  ASSERT_EQ(image_decode(bytes.data(), bytes.size(), &want), 0);
  EXPECT_EQ(b[2], want.height);
  EXPECT_EQ(b[3], want.width);
  VuxAssetDrawRecord rec{};
  rec.dest = VuxRect{0, 0, want.height, want.width};
  int32_t hit = 0;
  // The right edge is exclusive: the column at width - 1 is still a hit, and the column at width
  // is a miss.
  EXPECT_EQ(asset->ops->HitTest(asset, &rec, want.width - 1, 0, &hit), VUX_OK);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(asset->ops->HitTest(asset, &rec, want.width, 0, &hit), VUX_OK);
  EXPECT_EQ(hit, 0);
  VUX_RELEASE(asset);
  VUX_RELEASE(reader);

  // The variable still holds the address of the reader released above, so the null check after
  // this call shows that a failing lookup clears its output.
  EXPECT_EQ(v->ops->ReaderForFile(v, "C:\\COURSE\\notes.txt", &reader), VUX_E_NOT_FOUND);
  EXPECT_EQ(reader, nullptr);
  // A known extension with no file behind it gives a different error from an extension that has no
  // reader.
  EXPECT_EQ(v->ops->ReaderForFile(v, "C:\\COURSE\\missing.png", &reader), VUX_E_NO_FILE);
  // A reader that was never bound has no stream to open.
  void* m = nullptr;
  // Going through the class's maker gives a reader without a path, which ReaderForFile would have
  // bound to a file.
  ASSERT_EQ(plux::plugin_create_instance(plux::vux_host_session(), VUX_CLSID_MEDIA_READER, VUX_IID_MEDIA_READER_MAKER, &m),
            VUX_OK);
  auto* maker = static_cast<VuxMediaReaderMaker*>(m);
  ASSERT_EQ(maker->ops->NewReader(maker, &reader), VUX_OK);
  EXPECT_EQ(v->ops->OpenWithReader(v, reader, &asset, type, sizeof type), VUX_E_NOT_FOUND);
  EXPECT_EQ(asset, nullptr);
  VUX_RELEASE(reader);
  VUX_RELEASE(maker);
}

// The text renderer draws a styled text into a graphics context exactly as a display text is
// drawn; a DIB context is refused untouched.
TEST_F(ViewerSession, TextRendererDrawsStyledTextLikeTheDisplay) {
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  VuxTextRenderer* renderer = nullptr;
  ASSERT_EQ(v->ops->TextRenderer(v, &renderer), VUX_OK);
  EditRecord* e = edit_create(RECT{0, 0, 160, 32000}, RECT{0, 0, 160, 40}, 0, nullptr);
  edit_insert_text(e, "Hello, viewer", 13);
  // The packed bytes stand on their own, so the edit record can go at once. Both ways of drawing
  // start from these same bytes.
  const std::vector<uint8_t> packed = text_pack_object(e);
  edit_destroy(e);

  HDC screen = GetDC(HWND{});
  // Draws the text on a fresh white 200 by 60 bitmap, through the renderer or directly, and
  // returns the pixels row by row. Everything else is the same for both ways, so a difference in
  // the pixels comes from the drawing itself.
  auto draw = [&](bool through_renderer, int left, int top) {
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen because a new memory context holds a one-bit bitmap, and a
    // bitmap compatible with that would be monochrome.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 60);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all{0, 0, 200, 60};
    FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    if (through_renderer) {
      void* gc = nullptr;
      // Kind 3 describes a context by its device context id; kind 2, used further down, gives the
      // addresses of a bitmap header and its bits.
      const VuxContextDescription d{3, dc.id, 0, 0, 0};
      EXPECT_EQ(plux::host_gc_from_description(&d, &gc), VUX_OK);
      // Bottom and right stay zero and the text must still appear, so it is the top left corner
      // that places it.
      const VuxRect at{top, left, 0, 0};
      EXPECT_EQ(renderer->ops->Draw(renderer, static_cast<VuxGraphicsContext*>(gc), packed.data(),
                                        uint32_t(packed.size()), 0, &at),
                VUX_OK);
      VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
    } else {
      EditRecord* direct = text_unpack_ptr(packed.data(), uint32_t(packed.size()), 0, nullptr);
      // The record is moved by the same offset the renderer receives as its corner, and is laid
      // out after the move and before drawing.
      edit_shift(direct, left, top);
      text_layout(direct);
      text_draw(direct, dc, nullptr);
      edit_destroy(direct);
    }
    std::vector<uint32_t> px(200 * 60);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) px[size_t(y) * 200 + x] = GetPixel(dc, x, y) & 0xFFFFFF;
    // The bitmap must be out of the context before it is deleted, since GDI does not delete one
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return px;
  };
  const std::vector<uint32_t> rendered = draw(true, 12, 8), shown = draw(false, 12, 8);
  EXPECT_EQ(rendered, shown);
  // Two blank bitmaps would also compare equal, so some pixels must differ from white.
  const size_t inked = size_t(std::count_if(rendered.begin(), rendered.end(), [](uint32_t p) { return p != 0xFFFFFF; }));
  EXPECT_GT(inked, 20u) << "the text is drawn";
  // Nothing above or left of where it was put.
  for (int x = 0; x < 200; ++x) EXPECT_EQ(rendered[size_t(7) * 200 + x] | rendered[size_t(x % 60) * 200 + 11], 0xFFFFFFu);
  ReleaseDC(HWND{}, screen);

  // Sixteen values cover the 4 by 4 picture at 32 bits. The pattern makes a stray write visible
  // when the bits are compared after the refusal.
  std::vector<uint32_t> bits(16, 0x12345678);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 4;
  bi.bmiHeader.biHeight = -4;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  // The description holds the addresses of the header and the bits, so both must live as long as
  // the context made from it.
  const VuxContextDescription dib{2, 0, reinterpret_cast<uintptr_t>(&bi), reinterpret_cast<uintptr_t>(bits.data()), 0};
  void* gc = nullptr;
  ASSERT_EQ(plux::host_gc_from_description(&dib, &gc), VUX_OK);
  EXPECT_EQ(renderer->ops->Draw(renderer, static_cast<VuxGraphicsContext*>(gc), packed.data(), uint32_t(packed.size()),
                                    0, nullptr),
            VUX_E_UNSUPPORTED);
  EXPECT_EQ(bits, std::vector<uint32_t>(16, 0x12345678));
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(renderer->ops->Draw(renderer, static_cast<VuxGraphicsContext*>(gc), junk, 3, 0, nullptr),
            VUX_E_UNSUPPORTED);
  VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
  VUX_RELEASE(renderer);
}


// A PCM WAV file of 16-bit mono samples.
std::vector<uint8_t> wav16(int rate, int frames) {
  // The header takes 44 bytes and each frame 2; the samples stay zero, which is silence. For 1102
  // frames the file is 44 + 2204 = 2248 bytes.
  std::vector<uint8_t> b(44 + size_t(frames) * 2, 0);
  // Writes the low n bytes of a value, lowest first, as RIFF requires: 11025 is 0x2B11 and becomes
  // 11 2B 00 00.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out the 8 bytes of the tag and the size itself: 2240 for a file of 2248.
  put(4, uint32_t(b.size() - 8), 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);  // PCM
  put(22, 1, 2);  // mono
  put(24, uint32_t(rate), 4);
  put(28, uint32_t(rate * 2), 4);
  put(32, 2, 2);
  put(34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, uint32_t(frames * 2), 4);
  return b;
}

// Sounds open into assets that describe them, read through an asset media object: the internal
// format by its header (a stored count larger than the data is cut to what is there), a sound
// file by what it decodes to; a sound nothing reads is refused with its reason.
TEST_F(ViewerSession, SoundsOpenIntoAssetsThatDescribeThem) {
  script_init();  // the symbols properties are named by
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  const fs::path dir = fs::temp_directory_path() / ("q5w-viewer-sounds-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<uint8_t> internal(kSoundHeaderSize + 2205, 200);
  // The header claims 4000 samples while 2205 bytes follow, so the asset has to report a size of
  // 2205.
  sound_header_write(internal.data(), 4000, 1, 8, 22050);
  const std::vector<uint8_t> wav = wav16(11025, 1102);
  // Size counts sample frames, not bytes: the tone's 2204 data bytes are 1102 frames. The data
  // rate is in bytes per second: 11025 × 1 channel × 2 bytes = 22050, the same as the chime's
  // 22050 × 1 × 1.
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    int32_t size, channels, bits, rate, data_rate;
    const char* format;
  } cases[] = {
      {"chime.q3s", internal, 2205, 1, 8, 22050, 22050, "kVuxCfFormat_Q3Snd"},
      {"tone.wav", wav, 1102, 1, 16, 11025, 22050, "kVuxCfFormat_WAVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a reader opens it.
    std::ofstream(dir / c.file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    std::string path;
    ASSERT_TRUE(windows_path_from_host((dir / c.file).string(), &path));
    VuxMediaReader* reader = nullptr;
    ASSERT_EQ(v->ops->ReaderForFile(v, path.c_str(), &reader), VUX_OK);
    VuxAsset* asset = nullptr;
    char type[33];
    ASSERT_EQ(v->ops->OpenWithReader(v, reader, &asset, type, sizeof type), VUX_OK);
    // The properties are read after this release, so the opened asset must not depend on the
    // caller's reference to its reader.
    VUX_RELEASE(reader);
    auto* o = new plux::MediaAssetObject();
    ASSERT_EQ(plux::asset_attach(o, asset, 0), VUX_OK);
    // The object keeps the asset alive from here on, so the caller's own reference can go;
    // destroying the object at the end of the round finishes with both.
    VUX_RELEASE(asset);
    ASSERT_EQ(plux::asset_object_prepare(o), VUX_OK);
    const std::pair<const char*, int32_t> numbers[] = {{"size", c.size},         {"channelCount", c.channels},
                                                       {"sampleSize", c.bits},   {"sampleRate", c.rate},
                                                       {"dataRate", c.data_rate}};
    for (const auto& [name, want] : numbers) {
      ExprValue got;
      value_init(&got);
      ASSERT_EQ(plux::asset_get_property(o, symbol_from_name(name, 0), &got), VUX_OK) << name;
      EXPECT_EQ(value_int(&got), want) << name;
      value_free(&got);
    }
    ExprValue text, rate;
    value_init(&text);
    value_init(&rate);
    ASSERT_EQ(plux::asset_get_property(o, symbol_from_name("format", 0), &text), VUX_OK);
    {
      // The inner block ends the lock on the text before the value is freed.
      TextLock shown(&text);
      EXPECT_EQ(std::string(shown.get() ? shown.get() : "", value_text_length(&text)), c.format);
    }
    value_free(&text);
    // The play rate a holder gives is taken; a property it does not know is refused.
    value_set_int(0x18000, &rate);
    EXPECT_EQ(plux::asset_set_property(o, symbol_from_name("playRate", 0), &rate), VUX_OK);
    EXPECT_EQ(plux::asset_set_property(o, symbol_from_name("loudness", 0), &rate), VUX_E_NOT_FOUND);
    value_free(&rate);
    o->destroy();
  }
  // Damaged: an internal sound of 3 channels is refused, with the header reader's reason.
  std::vector<uint8_t> bad = internal;
  bad[24] = 9;
  std::ofstream(dir / "bad.q3s", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
  std::string path;
  ASSERT_TRUE(windows_path_from_host((dir / "bad.q3s").string(), &path));
  VuxMediaReader* reader = nullptr;
  // Finding a reader succeeds even for the damaged sound, since it is chosen by extension; the
  // content is judged when the asset is opened.
  ASSERT_EQ(v->ops->ReaderForFile(v, path.c_str(), &reader), VUX_OK);
  VuxAsset* asset = nullptr;
  char type[33];
  EXPECT_EQ(v->ops->OpenWithReader(v, reader, &asset, type, sizeof type), static_cast<VuxResult>(0x800412C2u));
  EXPECT_EQ(asset, nullptr);
  VUX_RELEASE(reader);
  fs::remove_all(dir);
}

}  // namespace
