// Fuzz target: arbitrary bytes restored as a saved variable store and as a saved watch block.
//
// Input: byte 0 even: a variable store: 32 bytes of saved state, u16 n and n bytes of the values
// block, u16 tag and u16 m and m bytes of one container field, the rest as the symbol snapshot's
// hash block. Byte 0 odd: the rest is a watch block (also run through the byte-order converter).
// A restore that succeeds is read back, saved again and purged.
#include <cstdint>
#include <cstring>
#include <vector>

#include "script/vars/varstore.h"
#include "foundation/taglist.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/vars/track.h"
#include "script/vars/var_module.h"
#include "script/vars/varsave.h"
#include "storage/files/fsp.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  std::vector<uint8_t> take(size_t k) {
    k = k < n ? k : n;
    std::vector<uint8_t> r(p, p + k);
    p += k;
    n -= k;
    return r;
  }
  uint16_t u16() {
    std::vector<uint8_t> b = take(2);
    b.resize(2, 0);
    return le::u16(b.data());
  }
};

void put_block(int16_t number, const std::vector<uint8_t>& bytes) {
  if (number <= 0) return;
  MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
  if (!h) return;
  if (rec_block_write(uint16_t(number), h, uint32_t(bytes.size())) == 0)
    rec_release(rec_id(kUserRecordsSlot, uint16_t(number)), 0);
  else
    mem_free_handle(h);
}

void fuzz_vars(Reader r) {
  ModuleRequest fresh{kModFresh, 0, nullptr};
  uint8_t resume[kVarResumeSize] = {};
  fresh.resume = resume;
  if (var_module_handler(&fresh) != 0) return;
  VarStoreState live = varstore_rt().state;
  std::vector<uint8_t> state = r.take(kVarResumeSize);
  state.resize(kVarResumeSize, 0);
  VarStoreState s;
  varstore_state_read(state.data(), &s);
  s.values = live.values;
  s.containers = live.containers;
  s.sym_hash = live.sym_hash;
  s.sym_pool = live.sym_pool;
  put_block(s.values, r.take(r.u16()));
  uint16_t tag = r.u16();
  std::vector<uint8_t> field = r.take(r.u16());
  if (tag && !field.empty() && field.size() <= kTagMaxEntry)
    (void)urec_set_field(uint16_t(s.containers), tag, field.data(), uint32_t(field.size()));
  std::vector<uint8_t> rest = r.take(r.n);
  put_block(s.sym_hash, rest);
  put_block(s.sym_pool, rest);
  varstore_state_write(s, resume);
  ModuleRequest restore{kModRestore, kVarModuleTag, resume};
  if (var_module_handler(&restore) == 0) {
    for (uint32_t i = 1; i <= varstore_count(); ++i) {
      const uint8_t* e = varstore_entry(i);
      ExprValue v;
      var_get(varentry_key(e), varentry_id(e), 0, &v);
      TextLock t(&v);
      volatile size_t n = std::strlen(t.get());
      (void)n;
    }
    ModuleRequest save{kModSave, kVarModuleTag, resume};
    (void)var_module_handler(&save);
  }
  ModuleRequest purge{kModPurge, 0, nullptr};
  (void)var_module_handler(&purge);
}

void fuzz_watches(Reader r) {
  std::vector<uint8_t> block = r.take(r.n);
  if (track_load_block(block.data(), uint32_t(block.size())) == 0) {
    for (int kind : {1, 2, 8, 12, 16}) track_notify(kind, 0x10011);
    track_notify_masked(5, 0);
    track_settle();
  }
  track_reset();
  (void)tracking_block_swap(block.data(), uint32_t(block.size()), 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  record_tables_alloc();
  if (symdict_create()) return 0;
  sysfn_table_build();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  list_registry_init();
  if (urec_open(nullptr) != 0) return 0;
  Reader r{data + 1, size - 1};
  if (data[0] & 1)
    fuzz_watches(r);
  else
    fuzz_vars(r);
  urec_close();
  list_registry_free();
  return 0;
}
