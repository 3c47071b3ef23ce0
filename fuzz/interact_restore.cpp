// Fuzz target: arbitrary bytes restored as the interactions' saved state: the judging module's
// block (kept events and each interaction's judging state) or the armed event responses.
//
// A small piece (an interaction with event responses and a button) is built once and its run
// started. Input: byte 0 even: the rest is the judging module's user-records block; odd: the rest
// is the block of armed event responses. A restore is saved again and the kernel is stepped a
// little; then the run starts afresh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/icons/icons.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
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
constexpr int kJudgeSlot = 6;

PieceIcon node(int kind, const char* title, std::vector<PieceIcon> children = {}) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  i.children = std::move(children);
  return i;
}

bool start() {
  platform_start_headless();
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  record_tables_alloc();
  world_init();
  script_init();
  timed_tasks_init();
  varstore_functions_install();
  icons_register_builtin();
  engine_services_install();
  interact_install();
  EngineServices quiet = engine_services();
  quiet.error_box = [](int, const char*) { return 2; };
  services_install(quiet);
  std::string err;
  PieceIcon by_name = node(kKindCalc, "Timer");
  by_name.subtype = kRespEvent;
  (void)piece_event_selections({{"Plux Timer", 0, {"Done"}}}, &by_name, &err);
  PieceIcon button = node(kKindCalc, "Go");
  button.subtype = kRespButton;
  for (const char* f : {"right", "bottom"}) (void)piece_icon_set_field(&button, f, 40, &err);
  PieceDescription d;
  d.root = node(kKindMap, "Main", {node(kKindInteraction, "Q", {by_name, button}), node(kKindCalc, "E")});
  const std::string path = "/tmp/q5w-fuzz-interact-" + std::to_string(getpid()) + ".q5r";
  if (piece_build(d, path.c_str(), &err) != 0) return false;
  FileSpec* spec = nullptr;
  if (fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec)) return false;
  RecordOpenRequest req;
  req.spec = spec;
  req.slot = 1;
  req.kind = kKindPiece;
  vars_set_current_piece_slot(1);
  const bool ok = rec_file_open(req) == 0 && world_attach(1) == 0;
  std::remove(path.c_str());
  return ok && ex_start_records(nullptr) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ready = start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ready || size < 1) return 0;
  for (int i = 0; i < 20 && !flow_step(); ++i) {
  }
  const uint8_t* rest = data + 1;
  const uint32_t n = uint32_t(size - 1);
  if (data[0] & 1) {
    MemHandle h = n ? mem_handle_from_bytes(rest, n) : MemHandle{};
    events_restore_armed(h, n);
    uint32_t saved = 0;
    if (MemHandle s = events_save_armed(&saved)) mem_free_handle(s);
  } else {
    uint8_t block[kModuleBufferBytes] = {};
    static const uint16_t number = rec_block_new();  // one block, written anew each time
    le::put16(block, number);
    if (number) (void)ublock_write(number, rest, n);
    ModuleRequest r{kModRestore, 6, block};
    if (ex_send_request(kJudgeSlot, &r) == 0) {
      ModuleRequest s{kModSave, 6, block};
      (void)ex_send_request(kJudgeSlot, &s);
    }
  }
  for (int i = 0; i < 20 && !flow_step(); ++i) {
  }
  ex_release_modules();
  (void)ex_start_records(nullptr);
  return 0;
}
