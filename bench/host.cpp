// The program's windows as host windows, under an Xvfb server the benchmark starts itself:
// - "RATIO present_vs_memcpy <ratio>": a memcpy of a 640x480 area over the time from the
//   program's paint of that area to the host window's buffer (the bar: at least 0.2);
// - "RATIO demo_host_window_peak_rss_mb <megabytes>": the peak resident memory of the demo piece
//   played in a host window for a few seconds (the bar: below 40).
// Without Xvfb both are left out with a note.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/window.h"

#include "process.h"
#include "ratios.h"

namespace {

using bench_process::self_dir;
using bench_process::spawn;

// Starts Xvfb on a free display and points DISPLAY at it; 0 when it cannot start.
pid_t start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t pid = spawn("/usr/bin/Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                            "-nolisten", "tcp"}, {});
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = pid ? read(fds[0], buf, sizeof buf - 1) : 0;
  close(fds[0]);
  if (!pid || n <= 0) {
    if (pid) kill(pid, SIGTERM);
    return 0;
  }
  std::string display = ":" + std::string(buf, size_t(n));
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
  setenv("DISPLAY", display.c_str(), 1);
  return pid;
}

void pump() {
  MSG m;
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

// The present ratio, in this process: one borderless 640x480 window, its area painted and
// presented again and again.
double present_ratio() {
  unsetenv("Q5W_BACKEND");
  unsetenv("SDL_VIDEODRIVER");
  if (!platform_start()) {
    std::fprintf(stderr, "bench_host: the sdl backend does not start\n");
    return 0;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "BenchHost";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "BenchHost", "", WS_POPUP | WS_VISIBLE, 100, 100, 640, 480, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
  if (!w) {
    std::fprintf(stderr, "bench_host: no window\n");
    return 0;
  }
  for (int i = 0; i < 20; ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    backend().present();
  }
  ScreenSurface& s = screen_surface();
  std::vector<uint32_t> from(640 * 480, 0x123456), to(640 * 480);
  const RECT area{100, 100, 740, 580};
  std::vector<double> copy_s, present_s;
  constexpr int kFrames = 40;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    double c = 0, p = 0;
    for (int f = 0; f < kFrames; ++f) {
      c += bench_ratios::seconds([&] {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
      });
      const uint32_t colour = uint32_t(f * 0x010203);
      for (int y = area.top; y < area.bottom; ++y)
        std::fill_n(s.pixels + size_t(y) * s.stride + area.left, 640, colour);
      // At most a hundred frames a second are presented: each frame waits its turn untimed.
      std::this_thread::sleep_for(std::chrono::milliseconds(11));
      p += bench_ratios::seconds([&] {
        screen_mark_dirty(area);
        backend().present();
      });
    }
    copy_s.push_back(c / kFrames);
    present_s.push_back(p / kFrames);
  }
  DestroyWindow(w);
  platform_stop();
  return bench_ratios::median_ratio(copy_s, present_s);
}

// The demo in a host window for four seconds, closed by SIGTERM: its peak resident memory.
double demo_peak_mb(const std::string& dir) {
  const std::string tmp = "/tmp/q5w-bench-host-" + std::to_string(getpid());
  const std::string demo = tmp + "-demo.q5r";
  int status = 0;
  pid_t pack = spawn(dir + "/../bin/q5pack", {dir + "/../../../demo/demo.yaml", "-o", demo}, {});
  waitpid(pack, &status, 0);
  const pid_t pid = spawn(dir + "/../bin/q5w", {demo}, {"XDG_CONFIG_HOME=" + tmp + "-home"});
  if (!pid) return 0;
  std::this_thread::sleep_for(std::chrono::seconds(4));
  kill(pid, SIGTERM);
  struct rusage use {};
  wait4(pid, &status, 0, &use);
  std::remove(demo.c_str());
  return double(use.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
  const pid_t x = start_xvfb();
  if (!x) {
    std::printf("bench_host: Xvfb could not start; the host-window measures are left out\n");
    return 0;
  }
  const std::string dir = self_dir();
  std::printf("RATIO demo_host_window_peak_rss_mb %.1f\n", demo_peak_mb(dir));
  std::printf("RATIO present_vs_memcpy %.3f\n", present_ratio());
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  return 0;
}
