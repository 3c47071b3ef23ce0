// The player at rest in an interaction: plays a piece whose interaction waits with buttons, hot
// spots and a running time limit whose clock dial is shown, in a real window (SDL's dummy video
// driver), for a few seconds and measures the processor time it takes.
// Prints "RATIO interaction_idle_cpu_percent_of_core <percent>" (the bar: below 0.5).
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

PieceIcon response(int type, const char* title, int left) {
  PieceIcon r;
  r.type = 8;
  r.subtype = type;
  r.title = title;
  std::string err;
  if (type == 3 || type == 7) {
    (void)piece_icon_set_field(&r, "left", left, &err);
    (void)piece_icon_set_field(&r, "top", 20, &err);
    (void)piece_icon_set_field(&r, "right", left + 80, &err);
    (void)piece_icon_set_field(&r, "bottom", 44, &err);
  }
  return r;
}

bool build(const std::string& path) {
  if (!fsp_manager_exists()) (void)!fsp_manager_create();
  record_tables_alloc();
  world_init();
  script_init();
  PieceDescription d;
  d.root.type = 6;
  d.root.title = "Idle";
  std::string err;
  PieceIcon q;
  q.type = 4;
  q.title = "Question";
  q.children.push_back(response(7, "Yes", 20));
  q.children.push_back(response(7, "No", 120));
  q.children.push_back(response(3, "Spot", 220));
  q.children.push_back(response(3, "Other spot", 320));
  PieceIcon limit = response(9, "A minute", 0);
  (void)piece_icon_set_field(&limit, "show_clock", 1, &err);
  limit.props.push_back({7, {0x2c, 0x01, 0xc8, 0x00}});  // the dial at (300, 200)
  limit.code.push_back(PieceCode{1009, false, "60", 0});
  q.children.push_back(limit);
  d.root.children.push_back(q);
  return piece_build(d, path.c_str(), &err) == 0;
}

}  // namespace

int main() {
  const std::string dir = self_dir();
  const std::string player = dir + "/../bin/q5w";
  const std::string tmp = "/tmp/q5w-bench-idle-interact-" + std::to_string(getpid());
  const std::string waiting = tmp + ".q5r";
  if (!build(waiting)) {
    std::fprintf(stderr, "bench_idle_interact: the piece could not be built\n");
    return 1;
  }
  const std::string home = "XDG_CONFIG_HOME=" + tmp + "-home";
  double percent = 0;
  if (!bench_process::cpu_percent_at_rest(player, waiting, home, &percent)) {
    std::fprintf(stderr, "bench_idle_interact: %s does not start\n", player.c_str());
    return 1;
  }
  std::remove(waiting.c_str());
  (void)!std::system(("rm -rf " + tmp + "-home").c_str());
  std::printf("RATIO interaction_idle_cpu_percent_of_core %.3f\n", percent);
  return 0;
}
