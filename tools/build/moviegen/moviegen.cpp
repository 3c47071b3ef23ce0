// q5w_moviegen: makes the small movies the tests play, with FFmpeg's encoders, at build time.
//   q5w_moviegen OUT.{avi,mpg,mov,mp4} --video CODEC [--size WxH] [--frames N] [--rate FPS]
//                [--audio pcm|mp2|none] [--tone HZ] [--damage] [--still]
// Every frame shows its 1-based number (frame_digits.h) on a ground that changes colour from
// frame to frame (with --still: on a still, shaded ground, with a block moving across it); the sound is a sine tone of the given pitch for the length of the movie. The
// output is bit-exact: the same options make the same bytes. --damage writes the movie and then
// overwrites all but its first 64 bytes with garbage (a file that says it is a movie and is none).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_digits.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "q5w_moviegen: %s\n", what.c_str());
  std::exit(1);
}

void check(int r, const char* what) {
  if (r < 0) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(r, buf, sizeof buf);
    fail(std::string(what) + ": " + buf);
  }
}

// Draws frame i as RGB24. A still scene keeps one ground, shaded from side to side, under the
// number and a block that moves across the picture (most of the picture stays as it was, as in
// most movies); else the ground is one colour that changes with every frame.
void draw(std::vector<uint8_t>& rgb, int w, int h, int i, bool still) {
  uint8_t r, g, b;
  frame_digits::ground(still ? 0 : i, &r, &g, &b);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      const int shade = still ? (x * 64 / w + y * 32 / h) : 0;
      p[0] = uint8_t(r + shade), p[1] = uint8_t(g + shade / 2), p[2] = b;
    }
  if (still) {
    const int side = h / 6, bx = (i * 7) % (w - side), by = h - side - 2;
    for (int y = by; y < by + side; ++y)
      for (int x = bx; x < bx + side; ++x) {
        uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        p[0] = 200, p[1] = 40, p[2] = 40;
      }
  }
  const int number = (i + 1) % 1000;
  const int digits[3] = {number / 100, number / 10 % 10, number % 10};
  for (int d = 0; d < 3; ++d)
    for (int s = 0; s < 7; ++s) {
      if (!(frame_digits::kSegments[digits[d]] & (1 << s))) continue;
      const frame_digits::Box box = frame_digits::segment(w, h, d, s);
      for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) std::memset(&rgb[(size_t(y) * w + x) * 3], frame_digits::kLit, 3);
    }
}

struct Out {
  AVFormatContext* fc = nullptr;
  AVStream* st = nullptr;
  AVCodecContext* cc = nullptr;
  AVPacket* pkt = av_packet_alloc();

  void drain(AVFrame* f) {
    check(avcodec_send_frame(cc, f), "encode");
    while (true) {
      const int r = avcodec_receive_packet(cc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      check(r, "encode");
      av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
      pkt->stream_index = st->index;
      check(av_interleaved_write_frame(fc, pkt), "write");
    }
  }
};

AVCodecContext* encoder(const char* name, AVFormatContext* fc, AVStream** st) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) fail(std::string("no encoder ") + name);
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  *st = avformat_new_stream(fc, nullptr);
  if (!cc || !*st) fail("out of memory");
  cc->flags |= AV_CODEC_FLAG_BITEXACT;
  cc->thread_count = 1;
  if (fc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return cc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: q5w_moviegen OUT --video CODEC [--size WxH] [--frames N] [--rate FPS] [--audio pcm|mp2|none] [--tone HZ] [--damage] [--still]");
  const std::string out_path = argv[1];
  std::string video = "mjpeg", audio = "pcm";
  int w = 160, h = 120, frames = 30, tone = 440;
  double rate = 15;
  bool damage = false, still = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--video") video = value();
    else if (a == "--audio") audio = value();
    else if (a == "--size") {
      if (std::sscanf(value().c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096) fail("bad --size");
    } else if (a == "--frames") frames = std::atoi(value().c_str());
    else if (a == "--rate") rate = std::atof(value().c_str());
    else if (a == "--tone") tone = std::atoi(value().c_str());
    else if (a == "--damage") damage = true;
    else if (a == "--still") still = true;
    else fail("unknown option " + a);
  }
  if (frames < 1 || frames > 999 || !(rate > 0)) fail("bad --frames or --rate");
  av_log_set_level(AV_LOG_FATAL);  // the muxers' buffer notes are of no concern for files this small

  AVFormatContext* fc = nullptr;
  check(avformat_alloc_output_context2(&fc, nullptr, nullptr, out_path.c_str()), "output format");
  fc->flags |= AVFMT_FLAG_BITEXACT;

  Out v;
  v.fc = fc;
  v.cc = encoder(video.c_str(), fc, &v.st);
  const AVRational fps = av_d2q(rate, 1001000);
  v.cc->width = w;
  v.cc->height = h;
  v.cc->time_base = av_inv_q(fps);
  v.cc->framerate = fps;
  v.cc->gop_size = 12;
  AVPixelFormat pix = AV_PIX_FMT_YUV420P;
  if (video == "mjpeg") {
    pix = AV_PIX_FMT_YUVJ420P;
    v.cc->color_range = AVCOL_RANGE_JPEG;
    v.cc->flags |= AV_CODEC_FLAG_QSCALE;
    v.cc->global_quality = FF_QP2LAMBDA * 3;
  } else if (video == "rawvideo") {
    pix = AV_PIX_FMT_BGR24;
  } else if (video == "cinepak") {
    pix = AV_PIX_FMT_RGB24;
  } else if (video == "mpeg1video" || video == "mpeg2video") {
    v.cc->max_b_frames = 2;
    v.cc->bit_rate = int64_t(w) * h * 8;
    v.cc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  }
  v.cc->pix_fmt = pix;
  check(avcodec_open2(v.cc, v.cc->codec, nullptr), "open the video encoder");
  check(avcodec_parameters_from_context(v.st->codecpar, v.cc), "video parameters");
  v.st->time_base = v.cc->time_base;
  v.st->avg_frame_rate = fps;

  Out a;
  a.fc = fc;
  const bool mpeg = fc->oformat->name && std::strstr(fc->oformat->name, "mpeg");
  if (audio != "none") {
    const char* name = audio == "mp2" ? "mp2" : (mpeg ? "pcm_s16be" : (std::strstr(fc->oformat->name, "mov") ? "pcm_s16be" : "pcm_s16le"));
    a.cc = encoder(name, fc, &a.st);
    a.cc->sample_rate = 44100;
    a.cc->sample_fmt = AV_SAMPLE_FMT_S16;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&a.cc->ch_layout, &stereo);
    a.cc->bit_rate = 192000;
    a.cc->time_base = AVRational{1, 44100};
    check(avcodec_open2(a.cc, a.cc->codec, nullptr), "open the audio encoder");
    check(avcodec_parameters_from_context(a.st->codecpar, a.cc), "audio parameters");
    a.st->time_base = a.cc->time_base;
  }

  check(avio_open(&fc->pb, out_path.c_str(), AVIO_FLAG_WRITE), "open the output");
  check(avformat_write_header(fc, nullptr), "write the header");

  AVFrame* vf = av_frame_alloc();
  vf->format = pix;
  vf->width = w;
  vf->height = h;
  check(av_frame_get_buffer(vf, 0), "frame");
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, pix, SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
  if (!sws) fail("scaler");
  std::vector<uint8_t> rgb(size_t(w) * h * 3);

  const int64_t total_samples = int64_t(std::llround(frames / rate * 44100));
  int64_t samples_done = 0;
  AVFrame* af = nullptr;
  int chunk = 1024;
  if (a.cc) {
    if (a.cc->frame_size > 0) chunk = a.cc->frame_size;
    af = av_frame_alloc();
    af->format = AV_SAMPLE_FMT_S16;
    af->nb_samples = chunk;
    af->sample_rate = 44100;
    av_channel_layout_copy(&af->ch_layout, &a.cc->ch_layout);
    check(av_frame_get_buffer(af, 0), "sound frame");
  }
  for (int i = 0; i < frames; ++i) {
    draw(rgb, w, h, i, still);
    check(av_frame_make_writable(vf), "frame");
    const uint8_t* src[1] = {rgb.data()};
    const int src_stride[1] = {w * 3};
    sws_scale(sws, src, src_stride, 0, h, vf->data, vf->linesize);
    vf->pts = i;
    v.drain(vf);
    // The sound up to the end of this frame.
    const int64_t due = a.cc ? int64_t(std::llround((i + 1) / rate * 44100)) : 0;
    while (a.cc && samples_done < due && samples_done < total_samples) {
      check(av_frame_make_writable(af), "sound frame");
      int16_t* s = reinterpret_cast<int16_t*>(af->data[0]);
      for (int k = 0; k < chunk; ++k) {
        const int64_t t = samples_done + k;
        const int16_t x = t < total_samples ? int16_t(std::lround(12000 * std::sin(2 * M_PI * tone * double(t) / 44100))) : 0;
        s[2 * k] = s[2 * k + 1] = x;
      }
      af->pts = samples_done;
      a.drain(af);
      samples_done += chunk;
    }
  }
  v.drain(nullptr);
  if (a.cc) a.drain(nullptr);
  check(av_write_trailer(fc), "write the trailer");
  avio_closep(&fc->pb);
  sws_freeContext(sws);
  av_frame_free(&vf);
  av_frame_free(&af);
  avcodec_free_context(&v.cc);
  avcodec_free_context(&a.cc);
  av_packet_free(&v.pkt);
  av_packet_free(&a.pkt);
  avformat_free_context(fc);

  if (damage) {
    FILE* f = std::fopen(out_path.c_str(), "r+b");
    if (!f) fail("cannot reopen " + out_path);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // Keep the file's signature, garble everything after it.
    uint32_t x = 0x9E3779B9u;
    std::fseek(f, 64, SEEK_SET);
    for (long i = 64; i < size; ++i) {
      x = x * 1664525u + 1013904223u;
      std::fputc(int(x >> 24), f);
    }
    std::fclose(f);
  }
  return 0;
}
