// What the tests of the command-line tools share: where the built programs are, running a command
// for its output and exit status, and a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace tooltest {

inline const std::string kBin = std::string(Q5W_BINARY_DIR) + "/bin/";

// Runs `cmd` through the shell with standard error joined to standard output into *out; answers
// the exit status, -1 when the command did not exit.
inline int run(const std::string& cmd, std::string* out) {
  out->clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
inline std::string run(const std::string& cmd, int* status) {
  std::string out;
  *status = run(cmd, &out);
  return out;
}

// True when every named program was built.
inline bool built(std::initializer_list<const char*> programs) {
  for (const char* p : programs)
    if (access((kBin + p).c_str(), X_OK) != 0) return false;
  return true;
}

// A new folder under /tmp named after `prefix` (without a closing slash), or "" when none can be made.
inline std::string make_temp_dir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}
inline void remove_dir(const std::string& dir) {
  if (!dir.empty()) (void)!std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace tooltest
