// The display icon's executor: the engine's flow messages handed to the presentation, which owns
// what a display icon shows.
#include "shell/display_exec.h"

#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "presentation/display/exwind.h"
#include "presentation/display/dispicon.h"
#include "storage/nodes/library.h"

namespace {
int32_t display_exec_shown(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  // Flag 1: shown again with the live sequence number the icon kept (a new one when it has none).
  // An icon without picture data shows nothing and takes no number.
  int data_slot = 0;
  const bool picture = resolve_linked_icon_data(m.icon, &data_slot) != 0;
  int s = (m.flags & 1) ? seq_of_icon(m.icon) : 0;
  if (!s && picture) s = seq_next();
  if (picture) seq_set_bits(m.icon, s);
  display_icon_run(m.icon, uint16_t(s));
  return 0;
}
}  // namespace

void display_executor_install() {
  flow_register_executor(kKindDisplay, display_exec_shown);
  // The window-state module keeps the display list, palette and focus with the user records.
  if (ModuleSlot* s = module_slot(kExwindModuleSlot)) s->handler = exwind_module_request;
}
