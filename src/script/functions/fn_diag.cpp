// The diagnostic selector `BackDoor`: tuning and diagnostic switches of the player chosen by a
// first integer argument.
//
// Promises: any selector gives its default result when the values it needs do not follow; a
// selector outside 1..24 does nothing and gives 0; the memory budget never leaves 0..2^31-1;
// a cache limit outside the 16-bit range is pinned to it before the record cache clamps it.
// Selector 11 builds (non-zero) or drops (0) the variable-name index of the calling icon's file.
// Selector 12 asks the engine's event-selection queries (the event senders, their events, and the
// selection and arming of event responses). Selectors whose subsystem this build does not have
// (screen buffering and flashing, the bitmap cache, sound, the open-library table) give their
// default result and do nothing.
#include <algorithm>
#include <cstdint>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/vars/uservar.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"
#include "storage/records/recspace.h"

namespace {

void fn_backdoor(int argc, ExprValue* a, ExprValue* r) {
  int32_t sel = argc >= 1 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  const int n = argc - 1;  // values after the selector
  ExprValue* v = a + 1;
  const bool with_int = fn_arg_is_int(n, v, 0);
  switch (sel) {
    case 1: case 2: case 14: case 21: case 23: case 24: value_set_int(0, r); break;
    case 16: case 20: value_set_int(1, r); break;
    case 6: value_set_int(-1, r); break;
    case 3: {
      NodeId icon = with_int ? static_cast<NodeId>(value_int(&v[0])) : 0;
      value_set_int(with_int && node_is_valid(icon) && node_get_prop(icon, 0x2030308) != 0 ? 1 : 0, r);
      break;
    }
    case 5:
      if (with_int) rec_lru_set_limit(static_cast<int16_t>(std::clamp<int32_t>(value_int(&v[0]), INT16_MIN, INT16_MAX)));
      break;
    case 7: {
      if (n < 1) {
        value_set_int(0, r);
        break;
      }
      ExprValue c;
      int32_t add = 0;
      if (!value_copy(&c, &v[0])) {
        value_convert(&c, VT_INT);
        add = value_type(&c) == VT_INT ? value_int(&c) : 0;
        value_free(&c);
      }
      int64_t budget = std::clamp<int64_t>(int64_t{MemoryBudget} + add, 0, INT32_MAX);
      MemoryBudget = static_cast<int32_t>(budget);
      value_set_int(MemoryBudget, r);
      break;
    }
    case 11: {
      if (n != 1 || !with_int) break;
      const int32_t context = sysfn_context();
      const int slot = context ? node_slot(static_cast<NodeId>(context)) : vars_current_piece_slot();
      if (value_int(&v[0]) != 0)
        value_set_int(varindex_build(slot), r);
      else
        varindex_drop(slot);
      break;
    }
    case 22: value_set_int(with_int ? rec_file_count(value_int(&v[0])) : 0, r); break;
    case 12: engine_services().event_selection_query(n, v, r); break;
    case 13: fn_set_text(r, plugin_services().plux_installed_list()); break;
    default:
      if (sel < 1 || sel > 24) value_set_int(0, r);
      break;  // 4, 8-10, 15, 17-19: the empty text
  }
}

}  // namespace

void fn_diag_install() { sysfn_set_handler(kSysFnFirst + 126, fn_backdoor); }
