// The motion icon executor and the motion task: each moving display object follows its path by
// the time on its own clock; the flow waits for a motion that asks for it.
#include <cmath>
#include <map>
#include <utility>

#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "engine/motion/motion.h"
#include "foundation/clock.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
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
};
std::map<std::pair<int32_t, int>, Moving> g_moving;  // by (object icon, object kind)
std::map<int32_t, int32_t> g_last_fraction;          // kind 2: by motion icon

bool object_rect(int32_t icon, int kind, int32_t r[4]) {
  return presentation_services().icon_object_rect(icon, kind, r);
}

void move_centre_to(int32_t icon, int kind, int32_t x, int32_t y) {
  int32_t r[4];
  if (!object_rect(icon, kind, r)) return;
  const int32_t left = x - (r[2] - r[0]) / 2, top = y - (r[3] - r[1]) / 2;
  if (left != r[0] || top != r[1]) presentation_services().icon_object_move(icon, kind, left, top);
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
    clock_end_pause(2, kKindMotion, icon);
    return 0;
  }
  const int mkind = int(node_get_prop(NodeId(icon), kPropKind));
  const int concurrency = int(node_get_prop(NodeId(icon), kPropConcurrency));
  const int rule = int(node_get_prop(NodeId(icon), kPropRange));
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
  const double pixels = std::fabs((m.to - m.from) / 65536.0) * m.path.total;
  m.duration = motion_duration_ms(icon_expr_real(icon, kExprTime, 0), node_get_prop(NodeId(icon), kPropByRate) != 0, pixels);
  if (m.duration != 0 && m.to != m.from) {
    m.start = clock_ms();
    g_moving[{obj, kind}] = std::move(m);
    task_add(kTaskMotion, 1, 0, 0);
    return concurrency == 0 ? 1 : 0;
  }
  int32_t x = cx, y = cy;
  if (path_point_at(&m.path, m.to, &x, &y)) move_centre_to(obj, kind, x, y);
  if (mkind == 2) g_last_fraction[icon] = m.to;
  return 0;
}

int motion_step_task(int32_t, int32_t) {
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
      it = g_moving.erase(it);
    } else {
      ++it;
    }
  }
  for (int32_t icon : done) {
    flow_release_wait(icon);
    clock_end_pause(2, kKindMotion, icon);
  }
  return g_moving.empty() ? 0 : 1;
}

bool motion_running(int32_t icon, int kind) { return g_moving.count({icon, kind}) != 0; }

int32_t motion_exec(const FlowMessage& m) {
  if (m.code == kMsgEnter && motion_start(m.icon)) flow_regs().state = kStWaiting;
  return 0;
}

void motion_install() {
  flow_register_executor(kKindMotion, motion_exec);
  task_set_handler(kTaskMotion, motion_step_task);
}

void motion_reset() {
  g_moving.clear();
  g_last_fraction.clear();
}
