/* A movie driver of our own for the tests: it plays "test movies", small text files
 *
 *   TMV <frames> <rate> <width> <height> [controller] [clicks] [mouse] [keys] [middle] [colourkey]
 *
 * whose frame n is a solid colour (red 20 * n + 15 modulo 256, green 0x80, blue 0x40), paced by
 * the player's clock. A movie with a controller draws it in the 16 rows the player adds below the
 * movie: a dark grey bar with a white mark at the position. A press of the left button on the
 * movie asks the player for the focus; on the bar it moves the movie to the frame under the
 * pointer, playing on from there when it was playing, and while the button stays down the movie
 * follows the pointer along the bar. A digit key d moves it to frame d. What it answers is what the file says, unchecked, so files with absurd
 * numbers test the player's checks. A file that does not start with "TMV" fails selector 10, as
 * a damaged movie would. When the environment names a file in XMO_TEST_LOG every selector it gets
 * is appended to it, one line each.
 *
 * Built three ways: as it is (test.xmo), without its export (XMO_TEST_NO_EXPORT) and answering the
 * probe with another kind (XMO_TEST_WRONG_KIND). */
#include <q5w/xmo.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Movie {
  const XmoHost* host;
  XmoCallback callback;
  int32_t icon;
  int32_t frames, width, height;
  double rate;
  int controller, clicks, mouse, keys, middle, colourkey;
  int32_t pos, start_pos, target;
  int forward, playing, shown;
  uint32_t start_ms;
  int32_t drawn[4]; /* the rectangle of the last draw: where the movie and its bar are */
  int scrubbing;     /* the left button went down on the bar and is still down */
} Movie;

enum { kBarHeight = 16 };

static void logf_(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void logf_(const char* fmt, ...) {
  const char* path = getenv("XMO_TEST_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(f, fmt, ap);
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

static Movie* movie(void* data) { return data ? *(Movie**)data : NULL; }

/* Where the movie is now: it moves one frame per 1000 / rate ms towards its target. */
static int32_t position(Movie* m) {
  if (m->playing && m->rate > 0 && m->host) {
    const uint32_t elapsed = m->host->time_ms() - m->start_ms;
    const int64_t steps = (int64_t)((double)elapsed * m->rate / 1000.0);
    int64_t p = m->forward ? m->start_pos + steps : m->start_pos - steps;
    if ((m->forward && p >= m->target) || (!m->forward && p <= m->target)) {
      p = m->target;
      m->playing = 0;
    }
    m->pos = (int32_t)p;
  }
  return m->pos;
}

/* Moves the movie to a frame; a playing movie plays on from there towards its target. */
static void seek(Movie* m, int32_t frame) {
  if (frame < 0) frame = 0;
  if (frame >= m->frames) frame = m->frames - 1;
  m->pos = m->start_pos = frame;
  if (m->host) m->start_ms = m->host->time_ms();
  if (m->playing && m->pos == m->target) m->playing = 0;
  logf_("seek %d", frame);
}

static uint16_t read_file(Movie* m, const XmoFile* f) {
  FILE* in = fopen(f->path, "rb");
  if (!in) return XMO_FAILED;
  char line[256] = {0};
  const size_t n = fread(line, 1, sizeof line - 1, in);
  fclose(in);
  line[n] = 0;
  if (strncmp(line, "TMV", 3) != 0) return XMO_FAILED;
  double rate = 0;
  if (sscanf(line + 3, "%d %lf %d %d", &m->frames, &rate, &m->width, &m->height) != 4) return XMO_FAILED;
  m->rate = rate;
  m->controller = strstr(line, "controller") != NULL;
  m->clicks = strstr(line, "clicks") != NULL;
  m->mouse = strstr(line, "mouse") != NULL;
  m->keys = strstr(line, "keys") != NULL;
  m->middle = strstr(line, "middle") != NULL;
  m->colourkey = strstr(line, "colourkey") != NULL;
  return XMO_OK;
}

static uint16_t draw(Movie* m, const XmoDraw* d) {
  if (!m->host || m->width <= 0 || m->height <= 0 || m->width > 4096 || m->height > 4096) return XMO_FAILED;
  const int32_t f = position(m);
  m->drawn[0] = d->left, m->drawn[1] = d->top, m->drawn[2] = d->right, m->drawn[3] = d->bottom;
  const int bar = m->controller && d->bottom - d->top > kBarHeight;
  const int32_t movie_bottom = bar ? d->bottom - kBarHeight : d->bottom;
  const uint32_t px = ((uint32_t)((20 * f + 15) & 0xFF) << 16) | 0x8000u | 0x40u;
  const int32_t bw = m->width, bh = bar ? kBarHeight : 0;
  uint32_t* pixels = malloc((size_t)m->width * (size_t)(m->height > bh ? m->height : bh) * 4);
  if (!pixels) return XMO_FAILED;
  for (int32_t i = 0; i < m->width * m->height; ++i) pixels[i] = px;
  int32_t r = m->host->draw_pixels(d->dc, d->left, d->top, d->right, movie_bottom, pixels, m->width, m->height,
                                   m->width * 4);
  if (bar && r == 0) {
    /* The bar: dark grey, a white mark 4 pixels wide where the position lies along it. */
    const int32_t mark = m->frames > 1 ? (int32_t)((int64_t)f * (bw - 4) / (m->frames - 1)) : 0;
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x)
        pixels[y * bw + x] = (x >= mark && x < mark + 4 && y >= 4 && y < bh - 4) ? 0xFFFFFFu : 0x404040u;
    r = m->host->draw_pixels(d->dc, d->left, movie_bottom, d->right, d->bottom, pixels, bw, bh, bw * 4);
  }
  free(pixels);
  return r == 0 ? XMO_OK : XMO_FAILED;
}

static uint16_t probe(intptr_t arg) {
  XmoProbe* p = (XmoProbe*)arg;
#ifdef XMO_TEST_WRONG_KIND
  p->kind = 2;
#else
  p->kind = XMO_DRIVER_KIND;
#endif
  p->format_count = 2;
  return XMO_OK;
}

static uint16_t format(intptr_t arg) {
  XmoFormat* f = (XmoFormat*)arg;
  /* The second name fills its field to the end without a terminating zero. */
  if (f->number == 2) memcpy(f->name, "Test clips and moviesX", 22);
  else strcpy(f->name, "Test movie");
  f->word = 100 + f->number;
  return XMO_OK;
}

static int g_last_format = 0;

static uint16_t filter(intptr_t arg) {
  XmoFilter* f = (XmoFilter*)arg;
  /* Upper-case patterns: a file's extension matches them whatever its case. */
  if (g_last_format == 1) strcpy(f->text, "Test movies (*.tmv)|*.TMV;*.tmq|");
  else strcpy(f->text, "Test clips|*.tcl|");
  return XMO_OK;
}

static void info(Movie* m, XmoInfo* i) {
  i->left = 0;
  i->top = 0;
  i->right = m->width;
  i->bottom = m->height;
  i->frame_count = m->frames;
  i->rate = m->rate;
  i->flags = XMO_INFO_OPAQUE;
  i->wants_key_colour = m->colourkey;
  i->has_controller = m->controller;
  i->takes_clicks = m->clicks;
  i->wants_mouse = m->mouse;
  i->wants_keys = m->keys;
  i->middle_layer = m->middle;
}

#ifdef XMO_TEST_NO_EXPORT
#define ENTRY_NAME xmo_entry_misspelt
#else
#define ENTRY_NAME xmo_entry
#endif

XMO_EXPORT uint16_t ENTRY_NAME(void* data, uint32_t selector, intptr_t arg) {
  Movie* m = movie(data);
  switch (selector) {
    case XMO_SEL_PROBE: return probe(arg);
    case XMO_SEL_FORMAT: g_last_format = ((XmoFormat*)arg)->number; return format(arg);
    case XMO_SEL_FILTER: return filter(arg);
    case XMO_SEL_OPEN: {
      const XmoOpen* o = (const XmoOpen*)arg;
      if (!data || o->one != 1) return XMO_FAILED;
      m = calloc(1, sizeof *m);
      if (!m) return XMO_FAILED;
      m->host = o->host;
      m->callback = o->callback;
      m->icon = (int32_t)o->icon;
      *(Movie**)data = m;
      logf_("open %d", m->icon);
      return XMO_OK;
    }
    default: break;
  }
  if (!m) return XMO_FAILED;
  switch (selector) {
    case XMO_SEL_CLOSE: logf_("close"); return XMO_OK;
    case XMO_SEL_CLOSE_END:
      logf_("close-end");
      free(m);
      *(Movie**)data = NULL;
      return XMO_OK;
    case XMO_SEL_FILE: {
      const uint16_t r = read_file(m, (const XmoFile*)arg);
      logf_("file %s", r == XMO_OK ? "ok" : "refused");
      return r;
    }
    case XMO_SEL_INFO: info(m, (XmoInfo*)arg); logf_("info"); return XMO_OK;
    case XMO_SEL_STEP: {
      XmoStep* s = (XmoStep*)arg;
      s->frame_step = 1;
      s->has_controller = m->controller;
      logf_("step");
      return XMO_OK;
    }
    case XMO_SEL_CONTROLLER: {
      XmoController* c = (XmoController*)arg;
      c->extra_height = m->controller ? 16 : 0;
      logf_("controller %u", c->mode);
      return XMO_OK;
    }
    case XMO_SEL_SHOW: m->shown = (int)arg; logf_("show %d", (int)arg); return XMO_OK;
    case XMO_SEL_DISPLAY_FLAGS: logf_("flags %d", (int)arg); return XMO_OK;
    case XMO_SEL_POSITION: *(int32_t*)arg = position(m); return XMO_OK;
    case XMO_SEL_SET_RATE: m->rate = *(const double*)arg; logf_("rate %g", m->rate); return XMO_OK;
    case XMO_SEL_PLAY: {
      const XmoPlay* p = (const XmoPlay*)arg;
      m->start_pos = position(m);
      m->target = p->target;
      m->forward = p->forward;
      m->start_ms = m->host ? m->host->time_ms() : 0;
      m->playing = m->start_pos != m->target;
      logf_("play %d to %d %s", m->start_pos, p->target, p->forward ? "forward" : "backward");
      return XMO_OK;
    }
    case XMO_SEL_GOTO:
      if (arg < 0 || arg >= m->frames) return XMO_FAILED;
      m->pos = (int32_t)arg;
      m->playing = 0;
      logf_("goto %d", (int)arg);
      return XMO_OK;
    case XMO_SEL_STOP: position(m); m->playing = 0; logf_("stop %d", m->pos); return XMO_OK;
    case XMO_SEL_IS_STOPPED: position(m); return m->playing ? 0 : 1;
    case XMO_SEL_PLACE: {
      const XmoPlace* p = (const XmoPlace*)arg;
      logf_("place %d %d %d %d", p->left, p->top, p->right, p->bottom);
      return XMO_OK;
    }
    case XMO_SEL_DRAW: return draw(m, (const XmoDraw*)arg);
    case XMO_SEL_KEY_COLOUR: logf_("key colour %06x", ((const XmoKeyColour*)arg)->colour); return XMO_OK;
    case XMO_SEL_PALETTE: logf_("palette %d", (int)arg); return XMO_OK;
    case XMO_SEL_INSTANCE: ((XmoInstanceInfo*)arg)->number = 4242; return XMO_OK;
    case XMO_SEL_CLICKS: logf_("clicks %d", (int)arg); return XMO_OK;
    case XMO_SEL_AFTER_OPEN: logf_("after open"); return XMO_OK;
    case XMO_SEL_SUSPEND: logf_("suspend %d", (int)arg); return XMO_OK;
    case XMO_SEL_KEY_DOWN: case XMO_SEL_FOCUS: case XMO_SEL_KEY_UP: case XMO_SEL_CHAR:
      logf_("key %u %d", selector, *(const int32_t*)arg);
      if ((selector == XMO_SEL_KEY_DOWN || selector == XMO_SEL_CHAR) && *(const int32_t*)arg >= '0' &&
          *(const int32_t*)arg <= '9') {
        position(m);
        seek(m, *(const int32_t*)arg - '0');
      }
      /* A key press asks the player for the focus, as a movie with a controller does. */
      if (selector == XMO_SEL_KEY_DOWN && m->callback) m->callback(data, XMO_CALLBACK_FOCUS, m->icon);
      return XMO_OK;
    case XMO_SEL_WINDOW_MESSAGE: logf_("window message %u", ((const XmoWindowMessage*)arg)->message); return XMO_OK;
    default:
      if (selector >= XMO_SEL_LEFT_DOWN && selector <= XMO_SEL_MOUSE_OVER) {
        const XmoPoint* p = (const XmoPoint*)arg;
        logf_("mouse %u %d %d", selector, p->x, p->y);
        const int32_t w = m->drawn[2] - m->drawn[0];
        if (selector == XMO_SEL_LEFT_DOWN) {
          /* A press asks for the focus; on the controller's bar it moves the movie. */
          if (m->callback) m->callback(data, XMO_CALLBACK_FOCUS, m->icon);
          if (m->controller && w > 0 && p->y >= m->drawn[3] - kBarHeight && p->y < m->drawn[3] &&
              p->x >= m->drawn[0] && p->x < m->drawn[2]) {
            position(m);
            seek(m, (int32_t)((int64_t)(p->x - m->drawn[0]) * m->frames / w));
            m->scrubbing = 1;
          }
        } else if (selector == XMO_SEL_MOUSE_OVER && m->scrubbing && w > 0) {
          const int32_t x = p->x < m->drawn[0] ? m->drawn[0] : p->x >= m->drawn[2] ? m->drawn[2] - 1 : p->x;
          position(m);
          seek(m, (int32_t)((int64_t)(x - m->drawn[0]) * m->frames / w));
        } else if (selector == XMO_SEL_LEFT_UP) {
          m->scrubbing = 0;
        }
        return XMO_OK;
      }
      return XMO_FAILED;
  }
}
