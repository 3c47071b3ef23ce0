// Start-up of the script language (see script_init.h).
#include "script/script_init.h"

#include "script/expr.h"
#include "script/listval.h"
#include "script/sysfn.h"
#include "script/symdict.h"
#include "script/sysvar.h"
#include "storage/swap.h"

namespace {
// Code blocks kept in icon properties: converted in place between byte orders (direction 1
// incoming, 0 outgoing).
int32_t swap_code_block(uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) {
  return code_swap(data, length, direction == 1);
}
}  // namespace

void code_swap_register() { swap_register_hook(SwapHook::kCodeBlock, swap_code_block); }

int script_init() {
  return symdict_create() == 0 && list_registry_init() && sysfn_table_build() && sysvar_table_build();
}
