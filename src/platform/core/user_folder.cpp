// The per-user endpoint folder and the peer check (see user_folder.h).
#include "platform/core/user_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
// Makes a folder only its owner can enter, fills in local socket addresses and asks the kernel
// which user holds the other end of a socket. The check uses lstat, so a symbolic link fails
// S_ISDIR.
bool folder_is_private(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}
}  // namespace

std::string user_runtime_folder() {
  std::string dir;
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  if (x && x[0] == '/') dir = std::string(x) + "/q5w";
  else dir = "/tmp/q5w-" + std::to_string(getuid());
  // The result is ignored because the folder may already exist; the check below decides.
  mkdir(dir.c_str(), 0700);
  return folder_is_private(dir) ? dir : std::string();
}

bool socket_peer_is_user(int fd, uid_t user) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == user;
}

bool local_socket_address(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // Equality is refused too, since the terminating zero needs a byte.
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}
