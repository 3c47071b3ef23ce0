// The motion icon executor and the motion task: each moving display object follows its path by
// the time on its own clock; the flow waits for a motion that asks for it.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "engine/motion/motion.h"
#include "foundation/clock.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr uint32_t kPropKind = 0x20004F0, kPropConcurrency = 0x200020c, kPropRange = 0x2000003,
                   kPropByRate = 0x2010780;
constexpr int kExprTime = 1012, kExprWhile = 1024, kExprX = 1025, kExprY = 1026, kExprStartX = 1027,
              kExprStartY = 1028, kExprEndX = 1029, kExprEndY = 1030;

struct Moving {
  int32_t motion = 0;
  MotionPath path;
  int32_t from = 0, to = kFxOne;
  uint32_t start = 0;
  int32_t duration = 0;
  bool loop = false;
  bool lifted = false;  // moved to the motion's layer; its own layer comes back at the end
};
std::map<std::pair<int32_t, int>, Moving> g_moving;  // by (object icon, object kind)
std::map<int32_t, int32_t> g_last_fraction;          // kind 2: by motion icon

struct Drag {
  bool on = false;
  int32_t icon = 0;
  int kind = 0;
  int32_t dx = 0, dy = 0;
  DragLimit limit;
  int32_t fraction = 0;
};
Drag g_drag;
std::map<std::pair<int32_t, int>, int32_t> g_last_mover;  // object -> the motion icon that moved it last
// Perpetual motions: the values of the expressions each one watches, by motion icon.
std::map<int32_t, std::vector<std::pair<int, double>>> g_watched;
constexpr int kExprLayer = 1013, kExprOwnLayer = 1044;
constexpr int32_t kTaskWatchArgument = 1;
constexpr int kWatchMotion = 6;
constexpr int32_t kWatchPollMs = 100;
// Tracking events: an object's motion state changed (moving, dragged, idle); an object moved.
constexpr int kTrackMotionState = 4, kTrackMoved = 5;
constexpr int kVarGlobalTempo = 8392;
// The global tempo's tick: its interval in ms (0 off) and when the last tick came.
uint32_t g_tick_interval = 0, g_tick_last = 0;

std::vector<std::pair<int, double>> watched_values(int32_t icon, int mkind) {
  std::vector<int> ids{kExprTime, kExprLayer};
  if (mkind == 1) ids.push_back(kExprWhile);
  if (mkind == 2 || mkind == 3) ids.insert(ids.end(), {kExprX, kExprStartX, kExprEndX});
  if (mkind == 4) ids.insert(ids.end(), {kExprX, kExprY, kExprStartX, kExprStartY, kExprEndX, kExprEndY});
  std::vector<std::pair<int, double>> out;
  for (int id : ids)
    if (icon_has_field(icon, id)) out.push_back({id, icon_expr_real(icon, id, 0)});
  return out;
}

int32_t clamp_layer(int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); }

// Re-stacks an object at a layer: the layer class follows it (4 above layer 0, else 2).
void restack(int32_t icon, int kind, int32_t layer) {
  presentation_services().icon_object_set_layer(icon, kind, layer, uint16_t(layer > 0 ? 4 : 2), 1);
}

// The object's own layer: the Layer expression of its icon (of the parent for a button object).
void restack_own(int32_t icon, int kind) {
  const int32_t of = kind == 1 ? int32_t(node_parent(NodeId(icon))) : icon;
  restack(icon, kind, (kind == 0 || kind == 1 || kind == 2) ? clamp_layer(icon_expr_int(of, kExprOwnLayer, 0)) : 0);
}

// An interaction's display moved by a motion: its buttons are re-ordered by its layer.
void restack_buttons(int32_t icon, int kind) {
  if (kind == 0 && node_type(NodeId(icon)) == kKindInteraction) buttons_restack(icon);
}

// A moving object whose motion ended, stopped or was replaced: a motion that lifted it gives it its
// own layer back (shown at once), and the change of its motion state is told.
void give_back(std::pair<int32_t, int> moved, bool lifted) {
  if (lifted) {
    restack_own(moved.first, moved.second);
    restack_buttons(moved.first, moved.second);
    presentation_services().flush_transition(0);
  }
  track_notify(kTrackMotionState, moved.first);
}

// Drops the motion of an object (when it has one) as a motion that ends does.
void drop_moving(std::pair<int32_t, int> moved) {
  auto it = g_moving.find(moved);
  if (it == g_moving.end()) return;
  const bool lifted = it->second.lifted;
  g_moving.erase(it);
  give_back(moved, lifted);
}

bool object_rect(int32_t icon, int kind, int32_t r[4]) {
  return presentation_services().icon_object_rect(icon, kind, r);
}

void move_centre_to(int32_t icon, int kind, int32_t x, int32_t y) {
  int32_t r[4];
  if (!object_rect(icon, kind, r)) return;
  const int32_t left = x - (r[2] - r[0]) / 2, top = y - (r[3] - r[1]) / 2;
  if (left == r[0] && top == r[1]) return;
  presentation_services().icon_object_move(icon, kind, left, top);
  presentation_services().flush_transition(0);
  media_services().display_object_moved(icon);
  track_notify(kTrackMoved, icon);
}

bool stored_points(int32_t icon, int16_t out[4]) {
  NodePropLock p(NodeId(icon), 16);
  if (!p || p.length() < 8) return false;
  for (int i = 0; i < 4; ++i) out[i] = le::i16(p.data() + i * 2);
  return true;
}

void two_point(MotionPath* path, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  path->points.clear();
  path_add_point(path, 0, x0, y0, false);
  path_add_point(path, 1, x1, y1, false);
  path_build(path);
}

}  // namespace

int motion_start(int32_t icon) {
  int32_t obj = 0;
  int kind = 0;
  {
    NodePropLock p(NodeId(icon), 12);
    if (!p || p.length() < 4) return 0;
    obj = int32_t(node_id(node_slot(NodeId(icon)), le::u16(p.data())));
    kind = le::i16(p.data() + 2);
  }
  int32_t r[4];
  if (!node_is_valid(NodeId(obj)) || !object_rect(obj, kind, r)) {
    clock_end_pause(1, kKindMotion, icon);
    clock_end_pause(2, kKindMotion, icon);
    return 0;
  }
  const int mkind = int(node_get_prop(NodeId(icon), kPropKind));
  const int concurrency = int(node_get_prop(NodeId(icon), kPropConcurrency));
  const int rule = int(node_get_prop(NodeId(icon), kPropRange));
  if (concurrency >= 2) {
    // A perpetual motion watches its expressions and moves again when one changes.
    g_watched[icon] = watched_values(icon, mkind);
    // Expressions with their dependencies are watched by the script's tracking; a piece whose
    // expressions carry none has them looked at by a background task every 100 ms instead.
    bool tracked = true;
    for (const auto& [id, value] : g_watched[icon]) tracked = track_watch_property(kWatchMotion, icon, id, 0, 0) && tracked;
    if (!tracked && !task_exists(kTaskMotion, icon, kTaskWatchArgument))
      task_add(kTaskMotion, icon, kTaskWatchArgument, kWatchPollMs);
  }
  if (mkind == 1 && icon_has_field(icon, kExprWhile) && !icon_expr_int(icon, kExprWhile, 0)) return 0;
  const int32_t cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
  Moving m;
  m.motion = icon;
  switch (mkind) {
    case 1:
    case 2: {
      NodePropLock p(NodeId(icon), 15);
      if (p) m.path = path_from_bytes(p.data(), p.length());
      path_build(&m.path);
      if (mkind == 2) {
        m.to = motion_fraction(icon_expr_real(icon, kExprX, 0), icon_expr_real(icon, kExprStartX, 0),
                               icon_expr_real(icon, kExprEndX, 1), rule);
        auto it = g_last_fraction.find(icon);
        m.from = it != g_last_fraction.end() ? it->second : 0;
      }
      break;
    }
    case 3: {
      int16_t pts[4] = {};
      stored_points(icon, pts);
      const int32_t f = motion_fraction(icon_expr_real(icon, kExprX, 0), icon_expr_real(icon, kExprStartX, 0),
                                        icon_expr_real(icon, kExprEndX, 1), rule);
      MotionPath line;
      two_point(&line, pts[0], pts[1], pts[2], pts[3]);
      int32_t tx = cx, ty = cy;
      path_point_at(&line, f, &tx, &ty);
      two_point(&m.path, cx, cy, tx, ty);
      break;
    }
    case 4: {
      int16_t pts[4] = {};
      stored_points(icon, pts);
      const int32_t fx = motion_fraction(icon_expr_real(icon, kExprX, 0), icon_expr_real(icon, kExprStartX, 0),
                                         icon_expr_real(icon, kExprEndX, 1), rule);
      const int32_t fy = motion_fraction(icon_expr_real(icon, kExprY, 0), icon_expr_real(icon, kExprStartY, 0),
                                         icon_expr_real(icon, kExprEndY, 1), rule);
      two_point(&m.path, cx, cy, pts[0] + fx_mul(fx, (pts[2] - pts[0]) * kFxOne) / kFxOne,
                pts[1] + fx_mul(fy, (pts[3] - pts[1]) * kFxOne) / kFxOne);
      break;
    }
    default: {
      const bool given = icon_has_field(icon, kExprX) || icon_has_field(icon, kExprY);
      if (!given) return 0;  // the stored position is where the display already stands
      two_point(&m.path, cx, cy, icon_expr_int(icon, kExprX, cx), icon_expr_int(icon, kExprY, cy));
      break;
    }
  }
  g_last_mover[{obj, kind}] = icon;
  const double pixels = std::fabs((m.to - m.from) / 65536.0) * m.path.total;
  m.duration = motion_duration_ms(icon_expr_real(icon, kExprTime, 0), node_get_prop(NodeId(icon), kPropByRate) != 0, pixels);
  if (m.duration != 0 && m.to != m.from) {
    m.start = clock_ms();
    // The object moves in the motion's layer when the motion gives one.
    auto old = g_moving.find({obj, kind});
    const bool was_lifted = old != g_moving.end() && old->second.lifted;
    if (icon_has_field(icon, kExprLayer)) {
      restack(obj, kind, clamp_layer(icon_expr_int(icon, kExprLayer, 0)));
      m.lifted = true;
    } else if (was_lifted) {
      restack_own(obj, kind);  // the motion it replaces lifted it
    }
    g_moving[{obj, kind}] = std::move(m);
    restack_buttons(obj, kind);
    task_add(kTaskMotion, 1, 0, 0);
    track_notify(kTrackMotionState, obj);
    return concurrency == 0 ? 1 : 0;
  }
  // Placed at once: a motion still moving the object is over.
  drop_moving({obj, kind});
  int32_t x = cx, y = cy;
  // A perpetual motion that places its object at once still brings it to the top of its layer,
  // and an interaction's buttons with it.
  const bool restacked = concurrency >= 2 && mkind >= 2 && mkind <= 4;
  if (restacked) restack_own(obj, kind);
  if (path_point_at(&m.path, m.to, &x, &y)) move_centre_to(obj, kind, x, y);
  if (restacked) restack_buttons(obj, kind);
  if (mkind == 2) g_last_fraction[icon] = m.to;
  return 0;
}

namespace {

// The watch of a perpetual motion: a changed time rescales the running motion keeping the part
// done; a move-while condition that turned false stops it; any other change starts it again.
int motion_watch(int32_t icon) {
  auto w = g_watched.find(icon);
  if (w == g_watched.end() || !node_is_valid(NodeId(icon))) return 0;
  const int mkind = int(node_get_prop(NodeId(icon), kPropKind));
  std::vector<std::pair<int, double>> now = watched_values(icon, mkind);
  if (now == w->second) return 1;
  bool time_only = now.size() == w->second.size(), while_off = false, layer_changed = false;
  for (size_t i = 0; i < now.size() && i < w->second.size(); ++i) {
    if (now[i] == w->second[i]) continue;
    if (now[i].first == kExprLayer) layer_changed = true;
    if (now[i].first != kExprTime && now[i].first != kExprLayer) time_only = false;
    if (now[i].first == kExprWhile && now[i].second == 0) while_off = true;
  }
  w->second = now;
  const bool by_rate = node_get_prop(NodeId(icon), kPropByRate) != 0;
  for (auto it = g_moving.begin(); it != g_moving.end();) {
    Moving& m = it->second;
    if (m.motion != icon) {
      ++it;
      continue;
    }
    if (while_off) {  // stopped where it stands, as a motion that ends
      const auto moved = it->first;
      const bool lifted = m.lifted;
      it = g_moving.erase(it);
      give_back(moved, lifted);
      continue;
    }
    if (time_only && layer_changed) {  // a new layer: the object re-stacked there and shown so
      restack(it->first.first, it->first.second, clamp_layer(icon_expr_int(icon, kExprLayer, 0)));
      restack_buttons(it->first.first, it->first.second);
      presentation_services().flush_transition(0);
      m.lifted = true;
    }
    if (time_only && m.duration > 0) {
      const double done = double(clock_ms() - m.start) / m.duration;
      const double pixels = std::fabs((m.to - m.from) / 65536.0) * m.path.total;
      m.duration = std::max<int32_t>(1, motion_duration_ms(icon_expr_real(icon, kExprTime, 0), by_rate, pixels));
      m.start = clock_ms() - uint32_t(std::min(1.0, done) * m.duration);
    }
    ++it;
  }
  if (!time_only && !while_off) motion_start(icon);
  return 1;
}

}  // namespace

int motion_step_task(int32_t icon, int32_t argument) {
  if (argument == kTaskWatchArgument) return motion_watch(icon);
  bool ticks_pending = false;
  if (g_tick_interval && clock_ms() - g_tick_last >= g_tick_interval) {
    g_tick_last = clock_ms();
    ticks_pending = plugin_services().tempo_tick() != 0;
  }
  std::vector<int32_t> done;
  for (auto it = g_moving.begin(); it != g_moving.end();) {
    Moving& m = it->second;
    const uint32_t elapsed = clock_ms() - m.start;
    int64_t p = m.duration ? (int64_t(elapsed) << 16) / m.duration : kFxOne;
    if (p > kFxOne) {
      if (m.loop) {
        m.start = clock_ms();
        p = 0;
      } else {
        p = kFxOne;
      }
    }
    const int32_t f = m.from + fx_mul(int32_t(p), m.to - m.from);
    int32_t x = 0, y = 0;
    if (path_point_at(&m.path, f, &x, &y)) move_centre_to(it->first.first, it->first.second, x, y);
    if (p >= kFxOne) {
      if (int(node_get_prop(NodeId(m.motion), kPropKind)) == 2) g_last_fraction[m.motion] = m.to;
      done.push_back(m.motion);
      const auto moved = it->first;
      const bool lifted = m.lifted;
      it = g_moving.erase(it);
      give_back(moved, lifted);
    } else {
      ++it;
    }
  }
  // The objects that take steps of their own (sprites that follow their display or ask for step
  // events) get theirs.
  const bool stepping = presentation_services().objects_step() > 0;
  for (int32_t icon : done) {
    if (!icon) continue;  // an object put back: nothing waits on a motion icon
    flow_release_wait(icon);
    clock_end_pause(2, kKindMotion, icon);
  }
  return g_moving.empty() && !ticks_pending && !stepping ? 0 : 1;
}

void motion_read_tempo() {
  ExprValue v;
  value_init(&v);
  sysvar_get(0, kVarGlobalTempo, 0, &v);
  const double tempo = value_type(&v) == VT_REAL ? value_real(&v) : double(value_int(&v));
  value_free(&v);
  if (!(tempo > 0))
    g_tick_interval = 0;
  else
    g_tick_interval = 1000.0 / tempo >= 4294967295.0 ? 0xFFFFFFFFu : std::max<uint32_t>(1, uint32_t(1000.0 / tempo));
  g_tick_last = clock_ms();
}

uint32_t motion_tick_interval() { return g_tick_interval; }

bool motion_running(int32_t icon, int kind) { return g_moving.count({icon, kind}) != 0; }

int motion_object_state(int32_t icon, int kind, int32_t* duration_ms, uint32_t* elapsed_ms) {
  const auto it = g_moving.find({icon, kind});
  if (it == g_moving.end()) return 2;
  if (duration_ms) *duration_ms = it->second.duration;
  if (elapsed_ms) *elapsed_ms = clock_ms() - it->second.start;
  return 0;
}

bool motion_move_object(int32_t icon, int kind, int32_t x, int32_t y, int32_t ms) {
  int32_t r[4];
  if (!object_rect(icon, kind, r)) return false;
  const int32_t cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
  if (ms <= 0 || (cx == x && cy == y)) {
    drop_moving({icon, kind});
    move_centre_to(icon, kind, x, y);
    return true;
  }
  Moving m;
  two_point(&m.path, cx, cy, x, y);
  m.duration = ms;
  m.start = clock_ms();
  g_moving[{icon, kind}] = std::move(m);
  task_add(kTaskMotion, 1, 0, 0);
  return true;
}

void motion_task_run(bool on) {
  if (!on) task_remove(kTaskMotion, 1, 0);
  // Started again: it ends at its first run when nothing moves and no object takes steps.
  else task_add(kTaskMotion, 1, 0, 0);
}

void motion_task_start() { task_add(kTaskMotion, 1, 0, 0); }

void motion_step_now() {
  if (!g_moving.empty()) motion_step_task(0, 0);
}

int32_t path_nearest(MotionPath* path, int32_t x, int32_t y, int32_t* px, int32_t* py) {
  path_build(path);
  int32_t best_t = 0, bx = x, by = y;
  int64_t best = -1;
  // One sample per pixel of length finds the nearest point to within a pixel.
  const int32_t n = std::max<int32_t>(1, std::min<int32_t>(path->total, 20000));
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t t = int32_t((int64_t(i) << 16) / n);
    int32_t qx = 0, qy = 0;
    if (!path_point_at(path, t, &qx, &qy)) break;
    const int64_t d = int64_t(qx - x) * (qx - x) + int64_t(qy - y) * (qy - y);
    if (best < 0 || d < best) best = d, best_t = t, bx = qx, by = qy;
  }
  if (px) *px = bx;
  if (py) *py = by;
  return best_t;
}

void motion_drag_begin(int32_t icon, int kind, int32_t offset_x, int32_t offset_y, const DragLimit& limit) {
  // The drag takes the object from a motion that moves it: that motion is over where the drag took
  // it, and a flow that waits for it goes on (it would otherwise wait for a motion that never ends).
  const auto moving = g_moving.find({icon, kind});
  const int32_t motion = moving != g_moving.end() ? moving->second.motion : 0;
  drop_moving({icon, kind});
  if (motion) {
    flow_release_wait(motion);
    clock_end_pause(2, kKindMotion, motion);
  }
  g_drag = Drag{};
  g_drag.on = true;
  g_drag.icon = icon;
  g_drag.kind = kind;
  g_drag.dx = offset_x;
  g_drag.dy = offset_y;
  g_drag.limit = limit;
  if (g_drag.limit.kind == 1) path_build(&g_drag.limit.path);
  track_notify(kTrackMotionState, icon);
}

void motion_drag_to(int32_t x, int32_t y) {
  if (!g_drag.on) return;
  int32_t cx = x + g_drag.dx, cy = y + g_drag.dy;
  if (g_drag.limit.kind == 2) {
    const int32_t* r = g_drag.limit.rect;
    cx = std::clamp(cx, std::min(r[0], r[2]), std::max(r[0], r[2]));
    cy = std::clamp(cy, std::min(r[1], r[3]), std::max(r[1], r[3]));
  } else if (g_drag.limit.kind == 1 && !g_drag.limit.path.points.empty()) {
    g_drag.fraction = path_nearest(&g_drag.limit.path, cx, cy, &cx, &cy);
  }
  move_centre_to(g_drag.icon, g_drag.kind, cx, cy);
}

int32_t motion_drag_end_all() {
  const int32_t f = g_drag.on && g_drag.limit.kind == 1 ? g_drag.fraction : 0;
  const int32_t dragged = g_drag.on ? g_drag.icon : 0;
  g_drag = Drag{};
  if (dragged) track_notify(kTrackMotionState, dragged);
  return f;
}

bool motion_dragging(int32_t* icon, int* kind) {
  if (!g_drag.on) return false;
  if (icon) *icon = g_drag.icon;
  if (kind) *kind = g_drag.kind;
  return true;
}

int32_t motion_exec(const FlowMessage& m) {
  if (m.code == kMsgEnter && motion_start(m.icon)) flow_regs().state = kStWaiting;
  return 0;
}

// ---- the motion variables ----
namespace {

constexpr int kVarDisplayX = 8278, kVarDisplayY = 8279, kVarPathPosition = 8280, kVarPositionX = 8281,
              kVarPositionY = 8282, kVarMoving = 8283, kVarAnimating = 8284, kVarDragging = 8285, kVarMovable = 8290,
              kVarDisplayTop = 8370, kVarDisplayLeft = 8371, kVarDisplayWidth = 8372, kVarDisplayHeight = 8373;

void read_display(const SysVarCall& c, ExprValue* out) {
  int32_t r[4] = {};
  if (!c.icon || !object_rect(c.icon, 0, r)) {
    value_set_int(0, out);
    return;
  }
  int v = 0;
  switch (c.id) {
    case kVarDisplayX: v = (r[0] + r[2]) / 2; break;
    case kVarDisplayY: v = (r[1] + r[3]) / 2; break;
    case kVarDisplayTop: v = r[1]; break;
    case kVarDisplayLeft: v = r[0]; break;
    case kVarDisplayWidth: v = r[2] - r[0]; break;
    default: v = r[3] - r[1]; break;
  }
  value_set_int(v, out);
}

void read_state(const SysVarCall& c, ExprValue* out) {
  int32_t d_icon = 0;
  int d_kind = 0;
  const bool dragged = motion_dragging(&d_icon, &d_kind) && d_icon == c.icon && d_kind == 0;
  const bool animated = c.icon && motion_running(c.icon, 0);
  const bool v = c.id == kVarAnimating ? animated : c.id == kVarDragging ? dragged : (animated || dragged);
  value_set_int(v ? 1 : 0, out);
}

void read_movable(const SysVarCall& c, ExprValue* out) {
  bool on = false;
  if (c.icon && node_slot(NodeId(c.icon)) == node_slot(NodeId(flow_context_icon() ? flow_context_icon() : int32_t(node_id(1, 1))))) {
    on = runword(c.icon) & kRwMovable;
  } else if (c.icon) {
    const int t = node_type(NodeId(c.icon));
    on = (t == 1 || t == 4 || t == 9 || t == 14) && node_get_prop(NodeId(c.icon), 0x20306C0) != 0;
  }
  value_set_int(on ? 1 : 0, out);
}

int assign_movable(const SysVarCall& c, ExprValue* v) {
  const bool on = value_type(v) == VT_INT ? value_int(v) != 0 : value_type(v) == VT_REAL && value_real(v) != 0;
  if (c.icon) runword_update(c.icon, kRwMovable | (kRwMovable << 1), on ? (kRwMovable | (kRwMovable << 1)) : 0);
  return 0;
}

// The place of an object in the terms of the motion icon that moved it last: along its path
// (kind 2) or between the values of its line or area (kinds 3 and 4).
void read_position(const SysVarCall& c, ExprValue* out) {
  double v = 0.0;
  auto it = c.icon ? g_last_mover.find({c.icon, 0}) : g_last_mover.end();
  if (it != g_last_mover.end() && node_is_valid(NodeId(it->second))) {
    const int32_t motion = it->second;
    const int mkind = int(node_get_prop(NodeId(motion), kPropKind));
    const bool y_axis = c.id == kVarPositionY;
    const double start = icon_expr_real(motion, y_axis ? kExprStartY : kExprStartX, 0);
    const double end = icon_expr_real(motion, y_axis ? kExprEndY : kExprEndX, 1);
    if (mkind == 2) {
      auto f = g_last_fraction.find(motion);
      const double frac = f != g_last_fraction.end() ? f->second / 65536.0 : 0.0;
      v = start + frac * (end - start);
    } else if (mkind == 3 || mkind == 4) {
      int16_t pts[4] = {};
      int32_t r[4] = {};
      if (stored_points(motion, pts) && object_rect(c.icon, 0, r)) {
        const int32_t centre = y_axis ? (r[1] + r[3]) / 2 : (r[0] + r[2]) / 2;
        const int32_t a = y_axis ? pts[1] : pts[0], b = y_axis ? pts[3] : pts[2];
        const double frac = b == a ? 0.0 : double((int64_t(centre - a) << 16) / (b - a)) / 65536.0;
        v = start + frac * (end - start);
      }
    }
  }
  value_set_double(v, out);
}

}  // namespace

void motion_watch_action(int32_t icon, int, ExprValue*, int32_t) { motion_watch(icon); }

void motion_install() {
  EngineServices e = engine_services();
  e.watch_actions[kWatchMotion - 2] = motion_watch_action;
  e.motion_read_tempo = motion_read_tempo;
  services_install(e);
  flow_register_executor(kKindMotion, motion_exec);
  task_set_handler(kTaskMotion, motion_step_task);
  for (int id : {kVarDisplayX, kVarDisplayY, kVarDisplayTop, kVarDisplayLeft, kVarDisplayWidth, kVarDisplayHeight})
    sysvar_rules_install(id, read_display, nullptr);
  for (int id : {kVarMoving, kVarAnimating, kVarDragging}) sysvar_rules_install(id, read_state, nullptr);
  sysvar_rules_install(kVarMovable, read_movable, assign_movable);
  for (int id : {kVarPathPosition, kVarPositionX, kVarPositionY}) sysvar_rules_install(id, read_position, nullptr);
}

void motion_reset() {
  g_moving.clear();
  g_last_fraction.clear();
  g_drag = Drag{};
  g_last_mover.clear();
  g_watched.clear();
  g_tick_interval = g_tick_last = 0;
}
