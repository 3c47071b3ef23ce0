// Start-up of the script language (see script_init.h).
#include "script/script_init.h"

#include "foundation/services.h"
#include "script/lang/expr.h"
#include "script/vars/uservar.h"
#include "script/vars/varstore.h"
#include "script/lang/listval.h"
#include "script/functions/sysfn.h"
#include "script/lang/symdict.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "storage/records/swap.h"

namespace {
// Code blocks kept in icon properties: converted in place between byte orders (direction 1
// incoming, 0 outgoing).
int32_t swap_code_block(uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) {
  return code_swap(data, length, direction == 1);
}
// Watch blocks kept in icon properties.
int32_t swap_watch_block(uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) {
  return tracking_block_swap(data, length, direction);
}
}  // namespace

void script_converters_install() {
  ScriptServices s = script_services();
  s.swap_code_block = swap_code_block;
  s.swap_tracking_block = swap_watch_block;
  services_install(s);
}

void script_services_install() {
  ScriptServices s;
  s.swap_code_block = swap_code_block;
  s.swap_tracking_block = swap_watch_block;
  s.current_piece_slot = vars_current_piece_slot;
  s.varindex_load = varindex_load;
  s.varindex_drop = varindex_drop;
  services_install(s);
}

int script_init() {
  script_services_install();
  return symdict_create() == 0 && list_registry_init() && sysfn_table_build() && sysvar_table_build();
}
