// What the benchmarks that run the player as a process of its own share: the folder of the
// benchmark program, starting a program with extra environment entries, and a process's
// processor time.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

inline std::string self_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  return p.substr(0, p.find_last_of('/'));
}

inline pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> all = env;
  for (char** e = environ; *e; ++e) all.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
  return pid;
}

// Processor time of a running process in clock ticks (user + system).
inline long cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// Plays a piece in a real window (SDL's dummy video driver), lets start-up settle for two seconds,
// then gives the processor time it takes over five seconds in percent of one core (-1 when it
// cannot be read); false when the player does not start.
// `env` holds further environment entries.
inline bool cpu_percent_at_rest(const std::string& player, const std::string& piece, const std::string& home_env,
                                double* percent, const std::vector<std::string>& env = {}) {
  std::vector<std::string> all{"SDL_VIDEODRIVER=dummy", "Q5W_BACKEND=sdl", home_env};
  all.insert(all.end(), env.begin(), env.end());
  pid_t pid = spawn(player, {piece}, all);
  if (!pid) return false;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long t0 = cpu_ticks(pid);
  const auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long t1 = cpu_ticks(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  *percent = t0 < 0 || t1 < 0 ? -1 : 100.0 * double(t1 - t0) / double(sysconf(_SC_CLK_TCK)) / wall;
  return true;
}

}  // namespace bench_process
