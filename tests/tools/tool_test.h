// What the tests of the command-line tools share: where the built programs are, running a command
// for its output and exit status, and a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace tooltest {

inline const std::string kBin = std::string(Q5W_BINARY_DIR) + "/bin/";

// Runs the shell command line `line` and reads what it writes into *out; answers the exit status,
// -1 when it did not exit.
inline int capture(const std::string& line, std::string* out) {
  out->clear();
  FILE* p = popen(line.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs `cmd` through the shell with standard error joined to standard output into *out; answers
// the exit status, -1 when the command did not exit.
inline int run(const std::string& cmd, std::string* out) { return capture(cmd + " 2>&1", out); }
// Runs `cmd` with its standard output thrown away and what it writes on standard error in *err.
inline int run_for_errors(const std::string& cmd, std::string* err) { return capture(cmd + " 2>&1 >/dev/null", err); }
inline std::string run(const std::string& cmd, int* status) {
  std::string out;
  *status = run(cmd, &out);
  return out;
}

// `s` as one word of a shell command, whatever characters it holds.
inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The whole of a file ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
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
  if (!dir.empty()) (void)!std::system(("rm -rf " + shell_quoted(dir)).c_str());
}

}  // namespace tooltest
