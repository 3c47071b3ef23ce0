// Fuzz target: arbitrary bytes restored as the interactions' saved state: the judging module's
// block (kept events, the word sets of incremental entries and, in records of an earlier form,
// each interaction's judging state) or the armed event responses.
//
// A small piece (an interaction with event responses and a button) is built once and its run
// started. Input: byte 0 even: the rest is the judging module's user-records block; odd: the rest
// is the block of armed event responses. A restore is saved again and the kernel is stepped a
// little; then the run starts afresh.
#include <cstdint>
#include <cstring>
#include <string>

#include "build/interactbuild.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "storage/records/urec.h"

#include "engine_piece.h"

namespace {

bool g_ready = false;
constexpr int kJudgeSlot = 6;

bool start() {
  engine_fuzz_start(interact_install);
  std::string err;
  PieceIcon by_name = node(kKindCalc, "Timer");
  by_name.subtype = kRespEvent;
  (void)piece_event_selections({{"Plux Timer", 0, {"Done"}}}, &by_name, &err);
  PieceIcon button = node(kKindCalc, "Go");
  button.subtype = kRespButton;
  for (const char* f : {"right", "bottom"}) (void)piece_icon_set_field(&button, f, 40, &err);
  PieceDescription d;
  d.root = node(kKindMap, "Main", {node(kKindInteraction, "Q", {by_name, button}), node(kKindCalc, "E")});
  return engine_fuzz_open(d, "interact");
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
