// The player at rest and its memory: plays a piece that waits for input in a real window (SDL's
// dummy video driver) for a few seconds and measures the processor time it takes, then plays a
// 640x480 digital movie of 30 frames a second with its sound in the window (SDL's dummy video and
// audio drivers: the sound is mixed and taken at the real rate) and measures the same, then plays
// the demo piece headless to its end and takes its peak resident memory.
// Prints "RATIO idle_cpu_percent_of_core <percent>" (the bar: below 0.5),
// "RATIO movie_cpu_percent_of_core <percent>" (the bar: below 30, for the release player),
// "RATIO sound_cpu_percent_of_core <percent>" (a piece waiting while a sound icon's sound plays
// in the window, SDL's dummy audio driver taking it at the real rate; the bar: below 2) and
// "RATIO demo_peak_rss_mb <megabytes>" (the bar: below 30, for the release player).
// The movie is made here by the build's movie generator: MPEG-1 with MPEG audio, a still scene
// with a moving part and the frame number changing, a key frame every 12 frames, ten seconds.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

  // 2. A movie with sound playing in the window.
  const std::string movie_dir = tmp + "-movie";
  mkdir(movie_dir.c_str(), 0700);
  const std::string movie_piece = movie_dir + "/movie.q5r";
  {
    int status = 0;
    const pid_t gen = spawn(dir + "/../tools/build/moviegen/q5w_moviegen",
                            {movie_dir + "/idle-movie.mpg", "--video", "mpeg1video", "--size", "640x480", "--frames", "300",
                             "--rate", "30", "--audio", "mp2", "--tone", "440", "--still"},
                            {});
    waitpid(gen, &status, 0);
    const std::string yaml = movie_dir + "/movie.yaml";
    std::ofstream y(yaml);
    y << "kind: piece\nroot:\n  kind: map\n  title: \"Movie\"\n  children:\n"
         "    - {kind: movie, title: \"Movie\", fields: {play_mode: 1}, movie: {external: idle-movie.mpg}}\n"
         "    - {kind: wait, title: \"Until a key\", fields: {on_key: 1}}\n";
    y.close();
    const pid_t pack = spawn(dir + "/../bin/q5pack", {yaml, "-o", movie_piece}, {});
    waitpid(pack, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "bench_idle: the movie piece could not be packed\n");
      return 1;
    }
  }
  double movie_percent = 0;
  if (!bench_process::cpu_percent_at_rest(player, movie_piece, home, &movie_percent, {"SDL_AUDIODRIVER=dummy"})) {
    std::fprintf(stderr, "bench_idle: %s does not start\n", player.c_str());
    return 1;
  }
  std::printf("RATIO movie_cpu_percent_of_core %.3f\n", movie_percent);
  for (const char* f : {"/idle-movie.mpg", "/movie.yaml", "/movie.q5r"}) std::remove((movie_dir + f).c_str());
  rmdir(movie_dir.c_str());

  // 3. A piece that waits while a sound icon's sound plays (a minute's tone, going on at once).
  {
    const std::string yaml = tmp + "-sound.yaml", piece = tmp + "-sound.q5r";
    std::ofstream y(yaml);
    y << "kind: piece\nroot:\n  kind: map\n  title: \"Sound\"\n  children:\n"
         "    - {kind: sound, title: \"Tone\", fields: {concurrency: 1}, sound: {tone: {hz: 440, ms: 60000}}}\n"
         "    - {kind: wait, title: \"Until a key\", fields: {on_key: 1}}\n";
    y.close();
    int status = 0;
    const pid_t pack = spawn(dir + "/../bin/q5pack", {yaml, "-o", piece}, {});
    waitpid(pack, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "bench_idle: the sound piece could not be packed\n");
      return 1;
    }
    double sound_percent = 0;
    if (!bench_process::cpu_percent_at_rest(player, piece, home, &sound_percent, {"SDL_AUDIODRIVER=dummy"})) {
      std::fprintf(stderr, "bench_idle: %s does not start\n", player.c_str());
      return 1;
    }
    std::printf("RATIO sound_cpu_percent_of_core %.3f\n", sound_percent);
    std::remove(yaml.c_str());
    std::remove(piece.c_str());
  }

  // 4. The demo piece played headless to its end: the peak resident memory.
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
