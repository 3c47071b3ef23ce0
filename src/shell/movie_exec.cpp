// The movie icon's executor as far as internal frame movies go: the icon takes its display
// sequence number and its movie plays to the end in the presentation (the media side of movie
// icons, with external movies and play modes, is not part of this program yet).
#include "shell/display_exec.h"

#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "presentation/movie/movieobj.h"

namespace {
int32_t movie_exec(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  const int s = seq_next();
  seq_set_bits(m.icon, s);
  (void)movie_icon_play(m.icon, uint16_t(s));
  return 0;
}
}  // namespace

void movie_executor_install() { flow_register_executor(kKindMovie, movie_exec); }
