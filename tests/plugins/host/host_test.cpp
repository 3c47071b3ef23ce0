// The plug-in host with the test plug-ins of tests/plux: start-up with and without a plug-in
// folder, the built-in classes and their interface objects, creation through plug-ins' class
// forms, refused creations, ties with the built-in library, a damaged cache file, the
// notification service, the handle stream and the mapping of result codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../../plux/kit.h"
#include "foundation/clock.h"
#include "platform/file/host_path.h"
#include "plugins/cache_describe.h"
#include "plugins/host.h"

using namespace plux;

namespace {

namespace fs = std::filesystem;

std::string win(const std::string& host) {
  std::string w;
  EXPECT_TRUE(windows_path_from_host(host, &w)) << host;
  return w;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A host session over a plug-in folder, with its cache file and the plug-ins' log in a folder of
// the test's own.
struct HostFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("q5w-plux-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("Q5W_PLUX_TEST_LOG", (dir / "log").c_str(), 1);
  }
  void TearDown() override {
    vux_session_stop();
    vux_test_folders(nullptr, nullptr);
    unsetenv("Q5W_PLUX_TEST_LOG");
    fs::remove_all(dir);
  }
  void start(const std::string& plux_host_folder) {
    const std::string folder = win(plux_host_folder) + "\\";
    const std::string cache = win(dir.string()) + "\\Run32Q50.mch";
    vux_test_folders(folder.c_str(), cache.c_str());
    ASSERT_EQ(vux_session_start(), VUX_OK);
  }
  // What the plug-ins logged, without the service plug-in's report (the piece case checks it).
  std::string log() {
    std::stringstream in(slurp(dir / "log"));
    std::string line, out;
    while (std::getline(in, line))
      if (line.find(": ") == std::string::npos) out += line + "\n";
    return out;
  }
  template <class T>
  T* create(const VuxGuid& clsid, const VuxGuid& iid, VuxResult* result = nullptr) {
    void* out = nullptr;
    VuxResult r = plugin_create_instance(vux_host_session(), clsid, iid, &out);
    if (result) *result = r;
    return static_cast<T*>(out);
  }
};

const std::string kPluxs = std::string(Q5W_BINARY_DIR) + "/plux/player/PLUXS";

TEST_F(HostFixture, WithoutAPluginFolderTheBuiltInClassesServe) {
  start((dir / "no-such-folder").string());
  EXPECT_EQ(vux_viewer(), nullptr);  // no viewer service: its users fall back, and the start is no failure
  EXPECT_EQ(builtin_class_count(), 10);
  EXPECT_EQ(builtin_registration_count(), 41);
  VuxResult r = 0;
  // Creatable only by a registration of its own.
  EXPECT_EQ(create<VuxUnknown>(kClsidAnyClass, kIidUnknown, &r), nullptr);
  EXPECT_EQ(r, VUX_E_NO_CLASS);
  auto* host = create<VuxUnknown>(kClsidHostApp, kIidUnknown);
  ASSERT_NE(host, nullptr);
  const VuxGuid notifier_iid = VUX_IID_HOST_NOTIFIER;
  const int32_t live = host_live_objects();
  void *n1 = nullptr, *n2 = nullptr;
  ASSERT_EQ(VUX_QUERY(host, &notifier_iid, &n1), VUX_OK);
  ASSERT_EQ(VUX_QUERY(host, &notifier_iid, &n2), VUX_OK);
  EXPECT_NE(n1, n2);  // each answer is an object of its own
  EXPECT_EQ(host_live_objects(), live + 2);
  EXPECT_EQ(builtin_can_unload(), VUX_E_BUSY);
  // Any interface leads to any other of the same instance.
  void* unk = nullptr;
  ASSERT_EQ(VUX_QUERY(static_cast<VuxHostNotifier*>(n1), &kIidUnknown, &unk), VUX_OK);
  EXPECT_EQ(unk, host);
  VUX_RELEASE(static_cast<VuxUnknown*>(unk));
  VUX_RELEASE(static_cast<VuxHostNotifier*>(n1));
  VUX_RELEASE(static_cast<VuxHostNotifier*>(n2));
  EXPECT_EQ(host_live_objects(), live);
  EXPECT_EQ(VUX_RELEASE(host), 0u);
  // A slot the host does not offer answers "unsupported".
  auto* windows = create<VuxHostWindows>(kClsidHostApp, VuxGuid(VUX_IID_HOST_WINDOWS));
  ASSERT_NE(windows, nullptr);
  EXPECT_EQ(windows->ops->NotOffered3to6[0](), VUX_E_UNSUPPORTED);
  VUX_RELEASE(windows);
}

TEST_F(HostFixture, PluginClassesAreCreatedSweptAndRefused) {
  start(kPluxs);
  const VuxGuid a = TEST_CLSID_A, b = TEST_CLSID_B, ping = TEST_IID_PING, any = TEST_IID_ANY;
  auto* pa = create<TestPing>(a, ping);
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa->ops->Ping(pa, 41), 42);
  const VuxGuid* registered = nullptr;
  ASSERT_NE(registry_lookup(vux_host_session()->registry, a, ping, &registered), nullptr);
  EXPECT_EQ(reinterpret_cast<const VuxClassInfo*>(registered)->class_version, 2);  // version 1 swept
  void* via_any = nullptr;
  ASSERT_EQ(VUX_QUERY(pa, &any, &via_any), VUX_OK);  // registered for every class
  auto* pany = static_cast<TestPing*>(via_any);
  EXPECT_EQ(pany->ops->Ping(pany, 1), 3);
  VUX_RELEASE(pany);
  VUX_RELEASE(pa);
  auto* pb = create<TestPing>(b, ping);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->ops->Ping(pb, 40), 42);
  VUX_RELEASE(pb);
  // A refused creation reports the plug-in's code and leaves nothing behind.
  VuxResult r = 0;
  EXPECT_EQ(create<VuxUnknown>(VuxGuid(TEST_CLSID_REFUSED), ping, &r), nullptr);
  EXPECT_EQ(r, VUX_E_BAD_STATE);
  EXPECT_EQ(vux_error_to_code(r), 8008);
  EXPECT_STREQ(vux_failure_text(r), "Plux failed");
  EXPECT_EQ(plugin_session_duplicates(vux_host_session()), VUX_OK);
  EXPECT_EQ(log(), "register classes\nregister failed\nregister refused-start\nnotified start\ninit refused\ninit refused\n");
}

// Each registration names the file of the plug-in that made it; a buffer too small for the name,
// or no file, gives a failure and an empty text.
TEST_F(HostFixture, RegistrationsNameTheFileOfTheirPlugIn) {
  start(kPluxs);
  struct Seen {
    std::string names;
    VuxDictionary* file = nullptr;
  } seen;
  vux_plux_enumerate(
      [](VuxDictionary* file, const char*, uint32_t, uint32_t, int32_t, VuxDictionary*, VuxDictionary*,
         const VuxGuid* clsid, const VuxGuid*, void* user) -> VuxResult {
        auto* s = static_cast<Seen*>(user);
        char name[64] = "?";
        const VuxGuid ping_class = TEST_CLSID_A;
        if (guid_equal(*clsid, ping_class) && plux_registration_file_name(file, name, sizeof name) == 0) {
          s->names += std::string(name) + ";";
          s->file = file;
        }
        return VUX_OK;
      },
      &seen, 1);
  EXPECT_EQ(seen.names, "classes.p32;");
  char small[11] = "x";
  EXPECT_NE(plux_registration_file_name(seen.file, small, sizeof small), 0);  // "classes.p32" needs 12
  EXPECT_STREQ(small, "");
  char name[32] = "x";
  EXPECT_NE(plux_registration_file_name(nullptr, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(HostFixture, TheCacheServesTheNextRunAndChangesAreScannedAgain) {
  const fs::path pluxs = dir / "PLUXS";
  fs::create_directories(pluxs);
  fs::copy_file(kPluxs + "/classes.p32", pluxs / "classes.p32");
  fs::copy_file(kPluxs + "/win.p32", pluxs / "win.p32");
  ::testing::internal::CaptureStderr();
  for (int run = 1; run <= 3; ++run) {
    if (run == 3) fs::last_write_time(pluxs / "classes.p32", fs::last_write_time(pluxs / "classes.p32") - std::chrono::hours(1));
    start(pluxs.string());
    auto* pa = create<TestPing>(VuxGuid(TEST_CLSID_A), VuxGuid(TEST_IID_PING));
    ASSERT_NE(pa, nullptr) << run;
    VUX_RELEASE(pa);
    vux_session_stop();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Run 2 took the registrations from the cache; run 3 saw an older date: a change all the same.
  EXPECT_EQ(log(),
            "register classes\nnotified start\nnotified stop\n"
            "notified start\nnotified stop\n"
            "register classes\nnotified start\nnotified stop\n");
  // The Windows program library is named once, whatever the number of runs.
  size_t first = err.find("win.p32 is a Windows program library");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("win.p32", first + 1), std::string::npos) << err;
  std::string text;
  const std::string cache = slurp(dir / "Run32Q50.mch");
  ASSERT_EQ(plux_cache_describe(reinterpret_cast<const uint8_t*>(cache.data()), cache.size(), &text), VUX_OK);
  EXPECT_NE(text.find("file \"classes.p32\""), std::string::npos) << text;
  EXPECT_NE(text.find("displayNameString: text \"Test class A\""), std::string::npos) << text;
  EXPECT_EQ(text.find("_rt_"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "Run32Q50.mch.tmp"));
  // Runs that change nothing leave the file as it is.
  std::vector<fs::file_time_type> times;
  for (int run = 4; run <= 6; ++run) {
    start(pluxs.string());
    vux_session_stop();
    times.push_back(fs::last_write_time(dir / "Run32Q50.mch"));
  }
  EXPECT_EQ(times[1], times[2]);
}

TEST_F(HostFixture, ADamagedCacheFileIsReplacedByAScan) {
  {
    std::ofstream f(dir / "Run32Q50.mch", std::ios::binary);
    f << "VuxCacheWin32_32" << std::string("\xff\xff\xff\x7f garbage", 12);
  }
  start(kPluxs);
  auto* pa = create<TestPing>(VuxGuid(TEST_CLSID_A), VuxGuid(TEST_IID_PING));
  ASSERT_NE(pa, nullptr);
  VUX_RELEASE(pa);
  vux_session_stop();
  EXPECT_NE(log().find("register classes"), std::string::npos);
  std::string text;
  const std::string cache = slurp(dir / "Run32Q50.mch");
  EXPECT_EQ(plux_cache_describe(reinterpret_cast<const uint8_t*>(cache.data()), cache.size(), &text), VUX_OK);
}

TEST_F(HostFixture, TheBuiltInLibraryWinsATieAndTheTieIsReported) {
  start(std::string(Q5W_BINARY_DIR) + "/plux/tie");
  EXPECT_EQ(plugin_session_duplicates(vux_host_session()), VUX_E_DUPLICATE);
  auto* n = create<VuxHostNotifier>(kClsidHostApp, VuxGuid(VUX_IID_HOST_NOTIFIER));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(static_cast<const void*>(n->ops), host_notifier_ops());
  VUX_RELEASE(n);
  EXPECT_EQ(log().find("tie asked"), std::string::npos);
}

// ---- notifications -----------------------------------------------------------------------------

struct Client : VuxNotifyClient {
  int refs = 1;
  std::vector<int32_t> units;
};
VuxResult c_query(VuxUnknown*, const VuxGuid*, void** out) {
  *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t c_addref(VuxUnknown* u) { return ++static_cast<Client*>(reinterpret_cast<VuxNotifyClient*>(u))->refs; }
uint32_t c_release(VuxUnknown* u) { return --static_cast<Client*>(reinterpret_cast<VuxNotifyClient*>(u))->refs; }
VuxResult c_notify(VuxNotifyClient* self, const VuxGuid*, void* argument, intptr_t) {
  static_cast<Client*>(self)->units.push_back(argument ? *static_cast<int32_t*>(argument) : -1);
  return VUX_OK;
}
constexpr VuxNotifyClientOps kClientOps = {c_query, c_addref, c_release, c_notify};

TEST_F(HostFixture, TimedClientsAreNotifiedByTheirIntervals) {
  start((dir / "none").string());
  auto* n = create<VuxHostNotifier>(kClsidHostApp, VuxGuid(VUX_IID_HOST_NOTIFIER));
  ASSERT_NE(n, nullptr);
  Client every, slow;
  every.ops = slow.ops = &kClientOps;
  const int32_t twelve = 12, other = 12;
  const VuxGuid timed = VUX_NOTIFY_TIMED, palette = VUX_NOTIFY_PALETTE;
  EXPECT_EQ(n->ops->Register(n, &every, &timed, nullptr, 0), VUX_OK);
  EXPECT_EQ(n->ops->Register(n, &slow, &timed, &twelve, 0), VUX_OK);
  EXPECT_EQ(n->ops->Register(n, &slow, &timed, &other, 0), VUX_OK);
  EXPECT_EQ(n->ops->Register(n, &every, nullptr, nullptr, 0), VUX_E_NOT_FOUND);
  EXPECT_EQ(n->ops->Register(n, nullptr, &timed, nullptr, 0), VUX_E_BAD_HOST);
  EXPECT_EQ(notify_client_count(NotifyKind::kTimed), 3);
  const uint32_t now = clock_ms();
  uint32_t t = now + 100;
  n->ops->Send(n, &timed, &t);  // 6 units: only the client without interval
  t = now + 200;
  n->ops->Send(n, &timed, &t);  // 12 units since registering: both intervals reached
  EXPECT_EQ(every.units, (std::vector<int32_t>{6, 6}));
  EXPECT_EQ(slow.units, (std::vector<int32_t>{12, 12}));
  // The palette has no clients: nothing happens, through the program or the interface.
  EXPECT_EQ(notify_send(NotifyKind::kPalette), VUX_OK);
  EXPECT_EQ(n->ops->Send(n, &palette, nullptr), VUX_OK);
  // Unregistering takes only the record with the same interval pointer.
  EXPECT_EQ(n->ops->Unregister(n, &slow, &timed, &other), VUX_OK);
  EXPECT_EQ(notify_client_count(NotifyKind::kTimed), 2);
  EXPECT_EQ(slow.refs, 2);
  n->ops->Unregister(n, &every, &timed, nullptr);
  // With one client of interval 12 left, last notified at now + 200: due 192 ms later.
  const uint32_t due = notify_next_due(false);
  EXPECT_LE(due, 392u);
  EXPECT_GE(notify_next_due(false) - notify_next_due(true), 2u);
  VUX_RELEASE(n);
  vux_session_stop();
  EXPECT_EQ(slow.refs, 1);  // the stop released the host's reference
  EXPECT_EQ(every.refs, 1);
}

// ---- handle stream and persistence -------------------------------------------------------------

TEST_F(HostFixture, HandleStreamsGrowCutAndReport) {
  start((dir / "none").string());
  void *s = nullptr, *c = nullptr;
  ASSERT_EQ(vux_create_with(VuxGuid(VUX_CLSID_HANDLE_STREAM), VuxGuid(VUX_IID_HANDLE_STREAM), &s,
                            VuxGuid(VUX_IID_HANDLE_STREAM_CONTROL), &c),
            VUX_OK);
  auto* stream = static_cast<VuxStream*>(s);
  auto* control = static_cast<VuxHandleStreamControl*>(c);
  std::vector<uint8_t> data(1030, 7);
  uint32_t done = 0;
  EXPECT_EQ(stream->ops->Open(stream, 1, 1), VUX_E_BAD_STATE);  // no buffer yet
  ASSERT_EQ(control->ops->SetBuffer(control, 0, 1, 0, 0, 1024), VUX_OK);
  ASSERT_EQ(stream->ops->Open(stream, 1, 1), VUX_OK);
  EXPECT_EQ(stream->ops->Open(stream, 1, 1), VUX_E_STREAM_OPEN);
  EXPECT_EQ(stream->ops->Write(stream, data.data(), 1030, &done), VUX_OK);
  EXPECT_EQ(done, 1030u);
  ASSERT_EQ(stream->ops->SetPosition(stream, 1025), VUX_OK);
  uint8_t back[10];
  EXPECT_EQ(stream->ops->Read(stream, back, 10, &done), VUX_E_END_OF_FILE);
  EXPECT_EQ(done, 5u);
  VuxHandle h = 0;
  uint32_t size = 0;
  ASSERT_EQ(control->ops->TakeBuffer(control, &h, &size), VUX_OK);
  EXPECT_EQ(size, 1030u);
  EXPECT_EQ(mem_handle_size(handle_of(h)), 1030u);
  // A fixed buffer keeps what fits and says it is full.
  ASSERT_EQ(control->ops->SetBuffer(control, 16, 2, 0, 0, 0), VUX_OK);
  stream->ops->Close(stream);
  ASSERT_EQ(stream->ops->Open(stream, 2, 0), VUX_OK);
  EXPECT_EQ(stream->ops->Write(stream, data.data(), 20, &done), VUX_E_BUFFER_FULL);
  EXPECT_EQ(done, 16u);
  EXPECT_EQ(stream->ops->SetPosition(stream, 0), VUX_E_SEEK_RANGE);
  EXPECT_EQ(stream->ops->Read(stream, back, 1, &done), VUX_E_ACCESS);
  VUX_RELEASE(control);
  VUX_RELEASE(stream);
  mem_free_handle(handle_of(h));
  // An object without the persistence interface saves nothing, successfully.
  auto* host = create<VuxUnknown>(kClsidHostApp, kIidUnknown);
  MemHandle saved;
  uint32_t n = 99;
  EXPECT_EQ(vux_instance_save(host, &saved, &n), VUX_OK);
  EXPECT_FALSE(saved);
  EXPECT_EQ(n, 0u);
  VUX_RELEASE(host);
}

TEST(PluxCodes, MapBothWays) {
  struct {
    uint32_t vux;
    int32_t code;
  } to_code[] = {{0, 0},           {0x80040002u, 8},    {0x80040004u, 8011}, {0x80040005u, 8011},
                 {0x800412C1u, 8011}, {0x80040006u, 2}, {0x80041045u, 2},    {0x80040389u, 1118},
                 {0x800412C2u, 8012}, {0x800413CCu, 5003}, {0x80040014u, 8008}};
  for (auto& c : to_code) EXPECT_EQ(vux_error_to_code(static_cast<VuxResult>(c.vux)), c.code) << std::hex << c.vux;
  struct {
    int32_t code;
    uint32_t vux;
  } from_code[] = {{0, 0}, {2, 0x80040006u}, {8, 0x80040002u}, {5003, 0x800413CCu}, {8004, 0x80040001u},
                   {8012, 0x800412C2u}, {17, 0x80040014u}};
  for (auto& c : from_code) EXPECT_EQ(vux_code_from_error(c.code), static_cast<VuxResult>(c.vux)) << c.code;
  EXPECT_EQ(vux_script_error(1), static_cast<VuxResult>(0x80041365u));
  EXPECT_EQ(vux_script_error(11), VUX_E_NO_MEMORY);
  EXPECT_EQ(vux_script_error(18), static_cast<VuxResult>(0x80041375u));
  EXPECT_EQ(vux_script_error(99), static_cast<VuxResult>(0x80041375u));
}

}  // namespace
