// Digital movies read through FFmpeg: AVI (Cinepak, Indeo, MJPEG, uncompressed and the other
// video codecs below), MPEG-1 and MPEG-2 (program and elementary streams), QuickTime MOV and MP4.
//
// Owns: one open movie: its demuxer and video decoder, the last frame decoded, the scaler.
// Promises:
// - the bytes are read only through this object (a file we opened, or bytes in memory): nothing
//   in a movie can make the demuxer open another file or a network address;
// - only the container formats and video codecs listed in ffmovie.cpp are accepted; a file of any
//   other kind, or one whose size (1 to 4096 a side), frame rate (above 0, at most 1000 a second)
//   or frame count (1 to 1,000,000) is absurd, is refused with a reason, never opened;
// - opening, one frame and the whole sound each run under a time budget (MovieLimits) and the
//   decoder's allocations under a size limit: a damaged or hostile file is refused or shows what
//   could be decoded, never crashes or hangs;
// - frame(n) shows frame n (0-based) of the movie as its frames run in time, whatever frame was
//   shown before (forward, backward or a jump); a frame past the decodable end shows the last one
//   that decodes; frames played backwards come from the frames kept of the last group decoded,
//   so the demuxer seeks about once a group of frames, not once a frame;
// - sound() gives the movie's first sound track at 44100 Hz, 16-bit, interleaved stereo, aligned so
//   that its sample 0 plays with frame 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MovieLimits {
  uint32_t open_ms = 4000;            // opening and counting the frames
  uint32_t frame_ms = 2000;           // decoding one frame
  uint32_t sound_ms = 20000;          // decoding the whole sound
  size_t sound_bytes = 96u << 20;     // the decoded sound (about nine minutes)
};

struct MovieFacts {
  int width = 0, height = 0;  // natural size
  int32_t frames = 0;         // frame count
  double rate = 0;            // frames per second
  bool sound = false;         // has a sound track the decoder reads
  std::string container;      // "avi", "mpeg", "mov"
  std::string codec;          // the video codec's short name
};

// One movie format the driver plays: its name (at most 21 characters) and its file-dialog filter
// (name and pattern list, each followed by a bar; at most 79 characters).
struct MovieFormat {
  const char* name;
  const char* filter;
};
// The formats, in the order the driver reports them; `count` receives their number.
const MovieFormat* ffmovie_formats(int* count);

class FfMovie {
 public:
  // Opens a movie file (its host path). Null with the reason when it cannot be played, or when the
  // movie decoder module cannot be loaded.
  static std::unique_ptr<FfMovie> open_file(const std::string& path, std::string* error,
                                            const MovieLimits& limits = MovieLimits());
  // Opens a movie held in memory (the bytes are kept).
  static std::unique_ptr<FfMovie> open_bytes(std::vector<uint8_t> bytes, std::string* error,
                                             const MovieLimits& limits = MovieLimits());
  virtual ~FfMovie() = default;

  virtual const MovieFacts& facts() const = 0;

  // Decodes frame n (clamped into the movie) and scales it to w x h into `out`: 32-bit pixels,
  // bytes blue, green, red, 0 (0x00RRGGBB read as a little-endian word), top row first, `stride`
  // bytes a row (0: w * 4). False with the reason when no frame at all could be decoded (out then
  // holds black).
  virtual bool frame(int32_t n, int w, int h, uint8_t* out, std::string* error, size_t stride = 0) = 0;
  // The number of the frame frame() showed last (-1 before the first).
  virtual int32_t shown() const = 0;
  // How often the demuxer has been moved (a seek) since the movie was opened.
  virtual int64_t seeks() const = 0;

  // The sound track, decoded whole. False with the reason when the movie has none or it does not
  // decode; `pcm` is then empty.
  virtual bool sound(std::vector<int16_t>* pcm, std::string* error) = 0;

 protected:
  FfMovie() = default;
  FfMovie(const FfMovie&) = delete;
  FfMovie& operator=(const FfMovie&) = delete;
};

// The decoding itself lives in the movie decoder module (kFfMovieModule, a shared object beside
// the player), loaded at the first open: the player maps none of FFmpeg's libraries before a
// piece plays a movie. The module exports one table, `q5w_movie_module`; a module of another
// version is refused.
inline constexpr const char* kFfMovieModule = "q5w_movies.so";
inline constexpr uint32_t kFfMovieModuleVersion = 1;
struct FfMovieModule {
  uint32_t version;
  // What FfMovie::open_file and open_bytes answer; `error` is never null here.
  FfMovie* (*open_file)(const std::string& path, std::string* error, const MovieLimits& limits);
  FfMovie* (*open_bytes)(std::vector<uint8_t>&& bytes, std::string* error, const MovieLimits& limits);
};
// Loads the module now (the first open does otherwise); false with the reason when it cannot be.
bool ffmovie_module_load(std::string* why);
