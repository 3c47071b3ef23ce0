// The video icon's executor: the flow kernel hands the video icon's messages, its 300 ms poll
// task and the video module's engine requests to the video module, which holds the flow (state 2)
// while a waiting video plays.
#include "shell/display_exec.h"

#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "media/video.h"
#include "platform/win32/gdi.h"
#include "presentation/image/palette.h"
#include "storage/nodes/world.h"

namespace {
constexpr int kVideoSlot = 15;

int32_t video_icon_exec(const FlowMessage& m) { return video_exec(m.code, m.icon); }

int video_module(ModuleRequest* req) {
  const int r = module_plain_block(kVideoSlot, req);
  video_module_request(req->code);
  return r;
}
}  // namespace

void video_executor_install() {
  flow_register_executor(kKindVideo, video_icon_exec);
  task_set_handler(kTaskVideo, [](int32_t icon, int32_t) { return video_icon_poll(icon); });
  if (ModuleSlot* s = module_slot(kVideoSlot)) s->handler = video_module;
  VideoKernel k;
  k.current_icon = [] { return flow_regs().icon; };
  k.state = [] { return flow_regs().state; };
  k.hold = [] { flow_regs().state = kStWaiting; };
  k.release = [](int32_t icon) { (void)flow_release_wait(icon); };
  k.end_pause = [](int setting, int32_t icon) { clock_end_pause(setting, kKindVideo, icon); };
  k.suspended = [] { return flow_suspended(); };
  k.key_colour = [] { return uint32_t(piece_key_color(1)); };
  k.nearest_index = [](uint32_t colour) {
    const HPALETTE p = get_current_palette();
    return p ? int(GetNearestPaletteIndex(p, COLORREF(colour))) : 0;
  };
  video_set_kernel(k);
  video_install();
  // The engine's program start ran before this step: the video module's part of it.
  video_module_request(kModProgramStart);
}
