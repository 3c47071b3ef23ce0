// The browser hand-off: a whitelist of schemes, then posix_spawnp with a fixed argument vector.
#include "platform/core/browser.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool scheme_allowed(const char* address) {
  std::string scheme;
  for (const char* p = address; *p && *p != ':'; ++p) {
    if (!std::isalpha(static_cast<unsigned char>(*p))) return false;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  if (address[scheme.size()] != ':') return false;
  return scheme == "http" || scheme == "https" || scheme == "file";
}

// Browsers started earlier are reaped here once they have ended, so none is left a zombie.
std::vector<pid_t>& started() {
  static std::vector<pid_t> pids;
  return pids;
}
void reap_ended() {
  auto& pids = started();
  for (size_t i = 0; i < pids.size();) {
    int st = 0;
    if (waitpid(pids[i], &st, WNOHANG) != 0) {
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace

int32_t browser_open(const char* address) {
  if (!address || !scheme_allowed(address)) return kBrowserNone;
  reap_ended();
  std::string program;
  if (const char* b = std::getenv("BROWSER")) program = std::string(b).substr(0, std::strcspn(b, ":"));
  if (program.empty()) program = "xdg-open";
  std::string arg = address;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return kBrowserNone;
  started().push_back(pid);
  return 0;
}
