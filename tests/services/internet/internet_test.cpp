// Internet access against a loopback HTTP server the tests start themselves: whole fetches with
// their failures, time-outs and cancels, the size cap, the downloaded-file list, the internet
// stream and network profiling.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/loopback_http.h"
#include "foundation/netprof.h"
#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/host.h"
#include "plugins/net.h"
#include "plugins/plugins_init.h"
#include "services/internet.h"
#include "storage/records/recmgr.h"

namespace {

struct Fetched {
  int32_t result = -1;
  int32_t cancel = 0;
  std::string body;
};

Fetched fetch(const std::string& url, int32_t timeout = 0, bool want_data = true) {
  Fetched f;
  MemHandle h;
  int32_t size = 0;
  f.result = plux::net_fetch_url(url.c_str(), timeout, want_data ? &h : nullptr, nullptr, 0, &size, &f.cancel);
  if (h) {
    f.body.assign(static_cast<const char*>(mem_addr(h)), static_cast<size_t>(size));
    mem_free_handle(h);
  }
  return f;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

void drain_queue() {
  MSG m;
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
  }
}

struct Internet : ::testing::Test {
  static void SetUpTestSuite() {
    record_tables_alloc();
    internet_service_register();
    plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
    ASSERT_TRUE(plugins_start());
    ASSERT_EQ(plux::net_init(), 1);
  }
  static void TearDownTestSuite() {
    plux::net_term();
    plugins_stop();
    plux::vux_test_folders(nullptr, nullptr);
  }
  void SetUp() override {
    drain_queue();
    plux::net_set_idle_limit(30000);
    internet_set_size_cap(512ull << 20);
  }
  loopback::HttpServer server;
};

TEST_F(Internet, FetchesBodiesAndRefusesFailures) {
  const std::string big = pattern(3 << 20);
  std::string chunks;
  for (int i = 0; i < 40; ++i) chunks += "chunk " + std::to_string(i) + "\n";
  struct Case {
    std::string path;
    int32_t result;
    std::string body;
  } cases[] = {
      {"/text/hello", 0, "text hello"},
      {"/big/3145728", 0, big},
      {"/chunked/40", 0, chunks},
      {"/redirect/5", 0, "arrived"},
      {"/trickle/12/15", 0, "abcdefghijkl"},
      {"/loop", 2, ""},
      {"/redirect/20", 2, ""},  // beyond the limit of 10
      {"/status/404", 2, ""},
      {"/status/500", 2, ""},
      {"/cut", 2, ""},
      {"/secret", 2, ""},
  };
  for (const Case& c : cases) {
    const Fetched f = fetch(server.url(c.path));
    EXPECT_EQ(f.result, c.result) << c.path;
    EXPECT_EQ(f.cancel, 0) << c.path;
    EXPECT_TRUE(f.body == c.body) << c.path << ": " << f.body.size() << " bytes";
  }
  // Credentials inside the URL reach the server as its authorization, and nothing is logged.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const Fetched s = fetch("http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/secret");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.body, "classified");
}

TEST_F(Internet, FileUrlsArgumentsAndTheFileName) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / "q5w-net-file.txt";
  std::ofstream(p) << "from a file";
  EXPECT_EQ(fetch("file://" + p.string()).body, "from a file");
  std::filesystem::remove(p);
  EXPECT_EQ(fetch("file://" + p.string()).result, 2);

  int32_t size = 0, cancel = 0;
  MemHandle h;
  EXPECT_EQ(plux::net_fetch_url(nullptr, 0, &h, nullptr, 0, &size, &cancel), 8004);
  EXPECT_EQ(plux::net_fetch_url("http://x/", 0, &h, nullptr, 0, nullptr, &cancel), 8004);
  EXPECT_EQ(plux::net_fetch_url("http://x/", 0, &h, nullptr, 0, &size, nullptr), 8004);
  EXPECT_EQ(plux::net_fetch_url("", 0, &h, nullptr, 0, &size, &cancel), 2);
  EXPECT_EQ(fetch("gopher://127.0.0.1/").result, 2);  // a scheme the service does not speak

  char name[6];
  ASSERT_EQ(plux::net_fetch_url(server.url("/text/longname").c_str(), 0, &h, name, sizeof name, &size, &cancel), 0);
  mem_free_handle(h);
  EXPECT_STREQ(name, "longn");  // the last part, cut to the buffer
}

TEST_F(Internet, TimeOutsAndAProbeWithoutData) {
  plux::net_set_idle_limit(300);
  for (const char* path : {"/stall", "/silent"}) {
    const Fetched f = fetch(server.url(path));
    EXPECT_EQ(f.result, 2) << path;
    EXPECT_EQ(f.cancel, 1) << path;
  }
  // A trickle that keeps coming stays within the inactivity limit.
  const Fetched slow = fetch(server.url("/trickle/8/100"));
  EXPECT_EQ(slow.result, 0);
  EXPECT_EQ(slow.body, "abcdefgh");
  // A caller's time-out limits the whole fetch.
  plux::net_set_idle_limit(30000);
  const Fetched limited = fetch(server.url("/trickle/100/50"), 300);
  EXPECT_EQ(limited.result, 2);
  EXPECT_EQ(limited.cancel, 1);
  // Without a data handle the URL is only tried: success at the first bytes.
  const Fetched probe = fetch(server.url("/trickle/1000/50"), 0, false);
  EXPECT_EQ(probe.result, 0);
  EXPECT_EQ(probe.body, "");
}

TEST_F(Internet, OnlyEscapeCancelsAndOtherKeysStayQueued) {
  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, 'A', 0);
  const Fetched kept = fetch(server.url("/trickle/5/20"));
  EXPECT_EQ(kept.result, 0);
  EXPECT_EQ(kept.body, "abcde");
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));

  PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, VK_ESCAPE, 0);
  const Fetched cancelled = fetch(server.url("/stall"));
  EXPECT_EQ(cancelled.result, 2);
  EXPECT_EQ(cancelled.cancel, 1);
  EXPECT_FALSE(PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));  // the Escape was taken
}

TEST_F(Internet, ABodyBeyondTheCapEndsTheFetch) {
  internet_set_size_cap(10000);
  EXPECT_EQ(fetch(server.url("/big/10000")).result, 0);
  EXPECT_EQ(fetch(server.url("/big/10001")).result, 2);  // refused by its length
  EXPECT_EQ(fetch(server.url("/chunked/2000")).result, 2);  // refused as it arrives
}

TEST_F(Internet, TheDownloadedFileListServesTheSecondFetch) {
  struct KeyCase {
    const char* a;
    const char* b;
    bool same;
  } keys[] = {
      {"HTTP://Example.ORG/a?b=1", "http://example.org/a?b=1", true},
      {"http://example.org/A", "http://example.org/a", false},
      {"http://example.org/a?B=1", "http://example.org/a?b=1", false},
      {"http://User:Pw@HOST/x", "http://User:Pw@host/x", true},
      {"http://user:pw@host/x", "http://User:Pw@host/x", false},
  };
  for (const KeyCase& k : keys)
    EXPECT_EQ(plux::net_url_key(k.a) == plux::net_url_key(k.b), k.same) << k.a << " / " << k.b;

  const std::string url = server.url("/text/cached");
  for (int i = 0; i < 2; ++i) {
    MemHandle h;
    int32_t size = 0;
    ASSERT_EQ(plux::net_fetch_cached(url.c_str(), &h, &size), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(mem_addr(h)), static_cast<size_t>(size)), "text cached");
    mem_free_handle(h);
  }
  EXPECT_EQ(server.hits("/text/cached"), 1);
  // The host's case does not matter; the path's does.
  std::string upper = url;
  upper.replace(0, 16, "HTTP://127.0.0.1");
  plux::NetCacheEntry* e = nullptr;
  EXPECT_EQ(plux::net_cache_find(upper.c_str(), &e), 0);
  EXPECT_EQ(plux::net_cache_find(server.url("/TEXT/cached").c_str(), &e), 8006);

  // An entry whose record is gone is dropped.
  ASSERT_EQ(plux::net_cache_find(url.c_str(), &e), 0);
  const int32_t before = plux::net_cache_count();
  rec_delete(e->record.id);
  EXPECT_EQ(plux::net_cache_find(url.c_str(), &e), 8006);
  EXPECT_EQ(plux::net_cache_count(), before - 1);
  EXPECT_EQ(plux::net_cache_remove(url.c_str()), 0);  // absent: nothing to do
}

TEST_F(Internet, RemovingADownloadedFileWaitsForItsHolderToLetGo) {
  const std::string url = server.url("/text/removed");
  MemHandle h;
  int32_t size = 0;
  ASSERT_EQ(plux::net_fetch_cached(url.c_str(), &h, &size), 0);
  mem_free_handle(h);
  plux::NetCacheEntry* e = nullptr;
  ASSERT_EQ(plux::net_cache_find(url.c_str(), &e), 0);
  RecordRef rec = e->record;
  const int32_t listed = plux::net_cache_count();

  // Held loaded by someone: it cannot leave the cache, so it stays listed and its bytes intact.
  MemHandle held = recref_load(&rec);
  ASSERT_TRUE(held);
  EXPECT_EQ(plux::net_cache_remove(url.c_str()), 8006);
  EXPECT_EQ(plux::net_cache_count(), listed);
  EXPECT_EQ(std::string(static_cast<const char*>(mem_addr(held)), 12), "text removed");
  recref_release(&rec, 0);

  // Let go: it is discarded, its record deleted and the entry taken out; the next fetch goes out.
  EXPECT_EQ(plux::net_cache_remove(url.c_str()), 0);
  EXPECT_EQ(plux::net_cache_count(), listed - 1);
  EXPECT_EQ(recref_size(&rec, 0), 0u);
  EXPECT_EQ(plux::net_cache_find(url.c_str(), &e), 8006);
  ASSERT_EQ(plux::net_fetch_cached(url.c_str(), &h, &size), 0);
  mem_free_handle(h);
  EXPECT_EQ(server.hits("/text/removed"), 2);
}

struct Stream {
  VuxStream* s = nullptr;
  VuxInternetStreamSetup* setup = nullptr;
  explicit Stream(const std::string& url) {
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(plux::vux_create_with(VUX_CLSID_INTERNET_STREAM, VUX_IID_INTERNET_STREAM, &a,
                                    VUX_IID_INTERNET_STREAM_SETUP, &b),
              VUX_OK);
    s = static_cast<VuxStream*>(a);
    setup = static_cast<VuxInternetStreamSetup*>(b);
    if (setup) setup->ops->SetUrl(setup, url.c_str());
  }
  ~Stream() {
    if (setup) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(setup));
    if (s) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(s));
  }
};

TEST_F(Internet, TheInternetStreamReadsWhileTheDataArrives) {
  netprof_flush();
  {
    Stream st(server.url("/trickle/60/5"));
    ASSERT_NE(st.s, nullptr);
    ASSERT_EQ(st.s->ops->Open(st.s, 0, 0), VUX_OK);
    EXPECT_EQ(st.s->ops->Open(st.s, 0, 0), VUX_E_STREAM_OPEN);
    char buf[100] = {};
    uint32_t got = 0;
    EXPECT_EQ(st.s->ops->Read(st.s, buf, 100, &got), VUX_OK);  // 60 bytes came, then the end
    EXPECT_EQ(got, 60u);
    EXPECT_EQ(std::string(buf, 10), "abcdefghij");
    EXPECT_EQ(st.s->ops->Read(st.s, buf, 10, &got), VUX_E_END_OF_FILE);
    EXPECT_EQ(st.s->ops->SetPosition(st.s, 61), VUX_E_SEEK_RANGE);
    EXPECT_EQ(st.s->ops->SetPosition(st.s, 50), VUX_OK);
    EXPECT_EQ(st.s->ops->Read(st.s, buf, 10, nullptr), VUX_OK);
    EXPECT_EQ(std::string(buf, 10), "yzabcdefgh");
    EXPECT_EQ(st.setup->ops->Complete(st.setup), 1);
    EXPECT_EQ(st.s->ops->Write(st.s, buf, 1, &got), VUX_E_ACCESS);
    EXPECT_EQ(st.s->ops->Close(st.s), VUX_OK);
    // Opened again after it completed: the held data, no second transfer.
    ASSERT_EQ(st.s->ops->Open(st.s, 0, 0), VUX_OK);
    uint32_t size = 0;
    EXPECT_EQ(st.s->ops->GetSize(st.s, &size), VUX_OK);
    EXPECT_EQ(size, 60u);
    st.s->ops->Close(st.s);
    VuxHandle h = 0;
    ASSERT_EQ(st.setup->ops->TakeData(st.setup, &h, &size), VUX_OK);
    EXPECT_EQ(size, 60u);
    mem_free_handle(plux::handle_of(h));
  }
  EXPECT_EQ(server.hits("/trickle/60/5"), 1);
  EXPECT_EQ(netprof_query(kNetprofUrlTransfer, 1), 60);
  EXPECT_EQ(netprof_query(kNetprofUrlConnect, 1), 1);

  {
    Stream missing(server.url("/status/404"));
    EXPECT_EQ(missing.s->ops->Open(missing.s, 0, 0), VUX_OK);
    uint32_t size = 0;
    EXPECT_NE(missing.s->ops->GetSize(missing.s, &size), VUX_OK);
    EXPECT_EQ(missing.setup->ops->Complete(missing.setup), 0);
  }
  {
    Stream none("");
    EXPECT_EQ(none.s->ops->Open(none.s, 0, 0), VUX_E_IO);
    Stream writing(server.url("/text/x"));
    EXPECT_EQ(writing.s->ops->Open(writing.s, 1, 0), VUX_E_ACCESS);
  }
  {
    // Released while its transfer runs: the transfer ends with it.
    Stream running(server.url("/stall"));
    EXPECT_EQ(running.s->ops->Open(running.s, 0, 0), VUX_OK);
  }
}

// The set-up and information interfaces: the URL, the look-ahead size, waiting for a count of
// bytes, what is available beyond the position, the data locked while it arrives and after, and
// the data taken once the transfer is complete. The transfer moves only while the stream waits or
// reads ahead, so what each step sees does not depend on the server's speed.
TEST_F(Internet, TheInternetStreamSetUpAndInformation) {
  // Half of the document comes, then the server stalls: the data as it arrives.
  const std::string url = server.url("/partial/20");
  Stream st(url);
  void* p = nullptr;
  const VuxGuid info_iid = VUX_IID_INTERNET_STREAM_INFO;
  ASSERT_EQ(VUX_QUERY(reinterpret_cast<VuxUnknown*>(st.s), &info_iid, &p), VUX_OK);
  auto* info = static_cast<VuxPieceStreamInfo*>(p);
  VuxHandle h = 0;
  ASSERT_EQ(st.setup->ops->GetUrl(st.setup, &h), VUX_OK);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(mem_addr(plux::handle_of(h)))), url);  // a copy, the caller's
  mem_free_handle(plux::handle_of(h));
  st.setup->ops->SetLookAhead(st.setup, 4096);
  EXPECT_EQ(info->ops->LookAheadSize(info), 4096);
  EXPECT_EQ(info->ops->DataAvailable(info, 0), 0);  // nothing started yet
  void* at = nullptr;
  EXPECT_EQ(st.setup->ops->LockData(st.setup, &at), VUX_E_STREAM_PARAM);

  ASSERT_EQ(st.setup->ops->Start(st.setup), VUX_OK);
  ASSERT_EQ(st.setup->ops->Wait(st.setup, 10), VUX_OK);
  int32_t bytes = 0;
  EXPECT_EQ(st.setup->ops->Status(st.setup, &bytes), VUX_OK);
  EXPECT_GE(bytes, 10);
  EXPECT_LE(bytes, 20);
  EXPECT_EQ(info->ops->DataAvailable(info, 5), 1);
  EXPECT_EQ(info->ops->DataAvailable(info, 30), 0);  // still to come
  ASSERT_EQ(st.setup->ops->LockData(st.setup, &at), VUX_OK);  // the bytes so far
  EXPECT_EQ(std::string(static_cast<const char*>(at), 10), "abcdefghij");
  st.setup->ops->UnlockData(st.setup);
  EXPECT_EQ(st.setup->ops->Complete(st.setup), 0);
  uint32_t size = 0;
  EXPECT_EQ(st.setup->ops->TakeData(st.setup, &h, &size), VUX_E_IO);  // not complete: nothing taken
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(st.setup->ops->TakeData(st.setup, nullptr, &size), VUX_E_STREAM_PARAM);
  st.setup->ops->Finish(st.setup);  // stopped while it runs: never complete
  EXPECT_EQ(st.setup->ops->Complete(st.setup), 0);
  VUX_RELEASE(reinterpret_cast<VuxUnknown*>(info));

  // The whole document: waited for, held, then taken.
  Stream whole(server.url("/trickle/40/5"));
  ASSERT_EQ(VUX_QUERY(reinterpret_cast<VuxUnknown*>(whole.s), &info_iid, &p), VUX_OK);
  info = static_cast<VuxPieceStreamInfo*>(p);
  ASSERT_EQ(whole.setup->ops->Start(whole.setup), VUX_OK);
  ASSERT_EQ(whole.setup->ops->Wait(whole.setup, 40), VUX_OK);
  EXPECT_EQ(whole.setup->ops->Complete(whole.setup), 1);
  EXPECT_EQ(whole.setup->ops->Status(whole.setup, &bytes), VUX_OK);
  EXPECT_EQ(bytes, 40);
  EXPECT_EQ(whole.setup->ops->Wait(whole.setup, 41), VUX_E_IO);  // more than the document holds
  EXPECT_EQ(info->ops->DataAvailable(info, 1000), 1);           // done: nothing more will come
  EXPECT_EQ(info->ops->ReadAhead(info), VUX_OK);
  ASSERT_EQ(whole.setup->ops->LockData(whole.setup, &at), VUX_OK);  // the held data
  EXPECT_EQ(std::string(static_cast<const char*>(at) + 26, 14), "abcdefghijklmn");
  whole.setup->ops->UnlockData(whole.setup);
  ASSERT_EQ(whole.setup->ops->TakeData(whole.setup, &h, &size), VUX_OK);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(std::string(static_cast<const char*>(mem_addr(plux::handle_of(h))), 3), "abc");
  mem_free_handle(plux::handle_of(h));
  EXPECT_EQ(whole.setup->ops->LockData(whole.setup, &at), VUX_E_STREAM_PARAM);  // it holds no data now
  EXPECT_EQ(server.hits("/trickle/40/5"), 1);
  VUX_RELEASE(reinterpret_cast<VuxUnknown*>(info));

  Stream none("");
  ASSERT_EQ(none.setup->ops->GetUrl(none.setup, &h), VUX_OK);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(none.setup->ops->Start(none.setup), VUX_E_IO);
}

// ---- network profiling -----------------------------------------------------------------------------

uint32_t g_fake_now = 0;
uint32_t fake_now() { return g_fake_now; }

TEST(NetProfiling, FiguresLinesAndTheLog) {
  netprof_set_clock(fake_now);
  netprof_flush();
  int a = 0, b = 0;
  g_fake_now = 1000;
  netprof_begin(kNetprofUrlTransfer, &a);
  netprof_begin(kNetprofUrlTransfer, &b);
  g_fake_now = 1500;
  netprof_progress(kNetprofUrlTransfer, &a, 1000);
  netprof_end(kNetprofUrlTransfer, &b, 2000);  // both timers add their bytes and their time
  g_fake_now = 1750;
  netprof_end(kNetprofUrlTransfer, &a, 0);
  EXPECT_EQ(netprof_query(kNetprofUrlTransfer, 1), 3000);
  EXPECT_EQ(netprof_query(kNetprofUrlTransfer, 2), 1250);
  EXPECT_EQ(netprof_query(kNetprofUrlTransfer, 0), 2400);
  EXPECT_EQ(netprof_query(kNetprofUrlTransfer, 7), 0);
  EXPECT_EQ(netprof_query(kNetprofInetTransfer, 0), 0);  // never measured

  struct Line {
    int32_t kind, total, ms;
    const char* text;
  } lines[] = {
      {1, 3000, 1500, "INET_URL_TRANSFER     BytesRead = 3000    Seconds = 1.500  Bandwidth(bytes/sec) = 2000.0"},
      {0, 0, 0, "INET_READ_FILE        BytesRead = 0    Seconds = 0.000  Bandwidth(bytes/sec) =   0.0"},
      {4, 3, 250, "INET_URL_CONNECT      Connections = 3  Seconds = 0.250  Connections/second =  12.0"},
      {2, 10, 1000, "NETPROF_INET_TRANSFER BytesRead = 10    Seconds = 1.000  Bandwidth(bytes/sec) =  10.0"},
      {3, 10, 1000, ""},
  };
  for (const Line& l : lines) EXPECT_EQ(netprof_line(l.kind, l.total, l.ms), l.text);

  // No NETPROF.on: no log, figures still answered.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "q5w-netprof";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string win;
  ASSERT_TRUE(windows_path_from_host(dir.string(), &win));
  netprof_init(win.c_str());
  netprof_report_now();
  EXPECT_FALSE(std::filesystem::exists(dir / "NETPROF.txt"));
  std::ofstream(dir / "NETPROF.on") << "";
  netprof_init(win.c_str());
  netprof_reset(kNetprofUrlTransfer);
  g_fake_now = 2000;
  netprof_begin(kNetprofUrlConnect, &a);
  g_fake_now = 2250;
  netprof_end(kNetprofUrlConnect, &a, 1);
  netprof_report_now();
  netprof_report_now();  // appended, not replaced
  std::ifstream in(dir / "NETPROF.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string once =
      "INET_URL_CONNECT      Connections = 1  Seconds = 0.250  Connections/second =   4.0\r\n"
      "NETPROF_INET_TRANSFER BytesRead = 0    Seconds = 0.000  Bandwidth(bytes/sec) =   0.0\r\n"  // asked for above
      "INET_URL_TRANSFER     BytesRead = 0    Seconds = 0.000  Bandwidth(bytes/sec) =   0.0\r\n";
  EXPECT_EQ(text, once + once);
  netprof_init(nullptr);
  netprof_flush();
  netprof_set_clock(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
