// The SDL backend: the program's windows as host windows, keyboard and mouse input turned into
// window messages, the host's monotonic clock, SDL message boxes and the SDL clipboard.
//
// How the screen is shown:
// - Host windows (the default where a display exists): the program's screen is the host's
//   display (divided by the scale) and every shown top-level window of the program gets a host
//   window of its own at the same place, showing the window without its frame and caption (the
//   host draws those, the caption is the host title); menus and tool tips are borderless pop-ups.
//   A window whose client area covers the screen gets a full-screen host window, the screen
//   centred on black at the largest whole-number scale that fits.
// - The emulated desktop (Q5W_DESKTOP=WxH, and always on SDL's dummy driver): one host window of
//   that size holding the whole screen at the largest whole-number scale that fits, 1:1 at least.
// Q5W_SCALE=N (or Scale=N in the [Display] section of Q5W.INI) shows every window N times.
// Pixels are copied, replicated for a scale, into the host windows' own surfaces (no renderer),
// and only the changed rectangles are pushed.
// Without a display (SDL_VIDEODRIVER unset and neither DISPLAY nor WAYLAND_DISPLAY set) SDL's
// dummy video driver is used.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/host_ime.h"
#include "platform/backend/sdl/sdl_audio.h"
#include "platform/backend/sdl/sdl_x11.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/icon.h"
#include "platform/gdi/screen.h"
#include "platform/win32/profile.h"
#include "platform/win32/text.h"
#include "platform/core/keys.h"
#include "platform/win32/window.h"  // the virtual-key codes

namespace {

struct ScanKey {
  SDL_Scancode sc;
  UINT vk;
  bool right;  // right-hand Shift/Ctrl/Alt, or the extended copy of a key (keypad Enter)
};

// clang-format off
const ScanKey kScanKeys[] = {
  {SDL_SCANCODE_RETURN, VK_RETURN, false}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
  {SDL_SCANCODE_BACKSPACE, VK_BACK, false}, {SDL_SCANCODE_TAB, VK_TAB, false},
  {SDL_SCANCODE_SPACE, VK_SPACE, false}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
  {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
  {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
  {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},
  {SDL_SCANCODE_GRAVE, VK_OEM_3, false}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
  {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false}, {SDL_SCANCODE_SLASH, VK_OEM_2, false},
  {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false}, {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, false},
  {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false}, {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
  {SDL_SCANCODE_INSERT, VK_INSERT, false}, {SDL_SCANCODE_HOME, VK_HOME, false},
  {SDL_SCANCODE_PAGEUP, VK_PRIOR, false}, {SDL_SCANCODE_DELETE, VK_DELETE, false},
  {SDL_SCANCODE_END, VK_END, false}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT, false},
  {SDL_SCANCODE_RIGHT, VK_RIGHT, false}, {SDL_SCANCODE_LEFT, VK_LEFT, false},
  {SDL_SCANCODE_DOWN, VK_DOWN, false}, {SDL_SCANCODE_UP, VK_UP, false},
  {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, false}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, false},
  {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
  {SDL_SCANCODE_KP_PLUS, VK_ADD, false}, {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
  {SDL_SCANCODE_KP_1, VK_NUMPAD1, false}, {SDL_SCANCODE_KP_2, VK_NUMPAD2, false},
  {SDL_SCANCODE_KP_3, VK_NUMPAD3, false}, {SDL_SCANCODE_KP_4, VK_NUMPAD4, false},
  {SDL_SCANCODE_KP_5, VK_NUMPAD5, false}, {SDL_SCANCODE_KP_6, VK_NUMPAD6, false},
  {SDL_SCANCODE_KP_7, VK_NUMPAD7, false}, {SDL_SCANCODE_KP_8, VK_NUMPAD8, false},
  {SDL_SCANCODE_KP_9, VK_NUMPAD9, false}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, false},
  {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false}, {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
  {SDL_SCANCODE_APPLICATION, VK_APPS, false}, {SDL_SCANCODE_LCTRL, VK_CONTROL, false},
  {SDL_SCANCODE_LSHIFT, VK_SHIFT, false}, {SDL_SCANCODE_LALT, VK_MENU, false},
  {SDL_SCANCODE_LGUI, VK_LWIN, false}, {SDL_SCANCODE_RCTRL, VK_CONTROL, true},
  {SDL_SCANCODE_RSHIFT, VK_SHIFT, true}, {SDL_SCANCODE_RALT, VK_MENU, true},
  {SDL_SCANCODE_RGUI, VK_RWIN, false},
};
// clang-format on

bool map_key(const SDL_Keysym& k, UINT* vk, bool* right) {
  *right = false;
  if (k.sym >= 'a' && k.sym <= 'z') {
    *vk = static_cast<UINT>(k.sym - 'a' + 'A');
    return true;
  }
  if (k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z) {
    *vk = static_cast<UINT>('A' + (k.scancode - SDL_SCANCODE_A));
    return true;
  }
  if (k.scancode >= SDL_SCANCODE_1 && k.scancode <= SDL_SCANCODE_9) {
    *vk = static_cast<UINT>('1' + (k.scancode - SDL_SCANCODE_1));
    return true;
  }
  if (k.scancode == SDL_SCANCODE_0) {
    *vk = '0';
    return true;
  }
  if (k.scancode >= SDL_SCANCODE_F1 && k.scancode <= SDL_SCANCODE_F12) {
    *vk = static_cast<UINT>(VK_F1 + (k.scancode - SDL_SCANCODE_F1));
    return true;
  }
  for (const ScanKey& s : kScanKeys)
    if (s.sc == k.scancode) {
      *vk = s.vk;
      *right = s.right;
      return true;
    }
  return false;
}

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The whole-number scale asked for: Q5W_SCALE, else [Display] Scale in Q5W.INI; 0 when none.
int scale_setting() {
  if (const char* s = std::getenv("Q5W_SCALE"); s && *s) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end && !*end && v >= 1 && v <= 16) return static_cast<int>(v);
    std::fprintf(stderr, "q5w: Q5W_SCALE \"%s\" is not a whole number from 1 to 16; ignored\n", s);
    return 0;
  }
  UINT v = GetPrivateProfileIntA("Display", "Scale", 0, "Q5W.INI");
  return v >= 1 && v <= 16 ? static_cast<int>(v) : 0;
}

}  // namespace

// Copies the screen rectangle `r` into a 32-bit surface whose pixel (0, 0) shows screen point
// `origin`, each pixel `scale` times in both directions, clipped to the surface; returns the
// surface rectangle written (empty when nothing was).
SDL_Rect sdl_copy_scaled(const ScreenSurface& s, RECT r, POINT origin, int scale, SDL_Surface* dst) {
  r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, s.width), r.bottom = std::min<LONG>(r.bottom, s.height);
  // Clip to what the surface shows.
  r.left = std::max<LONG>(r.left, origin.x);
  r.top = std::max<LONG>(r.top, origin.y);
  r.right = std::min<LONG>(r.right, origin.x + floor_div(dst->w + scale - 1, scale));
  r.bottom = std::min<LONG>(r.bottom, origin.y + floor_div(dst->h + scale - 1, scale));
  if (r.right <= r.left || r.bottom <= r.top || dst->format->BytesPerPixel != 4) return SDL_Rect{0, 0, 0, 0};
  const int dx = (r.left - origin.x) * scale, dy = (r.top - origin.y) * scale;
  const int w = std::min((r.right - r.left) * scale, dst->w - dx);
  const int h = std::min((r.bottom - r.top) * scale, dst->h - dy);
  if (w <= 0 || h <= 0) return SDL_Rect{0, 0, 0, 0};
  auto* base = static_cast<uint8_t*>(dst->pixels);
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; y += scale) {
    const uint32_t* src = s.pixels + static_cast<size_t>(r.top + y / scale) * s.stride + r.left;
    auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(dy + y) * dst->pitch) + dx;
    if (scale == 1) {
      std::memcpy(out, src, row_bytes);
      continue;
    }
    for (int x = 0; x < w; ++x) out[x] = src[x / scale];
    for (int k = 1; k < scale && y + k < h; ++k)
      std::memcpy(base + static_cast<size_t>(dy + y + k) * dst->pitch + static_cast<size_t>(dx) * 4, out, row_bytes);
  }
  return SDL_Rect{dx, dy, w, h};
}

namespace {

// One host window: what part of the screen it shows and how.
struct Host {
  HWND hwnd;                // 0: the emulated desktop
  SDL_Window* win = nullptr;
  Uint32 id = 0;
  RECT area{};              // the screen area shown, as last applied to the host window
  bool full = false;        // a full-screen host window
  bool caption = false, popup = false, sizable = false;
  std::string title;
  bool redraw = true;       // copy everything at the next present
  bool push = false;        // push the whole surface (exposed)
};

// What a wait of the host backend also wakes for, from another thread (interrupt_wait): an event
// of our own kind in SDL's queue, and, for the driver whose waits sleep through, a semaphore.
// Both outlive the backend (a late interrupt finds SDL's queue closed and is dropped).
SDL_sem* g_wake_sem = nullptr;
std::atomic<Uint32> g_wake_event{0};

void interrupt_sdl_wait() {
  if (!g_wake_sem || !g_wake_event) return;
  SDL_SemPost(g_wake_sem);
  SDL_Event e{};
  e.type = g_wake_event;
  SDL_PushEvent(&e);  // dropped when SDL's queue has closed
}

class Sdl : public Backend {
 public:
  const char* name() const override { return "sdl"; }
  bool is_headless() const override { return false; }

  bool start() {
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // The program closes itself on SIGTERM, SIGINT and SIGHUP (backend.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surfaces stay plain memory: SDL would otherwise try an OpenGL context to decide.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "q5w: SDL_Init: %s\n", SDL_GetError());
      return false;
    }
    start_ = SDL_GetTicks64();
    sdl_x11_pass_wakeups_to_closed_windows();
    if (!g_wake_sem) g_wake_sem = SDL_CreateSemaphore(0);
    if (!g_wake_event) {
      const Uint32 kind = SDL_RegisterEvents(1);
      if (kind != Uint32(-1)) g_wake_event = kind;
    }
    const int asked = scale_setting();
    SDL_Rect display{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &display) != 0 || display.w <= 0 || display.h <= 0) display = SDL_Rect{0, 0, 1024, 768};
    display_ = display;
    const char* screen_env = std::getenv("Q5W_SCREEN");
    const bool screen_given = screen_env && *screen_env;
    int dw = 0, dh = 0;
    const char* desk = std::getenv("Q5W_DESKTOP");
    if (desk && *desk && !parse_screen_size(desk, &dw, &dh))
      std::fprintf(stderr, "q5w: Q5W_DESKTOP \"%s\" is not WxH (64 to 8192); ignored\n", desk);
    if (dw == 0 && dummy_driver()) {
      dw = screen_surface().width * std::max(asked, 1);
      dh = screen_surface().height * std::max(asked, 1);
    }
    if (dw > 0) {
      // The emulated desktop: one host window holding the screen.
      desktop_ = true;
      if (!screen_given && asked > 1) screen_init(dw / asked, dh / asked);
      else if (!screen_given) screen_init(dw, dh);
      const ScreenSurface& s = screen_surface();
      scale_ = asked ? asked : std::max(1, std::min(dw / s.width, dh / s.height));
      Host h;
      h.win = SDL_CreateWindow("q5w", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, dw, dh, 0);
      if (!h.win) {
        std::fprintf(stderr, "q5w: SDL_CreateWindow: %s\n", SDL_GetError());
        return false;
      }
      h.id = SDL_GetWindowID(h.win);
      h.area = RECT{0, 0, s.width, s.height};
      h.caption = true;
      hosts_.push_back(h);
    } else {
      scale_ = asked ? asked : 1;
      if (!screen_given) screen_init(display.w / scale_, display.h / scale_);
    }
    // The program draws its own cursor onto the screen; the host's would show a second one.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
  }

  ~Sdl() override {
    sdl_audio_close();
    for (Host& h : hosts_) SDL_DestroyWindow(h.win);
    if (icon_) SDL_FreeSurface(icon_);
    SDL_Quit();
  }

  uint32_t clock_ms() override { return static_cast<uint32_t>(SDL_GetTicks64() - start_ + 1); }
  void sleep_ms(uint32_t ms) override { SDL_Delay(ms); }

  bool text_apart() const override { return true; }

  InterruptFn interrupt_wait() const override { return g_wake_sem && g_wake_event ? interrupt_sdl_wait : nullptr; }

  // The dummy driver's wait: a sleep that an interrupt ends.
  static void sleep_through(int ms) {
    if (g_wake_sem) SDL_SemWaitTimeout(g_wake_sem, static_cast<Uint32>(ms));
    else SDL_Delay(static_cast<Uint32>(ms));
  }

  static bool dummy_driver() {
    static const bool dummy = [] {
      const char* d = SDL_GetCurrentVideoDriver();
      return d && std::strcmp(d, "dummy") == 0;
    }();
    return dummy;
  }

  void poll_input(InputSink& sink) override {
    sink_ = &sink;
    backend_deliver_close_signal(sink);
    if (polling_) return;
    // Polling loops look at the queue very often: the host's events are fetched once a millisecond.
    uint64_t now = SDL_GetTicks64();
    if (now == last_pump_) return;
    last_pump_ = now;
    polling_ = true;
    place_text_input();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, sink);
    after_events(sink);
    polling_ = false;
  }

  void wait_input(uint32_t due_in, InputSink& sink) override {
    sink_ = &sink;
    last_present_ = 0;
    present();
    SDL_Event e;
    int wait = static_cast<int>(std::min<uint32_t>(due_in, 250));
    // SDL waits for events of a driver that cannot signal them (the dummy driver, where no
    // display exists) by waking every millisecond; no host event can arrive there, so the wait
    // sleeps through instead and looks once at its end.
    const bool arrived = dummy_driver() ? (SDL_PollEvent(&e) || (sleep_through(wait), SDL_PollEvent(&e)))
                                        : SDL_WaitEventTimeout(&e, wait);
    // Interrupts that came meanwhile are answered by this return.
    if (g_wake_sem)
      while (SDL_SemTryWait(g_wake_sem) == 0) {
      }
    if (arrived) {
      polling_ = true;
      handle(e, sink);
      polling_ = false;
    }
    last_pump_ = 0;
    poll_input(sink);
  }

  void present() override {
    ScreenSurface& s = screen_surface();
    if (!s.pixels) return;
    uint64_t now = SDL_GetTicks64();
    if (now - last_present_ < 10) return;  // at most a hundred frames a second
    last_present_ = now;
    if (!desktop_ && sink_) sync_windows(*sink_);
    RECT box{};
    const bool dirty = screen_take_dirty(&box);
    for (Host& h : hosts_) {
      SDL_Surface* surf = SDL_GetWindowSurface(h.win);
      if (!surf) continue;
      POINT origin;
      int scale;
      mapping(h, surf, &origin, &scale);
      if (h.redraw) {
        SDL_FillRect(surf, nullptr, 0);
        sdl_copy_scaled(s, RECT{0, 0, s.width, s.height}, origin, scale, surf);
        h.redraw = false;
        h.push = true;
      } else if (dirty) {
        SDL_Rect rc = sdl_copy_scaled(s, box, origin, scale, surf);
        if (rc.w > 0 && !h.push) SDL_UpdateWindowSurfaceRects(h.win, &rc, 1);
      }
      if (h.push) {
        SDL_UpdateWindowSurface(h.win);
        h.push = false;
      }
    }
  }

  int message_box(HWND, const char* text, const char* caption, UINT type) override {
    int ids[3];
    const char* labels[3];
    int n = message_box_buttons(type, ids, labels);
    int def = std::min(n - 1, static_cast<int>((type & MB_DEFMASK) >> 8));
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < n; ++i) {
      Uint32 flags = 0;
      if (i == def) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (ids[i] == IDCANCEL || (n == 1 && ids[i] == IDOK)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      buttons[i] = SDL_MessageBoxButtonData{flags, ids[i], labels[i]};
    }
    UINT icon = type & MB_ICONMASK;
    Uint32 kind = icon == MB_ICONHAND ? SDL_MESSAGEBOX_ERROR : icon == MB_ICONEXCLAMATION ? SDL_MESSAGEBOX_WARNING
                                                                                         : SDL_MESSAGEBOX_INFORMATION;
    std::string t = text_to_utf8(text), c = text_to_utf8(caption);
    SDL_Window* parent = nullptr;
    for (Host& h : hosts_)
      if (!h.popup) {
        parent = h.win;
        break;
      }
    SDL_MessageBoxData data{kind, parent, c.c_str(), t.c_str(), n, buttons, nullptr};
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0 || hit < 0) {
      std::fprintf(stderr, "q5w: %s: %s\n", c.c_str(), t.c_str());
      return ids[def];
    }
    for (Host& h : hosts_) h.push = true;
    return hit;
  }

  void beep(UINT) override {}

  int audio_devices() override { return sdl_audio_devices(); }
  bool audio_open(AudioSource* source) override { return sdl_audio_open(source); }
  void audio_close() override { sdl_audio_close(); }
  void audio_lock(bool lock) override { sdl_audio_lock(lock); }

  bool clipboard_set_text(std::string_view utf8) override {
    std::string s(utf8);
    return SDL_SetClipboardText(s.c_str()) == 0;
  }
  bool clipboard_get_text(std::string* utf8) override {
    char* t = SDL_GetClipboardText();
    if (!t) return false;
    *utf8 = t;
    SDL_free(t);
    return true;
  }

  // Host windows take each window's own caption; the emulated desktop shows the main window's.
  void set_title(std::string_view utf8) override {
    if (desktop_ && !hosts_.empty()) SDL_SetWindowTitle(hosts_[0].win, std::string(utf8).c_str());
  }
  void set_icon(const IconPixels* icon) override {
    // SDL keeps the last icon given; a class without one leaves the host windows' as they are.
    if (!icon || icon->width <= 0 || icon->height <= 0 || icon->argb.size() < size_t(icon->width) * size_t(icon->height))
      return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, icon->width, icon->height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    for (int y = 0; y < icon->height; ++y)
      std::memcpy(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                  icon->argb.data() + static_cast<size_t>(y) * icon->width, static_cast<size_t>(icon->width) * 4);
    if (icon_) SDL_FreeSurface(icon_);
    icon_ = s;
    for (Host& h : hosts_)
      if (h.caption) SDL_SetWindowIcon(h.win, icon_);
  }
  void show_cursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
  void warp_cursor(int x, int y) override {
    for (Host& h : hosts_) {
      if (!h.full && !desktop_ && !inside(h.area, x, y)) continue;
      POINT origin;
      int scale;
      mapping(h, SDL_GetWindowSurface(h.win), &origin, &scale);
      SDL_WarpMouseInWindow(h.win, (x - origin.x) * scale, (y - origin.y) * scale);
      return;
    }
  }

 private:
  static bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

  // What the host's pixel (0, 0) shows and at which scale.
  void mapping(const Host& h, SDL_Surface* surf, POINT* origin, int* scale) {
    if (h.full || desktop_) {
      const int w = surf ? surf->w : 0, hh = surf ? surf->h : 0;
      const ScreenSurface& s = screen_surface();
      const int k = desktop_ ? scale_ : std::max(1, std::min(w / std::max(s.width, 1), hh / std::max(s.height, 1)));
      *scale = k;
      // Centring moves the picture by whole screen pixels so that every host pixel keeps its
      // one screen pixel (the black margins differ by less than a scale step).
      *origin = POINT{-floor_div(w - s.width * k, 2 * k), -floor_div(hh - s.height * k, 2 * k)};
      return;
    }
    *scale = scale_;
    *origin = POINT{h.area.left, h.area.top};
  }

  Host* host_by_id(Uint32 id) {
    for (Host& h : hosts_)
      if (h.id == id) return &h;
    return nullptr;
  }

  // Host windows for the program's shown top-level windows, in its z-order.
  void sync_windows(InputSink& sink) {
    sink.top_windows(&tops_);
    std::vector<Host> next;
    next.reserve(tops_.size());
    for (const TopWindow& t : tops_) {
      auto it = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.hwnd == t.hwnd; });
      const bool full = t.covers_screen;
      if (it != hosts_.end() && (it->full != full || it->caption != t.caption || it->popup != t.popup ||
                                 it->sizable != t.sizable)) {
        SDL_DestroyWindow(it->win);
        hosts_.erase(it);
        it = hosts_.end();
      }
      if (it == hosts_.end()) {
        Host h;
        h.hwnd = t.hwnd;
        h.full = full;
        h.caption = t.caption;
        h.popup = t.popup;
        h.sizable = t.sizable;
        h.title = t.title;
        h.area = t.area;
        if (!create(h)) continue;
        next.push_back(h);
        order_changed_ = true;
        continue;
      }
      Host h = *it;
      hosts_.erase(it);
      if (!full && !EqualRect(&h.area, &t.area)) {
        const int s = scale_;
        if (h.area.right - h.area.left != t.area.right - t.area.left || h.area.bottom - h.area.top != t.area.bottom - t.area.top)
          SDL_SetWindowSize(h.win, (t.area.right - t.area.left) * s, (t.area.bottom - t.area.top) * s);
        if (h.area.left != t.area.left || h.area.top != t.area.top)
          SDL_SetWindowPosition(h.win, display_.x + t.area.left * s, display_.y + t.area.top * s);
        h.area = t.area;
        h.redraw = true;
      }
      if (h.title != t.title) {
        h.title = t.title;
        SDL_SetWindowTitle(h.win, h.title.c_str());
      }
      next.push_back(h);
    }
    SDL_Window* focus = SDL_GetKeyboardFocus();
    bool focus_gone = false;
    for (Host& gone : hosts_) {
      focus_gone = focus_gone || gone.win == focus;
      SDL_DestroyWindow(gone.win);
    }
    hosts_.swap(next);
    if (focus_gone) {
      // The focus goes back to the program's active window: where no window manager runs it
      // would stay with the closed window and no key would reach the program any more.
      const HWND active = sink.active_window();
      for (Host& h : hosts_)
        if (h.hwnd == active && !h.popup) {
          refocus_ = true;
          SDL_SetWindowInputFocus(h.win);
          break;
        }
    }
    std::vector<HWND> order;
    for (const Host& h : hosts_) order.push_back(h.hwnd);
    if (order != order_ && !order_changed_) {
      // The program changed its z-order: the host windows follow, bottom first.
      raised_at_ = SDL_GetTicks64();
      for (size_t i = hosts_.size(); i-- > 0;) SDL_RaiseWindow(hosts_[i].win);
    }
    order_changed_ = false;
    order_ = order;
    const bool capture = sink.has_capture();
    if (capture != captured_) {
      captured_ = capture;
      SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    }
  }

  bool create(Host& h) {
    const int s = scale_;
    Uint32 flags = 0;
    int x = 0, y = 0, w = 0, hh = 0;
    if (h.full) {
      flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
      x = display_.x, y = display_.y, w = display_.w, hh = display_.h;
    } else {
      if (!h.caption) flags |= SDL_WINDOW_BORDERLESS;
      if (h.popup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
      if (h.sizable && h.caption) flags |= SDL_WINDOW_RESIZABLE;
      x = display_.x + h.area.left * s, y = display_.y + h.area.top * s;
      w = (h.area.right - h.area.left) * s, hh = (h.area.bottom - h.area.top) * s;
    }
    h.win = SDL_CreateWindow(h.title.c_str(), x, y, std::max(w, 1), std::max(hh, 1), flags);
    if (!h.win) {
      std::fprintf(stderr, "q5w: SDL_CreateWindow: %s\n", SDL_GetError());
      return false;
    }
    h.id = SDL_GetWindowID(h.win);
    if (icon_ && h.caption) SDL_SetWindowIcon(h.win, icon_);
    h.redraw = true;
    return true;
  }

  // A host point of a host window as a screen point.
  POINT to_screen(Host& h, int x, int y) {
    POINT origin;
    int scale;
    mapping(h, SDL_GetWindowSurface(h.win), &origin, &scale);
    return POINT{origin.x + floor_div(x, scale), origin.y + floor_div(y, scale)};
  }

  void handle(const SDL_Event& e, InputSink& sink) {
    switch (e.type) {
      case SDL_QUIT:
        if (desktop_) sink.close_main_window(true);
        break;
      case SDL_WINDOWEVENT: {
        Host* h = host_by_id(e.window.windowID);
        if (!h) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (!app_active_) sink.app_activate(true);
            app_active_ = true;
            focus_lost_ = false;
            // Without a window manager SDL gives every window it shows the focus, a pop-up too,
            // and then replays the modifier keys it believes changed meanwhile: those would
            // reach the program as an Alt tap that closes the menu just opened. The same holds
            // when the focus is given back after a window closed.
            if (h->popup || refocus_) drop_modifiers_ = true;
            refocus_ = false;
            // Raising windows to follow the program's order moves the host's focus too.
            if (!desktop_ && SDL_GetTicks64() - raised_at_ > 300) sink.host_activate(h->hwnd);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            focus_lost_ = true;
            focus_lost_at_ = SDL_GetTicks64();
            break;
          case SDL_WINDOWEVENT_EXPOSED: h->push = true; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            h->redraw = true;
            if (!desktop_ && !h->full && h->sizable) {
              const int w = e.window.data1 / scale_, hh = e.window.data2 / scale_;
              if (w != h->area.right - h->area.left || hh != h->area.bottom - h->area.top) {
                h->area.right = h->area.left + w, h->area.bottom = h->area.top + hh;
                sink.host_resized(h->hwnd, w, hh);
              }
            }
            break;
          case SDL_WINDOWEVENT_MOVED:
            if (!desktop_ && !h->full) {
              const int x = floor_div(e.window.data1 - display_.x, scale_), y = floor_div(e.window.data2 - display_.y, scale_);
              if (x != h->area.left || y != h->area.top) {
                OffsetRect(&h->area, x - h->area.left, y - h->area.top);
                h->redraw = true;
                sink.host_moved(h->hwnd, x, y);
              }
            }
            break;
          case SDL_WINDOWEVENT_CLOSE:
            if (desktop_) sink.close_main_window(true);
            else sink.host_close(h->hwnd);
            break;
          default: break;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        UINT vk;
        bool right;
        if (!map_key(e.key.keysym, &vk, &right)) break;
        if (drop_modifiers_ && (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN))
          break;
        const KeyInfo* key = key_by_vk(vk);
        UINT scan = key ? key->scan : 0;
        bool ext = false;
        if (vk == VK_SHIFT && right) scan = 0x36;
        else if ((vk == VK_CONTROL || vk == VK_MENU || vk == VK_RETURN) && right) ext = true;
        else if (vk == VK_DIVIDE || vk == VK_NUMLOCK || vk == VK_LWIN || vk == VK_RWIN || vk == VK_APPS ||
                 vk == VK_SNAPSHOT || (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE)
          ext = true;
        ime_.key(vk, scan, ext, e.type == SDL_KEYDOWN, sink);
        break;
      }
      case SDL_TEXTEDITING: ime_.editing(e.edit.text); break;
      case SDL_TEXTINPUT: ime_.text(e.text.text, sink); break;
      case SDL_MOUSEMOTION: {
        Host* h = host_by_id(e.motion.windowID);
        if (!h) break;
        POINT p = to_screen(*h, e.motion.x, e.motion.y);
        sink.mouse_move(p.x, p.y);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
              : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        Host* h = host_by_id(e.button.windowID);
        if (b < 0 || !h) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down && !desktop_ && !h->popup && h->hwnd != sink.active_window()) {
          // A click on a window behind the active one: it comes to the front first, as the
          // program's own windows do; a window a modal dialog disabled takes no input.
          auto t = std::find_if(tops_.begin(), tops_.end(), [&](const TopWindow& w) { return w.hwnd == h->hwnd; });
          if (t != tops_.end() && !t->enabled) {
            for (Host& o : hosts_)
              if (o.hwnd == sink.active_window()) SDL_RaiseWindow(o.win);
            break;
          }
          sink.host_activate(h->hwnd);
        }
        POINT p = to_screen(*h, e.button.x, e.button.y);
        sink.mouse_button(b, down, p.x, p.y);
        break;
      }
      default: break;
    }
  }

  // The program is deactivated when the host's focus left all of its windows: focus that moves
  // from one of them to another (a pop-up menu that takes it) comes as a loss, then a gain.
  void after_events(InputSink& sink) {
    drop_modifiers_ = false;
    if (!focus_lost_ || SDL_GetTicks64() - focus_lost_at_ < 100) return;
    if (SDL_GetKeyboardFocus()) {
      focus_lost_ = false;
      return;
    }
    focus_lost_ = false;
    if (app_active_) sink.app_activate(false);
    app_active_ = false;
  }

  // The host's input-method windows go where the program's caret is.
  void place_text_input() {
    RECT r;
    if (hosts_.empty() || !gdi_caret_screen_rect(&r)) return;
    if (have_text_rect_ && EqualRect(&r, &text_rect_)) return;
    have_text_rect_ = true;
    text_rect_ = r;
    for (Host& h : hosts_) {
      if (!h.full && !desktop_ && !inside(h.area, r.left, r.top)) continue;
      POINT origin;
      int scale;
      mapping(h, SDL_GetWindowSurface(h.win), &origin, &scale);
      SDL_Rect area{(r.left - origin.x) * scale, (r.top - origin.y) * scale,
                    std::max<int>((r.right - r.left) * scale, 1), std::max<int>((r.bottom - r.top) * scale, 1)};
      SDL_SetTextInputRect(&area);
      return;
    }
  }

  HostIme ime_;
  RECT text_rect_{};
  bool have_text_rect_ = false;
  std::vector<Host> hosts_;  // top first
  std::vector<TopWindow> tops_;
  std::vector<HWND> order_;
  InputSink* sink_ = nullptr;
  SDL_Surface* icon_ = nullptr;
  SDL_Rect display_{};
  int scale_ = 1;
  bool desktop_ = false;
  bool order_changed_ = false;
  bool captured_ = false;
  bool app_active_ = false;
  bool focus_lost_ = false;
  bool drop_modifiers_ = false;  // until the end of this batch of host events
  bool refocus_ = false;         // the focus was given back to the active window
  uint64_t raised_at_ = 0;
  uint64_t focus_lost_at_ = 0;
  uint64_t start_ = 0;
  uint64_t last_pump_ = 0;
  uint64_t last_present_ = 0;
  bool polling_ = false;
};

}  // namespace

Backend* sdl_backend_create() {
  auto* b = new Sdl();
  if (!b->start()) {
    delete b;
    return nullptr;
  }
  return b;
}
