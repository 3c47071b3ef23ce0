// The SDL backend: one SDL window showing the virtual screen scaled to fit (letterboxed), keyboard
// and mouse input turned into window messages, the host's monotonic clock, SDL message boxes and
// the SDL clipboard. Without a display (SDL_VIDEODRIVER unset and neither DISPLAY nor
// WAYLAND_DISPLAY set) SDL's dummy video driver is used.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/host_ime.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/icon.h"
#include "platform/gdi/screen.h"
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

class Sdl : public Backend {
 public:
  const char* name() const override { return "sdl"; }
  bool is_headless() const override { return false; }

  bool start() {
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "q5w: SDL_Init: %s\n", SDL_GetError());
      return false;
    }
    start_ = SDL_GetTicks64();
    const ScreenSurface& s = screen_surface();
    int w = s.width, h = s.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      double k = std::min({1.0, usable.w * 0.95 / w, usable.h * 0.9 / h});
      w = std::max(64, static_cast<int>(w * k));
      h = std::max(64, static_cast<int>(h * k));
    }
    window_ = SDL_CreateWindow("q5w", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE);
    if (!window_) {
      std::fprintf(stderr, "q5w: SDL_CreateWindow: %s\n", SDL_GetError());
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      std::fprintf(stderr, "q5w: SDL_CreateRenderer: %s\n", SDL_GetError());
      return false;
    }
    // The program draws its own cursor onto the virtual screen; the host's would show a second one.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
  }

  ~Sdl() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  uint32_t clock_ms() override { return static_cast<uint32_t>(SDL_GetTicks64() - start_ + 1); }
  void sleep_ms(uint32_t ms) override { SDL_Delay(ms); }

  bool text_apart() const override { return true; }

  static bool dummy_driver() {
    static const bool dummy = [] {
      const char* d = SDL_GetCurrentVideoDriver();
      return d && std::strcmp(d, "dummy") == 0;
    }();
    return dummy;
  }

  void poll_input(InputSink& sink) override {
    if (polling_) return;
    // Polling loops look at the queue very often: the host's events are fetched once a millisecond.
    uint64_t now = SDL_GetTicks64();
    if (now == last_pump_) return;
    last_pump_ = now;
    polling_ = true;
    place_text_input();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, sink);
    polling_ = false;
  }

  void wait_input(uint32_t due_in, InputSink& sink) override {
    last_present_ = 0;
    present();
    SDL_Event e;
    int wait = static_cast<int>(std::min<uint32_t>(due_in, 250));
    // SDL waits for events of a driver that cannot signal them (the dummy driver, where no
    // display exists) by waking every millisecond; no host event can arrive there, so the wait
    // sleeps through instead and looks once at its end.
    const bool arrived = dummy_driver() ? (SDL_PollEvent(&e) || (SDL_Delay(static_cast<Uint32>(wait)), SDL_PollEvent(&e)))
                                        : SDL_WaitEventTimeout(&e, wait);
    if (arrived) {
      polling_ = true;
      handle(e, sink);
      polling_ = false;
      last_pump_ = 0;
      poll_input(sink);
    }
  }

  void present() override {
    ScreenSurface& s = screen_surface();
    if (!renderer_ || !s.pixels) return;
    uint64_t now = SDL_GetTicks64();
    if (now - last_present_ < 10) return;  // at most a hundred frames a second
    last_present_ = now;
    RECT box{};
    bool dirty = screen_take_dirty(&box);
    int x = box.left, y = box.top, w = box.right - box.left, h = box.bottom - box.top;
    if (!texture_ || tex_w_ != s.width || tex_h_ != s.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
      tex_w_ = s.width, tex_h_ = s.height;
      SDL_RenderSetLogicalSize(renderer_, s.width, s.height);
      x = 0, y = 0, w = s.width, h = s.height;
      dirty = true;
    }
    if (!dirty && !exposed_) return;
    if (dirty) {
      const SDL_Rect rc{x, y, w, h};
      SDL_UpdateTexture(texture_, &rc, s.pixels + static_cast<size_t>(y) * s.stride + x, s.stride * 4);
    }
    exposed_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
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
    SDL_MessageBoxData data{kind, window_, c.c_str(), t.c_str(), n, buttons, nullptr};
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0 || hit < 0) {
      std::fprintf(stderr, "q5w: %s: %s\n", c.c_str(), t.c_str());
      return ids[def];
    }
    exposed_ = true;
    return hit;
  }

  void beep(UINT) override {}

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

  void set_title(std::string_view utf8) override {
    if (window_) SDL_SetWindowTitle(window_, std::string(utf8).c_str());
  }
  void set_icon(const IconPixels* icon) override {
    // SDL keeps the last icon given; a class without one leaves the host window's as it is.
    if (!window_ || !icon || icon->width <= 0 || icon->height <= 0 ||
        icon->argb.size() < size_t(icon->width) * size_t(icon->height))
      return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon->argb.data()), icon->width,
                                                        icon->height, 32, icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }
  void show_cursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
  void warp_cursor(int x, int y) override {
    if (!window_ || !renderer_) return;
    int wx = x, wy = y;
    SDL_RenderLogicalToWindow(renderer_, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    SDL_WarpMouseInWindow(window_, wx, wy);
  }

 private:
  void handle(const SDL_Event& e, InputSink& sink) {
    switch (e.type) {
      case SDL_QUIT:
        sink.close_main_window(true);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) sink.app_activate(true);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sink.app_activate(false);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          exposed_ = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        UINT vk;
        bool right;
        if (!map_key(e.key.keysym, &vk, &right)) break;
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
      case SDL_MOUSEMOTION: sink.mouse_move(e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
              : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        if (b >= 0) sink.mouse_button(b, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
        break;
      }
      default: break;
    }
  }

  // The host's input-method windows go where the program's caret is.
  void place_text_input() {
    RECT r;
    if (!renderer_ || !gdi_caret_screen_rect(&r)) return;
    if (have_text_rect_ && EqualRect(&r, &text_rect_)) return;
    have_text_rect_ = true;
    text_rect_ = r;
    int l = 0, t = 0, rr = 0, b = 0;
    SDL_RenderLogicalToWindow(renderer_, float(r.left), float(r.top), &l, &t);
    SDL_RenderLogicalToWindow(renderer_, float(r.right), float(r.bottom), &rr, &b);
    SDL_Rect area{l, t, std::max(rr - l, 1), std::max(b - t, 1)};
    SDL_SetTextInputRect(&area);
  }

  HostIme ime_;
  RECT text_rect_{};
  bool have_text_rect_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int tex_w_ = 0, tex_h_ = 0;
  uint64_t start_ = 0;
  uint64_t last_pump_ = 0;
  uint64_t last_present_ = 0;
  bool polling_ = false;
  bool exposed_ = true;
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
