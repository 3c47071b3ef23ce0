// Media elements on the plug-in host: every kind read from its stored form hands out a stream over
// its data (a memory stream over a record or the stored bytes, the piece stream over a chunk, the
// file stream over a local file), is sized and described, writes back what it read, and becomes a
// plug-in asset through the media reader class and the viewer; imported media named by URL are
// read through the internet stream as they arrive, a failed download is reported as media not
// found, and a completed one is kept in the downloaded-file list so that it is not fetched again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../engine/open_piece.h"
#include "../../support/holder_record.h"
#include "../../support/loopback_http.h"
#include "build/moviebuild.h"
#include "engine/engine_init.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "media/mediaholder.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/net.h"
#include "platform/file/host_path.h"
#include "plugins/plugins_init.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "services/internet.h"
#include "services/viewer.h"
#include "storage/files/fspops.h"
#include "storage/records/fieldgrp.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kOwner = 0x10007;
constexpr uint16_t kDataRecord = 40000;

using namespace holder_bytes;

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A 24-bit bottom-up BMP of w x h pixels, all of colour 0xRRGGBB.
std::vector<uint8_t> bmp24(int w, int h, uint32_t colour) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> b(54 + stride * h, 0);
  b[0] = 'B', b[1] = 'M';
  le::put32(b.data() + 2, uint32_t(b.size()));
  le::put32(b.data() + 10, 54);
  le::put32(b.data() + 14, 40);
  le::put32(b.data() + 18, uint32_t(w));
  le::put32(b.data() + 22, uint32_t(h));
  b[26] = 1, b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + stride * y + size_t(x) * 3];
      p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16);
    }
  return b;
}

// A PCM WAV: 8-bit mono at 11025 Hz, n samples of a ramp.
std::vector<uint8_t> wav(uint32_t n) {
  std::vector<uint8_t> b(44 + n, 0);
  std::memcpy(b.data(), "RIFF", 4);
  le::put32(b.data() + 4, 36 + n);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  le::put32(b.data() + 16, 16);
  le::put16(b.data() + 20, 1);
  le::put16(b.data() + 22, 1);
  le::put32(b.data() + 24, 11025);
  le::put32(b.data() + 28, 11025);
  le::put16(b.data() + 32, 1);
  le::put16(b.data() + 34, 8);
  std::memcpy(b.data() + 36, "data", 4);
  le::put32(b.data() + 40, n);
  for (uint32_t i = 0; i < n; ++i) b[44 + i] = uint8_t(i);
  return b;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// A host file as the program names it.
std::string program_name(const fs::path& p) {
  std::string win;
  EXPECT_TRUE(windows_path_from_host(p.string(), &win)) << p;
  return win;
}

std::string g_path;  // the expression of the owner's property 1700

// "Main" holding "Owner": its data chunk is two records ("chunk one ", "chunk two"), record
// 40000 of type 62 holds "the record", and its property 1700 names a file.
PieceDescription piece() {
  PieceDescription d;
  PieceIcon owner = icon(6, "Owner");
  owner.props.emplace_back(35, movie_chunk_property({50000, 50001}));
  owner.code.push_back(PieceCode{1700, false, media_quoted_literal(g_path)});
  d.root = icon(6, "Main", {owner});
  d.records.push_back(PieceRecord{50000, -1, bytes("chunk one ")});
  d.records.push_back(PieceRecord{50001, -1, bytes("chunk two")});
  d.records.push_back(PieceRecord{kDataRecord, 62, bytes("the record")});
  return d;
}

void start_host() {
  engine_services_install();
  viewer_register();
  internet_service_register();
  plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
  (void)plugins_start();
  media_holder_install();
}

struct Elements : ::testing::Test {
  fs::path dir = fs::path(testing::TempDir()) / ("q5w-elements-" + std::to_string(getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    write_file(dir / "local.bin", bytes("a local file"));
  }
  void TearDown() override {
    plux::net_term();
    plugins_stop();
    plux::vux_test_folders(nullptr, nullptr);
    fs::remove_all(dir);
  }
  // The piece open with the host started and the owner's property 1700 naming `path`.
  std::unique_ptr<OpenPiece> open(const std::string& path) {
    g_path = path;
    auto p = std::make_unique<OpenPiece>(piece(), "elements", start_host);
    EXPECT_TRUE(p->ok());
    EXPECT_EQ(plux::net_init(), 1);
    return p;
  }
};

// The bytes a stream hands out from its start.
std::string stream_text(VuxStream* s) {
  EXPECT_EQ(s->ops->Open(s, 0, 1), VUX_OK);
  uint32_t size = 0;
  EXPECT_EQ(s->ops->GetSize(s, &size), VUX_OK);
  std::string out(size, '\0');
  uint32_t got = 0;
  if (size) EXPECT_EQ(s->ops->Read(s, out.data(), size, &got), VUX_OK);
  out.resize(got);
  s->ops->Close(s);
  return out;
}

TEST_F(Elements, EveryKindHandsOutAStreamOverItsDataAndWritesBackWhatItRead) {
  const auto p = open(program_name(dir / "local.bin"));
  struct Case {
    const char* what;
    int16_t kind;
    std::vector<uint8_t> elem;
    int stream;            // media_stream's answer
    std::string data;      // what the stream gives
    std::string describe;  // empty: the element's own number is checked
    uint32_t write_size;
  } cases[] = {
      {"linked local file", kMediaFile, path_item(1700), 0, "a local file", program_name(dir / "local.bin"), 6},
      {"record", kMediaFileRef, cat({path_item(0), name_field("kVuxCfFormat_PNG"), i32(7 << 16 | kDataRecord)}), 0,
       "the record", "105536 [kVuxCfFormat_PNG]", 266},  // the record id: file slot 1, record 40000
      {"owner's chunk", kMediaChunk, cat({path_item(0), name_field("VOX")}), 0, "chunk one chunk two",
       "NODE_CHUNKS: 65543", 262},
      {"stored bytes", kMediaVux, cat({path_item(0), i32(0), name_field("kVuxCfFormat_BMP"), i32(5), bytes("hello")}),
       0, "hello", "", 275},
      {"no stored bytes", kMediaVux, cat({path_item(0), i32(0), name_field("kVuxCfFormat_BMP"), i32(0)}), 0, "", "",
       270},
  };
  for (const Case& c : cases) {
    MediaHolder h;
    const std::vector<uint8_t> rec = record(c.kind, c.elem);
    ASSERT_EQ(media_holder_read(&h, kOwner, rec.data(), uint32_t(rec.size())), 0) << c.what;
    VuxStream* s = nullptr;
    ASSERT_EQ(media_element_stream(h.element, &s), c.stream) << c.what;
    EXPECT_EQ(stream_text(s), c.data) << c.what;
    VUX_RELEASE(s);
    int32_t size = -1;
    EXPECT_EQ(media_element_media_size(h.element, &size), 0) << c.what;
    EXPECT_EQ(size, int32_t(c.data.size())) << c.what;
    const std::string described = c.describe.empty()
                                      ? std::to_string(h.element.serial) + " [kVuxCfFormat_BMP]"
                                      : c.describe;
    EXPECT_EQ(media_element_describe(h.element), described) << c.what;
    EXPECT_EQ(media_element_write_size(h.element), c.write_size) << c.what;
    EXPECT_EQ(media_element_stored_size(c.kind, c.elem.data(), uint32_t(c.elem.size())), c.elem.size()) << c.what;
    std::vector<uint8_t> back;
    EXPECT_EQ(media_element_write(h.element, &back), 0) << c.what;
    if (c.kind != kMediaChunk && c.kind != kMediaFileRef) EXPECT_EQ(back, c.elem) << c.what;
  }
  // A stored length is taken only from bytes that are there; a run-time handle has none.
  EXPECT_EQ(media_element_stored_size(kMediaVux, cases[3].elem.data(), 200), 0u);
  EXPECT_EQ(media_element_stored_size(kMediaHandle, cases[3].elem.data(), uint32_t(cases[3].elem.size())), 0u);
  // The linked file's spec names its path.
  MediaHolder linked;
  const std::vector<uint8_t> lrec = record(kMediaFile, path_item(1700));
  ASSERT_EQ(media_holder_read(&linked, kOwner, lrec.data(), uint32_t(lrec.size())), 0);
  FileSpec* spec = media_element_file_spec(linked.element);
  ASSERT_NE(spec, nullptr);
  char path[1024] = {};
  EXPECT_EQ(fsp_get_path(spec, path, sizeof path), 0);
  EXPECT_EQ(std::string(path), program_name(dir / "local.bin"));
  fsp_dispose(spec);
  EXPECT_EQ(media_element_file_spec(MediaElement{}), nullptr);
  // The chunk element's stored "VOX" is read as its full format name.
  MediaHolder vox;
  const std::vector<uint8_t> rec = record(kMediaChunk, cat({path_item(0), name_field("VOX")}));
  ASSERT_EQ(media_holder_read(&vox, kOwner, rec.data(), uint32_t(rec.size())), 0);
  EXPECT_EQ(vox.element.format, "kVuxCfFormat_VOX");
  // Without an owner the chunk element has no stream; a handle element streams its chunk, and
  // reset lets the stream go but keeps the handle.
  MediaHolder orphan;
  ASSERT_EQ(media_holder_read(&orphan, 0, rec.data(), uint32_t(rec.size())), 0);
  VuxStream* s = nullptr;
  EXPECT_EQ(media_element_stream(orphan.element, &s), 8006);
  EXPECT_EQ(s, nullptr);
  RecordChunk chunk = node_chunk_get(NodeId(kOwner));
  MediaHolder sound;
  sound.owner = kOwner;
  ASSERT_EQ(media_sound_attach_handle(&sound, chunk), 0);
  EXPECT_EQ(sound.element.kind, kMediaHandle);
  EXPECT_EQ(sound.element.format, kSoundFormatInternal);
  ASSERT_EQ(media_element_stream(sound.element, &s), 0);
  EXPECT_EQ(stream_text(s), "chunk one chunk two");
  VUX_RELEASE(s);
  EXPECT_EQ(media_element_set_stream_option(sound.element, 4096), 0);
  EXPECT_EQ(media_element_reset(&sound.element), 0);
  EXPECT_FALSE(sound.element.stream);
  EXPECT_EQ(sound.element.chunk.id, chunk.id);
  node_chunk_free(chunk);
}

TEST_F(Elements, AnOpenStreamIsSizedAsItIsAndLeftOpen) {
  const auto p = open("");
  MediaHolder h;
  const std::vector<uint8_t> rec =
      record(kMediaVux, cat({path_item(0), i32(0), name_field("kVuxCfFormat_BMP"), i32(3), bytes("abc")}));
  ASSERT_EQ(media_holder_read(&h, kOwner, rec.data(), uint32_t(rec.size())), 0);
  VuxStream* s = nullptr;
  ASSERT_EQ(media_element_stream(h.element, &s), 0);
  ASSERT_EQ(s->ops->Open(s, 0, 1), VUX_OK);
  int32_t size = 0;
  EXPECT_EQ(media_element_media_size(h.element, &size), 0);
  EXPECT_EQ(size, 3);
  uint32_t at = 99;
  EXPECT_EQ(s->ops->GetPosition(s, &at), VUX_OK);  // still open
  EXPECT_EQ(at, 0u);
  s->ops->Close(s);
  VUX_RELEASE(s);
  EXPECT_EQ(media_element_media_size(h.element, nullptr), 8004);
}

// The asset of an element, made into an asset media object: its natural bounds (top, left,
// bottom, right) or the error.
struct Made {
  int code = -1;
  std::string type;
  int32_t bounds[4] = {};
};
Made made(const MediaElement& e) {
  Made m;
  VuxAsset* asset = nullptr;
  char type[33] = {};
  m.code = media_element_plux_asset(e, &asset, type, sizeof type);
  m.type = type;
  if (m.code == 0) {
    auto* object = new plux::MediaAssetObject();
    EXPECT_EQ(plux::asset_attach(object, asset, 0), VUX_OK);
    EXPECT_EQ(plux::asset_object_prepare(object), VUX_OK);
    EXPECT_EQ(plux::asset_get_bounds(object, m.bounds), VUX_OK);
    object->destroy();
  }
  if (asset) VUX_RELEASE(asset);
  return m;
}

TEST_F(Elements, MediaBecomeAssetsThroughTheReaderAndTheViewer) {
  write_file(dir / "pic.bmp", bmp24(3, 2, 0x3366CC));
  const auto p = open(program_name(dir / "pic.bmp"));
  const std::vector<uint8_t> bmp = bmp24(4, 5, 0xFF0000);
  struct Case {
    const char* what;
    int16_t kind;
    std::vector<uint8_t> elem;
    int code;
    int32_t height, width;
  } cases[] = {
      {"local file by its extension", kMediaFile, path_item(1700), 0, 2, 3},
      {"stored bytes", kMediaVux,
       cat({path_item(0), i32(0), name_field("kVuxCfFormat_BMP"), i32(int32_t(bmp.size())), bmp}), 0, 5, 4},
      {"a record that is no picture", kMediaFileRef,
       cat({path_item(0), name_field("kVuxCfFormat_BMP"), i32(kDataRecord)}), 8012, 0, 0},
  };
  for (const Case& c : cases) {
    MediaHolder h;
    const std::vector<uint8_t> rec = record(c.kind, c.elem);
    ASSERT_EQ(media_holder_read(&h, kOwner, rec.data(), uint32_t(rec.size())), 0) << c.what;
    const Made m = made(h.element);
    EXPECT_EQ(m.code, c.code) << c.what;
    if (c.code) continue;
    EXPECT_EQ(m.type, "kVuxCfFormat_BMP") << c.what;
    EXPECT_EQ(m.bounds[2] - m.bounds[0], c.height) << c.what;
    EXPECT_EQ(m.bounds[3] - m.bounds[1], c.width) << c.what;
  }
  // A local file's format is read from its contents; a missing file is not found.
  MediaHolder h;
  const std::vector<uint8_t> rec = record(kMediaFile, path_item(1700));
  ASSERT_EQ(media_holder_read(&h, kOwner, rec.data(), uint32_t(rec.size())), 0);
  std::string format;
  EXPECT_EQ(media_element_format_name(h.element, &format), 0);
  EXPECT_EQ(format, "kVuxCfFormat_BMP");
  fs::remove(dir / "pic.bmp");
  EXPECT_EQ(made(h.element).code, 2);
}

// A linked file that is not where its name says is looked for along the piece's search path: a
// bare name and a name in a folder that does not hold it are both found in the search path's
// folder, read whole and shown as that picture; a name found nowhere is media not found.
TEST_F(Elements, LinkedFilesAreFoundAlongTheSearchPath) {
  fs::create_directories(dir / "art");
  write_file(dir / "art" / "found.bmp", bmp24(6, 4, 0x00FF00));
  const auto p = open("found.bmp");
  ExprValue v;
  value_init(&v);
  fn_set_text(&v, program_name(dir / "art"));
  sysvar_set(0, 8353, 0, &v);  // SearchPath
  value_free(&v);
  // The linked picture becomes the picture found there.
  MediaHolder h;
  const std::vector<uint8_t> rec = record(kMediaFile, path_item(1700));
  ASSERT_EQ(media_holder_read(&h, kOwner, rec.data(), uint32_t(rec.size())), 0);
  const Made m = made(h.element);
  ASSERT_EQ(m.code, 0);
  EXPECT_EQ(m.bounds[2] - m.bounds[0], 4);
  EXPECT_EQ(m.bounds[3] - m.bounds[1], 6);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"found.bmp", true},
      {"C:\\no-such-folder\\found.bmp", true},
      {"lost.bmp", false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> got;
    EXPECT_EQ(media_read_located_file(c.name, &got), c.found) << c.name;
    EXPECT_EQ(got, c.found ? bmp24(6, 4, 0x00FF00) : std::vector<uint8_t>{}) << c.name;
  }
}

// The media of a URL read through the internet stream: each case names a path of the loopback
// server (serving the test's folder), what the media then is, and what the download left.
TEST_F(Elements, MediaNamedByUrlAreReadAsTheyArriveAndKeptOnceComplete) {
  write_file(dir / "pic.bmp", bmp24(40, 30, 0x20A040));
  write_file(dir / "tune.wav", wav(20000));
  loopback::HttpServer server(dir.string());
  const auto p = open(server.url("/pieces/8/30/pic.bmp"));
  const auto holder_on = [&](const std::string& url, MediaHolder* h) {
    const std::vector<uint8_t> rec = record(kMediaFile, path_item(1700));
    ASSERT_EQ(media_holder_read(h, kOwner, rec.data(), uint32_t(rec.size())), 0);
    ASSERT_EQ(media_element_set_file_spec(h->element, url.c_str()), 0);
    ASSERT_EQ(media_element_file_name(h->element), url);
  };
  {
    // A picture sent in eight pieces is read whole as it arrives; the download goes well.
    MediaHolder h;
    holder_on(server.url("/pieces/8/30/pic.bmp"), &h);
    EXPECT_TRUE(media_element_is_internet(h.element));
    EXPECT_EQ(plugin_services().net_cached(server.url("/pieces/8/30/pic.bmp").c_str()), 0);
    const Made m = made(h.element);
    ASSERT_EQ(m.code, 0);
    EXPECT_EQ(m.type, "kVuxCfFormat_BMP");
    EXPECT_EQ(m.bounds[2] - m.bounds[0], 30);
    EXPECT_EQ(m.bounds[3] - m.bounds[1], 40);
    EXPECT_EQ(media_element_download_status(h.element), 0);
    EXPECT_EQ(media_element_set_stream_option(h.element, 2048), 0);
  }
  // Let go, the completed download is in the downloaded-file list: used again, it is not fetched.
  EXPECT_EQ(plugin_services().net_cached(server.url("/pieces/8/30/pic.bmp").c_str()), 1);
  {
    MediaHolder again;
    holder_on(server.url("/pieces/8/30/pic.bmp"), &again);
    EXPECT_EQ(made(again.element).code, 0);
  }
  EXPECT_EQ(server.hits("/pieces/8/30/pic.bmp"), 1);
  {
    // A sound sent in six pieces: every sample arrives.
    MediaHolder h;
    holder_on(server.url("/pieces/6/30/tune.wav"), &h);
    SoundDescription d;
    ASSERT_EQ(media_holder_describe_sound(h, &d), 0);
    EXPECT_EQ(d.samples, 20000);
    EXPECT_EQ(d.rate, 11025);
    EXPECT_EQ(d.media_size, 20044);
    MediaAsset a;
    ASSERT_EQ(media_element_make_asset(h.element, &a), 0);
    EXPECT_EQ(a.bytes, wav(20000));
    EXPECT_EQ(a.format, "kVuxCfFormat_WAVE");
  }
  {
    // A download cut halfway: the media is not found, the download's status says so, and
    // nothing of it is kept.
    MediaHolder h;
    holder_on(server.url("/halfway/pic.bmp"), &h);
    EXPECT_NE(made(h.element).code, 0);
    EXPECT_EQ(media_element_download_status(h.element), 2);
    MediaAsset a;
    EXPECT_EQ(media_element_make_asset(h.element, &a), 2);
    EXPECT_TRUE(a.bytes.empty());
  }
  EXPECT_EQ(plugin_services().net_cached(server.url("/halfway/pic.bmp").c_str()), 0);
  // Preload fetches whole into the list, Unload takes it out again.
  MediaHolder pre;
  holder_on(server.url("/files/tune.wav"), &pre);
  EXPECT_EQ(media_holder_preload(pre, false), 0);
  EXPECT_EQ(plugin_services().net_cached(server.url("/files/tune.wav").c_str()), 1);
  EXPECT_EQ(media_holder_unload(pre), 0);
  EXPECT_EQ(plugin_services().net_cached(server.url("/files/tune.wav").c_str()), 0);
}

}  // namespace
