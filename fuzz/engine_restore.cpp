// Fuzz target: arbitrary bytes restored as the engine modules' saved state in the user records.
//
// A small piece (maps, a decision, a wait, a framework) is built once and its run started. Input:
// byte 0 picks the module slot (1..23), u16 n and n bytes are that module's block, the rest is
// the user-records block the module names (call stack, icon log, jump queue, tasks, run words,
// erased ranges, container records: every one is written to each number the block may name).
// A restore that succeeds is saved again and the kernel is stepped a little; then the run starts
// afresh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/icons/icons.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/timedtask.h"
#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"

namespace {

bool g_ready = false;

PieceIcon node(int kind, const char* title, std::vector<PieceIcon> children = {}) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  i.children = std::move(children);
  return i;
}

bool start() {
  platform_start_headless();  // the engine reads the clock and the message queue
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  record_tables_alloc();
  world_init();
  script_init();
  timed_tasks_init();
  varstore_functions_install();
  icons_register_builtin();
  engine_services_install();
  // The run-time error box would wait for the user: here every box is answered at once.
  EngineServices quiet = engine_services();
  quiet.error_box = [](int, const char*) { return 2; };
  services_install(quiet);
  PieceDescription d;
  PieceIcon wait = node(kKindWait, "W");
  std::string err;
  (void)piece_icon_set_field(&wait, "on_key", 1, &err);
  PieceIcon f = node(kKindFramework, "F", {node(kKindMap, "Page")});
  f.entry_pane.push_back(node(kKindCalc, "In"));
  d.root = node(kKindMap, "Main", {node(kKindDecision, "D", {node(kKindCalc, "A"), wait}), f, node(kKindCalc, "E")});
  const std::string path = "/tmp/q5w-fuzz-engine-" + std::to_string(getpid()) + ".q5r";
  if (piece_build(d, path.c_str(), &err) != 0) return false;
  FileSpec* spec = nullptr;
  if (fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec)) return false;
  RecordOpenRequest req;
  req.spec = spec;
  req.slot = 1;
  req.kind = kKindPiece;
  vars_set_current_piece_slot(1);
  const bool ok = rec_file_open(req) == 0 && world_attach(1) == 0;
  std::remove(path.c_str());  // the open file stays readable
  return ok && ex_start_records(nullptr) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ready = start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ready || size < 3) return 0;
  const int slot = 1 + data[0] % kModuleSlots;
  const size_t n = std::min<size_t>(le::u16(data + 1), std::min<size_t>(size - 3, kModuleBufferBytes));
  uint8_t block[kModuleBufferBytes] = {};
  std::memcpy(block, data + 3, n);
  const uint8_t* rest = data + 3 + n;
  const size_t rest_n = size - 3 - n;
  // The block numbers the modules keep lie in their first bytes and at the kernel's offsets.
  for (size_t off : {size_t(0), size_t(2), size_t(20), size_t(28), size_t(34)}) {
    if (off + 2 > n) continue;
    const uint16_t number = le::u16(block + off);
    if (number >= 2 && number < 64) (void)ublock_write(number, rest, uint32_t(rest_n));
  }
  ModuleRequest r{kModRestore, int16_t(n), block};
  if (ex_send_request(slot, &r) == 0) {
    ModuleRequest s{kModSave, int16_t(n), block};
    (void)ex_send_request(slot, &s);
    flow_set_suspended(false);
    for (int i = 0; i < 20 && !flow_step(); ++i) {
    }
  }
  ex_release_modules();
  (void)ex_start_records(nullptr);
  return 0;
}
