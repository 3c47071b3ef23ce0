// Choice and lifetime of the backend (see backend.h).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/gdi/screen.h"

// Picks one backend at start, owns it and hands it out through backend(), which aborts when none
// exists. Starting sets up the virtual screen first, then creates the backend, then installs the
// signal handlers and loads a script. A close signal is only noted in the handler; it takes effect
// when backend_deliver_close_signal is called with a sink. Message box and plugin event reports
// pass through here to a single observer each, and are dropped while none is set.
Backend* sdl_backend_create();  // src/platform/backend/sdl/

namespace {
std::unique_ptr<Backend> g_backend;
bool g_started = false;
MessageBoxObserver g_observer = nullptr;
PluginEventObserver g_event_observer = nullptr;

volatile std::sig_atomic_t g_signal = 0;     // the first close signal
volatile std::sig_atomic_t g_delivered = 0;  // it was handed to the window manager

void on_close_signal(int sig) {
  // A second signal ends the process at once with the usual 128 + signal status, in case the
  // program no longer reacts to the first. _exit is used because it may be called in a signal
  // handler.
  if (g_signal) _exit(128 + sig);
  g_signal = sig;
}

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_close_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void init_screen() {
  int w = 1024, h = 768;
  if (const char* s = std::getenv("Q5W_SCREEN"); s && *s) {
    // On failure w and h are left untouched, so the defaults above still hold.
    if (!parse_screen_size(s, &w, &h)) {
      std::fprintf(stderr, "q5w: Q5W_SCREEN \"%s\" is not WxH (64 to 8192); using 1024x768\n", s);
    }
  }
  screen_init(w, h);
}
}  // namespace

bool parse_screen_size(const char* text, int* w, int* h) {
  int a = 0, b = 0;
  char x = 0, extra = 0;
  // Exactly three conversions must succeed: "800x600" gives 3, "800" gives 1, and "800x600a" gives
  // 4 because extra catches the trailing character.
  if (!text || std::sscanf(text, "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 64 || b < 64 || a > 8192 || b > 8192) return false;
  *w = a, *h = b;
  return true;
}

bool platform_start() {
  if (g_started) return true;
  init_screen();
  const char* which = std::getenv("Q5W_BACKEND");
  bool headless = which && std::strcmp(which, "headless") == 0;
  if (!headless) {
    g_backend.reset(sdl_backend_create());
    if (!g_backend) {
      std::fprintf(stderr, "q5w: the SDL backend could not start\n");
      // g_started is still false here, so a later call tries again.
      return false;
    }
  } else {
    g_backend.reset(headless_backend_create());
  }
  g_started = true;
  install_signal_handlers();
  // Must follow the creation of the backend, since the loader acts on the running one.
  if (headless)
    if (const char* script = std::getenv("Q5W_SCRIPT"); script && *script) headless_load_script_file(script);
  return true;
}

// Ignores the backend and script variables and installs no signal handlers, but still honours the
// screen size.
void platform_start_headless() {
  if (g_started) return;
  init_screen();
  g_backend.reset(headless_backend_create());
  g_started = true;
}

void platform_stop() {
  g_backend.reset();
  g_started = false;
}

bool platform_started() { return g_started; }

Backend& backend() {
  if (!g_backend) {
    std::fprintf(stderr, "q5w: the platform layer was used before it was started\n");
    std::abort();
  }
  return *g_backend;
}

void backend_deliver_close_signal(InputSink& sink) {
  if (!g_signal || g_delivered) return;
  // Set before the sink is called, so the signal is delivered once even if the sink leads back
  // here. Quitting is the fallback when the main window could not be closed.
  g_delivered = 1;
  if (!sink.close_main_window(true)) sink.quit();
}

int backend_close_signal() { return g_signal; }

void backend_set_message_box_observer(MessageBoxObserver observer) { g_observer = observer; }

void backend_notify_message_box(const char* caption, const char* text, UINT type, int answer) {
  if (g_observer) g_observer(caption, text, type, answer);
}

void backend_set_plugin_event_observer(PluginEventObserver observer) { g_event_observer = observer; }

bool backend_notify_plugin_event(const ScriptPluginEvent& event) {
  if (!g_event_observer) return false;
  g_event_observer(event);
  return true;
}
