// The player at rest and its memory: plays a piece that waits for input in a real window (SDL's
// dummy video driver) for a few seconds and measures the processor time it takes, then plays the
// demo piece headless to its end and takes its peak resident memory.
// Prints "RATIO idle_cpu_percent_of_core <percent>" (the bar: below 0.5) and
// "RATIO demo_peak_rss_mb <megabytes>" (the bar: below 30, for the release player).
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build/piecebuild.h"
#include "storage/files/fsp.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"
#include "script/script_init.h"

#include "process.h"

namespace {

using bench_process::cpu_ticks;
using bench_process::self_dir;
using bench_process::spawn;

bool build(const std::string& path) {
  if (!fsp_manager_exists()) (void)!fsp_manager_create();
  record_tables_alloc();
  world_init();
  script_init();
  PieceDescription d;
  d.root.type = 6;
  d.root.title = "Idle";
  PieceIcon wait;
  wait.type = 7;
  wait.title = "Until a key";
  std::string err;
  if (!piece_icon_set_field(&wait, "on_key", 1, &err)) return false;
  d.root.children.push_back(wait);
  return piece_build(d, path.c_str(), &err) == 0;
}

}  // namespace

int main() {
  const std::string dir = self_dir();
  const std::string player = dir + "/../bin/q5w";
  const std::string tmp = "/tmp/q5w-bench-idle-" + std::to_string(getpid());
  const std::string waiting = tmp + "-wait.q5r";
  if (!build(waiting)) {
    std::fprintf(stderr, "bench_idle: the piece could not be built\n");
    return 1;
  }
  const std::string home = "XDG_CONFIG_HOME=" + tmp + "-home";

  // 1. At rest in a real window.
  double percent = 0;
  if (!bench_process::cpu_percent_at_rest(player, waiting, home, &percent)) {
    std::fprintf(stderr, "bench_idle: %s does not start\n", player.c_str());
    return 1;
  }
  std::printf("RATIO idle_cpu_percent_of_core %.3f\n", percent);

  // 2. The demo piece played headless to its end: the peak resident memory.
  // The benchmark lives in build/<kind>/bench/ of the source tree.
  const std::string source = dir + "/../../../demo/demo.yaml";
  const std::string demo = tmp + "-demo.q5r";
  const std::string script = tmp + "-demo-script.txt";
  {
    std::ofstream s(script);
    s << "at 300 key Space\nat 2000 close\n";
  }
  int status = 0;
  pid_t pack = spawn(dir + "/../bin/q5pack", {source, "-o", demo}, {});
  waitpid(pack, &status, 0);
  const pid_t pid = spawn(player, {demo}, {"Q5W_BACKEND=headless", "Q5W_SCRIPT=" + script, home});
  struct rusage use {};
  wait4(pid, &status, 0, &use);
  std::printf("RATIO demo_peak_rss_mb %.1f\n", double(use.ru_maxrss) / 1024.0);
  std::remove(waiting.c_str());
  std::remove(demo.c_str());
  std::remove(script.c_str());
  return 0;
}
