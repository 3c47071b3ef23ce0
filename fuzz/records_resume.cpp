// Fuzz target: arbitrary bytes as the user records file of a resuming piece.
//
// A small resuming piece (a calculation, a wait, a decision, a framework page) is built once.
// Each input is written as its records file and the piece is opened with it: whatever the records
// hold, the piece must open (damaged records are set aside and the run starts afresh); a refusal
// stops the target. The run is then stepped a little, saved and closed.
// With Q5W_FUZZ_SEED_OUT set, the start-up also writes the records of one saved run there (a seed).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/flow/piece.h"
#include "engine/kernel/flow.h"

#include "engine_piece.h"

namespace {

std::string g_piece_path, g_records;
FileSpec* g_piece = nullptr;
FileSpec* g_records_spec = nullptr;

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void step_save_close() {
  for (int i = 0; i < 20 && !flow_step(); ++i) {
  }
  (void)ex_save_resume(1);
  close_piece(0);
}

bool start() {
  engine_fuzz_start();
  PieceDescription d;
  std::string err;
  if (!piece_icon_set_field(&d.root, "resume", 1, &err)) return false;
  PieceIcon wait = node(kKindWait, "W");
  (void)piece_icon_set_field(&wait, "on_key", 1, &err);
  PieceIcon count = node(kKindCalc, "Count");
  count.code.push_back(PieceCode{1001, true, "visits := visits + 1", 0});  // its attached calculation
  count.flag20 = 1;
  PieceIcon f = node(kKindFramework, "F", {node(kKindMap, "Page")});
  f.entry_pane.push_back(node(kKindCalc, "In"));
  d.root.type = kKindMap;
  d.root.title = "Main";
  d.root.children = {count, wait, node(kKindDecision, "D", {node(kKindCalc, "A"), node(kKindCalc, "B")}), f};
  PieceVariable visits;
  visits.name = "visits";
  d.variables.push_back(visits);
  const std::string base = "/tmp/q5w-fuzz-records-" + std::to_string(getpid());
  g_piece_path = base + ".q5r";
  g_records = base + ".rec";
  std::atexit([] {
    for (const std::string& p : {g_piece_path, g_records, g_records + ".bad"}) std::remove(p.c_str());
  });
  if (piece_build(d, g_piece_path.c_str(), &err) != 0) return false;
  if (fsp_new_from_path(windows_path_for_host_argument(g_piece_path).c_str(), &g_piece)) return false;
  if (fsp_new_from_path(windows_path_for_host_argument(g_records).c_str(), &g_records_spec)) return false;
  if (const char* out = std::getenv("Q5W_FUZZ_SEED_OUT")) {
    std::remove(g_records.c_str());
    if (open_piece(g_piece, g_records_spec, 0) != 0) return false;
    step_save_close();
    std::rename(g_records.c_str(), out);
  }
  return true;
}

bool g_ready = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ready = start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ready) return 0;
  std::remove((g_records + ".bad").c_str());
  if (!write_file(g_records, data, size)) return 0;
  const int32_t e = open_piece(g_piece, g_records_spec, 0);
  if (e != 0) {
    std::fprintf(stderr, "a readable piece was refused over its records: error %d\n", int(e));
    std::abort();
  }
  step_save_close();
  return 0;
}
