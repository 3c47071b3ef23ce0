// Arbitrary bytes as a digital movie: opened through the demuxers under a short time budget, its
// first, middle and last frames decoded (and one frame again, backwards) into a small frame, and
// its sound decoded. A file is refused or plays; nothing may crash, hang or read out of bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "media/ffmovie.h"
#include "platform/backend/backend.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  // The decoder module is loaded before the first input, so that its code counts for coverage
  // from the start.
  std::string why;
  if (!ffmovie_module_load(&why)) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MovieLimits limits;
  limits.open_ms = 1000;
  limits.frame_ms = 500;
  limits.sound_ms = 1000;
  limits.sound_bytes = 4u << 20;
  std::string why;
  auto m = FfMovie::open_bytes(std::vector<uint8_t>(data, data + size), &why, limits);
  if (!m) {
    if (why.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const MovieFacts& f = m->facts();
  if (f.width < 1 || f.height < 1 || f.width > 4096 || f.height > 4096 || f.frames < 1 || !(f.rate > 0))
    __builtin_trap();  // facts the open promised to check
  std::vector<uint8_t> px(32 * 24 * 4);
  for (int32_t n : {0, f.frames / 2, f.frames - 1, 1}) {
    m->frame(n, 32, 24, px.data(), &why);
    if (m->shown() >= f.frames) __builtin_trap();
  }
  std::vector<int16_t> pcm;
  m->sound(&pcm, &why);
  if (pcm.size() % 2) __builtin_trap();  // stereo frames only
  return 0;
}
