// Fuzz target: arbitrary bytes restored as the engine modules' saved state in the user records.
//
// A small piece (maps, a decision, a wait, a framework) is built once and its run started. Input:
// byte 0 picks the module slot (1..23), u16 n and n bytes are that module's block, the rest is
// the user-records block the module names (call stack, icon log, jump queue, tasks, run words,
// erased ranges, container records: every one is written to each number the block may name).
// A restore that succeeds is saved again and the kernel is stepped a little; then the run starts
// afresh.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "storage/records/urec.h"

#include "engine_piece.h"

namespace {

bool g_ready = false;

bool start() {
  engine_fuzz_start();
  PieceDescription d;
  PieceIcon wait = node(kKindWait, "W");
  std::string err;
  (void)piece_icon_set_field(&wait, "on_key", 1, &err);
  PieceIcon f = node(kKindFramework, "F", {node(kKindMap, "Page")});
  f.entry_pane.push_back(node(kKindCalc, "In"));
  d.root = node(kKindMap, "Main", {node(kKindDecision, "D", {node(kKindCalc, "A"), wait}), f, node(kKindCalc, "E")});
  return engine_fuzz_open(d, "engine");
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
  // The block numbers the modules keep lie in their first bytes, at the kernel's offsets, at 4
  // and 6 (interaction records) and at 8 and 10 (hot keys).
  for (size_t off : {size_t(0), size_t(2), size_t(4), size_t(6), size_t(8), size_t(10), size_t(20), size_t(28),
                     size_t(34)}) {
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
