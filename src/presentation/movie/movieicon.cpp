// The movie icon (see movieicon.h).
#include "presentation/movie/movieicon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/window.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"
#include "presentation/movie/fm2.h"
#include "presentation/transitions/transition.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/icon_expr.h"
#include "script/vars/track.h"
#include "script/vars/vars.h"
#include "storage/files/fspops.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "ui/filedialog.h"

namespace {

constexpr int kKindMovie = 9, kKindSound = 10;
constexpr uint16_t kTagInternal = 28, kTagExternal = 33;
constexpr uint16_t kFormatFrames = 4098, kFormatExternal = 8192;
constexpr uint32_t kPropPlayMode = 0x204000F, kPropConcurrency = 0x2050318, kPropEveryFrame = 0x2060640,
                   kPropDisplayFlags = 0x2050102, kPropPalette = 0x2050001, kPropLayerType = 0x20505E0,
                   kPropFrontClass = 0x2050204, kPropClicks = 0x2060430;
constexpr int kExprStart = 1014, kExprEnd = 1015, kExprRate = 1016, kExprTimes = 1017, kExprUntil = 1018,
              kExprMotionCount = 1019, kExprLayer = 1044, kExprFile = 1700, kExprLeft = 1025, kExprTop = 1026;
constexpr int kWatchMovie = 4;
constexpr int kMsgHide = 36;  // the presentation window is hidden (38 it is shown again)
constexpr double kMaxSpeed = 240.0;
constexpr int32_t kMaxSide = 16384;
constexpr uint32_t kTickMs = 10;
constexpr int kVarMoviePlaying = 8349, kVarMediaPosition = 8367, kVarMediaPlaying = 8368, kVarMediaLength = 8369,
              kVarMediaRate = 8393;

enum Source { kExternal = 1, kInternal = 2 };

struct MovieState {
  int source = 0;
  int32_t icon = 0;
  bool finished = false, display_paused = false, paused = false;
  int ext_state = 0;  // 2: stopped, to be resumed at `pending`
  int32_t count = 0, loops = 0, motion_count = 0;
  int32_t current = -1, last_index = 0, first = 0, last = 0, pending = -1, duration = 0;
  bool every_frame = false, display_flags = false, palette = false, perpetual_changed = false;
  int32_t frame_step = 1;
  bool controller = false, takes_clicks = false, wants_mouse = false, wants_keys = false, middle = false;
  int perpetual_kind = 0;
  int32_t extra_height = 0;
  Stopwatch sw{};
  uint32_t step_time = 0;
  uint32_t instance = 0;
  uint32_t id = 0;  // the state's number in the table
  int layer_type = 0, play_mode = 0;
  bool wait = false;
  double rate = 0, speed = 0;
  double driver_speed = 0;  // the rate an external movie's driver plays at
  int32_t start = 0, end = 0;
  int32_t width = 0, height = 0, frames = 0, default_rate = 0;
  double driver_rate = 0;
  bool wait_held = false;
  bool moving = false;  // modes 3 and 4: the object's motion was seen moving it
  bool erased = false;
  RECT placed{};  // where the driver was last told the movie shows
  bool reported = true;  // the end of the current play was told (the flow released)
  int32_t drawn = -2;  // the external frame last drawn
  // Internal movies.
  std::unique_ptr<FrameMovie> fm;
  FmChunkRecords records;
};

std::map<uint32_t, std::unique_ptr<MovieState>> g_states;
uint32_t g_next_state = 1;
MovieKernel g_kernel;
uint32_t g_task = 0;
bool g_driver_silenced = false;
uint32_t g_palette_holder = 0;  // the movie (state id) holding the palette's force-background count
SysVarReadRule g_prev_media[4] = {};
void (*g_prev_control)(int, int, int32_t, int32_t) = nullptr;

// ---- small readers ------------------------------------------------------------------------------
bool is_movie_icon(int32_t icon) {
  return icon > 6 && node_is_valid(NodeId(icon)) && node_type(NodeId(icon)) == kKindMovie;
}
int32_t prop(int32_t icon, uint32_t id) { return node_get_prop(NodeId(icon), id); }

int32_t expr_int(int32_t icon, int property, int32_t otherwise) {
  double d;
  if (!icon_expr_number(icon, property, &d)) return otherwise;
  return int32_t(std::clamp(std::trunc(d), -2147483647.0, 2147483647.0));
}

// A copy of node data 28 or 33 (empty when the icon has none).
std::vector<uint8_t> node_data(int32_t icon, uint16_t tag) {
  uint16_t len = 0;
  void* d = node_prop_lock(NodeId(icon), tag, &len);
  std::vector<uint8_t> out;
  if (d) out.assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + len);
  node_prop_unlock(NodeId(icon), tag, 0, d);
  return out;
}

bool follows_motion(const MovieState* s) { return s->play_mode == 3 || s->play_mode == 4; }

MovieState* state_of_id(uint32_t id) {
  auto it = g_states.find(id);
  return it == g_states.end() ? nullptr : it->second.get();
}
// The state of a movie object; none for an object restored from a saved run (its number names
// no state of this run, or another movie's) until it is reloaded.
MovieState* state_of_object(uint8_t* m) {
  MovieState* s = state_of_id(le::u32(dm_data(m)));
  return s && s->icon == icon_obj_icon(m) ? s : nullptr;
}

// The state of an icon's shown movie object (null without one).
MovieState* state_of_icon(int32_t icon) {
  uint8_t* m = icon_obj_lock(icon, 0);
  if (!m) return nullptr;
  MovieState* s = state_of_object(m);
  dmlist_unlock(dmlist_global());
  return s;
}

uint16_t call(MovieState* s, uint32_t selector, intptr_t argument) {
  return s->instance ? media_services().xmo_call(s->instance, selector, argument) : XMO_FAILED;
}
template <class T>
uint16_t call(MovieState* s, uint32_t selector, T* record) {
  return call(s, selector, reinterpret_cast<intptr_t>(record));
}

bool g_invalidated = false;

// Marks the movie's object for drawing; the frame task carries the change to the screen.
void invalidate(int32_t icon) {
  uint8_t* m = icon_obj_lock(icon, 0);
  if (!m) return;
  dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
  dmlist_unlock(dmlist_global());
  g_invalidated = true;
}

RECT object_rect(int32_t icon) {
  RECT r{};
  uint8_t* m = icon_obj_lock(icon, 0);
  if (!m) return r;
  r = dm_bounds(m);
  dmlist_unlock(dmlist_global());
  return r;
}

// ---- the frame task --------------------------------------------------------------------------------
int frame_task(TimedTask*);

void ensure_task() {
  if (g_task) return;
  TimedTask rec{};
  g_task = timed_task_register(0, &rec, sizeof rec, frame_task, kTickMs, 0xFFFF);
}

// ---- releasing the flow ------------------------------------------------------------------------------
void movie_finished_now(MovieState* s) {
  s->reported = true;
  if (s->wait_held) {
    s->wait_held = false;
    if (g_kernel.release) g_kernel.release(s->icon);
  }
  engine_services().clock_end_pause(2, kKindMovie, s->icon);
  track_notify(22, s->icon);
  track_notify(24, s->icon);
}

// ---- external movies ---------------------------------------------------------------------------------
int32_t ext_position(MovieState* s) {
  int32_t f = -1;
  if (call(s, XMO_SEL_POSITION, &f) != XMO_OK) return -1;
  return f;
}

// The driver's information checked: false for a frame count, rate or size no movie can have.
bool info_sound(const XmoInfo& i) {
  const int64_t w = int64_t(i.right) - i.left, h = int64_t(i.bottom) - i.top;
  return i.frame_count >= 1 && std::isfinite(i.rate) && w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide;
}

int32_t focus_callback(void* data, int32_t code, int32_t icon) {
  (void)data;
  if (code == XMO_CALLBACK_FOCUS && is_movie_icon(icon)) (void)focus_set(icon, 0);
  return 0;
}

// Asks the user where a movie file is: the open-file dialog titled "Where is movie NAME?" with the
// drivers' filters followed by "All files", starting in the folder movies were last found in.
// The chosen file's path, or false when the user cancels.
bool ask_movie_file(const char* name, std::string* chosen) {
  char filter[256] = {};
  char all[64] = {};
  const int n = load_string(all, sizeof all, 6766, 0);
  if (!media_services().xmo_filter_text(filter, sizeof filter - size_t(std::max(n, 0)) - 1)) filter[0] = 0;
  std::strncat(filter, all, sizeof filter - std::strlen(filter) - 1);
  FileSpec* spec = nullptr;
  FileDialogDesc d;
  d.title_index = 4;
  d.filter_text = filter;
  d.folder_kind = 4;
  d.result = &spec;
  if (!file_dialog(&d, name) || !spec) return false;
  char path[MAX_PATH + 1] = {};
  const bool ok = fsp_get_path(spec, path, sizeof path) == 0;
  fsp_dispose(spec);
  if (ok) *chosen = path;
  return ok;
}

// The located file of an external movie: the host path for the driver and the name as given. A
// file neither where the piece names it nor along the search path is asked of the user.
bool locate_movie_file(int32_t icon, std::string* host, std::string* named) {
  char buf[300] = {};
  if (engine_services().icon_expr_text(icon, kExprFile, buf, sizeof buf) != 0 || !buf[0]) return false;
  *named = buf;
  std::string win = buf;
  const DWORD a = GetFileAttributesA(win.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
    FileSpec* spec = nullptr;
    if (fsp_new_from_path(buf, &spec) != 0 || !spec) return false;
    FileSpec* found = engine_services().locate_on_search_path(spec);
    fsp_dispose(spec);
    if (found) {
      char path[MAX_PATH + 1] = {};
      const bool ok = fsp_get_path(found, path, sizeof path) == 0;
      fsp_dispose(found);
      if (!ok) return false;
      win = path;
    } else if (!ask_movie_file(buf, &win)) {
      return false;
    }
  }
  return host_path_resolve(win.c_str(), host) == 0;
}

// Opens an instance on the file of the icon's external movie (selectors 4, 41, 10); 0 when it
// cannot. `code` gets 1 for a file that cannot be located and 2 when no driver opens it.
uint32_t open_instance(int32_t icon, const std::vector<uint8_t>& data, int* code) {
  std::string host, named;
  if (!locate_movie_file(icon, &host, &named)) {
    *code = 1;
    return 0;
  }
  const MediaServices& ms = media_services();
  const uint32_t in = ms.xmo_instance_new(named.c_str());
  const bool after_open = data.size() >= 14 && (le::u16(data.data() + 12) & 1);
  if (!in || !ms.xmo_instance_open(in, icon, focus_callback, host.c_str(), named.c_str(), after_open)) {
    if (in) ms.xmo_instance_free(in);
    *code = 2;
    return 0;
  }
  return in;
}

void report_driver_failure(int32_t icon) {
  if (g_driver_silenced) return;
  char buf[300] = {};
  (void)engine_services().icon_expr_text(icon, kExprFile, buf, sizeof buf);
  if (show_message(101, buf) == 2) g_driver_silenced = true;
}

void close_and_free(uint32_t instance) {
  (void)media_services().xmo_instance_close(instance);
  media_services().xmo_instance_free(instance);
}

bool place_external(MovieState* s, const RECT& r);

// The driver's display flags; a movie given flags takes the sound over: the sound now playing
// stops.
void send_display_flags(MovieState* s, intptr_t flags) {
  (void)call(s, XMO_SEL_DISPLAY_FLAGS, flags);
  if (flags) media_services().sound_stop();
}

// Hides the driver's movie (no flags, no place) or shows it where its object stands.
void external_show(MovieState* s, bool show) {
  if (!s->instance) return;
  if (!show) {
    XmoPlace none{};
    send_display_flags(s, 0);
    (void)call(s, XMO_SEL_PLACE, &none);
    s->placed = RECT{};
    (void)call(s, XMO_SEL_SHOW, intptr_t(0));
    return;
  }
  if (s->erased) return;
  (void)place_external(s, object_rect(s->icon));
  if (s->display_flags) send_display_flags(s, 3);
  (void)call(s, XMO_SEL_SHOW, intptr_t(1));
}

// The driver's controller for the perpetual kinds (selector 8): the height it adds below the movie.
void ask_controller(MovieState* s) {
  s->extra_height = 0;
  if (!s->controller || !s->perpetual_kind) return;
  XmoController c{uint16_t(s->perpetual_kind == 5 ? 1 : 2), 0};
  if (call(s, XMO_SEL_CONTROLLER, &c) == XMO_OK) s->extra_height = std::min<int32_t>(c.extra_height, kMaxSide);
}

// Reads what the driver says of the movie into the state (selectors 7, 11, 9, 24, 8); false
// when its answers cannot be used.
bool external_fill(MovieState* s, std::vector<uint8_t>* data) {
  XmoInfo info{};
  if (call(s, XMO_SEL_INFO, &info) != XMO_OK || !info_sound(info)) return false;
  XmoStep step{};
  s->frame_step = call(s, XMO_SEL_STEP, &step) == XMO_OK ? step.frame_step : 1;
  s->takes_clicks = info.takes_clicks != 0;
  if (s->takes_clicks) (void)call(s, XMO_SEL_CLICKS, intptr_t(uint16_t(prop(s->icon, kPropClicks))));
  if (info.wants_key_colour) {
    XmoKeyColour k{0xFFFF, 0, uint32_t(piece_background_color(int(uint32_t(s->icon) >> 16))) & 0xFFFFFFu};
    (void)call(s, XMO_SEL_KEY_COLOUR, &k);
  }
  s->middle = info.middle_layer != 0;
  s->controller = info.has_controller != 0;
  s->wants_mouse = info.wants_mouse != 0;
  s->wants_keys = info.wants_keys != 0;
  ask_controller(s);
  s->frames = info.frame_count;
  const double rate = info.rate;  // a packed field: read by value
  s->driver_rate = std::clamp(rate, 0.0, kMaxSpeed);
  // The stored movie data takes the driver's frame count and rate, and its size when it had none.
  if (data->size() >= 12) {
    le::put32(data->data() + 2, uint32_t(info.frame_count));
    le::put16(data->data() + 6, uint16_t(int32_t(s->driver_rate)));
    if (le::u16(data->data() + 8) == 0 && le::u16(data->data() + 10) == 0) {
      le::put16(data->data() + 8, uint16_t(info.right - info.left));
      le::put16(data->data() + 10, uint16_t(info.bottom - info.top));
    }
    s->width = le::u16(data->data() + 8);
    s->height = le::u16(data->data() + 10);
    s->default_rate = le::u16(data->data() + 6);
  } else {
    s->width = info.right - info.left;
    s->height = info.bottom - info.top;
  }
  s->last_index = s->frames - 1;
  return true;
}

bool place_external(MovieState* s, const RECT& r) {
  XmoPlace p{};
  HWND w(engine_registers().presentation_window);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  if (w) {
    ClientToScreen(w, &tl);
    ClientToScreen(w, &br);
  }
  p.left = tl.x, p.top = tl.y, p.right = br.x, p.bottom = br.y;
  p.window = w.id;
  s->placed = r;
  return call(s, XMO_SEL_PLACE, &p) == XMO_OK;
}

bool external_start(MovieState* s) {
  XmoStep step{};
  if (call(s, XMO_SEL_STEP, &step) == XMO_OK) s->controller = step.has_controller != 0;
  ask_controller(s);
  if (s->perpetual_changed) {
    // Into or out of a perpetual mode: the object takes the movie's natural size at its corner,
    // with the controller's height below it or without.
    uint8_t* m = icon_obj_lock(s->icon, 0);
    if (m) {
      const RECT o = dm_bounds(m);
      DispMsgBlock b;
      b.rect = RECT{o.left, o.top, o.left + s->width, o.top + s->height + s->extra_height};
      dispobj_send(m, DMSG_SET_BOUNDS, &b);
      dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
      dmlist_unlock(dmlist_global());
      g_invalidated = true;
    }
  }
  if (s->takes_clicks) (void)call(s, XMO_SEL_CLICKS, intptr_t(uint16_t(prop(s->icon, kPropClicks))));
  send_display_flags(s, s->display_flags ? 3 : 0);
  (void)place_external(s, object_rect(s->icon));
  // One movie at a time that uses the palette holds its force-background count.
  if (s->palette && !g_palette_holder) {
    g_palette_holder = s->id;
    palette_force_background_adjust(true);
  } else if (!s->palette && g_palette_holder == s->id) {
    g_palette_holder = 0;
    palette_force_background_adjust(false);
  }
  double rate = s->driver_speed;
  (void)call(s, XMO_SEL_SET_RATE, &rate);
  (void)call(s, XMO_SEL_PALETTE, intptr_t(s->palette && g_palette_holder == s->id ? 1 : 0));
  const int32_t at = s->current >= 0 ? s->current : s->first;
  if (call(s, XMO_SEL_GOTO, intptr_t(at)) != XMO_OK) return false;
  (void)call(s, XMO_SEL_STOP, intptr_t(engine_registers().suspended ? 1 : 0));
  // Stopped until the first idle step starts it where it stands.
  s->ext_state = 2;
  s->pending = at;
  return true;
}

// A movie that held the palette's force-background count gives it back, and the presentation's
// palette is realised again.
void give_back_palette(MovieState* s) {
  if (g_palette_holder != s->id) return;
  g_palette_holder = 0;
  palette_force_background_adjust(false);
  HWND w(engine_registers().presentation_window);
  if (!w) return;
  HDC dc = GetDC(w);
  select_current_palette(dc);
  (void)RealizePalette(dc);
  ReleaseDC(w, dc);
}

void external_release(MovieState* s) {
  give_back_palette(s);
  if (!s->instance) return;
  external_show(s, false);
  // A preloaded movie stays open in the list; it is only detached.
  if (media_services().xmo_list_find(s->icon) != s->instance) close_and_free(s->instance);
  s->instance = 0;
}

// One play slice of an external movie; the answer is the finished flag.
bool external_idle(MovieState* s) {
  const bool halted = s->paused || s->display_paused || s->finished;
  if (call(s, XMO_SEL_IS_STOPPED, intptr_t(0)) == 0) {
    if (halted && s->ext_state != 2) {
      (void)call(s, XMO_SEL_STOP, intptr_t(0));
      s->pending = ext_position(s);
      s->ext_state = 2;
    }
    return s->finished;
  }
  if (halted) {
    if (s->ext_state != 2) {
      s->pending = ext_position(s);
      s->ext_state = 2;
    }
    return s->finished;
  }
  if (s->ext_state == 2) {
    s->ext_state = 0;
  } else {
    // The range was played to its end.
    ++s->loops;
    s->current = ext_position(s);
    if ((s->count > 0 && s->loops >= s->count) || s->first == s->last) {
      s->finished = true;
      return true;
    }
    s->pending = -1;
  }
  if (s->speed == 0) return s->finished;
  const int32_t from = s->pending >= 0 ? s->pending : s->first;
  s->pending = -1;
  (void)call(s, XMO_SEL_GOTO, intptr_t(from));
  XmoPlay p{s->last, s->first < s->last ? 1 : 0};
  (void)call(s, XMO_SEL_PLAY, &p);
  return s->finished;
}

void show_internal_frame(MovieState* s, int32_t f);
int32_t movie_reload(uint8_t* m, DispMsgBlock* b);

// ---- timing --------------------------------------------------------------------------------------------
void movie_timing(MovieState* s, bool restart) {
  // Modes 3 and 4 follow the object's motion: a movie whose object stands still is finished (on
  // its start frame when it has shown none); mode 4 spreads its count of plays over the motion.
  bool aligned = false;
  uint32_t motion_elapsed = 0;
  s->speed = s->driver_speed = std::min(std::fabs(s->rate), kMaxSpeed);
  if (follows_motion(s)) {
    int32_t motion_ms = 0;
    s->moving = engine_services().object_motion(s->icon, 0, &motion_ms, &motion_elapsed) == 0;
    if (!s->moving) {
      s->finished = true;
      if (s->current < 0) {
        s->current = s->start;
        if (s->fm) s->fm->target = std::clamp(s->current, 0, std::max(0, s->fm->frame_count - 1));
      }
      return;
    }
    s->count = 0;
    if (s->play_mode == 4) {
      s->count = s->motion_count;
      s->current = s->start;
      aligned = true;
    }
    s->duration = s->play_mode == 4 && s->motion_count > 0 ? motion_ms / s->motion_count : 0;
  }
  s->first = s->start;
  s->last = s->end;
  const bool reverse = (s->end < s->start) != (s->rate < 0);
  if (reverse && s->first < s->last) std::swap(s->first, s->last);
  if (!reverse && s->first > s->last) std::swap(s->first, s->last);
  if (aligned) s->current = s->first;
  if (!aligned) {
    s->duration = 0;
    if (s->speed != 0 && s->first != s->last && !(s->speed == kMaxSpeed && s->every_frame))
      s->duration = int32_t((double(std::abs(s->last - s->first)) * 1000.0 + 1000.0) / s->speed);
  }
  stopwatch_control(&s->sw, kSwResetRun);
  s->step_time = 0;
  // The driver's position, unless the movie starts over (a movie that ended on its end frame).
  if (s->source == kExternal && s->current >= 0 && !aligned) s->current = ext_position(s);
  if (s->source == kExternal && aligned) (void)call(s, XMO_SEL_GOTO, intptr_t(s->first));
  const int32_t lo = std::min(s->first, s->last), hi = std::max(s->first, s->last);
  if (s->current < lo || s->current > hi) {
    if (s->source == kExternal && restart) (void)call(s, XMO_SEL_GOTO, intptr_t(s->first));
    s->current = s->first;
  } else if (aligned) {
    // The movie's clock runs with the motion's, so that its last play ends where the motion does.
    stopwatch_set_elapsed(&s->sw, motion_elapsed);
  } else if (s->duration != 0) {
    stopwatch_set_elapsed(&s->sw, uint32_t(double(std::abs(s->current - s->first)) * 1000.0 / s->speed) + 1);
  }
  s->loops = 0;
  s->display_paused = false;
  s->pending = -1;
  s->finished = s->first == s->last || (s->play_mode == 2 && icon_expr_truth(s->icon, kExprUntil, false)) ||
                ((s->play_mode == 1 || s->play_mode == 0 || s->play_mode == 4) && s->count == 0);
  if (s->fm) s->fm->target = std::clamp(s->current, 0, std::max(0, s->fm->frame_count - 1));
  // An external movie spreading its plays over a motion is played at the rate that takes.
  if (aligned && s->source == kExternal && s->duration > 0) {
    s->driver_speed = std::min(double(std::abs(s->last - s->first) + 1) * 1000.0 / s->duration, kMaxSpeed);
    double r = s->driver_speed;
    (void)call(s, XMO_SEL_SET_RATE, &r);
  }
}

// A movie following its object's motion sees the motion begin or end: a motion that begins
// plays it again (from where it stands, mode 4 from its start); one that ends finishes it, mode 4
// on the last frame of its range.
void follow_motion(MovieState* s) {
  const bool moving = engine_services().object_motion(s->icon, 0, nullptr, nullptr) == 0;
  if (moving == s->moving) return;
  if (moving) {
    movie_timing(s, true);
    if (s->source == kExternal && !s->finished && s->ext_state != 2) {
      // Played from the range's first frame at the next idle step.
      (void)call(s, XMO_SEL_STOP, intptr_t(0));
      s->ext_state = 2;
      s->pending = s->current;
    }
    s->reported = s->finished;
    return;
  }
  s->moving = false;
  if (s->finished) return;
  s->finished = true;
  if (s->play_mode == 4) {
    if (s->source == kInternal) {
      show_internal_frame(s, s->last);
    } else {
      (void)call(s, XMO_SEL_STOP, intptr_t(0));
      (void)call(s, XMO_SEL_GOTO, intptr_t(s->last));
      s->current = s->last;
      s->ext_state = 2;
      s->pending = s->last;
    }
  }
}

void movie_setup(MovieState* s) {
  const int32_t icon = s->icon;
  s->count = 0;
  s->motion_count = 0;
  const int mode = prop(icon, kPropPlayMode);
  const int kind = (mode == 5 || mode == 6) ? mode : 0;
  s->perpetual_changed = (kind != 0) != (s->perpetual_kind != 0);
  s->play_mode = mode;
  s->paused = false;
  s->perpetual_kind = kind;
  // A play mode of 0 (no mode stored) plays like mode 1.
  if (mode == 1 || mode == 0) s->count = std::max(0, expr_int(icon, kExprTimes, 1));
  if (mode == 4) s->motion_count = s->count = std::max(0, expr_int(icon, kExprMotionCount, 0));
  s->start = std::clamp(expr_int(icon, kExprStart, 0) - 1, 0, s->last_index);
  s->end = std::clamp(expr_int(icon, kExprEnd, s->last_index + 1) - 1, 0, s->last_index);
  double probe;
  const bool has_end = icon_expr_number(icon, kExprEnd, &probe);
  if (s->end == 0 && !has_end) s->end = s->last_index;
  s->wait = prop(icon, kPropConcurrency) == 0;
  s->every_frame = prop(icon, kPropEveryFrame) != 0;
  double rate = 0;
  const bool has_rate = icon_expr_number(icon, kExprRate, &rate);
  if (!has_rate) rate = (s->every_frame && s->source == kInternal) ? 9999.0 : 0.0;
  if (rate == 0 && !has_rate)
    rate = s->source == kInternal ? double(s->default_rate) : (s->driver_rate > 0 ? s->driver_rate : s->default_rate);
  s->rate = rate;
  s->display_flags = prop(icon, kPropDisplayFlags) != 0;
  s->palette = prop(icon, kPropPalette) != 0;
  s->layer_type = prop(icon, kPropLayerType);
  if (s->current == s->end) s->current = -1;
  movie_timing(s, true);
  if (s->source == kExternal && !external_start(s)) s->finished = true;
}

// ---- internal movies -----------------------------------------------------------------------------------
void show_internal_frame(MovieState* s, int32_t f) {
  if (f == s->current || f < 0 || f > s->last_index) return;
  s->current = f;
  if (s->fm) s->fm->target = f;
  invalidate(s->icon);
}

void internal_next_frame(MovieState* s) {
  if (s->first == s->last) return;
  const int dir = s->first < s->last ? 1 : -1;
  if (s->every_frame) {
    if (s->rate == 0) return;
    const uint32_t now = stopwatch_elapsed(&s->sw);
    const uint32_t step = s->last_index > 0 ? uint32_t(s->duration / s->last_index) : 0;
    if (now < s->step_time + step) return;
    s->step_time = now;
    int32_t f = s->current + dir;
    if ((dir > 0 && f > s->last) || (dir < 0 && f < s->last)) {
      ++s->loops;
      if (s->count == 0 || s->loops < s->count) {
        f = s->first;
      } else {
        s->finished = true;
        f = s->last;
      }
    }
    show_internal_frame(s, f);
    return;
  }
  if (s->duration == 0) return;
  const int32_t n = dir > 0 ? s->last - s->first + 1 : s->last - s->first - 1;
  int32_t pos = 0;
  if (stopwatch_cycle_pos(&s->sw, uint32_t(s->duration), n, s->count, &pos)) {
    s->finished = true;
    show_internal_frame(s, s->last);
    return;
  }
  show_internal_frame(s, s->first + pos);
}

// ---- the display classes ---------------------------------------------------------------------------------
void free_state(uint32_t id) {
  auto it = g_states.find(id);
  if (it == g_states.end()) return;
  MovieState* s = it->second.get();
  if (s->fm) fm2_close(s->fm.get());
  fm2_chunk_records_free(&s->records);
  external_release(s);
  g_states.erase(it);
}

// The idle step of one movie: true when it is finished.
bool idle_step(MovieState* s) {
  if (!engine_registers().presentation_window) {
    s->finished = true;
    return true;
  }
  if (s->play_mode == 2 && !s->finished && icon_expr_truth(s->icon, kExprUntil, false)) s->finished = true;
  if (s->source == kExternal) {
    // An object moved (by a motion) takes its driver's movie with it.
    const RECT r = object_rect(s->icon);
    if (!EqualRect(&r, &s->placed)) (void)place_external(s, r);
    const bool done = external_idle(s);
    const int32_t f = ext_position(s);
    if (f >= 0) s->current = f;
    if (s->current != s->drawn) invalidate(s->icon);
    return done;
  }
  if (!s->paused && !s->display_paused && !s->finished) internal_next_frame(s);
  return s->finished;
}

int32_t common_message(MovieState* s, int message, DispMsgBlock* b) {
  switch (message) {
    case DMSG_ERASE:
      s->erased = true;
      track_unwatch_icon(s->icon, kWatchMovie);
      if (s->source == kExternal) external_release(s);
      s->finished = true;
      if (!s->reported) {
        movie_finished_now(s);
      } else {
        engine_services().clock_end_pause(2, kKindMovie, s->icon);
        track_notify(22, s->icon);
        track_notify(24, s->icon);
      }
      return -1;
    case DMSG_SUSPEND:
      if (s->source == kExternal && (engine_registers().suspended || (b && b->sub)))
        (void)call(s, XMO_SEL_SUSPEND, intptr_t(engine_registers().suspended ? 1 : 0));
      if (!s->paused) {
        const bool was = s->display_paused;
        stopwatch_control(&s->sw, b && b->sub ? kSwRun : kSwPause);
        s->display_paused = !(b && b->sub);
        // An external movie stops or plays on at once (its play slice), not at the next tick.
        if (s->source == kExternal && was != s->display_paused && !s->reported && idle_step(s))
          movie_finished_now(s);
      }
      return 0;
    default: return -2;
  }
}

// A point inside the movie's rectangle makes the movie the target.
int32_t hit_test(uint8_t* m, DispMsgBlock* b) {
  if (!b || (dm_flags(m) & kDmErased)) return 0;
  const RECT r = dm_bounds(m);
  if (b->x < r.left || b->x >= r.right || b->y < r.top || b->y >= r.bottom) return 0;
  b->ptr = m;
  return -1;
}

// What both kinds of movie object answer alike: a restore, their destruction, an object without
// its state, and the messages of `common_message`. True when `*out` is the answer; otherwise
// `*state` is the object's state and the kind's own handler goes on.
bool movie_handled_alike(uint8_t* m, int message, DispMsgBlock* b, MovieState** state, int32_t* out) {
  if (message == DMSG_RESTORE_STATE) {
    *out = movie_reload(m, b);
    return true;
  }
  MovieState* s = state_of_object(m);
  if (message == DMSG_DESTROY) {
    if (s) free_state(s->id);
    *out = dispobj_default_handler(m, message, b);
    return true;
  }
  if (!s) {
    *out = message == DMSG_DRAW ? 0 : dispobj_default_handler(m, message, b);
    return true;
  }
  const int32_t c = common_message(s, message, b);
  if (c != -2) {
    *out = c == -1 ? dispobj_default_handler(m, message, b) : c;
    return true;
  }
  *state = s;
  return false;
}

int32_t movie_internal_handler(uint8_t* m, int message, DispMsgBlock* b) {
  MovieState* s = nullptr;
  if (int32_t answer = 0; movie_handled_alike(m, message, b, &s, &answer)) return answer;
  switch (message) {
    case DMSG_HIT_TEST: return hit_test(m, b);
    case DMSG_DRAW: {
      RECT r = dm_bounds(m);
      if (!s->fm || !b || !rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
      const int32_t e = fm2_draw(s->fm.get(), b->dc, r, nullptr);
      SelectClipRgn(b->dc, HRGN{});
      // A frame that cannot be drawn is reported with the display error box (once a run); the
      // last good frame stays.
      if (e) (void)engine_services().display_error_box(s->icon, kErrOutOfMemory);
      return 0;
    }
    default: return dispobj_default_handler(m, message, b);
  }
}

int32_t forward_point(MovieState* s, uint32_t selector, DispMsgBlock* b) {
  XmoPoint p{b ? b->x : 0, b ? b->y : 0};
  return call(s, selector, &p) == XMO_OK;
}

int32_t movie_external_handler(uint8_t* m, int message, DispMsgBlock* b) {
  MovieState* s = nullptr;
  if (int32_t answer = 0; movie_handled_alike(m, message, b, &s, &answer)) return answer;
  const RECT r = dm_bounds(m);
  const bool inside = b && b->x >= r.left && b->x < r.right && b->y >= r.top && b->y < r.bottom;
  switch (message) {
    case DMSG_HIT_TEST: return hit_test(m, b);
    case DMSG_DRAW: {
      if (!b || !s->instance) return 0;
      RECT clip = r;
      if (!rlist_select_clip(dm_first(m), &clip, b->dc)) return 0;
      // The whole object: a driver's controller draws itself below the movie.
      XmoDraw d{b->dc.id, r.left, r.top, r.right, r.bottom};
      (void)call(s, XMO_SEL_DRAW, &d);
      SelectClipRgn(b->dc, HRGN{});
      s->drawn = s->current;
      return 0;
    }
    case DMSG_SET_BOUNDS: {
      const int32_t rv = dispobj_default_handler(m, message, b);
      const RECT n = dm_bounds(m);
      // The size the driver shows it at is the movie's size from now on (the controller apart).
      if (place_external(s, n)) {
        s->width = n.right - n.left;
        s->height = std::max<int32_t>(0, n.bottom - n.top - s->extra_height);
      }
      return rv;
    }
    case kMsgHide: external_show(s, false); return dispobj_default_handler(m, message, b);
    case DMSG_WINDOW_SHOWN: external_show(s, true); return dispobj_default_handler(m, message, b);
    case DMSG_MOUSE_MOVE:
    case DMSG_POINT_IN:
      if (!s->wants_mouse || (message == DMSG_POINT_IN && !inside)) break;
      {
        int32_t rv = forward_point(s, XMO_SEL_MOUSE_OVER, b);
        if (message == DMSG_POINT_IN && s->takes_clicks && prop(s->icon, kPropClicks)) rv = -2;
        return rv;
      }
    case DMSG_MOUSE_UP:
      if (s->wants_mouse) return forward_point(s, XMO_SEL_LEFT_UP, b);
      break;
    case DMSG_MOUSE_DOWN:
      if (s->wants_mouse) return forward_point(s, b && b->value ? XMO_SEL_DOUBLE_CLICK : XMO_SEL_LEFT_DOWN, b);
      break;
    case 50: if (s->wants_mouse) return forward_point(s, b && b->value ? XMO_SEL_RIGHT_DOUBLE : XMO_SEL_RIGHT_DOWN, b); break;
    case 51: if (s->wants_mouse) return forward_point(s, XMO_SEL_RIGHT_UP, b); break;
    case 52: if (s->wants_mouse) return forward_point(s, b && b->value ? XMO_SEL_MIDDLE_DOUBLE : XMO_SEL_MIDDLE_DOWN, b); break;
    case 53: if (s->wants_mouse) return forward_point(s, XMO_SEL_MIDDLE_UP, b); break;
    case 61: case DMSG_FOCUS: case 63: case 64:
      if (s->wants_keys && b) {
        int32_t v = message == DMSG_FOCUS ? int32_t(b->sub) : b->key;
        (void)call(s, uint32_t(XMO_SEL_KEY_DOWN + (message - 61)), &v);
        return 1;
      }
      break;
    case 78:
      if (s->wants_keys && b) {
        XmoWindowMessage w{b->sub, 0, b->x, b->y};
        (void)call(s, XMO_SEL_WINDOW_MESSAGE, &w);
        return 0;
      }
      break;
    default: break;
  }
  return dispobj_default_handler(m, message, b);
}

// Whether the frame task has work: a movie that plays, or one that waits for its object's motion.
bool task_wanted(const MovieState* s) { return !s->reported || (follows_motion(s) && !s->erased); }

int frame_task(TimedTask*) {
  std::vector<uint32_t> ids;
  for (const auto& [id, s] : g_states)
    if (task_wanted(s.get())) ids.push_back(id);
  for (uint32_t id : ids) {
    // A movie may have been finished meanwhile by a watched condition or a change of its range.
    MovieState* s = state_of_id(id);
    if (s && follows_motion(s) && !s->erased) follow_motion(s);
    if (!s || s->reported) continue;
    // A finished external movie gets its step too: it is stopped there and its last frame shown.
    if (idle_step(s)) movie_finished_now(s);
    track_notify(21, s->icon);
  }
  if (g_invalidated) {
    g_invalidated = false;
    exwind_flush_transition(false);
  }
  bool any = false;
  for (const auto& [id, s] : g_states) any = any || task_wanted(s.get());
  if (!any) {
    g_task = 0;
    return 1;
  }
  return 0;
}

// ---- making the object -------------------------------------------------------------------------------------
// Reads the source into a new state: 0, or the start failure (1 no file, 2 no driver, 5 no data).
int movie_classify(MovieState* s) {
  const int32_t icon = s->icon;
  std::vector<uint8_t> d = node_data(icon, kTagInternal);
  if (d.size() >= 36 && le::u16(d.data()) == kFormatFrames) {
    s->source = kInternal;
    s->frames = le::i32(d.data() + 2);
    s->default_rate = le::u16(d.data() + 34);
    if (s->frames <= 0) return 5;
    s->last_index = s->frames - 1;
    s->fm = std::make_unique<FrameMovie>();
    HDC screen = GetDC(HWND{});
    const int32_t e = fm2_open_icon(s->fm.get(), icon, &s->records, screen, false, s->frames, false);
    ReleaseDC(HWND{}, screen);
    if (e) {
      s->fm.reset();
      return 5;
    }
    s->width = s->fm->width;
    s->height = s->fm->height;
    return 0;
  }
  d = node_data(icon, kTagExternal);
  if (d.size() < 12 || le::u16(d.data()) != kFormatExternal) return 5;
  s->source = kExternal;
  s->default_rate = le::u16(d.data() + 6);
  int code = 0;
  uint32_t in = media_services().xmo_list_find(icon);
  if (!in) in = open_instance(icon, d, &code);
  if (!in) return code;
  s->instance = in;
  if (!external_fill(s, &d)) {
    external_release(s);
    return 2;
  }
  return 0;
}

RECT movie_place(const MovieState* s) {
  int32_t x = 0, y = 0;
  const bool positioned = display_icon_number(s->icon, kExprLeft, &x) && display_icon_number(s->icon, kExprTop, &y);
  const POINT o = screen_get_origin();
  if (!positioned) x = y = 0;
  return RECT{x + o.x, y + o.y, x + o.x + s->width, y + o.y + s->height + s->extra_height};
}

void set_watches(int32_t icon, int mode, int concurrency) {
  if (concurrency == 2)
    for (int p : {kExprRate, kExprStart, kExprEnd, kExprTimes, kExprMotionCount, kExprLayer, kExprFile})
      (void)track_watch_property(kWatchMovie, icon, p, 0, 0);
  if (mode == 2) (void)track_watch_property(kWatchMovie, icon, kExprUntil, kWatchTruth, 0);
}

// A new movie object for the icon: 0 and its state id, or the failure.
int movie_create(int32_t icon, uint16_t seq, uint32_t* out) {
  auto st = std::make_unique<MovieState>();
  st->icon = icon;
  if (const int code = movie_classify(st.get())) {
    if (st->fm) fm2_close(st->fm.get());
    fm2_chunk_records_free(&st->records);
    return code;
  }
  const uint32_t id = g_next_state++;
  MovieState* s = st.get();
  s->id = id;
  g_states[id] = std::move(st);
  const RECT bounds = movie_place(s);
  std::vector<uint8_t> rec(size_t(kDmHeader + 4), 0);
  dm_set_bounds(rec.data(), bounds);
  dm_set_extent(rec.data(), bounds);
  le::put32(rec.data() + kDmHeader, id);
  uint16_t bits;
  DispHandler h;
  if (s->source == kInternal) {
    h = movie_internal_handler;
    bits = prop(icon, kPropFrontClass) && prop(icon, kPropLayerType) == 3 ? kDmFront : kDmMiddle;
  } else {
    h = movie_external_handler;
    bits = s->middle ? kDmMiddle : kDmFront;
  }
  int32_t layer = 0;
  if (!display_layer_override(icon, &layer)) layer = expr_int(icon, kExprLayer, 0);
  if (!icon_obj_create(rec, h, icon, 0, bits, layer, false)) {
    free_state(id);
    return 5;
  }
  icon_obj_set_seq(icon, 0, seq, 1);
  set_watches(icon, prop(icon, kPropPlayMode), prop(icon, kPropConcurrency));
  if (s->source == kExternal) (void)call(s, XMO_SEL_SHOW, intptr_t(1));
  *out = id;
  return 0;
}

// A movie object restored with the saved run (message 67): its movie is read again from the
// icon, opened, placed where the object stands (at the movie's size) and set up to play again.
// A movie that cannot be read or opened any more leaves an object that draws nothing.
int32_t movie_reload(uint8_t* m, DispMsgBlock* b) {
  const int32_t icon = icon_obj_icon(m);
  if (MovieState* old = state_of_object(m)) free_state(old->id);
  le::put32(dm_data(m), 0);
  if (!is_movie_icon(icon)) return 0;
  auto st = std::make_unique<MovieState>();
  st->icon = icon;
  const bool external_object = le::u32(icon_tail(m)) == dispobj_class_id(movie_external_handler);
  if (movie_classify(st.get()) != 0 || (st->source == kExternal) != external_object) {
    if (st->fm) fm2_close(st->fm.get());
    fm2_chunk_records_free(&st->records);
    external_release(st.get());
    return 0;
  }
  const uint32_t id = g_next_state++;
  MovieState* s = st.get();
  s->id = id;
  g_states[id] = std::move(st);
  le::put32(dm_data(m), id);
  const RECT o = dm_bounds(m);
  dm_set_bounds(m, RECT{o.left, o.top, o.left + s->width, o.top + s->height + s->extra_height});
  set_watches(icon, prop(icon, kPropPlayMode), prop(icon, kPropConcurrency));
  if (s->source == kExternal) (void)call(s, XMO_SEL_SHOW, intptr_t(1));
  movie_setup(s);
  s->reported = s->finished;
  if (!s->finished || follows_motion(s)) ensure_task();
  if (b) b->sub = 0;
  return 0;
}

// Starts the icon's movie; `keep_seq` (0 or more) is the display sequence number it keeps, else
// it takes the next one.
int start_icon(int32_t icon, bool from_flow, int32_t keep_seq = -1) {
  if (!is_movie_icon(icon)) return 5;
  screen_follow_presentation_window();
  MovieState* s = state_of_icon(icon);
  const uint16_t seq = keep_seq >= 0 ? uint16_t(keep_seq) : uint16_t(g_kernel.next_seq ? g_kernel.next_seq(icon) : 0);
  if (s) {
    invalidate(icon);
    icon_obj_set_seq(icon, 0, seq, -1);
  } else {
    uint32_t id = 0;
    if (const int code = movie_create(icon, seq, &id)) {
      if (code == 2) report_driver_failure(icon);
      return code;
    }
    s = state_of_id(id);
    track_notify(5, icon);
  }
  movie_setup(s);
  // The clock pause the icon began (SyncPoint in its expressions) ends once it is set up.
  engine_services().clock_end_pause(1, kKindMovie, icon);
  display_layer_override_set(0, 0);  // an override holds for one start
  if (s->source == kInternal) invalidate(icon);
  exwind_flush_transition(false);
  s->reported = s->finished;
  if (s->finished) {
    if (follows_motion(s)) ensure_task();  // it plays when a motion moves it
    return 4;
  }
  if (from_flow && s->wait && g_kernel.hold) {
    s->wait_held = true;
    g_kernel.hold();
  }
  ensure_task();
  return 3;
}

// ---- watches ---------------------------------------------------------------------------------------------
void movie_watch_action(int32_t icon, int property, ExprValue* value, int32_t) {
  MovieState* s = state_of_icon(icon);
  if (!s) return;
  ExprValue v;
  value_init(&v);
  (void)value_copy(&v, value);
  value_convert(&v, VT_REAL);
  const double d = std::isfinite(value_real(&v)) ? value_real(&v) : 0;
  value_free(&v);
  const int32_t n = int32_t(std::clamp(std::trunc(d), -2147483647.0, 2147483647.0));
  switch (property) {
    case kExprStart: s->start = std::clamp(n - 1, 0, s->last_index); movie_timing(s, false); break;
    case kExprEnd: s->end = std::clamp(n - 1, 0, s->last_index); movie_timing(s, false); break;
    case kExprRate: {
      s->rate = d;
      movie_timing(s, false);
      double r = s->driver_speed;
      if (s->source == kExternal) (void)call(s, XMO_SEL_SET_RATE, &r);
      track_notify(24, icon);
      break;
    }
    case kExprTimes: s->count = std::max(0, n); movie_timing(s, false); break;
    case kExprMotionCount: s->motion_count = s->count = std::max(0, n); movie_timing(s, false); break;
    case kExprUntil:
      if (value_truth(value)) s->finished = true;
      break;
    case kExprLayer: (void)icon_obj_reorder(icon, 0, std::clamp(n, 1, 32767), 1); break;
    case kExprFile: {
      // Another file: the movie starts again on it, keeping its place in the display sequence.
      int32_t seq = -1;
      if (uint8_t* m = icon_obj_lock(icon, 0)) {
        seq = icon_obj_seq(m);
        dmlist_unlock(dmlist_global());
      }
      icon_obj_erase(icon, 0);
      (void)start_icon(icon, false, seq);
      track_notify(25, icon);
      break;
    }
    default: break;
  }
  ensure_task();
}

// ---- the media rows ---------------------------------------------------------------------------------------------
void r_movie_playing(const SysVarCall&, ExprValue* out) { value_set_int(movie_playing(0) ? 1 : 0, out); }

void r_media(const SysVarCall& c, ExprValue* out) {
  const int which = c.id == kVarMediaPosition ? 0 : c.id == kVarMediaPlaying ? 1 : c.id == kVarMediaLength ? 2 : 3;
  if (!is_movie_icon(c.icon)) {
    if (g_prev_media[which]) g_prev_media[which](c, out);
    return;
  }
  int32_t v = 0;
  switch (which) {
    case 0: v = movie_position(c.icon); break;
    case 1: v = movie_playing(c.icon) ? 1 : 0; break;
    case 2: v = movie_length(c.icon); break;
    default: v = movie_rate(c.icon); break;
  }
  value_set_int(v, out);
}

void media_control(int op, int kind, int32_t icon, int32_t arg) {
  if (kind != kKindMovie) {
    if (g_prev_control) g_prev_control(op, kind, icon, arg);
    return;
  }
  if (op == 1) (void)movie_play(icon);
  else if (op == 2) (void)movie_pause(icon, arg != 0);
  else if (op == 3) (void)movie_seek(icon, arg);
}

bool listed_in_use(uint32_t instance) {
  for (const auto& [id, s] : g_states)
    if (s->instance == instance) return true;
  return false;
}

}  // namespace

void movie_set_kernel(const MovieKernel& k) { g_kernel = k; }

void movie_icons_init() {
  EngineServices e = engine_services();
  e.watch_actions[kWatchMovie - 2] = movie_watch_action;
  services_install(e);
  MediaServices m = media_services();
  if (m.media_control != media_control) g_prev_control = m.media_control;
  m.media_control = media_control;
  m.movie_instance = external_movie_instance_position;
  services_install(m);
  PresentationServices p = presentation_services();
  p.movie_start = [](int32_t icon) { return start_icon(icon, false); };
  p.movie_preload = external_movie_preload;
  p.movie_unload = external_movie_release;
  services_install(p);
  const int ids[4] = {kVarMediaPosition, kVarMediaPlaying, kVarMediaLength, kVarMediaRate};
  for (int i = 0; i < 4; ++i) {
    const SysVarReadRule prev = sysvar_read_rule(ids[i]);
    if (prev != r_media) g_prev_media[i] = prev;
    sysvar_rules_install(ids[i], r_media, nullptr);
  }
  sysvar_rules_install(kVarMoviePlaying, r_movie_playing, nullptr);
  // The two movie classes of saved display lists (a resumed run reloads their movies).
  dispobj_register_saved_class(2, movie_internal_handler);
  dispobj_register_saved_class(9, movie_external_handler);
  (void)kKindSound;
}

void movie_icons_term() {
  if (g_task) timed_task_remove(g_task);
  g_task = 0;
  std::vector<uint32_t> ids;
  for (const auto& [id, s] : g_states) ids.push_back(id);
  for (uint32_t id : ids) free_state(id);
  g_driver_silenced = false;
}

int32_t movie_icon_exec(int32_t icon) {
  const int r = start_icon(icon, true);
  if (r == 5 && is_movie_icon(icon) && node_data(icon, kTagInternal).empty() && node_data(icon, kTagExternal).empty())
    return 0;
  // A movie whose data cannot be read or made ready is reported with the icon error box.
  if (r == 5) (void)engine_services().icon_error_box(icon, kErrOutOfMemory);
  track_notify(22, icon);
  track_notify(24, icon);
  return 0;
}

int movie_start(int32_t icon) { return start_icon(icon, false); }

bool movie_play(int32_t icon) {
  MovieState* s = state_of_icon(icon);
  if (s && !s->finished) {
    s->current = s->first;
    if (s->source == kExternal) (void)call(s, XMO_SEL_GOTO, intptr_t(s->first));
    movie_setup(s);
    s->reported = s->finished && s->reported;
    ensure_task();
  } else {
    (void)start_icon(icon, false);
  }
  track_notify(22, icon);
  track_notify(24, icon);
  s = state_of_icon(icon);
  return s && !s->finished;
}

bool movie_pause(int32_t icon, bool pause) {
  MovieState* s = state_of_icon(icon);
  if (!s) return false;
  uint8_t* m = icon_obj_lock(icon, 0);
  DispMsgBlock b;
  if (pause) {
    b.sub = 0;
    if (m) dispobj_send(m, DMSG_SUSPEND, &b);
    s->paused = true;
  } else {
    // The frame clock restarts where the current frame keeps its time; without a speed there is
    // no frame clock to set.
    if (s->speed != 0) {
      const double speed = std::min(s->speed, kMaxSpeed);
      stopwatch_control(&s->sw, kSwResetRun);
      stopwatch_set_elapsed(&s->sw, uint32_t(double(std::abs(s->current - s->first)) * 1000.0 / speed) + 1);
    }
    s->paused = false;
    b.sub = 1;
    if (m) dispobj_send(m, DMSG_SUSPEND, &b);
    ensure_task();
  }
  if (m) dmlist_unlock(dmlist_global());
  return !s->finished;
}

bool movie_seek(int32_t icon, int32_t frame) {
  MovieState* s = state_of_icon(icon);
  if (!s || frame < 1 || frame > s->last_index + 1) return false;
  const int32_t f = frame - 1;
  if (s->source == kExternal) {
    const bool was_paused = s->paused;
    if (!was_paused) (void)movie_pause(icon, true);
    (void)call(s, XMO_SEL_GOTO, intptr_t(f));
    const int32_t at = ext_position(s);
    if (at >= 0) {
      s->current = at;
      if (s->ext_state == 2) s->pending = at;
    }
    invalidate(icon);
    if (!was_paused) (void)movie_pause(icon, false);
  } else {
    show_internal_frame(s, f);
    if (s->speed != 0)
      stopwatch_set_elapsed(&s->sw, uint32_t(double(std::abs(s->current - s->first)) * 1000.0 / s->speed) + 1);
  }
  return !s->finished;
}

int32_t movie_position(int32_t icon) {
  MovieState* s = state_of_icon(icon);
  if (!s) return 1;
  if (s->source == kExternal) {
    const int32_t f = ext_position(s);
    if (f >= 0) s->current = f;
  }
  return std::max(s->current, 0) + 1;
}

bool movie_playing(int32_t icon) {
  if (icon == 0) {
    for (const auto& [id, s] : g_states)
      if (!s->finished && icon_obj_exists(s->icon, 0)) return true;
    return false;
  }
  MovieState* s = state_of_icon(icon);
  return s && !s->finished;
}

int32_t movie_length(int32_t icon) {
  if (!is_movie_icon(icon)) return 0;
  std::vector<uint8_t> d = node_data(icon, kTagInternal);
  if (d.size() >= 6 && le::u16(d.data()) == kFormatFrames) return std::max(0, le::i32(d.data() + 2));
  if (MovieState* s = state_of_icon(icon); s && s->source == kExternal) return s->last_index + 1;
  d = node_data(icon, kTagExternal);
  return d.size() >= 6 ? std::max(0, le::i32(d.data() + 2)) : 0;
}

int32_t movie_rate(int32_t icon) {
  MovieState* s = state_of_icon(icon);
  return s ? int32_t(std::clamp(std::trunc(s->rate), -2147483647.0, 2147483647.0)) : 0;
}

int32_t movie_current_frame(int32_t icon) {
  MovieState* s = state_of_icon(icon);
  return s ? s->current : -1;
}

bool external_movie_preload(int32_t icon) {
  if (!is_movie_icon(icon)) return false;
  const MediaServices& ms = media_services();
  if (ms.xmo_list_find(icon)) return true;
  if (MovieState* s = state_of_icon(icon); s && s->instance) return ms.xmo_list_add(icon, s->instance);
  std::vector<uint8_t> d = node_data(icon, kTagExternal);
  if (d.size() < 12 || le::u16(d.data()) != kFormatExternal) return false;
  int code = 0;
  const uint32_t in = open_instance(icon, d, &code);
  if (!in) return false;
  if (!ms.xmo_list_add(icon, in)) {
    close_and_free(in);
    return false;
  }
  return true;
}

void external_movie_release(int32_t icon) {
  const MediaServices& ms = media_services();
  if (icon == -1) {
    ms.xmo_close_unused(listed_in_use);
    return;
  }
  const uint32_t in = ms.xmo_list_find(icon);
  if (!in) return;
  (void)ms.xmo_list_remove(icon);
  if (!listed_in_use(in)) close_and_free(in);
}

int32_t external_movie_instance_position(int32_t icon) {
  const MediaServices& ms = media_services();
  uint32_t in = ms.xmo_list_find(icon);
  if (!in)
    if (MovieState* s = state_of_icon(icon)) in = s->instance;
  if (!in) return 0;
  XmoInstanceInfo info{};
  return ms.xmo_call(in, XMO_SEL_INSTANCE, reinterpret_cast<intptr_t>(&info)) == XMO_OK ? info.number : 0;
}
