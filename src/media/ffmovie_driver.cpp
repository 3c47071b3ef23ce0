// The program's own driver for digital movies (see ffmovie_driver.h).
#include "media/ffmovie_driver.h"

#include <q5w/xmo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/ffmovie.h"
#include "media/movie_picture.h"
#include "media/movie_drivers.h"
#include "platform/backend/audio_mix.h"

namespace {

// The movie's sound on the shared output: plays the decoded track from a sample on, and counts
// the samples heard (the clock the frames follow while it plays). At a rate other than the movie's
// own the track is played faster or slower, as a tape would be: half the rate sounds an octave
// lower and lasts twice as long (samples between two of the track are interpolated).
class MovieSound : public AudioSource {
 public:
  std::vector<int16_t> pcm;  // 44100 Hz stereo
  ~MovieSound() override { stop(); }
  // Starts at stereo frame `at`, moving `step` track frames for each frame heard (1 at the movie's
  // own rate); false when nothing can be heard (no device, no samples there, no usable step).
  bool start(size_t at, double step) {
    stop();
    if (at >= pcm.size() / 2 || !(step > 0) || step > kMaxStep) return false;
    pos_ = uint64_t(at) << 32;
    step_ = uint64_t(std::llround(step * 4294967296.0));
    if (step_ == 0) return false;
    heard_ = 0;
    active_ = true;
    attached_ = audio_attach(this);
    if (!attached_) active_ = false;
    return attached_;
  }
  void stop() {
    if (attached_) audio_detach(this);
    attached_ = false;
    active_ = false;
  }
  bool attached() const { return attached_; }
  // Frames rendered since start (read under the audio lock).
  uint64_t heard() {
    backend().audio_lock(true);
    const uint64_t h = heard_;
    backend().audio_lock(false);
    return h;
  }
  void render(int16_t* out, uint32_t frames) override {
    if (!active_) return;
    const uint64_t n = pcm.size() / 2;
    for (uint32_t i = 0; i < frames && (pos_ >> 32) < n; ++i, pos_ += step_) {
      const uint64_t at = pos_ >> 32;
      const int64_t frac = int64_t(pos_ & 0xFFFFFFFFu);
      const uint64_t next = at + 1 < n ? at + 1 : at;
      for (int c = 0; c < 2; ++c) {
        const int64_t a = pcm[2 * at + c], b = pcm[2 * next + c];
        const int v = int(a + (((b - a) * frac) >> 32));
        out[2 * i + c] = int16_t(std::clamp(out[2 * i + c] + v, -32768, 32767));
      }
    }
    heard_ += frames;  // past the end of the track the clock still runs
  }

  // The fastest the track is played (a movie of one frame a second at 240 a second).
  static constexpr double kMaxStep = 256;

 private:
  bool active_ = false, attached_ = false;
  uint64_t pos_ = 0;   // track frame, 32.32 fixed point
  uint64_t step_ = 0;  // track frames per frame heard, 32.32 fixed point
  uint64_t heard_ = 0;
};

struct Movie {
  const XmoHost* host = nullptr;
  std::unique_ptr<FfMovie> movie;
  MoviePicture picture;    // the frame at the size last drawn
  int32_t current = 0;     // the frame shown
  double rate = 0;         // frames per second as set (its sign is not used: XmoPlay says the way)
  bool playing = false;
  bool forward = true;
  int32_t target = 0;      // the frame play stops at
  int32_t anchor = 0;      // the frame play started from
  uint32_t anchor_ms = 0;  // and when (the player's clock)
  bool suspended = false;
  bool sound_loaded = false;
  MovieSound sound;
};

Movie* movie_of(void* driver_data) {
  if (!driver_data) return nullptr;
  Movie* m = nullptr;
  std::memcpy(&m, driver_data, sizeof m);
  return m;
}

uint32_t now(const Movie& m) { return m.host && m.host->time_ms ? m.host->time_ms() : 0; }

double speed(const Movie& m) { return std::min(std::fabs(m.rate), 240.0); }

// Moves the current frame on to where the clock says play has got to; play ends at the target.
void advance(Movie& m) {
  if (!m.playing) return;
  const double s = speed(m);
  if (s <= 0) return;
  double elapsed;  // seconds since play started
  if (m.sound.attached()) elapsed = double(m.sound.heard()) / kAudioRate;
  else elapsed = double(uint32_t(now(m) - m.anchor_ms)) / 1000.0;
  const int64_t steps = int64_t(std::floor(elapsed * s + 1e-9));
  int64_t f = m.forward ? int64_t(m.anchor) + steps : int64_t(m.anchor) - steps;
  const bool done = m.forward ? f >= m.target : f <= m.target;
  if (done) f = m.target;
  m.current = int32_t(f);
  if (done) {
    m.playing = false;
    m.sound.stop();
  }
}

void stop(Movie& m) {
  advance(m);
  m.playing = false;
  m.sound.stop();
}

int32_t last_frame(const Movie& m) { return m.movie ? m.movie->facts().frames - 1 : 0; }

void play(Movie& m, int32_t target, bool forward) {
  stop(m);
  if (!m.movie) return;
  m.target = std::clamp(target, 0, last_frame(m));
  m.forward = forward;
  m.anchor = m.current;
  m.anchor_ms = now(m);
  if (m.suspended || speed(m) <= 0 || (forward ? m.current >= m.target : m.current <= m.target)) return;
  m.playing = true;
  // The sound plays forward only, from the sample of the current frame, faster or slower with the
  // rate; backwards the movie is silent.
  const double natural = m.movie->facts().rate;
  if (forward && natural > 0) {
    if (!m.sound_loaded) {
      m.sound_loaded = true;
      std::string why;
      m.movie->sound(&m.sound.pcm, &why);
    }
    if (!m.sound.pcm.empty())
      m.sound.start(size_t(std::llround(double(m.current) / natural * kAudioRate)), speed(m) / natural);
  }
}

uint16_t draw(Movie& m, const XmoDraw& d) {
  if (!m.movie || !m.host || !m.host->draw_pixels) return XMO_FAILED;
  advance(m);
  const int w = d.right - d.left, h = d.bottom - d.top;
  if (w <= 0 || h <= 0) return XMO_OK;
  const uint8_t* px = m.picture.get(*m.movie, m.current, w, h);
  if (!px) return XMO_FAILED;
  return m.host->draw_pixels(d.dc, d.left, d.top, d.right, d.bottom, px, w, h, w * 4) == 0 ? XMO_OK : XMO_FAILED;
}

// The format the probe is at (selector 3 answers for the format selector 2 named last).
int g_probe_format = 0;

}  // namespace

uint16_t ffmovie_xmo_entry(void* driver_data, uint32_t selector, intptr_t argument) {
  int count = 0;
  const MovieFormat* formats = ffmovie_formats(&count);
  switch (selector) {
    case XMO_SEL_PROBE: {
      auto* p = reinterpret_cast<XmoProbe*>(argument);
      if (!p) return XMO_FAILED;
      p->kind = XMO_DRIVER_KIND;
      p->format_count = uint16_t(count);
      return XMO_OK;
    }
    case XMO_SEL_FORMAT: {
      auto* f = reinterpret_cast<XmoFormat*>(argument);
      if (!f || f->number < 1 || f->number > count) return XMO_FAILED;
      g_probe_format = f->number;
      std::snprintf(f->name, sizeof f->name, "%s", formats[f->number - 1].name);
      f->word = f->number;
      return XMO_OK;
    }
    case XMO_SEL_FILTER: {
      auto* f = reinterpret_cast<XmoFilter*>(argument);
      if (!f || g_probe_format < 1 || g_probe_format > count) return XMO_FAILED;
      std::snprintf(f->text, sizeof f->text, "%s", formats[g_probe_format - 1].filter);
      return XMO_OK;
    }
    case XMO_SEL_OPEN: {
      auto* o = reinterpret_cast<const XmoOpen*>(argument);
      if (!driver_data || !o) return XMO_FAILED;
      Movie* m = new Movie;
      m->host = o->host ? o->host : external_movie_host();
      std::memcpy(driver_data, &m, sizeof m);
      return XMO_OK;
    }
    default: break;
  }
  Movie* m = movie_of(driver_data);
  if (!m) return XMO_FAILED;
  switch (selector) {
    case XMO_SEL_CLOSE:
      stop(*m);
      return XMO_OK;
    case XMO_SEL_CLOSE_END:
      delete m;
      std::memset(driver_data, 0, sizeof m);
      return XMO_OK;
    case XMO_SEL_FILE: {
      auto* f = reinterpret_cast<const XmoFile*>(argument);
      if (!f || !f->path) return XMO_FAILED;
      std::string why;
      m->movie = FfMovie::open_file(f->path, &why);
      return m->movie ? XMO_OK : XMO_FAILED;
    }
    case XMO_SEL_AFTER_OPEN: return XMO_OK;
    default: break;
  }
  if (!m->movie) return XMO_FAILED;  // the selectors below need the movie
  const MovieFacts& facts = m->movie->facts();
  switch (selector) {
    case XMO_SEL_INFO: {
      auto* i = reinterpret_cast<XmoInfo*>(argument);
      if (!i) return XMO_FAILED;
      i->left = i->top = 0;
      i->right = facts.width;
      i->bottom = facts.height;
      i->frame_count = facts.frames;
      i->rate = std::min(facts.rate, 240.0);
      i->flags = XMO_INFO_OPAQUE;
      return XMO_OK;
    }
    case XMO_SEL_CONTROLLER: {
      auto* c = reinterpret_cast<XmoController*>(argument);
      if (!c) return XMO_FAILED;
      c->extra_height = 0;  // no controller of its own
      return XMO_OK;
    }
    case XMO_SEL_STEP: {
      auto* s = reinterpret_cast<XmoStep*>(argument);
      if (!s) return XMO_FAILED;
      s->frame_step = 1;
      s->has_controller = 0;
      return XMO_OK;
    }
    case XMO_SEL_POSITION: {
      auto* p = reinterpret_cast<int32_t*>(argument);
      if (!p) return XMO_FAILED;
      advance(*m);
      *p = m->current;
      return XMO_OK;
    }
    case XMO_SEL_SET_RATE: {
      auto* r = reinterpret_cast<const double*>(argument);
      if (!r || !std::isfinite(*r)) return XMO_FAILED;
      const bool was = m->playing;
      const int32_t target = m->target;
      const bool forward = m->forward;
      stop(*m);
      m->rate = *r;
      if (was) play(*m, target, forward);
      return XMO_OK;
    }
    case XMO_SEL_PLAY: {
      auto* p = reinterpret_cast<const XmoPlay*>(argument);
      if (!p) return XMO_FAILED;
      play(*m, p->target, p->forward != 0);
      return XMO_OK;
    }
    case XMO_SEL_GOTO: {
      if (argument < 0 || argument > last_frame(*m)) return XMO_FAILED;
      stop(*m);
      m->current = int32_t(argument);
      return XMO_OK;
    }
    case XMO_SEL_STOP:
      stop(*m);
      return XMO_OK;
    case XMO_SEL_IS_STOPPED:
      advance(*m);
      return m->playing ? 0 : 1;
    case XMO_SEL_DRAW: {
      auto* d = reinterpret_cast<const XmoDraw*>(argument);
      return d ? draw(*m, *d) : XMO_FAILED;
    }
    case XMO_SEL_SUSPEND:
      m->suspended = argument != 0;
      if (m->suspended) stop(*m);
      return XMO_OK;
    case XMO_SEL_INSTANCE: {
      auto* i = reinterpret_cast<XmoInstanceInfo*>(argument);
      if (!i) return XMO_FAILED;
      i->number = int32_t(external_movie_instance_of_data(driver_data));
      return XMO_OK;
    }
    // Shown, placed, keyed and palette state are the player's: the picture is drawn where and
    // when XMO_SEL_DRAW says. The movie takes no clicks or keys.
    case XMO_SEL_CLICKS:
    case XMO_SEL_SHOW:
    case XMO_SEL_DISPLAY_FLAGS:
    case XMO_SEL_PLACE:
    case XMO_SEL_KEY_COLOUR:
    case XMO_SEL_PALETTE:
      return XMO_OK;
    default: return XMO_FAILED;
  }
}

void ffmovie_driver_register() {
  static bool done = false;
  if (done) return;
  done = true;
  external_movie_register_builtin("Digital movies", ffmovie_xmo_entry);
}
