// Internet access benchmark, against a loopback HTTP server of its own:
//   RATIO url_fetch_vs_curl   a 50 MB download with bare libcurl into memory over the same
//                             download through net_fetch_url (the service, the handle stream and
//                             the waiting loop) (bar 0.8);
// and, as a figure, the share of a core the player takes while a fetch waits 2 seconds for a
// server that stalls (CPU stalled_fetch_percent, bar 2).
#include <curl/curl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/loopback_http.h"
#include "platform/backend/backend.h"
#include "plugins/host.h"
#include "plugins/net.h"
#include "plugins/plugins_init.h"
#include "ratios.h"
#include "services/internet.h"
#include "storage/records/recmgr.h"

namespace {

constexpr size_t kBytes = 50u << 20;

size_t append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t bare_curl(const std::string& url) {
  std::string body;
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(e);
  curl_easy_cleanup(e);
  return body.size();
}

size_t through_player(const std::string& url) {
  MemHandle h;
  int32_t size = 0, cancel = 0;
  if (plux::net_fetch_url(url.c_str(), 0, &h, nullptr, 0, &size, &cancel) != 0) return 0;
  mem_free_handle(h);
  return static_cast<size_t>(size);
}

}  // namespace

int main() {
  platform_start_headless();
  record_tables_alloc();
  internet_service_register();
  plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
  if (!plugins_start()) return 1;
  loopback::HttpServer server;
  const std::string url = server.url("/big/" + std::to_string(kBytes));
  std::vector<double> curl, ours;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    size_t a = 0, b = 0;
    curl.push_back(bench_ratios::seconds([&] { a = bare_curl(url); }));
    ours.push_back(bench_ratios::seconds([&] { b = through_player(url); }));
    if (a != kBytes || b != kBytes) {
      std::fprintf(stderr, "short download: %zu and %zu bytes\n", a, b);
      return 1;
    }
  }
  std::printf("RATIO url_fetch_vs_curl %.3f\n", bench_ratios::median_ratio(curl, ours));
  std::fprintf(stderr, "curl %.1f ms, net_fetch_url %.1f ms\n", bench_ratios::median(curl) * 1e3,
               bench_ratios::median(ours) * 1e3);
  plux::net_set_idle_limit(2000);
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };
  const double c0 = cpu();
  const double wall = bench_ratios::seconds([&] { through_player(server.url("/stall")); });
  std::printf("CPU stalled_fetch_percent %.2f\n", (cpu() - c0) / wall * 100);
  plugins_stop();
  return 0;
}
