// The SDL backend on an X server of the test's own: a message to a window that has closed meanwhile
// (what SDL's wakeups meet when a pop-up closes as a wait ends) leaves the program running, and
// every other error still reaches the handler that was in place before.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/sdl/sdl_x11.h"

namespace {

// An Xvfb server on a display it picks itself; empty display() when none could start.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // The server writes its display number once it listens; a bound only against one that hangs.
    while (pid_ > 0 && poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') got += c;
    close(fds[0]);
    if (!got.empty()) display_ = ":" + got;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::vector<XErrorEvent> g_seen;
int before_handler(Display*, XErrorEvent* e) {
  g_seen.push_back(*e);
  return 0;
}

template <typename F>
F x11(const char* name) {
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  F f = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  if (lib) dlclose(lib);
  return f;
}

TEST(X11Errors, AMessageToAClosedWindowLeavesTheProgramRunning) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb server could start";
  setenv("DISPLAY", server.display().c_str(), 1);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();

  auto set_handler = x11<XErrorHandler (*)(XErrorHandler)>("XSetErrorHandler");
  auto open_display = x11<Display* (*)(const char*)>("XOpenDisplay");
  auto close_display = x11<int (*)(Display*)>("XCloseDisplay");
  auto create = x11<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                               unsigned long)>("XCreateSimpleWindow");
  auto destroy = x11<int (*)(Display*, Window)>("XDestroyWindow");
  auto send = x11<Status (*)(Display*, Window, Bool, long, XEvent*)>("XSendEvent");
  auto map = x11<int (*)(Display*, Window)>("XMapWindow");
  auto sync = x11<int (*)(Display*, Bool)>("XSync");
  ASSERT_TRUE(set_handler && open_display && close_display && create && destroy && send && map && sync);

  XErrorHandler sdl_own = set_handler(before_handler);
  sdl_x11_pass_wakeups_to_closed_windows();

  // A window of this connection, closed before a second connection's message to it arrives.
  Display* d = open_display(server.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = create(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
  sync(d, False);
  destroy(d, w);
  sync(d, False);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = w;
  message.xclient.format = 32;
  send(d, w, False, NoEventMask, &message);
  sync(d, False);
  EXPECT_TRUE(g_seen.empty()) << "the error of the message went on to the handler before";

  // Any other error still reaches it: a map of that window.
  map(d, w);
  sync(d, False);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].error_code, BadWindow);
  EXPECT_EQ(g_seen[0].request_code, X_MapWindow);
  EXPECT_EQ(g_seen[0].resourceid, w);

  close_display(d);
  set_handler(sdl_own);
  SDL_Quit();
}

}  // namespace
