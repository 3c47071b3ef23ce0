// The movie icon's executor: the flow kernel hands the movie icon's enter message to the movie
// module, which holds the flow (state 2) while a movie that the flow waits for plays and takes
// its display sequence numbers from the kernel.
#include "shell/display_exec.h"

#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "presentation/movie/movieicon.h"

namespace {
int32_t movie_exec(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  return movie_icon_exec(m.icon);
}
}  // namespace

void movie_executor_install() {
  flow_register_executor(kKindMovie, movie_exec);
  MovieKernel k;
  k.current_icon = [] { return flow_regs().icon; };
  k.hold = [] { flow_regs().state = kStWaiting; };
  k.release = [](int32_t icon) { (void)flow_release_wait(icon); };
  k.next_seq = [](int32_t icon) {
    const int s = seq_next();
    seq_set_bits(icon, s);
    return s;
  };
  movie_set_kernel(k);
}
