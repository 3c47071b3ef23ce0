// Digital movies through FFmpeg: the movies tests/movies.cmake makes at build time (each frame
// shows its 1-based number) are opened, their frames decoded in every order and read back, and
// their sound checked; damaged and foreign files are refused with a reason.
#include "media/ffmovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../tools/build/moviegen/frame_digits.h"

namespace {

std::string movie_path(const std::string& name) { return std::string(Q5W_BINARY_DIR) + "/bin/" + name; }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number a decoded frame shows (1-based), -1 when it shows none: the digits are read where the
// generator drew them on the movie's natural size (nw x nh), scaled to the frame's size w x h.
int shown_number(const std::vector<uint8_t>& px, int w, int h, int nw, int nh) {
  return frame_digits::read(nw, nh, [&](int x, int y) {
    const uint8_t* p = &px[(size_t(y * h / nh) * w + x * w / nw) * 4];
    return (p[0] + p[1] + p[2]) / 3 > 150;
  });
}

int decode_number(FfMovie& m, int32_t n, int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0xAA);
  std::string why;
  if (!m.frame(n, w, h, px.data(), &why)) {
    ADD_FAILURE() << "frame " << n << ": " << why;
    return -1;
  }
  return shown_number(px, w, h, m.facts().width, m.facts().height);
}

struct Case {
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }
  const char* file;
  const char* container;
  const char* codec;
  int w, h, frames;
  double rate;
  int tone;  // 0: no sound
};

const Case kCases[] = {
    {"movie-mjpeg.avi", "avi", "mjpeg", 160, 120, 30, 15, 660},
    {"movie-raw.avi", "avi", "rawvideo", 80, 60, 12, 12, 440},
    {"movie-cinepak.avi", "avi", "cinepak", 160, 120, 10, 10, 0},
    {"movie-mpeg1.mpg", "mpeg", "mpeg1video", 160, 120, 50, 25, 550},
    {"movie-mpeg2.mpg", "mpeg", "mpeg2video", 160, 120, 25, 25, 0},
    {"movie-mjpeg.mov", "mov", "mjpeg", 160, 120, 20, 10, 880},
    {"movie-mpeg4.mp4", "mov", "mpeg4", 160, 120, 20, 20, 0},
    {"movie-640.mpg", "mpeg", "mpeg1video", 640, 480, 60, 30, 440},
};

class MovieFile : public ::testing::TestWithParam<Case> {};

TEST_P(MovieFile, FactsAndEveryFrameInEveryOrder) {
  const Case& c = GetParam();
  std::string why;
  auto m = FfMovie::open_file(movie_path(c.file), &why);
  ASSERT_TRUE(m) << why;
  const MovieFacts& f = m->facts();
  EXPECT_EQ(f.container, c.container);
  EXPECT_EQ(f.codec, c.codec);
  EXPECT_EQ(f.width, c.w);
  EXPECT_EQ(f.height, c.h);
  EXPECT_EQ(f.frames, c.frames);
  EXPECT_NEAR(f.rate, c.rate, 0.01);
  EXPECT_EQ(f.sound, c.tone != 0);
  EXPECT_EQ(m->shown(), -1);
  // Forward, one frame after the other.
  for (int n = 0; n < c.frames; ++n) EXPECT_EQ(decode_number(*m, n, c.w, c.h), n + 1) << "forward frame " << n;
  EXPECT_EQ(m->shown(), c.frames - 1);
  // Backward from the last.
  for (int n = c.frames - 1; n >= 0; --n) EXPECT_EQ(decode_number(*m, n, c.w, c.h), n + 1) << "backward frame " << n;
  // Jumps both ways, the same frame twice, and frames outside the movie clamped into it.
  const int jumps[] = {c.frames / 2, 2, c.frames - 1, c.frames - 1, 1, c.frames / 3, c.frames * 2 / 3, 0};
  for (int n : jumps) EXPECT_EQ(decode_number(*m, n, c.w, c.h), n + 1) << "jump to frame " << n;
  EXPECT_EQ(decode_number(*m, -5, c.w, c.h), 1);
  EXPECT_EQ(decode_number(*m, c.frames + 7, c.w, c.h), c.frames);
  // Scaled to another size, the number still reads.
  EXPECT_EQ(decode_number(*m, 3, c.w * 2, c.h * 3 / 2), 4);
  EXPECT_EQ(decode_number(*m, 3, c.w / 2, c.h / 2), 4);
}

// The pitch of a tone: zero crossings of the left channel per second.
double pitch(const std::vector<int16_t>& pcm, size_t from, size_t frames) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + frames; ++i)
    if ((pcm[2 * (i - 1)] < 0) != (pcm[2 * i] < 0)) ++crossings;
  return crossings / 2.0 * 44100 / double(frames);
}

TEST_P(MovieFile, SoundIsTheToneForTheLengthOfTheMovieFromFrameZero) {
  const Case& c = GetParam();
  std::string why;
  auto m = FfMovie::open_file(movie_path(c.file), &why);
  ASSERT_TRUE(m) << why;
  std::vector<int16_t> pcm;
  if (c.tone == 0) {
    EXPECT_FALSE(m->sound(&pcm, &why));
    EXPECT_EQ(why, "the movie has no sound");
    EXPECT_TRUE(pcm.empty());
    return;
  }
  ASSERT_TRUE(m->sound(&pcm, &why)) << why;
  const double want = c.frames / c.rate * 44100;
  const double got = double(pcm.size() / 2);
  // Whole codec frames of sound: the length is the movie's, give or take a frame of MPEG audio.
  EXPECT_NEAR(got, want, 2400) << "sound frames";
  // The tone sounds from the start (within a codec delay) and has its pitch.
  size_t first = 0;
  while (first < pcm.size() / 2 && std::abs(pcm[2 * first]) < 1000) ++first;
  EXPECT_LT(first, 1200u);
  EXPECT_NEAR(pitch(pcm, first + 100, 22050), c.tone, c.tone * 0.02);
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 10000);
  EXPECT_LT(peak, 14000);
}

INSTANTIATE_TEST_SUITE_P(Generated, MovieFile, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.file;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(MovieFile, BackwardsItSeeksOnceAGroupOfFramesNotOnceAFrame) {
  // Movies whose frames lean on the ones before them (a key frame every 12 frames): played
  // backwards from the last frame, every frame shows its own number and the demuxer moves about
  // once a group; forward again it decodes on without moving.
  for (const char* file : {"movie-mpeg1.mpg", "movie-mpeg2.mpg", "movie-mpeg4.mp4", "movie-640.mpg"}) {
    SCOPED_TRACE(file);
    std::string why;
    auto m = FfMovie::open_file(movie_path(file), &why);
    ASSERT_TRUE(m) << why;
    const MovieFacts& f = m->facts();
    ASSERT_EQ(decode_number(*m, f.frames - 1, f.width, f.height), f.frames);
    const int64_t before = m->seeks();
    for (int n = f.frames - 1; n >= 0; --n) ASSERT_EQ(decode_number(*m, n, f.width, f.height), n + 1) << "frame " << n;
    const int64_t groups = (f.frames + 11) / 12;
    EXPECT_LE(m->seeks() - before, groups + 1) << f.frames << " frames backwards";
    const int64_t back = m->seeks();
    for (int n = 1; n < f.frames; ++n) ASSERT_EQ(decode_number(*m, n, f.width, f.height), n + 1) << "frame " << n;
    EXPECT_EQ(m->seeks(), back) << "forward after backwards";
  }
}

TEST(MovieFile, FromMemoryAsFromTheFile) {
  std::string why;
  auto m = FfMovie::open_bytes(file_bytes(movie_path("movie-mpeg1.mpg")), &why);
  ASSERT_TRUE(m) << why;
  EXPECT_EQ(m->facts().frames, 50);
  EXPECT_EQ(decode_number(*m, 37, 160, 120), 38);
  EXPECT_EQ(decode_number(*m, 12, 160, 120), 13);
}

TEST(MovieFile, DrawsIntoARowStride) {
  std::string why;
  auto m = FfMovie::open_file(movie_path("movie-raw.avi"), &why);
  ASSERT_TRUE(m) << why;
  // An 80 x 60 frame drawn into a 100-pixel-wide buffer: the margin stays as it was.
  std::vector<uint8_t> px(size_t(100) * 60 * 4, 0x5A);
  ASSERT_TRUE(m->frame(4, 80, 60, px.data(), &why, 400)) << why;
  for (int y = 0; y < 60; ++y)
    for (int x = 80; x < 100; ++x) ASSERT_EQ(px[(size_t(y) * 100 + x) * 4], 0x5A) << x << "," << y;
  const int n = frame_digits::read(80, 60, [&](int x, int y) { return px[(size_t(y) * 100 + x) * 4 + 1] > 150; });
  EXPECT_EQ(n, 5);
  // The ground of frame index 4 is the colour the generator gave it (uncompressed: exact).
  uint8_t r, g, b;
  frame_digits::ground(4, &r, &g, &b);
  EXPECT_EQ(px[0], b);
  EXPECT_EQ(px[1], g);
  EXPECT_EQ(px[2], r);
}

TEST(MovieFile, RefusedWithAReason) {
  const std::string wav_like = "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\x00\x00\x00\x00";
  std::vector<uint8_t> half = file_bytes(movie_path("movie-mjpeg.avi"));
  half.resize(200);
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Bad bad[] = {
      {"empty", {}, "the file is not a movie this player reads"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "the file is not a movie this player reads"},
      {"sound only", std::vector<uint8_t>(wav_like.begin(), wav_like.end()), "the file is not a movie this player reads"},
      {"damaged", file_bytes(movie_path("movie-damaged.avi")), nullptr},
      {"cut in its header", half, nullptr},
  };
  for (const Bad& b : bad) {
    std::string why;
    EXPECT_FALSE(FfMovie::open_bytes(b.bytes, &why)) << b.what;
    EXPECT_FALSE(why.empty()) << b.what;
    if (b.reason) EXPECT_EQ(why, b.reason) << b.what;
  }
  std::string why;
  EXPECT_FALSE(FfMovie::open_file(movie_path("no-such-movie.avi"), &why));
  EXPECT_EQ(why, "the movie file cannot be opened");
  EXPECT_FALSE(FfMovie::open_file(std::string(Q5W_BINARY_DIR) + "/bin", &why));
  EXPECT_EQ(why, "the movie file cannot be opened");
}

TEST(MovieFile, CutShortItShowsTheFramesThatAreThere) {
  // The first two thirds of an AVI whose index is at its end: the frames that are there play, a
  // frame past them shows the last one that decodes.
  std::vector<uint8_t> bytes = file_bytes(movie_path("movie-raw.avi"));
  bytes.resize(bytes.size() * 2 / 3);
  std::string why;
  auto m = FfMovie::open_bytes(bytes, &why);
  ASSERT_TRUE(m) << why;
  ASSERT_GT(m->facts().frames, 3);
  ASSERT_LE(m->facts().frames, 12);
  EXPECT_EQ(decode_number(*m, 2, 80, 60), 3);
  const int last = decode_number(*m, 11, 80, 60);
  EXPECT_GE(last, 4);
  EXPECT_LE(last, m->facts().frames);
}

TEST(MovieFile, FormatsTheDriverReports) {
  int n = 0;
  const MovieFormat* f = ffmovie_formats(&n);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) {
    EXPECT_LT(std::strlen(f[i].name), 22u) << f[i].name;
    EXPECT_LT(std::strlen(f[i].filter), 80u) << f[i].filter;
    EXPECT_EQ(f[i].filter[std::strlen(f[i].filter) - 1], '|');
  }
  EXPECT_STREQ(f[0].filter, "AVI movies (*.avi)|*.avi|");
}

}  // namespace
