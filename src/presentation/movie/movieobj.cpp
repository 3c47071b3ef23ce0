// The movie display object (see movieobj.h).
#include "presentation/movie/movieobj.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/movie/fm2.h"
#include "presentation/transitions/transition.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr uint16_t kTagMovieData = 28;
constexpr uint16_t kFormatFrames = 4098;

// The table holds these by unique_ptr, so moving ownership into it leaves the addresses given to
// fm2_open_icon valid.
struct OpenMovie {
  FrameMovie fm;
  FmChunkRecords records;
};
std::map<uint32_t, std::unique_ptr<OpenMovie>> g_movies;
// Numbers count up from 1 and closing a movie does not free its number for reuse, so an old number
// in an object finds nothing rather than a later movie.
uint32_t g_next_movie = 1;

OpenMovie* movie_of(uint8_t* m) {
  auto it = g_movies.find(le::u32(dm_data(m)));
  return it == g_movies.end() ? nullptr : it->second.get();
}

void close_movie(uint32_t id) {
  auto it = g_movies.find(id);
  if (it == g_movies.end()) return;
  fm2_close(&it->second->fm);
  fm2_chunk_records_free(&it->second->records);
  g_movies.erase(it);
}

// Tests the first queued key press without removing it. Only an Escape is then taken out; another
// key stays queued for its usual handling.
bool escape_queued() {
  MSG m;
  if (PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && m.wParam == VK_ESCAPE) {
    PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
    return true;
  }
  return false;
}

// Waits until a moment of the clock, peeking at messages so that the system stays responsive.
void wait_until(DWORD due) {
  // The signed difference survives the wrap of the millisecond clock: due 5 with the clock at
  // 0xFFFFFFFB gives 10, still to wait.
  while (int32_t(due - timeGetTime()) > 0) {
    MSG m;
    PeekMessageA(&m, HWND(), 0, 0, PM_NOREMOVE);
    // The clock is read again here and may have passed the moment; the unsigned difference is then
    // huge, and the cap keeps the sleep at 10 ms.
    Sleep(std::min<DWORD>(due - timeGetTime(), 10));
  }
}

}  // namespace

int32_t movie_obj_handler(uint8_t* m, int message, DispMsgBlock* b) {
  switch (message) {
    case DMSG_DRAW: {
      OpenMovie* mv = movie_of(m);
      RECT r = dm_bounds(m);
      if (!mv || !rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
      const int32_t e = fm2_draw(&mv->fm, b->dc, r, nullptr);
      SelectClipRgn(b->dc, HRGN{});
      // A frame that cannot be drawn is reported with the display error box (once a run); the
      // last good frame stays.
      if (e) (void)engine_services().display_error_box(icon_obj_icon(m), kErrOutOfMemory);
      return 0;
    }
    case DMSG_DESTROY: close_movie(le::u32(dm_data(m))); return 0;
    default: return dispobj_default_handler(m, message, b);
  }
}

int32_t movie_icon_play(int32_t icon, uint16_t seq) {
  const NodeId node(icon);
  uint16_t len = 0;
  void* data = node_prop_lock(node, kTagMovieData, &len);
  if (!data) return kErrMissingRecord;
  const uint8_t* d = static_cast<const uint8_t*>(data);
  // The rate is the two bytes at offset 34, so a shorter record must not be read.
  const bool frames = len >= 36 && le::u16(d) == kFormatFrames;
  const int32_t count = frames ? le::i32(d + 2) : 0;
  const int rate = frames ? le::u16(d + 34) : 0;
  node_prop_unlock(node, kTagMovieData, 0, data);
  if (!frames || count <= 0) return kErrDamaged;

  screen_follow_presentation_window();
  auto mv = std::make_unique<OpenMovie>();
  HDC screen = GetDC(HWND{});
  const int32_t e = fm2_open_icon(&mv->fm, icon, &mv->records, screen, false, count, false);
  ReleaseDC(HWND{}, screen);
  if (e) return e;
  const uint32_t id = g_next_movie++;
  const int w = mv->fm.width, h = mv->fm.height;
  // The movie enters the table before its object exists, because the handler reaches it only
  // through the number.
  g_movies[id] = std::move(mv);

  int32_t x = 0, y = 0;
  // Both expressions must give a number, otherwise the movie sits at the origin. With x 10, y 20,
  // origin (5, 5) and a 100 by 50 movie, the bounds are 15, 25, 115, 75.
  const bool positioned = display_icon_number(icon, 1025, &x) && display_icon_number(icon, 1026, &y);
  const POINT o = screen_get_origin();
  const RECT bounds = positioned ? RECT{x + o.x, y + o.y, x + o.x + w, y + o.y + h} : RECT{o.x, o.y, o.x + w, o.y + h};
  std::vector<uint8_t> rec(size_t(kDmHeader + 4), 0);
  dm_set_bounds(rec.data(), bounds);
  dm_set_extent(rec.data(), bounds);
  le::put32(rec.data() + kDmHeader, id);
  if (!icon_obj_create(rec, movie_obj_handler, icon, 0, kDmBack, 0, false)) {
    // No object exists whose destroy message would close the movie.
    close_movie(id);
    return kErrOutOfMemory;
  }
  icon_obj_set_seq(icon, 0, seq, 1);

  // The frames at the stored rate (every frame at once without one), to the last frame or until
  // Escape is pressed.
  const DWORD start = timeGetTime();
  for (int32_t f = 0; f < count; ++f) {
    // The object is looked up afresh for each frame, and playing ends if it has gone.
    uint8_t* m = icon_obj_lock(icon, 0);
    if (!m) break;
    OpenMovie* open = movie_of(m);
    if (open) open->fm.target = f;
    dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
    dmlist_unlock(dmlist_global());
    if (!open) break;
    exwind_flush_transition(false);
    // Due times count from the start, so a slow frame delays no later one: at rate 12, frame 1 is
    // due at 83 ms and frame 12 at 1000.
    if (f + 1 < count && rate > 0) wait_until(start + DWORD(int64_t(f + 1) * 1000 / rate));
    if (escape_queued()) break;
  }
  return 0;
}
