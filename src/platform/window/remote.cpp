// Windows that other programs of the same user reach: top-level windows of a reachable class
// (window_class_reachable) and the messages sent to them from another process.
//
// A program that makes such a window takes a tag, a number 2..65535 no other running program
// holds (an exclusive lock on <folder>/t<tag>.lock, the folder of user_folder.h). The window's
// handle is its table id (15 bits) with the tag above it, so a handle names one window among
// every program of the user, and stays a positive 32-bit number. The window listens on a local
// socket <folder>/w<handle>.sock from the end of its creation until it is destroyed or the
// program ends.
//
// One exchange is one connection: a request and one answer (remote.h). A request asks whether
// the window exists and its class, or delivers a message: WM_COPYDATA with its data copied, or a
// private message (WM_USER .. 0x7FFF) whose parameters are plain numbers. Nothing else travels:
// a pointer of one process means nothing in another. The receiver answers only peers of its own
// user (the kernel's socket credentials), reads every request within its bound and a deadline,
// and serves the connections that wait whenever its message queue is looked at or waits, and
// while it waits on a send of its own. The sender waits for the answer within the send's
// time-out and answers the messages that come to its own windows meanwhile (a reply that comes
// back as a message of its own), up to kMaxNesting deep; a receiver that does not take the
// connection within kHungMs does not respond, and the send gives up. WM_COPYDATA is delivered
// only when its wParam, the window that sends it, is a window of the connected program.
//
// A socket whose program is gone (killed before it could remove it) is stale: whoever finds it
// refused and can take its tag's lock removes it; a program that takes a tag removes what is left
// of that tag's windows before it binds.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/core/user_folder.h"
#include "platform/window/remote.h"
#include "platform/window/wm_internal.h"

namespace wm {

uint32_t g_own_tag = 0;

namespace {

constexpr uint32_t kFirstTag = 2, kLastTag = 0xFFFF;
constexpr int kRequestDeadlineMs = 5000;  // for the rest of a request once it has begun
// A program that has not taken a connection this long after it was made does not respond (it
// has not looked at its queue): the send gives up, as a send to a hung window does.
constexpr uint32_t kHungMs = 5000;
constexpr UINT kQueryTimeoutMs = 5000;
constexpr int kMaxNesting = 8;
constexpr uint32_t kHeadlessSliceMs = 50, kHostSliceMs = 20;

struct Listener {
  HWND hwnd;
  int fd;
  std::string path;
};

bool g_tried = false;  // a tag was looked for (taken or not)
int g_lock_fd = -1;
std::string g_folder, g_lock_path;
std::vector<Listener> g_listeners;
int g_nesting = 0;
bool g_peer_seen = false;  // a peer has talked to this program, or it to one

// The host backend's waits cannot wake for the sockets: a watcher thread waits on them and
// interrupts the wait (Backend::interrupt_wait) when a connection comes. It touches nothing of the
// program but its pipe and the sockets' numbers; the main thread serves the connection as ever,
// then tells it (a byte on the pipe) to watch again. Its byte meanings: 's' served, 'r' the
// sockets changed, 'q' stop.
struct Watcher {
  std::thread thread;
  int pipe_fd[2] = {-1, -1};
  std::mutex lock;
  std::vector<int> fds;            // the listening sockets, under lock
  std::atomic<bool> pending{false};  // interrupted; waits for the main thread to serve
  std::atomic<bool> alive{true};     // false once the thread has ended
  pid_t owner = 0;                   // a forked copy has no thread
  Backend::InterruptFn interrupt = nullptr;
};
Watcher* g_watcher = nullptr;

void watcher_tell(char what) {
  if (!g_watcher) return;
  ssize_t n;
  do n = write(g_watcher->pipe_fd[1], &what, 1);
  while (n < 0 && errno == EINTR);
}

void watcher_loop(Watcher* w) {
  for (;;) {
    std::vector<pollfd> p{{w->pipe_fd[0], POLLIN, 0}};
    // While an interrupt waits to be served, the sockets stay readable: only the pipe is watched.
    if (!w->pending) {
      std::lock_guard<std::mutex> g(w->lock);
      for (int fd : w->fds) p.push_back({fd, POLLIN, 0});
    }
    if (poll(p.data(), p.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents) {
      char buf[64];
      const ssize_t n = read(w->pipe_fd[0], buf, sizeof buf);
      if (n == 0 || (n > 0 && std::memchr(buf, 'q', size_t(n)))) return;
      continue;
    }
    for (size_t i = 1; i < p.size(); ++i)
      if (p[i].revents) {
        w->pending = true;
        w->interrupt();
        break;
      }
  }
}

void watcher_run(Watcher* w) {
  watcher_loop(w);
  w->alive = false;
}

void watcher_sync() {
  if (!g_watcher) return;
  {
    std::lock_guard<std::mutex> g(g_watcher->lock);
    g_watcher->fds.clear();
    for (const Listener& l : g_listeners) g_watcher->fds.push_back(l.fd);
  }
  watcher_tell('r');
}

void watcher_start() {
  if (g_watcher) return;
  const Backend::InterruptFn interrupt = backend().interrupt_wait();
  if (!interrupt) return;  // waits that need no waking, or that slice
  auto* w = new Watcher;
  w->interrupt = interrupt;
  if (pipe2(w->pipe_fd, O_CLOEXEC | O_NONBLOCK) != 0) {
    delete w;
    return;
  }
  w->owner = getpid();
  g_watcher = w;
  watcher_sync();
  w->thread = std::thread(watcher_run, w);
}

void watcher_stop() {
  if (!g_watcher || g_watcher->owner != getpid()) return;
  watcher_tell('q');
  if (g_watcher->thread.joinable()) g_watcher->thread.join();
  close(g_watcher->pipe_fd[0]);
  close(g_watcher->pipe_fd[1]);
  delete g_watcher;
  g_watcher = nullptr;
}

// Whether the watcher wakes the host backend's waits (else they wait in slices).
bool watcher_wakes() { return g_watcher && g_watcher->alive && g_watcher->owner == getpid(); }

uint32_t real_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u);
}

std::string lock_path(uint32_t tag) { return g_folder + "/t" + std::to_string(tag) + ".lock"; }
std::string socket_path(const std::string& folder, uint32_t handle) {
  return folder + "/w" + std::to_string(handle) + ".sock";
}

// An exclusive lock on a tag's lock file: its descriptor, or -1 when another program holds it.
// The file is checked to be the one at the path once locked (a holder may remove it on its way
// out between our open and our lock).
int lock_tag(const std::string& path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    struct stat held {}, there {};
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
        held.st_ino == there.st_ino && S_ISREG(there.st_mode) && there.st_uid == getuid())
      return fd;
    close(fd);
  }
  return -1;
}

// Removes the window sockets of this tag that a gone program left (the tag is ours now).
void remove_leftovers() {
  DIR* d = opendir(g_folder.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    unsigned long handle = 0;
    char rest[8] = {};
    if (std::sscanf(e->d_name, "w%lu%7s", &handle, rest) != 2 || std::strcmp(rest, ".sock") != 0) continue;
    if ((handle >> kTagShift) != g_own_tag) continue;
    const std::string p = g_folder + "/" + e->d_name;
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(p.c_str());
  }
  closedir(d);
}

pid_t g_owner = 0;  // the program that took the tag (a forked copy leaves its files alone)

void at_exit() {
  if (getpid() != g_owner) return;
  watcher_stop();
  for (Listener& l : g_listeners) {
    close(l.fd);
    unlink(l.path.c_str());
  }
  g_listeners.clear();
  if (g_lock_fd >= 0) {
    unlink(g_lock_path.c_str());
    close(g_lock_fd);
    g_lock_fd = -1;
  }
}

bool take_tag() {
  if (g_own_tag) return true;
  if (g_tried) return false;
  g_tried = true;
  g_folder = user_runtime_folder();
  if (g_folder.empty()) return false;
  const uint32_t span = kLastTag - kFirstTag + 1;
  const uint32_t start = uint32_t(getpid()) % span;
  for (uint32_t i = 0; i < span; ++i) {
    const uint32_t tag = kFirstTag + (start + i) % span;
    const std::string path = lock_path(tag);
    const int fd = lock_tag(path);
    if (fd < 0) continue;
    g_lock_fd = fd;
    g_lock_path = path;
    g_own_tag = tag;
    remove_leftovers();
    g_owner = getpid();
    std::atexit(at_exit);
    return true;
  }
  return false;
}

// Reads or writes exactly `n` bytes on a non-blocking socket before `deadline` (real ms).
bool transfer(int fd, void* buf, size_t n, bool out, uint32_t deadline) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n) {
    const ssize_t r = out ? send(fd, p, n, MSG_NOSIGNAL) : recv(fd, p, n, 0);
    if (r > 0) {
      p += r;
      n -= size_t(r);
      continue;
    }
    if (r == 0 && !out) return false;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int32_t left = int32_t(deadline - real_ms());
    if (left <= 0) return false;
    pollfd pf{fd, short(out ? POLLOUT : POLLIN), 0};
    if (poll(&pf, 1, left) < 0 && errno != EINTR) return false;
  }
  return true;
}

bool message_travels(UINT msg) { return msg == WM_COPYDATA || (msg >= WM_USER && msg <= 0x7FFF); }

pid_t peer_pid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred ? cred.pid : -1;
}

int connect_to(HWND h);

// Whether `sender` is a window of the program `pid` (WM_COPYDATA names the window that sends it,
// and the receiver believes that only of the program the window belongs to).
bool window_of(HWND sender, pid_t pid) {
  if (pid <= 0) return false;
  if ((handle_value(sender) >> kTagShift) == g_own_tag) return pid == getpid() && win(sender);
  const int fd = connect_to(sender);
  if (fd < 0) return false;
  const bool same = peer_pid(fd) == pid;  // the program that listens for that window
  close(fd);
  return same;
}

// Answers one accepted connection to the window `hwnd`.
void serve_one(int fd, HWND hwnd) {
  if (!socket_peer_is_user(fd, getuid())) return;
  const uint32_t deadline = real_ms() + kRequestDeadlineMs;
  // The connection is taken: the sender now waits for the answer, however long the window takes.
  const uint32_t hello = kRemoteMagic;
  if (!transfer(fd, const_cast<uint32_t*>(&hello), sizeof hello, true, deadline)) return;
  RemoteRequest q;
  if (!transfer(fd, &q, sizeof q, false, deadline)) return;
  if (q.magic != kRemoteMagic || q.size > kRemoteMaxData || (q.kind != kRemoteQuery && q.kind != kRemoteSend)) return;
  std::vector<uint8_t> data(q.size);
  if (q.size && !transfer(fd, data.data(), q.size, false, deadline)) return;
  g_peer_seen = true;
  RemoteAnswer a;
  Window* w = win(hwnd);
  if (w && q.handle == handle_value(hwnd)) {
    if (q.kind == kRemoteQuery) {
      a.status = 1;
      std::snprintf(a.class_name, sizeof a.class_name, "%s", w->cls ? w->cls->name.c_str() : "");
    } else if (message_travels(q.msg) && (q.msg == WM_COPYDATA ? window_of(HWND(uint32_t(q.wparam)), peer_pid(fd))
                                                                 : q.size == 0)) {
      a.status = 1;
      if (q.msg == WM_COPYDATA) {
        COPYDATASTRUCT cd{DWORD_PTR(q.data_tag), DWORD(q.size), data.empty() ? nullptr : data.data()};
        a.result = send(hwnd, WM_COPYDATA, WPARAM(q.wparam), reinterpret_cast<LPARAM>(&cd));
      } else {
        a.result = send(hwnd, q.msg, WPARAM(q.wparam), LPARAM(q.lparam));
      }
    }
  }
  transfer(fd, &a, sizeof a, true, real_ms() + kRequestDeadlineMs);
}

// Connects to the window of another program named by `h`; -1 when it is not there. A socket
// whose program is gone is removed.
int connect_to(HWND h) {
  const uint32_t tag = handle_value(h) >> kTagShift;
  if (tag < kFirstTag || tag > kLastTag || tag == g_own_tag) return -1;
  const std::string folder = g_folder.empty() ? user_runtime_folder() : g_folder;
  if (folder.empty()) return -1;
  const std::string path = socket_path(folder, handle_value(h));
  sockaddr_un a;
  if (!local_socket_address(path, &a)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && socket_peer_is_user(fd, getuid())) return fd;
  const int err = errno;
  close(fd);
  if (err == ECONNREFUSED) {
    // Nobody listens: when nobody holds the tag either, its program is gone.
    const std::string lock = folder + "/t" + std::to_string(tag) + ".lock";
    const int lfd = lock_tag(lock);
    if (lfd >= 0) {
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
      unlink(lock.c_str());
      close(lfd);
    }
  }
  return -1;
}

// Sends a request and waits for its answer until the time-out, serving this program's own
// windows meanwhile. False when the window is not there, the time ran out or the peer went away.
bool exchange(HWND h, const RemoteRequest& q, const void* data, UINT timeout_ms, RemoteAnswer* a) {
  const int fd = connect_to(h);
  if (fd < 0) return false;
  g_peer_seen = true;
  const uint32_t start = real_ms();
  const auto left = [&]() -> int {
    if (timeout_ms >= 0x7FFFFFFFu) return 1000;
    const uint32_t spent = real_ms() - start;
    return spent >= timeout_ms ? 0 : int(std::min<uint32_t>(timeout_ms - spent, 1000));
  };
  // What goes out: the request, then its data; what comes in: the receiver's hello when it takes
  // the connection, then the answer.
  const auto* head = reinterpret_cast<const uint8_t*>(&q);
  const auto* body = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  const size_t total = sizeof q + q.size;
  constexpr size_t kHello = sizeof kRemoteMagic;
  uint8_t in[kHello + sizeof(RemoteAnswer)] = {};
  size_t got = 0;
  bool ok = false;
  for (;;) {
    if (got < kHello && real_ms() - start >= kHungMs) break;
    std::vector<pollfd> fds{{fd, short(POLLIN | (sent < total ? POLLOUT : 0)), 0}};
    if (g_nesting < kMaxNesting)
      for (const Listener& l : g_listeners) fds.push_back({l.fd, POLLIN, 0});
    int wait = left();
    if (wait == 0) break;
    if (got < kHello) wait = std::min<int>(wait, int(kHungMs));
    if (poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const short ev = fds[0].revents;
    if (ev & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t r = recv(fd, in + got, sizeof in - got, 0);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      if (r > 0) got += size_t(r);
      if (got >= kHello && std::memcmp(in, &kRemoteMagic, kHello) != 0) break;
      if (got == sizeof in) {
        std::memcpy(a, in + kHello, sizeof *a);
        ok = sent == total && a->magic == kRemoteMagic && a->status == 1;
        break;
      }
    } else if (sent < total && (ev & POLLOUT)) {
      const uint8_t* p = sent < sizeof q ? head + sent : body + (sent - sizeof q);
      const size_t n = sent < sizeof q ? sizeof q - sent : total - sent;
      const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (r > 0) sent += size_t(r);
    }
    bool incoming = false;
    for (size_t i = 1; i < fds.size(); ++i) incoming |= (fds[i].revents & POLLIN) != 0;
    if (incoming) remote_serve();
  }
  close(fd);
  return ok;
}

}  // namespace

HWND remote_handle_for(uint32_t local_id) {
  if (!take_tag()) return HWND(local_id);
  return HWND((g_own_tag << kTagShift) | local_id);
}

void remote_publish(HWND h) {
  if (!g_own_tag || (handle_value(h) >> kTagShift) != g_own_tag) return;
  const std::string path = socket_path(g_folder, handle_value(h));
  sockaddr_un a;
  if (!local_socket_address(path, &a)) return;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());  // left by a gone program of this tag: the tag's lock is ours
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  g_listeners.push_back(Listener{h, fd, path});
  watcher_start();
  watcher_sync();
}

void remote_unpublish(HWND h) {
  for (auto it = g_listeners.begin(); it != g_listeners.end(); ++it)
    if (it->hwnd == h) {
      close(it->fd);
      unlink(it->path.c_str());
      g_listeners.erase(it);
      if (g_listeners.empty()) watcher_stop();
      else watcher_sync();
      return;
    }
}

bool remote_window(HWND h, std::string* class_name) {
  RemoteRequest q;
  q.kind = kRemoteQuery;
  q.handle = handle_value(h);
  RemoteAnswer a;
  if (!exchange(h, q, nullptr, kQueryTimeoutMs, &a)) return false;
  if (class_name) *class_name = std::string(a.class_name, strnlen(a.class_name, sizeof a.class_name));
  return true;
}

bool remote_send(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT timeout_ms, DWORD_PTR* result) {
  if (!message_travels(msg)) return false;
  RemoteRequest q;
  q.kind = kRemoteSend;
  q.handle = handle_value(h);
  q.msg = msg;
  q.wparam = uint64_t(wp);
  const void* data = nullptr;
  if (msg == WM_COPYDATA) {
    const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cd || cd->cbData > kRemoteMaxData || (cd->cbData && !cd->lpData)) return false;
    q.data_tag = uint64_t(cd->dwData);
    q.size = cd->cbData;
    data = cd->lpData;
  } else {
    q.lparam = int64_t(lp);
  }
  RemoteAnswer a;
  if (!exchange(h, q, data, timeout_ms, &a)) return false;
  if (result) *result = DWORD_PTR(a.result);
  return true;
}

void remote_serve() {
  if (g_listeners.empty() || g_nesting >= kMaxNesting) return;
  ++g_nesting;
  // A copy: a window may go while its message is answered.
  const std::vector<Listener> listeners = g_listeners;
  for (const Listener& l : listeners) {
    for (int i = 0; i < 16; ++i) {
      const bool live = std::any_of(g_listeners.begin(), g_listeners.end(),
                                    [&](const Listener& x) { return x.fd == l.fd && x.hwnd == l.hwnd; });
      if (!live) break;
      const int c = accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) break;
      serve_one(c, l.hwnd);
      close(c);
    }
  }
  --g_nesting;
  if (g_watcher && g_watcher->pending.exchange(false)) watcher_tell('s');
}

bool remote_idle(uint32_t* due_in) {
  if (g_listeners.empty()) return false;
  std::vector<pollfd> fds;
  for (const Listener& l : g_listeners) fds.push_back({l.fd, POLLIN, 0});
  // The headless backend's waits are virtual: once a peer talks to this program, its idle waits
  // are real ones (bounded), so that the peer's messages are answered while it idles.
  int wait = 0;
  if (backend().is_headless()) {
    if (g_peer_seen) wait = int(std::min(*due_in, kHeadlessSliceMs));
  } else {
    // The watcher wakes the host backend's waits for the sockets; without it they wait in slices.
    if (!watcher_wakes()) *due_in = std::min(*due_in, kHostSliceMs);
  }
  if (poll(fds.data(), fds.size(), wait) <= 0) return false;
  remote_serve();
  return true;
}

}  // namespace wm
