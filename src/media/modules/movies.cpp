// The movie decoder module: digital movies through FFmpeg (see ffmovie.h). Built as a shared
// object of its own beside the player and loaded at the first movie opened, so that the player
// maps none of FFmpeg's libraries until a piece plays a movie. It holds only this file and the
// FFmpeg libraries: nothing of the player's own layers is linked into it.
#include "media/ffmovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxSide = 4096;
constexpr int32_t kMaxFrames = 1000000;
constexpr double kMaxRate = 1000;
// Packets one frame request may read before it gives up (a stream whose packets never give the
// wanted frame).
constexpr int kMaxPacketsPerFrame = 20000;
// A frame ahead of the one shown by at most this many is reached by decoding on, not by seeking.
constexpr int32_t kDecodeOnWithin = 48;
// The frames decoded on the way from a key frame to the frame asked for are kept, so that playing
// backwards takes them one by one and seeks once a group of frames, not once a frame: at most this
// many frames and bytes of them.
constexpr size_t kCacheFrames = 48;
constexpr size_t kCacheBytes = 24u << 20;

// The demuxers a movie may be read by (the names FFmpeg gives them).
const char* const kContainers = "avi,mpeg,mpegvideo,mov,mp4,m4a,3gp,3g2,mj2";

// The video codecs of the movies of the time (and the ones MP4 and MPEG carry).
const AVCodecID kVideoCodecs[] = {
    AV_CODEC_ID_CINEPAK,   AV_CODEC_ID_INDEO2,   AV_CODEC_ID_INDEO3,     AV_CODEC_ID_INDEO4,
    AV_CODEC_ID_INDEO5,    AV_CODEC_ID_MJPEG,    AV_CODEC_ID_MJPEGB,     AV_CODEC_ID_RAWVIDEO,
    AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,   AV_CODEC_ID_MSMPEG4V1,
    AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_H263,      AV_CODEC_ID_H264,
    AV_CODEC_ID_MSVIDEO1,  AV_CODEC_ID_MSRLE,    AV_CODEC_ID_SVQ1,       AV_CODEC_ID_SVQ3,
    AV_CODEC_ID_QTRLE,     AV_CODEC_ID_RPZA,     AV_CODEC_ID_SMC,        AV_CODEC_ID_TRUEMOTION1,
    AV_CODEC_ID_TRUEMOTION2, AV_CODEC_ID_ZLIB,   AV_CODEC_ID_PNG,        AV_CODEC_ID_JPEGLS,
};

bool video_codec_allowed(AVCodecID id) {
  return std::find(std::begin(kVideoCodecs), std::end(kVideoCodecs), id) != std::end(kVideoCodecs);
}

// A decoder's single allocations are held to this size: no frame of an accepted size needs more.
void limit_allocations() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_max_alloc(size_t(kMaxSide) * kMaxSide * 8);
    av_log_set_level(AV_LOG_QUIET);
  });
}

using Clock = std::chrono::steady_clock;

// The movie's bytes: a file we opened, or bytes in memory. Each demuxer has a cursor of its own.
struct Bytes {
  std::vector<uint8_t> mem;
  int fd = -1;
  int64_t size = 0;
  ~Bytes() {
    if (fd >= 0) ::close(fd);
  }
};

struct Cursor {
  const Bytes* bytes = nullptr;
  int64_t pos = 0;
};

int read_packet(void* opaque, uint8_t* buf, int size) {
  Cursor* c = static_cast<Cursor*>(opaque);
  const Bytes& b = *c->bytes;
  if (size <= 0) return 0;
  if (c->pos >= b.size) return AVERROR_EOF;
  const int64_t n = std::min<int64_t>(size, b.size - c->pos);
  int64_t got = 0;
  if (b.fd >= 0) {
    while (got < n) {
      const ssize_t r = ::pread(b.fd, buf + got, size_t(n - got), c->pos + got);
      if (r <= 0) break;
      got += r;
    }
    if (got == 0) return AVERROR_EOF;
  } else {
    std::memcpy(buf, b.mem.data() + c->pos, size_t(n));
    got = n;
  }
  c->pos += got;
  return int(got);
}

int64_t seek_packet(void* opaque, int64_t offset, int whence) {
  Cursor* c = static_cast<Cursor*>(opaque);
  const int64_t size = c->bytes->size;
  int64_t to;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = c->pos + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return -1;
  }
  if (to < 0) return -1;
  c->pos = to;
  return to;
}

// Nothing inside a movie opens further files (a reference movie, a playlist).
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// One demuxer over the bytes, with its deadline.
struct Demuxer {
  AVFormatContext* fc = nullptr;
  AVIOContext* io = nullptr;
  Cursor cursor;
  Clock::time_point deadline = Clock::time_point::max();

  ~Demuxer() {
    if (fc) avformat_close_input(&fc);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
  void allow(uint32_t ms) { deadline = Clock::now() + std::chrono::milliseconds(ms); }
  bool late() const { return Clock::now() > deadline; }

  static int interrupted(void* self) { return static_cast<Demuxer*>(self)->late() ? 1 : 0; }

  bool open(const Bytes* bytes, uint32_t ms, std::string* error) {
    cursor.bytes = bytes;
    allow(ms);
    constexpr int kBuf = 32768;
    uint8_t* buf = static_cast<uint8_t*>(av_malloc(kBuf));
    if (!buf) return *error = "out of memory", false;
    io = avio_alloc_context(buf, kBuf, 0, &cursor, read_packet, nullptr, seek_packet);
    if (!io) {
      av_free(buf);
      return *error = "out of memory", false;
    }
    fc = avformat_alloc_context();
    if (!fc) return *error = "out of memory", false;
    fc->pb = io;
    fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    fc->interrupt_callback.callback = &Demuxer::interrupted;
    fc->interrupt_callback.opaque = this;
    fc->io_open = refuse_io_open;
    fc->probesize = 4 << 20;
    fc->max_analyze_duration = 5 * AV_TIME_BASE;
    fc->max_streams = 16;
    fc->format_whitelist = av_strdup(kContainers);
    fc->protocol_whitelist = av_strdup("none");
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "enable_drefs", "0", 0);
    const int r = avformat_open_input(&fc, "", nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
      // avformat_open_input frees the context on failure.
      fc = nullptr;
      *error = late() ? "the movie took too long to open" : "the file is not a movie this player reads";
      return false;
    }
    // One dictionary for each stream there is now (the demuxer may find more streams meanwhile).
    const unsigned streams = fc->nb_streams;
    AVDictionary** each = static_cast<AVDictionary**>(av_calloc(streams ? streams : 1, sizeof(AVDictionary*)));
    for (unsigned i = 0; each && i < streams; ++i) av_dict_set(&each[i], "threads", "1", 0);
    const int s = avformat_find_stream_info(fc, each);
    for (unsigned i = 0; each && i < streams; ++i) av_dict_free(&each[i]);
    av_free(each);
    if (s < 0 || late()) {
      *error = late() ? "the movie took too long to open" : "the movie's streams cannot be read";
      return false;
    }
    return true;
  }
};

// Opens a decoder for a stream: one thread, bit-exact output, frames within the size limit.
AVCodecContext* open_decoder(const AVStream* st, std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return *error = "no decoder for the movie's codec", nullptr;
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  if (!cc) return *error = "out of memory", nullptr;
  if (avcodec_parameters_to_context(cc, st->codecpar) < 0) {
    avcodec_free_context(&cc);
    return *error = "the movie's codec parameters cannot be read", nullptr;
  }
  cc->thread_count = 1;
  cc->flags |= AV_CODEC_FLAG_BITEXACT;
  cc->max_pixels = int64_t(kMaxSide) * kMaxSide;
  cc->pkt_timebase = st->time_base;
  if (avcodec_open2(cc, codec, nullptr) < 0) {
    avcodec_free_context(&cc);
    return *error = "the movie's codec cannot be opened", nullptr;
  }
  return cc;
}

}  // namespace

struct Decoder {
  std::shared_ptr<Bytes> bytes;
  MovieLimits limits;
  MovieFacts facts;
  Demuxer dx;
  int vs = -1;               // the video stream
  AVCodecContext* vc = nullptr;
  AVRational tb{1, 1};       // the video stream's time base
  int64_t first_ts = 0;      // time stamp of frame 0
  AVPacket* pkt = nullptr;
  AVFrame* work = nullptr;   // what the decoder gives
  AVFrame* held = nullptr;   // the frame shown (a reference)
  int32_t held_n = -1;       // its number, -1 none
  int32_t decoded_n = -1;    // the number of the last frame the decoder gave since the last seek
  bool at_eof = false;       // the demuxer has given its last packet since the last seek
  bool drained = false;      // and the decoder its last frame
  bool from_start = false;   // the last seek went to the start of the movie
  SwsContext* sws = nullptr;
  // Frames decoded since the last seek on the way to the frame asked for, oldest first.
  struct Cached {
    int32_t n;
    AVFrame* frame;
    size_t bytes;
  };
  std::vector<Cached> cache;
  size_t cache_bytes = 0;
  int64_t seeks = 0;         // how often the demuxer was moved

  ~Decoder() {
    drop_cache();
    if (sws) sws_freeContext(sws);
    av_frame_free(&work);
    av_frame_free(&held);
    av_packet_free(&pkt);
    avcodec_free_context(&vc);
  }

  // The frame number a time stamp stands for.
  int32_t number_of(int64_t ts) const {
    const double secs = double(ts - first_ts) * av_q2d(tb);
    const double n = std::floor(secs * facts.rate + 0.5);
    if (!(n > -1e9)) return -1;
    return int32_t(std::min(n, 1e9));
  }
  int64_t ts_of(int32_t n) const {
    return first_ts + int64_t(std::floor(double(n) / facts.rate / av_q2d(tb)));
  }

  bool open(std::string* error) {
    limit_allocations();
    if (!dx.open(bytes.get(), limits.open_ms, error)) return false;
    AVFormatContext* fc = dx.fc;
    facts.container = fc->iformat->name;
    if (facts.container.rfind("mov", 0) == 0) facts.container = "mov";
    else if (facts.container.rfind("mpeg", 0) == 0) facts.container = "mpeg";
    vs = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vs < 0) return *error = "the movie has no video", false;
    const AVStream* st = fc->streams[vs];
    const AVCodecParameters* par = st->codecpar;
    if (!video_codec_allowed(par->codec_id)) return *error = "the movie's video codec is not one this player reads", false;
    facts.codec = avcodec_get_name(par->codec_id);
    if (par->width < 1 || par->height < 1 || par->width > kMaxSide || par->height > kMaxSide)
      return *error = "the movie's frame size is out of range", false;
    facts.width = par->width;
    facts.height = par->height;
    AVRational r = st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = st->r_frame_rate;
    const double rate = (r.num > 0 && r.den > 0) ? av_q2d(r) : 0;
    if (!(rate > 0 && rate <= kMaxRate)) return *error = "the movie's frame rate is out of range", false;
    facts.rate = rate;
    tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0) return *error = "the movie's time base is out of range", false;
    facts.sound = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    vc = open_decoder(st, error);
    if (!vc) return false;
    pkt = av_packet_alloc();
    work = av_frame_alloc();
    held = av_frame_alloc();
    if (!pkt || !work || !held) return *error = "out of memory", false;
    // The frame count: the video packets the demuxer gives (one a frame for every codec here).
    int64_t count = 0, low = INT64_MAX;
    while (true) {
      const int got = av_read_frame(fc, pkt);
      if (got < 0) break;
      if (pkt->stream_index == vs) {
        ++count;
        const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (t != AV_NOPTS_VALUE) low = std::min(low, t);
      }
      av_packet_unref(pkt);
      if (count > kMaxFrames) return *error = "the movie's frame count is out of range", false;
      if (dx.late()) return *error = "the movie took too long to open", false;
    }
    if (count == 0) return *error = "the movie has no frames", false;
    facts.frames = int32_t(count);
    first_ts = low != INT64_MAX ? low : (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
    rewind();
    return true;
  }

  // Back to the first frame: an MPEG stream to its first byte (a time-stamp seek there can land on
  // a later key frame), the indexed containers to their first time stamp.
  void rewind() {
    ++seeks;
    bool ok = facts.container == "mpeg" && avformat_seek_file(dx.fc, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
    if (!ok) ok = av_seek_frame(dx.fc, vs, first_ts, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!ok) av_seek_frame(dx.fc, vs, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    after_seek();
    from_start = true;
  }

  void after_seek() {
    avcodec_flush_buffers(vc);
    decoded_n = -1;
    at_eof = drained = from_start = false;
  }

  // Seeks so that decoding on reaches frame n; `back` frames before it are asked for.
  void seek_before(int32_t n, int32_t back) {
    const int32_t to = std::max(0, n - back);
    if (to == 0) return rewind();
    ++seeks;
    if (av_seek_frame(dx.fc, vs, ts_of(to), AVSEEK_FLAG_BACKWARD) < 0) return rewind();
    after_seek();
  }

  // The next frame the decoder gives: 1 a frame in `work`, 0 the end, -1 out of time or packets.
  int next_frame(int* packets) {
    while (true) {
      const int r = avcodec_receive_frame(vc, work);
      if (r == 0) return 1;
      if (r == AVERROR_EOF) return drained = true, 0;
      if (r != AVERROR(EAGAIN)) {
        // A damaged frame: the decoder goes on with the next packet.
      }
      if (drained) return 0;
      if (dx.late() || ++*packets > kMaxPacketsPerFrame) return -1;
      if (at_eof) {
        avcodec_send_packet(vc, nullptr);
        if (avcodec_receive_frame(vc, work) == 0) return 1;
        return drained = true, 0;
      }
      const int g = av_read_frame(dx.fc, pkt);
      if (g < 0) {
        at_eof = true;
        continue;
      }
      if (pkt->stream_index == vs) avcodec_send_packet(vc, pkt);
      av_packet_unref(pkt);
    }
  }

  // Whether the frame in `work` has a size and format the scaler takes.
  bool work_usable() const {
    return work->width > 0 && work->height > 0 && work->width <= kMaxSide && work->height <= kMaxSide &&
           work->format >= 0 && work->format < AV_PIX_FMT_NB && sws_isSupportedInput(AVPixelFormat(work->format));
  }

  // Decodes on until frame n (or the last before it) is held. -1 out of time; 0 the end came
  // before n; 1 frame n or a later one came.
  int decode_to(int32_t n, bool* seen_at_or_before, bool keep) {
    int packets = 0;
    while (true) {
      const int r = next_frame(&packets);
      if (r <= 0) return r;
      // A frame without a time stamp follows the one before it; after a seek into the middle, the
      // frames before the first one with a time stamp have no known place and are passed over.
      const int64_t ts = work->best_effort_timestamp;
      int32_t fn = ts != AV_NOPTS_VALUE ? number_of(ts) : -1;
      if (fn < 0) {
        if (decoded_n < 0 && !from_start) {
          av_frame_unref(work);
          continue;
        }
        fn = decoded_n + 1;
      }
      decoded_n = fn;
      if (!work_usable()) {
        av_frame_unref(work);
        continue;
      }
      if (fn <= n || held_n < 0) {
        if (keep) remember(fn);
        av_frame_unref(held);
        av_frame_move_ref(held, work);
        held_n = fn;
        if (fn <= n) *seen_at_or_before = true;
        if (fn >= n) return 1;
      } else {
        av_frame_unref(work);
        return 1;
      }
    }
  }

  void drop_cache() {
    for (Cached& c : cache) av_frame_free(&c.frame);
    cache.clear();
    cache_bytes = 0;
  }

  // Keeps a reference to the frame in `work` as frame fn, the oldest going first when full.
  void remember(int32_t fn) {
    size_t bytes = 0;
    for (AVBufferRef* b : work->buf)
      if (b) bytes += b->size;
    if (bytes == 0 || bytes > kCacheBytes) return;
    for (const Cached& c : cache)
      if (c.n == fn) return;
    AVFrame* f = av_frame_alloc();
    if (!f) return;
    if (av_frame_ref(f, work) < 0) return av_frame_free(&f);
    while (!cache.empty() && (cache.size() >= kCacheFrames || cache_bytes + bytes > kCacheBytes)) {
      cache_bytes -= cache.front().bytes;
      av_frame_free(&cache.front().frame);
      cache.erase(cache.begin());
    }
    cache.push_back({fn, f, bytes});
    cache_bytes += bytes;
  }

  // Shows frame n from the cache when it holds it.
  bool from_cache(int32_t n) {
    for (const Cached& c : cache) {
      if (c.n != n) continue;
      av_frame_unref(held);
      if (av_frame_ref(held, c.frame) < 0) return held_n = -1, false;
      held_n = n;
      return true;
    }
    return false;
  }

  bool show(int32_t n, std::string* error) {
    n = std::clamp(n, 0, facts.frames - 1);
    if (held_n == n) return true;
    if (from_cache(n)) return true;
    dx.allow(limits.frame_ms);
    // A frame a little ahead of the decoder's is decoded on (playing forward needs no cache);
    // else the demuxer seeks to the key frame before it and the frames on the way are kept.
    const bool on = decoded_n >= 0 && n > decoded_n && n - decoded_n <= kDecodeOnWithin && !drained;
    if (on) drop_cache();
    else seek_before(n, 0);
    // After a seek the first frame may come after n (the key frame before n was missed): seek
    // further back until frame n or one before it comes, at last from the start.
    int32_t back = 0;
    bool keep = !on;
    for (int tries = 0; tries < 8; ++tries) {
      bool before = false;
      if (decode_to(n, &before, keep) < 0 || before) break;
      keep = true;
      if (back > n) break;  // decoded from the start: nothing at or before frame n decodes
      back = back == 0 ? std::max<int32_t>(int32_t(facts.rate), 1) : back * 4;
      if (back >= n) back = n + 1;
      seek_before(n, back);
    }
    if (held_n < 0) return *error = dx.late() ? "the frame took too long to decode" : "no frame of the movie decodes", false;
    return true;
  }

  bool draw(int w, int h, uint8_t* out, size_t stride, std::string* error) {
    sws = sws_getCachedContext(sws, held->width, held->height, AVPixelFormat(held->format), w, h, AV_PIX_FMT_BGR0,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return *error = "the frame cannot be scaled", false;
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    int dst_stride[4] = {int(stride), 0, 0, 0};
    if (sws_scale(sws, held->data, held->linesize, 0, held->height, dst, dst_stride) <= 0)
      return *error = "the frame cannot be scaled", false;
    return true;
  }
};

namespace {

class DecodedMovie final : public FfMovie {
 public:
  explicit DecodedMovie(std::unique_ptr<Decoder> impl) : impl_(std::move(impl)) {}
  const MovieFacts& facts() const override { return impl_->facts; }
  int64_t seeks() const override { return impl_->seeks; }
  int32_t shown() const override {
    return impl_->held_n < 0 ? -1 : std::clamp(impl_->held_n, 0, impl_->facts.frames - 1);
  }
  bool frame(int32_t n, int w, int h, uint8_t* out, std::string* error, size_t stride) override;
  bool sound(std::vector<int16_t>* pcm, std::string* error) override;

 private:
  std::unique_ptr<Decoder> impl_;
};

FfMovie* open_file(const std::string& path, std::string* error, const MovieLimits& limits) {
  std::string scratch;
  if (!error) error = &scratch;
  auto b = std::make_shared<Bytes>();
  b->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat sb{};
  if (b->fd < 0 || ::fstat(b->fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    *error = "the movie file cannot be opened";
    return nullptr;
  }
  b->size = sb.st_size;
  auto impl = std::make_unique<Decoder>();
  impl->bytes = std::move(b);
  impl->limits = limits;
  if (!impl->open(error)) return nullptr;
  return new DecodedMovie(std::move(impl));
}

FfMovie* open_bytes(std::vector<uint8_t>&& bytes, std::string* error, const MovieLimits& limits) {
  std::string scratch;
  if (!error) error = &scratch;
  auto b = std::make_shared<Bytes>();
  b->mem = std::move(bytes);
  b->size = int64_t(b->mem.size());
  auto impl = std::make_unique<Decoder>();
  impl->bytes = std::move(b);
  impl->limits = limits;
  if (!impl->open(error)) return nullptr;
  return new DecodedMovie(std::move(impl));
}

bool DecodedMovie::frame(int32_t n, int w, int h, uint8_t* out, std::string* error, size_t stride) {
  std::string scratch;
  if (!error) error = &scratch;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || !out) return *error = "the frame size is out of range", false;
  if (stride == 0) stride = size_t(w) * 4;
  if (!impl_->show(n, error)) {
    for (int y = 0; y < h; ++y) std::memset(out + size_t(y) * stride, 0, size_t(w) * 4);
    return false;
  }
  return impl_->draw(w, h, out, stride, error);
}

bool DecodedMovie::sound(std::vector<int16_t>* pcm, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  pcm->clear();
  Decoder& m = *impl_;
  Demuxer dx;
  if (!dx.open(m.bytes.get(), m.limits.open_ms, error)) return false;
  dx.allow(m.limits.sound_ms);
  const int as = av_find_best_stream(dx.fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (as < 0) return *error = "the movie has no sound", false;
  const AVStream* st = dx.fc->streams[as];
  AVCodecContext* ac = open_decoder(st, error);
  if (!ac) return false;
  AVChannelLayout in_layout{};
  if (ac->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&ac->ch_layout) == 0)
    av_channel_layout_default(&in_layout, std::clamp(ac->ch_layout.nb_channels, 1, 8));
  else
    av_channel_layout_copy(&in_layout, &ac->ch_layout);
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  const bool rate_ok = ac->sample_rate > 0 && ac->sample_rate <= 384000;
  if (!rate_ok || swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &in_layout, ac->sample_fmt, ac->sample_rate, 0,
                                      nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    av_channel_layout_uninit(&in_layout);
    avcodec_free_context(&ac);
    return *error = "the movie's sound cannot be converted", false;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* fr = av_frame_alloc();
  const size_t cap = m.limits.sound_bytes / sizeof(int16_t);
  bool full = false, aligned = false;
  // The sound's place against frame 0: silence before a later start, samples cut before an earlier one.
  int64_t skip = 0;
  auto take = [&](const uint8_t** in, int in_samples) {
    const int room = swr_get_out_samples(swr, in_samples);
    if (room <= 0) return;
    std::vector<int16_t> buf(size_t(room) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buf.data())};
    const int got = swr_convert(swr, out, room, in, in_samples);
    if (got <= 0) return;
    int64_t from = 0;
    if (skip > 0) {
      from = std::min<int64_t>(skip, got);
      skip -= from;
    }
    const size_t add = size_t(got - from) * 2;
    if (pcm->size() + add > cap) {
      full = true;
      return;
    }
    pcm->insert(pcm->end(), buf.begin() + from * 2, buf.begin() + got * 2);
  };
  auto receive = [&] {
    while (!full && avcodec_receive_frame(ac, fr) == 0) {
      if (!aligned) {
        aligned = true;
        const int64_t ts = fr->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) {
          const AVStream* vst = m.dx.fc->streams[m.vs];
          const double video0 = double(m.first_ts) * av_q2d(vst->time_base);
          const double offset = std::clamp(double(ts) * av_q2d(st->time_base) - video0, -10.0, 10.0);
          const int64_t samples = int64_t(std::llround(offset * 44100));
          if (samples > 0) pcm->assign(size_t(samples) * 2, 0);
          else skip = -samples;
        }
      }
      if (fr->nb_samples > 0 && fr->ch_layout.nb_channels == in_layout.nb_channels && fr->sample_rate == ac->sample_rate &&
          fr->format == ac->sample_fmt)
        take(const_cast<const uint8_t**>(fr->extended_data), fr->nb_samples);
      av_frame_unref(fr);
    }
  };
  while (!full && !dx.late() && av_read_frame(dx.fc, pkt) >= 0) {
    if (pkt->stream_index == as && avcodec_send_packet(ac, pkt) >= 0) receive();
    else if (pkt->stream_index == as) receive();
    av_packet_unref(pkt);
  }
  if (!full && !dx.late()) {
    avcodec_send_packet(ac, nullptr);
    receive();
    take(nullptr, 0);  // what the resampler still holds
  }
  const bool late = dx.late();
  av_frame_free(&fr);
  av_packet_free(&pkt);
  swr_free(&swr);
  av_channel_layout_uninit(&in_layout);
  avcodec_free_context(&ac);
  if (late) {
    pcm->clear();
    return *error = "the movie's sound took too long to decode", false;
  }
  if (pcm->empty()) return *error = "the movie's sound does not decode", false;
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const FfMovieModule q5w_movie_module = {
    kFfMovieModuleVersion, open_file, open_bytes};
