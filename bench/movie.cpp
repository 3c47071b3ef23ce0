// Digital movie benchmark:
//   RATIO movie_frame_vs_memcpy  a memcpy of one 640x480 true-colour frame over the time to decode
//                                the next frame of a 640x480 MPEG-1 movie (I, P and B frames; a
//                                still scene with a moving part and the frame number changing)
//                                and draw it through the movie's driver instance into a device
//                                context, as the movie's display object has it drawn (bar 0.05).
//   RATIO movie_backward_vs_forward  the time of a frame so played forward over the time of one
//                                played backward (from the last frame down to the first, a key
//                                frame every 12): near 1 when backward play takes the frames kept
//                                of the group decoded last, far below when it seeks for each one.
// The movie is the one the build makes for the tests (bin/movie-640.mpg beside bench/).
#include <benchmark/benchmark.h>
#include <q5w/xmo.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/ffmovie.h"
#include "media/ffmovie_driver.h"
#include "media/movie_drivers.h"
#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"
#include "ratios.h"

namespace {
constexpr int kW = 640, kH = 480;

std::string movie_path() {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string("./bench_movie");
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../bin/movie-640.mpg";
}

struct Stage {
  HDC screen, mem;
  HBITMAP bmp;
  HGDIOBJ old;
  uint32_t instance = 0, backward = 0;
  int32_t frames = 0;
  int32_t next = 0, back = 0;
  Stage() {
    screen_init(kW, kH);
    screen = GetDC(HWND());
    mem = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, kW, kH);
    old = SelectObject(mem, bmp);
    ffmovie_driver_register();
    instance = open(1);
    backward = open(2);
    XmoInfo info{};
    external_movie_call(instance, XMO_SEL_INFO, reinterpret_cast<intptr_t>(&info));
    frames = info.frame_count;
  }
  static uint32_t open(int icon) {
    const std::string path = movie_path();
    const uint32_t i = external_movie_instance_new(path.c_str());
    if (!i || !external_movie_instance_open(i, icon, nullptr, path.c_str(), path.c_str(), false)) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      std::exit(1);
    }
    return i;
  }
  ~Stage() {
    for (uint32_t i : {instance, backward}) {
      external_movie_close_instance(i);
      external_movie_instance_free(i);
    }
  }
};
Stage* g_stage = nullptr;

void BM_memcpy(benchmark::State& st) {
  std::vector<uint32_t> a(size_t(kW) * kH, 0x123456), b(a.size());
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_memcpy);

void BM_movie_frame(benchmark::State& st) {
  Stage& s = *g_stage;
  XmoDraw d{uintptr_t(s.mem.id), 0, 0, kW, kH};
  for (auto _ : st) {
    // The next frame, as a movie plays; the wrap to frame 0 is a seek, as a looping movie has.
    external_movie_call(s.instance, XMO_SEL_GOTO, s.next);
    if (external_movie_call(s.instance, XMO_SEL_DRAW, reinterpret_cast<intptr_t>(&d)) != XMO_OK)
      st.SkipWithError("a frame did not draw");
    s.next = (s.next + 1) % s.frames;
  }
}
BENCHMARK(BM_movie_frame);

void BM_movie_frame_backward(benchmark::State& st) {
  Stage& s = *g_stage;
  XmoDraw d{uintptr_t(s.mem.id), 0, 0, kW, kH};
  for (auto _ : st) {
    // The frame before, as a movie plays backwards; from the first it goes on at the last.
    s.back = (s.back + s.frames - 1) % s.frames;
    external_movie_call(s.backward, XMO_SEL_GOTO, s.back);
    if (external_movie_call(s.backward, XMO_SEL_DRAW, reinterpret_cast<intptr_t>(&d)) != XMO_OK)
      st.SkipWithError("a frame did not draw");
  }
}
BENCHMARK(BM_movie_frame_backward);

// The decoding and scaling alone (no drawing), for where the time goes.
void BM_movie_decode(benchmark::State& st) {
  static std::unique_ptr<FfMovie> m = FfMovie::open_file(movie_path(), nullptr);
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  int32_t n = 0;
  for (auto _ : st) {
    m->frame(n, kW, kH, px.data(), nullptr);
    n = (n + 1) % m->facts().frames;
  }
}
BENCHMARK(BM_movie_decode);

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  Stage stage;
  g_stage = &stage;
  return bench_ratios::run_and_print(argc, argv, {
    {"movie_frame_vs_memcpy", "BM_memcpy", "BM_movie_frame"},
    {"movie_backward_vs_forward", "BM_movie_frame", "BM_movie_frame_backward"}
  });
}
