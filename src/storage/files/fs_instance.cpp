// Copies of the program asking each other whether they hold a file (see fs_instance.h).
#include "storage/files/fs_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/user_folder.h"
#include "storage/files/fs_w.h"

namespace {

// Lets running copies of the program ask each other over local sockets whether one of them holds a
// file. fs_instance_held puts the question to this copy's own hold query first, then scans the
// endpoint folder and asks the other copies in turn until one reports a hold. On the answering
// side fs_instance_listen binds the endpoint, and fs_instance_poll has to be called regularly,
// since waiting requests are served only inside it. The query, the listening descriptor and the
// endpoint path are globals these calls share.
FsHoldQuery g_hold_query = nullptr;
int g_listen_fd = -1;
std::string g_endpoint;

constexpr int kConnectWaitMs = 100;
constexpr int kAnswerWaitMs = 250;
constexpr int kRequestWaitMs = 50;
constexpr char kMagic[4] = {'Q', '5', 'W', '1'};

std::string real_exe(pid_t pid) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is kept back for it.
  ssize_t n = readlink(link, buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

// An interrupted poll starts again with the full wait. A descriptor that reports only an error or
// hang-up gives false, because the requested event itself must have come.
bool wait_fd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & events);
  }
}

bool peer_credentials(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0;
}

// Asks one endpoint; -1 when it gives no believable answer.
int ask(const std::string& path, pid_t pid, const char* full_path, int access) {
  sockaddr_un a;
  if (!local_socket_address(path, &a)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int answer = -1;
  int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // A refused connection means the socket file exists but nobody listens on it. lstat looks at the
  // entry itself, so a symbolic link is not taken for a socket and stays.
  if (r != 0 && errno == ECONNREFUSED) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
  } else if (r == 0 || (errno == EINPROGRESS && wait_fd(fd, POLLOUT, kConnectWaitMs))) {
    ucred cred{};
    if (peer_credentials(fd, &cred) && cred.pid == pid && fs_instance_peer_is_copy(cred.pid, cred.uid)) {
      // The request is the magic, the access flag, the path length with its low byte first, and
      // the path. A path of 300 bytes (0x012C) sends 2C 01; answer_one adds 44 and 256 again and
      // waits for 307 bytes.
      std::string req(kMagic, 4);
      size_t n = std::min<size_t>(std::strlen(full_path), 1024);
      req += static_cast<char>(access ? 1 : 0);
      req += static_cast<char>(n & 0xFF);
      req += static_cast<char>(n >> 8);
      req.append(full_path, n);
      if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()) &&
          wait_fd(fd, POLLIN, kAnswerWaitMs)) {
        char c = 0;
        if (recv(fd, &c, 1, 0) == 1 && c >= 0 && c <= 2) answer = c;
      }
    }
  }
  close(fd);
  return answer;
}

bool counts_as_held(int answer, int access) { return answer == 1 || (answer == 0 && access != 0); }

void answer_one(int fd) {
  ucred cred{};
  if (!peer_credentials(fd, &cred) || cred.uid != getuid()) return;
  char buf[4 + 3 + 1024];
  size_t got = 0;
  // A stream may deliver the request in pieces: the seven header bytes are collected first, then
  // the target grows once by the path length.
  size_t want = 7;
  while (got < want) {
    if (!wait_fd(fd, POLLIN, kRequestWaitMs)) return;
    ssize_t n = recv(fd, buf + got, want - got, 0);
    if (n <= 0) return;
    got += static_cast<size_t>(n);
    if (got == 7 && want == 7) {
      if (std::memcmp(buf, kMagic, 4) != 0) return;
      size_t len = static_cast<uint8_t>(buf[5]) | (static_cast<size_t>(static_cast<uint8_t>(buf[6])) << 8);
      // Checked before the target grows, since the buffer has room for 1024 path bytes and recv
      // would write beyond it.
      if (len > 1024) return;
      want = 7 + len;
    }
  }
  std::string path(buf + 7, want - 7);
  // The access flag is not weighed here; the asking copy does that with counts_as_held.
  char c = static_cast<char>(fs_instance_local_answer(path.c_str()));
  send(fd, &c, 1, MSG_NOSIGNAL);
}

}  // namespace

std::string fs_instance_folder() { return user_runtime_folder(); }

bool fs_instance_peer_is_copy(pid_t pid, uid_t uid) {
  if (uid != getuid() || pid <= 0) return false;
  std::string mine = real_exe(getpid());
  return !mine.empty() && real_exe(pid) == mine;
}

void fs_set_hold_query(FsHoldQuery query) { g_hold_query = query; }

int fs_instance_local_answer(const char* full_path) {
  if (!g_hold_query || !full_path) return 2;
  int a = g_hold_query(full_path);
  return (a == 0 || a == 1) ? a : 2;
}

bool fs_instance_held(const char* full_path, int access) {
  if (!full_path) return false;
  if (counts_as_held(fs_instance_local_answer(full_path), access)) return true;
  std::string dir = fs_instance_folder();
  if (dir.empty()) return false;
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool held = false;
  while (!held) {
    dirent* e = readdir(d);
    if (!e) break;
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || !end || std::strcmp(end, ".sock") != 0 || pid == getpid()) continue;
    int a = ask(dir + "/" + e->d_name, static_cast<pid_t>(pid), full_path, access);
    held = a >= 0 && counts_as_held(a, access);
  }
  closedir(d);
  return held;
}

bool fs_instance_listen() {
  if (g_listen_fd >= 0) return true;
  std::string dir = fs_instance_folder();
  if (dir.empty()) return false;
  std::string path = dir + "/" + std::to_string(getpid()) + ".sock";
  sockaddr_un a;
  if (!local_socket_address(path, &a)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket file left under the same pid would make bind fail.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  g_listen_fd = fd;
  g_endpoint = path;
  return true;
}

void fs_instance_stop() {
  if (g_listen_fd < 0) return;
  close(g_listen_fd);
  unlink(g_endpoint.c_str());
  g_listen_fd = -1;
  g_endpoint.clear();
}

void fs_instance_poll() {
  if (g_listen_fd < 0) return;
  for (int i = 0; i < 16; ++i) {
    // The listening socket does not block, so this fails at once when nobody waits; the limit of
    // 16 keeps one call short.
    int c = accept4(g_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    answer_one(c);
    close(c);
  }
}
