// Media readers and viewer services from outside: a plug-in's reader registration joins the
// built-in viewer's lists and opens its files, and a viewer service installed as a plug-in with
// the viewer's ids takes the place of the built-in one on the same path, imported pictures
// included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "platform/win32/gdi.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "script/lang/symbols_bridge.h"
#include "script/script_init.h"
#include "plugins/host_utils.h"
#include "plugins/plugins_init.h"
#include "services/viewer.h"
#include "services/viewer_asset.h"
#include "services/viewer_image.h"
#include "services/media_display.h"
#include "foundation/le_bytes.h"
#include "media/mediaholder.h"
#include "presentation/display/mediaobj.h"
#include "presentation/display/exwind.h"
#include "presentation/display/rlist.h"
#include "platform/gdi/screen.h"
#include "presentation/display/screen.h"
#include "../../presentation/test_window.h"

namespace fs = std::filesystem;

namespace {

struct OutsideMedia : ::testing::Test {
  fs::path dir;
  void start(const char* plugins) {
    dir = fs::temp_directory_path() / ("q5w-outside-media-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("Q5W_PLUX_TEST_LOG", (dir / "log").c_str(), 1);
    std::string folder, cache;
    ASSERT_TRUE(windows_path_from_host(std::string(Q5W_BINARY_DIR) + "/plux/" + plugins + "/PLUXS", &folder));
    ASSERT_TRUE(windows_path_from_host((dir / "Run32Q50.mch").string(), &cache));
    folder += "\\";
    script_init();  // the symbols asset types are named by
    viewer_register();
    plux::vux_test_folders(folder.c_str(), cache.c_str());
    ASSERT_TRUE(plugins_start());
  }
  void TearDown() override {
    plugins_stop();
    plux::vux_test_folders(nullptr, nullptr);
    unsetenv("Q5W_PLUX_TEST_LOG");
    fs::remove_all(dir);
  }
  // A presentation window on a screen of its own, and what the screen shows at a point of it.
  static HWND open_window(const char* name) {
    HWND w = presentation_test_window(name, 64, 48);
    screen_init(64, 48);
    screen_window_set(w);
    return w;
  }
  static uint32_t shown(HWND w, int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    ScreenSurface& sf = screen_surface();
    return sf.pixels[size_t(p.y) * sf.stride + p.x] & 0xFFFFFF;
  }
  std::string log() {
    std::ifstream f(dir / "log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string windows(const fs::path& p) {
    std::string w;
    EXPECT_TRUE(windows_path_from_host(p.string(), &w));
    return w;
  }
  static std::vector<std::string> names(VuxViewer* v) {
    const VuxGuid kind = VUX_KIND_MEDIA_READER;
    char** list = nullptr;
    std::vector<std::string> out;
    if (v->ops->Enumerate(v, nullptr, &kind, 1, &list) != VUX_OK) return out;
    for (char** n = list; *n; ++n) out.push_back(*n);
    std::free(list);
    return out;
  }
};

std::vector<uint32_t> draw_into_picture(VuxAsset* a, int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h, 0);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  const VuxContextDescription d{2, 0, reinterpret_cast<uintptr_t>(&bi), reinterpret_cast<uintptr_t>(px.data()), 0};
  void* gc = nullptr;
  if (plux::host_gc_from_description(&d, &gc) != VUX_OK) return {};
  VuxAssetDrawRecord rec{};
  rec.dest = VuxRect{0, 0, h, w};
  VuxAssetState state = {1, 1};
  EXPECT_EQ(a->ops->Draw(a, &rec, state, static_cast<VuxGraphicsContext*>(gc)), VUX_OK);
  VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
  return px;
}

TEST_F(OutsideMedia, APluginsReaderJoinsTheViewersListsAndOpensItsFiles) {
  start("reader");
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  const std::vector<std::string> listed = names(v);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "kTestFormat_Tiles");
  EXPECT_EQ(listed.size(), viewer_readers().size() + 1);  // the built-in ones stay
  char text[64];
  ASSERT_EQ(v->ops->ReaderExtensions(v, "kTestFormat_Tiles", text, sizeof text), VUX_OK);
  EXPECT_STREQ(text, "tiles;tls");
  struct Case {
    const char* file;
    VuxResult result;
    const char* format;
  } cases[] = {{"a.TLS", VUX_OK, "kTestFormat_Tiles"},
               {"b.tiles", VUX_OK, "kTestFormat_Tiles"},
               {"c.tl", VUX_E_NOT_FOUND, ""},  // a piece of "tls" is no extension of it
               {"d.png", VUX_OK, "kVuxCfFormat_PNG"}};
  for (const Case& c : cases) {
    EXPECT_EQ(v->ops->FormatForFile(v, c.file, text, sizeof text), c.result) << c.file;
    EXPECT_STREQ(text, c.format) << c.file;
  }

  // A tiles file opens into the plug-in's asset, which draws its colour.
  const uint8_t tile[] = {'T', 'I', 'L', 'E', 3, 2, 0x12, 0x34, 0x56};
  std::ofstream(dir / "green.tls", std::ios::binary).write(reinterpret_cast<const char*>(tile), sizeof tile);
  VuxMediaReader* reader = nullptr;
  ASSERT_EQ(v->ops->ReaderForFile(v, windows(dir / "green.tls").c_str(), &reader), VUX_OK);
  VuxAsset* asset = nullptr;
  char type[33];
  ASSERT_EQ(v->ops->OpenWithReader(v, reader, &asset, type, sizeof type), VUX_OK);
  VUX_RELEASE(reader);
  EXPECT_STREQ(type, "kTestFormat_Tiles");
  int32_t b[4] = {};
  ASSERT_EQ(asset->ops->Bounds(asset, b), VUX_OK);
  EXPECT_EQ(b[2], 2);
  EXPECT_EQ(b[3], 3);
  EXPECT_EQ(draw_into_picture(asset, 3, 2), std::vector<uint32_t>(6, 0xFF123456u));
  VUX_RELEASE(asset);

  // A damaged one is refused by the plug-in, and the refusal comes back.
  std::ofstream(dir / "bad.tls", std::ios::binary).write("TIL", 3);
  ASSERT_EQ(v->ops->ReaderForFile(v, windows(dir / "bad.tls").c_str(), &reader), VUX_OK);
  EXPECT_EQ(v->ops->OpenWithReader(v, reader, &asset, type, sizeof type), VUX_E_BAD_STATE);
  EXPECT_EQ(asset, nullptr);
  VUX_RELEASE(reader);
  EXPECT_EQ(log(), "tiles: loaded\ntiles: refused\n");

  // Of two asset types under one symbol, the first registered is the one.
  const plux::AssetTypeRecord* tiles = plux::asset_type_find(symbol_from_name("TestTiles", 0));
  ASSERT_NE(tiles, nullptr);
  char name[16] = {};
  ASSERT_EQ(tiles->registration->ops->Get(tiles->registration, VUX_KIND_TEXT, name, sizeof name - 1, "displayNameString"),
            VUX_OK);
  EXPECT_STREQ(name, "first");
  EXPECT_EQ(plux::asset_type_at(1), nullptr);
}

TEST_F(OutsideMedia, AnOutsideViewerWithTheSameIdsServesTheSamePath) {
  start("viewer");
  VuxViewer* v = plux::vux_viewer();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(names(v), std::vector<std::string>{"kTestFormat_Outside"});  // its list, not ours
  std::ifstream f(std::string(Q5W_SOURCE_DIR) + "/tests/pieces/media-images/logo.png", std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  ImportedImage got;
  char why[128];
  ASSERT_EQ(plugin_services().image_decode(png.data(), uint32_t(png.size()), &got, why, sizeof why), 0) << why;
  EXPECT_EQ(got.width, 4);
  EXPECT_EQ(got.height, 2);
  EXPECT_EQ(got.alpha, 0);
  const auto* px = mem_addr_as<const uint32_t>(got.pixels);
  ASSERT_NE(px, nullptr);
  // The outside viewer's block, telling the size of the stream the reader class gave it.
  EXPECT_EQ(std::vector<uint32_t>(px, px + 8), std::vector<uint32_t>(8, 0xFF000000u | uint32_t(png.size())));
  mem_free_handle(got.pixels);
  // Without a sound player from it, there is none: sounds are silent.
  EXPECT_EQ(plugin_services().sound_player(), nullptr);
  EXPECT_EQ(log(), "viewer: start or stop\nviewer: open kVuxCfFormat_PNG\n");
}

// A display's media op (placement rectangle at bytes 6..13) with a stored holder of the media
// inline under a format name.
std::vector<uint8_t> inline_media_op(const std::vector<uint8_t>& bytes, const char* format, RECT at, uint8_t mode) {
  MediaHolder h;
  h.has_element = true;
  h.element.kind = kMediaVux;
  h.element.data = bytes;
  h.mode = mode;
  media_element_set_format(&h.element, format);
  const std::vector<uint8_t> holder = media_holder_write(h);
  std::vector<uint8_t> op(46, 0);
  le::put16(op.data(), 154);
  le::put32(op.data() + 2, uint32_t(46 + holder.size()));
  le::put16(op.data() + 6, uint16_t(at.left)), le::put16(op.data() + 8, uint16_t(at.top));
  le::put16(op.data() + 10, uint16_t(at.right)), le::put16(op.data() + 12, uint16_t(at.bottom));
  op.insert(op.end(), holder.begin(), holder.end());
  return op;
}

// An imported picture's display object keeps its asset: every paint asks the asset to draw (a
// tile that steps its colour at each draw shows a new colour each time), a press asks the
// asset's hit test (the stepping tile answers only in its left half), and erasing the object
// destroys the asset.
TEST_F(OutsideMedia, AnImportedPictureIsDrawnAndHitThroughItsAsset) {
  start("reader");
  HWND w = presentation_test_window("OutsideMediaTest", 64, 48);
  ASSERT_TRUE(w);
  screen_init(64, 48);
  screen_window_set(w);
  const std::vector<uint8_t> tile = {'T', 'I', 'L', 'E', 4, 2, 0x10, 0x20, 0x30, 0x05};
  const std::vector<uint8_t> op = inline_media_op(tile, "kTestFormat_Tiles", RECT{8, 4, 16, 8}, 0);
  std::vector<uint8_t> member;
  ASSERT_EQ(media_obj_create(op.data(), uint32_t(op.size()), 0, POINT{0, 0}, 0, &member), 0);
  EXPECT_EQ(media_display_live_count(), 1);
  auto shown = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    ScreenSurface& sf = screen_surface();
    return sf.pixels[size_t(p.y) * sf.stride + p.x] & 0xFFFFFF;
  };
  HDC dc = GetDC(w);
  DispMsgBlock b;
  b.dc = dc;
  std::vector<uint32_t> seen;
  for (int paint = 0; paint < 3; ++paint) {
    media_display_proc(member.data(), 10, &b);
    seen.push_back(shown(8, 4));
    EXPECT_EQ(shown(15, 7), seen.back()) << "the tile is scaled to the whole rectangle";
  }
  ReleaseDC(w, dc);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x102030, 0x102035, 0x10203A}));
  EXPECT_EQ(shown(16, 4), 0u) << "nothing outside the rectangle";

  struct Press {
    int x, y;
    int32_t answer;
  } presses[] = {{8, 4, -1}, {11, 7, -1}, {12, 4, 0}, {15, 7, 0}, {20, 5, 0}};
  for (const Press& p : presses) {
    DispMsgBlock hit;
    hit.x = p.x, hit.y = p.y;
    EXPECT_EQ(media_display_proc(member.data(), DMSG_HIT_TEST, &hit), p.answer) << p.x << "," << p.y;
  }
  // Erasing gives the asset back at once; the erased member draws nothing.
  media_display_proc(member.data(), DMSG_ERASE, nullptr);
  EXPECT_EQ(media_display_live_count(), 0);
  dc = GetDC(w);
  b.dc = dc;
  media_display_proc(member.data(), 10, &b);
  ReleaseDC(w, dc);
  EXPECT_EQ(shown(8, 4), seen.back()) << "what was drawn last stays: nothing drew anew";
  media_display_proc(member.data(), DMSG_DESTROY, nullptr);
  EXPECT_EQ(media_display_live_count(), 0);
  screen_window_clear();
  wm_reset_for_tests();
  headless_reset();
}

// An imported picture's asset is bound to its display record: once the record is in its list
// and the binding is told its member id, an asset whose capability bits hold 0x20 hears event 14
// once (the tiles type then shows a redder colour); one without that bit hears nothing.
TEST_F(OutsideMedia, AnAssetThatAsksForItHearsTheCreatedEventOnceItIsShown) {
  start("reader");
  HWND w = presentation_test_window("OutsideMediaTest", 64, 48);
  ASSERT_TRUE(w);
  screen_init(64, 48);
  screen_window_set(w);
  auto shown = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    ScreenSurface& sf = screen_surface();
    return sf.pixels[size_t(p.y) * sf.stride + p.x] & 0xFFFFFF;
  };
  struct Case {
    uint8_t caps;
    uint32_t after;
  } cases[] = {{0x20, 0x502030}, {0x00, 0x102030}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> tile = {'T', 'I', 'L', 'E', 4, 2, 0x10, 0x20, 0x30, 0x00, c.caps};
    const std::vector<uint8_t> op = inline_media_op(tile, "kTestFormat_Tiles", RECT{8, 4, 16, 8}, 0);
    std::vector<uint8_t> member;
    ASSERT_EQ(media_obj_create(op.data(), uint32_t(op.size()), 0, POINT{0, 0}, 0, &member), 0);
    const uint32_t asset = media_obj_asset(member.data());
    ASSERT_NE(asset, 0u);
    auto paint = [&] {
      HDC dc = GetDC(w);
      DispMsgBlock b;
      b.dc = dc;
      media_display_proc(member.data(), 10, &b);
      ReleaseDC(w, dc);
      return shown(8, 4);
    };
    EXPECT_EQ(paint(), 0x102030u) << "no event before the record is in a list";
    plugin_services().media_asset_shown(asset, 7);
    EXPECT_EQ(paint(), c.after);
    plugin_services().media_asset_shown(asset, 7);
    EXPECT_EQ(paint(), c.after) << "the event comes once";
    media_display_proc(member.data(), DMSG_ERASE, nullptr);
    media_display_proc(member.data(), DMSG_DESTROY, nullptr);
    EXPECT_EQ(media_display_live_count(), 0);
  }
  screen_window_clear();
  wm_reset_for_tests();
  headless_reset();
}

// The viewer's own picture asset takes a display's callback link (a sprite interface of the same
// asset) and keeps the sprite callback it is given until it is given another or goes.
TEST_F(OutsideMedia, TheBuiltInPictureAssetGivesALinkAndKeepsTheCallback) {
  start("reader");
  DecodedImage img;
  img.width = 2, img.height = 1;
  img.pixels.assign(2, 0xFF102030u);
  VuxAsset* asset = nullptr;
  ASSERT_EQ(image_asset_new(std::move(img), &asset), VUX_OK);
  const int32_t base = plux::host_live_objects();
  VuxSprite* link = nullptr;
  ASSERT_EQ(asset->ops->NewLink(asset, &link), VUX_OK);
  ASSERT_NE(link, nullptr);
  uint8_t flags[16];
  std::fill(flags, flags + 16, uint8_t(9));
  EXPECT_EQ(link->ops->Info(link, flags), VUX_OK);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 16), std::vector<uint8_t>(16, 0)) << "the link asks for nothing";
  VUX_RELEASE(link);
  EXPECT_EQ(plux::host_live_objects(), base);
  void* out = nullptr;
  ASSERT_EQ(plux::plugin_create_instance(plux::vux_host_session(), VUX_CLSID_SPRITE_CALLBACK, VUX_IID_SPRITE_CALLBACK,
                                         &out),
            VUX_OK);
  auto* cb = static_cast<VuxSpriteCallback*>(out);
  const int32_t with_callback = plux::host_live_objects();
  EXPECT_EQ(asset->ops->SetSpriteCallback(asset, cb), VUX_OK);
  VUX_RELEASE(cb);
  EXPECT_EQ(plux::host_live_objects(), with_callback) << "the asset keeps the callback";
  EXPECT_EQ(asset->ops->SetSpriteCallback(asset, nullptr), VUX_OK);
  EXPECT_LT(plux::host_live_objects(), with_callback) << "and lets it go when it is replaced";
  VUX_RELEASE(asset);
}

// Blocks the imported-media record saves and restores, kept by key.
std::map<int32_t, std::vector<uint8_t>> g_saved;
int g_reads = 0;
int32_t save_block(MemHandle h, int32_t key, void*) {
  const auto* p = mem_addr_as<const uint8_t>(h);
  g_saved[key].assign(p, p + mem_handle_size(h));
  return 0;
}
MemHandle read_block(int32_t key, void*) {
  ++g_reads;
  auto it = g_saved.find(key);
  return it == g_saved.end() ? MemHandle{} : mem_handle_from_bytes(it->second.data(), uint32_t(it->second.size()));
}

// The record of an imported picture carries its display mode and colours into the asset's draw
// record (the mode as its ink code), a paint clears what the record had still to draw, message 68
// answers the natural bounds (the object's rectangle when there is no media), and the record saves
// its holder alone and builds its media again from it on restore (without a block: 8).
TEST_F(OutsideMedia, AnImportedPicturesRecordDrawsSavesAndRestoresWithItsModeAndColours) {
  start("reader");
  HWND w = open_window("OutsideMediaRecordTest");
  ASSERT_TRUE(w);
  auto paint = [&](std::vector<uint8_t>& member) {
    HDC dc = GetDC(w);
    DispMsgBlock b;
    b.dc = dc;
    media_display_proc(member.data(), 10, &b);
    ReleaseDC(w, dc);
  };
  const std::vector<uint8_t> tile = {'T', 'I', 'L', 'E', 4, 2, 0x10, 0x20, 0x30, 0x00, 0x00, 'C'};
  const std::vector<uint8_t> op = inline_media_op(tile, "kTestFormat_Tiles", RECT{8, 4, 16, 8}, 0);
  const COLORREF fore = RGB(0x11, 0x22, 0x33), back = RGB(0x44, 0x55, 0x66);
  struct Mode {
    int mode, ink;
  } modes[] = {{0, 8}, {1, 36}, {2, 1000}, {3, 3}, {7, 9}, {100, 1001}, {101, 1002}, {5, 0}};
  for (const Mode& c : modes) {
    std::vector<uint8_t> member;
    ASSERT_EQ(media_obj_create(op.data(), uint32_t(op.size()), 0, POINT{0, 0}, c.mode, &member, fore, back), 0);
    dm_set_first(member.data(), rlist_add_rect(0, RECT{8, 4, 16, 8}));
    paint(member);
    EXPECT_EQ(shown(w, 8, 4), 0x112200u | uint8_t(0x33 + c.ink)) << "mode " << c.mode;
    EXPECT_EQ(shown(w, 15, 7), 0x445500u | uint8_t(0x66 + c.ink)) << "mode " << c.mode;
    EXPECT_EQ(dm_first(member.data()), 0) << "nothing left to draw";
    media_display_proc(member.data(), DMSG_DESTROY, nullptr);
  }

  // Saved: the holder record alone; restored into the saved record, it draws as before.
  std::vector<uint8_t> member;
  ASSERT_EQ(media_obj_create(op.data(), uint32_t(op.size()), 0, POINT{0, 0}, 1, &member, fore, back), 0);
  DispMsgBlock natural;
  media_display_proc(member.data(), 68, &natural);
  EXPECT_EQ(natural.rect.right, 4);
  EXPECT_EQ(natural.rect.bottom, 2);
  g_saved.clear();
  DispMsgBlock io;
  io.io_fn = reinterpret_cast<void*>(save_block);
  media_display_proc(member.data(), DMSG_SAVE_STATE, &io);
  EXPECT_EQ(io.sub, 0);
  std::vector<uint8_t> holder(op.begin() + 46, op.end());
  if (holder.size() & 1) holder.push_back(0);
  EXPECT_EQ(g_saved[1], holder);
  std::vector<uint8_t> restored = member;
  media_display_proc(member.data(), DMSG_DESTROY, nullptr);
  EXPECT_EQ(media_display_live_count(), 0);
  std::fill(restored.begin() + kDmHeader, restored.begin() + kDmHeader + 4, uint8_t(0x7F));  // a stale number
  for (int y = 4; y < 8; ++y)
    for (int x = 8; x < 16; ++x) {
      POINT p{x, y};
      ClientToScreen(w, &p);
      screen_surface().pixels[size_t(p.y) * screen_surface().stride + p.x] = 0;
    }
  io = DispMsgBlock{};
  io.io_fn = reinterpret_cast<void*>(read_block);
  media_display_proc(restored.data(), DMSG_RESTORE_STATE, &io);
  EXPECT_EQ(io.sub, 0);
  EXPECT_EQ(media_display_live_count(), 1);
  const RECT at = dm_bounds(restored.data());
  EXPECT_EQ(at.left, 8);
  EXPECT_EQ(at.bottom, 8);
  paint(restored);
  EXPECT_EQ(shown(w, 8, 4), 0x112257u) << "the display mode and colours came back with the record";
  EXPECT_EQ(shown(w, 15, 7), 0x44558Au);

  // No block: 8, and the record stays without media (it draws nothing, its bounds are its own).
  g_saved.clear();
  io = DispMsgBlock{};
  io.io_fn = reinterpret_cast<void*>(read_block);
  std::vector<uint8_t> lost = restored;
  media_display_proc(lost.data(), DMSG_RESTORE_STATE, &io);
  EXPECT_EQ(io.sub, 8);
  natural = DispMsgBlock{};
  media_display_proc(lost.data(), 68, &natural);
  EXPECT_EQ(natural.rect.left, 8);
  EXPECT_EQ(natural.rect.right, 16);
  // An erased record is dead: it reads nothing.
  g_reads = 0;
  io = DispMsgBlock{};
  io.io_fn = reinterpret_cast<void*>(read_block);
  dm_set_flags(lost.data(), uint16_t(dm_flags(lost.data()) | kDmErased));
  media_display_proc(lost.data(), DMSG_RESTORE_STATE, &io);
  EXPECT_EQ(io.sub, 0);
  EXPECT_EQ(g_reads, 0);
  media_display_proc(lost.data(), DMSG_DESTROY, nullptr);
  media_display_proc(restored.data(), DMSG_DESTROY, nullptr);
  EXPECT_EQ(media_display_live_count(), 0);
  screen_window_clear();
  wm_reset_for_tests();
  headless_reset();
}

// The part of the picture a display icon names beside its holder is kept only by holders stored
// in version 2 and later: a picture at natural size in an empty rectangle shows that part (two of
// its four columns) from version 2, and the whole picture from a version 1 holder. Scaled, an
// empty rectangle takes the whole picture's size, the part stretched over it.
TEST_F(OutsideMedia, APicturesOwnPartIsKeptFromHolderVersionTwo) {
  start("reader");
  HWND w = open_window("OutsideMediaVersionTest");
  ASSERT_TRUE(w);
  const std::vector<uint8_t> tile = {'T', 'I', 'L', 'E', 4, 2, 0x10, 0x20, 0x30};
  struct Case {
    int32_t version;
    uint8_t mode;
    RECT natural;   // what message 68 answers
    int right;      // the member's right edge
    uint32_t past;  // what the screen shows at (11, 4)
  } cases[] = {{2, 2, {1, 0, 3, 2}, 10, 0}, {1, 2, {0, 0, 4, 2}, 12, 0x102030}, {2, 0, {1, 0, 3, 2}, 12, 0x102030}};
  for (const Case& c : cases) {
    for (int x = 0; x < 20; ++x) {
      POINT p{x, 4};
      ClientToScreen(w, &p);
      screen_surface().pixels[size_t(p.y) * screen_surface().stride + p.x] = 0;
    }
    std::vector<uint8_t> op = inline_media_op(tile, "kTestFormat_Tiles", RECT{8, 4, 8, 4}, c.mode);
    le::put16(op.data() + 14, 1);  // the picture's own part: columns 1 and 2
    le::put16(op.data() + 16, 1), le::put16(op.data() + 18, 0), le::put16(op.data() + 20, 3), le::put16(op.data() + 22, 2);
    le::put32(op.data() + 46, uint32_t(c.version));
    std::vector<uint8_t> member;
    ASSERT_EQ(media_obj_create(op.data(), uint32_t(op.size()), 0, POINT{0, 0}, 0, &member), 0) << c.version;
    DispMsgBlock natural;
    media_display_proc(member.data(), 68, &natural);
    EXPECT_EQ(natural.rect.left, c.natural.left) << c.version;
    EXPECT_EQ(natural.rect.right, c.natural.right) << c.version;
    EXPECT_EQ(dm_bounds(member.data()).right, c.right) << c.version;
    HDC dc = GetDC(w);
    DispMsgBlock b;
    b.dc = dc;
    media_display_proc(member.data(), 10, &b);
    ReleaseDC(w, dc);
    EXPECT_EQ(shown(w, 8, 4), 0x102030u) << c.version;
    EXPECT_EQ(shown(w, 11, 4), c.past) << c.version;
    media_display_proc(member.data(), DMSG_DESTROY, nullptr);
  }
  EXPECT_EQ(media_display_live_count(), 0);
  screen_window_clear();
  wm_reset_for_tests();
  headless_reset();
}

// A sound holder's description comes from its asset's properties: an asset that gives none of
// them (a tile taken for a sound) is 8006, with nothing described and the asset gone again.
TEST_F(OutsideMedia, ASoundIsDescribedByItsAssetsProperties) {
  start("reader");
  SoundMediaHolder h;
  h.has_element = true;
  h.element.kind = kMediaVux;
  h.element.data = {'T', 'I', 'L', 'E', 4, 2, 0x10, 0x20, 0x30};
  media_element_set_format(&h.element, "kTestFormat_Tiles");
  SoundDescription d;
  d.samples = 7;
  EXPECT_EQ(media_holder_describe_sound(h, &d), 8006);
  EXPECT_EQ(d.samples, 0);
  EXPECT_EQ(d.format[0], 0);
  EXPECT_EQ(media_display_live_count(), 0);
}

// The block earlier builds saved for an imported picture: the record's rectangle and display mode,
// then the holder record as it came.
std::vector<uint8_t> earlier_block(RECT r, int mode, const std::vector<uint8_t>& holder) {
  std::vector<uint8_t> block(20, 0);
  le::put32(block.data(), uint32_t(r.left)), le::put32(block.data() + 4, uint32_t(r.top));
  le::put32(block.data() + 8, uint32_t(r.right)), le::put32(block.data() + 12, uint32_t(r.bottom));
  le::put32(block.data() + 16, uint32_t(mode));
  block.insert(block.end(), holder.begin(), holder.end());
  return block;
}

// A learner's record saved by an earlier build still shows its picture: the earlier block
// restores, taking the display mode its record lacks (an earlier record of 8 bytes has none) and
// its rectangle when the record's is empty (one whose left edge reads as a holder's version word
// is still the earlier form), the record's own mode winning when it has one; saved again, it is
// the holder record alone. A damaged block of either form restores an object that draws nothing.
TEST_F(OutsideMedia, APictureSavedByAnEarlierBuildRestoresAndADamagedBlockShowsNothing) {
  start("reader");
  HWND w = open_window("OutsideMediaEarlierBlockTest");
  ASSERT_TRUE(w);
  const std::vector<uint8_t> tile = {'T', 'I', 'L', 'E', 4, 2, 0x10, 0x20, 0x30, 0x00, 0x00, 'C'};
  const std::vector<uint8_t> op = inline_media_op(tile, "kTestFormat_Tiles", RECT{8, 4, 16, 8}, 0);
  const std::vector<uint8_t> holder(op.begin() + 46, op.end());
  std::vector<uint8_t> padded = holder;
  if (padded.size() & 1) padded.push_back(0);
  auto clear_screen = [&] {
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        POINT p{x, y};
        ClientToScreen(w, &p);
        screen_surface().pixels[size_t(p.y) * screen_surface().stride + p.x] = 0;
      }
  };
  // A saved record of the picture: made with display mode 3 and colours, cut to the 8 bytes of
  // earlier builds when asked, its bounds emptied when asked, its picture's number stale.
  auto saved_record = [&](bool earlier, bool empty_bounds) {
    std::vector<uint8_t> member;
    EXPECT_EQ(media_obj_create(op.data(), uint32_t(op.size()), 0, POINT{0, 0}, 3, &member, RGB(0x11, 0x22, 0x33),
                               RGB(0x44, 0x55, 0x66)),
              0);
    std::vector<uint8_t> rec = member;
    media_display_proc(member.data(), DMSG_DESTROY, nullptr);
    if (earlier) {
      rec.resize(size_t(kDmHeader + 8));
      le::put16(rec.data(), uint16_t(rec.size()));
    }
    if (empty_bounds) dm_set_bounds(rec.data(), RECT{0, 0, 0, 0});
    le::put32(rec.data() + kDmHeader, 0x7F7F7F7Fu);
    return rec;
  };
  auto restore = [&](std::vector<uint8_t>& rec, const std::vector<uint8_t>& block) {
    g_saved.clear();
    g_saved[1] = block;
    DispMsgBlock io;
    io.io_fn = reinterpret_cast<void*>(read_block);
    media_display_proc(rec.data(), DMSG_RESTORE_STATE, &io);
    HDC dc = GetDC(w);
    DispMsgBlock b;
    b.dc = dc;
    media_display_proc(rec.data(), 10, &b);
    ReleaseDC(w, dc);
    return io.sub;
  };

  struct Restored {
    const char* what;
    bool earlier_record, empty_bounds;
    RECT kept;                // the rectangle the block kept
    RECT at;                  // where the picture shows
    uint32_t top, bottom;     // what its top and bottom rows show (colours plus the mode's ink code)
  } restored[] = {
      {"an earlier record takes the block's mode", true, false, {8, 4, 16, 8}, {8, 4, 16, 8}, 0x000024u, 0xFFFF23u},
      {"an empty rectangle takes the block's", true, true, {2, 4, 10, 8}, {2, 4, 10, 8}, 0x000024u, 0xFFFF23u},
      {"the record's own mode and colours win", false, false, {8, 4, 16, 8}, {8, 4, 16, 8}, 0x112236u, 0x445569u},
  };
  for (const Restored& c : restored) {
    clear_screen();
    std::vector<uint8_t> rec = saved_record(c.earlier_record, c.empty_bounds);
    EXPECT_EQ(restore(rec, earlier_block(c.kept, 1, holder)), 0) << c.what;
    EXPECT_EQ(media_display_live_count(), 1) << c.what;
    const RECT at = dm_bounds(rec.data());
    EXPECT_TRUE(EqualRect(&at, &c.at)) << c.what << ": " << at.left << "," << at.top << "," << at.right << ","
                                       << at.bottom;
    EXPECT_EQ(shown(w, c.at.left, c.at.top), c.top) << c.what;
    EXPECT_EQ(shown(w, c.at.right - 1, c.at.bottom - 1), c.bottom) << c.what;
    // Saved again: the holder record alone.
    g_saved.clear();
    DispMsgBlock io;
    io.io_fn = reinterpret_cast<void*>(save_block);
    media_display_proc(rec.data(), DMSG_SAVE_STATE, &io);
    EXPECT_EQ(g_saved[1], padded) << c.what;
    media_display_proc(rec.data(), DMSG_DESTROY, nullptr);
    EXPECT_EQ(media_display_live_count(), 0) << c.what;
  }

  // Damaged blocks of both forms: each restores an object without media, which draws nothing and
  // whose natural bounds are its own rectangle.
  std::vector<uint8_t> long_element = holder;
  le::put32(long_element.data() + 38, 0x7FFFFFF0u);
  std::vector<uint8_t> bad_kind = holder;
  le::put16(bad_kind.data() + 36, 9);
  const std::vector<uint8_t> whole = earlier_block(RECT{8, 4, 16, 8}, 1, holder);
  struct Damaged {
    const char* what;
    std::vector<uint8_t> block;
  } damaged[] = {
      {"a holder whose element runs past the block", long_element},
      {"a holder of an unknown element kind", bad_kind},
      {"a holder cut short", std::vector<uint8_t>(holder.begin(), holder.begin() + 40)},
      {"an earlier block whose element runs past it", earlier_block(RECT{8, 4, 16, 8}, 1, long_element)},
      {"an earlier block of an unknown element kind", earlier_block(RECT{8, 4, 16, 8}, 1, bad_kind)},
      {"an earlier block cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 60)},
      {"an earlier block whose rectangle is turned over", earlier_block(RECT{16, 4, 8, 8}, 1, holder)},
      {"the rectangle and mode alone", std::vector<uint8_t>(op.begin(), op.begin() + 20)},
  };
  for (const Damaged& c : damaged) {
    clear_screen();
    std::vector<uint8_t> rec = saved_record(true, false);
    EXPECT_EQ(restore(rec, c.block), 0) << c.what;
    EXPECT_EQ(shown(w, 8, 4), 0u) << c.what;
    EXPECT_EQ(shown(w, 15, 7), 0u) << c.what;
    DispMsgBlock natural;
    media_display_proc(rec.data(), 68, &natural);
    EXPECT_EQ(natural.rect.left, 8) << c.what;
    EXPECT_EQ(natural.rect.right, 16) << c.what;
    media_display_proc(rec.data(), DMSG_DESTROY, nullptr);
    EXPECT_EQ(media_display_live_count(), 0) << c.what;
  }
  screen_window_clear();
  wm_reset_for_tests();
  headless_reset();
}

}  // namespace
