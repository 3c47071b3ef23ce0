// Kept apart from the rest of the backend: Xlib's header defines names (Window, Bool, None...)
// that the program's own headers use otherwise.
#include "platform/backend/sdl/sdl_x11.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <cstring>

namespace {

XErrorHandler g_before = nullptr;

int on_x_error(Display* display, XErrorEvent* e) {
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
  return g_before ? g_before(display, e) : 0;
}

}  // namespace

void sdl_x11_pass_wakeups_to_closed_windows() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // The library SDL loaded for its driver: the handler is set in that one, never in a second copy.
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "XSetErrorHandler"))) {
    XErrorHandler before = set(on_x_error);
    if (before != on_x_error) g_before = before;
  }
  dlclose(lib);
}
