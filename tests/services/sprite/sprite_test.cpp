// Assets and sprites over a piece and the sprite test plug-in (tests/plux/sprite.c): the asset
// types, an icon's asset object with its saved data and its place on the purge list, the asset
// media object's cached bounds, links and handler calls (with an asset of the test's own), and
// the sprite display object's answers to the pointer and the keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../engine/open_piece.h"
#include "platform/file/host_path.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/asset_preload.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/host_values.h"
#include "plugins/senders.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "script/lang/symbols_bridge.h"
#include "services/asset_display.h"
#include "services/sprite.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/recmgr.h"
#include "storage/records/recspace.h"
#include "foundation/services.h"
#include "foundation/memhandle.h"
#include "foundation/le_bytes.h"

using namespace plux;

namespace {

namespace fs = std::filesystem;

const std::string kPluxs = std::string(Q5W_BINARY_DIR) + "/plux/sprite-player/PLUXS";
constexpr int kSprite = 14, kCalc = 8;

PieceIcon sprite_icon(const char* title, const char* type, int x, int y) {
  PieceIcon i = icon(kSprite, title);
  if (type) {
    std::vector<uint8_t> name(type, type + std::strlen(type) + 1);
    i.props.emplace_back(74, name);
  }
  i.props.emplace_back(5, std::vector<uint8_t>{uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
  return i;
}

// Icons 7.. of the piece: "Ball" and "Other" (TestSprite), "Untyped" (no type), "Stranger" (a
// type nobody registers).
PieceDescription piece() {
  PieceDescription d;
  d.root = icon(6, "Main",
                {sprite_icon("Ball", "TestSprite", 100, 80), sprite_icon("Other", "TestSprite", 300, 80),
                 sprite_icon("Untyped", nullptr, 0, 0), sprite_icon("Stranger", "NoSuchType", 0, 0),
                 icon(kCalc, "End")});
  return d;
}
constexpr int32_t kBall = 0x10007, kOther = 0x10008, kUntyped = 0x10009, kStranger = 0x1000A;

struct SpriteFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("q5w-sprite-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("Q5W_PLUX_TEST_LOG", (dir / "log").c_str(), 1);
    std::string folder, cache;
    ASSERT_TRUE(windows_path_from_host(kPluxs, &folder));
    ASSERT_TRUE(windows_path_from_host((dir / "Run32Q50.mch").string(), &cache));
    folder += "\\";
    engine_test_start();  // the symbols the asset types are named by
    vux_test_folders(folder.c_str(), cache.c_str());
    sprite_register();
    ASSERT_EQ(vux_session_start(), VUX_OK);
  }
  void TearDown() override {
    sprite_forget_all();
    senders_clear();
    vux_session_stop();
    vux_test_folders(nullptr, nullptr);
    unsetenv("Q5W_PLUX_TEST_LOG");
    fs::remove_all(dir);
  }
  std::string log() {
    std::ifstream f(dir / "log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(SpriteFixture, AnIconsAssetIsMadeOnceSavedInTheIconAndPurgedWhenIdle) {
  OpenPiece p(piece(), "sprite_assets", nullptr);
  ASSERT_TRUE(p.ok());
  const AssetTypeRecord* type = asset_type_find(symbol_from_name("TestSprite", 0));
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(asset_type_is_actor(type->symbol));
  EXPECT_EQ(asset_type_at(1), nullptr);  // one type registered

  EXPECT_EQ(asset_cache_oldest_time(), -1);
  EXPECT_EQ(asset_cache_purge(1), 0u);
  AssetIconObject* ball = nullptr;
  ASSERT_EQ(asset_index_get(kBall, 1, &ball), VUX_OK);
  AssetIconObject* again = nullptr;
  ASSERT_EQ(asset_index_get(kBall, 1, &again), VUX_OK);
  EXPECT_EQ(again, ball);
  EXPECT_EQ(asset_index_count(), 1);
  // Created and saved: the first data (the count and the colour) in property 76.
  EXPECT_EQ(node_get_prop(NodeId(kBall), kAssetSavedProp), 1);
  {
    NodePropLock saved(NodeId(kBall), kAssetDataProp);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.length(), 8);
  }
  // Loaded and idle: on the purge list with the size the asset reports.
  EXPECT_TRUE(ball->in_lru);
  EXPECT_EQ(asset_cache_total(), 64u);
  EXPECT_NE(asset_cache_oldest_time(), -1);
  // A display link takes it off the list; giving the link back puts it on again.
  VuxSprite* link = nullptr;
  ASSERT_EQ(asset_attach_callback(ball, &link), VUX_OK);
  EXPECT_FALSE(ball->in_lru);
  EXPECT_EQ(asset_index_drop_unused(), 0);  // linked: kept
  EXPECT_EQ(asset_detach_callback(ball, link), 0);
  VUX_RELEASE(link);
  EXPECT_TRUE(ball->in_lru);
  EXPECT_EQ(asset_cache_purge(1), 64u);
  EXPECT_FALSE(ball->prepared);
  EXPECT_EQ(asset_cache_total(), 0u);
  EXPECT_EQ(asset_cache_oldest_time(), -1);
  EXPECT_EQ(asset_index_drop_unused(), 1);
  EXPECT_EQ(asset_index_find(kBall), nullptr);

  // No type named, and a type nobody registered.
  AssetIconObject* none = nullptr;
  EXPECT_EQ(asset_index_get(kUntyped, 1, &none), static_cast<VuxResult>(0x80040014u));
  EXPECT_EQ(asset_index_get(kStranger, 1, &none), static_cast<VuxResult>(0x800407D3u));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(asset_index_count(), 0);
}

// Asset types are keyed by their symbol: of two registrations naming the same one, the first
// listed is the type; a registration of another symbol is a type of its own.
TEST_F(SpriteFixture, OnlyTheFirstRegistrationOfASymbolBecomesItsAssetType) {
  VuxRegistryCache* reg = vux_plux_registry();
  ASSERT_NE(reg, nullptr);
  VuxDictionary* plugin = nullptr;
  reg->ops->EnumPlugins(
      reg, [](VuxDictionary* p, void* user) {
        *static_cast<VuxDictionary**>(user) = p;
        return VUX_E_BUSY;
      },
      &plugin);
  ASSERT_NE(plugin, nullptr);
  const VuxGuid iid = VUX_IID_ASSET;
  const int32_t actor = 1;
  struct Added {
    VuxGuid clsid;
    const char* symbol;
    VuxDictionary* registration = nullptr;
  } added[] = {{{0x5A11E0A1, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}}, "TestSprite"},
               {{0x5A11E0A2, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}}, "SecondSprite"}};
  for (Added& a : added) {
    ASSERT_EQ(reg->ops->AddRegistration(reg, plugin, &a.clsid, &iid, &a.registration), VUX_OK);
    ASSERT_NE(a.registration, nullptr);
    a.registration->ops->Put(a.registration, VUX_KIND_TEXT, a.symbol, uint32_t(std::strlen(a.symbol) + 1),
                             "symbolString");
    a.registration->ops->Put(a.registration, VUX_KIND_INT, &actor, 4, "actorType");
  }
  // The registration of the symbol that the registry lists first.
  struct Find {
    VuxDictionary* first = nullptr;
    int count = 0;
  } find;
  reg->ops->EnumRegistrations(
      reg, [](VuxDictionary* r, const VuxGuid*, const VuxGuid*, void* user) {
        auto* f = static_cast<Find*>(user);
        char name[32] = {};
        if (r->ops->Get(r, VUX_KIND_TEXT, name, sizeof name, "symbolString") == VUX_OK &&
            std::string(name) == "TestSprite" && !f->count++)
          f->first = r;
        return VUX_OK;
      },
      &find);
  ASSERT_EQ(find.count, 2);
  const VuxDictionary* first = find.first;
  asset_types_term();
  ASSERT_EQ(asset_types_init(), VUX_OK);
  asset_types_scan();
  const AssetTypeRecord* type = asset_type_find(symbol_from_name("TestSprite", 0));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->registration, first);
  const AssetTypeRecord* second = asset_type_find(symbol_from_name("SecondSprite", 0));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->registration, added[1].registration);
  EXPECT_NE(asset_type_at(1), nullptr);
  EXPECT_EQ(asset_type_at(2), nullptr);  // two types
}

// Under memory pressure the record manager takes the excess its records cannot give from whichever
// of the asset cache and the bitmap cache has held its oldest idle object longer; an idle asset it
// purges loads again unchanged.
TEST_F(SpriteFixture, TheRecordManagerPurgesIdleAssetsUnderMemoryPressure) {
  OpenPiece p(piece(), "sprite_purge", nullptr);
  ASSERT_TRUE(p.ok());
  AssetIconObject* ball = nullptr;
  ASSERT_EQ(asset_index_get(kBall, 1, &ball), VUX_OK);
  ExprValue off, got;
  value_init(&off);
  value_init(&got);
  value_set_int(0, &off);
  ASSERT_EQ(asset_set_property(ball, symbol_from_name("takesClicks", 0), &off), VUX_OK);
  ASSERT_TRUE(ball->in_lru);
  ASSERT_EQ(asset_cache_total(), 64u);

  static uint32_t bitmap_oldest, bitmap_asked;
  const PresentationServices real = presentation_services();
  const PluginServices plugins = plugin_services();
  PluginServices cache = plugins;  // the asset cache as the plug-in start-up installs it
  cache.asset_cache_total = asset_cache_total;
  cache.asset_cache_oldest = [] { return uint32_t(asset_cache_oldest_time()); };
  cache.asset_cache_purge = asset_cache_purge;
  services_install(cache);
  struct Case {
    uint32_t bitmap_oldest;  // 0xFFFFFFFF: the bitmap cache holds nothing
    bool assets_purged;
  } cases[] = {{0xFFFFFFFFu, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitmap_oldest);
    ASSERT_EQ(asset_object_prepare(ball), VUX_OK);
    ASSERT_TRUE(ball->prepared);
    bitmap_oldest = c.bitmap_oldest;
    bitmap_asked = 0;
    PresentationServices s = real;
    s.bitmap_cache_bytes = [] { return bitmap_oldest == 0xFFFFFFFFu ? 0u : 100u; };
    s.bitmap_cache_oldest = [] { return bitmap_oldest; };
    s.bitmap_cache_free_bytes = [](uint32_t n) {
      bitmap_asked = n;
      return 0u;
    };
    services_install(s);
    const int32_t budget = MemoryBudget;
    MemoryBudget = 1;  // everything held is over it
    rec_memory_check(16);
    MemoryBudget = budget;
    services_install(real);
    EXPECT_EQ(!ball->prepared, c.assets_purged);
    EXPECT_EQ(asset_cache_total(), c.assets_purged ? 0u : 64u);
    EXPECT_EQ(bitmap_asked != 0, !c.assets_purged);
  }
  services_install(plugins);
  // Loaded again: on the purge list with its size, its state as it was.
  ASSERT_EQ(asset_object_prepare(ball), VUX_OK);
  EXPECT_TRUE(ball->in_lru);
  EXPECT_EQ(asset_cache_total(), 64u);
  ASSERT_EQ(asset_get_property(ball, symbol_from_name("takesClicks", 0), &got), VUX_OK);
  EXPECT_EQ(value_int(&got), 0);
  value_free(&got);
}

// An asset of the test's own: it counts what it is asked, and saves `saved` bytes as its first
// data.
struct FakeAsset;
struct FakePersist {
  const VuxPersistOps* ops;
  FakeAsset* owner;
};
struct FakeLink {
  const VuxSpriteOps* ops;
  int refs = 1;
};
struct FakeAsset {
  const VuxAssetOps* ops;
  int refs = 1;
  int32_t caps = 0;
  int events_created = 0;
  VuxAssetEventRecord last_event{};
  VuxSpriteCallback* callback = nullptr;  // one reference
  FakeLink link{};
  int bounds_asked = 0;
  int call_slots = -1;
  uint32_t first_arg_tag = 99;
  int32_t saved = 8;
  FakePersist persist{};
  FakePersist second{};                // the second data (record type 59)
  std::vector<uint8_t> second_bytes;   // what it saves as its second data
  std::vector<uint8_t> second_loaded;  // what it was last given back
};
FakeAsset* fake(void* self) { return static_cast<FakeAsset*>(self); }
VuxResult fa_query(VuxUnknown* self, const VuxGuid* iid, void** out) {
  const VuxGuid p = VUX_IID_PERSIST, d = VUX_IID_ASSET_DATA;
  if (std::memcmp(iid, &p, sizeof p) == 0) {
    ++fake(self)->refs;
    *out = &fake(self)->persist;
    return VUX_OK;
  }
  if (std::memcmp(iid, &d, sizeof d) == 0 && fake(self)->second.ops) {
    ++fake(self)->refs;
    *out = &fake(self)->second;
    return VUX_OK;
  }
  *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t fa_addref(VuxUnknown* self) { return uint32_t(++fake(self)->refs); }
uint32_t fa_release(VuxUnknown* self) { return uint32_t(--fake(self)->refs); }
VuxResult fa_ok(VuxAsset*) { return VUX_OK; }
VuxResult fa_set_callback(VuxAsset*, VuxUnknown*) { return VUX_OK; }
VuxResult fa_bounds(VuxAsset* self, int32_t out[4]) {
  ++fake(self)->bounds_asked;
  out[0] = 0x10005;  // 16-bit values: 5
  out[1] = 10;
  out[2] = 45;
  out[3] = 70;
  return VUX_OK;
}
VuxResult fa_load(VuxAsset*, int32_t) { return VUX_OK; }
VuxResult fa_call(VuxAsset* self, int32_t, int32_t n, VuxValue* args, VuxValue* result) {
  fake(self)->call_slots = n;
  fake(self)->first_arg_tag = args[0].tag;
  result->tag = VUX_VALUE_INT;
  result->payload = 7;
  return VUX_OK;
}
uint32_t fl_addref(VuxUnknown* self) { return uint32_t(++reinterpret_cast<FakeLink*>(self)->refs); }
uint32_t fl_release(VuxUnknown* self) { return uint32_t(--reinterpret_cast<FakeLink*>(self)->refs); }
VuxResult fl_query(VuxUnknown*, const VuxGuid*, void** out) {
  *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
const VuxSpriteOps kFakeLinkOps = {fl_query, fl_addref, fl_release, nullptr, nullptr, nullptr, nullptr,
                                   nullptr,  nullptr,   nullptr,    nullptr, nullptr, nullptr};
VuxResult fa_new_link(VuxAsset* self, VuxSprite** out) {
  FakeLink* l = &fake(self)->link;
  l->ops = &kFakeLinkOps;
  ++l->refs;
  *out = reinterpret_cast<VuxSprite*>(l);
  return VUX_OK;
}
VuxResult fa_set_sprite_callback(VuxAsset* self, VuxSpriteCallback* cb) {
  if (cb) VUX_ADDREF(cb);
  if (fake(self)->callback) VUX_RELEASE(fake(self)->callback);
  fake(self)->callback = cb;
  return VUX_OK;
}
VuxResult fa_caps(VuxAsset* self, int32_t* out) {
  *out = fake(self)->caps;
  return VUX_OK;
}
VuxResult fa_event(VuxAsset* self, const VuxAssetEventRecord* e, const VuxAssetState, int32_t* out) {
  if (e->code == VUX_EVT_CREATED) ++fake(self)->events_created;
  fake(self)->last_event = *e;
  *out = 0;
  return VUX_OK;
}
VuxResult fa_memory(VuxAsset*, int32_t* out) {
  *out = -1;
  return VUX_OK;
}
const VuxAssetOps kFakeOps = {fa_query,    fa_addref, fa_release, fa_set_callback, nullptr,  nullptr,
                              fa_set_sprite_callback, nullptr, fa_caps, fa_call, fa_bounds, fa_load,
                              fa_ok,       fa_ok,     fa_new_link, fa_memory, nullptr, nullptr, fa_event};
VuxResult fp_query(VuxUnknown* self, const VuxGuid* iid, void** out) {
  return fa_query(reinterpret_cast<VuxUnknown*>(reinterpret_cast<FakePersist*>(self)->owner), iid, out);
}
uint32_t fp_addref(VuxUnknown* self) { return uint32_t(++reinterpret_cast<FakePersist*>(self)->owner->refs); }
uint32_t fp_release(VuxUnknown* self) { return uint32_t(--reinterpret_cast<FakePersist*>(self)->owner->refs); }
VuxResult fp_size(VuxPersist* self, int32_t* out) {
  *out = reinterpret_cast<FakePersist*>(self)->owner->saved;
  return VUX_OK;
}
VuxResult fp_save(VuxPersist* self, VuxStream* s) {
  std::vector<uint8_t> bytes(size_t(reinterpret_cast<FakePersist*>(self)->owner->saved), 0x5A);
  uint32_t done = 0;
  return s->ops->Write(s, bytes.data(), uint32_t(bytes.size()), &done);
}
VuxResult fp_load(VuxPersist*, VuxStream*) { return VUX_OK; }
const VuxPersistOps kFakePersistOps = {fp_query, fp_addref, fp_release, fp_size, fp_save, fp_load};
FakeAsset* second_owner(VuxPersist* self) { return reinterpret_cast<FakePersist*>(self)->owner; }
VuxResult fd_size(VuxPersist* self, int32_t* out) {
  *out = int32_t(second_owner(self)->second_bytes.size());
  return VUX_OK;
}
VuxResult fd_save(VuxPersist* self, VuxStream* s) {
  const std::vector<uint8_t>& b = second_owner(self)->second_bytes;
  uint32_t done = 0;
  return s->ops->Write(s, b.data(), uint32_t(b.size()), &done);
}
VuxResult fd_load(VuxPersist* self, VuxStream* s) {
  std::vector<uint8_t>& got = second_owner(self)->second_loaded;
  got.clear();
  uint8_t c = 0;
  for (uint32_t n = 0; s->ops->Read(s, &c, 1, &n) == VUX_OK && n == 1;) got.push_back(c);
  return VUX_OK;
}
const VuxPersistOps kFakeDataOps = {fp_query, fp_addref, fp_release, fd_size, fd_save, fd_load};

TEST_F(SpriteFixture, TheAssetObjectCachesBoundsKeepsLinksAndCallsHandlers) {
  OpenPiece p(piece(), "sprite_media", nullptr);
  ASSERT_TRUE(p.ok());
  FakeAsset a;
  a.ops = &kFakeOps;
  a.persist = FakePersist{&kFakePersistOps, &a};
  auto* o = new AssetIconObject(kOther);
  ASSERT_EQ(asset_attach(o, reinterpret_cast<VuxAsset*>(&a), 0x20), VUX_OK);
  EXPECT_EQ(o->caps, 0x20u);

  // Bounds are asked once (each word a 16-bit value) until the asset loads fresh again.
  int32_t b[4] = {};
  ASSERT_EQ(asset_get_bounds(o, b), VUX_OK);
  ASSERT_EQ(asset_get_bounds(o, b), VUX_OK);
  EXPECT_EQ(a.bounds_asked, 1);
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{5, 10, 45, 70}));
  ASSERT_EQ(asset_load_fresh(o, 1), VUX_OK);
  ASSERT_EQ(asset_get_bounds(o, b), VUX_OK);
  EXPECT_EQ(a.bounds_asked, 2);

  // A handler without arguments gets one empty slot.
  ExprValue out;
  value_init(&out);
  ASSERT_EQ(asset_call_handler(o, symbol_from_name("go", 0), 0, nullptr, &out), VUX_OK);
  EXPECT_EQ(a.call_slots, 1);
  EXPECT_EQ(a.first_arg_tag, uint32_t(VUX_VALUE_VOID));
  EXPECT_EQ(value_int(&out), 7);
  value_free(&out);

  // An interface that was never linked is not detached.
  EXPECT_EQ(asset_detach_callback(o, reinterpret_cast<VuxSprite*>(&a)), 1);
  EXPECT_EQ(asset_link_count(o), 0);

  // The first data is kept in the icon; more than a node property holds (65498 bytes) is refused.
  a.saved = 4000;
  EXPECT_EQ(o->save_first_data(), VUX_OK);
  {
    NodePropLock saved(NodeId(kOther), kAssetDataProp);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.length(), 4000);
  }
  a.saved = 65499;
  EXPECT_EQ(o->save_first_data(), static_cast<VuxResult>(0x800413CBu));
  o->destroy();
  EXPECT_EQ(a.refs, 1);  // every reference the object took was given back
}

// The second data goes into a record of type 59 of the icon's file, its number kept in the icon's
// data-record property; saving again rewrites that record; preparing gives the bytes back; an
// asset with nothing to save makes no record.
TEST_F(SpriteFixture, TheSecondDataIsKeptInARecordOfTheIconsFile) {
  OpenPiece p(piece(), "sprite_second", nullptr);
  ASSERT_TRUE(p.ok());
  FakeAsset a;
  a.ops = &kFakeOps;
  a.persist = FakePersist{&kFakePersistOps, &a};
  a.second = FakePersist{&kFakeDataOps, &a};
  auto* o = new AssetIconObject(kOther);
  ASSERT_EQ(asset_attach(o, reinterpret_cast<VuxAsset*>(&a), 0), VUX_OK);
  const NodeId node(kOther);

  a.second_bytes.clear();
  EXPECT_EQ(o->save_second_data(), VUX_OK);
  EXPECT_EQ(node_get_prop(node, kIconDataRecordProp), 0);  // nothing to keep: no record

  a.second_bytes = {'t', 'r', 'a', 'c', 'k', 1, 2, 3};
  ASSERT_EQ(o->save_second_data(), VUX_OK);
  const uint16_t number = uint16_t(node_get_prop(node, kIconDataRecordProp));
  ASSERT_NE(number, 0);
  const RecordId id = rec_id(node_slot(node), number);
  auto stored = [&] {
    RecordUse rec(id);
    const auto* b = static_cast<const uint8_t*>(mem_addr(rec.handle()));
    return b ? std::vector<uint8_t>(b, b + mem_handle_size(rec.handle())) : std::vector<uint8_t>{};
  };
  RecordDirEntry entry;
  ASSERT_EQ(rec_dir_lookup(id, &entry, nullptr), 1);
  EXPECT_EQ(entry.type, kAssetRecordType);
  EXPECT_EQ(stored(), a.second_bytes);

  a.second_bytes = {'n', 'e', 'w'};
  ASSERT_EQ(o->save_second_data(), VUX_OK);
  EXPECT_EQ(node_get_prop(node, kIconDataRecordProp), number);  // the same record, rewritten
  EXPECT_EQ(stored(), a.second_bytes);

  ASSERT_EQ(asset_object_prepare(o), VUX_OK);
  EXPECT_TRUE(o->prepared);
  EXPECT_EQ(a.second_loaded, (std::vector<uint8_t>{'n', 'e', 'w'}));
  o->destroy();
  EXPECT_EQ(a.refs, 1);
}

TEST_F(SpriteFixture, ABoundAssetJoinsTheListInTheLayerItsHintsAskFor) {
  OpenPiece p(piece(), "sprite_bind", nullptr);
  ASSERT_TRUE(p.ok());
  struct Case {
    int32_t hints[2];
    int32_t caps;
    uint16_t layer;
    int created;
  } cases[] = {
      {{1, 1}, 0, kDmMiddle, 0},
      {{0, 2}, 0, kDmFront, 0},
      {{2, 0}, 0x20, kDmFront, 1},  // capability 0x20: event 14 once it is on the screen
  };
  // A menu bar over the content moves the screen origin down.
  const PresentationServices before = presentation_services();
  PresentationServices with_origin = before;
  with_origin.screen_origin = [](int32_t* x, int32_t* y) {
    const POINT o = screen_get_origin();
    *x = o.x;
    *y = o.y;
  };
  services_install(with_origin);
  screen_set_origin(0, 20);
  for (const Case& c : cases) {
    FakeAsset a;
    a.ops = &kFakeOps;
    a.persist = FakePersist{&kFakePersistOps, &a};
    a.caps = c.caps;
    auto* o = new AssetIconObject(kOther);
    ASSERT_EQ(asset_attach_instance(o, reinterpret_cast<VuxAsset*>(&a)), VUX_OK);
    DisplayMemberList list;
    ASSERT_TRUE(dmlist_create(&list));
    std::vector<uint8_t> rec(kDmHeader, 0);
    le::put16(rec.data(), uint16_t(rec.size()));
    AssetDisplayBinding b;
    b.object = o;
    b.layer_hints[0] = c.hints[0];
    b.layer_hints[1] = c.hints[1];
    ASSERT_EQ(asset_bind_display(&list, rec.data(), &b), VUX_OK);
    EXPECT_GT(b.member, 0u);
    EXPECT_EQ(b.caps, c.caps);
    EXPECT_EQ(dm_flags(rec.data()) & (kDmLayerMask | kDmShown), c.layer | kDmShown);
    EXPECT_EQ(a.events_created, c.created);
    if (c.created) {
      // The event carries the pointer in presentation coordinates and the time it was sent.
      POINT at{};
      GetCursorPos(&at);
      if (const HWND w(engine_registers().presentation_window); w) ScreenToClient(w, &at);
      const POINT o = screen_get_origin();
      EXPECT_EQ(a.last_event.x, at.x + o.x);
      EXPECT_EQ(a.last_event.y, at.y + o.y);
      EXPECT_LE(GetTickCount() - a.last_event.tick, 1000u);
      EXPECT_EQ(a.last_event.modifiers, 0);
    }
    ASSERT_NE(a.callback, nullptr);
    // The callback names the record's member for the asset's reports.
    EXPECT_EQ(a.callback->ops->Changed(a.callback), static_cast<VuxResult>(0x800407D2u));  // not a sprite icon
    EXPECT_EQ(asset_link_count(o), 1);
    (void)asset_detach_callback(o, b.link);
    VUX_RELEASE(b.link);
    fa_set_sprite_callback(reinterpret_cast<VuxAsset*>(&a), nullptr);
    o->destroy();
    dmlist_free(&list);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(a.link.refs, 1);
  }
  screen_set_origin(0, 0);
  services_install(before);
}

TEST_F(SpriteFixture, TheSpriteHearsThePointerAndTheKeysItAsksFor) {
  OpenPiece p(piece(), "sprite_display", nullptr);
  ASSERT_TRUE(p.ok());
  const uint32_t ball = sprite_create(kBall, 1), other = sprite_create(kOther, 2);
  ASSERT_NE(ball, 0u);
  ASSERT_NE(other, 0u);
  // Without property 75 the sprite takes its asset's natural size at property 5's place.
  RECT r{};
  ASSERT_TRUE(icon_obj_bounds(kBall, 0, &r));
  const POINT o = screen_get_origin();
  EXPECT_EQ(r.left - o.x, 100);
  EXPECT_EQ(r.top - o.y, 80);
  EXPECT_EQ(r.right - r.left, 60);
  EXPECT_EQ(r.bottom - r.top, 40);
  uint8_t flags[16];
  ASSERT_TRUE(sprite_flags(ball, flags));
  EXPECT_EQ(flags[0], VUX_SPRITE_WANTS_POINTER | VUX_SPRITE_WANTS_KEYS | VUX_SPRITE_WANTS_CREATE | VUX_SPRITE_WANTS_STEP);
  // A sprite that follows its display object takes the motion task's steps.
  if (uint8_t* m = icon_obj_lock(kBall, 0)) {
    EXPECT_NE(icon_obj_stepping(m), 0);
    dmlist_unlock(dmlist_global());
  }

  struct Case {
    int message;
    int32_t x, y, key;
    const char* heard;  // the plug-in's log line, or null for nothing
  } cases[] = {
      {61, 0, 0, 0x27, nullptr},                  // a character's key is not the sprite's here
      {61, 0, 0, 0x10027, "sprite: key 0x10027"},  // Right
      {64, 0, 0, 'b', "sprite: key 0x62"},         // the character a key typed
      {82, 0, 0, 0, nullptr},                      // an idle pass: no idle wish, nothing heard
      {4, 310, 90, 0, "sprite: released outside"},  // over the other sprite
      {4, 110, 90, 0, "sprite: click 1"},
      {84, 50, 50, 0, "sprite: released outside"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "log");
    uint8_t* m = icon_obj_lock(kBall, 0);
    ASSERT_NE(m, nullptr);
    DispMsgBlock blk;
    blk.x = c.x + o.x;
    blk.y = c.y + o.y;
    blk.key = c.key;
    (void)dispobj_send(m, c.message, &blk);
    dmlist_unlock(dmlist_global());
    const std::string heard = log();
    if (c.heard) EXPECT_NE(heard.find(c.heard), std::string::npos) << c.message << " heard " << heard;
    else EXPECT_EQ(heard, "") << c.message;
  }
  // Erasing tells the sprite and forgets its link.
  fs::remove(dir / "log");
  icon_obj_erase(kBall, 0);
  EXPECT_NE(log().find("sprite: erased"), std::string::npos);
  EXPECT_FALSE(sprite_flags(ball, flags));
  // A callback naming an object that is not a sprite is refused.
  EXPECT_EQ(sprite_changed(ball), static_cast<int32_t>(0x800407D2u));
  EXPECT_EQ(sprite_update_flags(12345), static_cast<int32_t>(0x800407D2u));
  EXPECT_EQ(sprite_update_flags(other), VUX_OK);
}

TEST_F(SpriteFixture, TheDrawRecordCarriesTheIconsInkAndColours) {
  OpenPiece p(piece(), "sprite_draw", nullptr);
  ASSERT_TRUE(p.ok());
  const uint8_t fore[3] = {0x10, 0x20, 0x30};
  ASSERT_EQ(node_prop_set_data(NodeId(kBall), 79, fore, 3), 0);
  for (int32_t icon : {kBall, kOther}) icon_obj_erase(icon, 0);  // what an earlier case left shown
  ASSERT_NE(sprite_create(kBall, 1), 0u);
  ASSERT_NE(sprite_create(kOther, 2), 0u);
  const POINT o = screen_get_origin();
  uint8_t* m = icon_obj_lock(kBall, 0);
  ASSERT_NE(m, nullptr);
  VuxAssetDrawRecord d = sprite_draw_record(m);
  EXPECT_EQ(d.dest.left - o.x, 100);
  EXPECT_EQ(d.dest.top - o.y, 80);
  EXPECT_EQ(d.dest.right - d.dest.left, 60);
  EXPECT_EQ(d.dest.bottom - d.dest.top, 40);
  EXPECT_EQ(d.draw_flags, 1);
  EXPECT_EQ(std::vector<uint8_t>(d.fore, d.fore + 4), (std::vector<uint8_t>{0x10, 0x20, 0x30, 1}));
  EXPECT_EQ(std::vector<uint8_t>(d.back, d.back + 4), (std::vector<uint8_t>{255, 255, 255, 1}));  // none given: white
  EXPECT_EQ(d.source, nullptr);
  // The icon's ink as the plug-in's drawing modes know it.
  const int32_t inks[][2] = {{0, 8}, {1, 36}, {2, 2}, {3, 3}, {7, 9}, {4, 0}, {5, 0}};
  for (const auto& ink : inks) {
    node_set_prop(NodeId(kBall), 0x2070470, ink[0]);
    EXPECT_EQ(sprite_draw_record(m).ink, ink[1]) << ink[0];
  }
  dmlist_unlock(dmlist_global());
  m = icon_obj_lock(kOther, 0);
  ASSERT_NE(m, nullptr);
  d = sprite_draw_record(m);
  EXPECT_EQ(std::vector<uint8_t>(d.fore, d.fore + 4), (std::vector<uint8_t>{0, 0, 0, 1}));  // none given: black
  dmlist_unlock(dmlist_global());
  for (int32_t icon : {kBall, kOther}) icon_obj_erase(icon, 0);
}

// The saved state of a sprite object as the display list keeps it: written by copy-out, given
// back by replace.
MemHandle g_kept;
int32_t keep_state(MemHandle h, int32_t, void*) {
  g_kept = mem_handle_from_bytes(mem_addr_as<uint8_t>(h), mem_handle_size(h));
  return 0;
}
MemHandle give_state(int32_t, void*) { return g_kept; }

TEST_F(SpriteFixture, ASpriteSavesItsStateAndRefusesAStateCutShort) {
  OpenPiece p(piece(), "sprite_state", nullptr);
  ASSERT_TRUE(p.ok());
  icon_obj_erase(kBall, 0);  // what an earlier case left shown
  const uint32_t ball = sprite_create(kBall, 1);
  ASSERT_NE(ball, 0u);
  const POINT o = screen_get_origin();
  auto send = [&](int message, DispMsgBlock* blk) {
    uint8_t* m = icon_obj_lock(kBall, 0);
    ASSERT_NE(m, nullptr);
    (void)dispobj_send(m, message, blk);
    dmlist_unlock(dmlist_global());
  };
  DispMsgBlock click;
  click.x = 110 + o.x;
  click.y = 90 + o.y;
  send(4, &click);  // a click: the count is 1
  DispMsgBlock out;
  out.io_fn = reinterpret_cast<void*>(keep_state);
  send(DMSG_SAVE_STATE, &out);
  ASSERT_TRUE(g_kept);
  EXPECT_EQ(out.sub, 0);
  EXPECT_EQ(mem_handle_size(g_kept), 12u);  // {u32 8, the count, the colour}
  EXPECT_EQ(le::u32(mem_addr_as<uint8_t>(g_kept)), 8u);
  EXPECT_EQ(le::u32(mem_addr_as<uint8_t>(g_kept) + 4), 1u);

  fs::remove(dir / "log");
  DispMsgBlock in;
  in.io_fn = reinterpret_cast<void*>(give_state);
  send(DMSG_RESTORE_STATE, &in);  // the handle is the sprite's to free
  EXPECT_EQ(in.sub, 0);
  EXPECT_NE(log().find("sprite: restored 1 clicks"), std::string::npos) << log();
  uint8_t flags[16];
  EXPECT_TRUE(sprite_flags(ball, flags));

  // A length word beyond what the handle holds: refused, nothing restored, the sprite stays.
  const uint8_t cut[8] = {8, 0, 0, 0, 5, 0, 0, 0};
  g_kept = mem_handle_from_bytes(cut, sizeof cut);
  fs::remove(dir / "log");
  DispMsgBlock torn;
  torn.io_fn = reinterpret_cast<void*>(give_state);
  send(DMSG_RESTORE_STATE, &torn);
  EXPECT_EQ(torn.sub, 5000);
  EXPECT_EQ(log().find("restored"), std::string::npos) << log();
  EXPECT_TRUE(sprite_flags(ball, flags));
  g_kept = MemHandle{};
  icon_obj_erase(kBall, 0);
}

TEST_F(SpriteFixture, PreloadPreparesAnAssetAndUnloadDestroysItUnlessLinked) {
  OpenPiece p(piece(), "sprite_preload", nullptr);
  ASSERT_TRUE(p.ok());
  int64_t budget = 1 << 20;
  ASSERT_TRUE(asset_preload_icon(kBall, &budget));
  AssetIconObject* ball = asset_index_find(kBall);
  ASSERT_NE(ball, nullptr);
  EXPECT_TRUE(ball->prepared);
  EXPECT_TRUE(asset_preload_icon(kBall, nullptr));  // already loaded: nothing more
  EXPECT_EQ(asset_index_count(), 1);
  // An icon whose asset cannot be made is no failure of the walk.
  EXPECT_TRUE(asset_preload_icon(kStranger, &budget));
  // A linked asset stays; an unlinked one is destroyed.
  VuxSprite* link = nullptr;
  ASSERT_EQ(asset_attach_callback(ball, &link), VUX_OK);
  asset_release_icon(kBall);
  EXPECT_EQ(asset_index_find(kBall), ball);
  EXPECT_EQ(asset_detach_callback(ball, link), 0);
  VUX_RELEASE(link);
  asset_release_icon(kBall);
  EXPECT_EQ(asset_index_find(kBall), nullptr);
}

}  // namespace
