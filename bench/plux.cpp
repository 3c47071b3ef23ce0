// Plug-in host benchmarks, with the test plug-in tests/plux/classes.c as it is installed beside the
// test player (build/<tree>/plux/player/PLUXS/classes.p32):
//   RATIO plux_call_vs_direct      a direct call of an empty function from the plug-in over the
//                                  same call through a slot of the host's callback object (bar 0.5);
//   RATIO plux_scan_cached_vs_cold a start with a PLUXS folder of 200 plug-in libraries and no cache
//                                  file (every library loaded and asked) over the same start served
//                                  from the cache file the first one wrote (bar 10).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "plugins/host.h"
#include "ratios.h"

namespace fs = std::filesystem;
using namespace plux;

namespace {

fs::path module_path() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "plux" / "player" / "PLUXS" / "classes.p32";
}

std::string win(const fs::path& p) {
  std::string w;
  if (!windows_path_from_host(p.string(), &w)) {
    std::fprintf(stderr, "no Windows form for %s\n", p.c_str());
    std::exit(1);
  }
  return w;
}

// One start of a session over the folder and its end (the cache file is written at the end).
void start_and_end(const std::string& folder, const std::string& cache) {
  Session* s = nullptr;
  if (plugin_session(cache.c_str(), kClsidHostApp, &s) != VUX_OK) std::exit(1);
  plugin_session_open(s);
  plugin_session_register_builtin(s, builtin_entries());
  plugin_session_scan_folder(s, folder.c_str(), 5);
  if (plugin_session_close(s) != VUX_OK) std::exit(1);
  plugin_session_end(&s);
}

}  // namespace

int main() {
  platform_start_headless();
  const fs::path module = module_path();
  if (!fs::exists(module)) {
    std::fprintf(stderr, "%s is missing (build the plux_player target)\n", module.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("q5w-bench-plux-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "PLUXS");
  const std::string folder = win(dir / "PLUXS") + "\\";
  const std::string cache = win(dir) + "\\Run32Q50.mch";

  // The call: the host session gives the plug-in its callback object; the plug-in's loops time
  // the two kinds of call.
  {
    fs::copy_file(module, dir / "PLUXS" / "classes.p32");
    Session* s = nullptr;
    plugin_session(nullptr, kClsidHostApp, &s);
    plugin_session_open(s);
    plugin_session_register_builtin(s, builtin_entries());
    plugin_session_scan_folder(s, folder.c_str(), 5);
    plugin_session_close(s);
    void* lib = dlopen((dir / "PLUXS" / "classes.p32").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto direct = reinterpret_cast<int32_t (*)(VuxCallback*, int32_t)>(lib ? dlsym(lib, "plux_test_direct_loop") : nullptr);
    auto slot = reinterpret_cast<int32_t (*)(VuxCallback*, int32_t)>(lib ? dlsym(lib, "plux_test_slot_loop") : nullptr);
    if (!direct || !slot) {
      std::fprintf(stderr, "the test plug-in's loops are missing\n");
      return 1;
    }
    VuxCallback* cb = session_callback(s);
    constexpr int32_t kCalls = 20000000;
    std::vector<double> d, t;
    for (int r = 0; r < bench_ratios::kRounds; ++r) {
      d.push_back(bench_ratios::seconds([&] { benchmark::DoNotOptimize(direct(cb, kCalls)); }));
      t.push_back(bench_ratios::seconds([&] { benchmark::DoNotOptimize(slot(cb, kCalls)); }));
    }
    dlclose(lib);
    plugin_session_end(&s);
    std::printf("RATIO plux_call_vs_direct %.3f\n", bench_ratios::median_ratio(d, t));
  }

  // The scan: 200 plug-in libraries.
  for (int i = 1; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%03d.p32", i);
    fs::copy_file(module, dir / "PLUXS" / name);
  }
  std::vector<double> cold, cached;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    fs::remove(dir / "Run32Q50.mch");
    cold.push_back(bench_ratios::seconds([&] { start_and_end(folder, cache); }));
    cached.push_back(bench_ratios::seconds([&] { start_and_end(folder, cache); }));
  }
  std::printf("RATIO plux_scan_cached_vs_cold %.3f\n", bench_ratios::median_ratio(cold, cached));
  std::fprintf(stderr, "cold %.2f ms, cached %.2f ms\n", bench_ratios::median(cold) * 1e3, bench_ratios::median(cached) * 1e3);
  fs::remove_all(dir);
  return 0;
}
