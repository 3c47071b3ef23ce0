// The sound icon's executor: the flow kernel hands the sound icon's enter message to the sound
// module, which holds the flow (state 2) while a waiting sound plays and lets a sound icon that
// waits for the previous sound (state 10) go on when that sound ends.
#include "shell/display_exec.h"

#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "media/sound.h"

namespace {
int32_t sound_icon_exec(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  return sound_exec(m.icon);
}
}  // namespace

constexpr int kSoundModuleSlot = 16;

void sound_executor_install() {
  flow_register_executor(kKindSound, sound_icon_exec);
  if (ModuleSlot* s = module_slot(kSoundModuleSlot)) s->handler = sound_module_request;
  SoundKernel k;
  k.current_icon = [] { return flow_regs().icon; };
  k.hold = [] { flow_regs().state = kStWaiting; };
  k.release = [](int32_t icon) { (void)flow_release_wait(icon); };
  // The holder may wait in the running flow or in one that called a perpetual response meanwhile:
  // that flow goes on when the call returns.
  k.resume = [](int32_t icon) { (void)flow_resume_wait(icon); };
  k.sound_done = flow_sound_done;
  k.run_calc = icon_run_calc;
  sound_set_kernel(k);
}
