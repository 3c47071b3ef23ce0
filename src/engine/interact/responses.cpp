// Response types: the request dispatcher and each type's handler, calculated areas, the perpetual
// set, time-limit clocks and the background checks of automatic conditional responses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/engine_services.h"
#include "engine/icons/icons.h"
#include "engine/interact/interact.h"
#include "engine/interact/textentry.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/clock.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "engine/flow/piece.h"
#include "engine/motion/motion.h"
#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/urec.h"
#include "script/vars/track.h"

namespace {

// The watch action of responses (action kind 2): response_watch_changed.
constexpr int kWatchResponse = 2;

// A response follows its active-if condition (as a truth value) while it is active.
void watch_active_if(int32_t r) {
  if (icon_has_field(r, kExprActiveIf)) (void)track_watch_property(kWatchResponse, r, kExprActiveIf, kWatchTruth, 0);
}

constexpr uint32_t kPropSpotByExpr = 0x10b0204, kPropTargetByExpr = 0x1090410, kPropButtonByExpr = 0x10b0520;
constexpr uint32_t kPropRollover = 0x10b0520, kPropDoubleOnly = 0x10b0780;
constexpr uint32_t kPropInterruption = 0x1010430, kPropRestartEachTry = 0x1010640;
constexpr uint32_t kPropAuto = 0x10106c0;
constexpr int16_t kPerpetualTag = 6;
constexpr uint32_t kPropAnyObject = 0x1090520, kPropOnMatch = 0x10906c0;
constexpr uint16_t kTagTargetObject = 39, kTagHotObjectList = 30;
constexpr uint32_t kPropShowClock = 0x1010780;
constexpr uint16_t kTagClockPosition = 7;
// The dial's face is mark 51, drawn from picture 551 like the response marks.
constexpr int kDialHalf = 17, kDialInset = 11, kDialSymbol = 51 + 500;
constexpr uint64_t kDialSweep = 398908;  // 31/32 of a turn in 16.16 radians
constexpr uint32_t kPutBackMs = 1500, kPutBackGraceMs = 1000, kPutBackStepMs = 10;
std::map<int32_t, std::pair<int32_t, int>> g_accepted;  // target areas taking any object: the last one

std::vector<uint16_t> g_perpetual;
std::vector<int32_t> g_perpetual_ids;  // scratch for perpetual_set
uint16_t g_perpetual_block = 0;
TaskHandler g_prev_time_task = nullptr;

struct Clock {
  uint32_t start = 0, total = 0;
  bool paused = false;
  int hold = 0;  // bit 1 response pause, bit 2 hold
  uint32_t limit = 0;
  bool timed_out = false;
  bool shown = false;  // the dial is drawn, centred at (x, y)
  int32_t x = 0, y = 0;
  int32_t drawn = -1;  // the wedge's end point last drawn (x << 16 | y), -2 the full disc
  uint32_t elapsed() const { return paused || hold ? total : total + (clock_ms() - start); }
  void stop() {
    if (!paused && !hold) total += clock_ms() - start;
    paused = true;
  }
  void set_hold(int bit, bool on) {
    const bool was = paused || hold;
    if (!was && on) total += clock_ms() - start;
    hold = on ? (hold | bit) : (hold & ~bit);
    if (was && !(paused || hold)) start = clock_ms();
  }
  void restart() { start = clock_ms(), total = 0, paused = false, timed_out = false; }
};
std::map<int32_t, Clock> g_clocks;
std::map<int32_t, bool> g_cond_last;

int32_t task_interval(uint32_t limit) {
  const uint32_t i = limit < 1280128 ? limit >> 7 : 10000;
  return int32_t(i ? i : 1);
}

int32_t parent_of(int32_t r) { return int32_t(node_parent(NodeId(r))); }

int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32767, 32767)); }

bool area_by_expressions(int32_t r, int t) {
  switch (t) {
    case kRespHotSpot: return node_get_prop(NodeId(r), kPropSpotByExpr) != 0;
    case kRespTarget: return node_get_prop(NodeId(r), kPropTargetByExpr) != 0;
    case kRespButton: return node_get_prop(NodeId(r), kPropButtonByExpr) != 0;
    default: return false;
  }
}

// The calculated-area table: the rectangle last taken of each active response whose area is given
// by expressions. Hit tests always compute the area afresh; the table tells what was shown, so that
// a change moves the button, the mark and the cursor with it.
constexpr int kExprAreaFirst = 1040, kExprAreaLast = 1043;
constexpr uint32_t kPropSpotMark = 0x10b0308;
constexpr int kMarkHalf = 12;
std::map<int32_t, RECT> g_calc_areas;

// Areas given by expressions follow their variables from activation on.
void watch_area(int32_t r) {
  if (!area_by_expressions(r, response_type(r))) return;
  for (int p = kExprAreaFirst; p <= kExprAreaLast; ++p)
    if (icon_has_field(r, p)) (void)track_watch_property(kWatchResponse, r, p, 0, 0);
}

void unwatch_area(int32_t r) {
  for (int p = kExprAreaFirst; p <= kExprAreaLast; ++p) track_unwatch_property(r, p);
  g_calc_areas.erase(r);
}

RECT mark_square(const RECT& a) {
  const int x = a.left + 14, y = (a.top + a.bottom) / 2;
  return RECT{x - kMarkHalf, y - kMarkHalf, x + kMarkHalf, y + kMarkHalf};
}

// Takes the area again; when it differs from the table's, the entry is replaced, the button moves,
// the mark's old place is repainted and the mark drawn at the new one, and the cursor is chosen again.
void area_recompute(int32_t r) {
  const int t = response_type(r);
  if (!area_by_expressions(r, t)) return;
  RECT now;
  if (!response_area_rect(r, &now)) return;
  auto it = g_calc_areas.find(r);
  if (it == g_calc_areas.end()) {
    g_calc_areas.emplace(r, now);
    return;
  }
  const RECT was = it->second;
  if (EqualRect(&was, &now)) return;
  it->second = now;
  if (t == kRespButton && now.right > now.left && now.bottom > now.top) button_move(r, kButtonResponse, now);
  if (t == kRespHotSpot && node_get_prop(NodeId(r), kPropSpotMark)) {
    if (const HWND w = presentation_window()) {
      const RECT sq = mark_square(was);
      InvalidateRect(w, &sq, TRUE);
    }
    marks_refresh(parent_of(r));
  }
  cursor_refresh();
}

// ---- handlers ---------------------------------------------------------------------------------------
bool in_rect(const RECT& a, int x, int y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }

// A hot spot or hot object that matches when the pointer enters its area, not on a click: one
// set to match on a double click as well takes double clicks instead.
bool is_rollover(int32_t r) {
  return node_get_prop(NodeId(r), kPropRollover) && !node_get_prop(NodeId(r), kPropDoubleOnly);
}

void hot_spot(int32_t r, ResponseRequest* rq) {
  switch (rq->code) {
    case kRqActivate:
      area_add(r);
      area_set_enabled(r, true);
      watch_area(r);
      area_recompute(r);
      return;
    case kRqDeactivate:
      area_set_enabled(r, false);
      unwatch_area(r);
      return;
    case kRqHold:
      if (!response_is_perpetual(r)) area_set_enabled(r, false);
      return;
    case kRqReactivate:
    case kRqReactivateAfterCall:
      area_set_enabled(r, true);
      area_recompute(r);
      return;
    case kRqAreaChanged:
      area_recompute(r);
      return;
    case kRqEnable:
      area_set_enabled(r, true);
      return;
    case kRqDisable:
      area_set_enabled(r, false);
      return;
    default:
      break;
  }
  if (rq->code != kRqJudge) return;
  if (is_rollover(r)) return;
  RECT a;
  if (!response_area_rect(r, &a) || !in_rect(a, rq->event.x, rq->event.y)) return;
  if (node_get_prop(NodeId(r), kPropDoubleOnly) && !rq->event.double_click) return;
  rq->result = 1;
}

void hot_object(int32_t r, ResponseRequest* rq) {
  if (rq->code != kRqJudge) {
    hot_spot(r, rq);  // registration with the hot areas as a hot spot
    return;
  }
  if (is_rollover(r)) return;
  if (node_get_prop(NodeId(r), kPropDoubleOnly) && !rq->event.double_click) return;
  if (!rq->event.object_icon) return;
  NodePropLock p(NodeId(r), 30);
  if (!p) return;
  for (uint16_t i = 0; i + 4 <= p.length(); i += 4)
    if (le::u16(p.data() + i) == node_number(NodeId(rq->event.object_icon)) &&
        le::i16(p.data() + i + 2) == rq->event.object_kind) {
      rq->result = 1;
      return;
    }
}

void keypress(int32_t r, ResponseRequest* rq) {
  if (rq->code == kRqJudge) rq->result = keypress_matches(rq->event.key, r) ? 1 : 0;
}

void button(int32_t r, ResponseRequest* rq) {
  const bool active = response_active(r);
  switch (rq->code) {
    case kRqActivate:
      button_create(r, kButtonResponse, active);
      runword_update(r, kRwArmed | kRwButtonErased | kRwButtonShown, active ? kRwArmed : 0);
      watch_active_if(r);
      watch_area(r);
      area_recompute(r);
      break;
    case kRqDeactivate:
    case kRqReleaseOnErase:
      if (rq->code == kRqDeactivate) track_unwatch_property(r, kExprActiveIf);
      unwatch_area(r);
      button_erase(r, kButtonResponse);
      runword_update(r, kRwArmed | kRwButtonErased | kRwButtonShown, 0);
      cursor_refresh();  // the button's own cursor goes with it
      break;
    case kRqErase:
      // A script's erase: the response stays as it is, only its button goes (and stays gone
      // when the run is resumed).
      button_erase(r, kButtonResponse);
      runword_update(r, kRwArmed | kRwButtonShown, kRwButtonErased);
      cursor_refresh();
      break;
    case kRqHold:
      if (!response_is_perpetual(r)) button_set_armed(r, false);
      break;
    case kRqReactivate:
    case kRqReactivateAfterCall:
      if (!button_set_armed(r, true)) {
        button_create(r, kButtonResponse, active);
        watch_active_if(r);
        watch_area(r);
        runword_update(r, kRwButtonErased, 0);
      }
      area_recompute(r);
      break;
    case kRqAreaChanged:
      area_recompute(r);
      break;
    case kRqEnable:
    case kRqDisable:
      button_set_enabled(r, rq->code == kRqEnable);
      runword_update(r, kRwArmed, rq->code == kRqEnable ? kRwArmed : 0);
      break;
    case kRqJudge:
      rq->result = rq->event.response == r ? 1 : 0;
      break;
    case kRqShowFrame:
      button_create(r, kButtonResponse, true);
      break;
    case kRqShow:
      button_create(r, kButtonResponse, true);
      runword_update(r, kRwButtonErased, kRwButtonShown);
      break;
    default:
      break;
  }
}

void menu(int32_t r, ResponseRequest* rq) {
  switch (rq->code) {
    case kRqActivate:
      runword_update(r, kRwArmed, kRwArmed);
      watch_active_if(r);
      break;
    case kRqDeactivate:
      track_unwatch_property(r, kExprActiveIf);
      break;
    case kRqHold:
      menu_enable_item(r, false);
      break;
    case kRqReactivate:
    case kRqReactivateAfterCall:
      menu_enable_item(r, response_active(r));
      break;
    case kRqEnable:
    case kRqDisable:
      if (perpetual_contains(r) || rq->interaction == ques_waiting_interaction()) menu_enable_item(r, rq->code == kRqEnable);
      break;
    case kRqJudge:
      rq->result = rq->event.response == r ? 1 : 0;
      break;
    default:
      break;
  }
}

// The target object of a target area: the first entry of its list that names an existing icon.
bool target_object(int32_t r, int32_t* icon, int* kind) {
  NodePropLock p(NodeId(r), kTagTargetObject);
  if (!p) return false;
  for (uint16_t i = 0; i + 4 <= p.length(); i += 4) {
    const int32_t id = int32_t(node_id(node_slot(NodeId(r)), le::u16(p.data() + i)));
    if (!node_is_valid(NodeId(id))) continue;
    *icon = id;
    *kind = le::i16(p.data() + i + 2);
    return true;
  }
  return false;
}

// Puts a dropped object back where it was before the drag, animated; the wait pumps messages and
// ends when the object has arrived, when the program closes, or at a deadline if the motion
// cannot finish (tasks held, the object gone).
void put_back(int32_t icon, int kind) {
  RECT was;
  if (!click_drag_origin(icon, kind, &was)) return;
  const int32_t x = (was.left + was.right) / 2, y = (was.top + was.bottom) / 2;
  if (!motion_move_object(icon, kind, x, y, kPutBackMs)) return;
  const uint32_t start = clock_ms();
  click_set_blocked(true);
  while (motion_running(icon, kind)) {
    if (clock_ms() - start >= kPutBackMs + kPutBackGraceMs) {
      motion_move_object(icon, kind, x, y, 0);
      break;
    }
    const int y2 = shell_services().yield_messages();
    if (y2 == 2 || shell_services().close_requested()) {
      motion_move_object(icon, kind, x, y, 0);
      break;
    }
    motion_step_now();
    if (y2 == 0 && motion_running(icon, kind)) Sleep(kPutBackStepMs);
  }
  click_set_blocked(false);
  if (presentation_services().flush_transition) presentation_services().flush_transition(0);
}

void target(int32_t r, ResponseRequest* rq) {
  const bool any = node_get_prop(NodeId(r), kPropAnyObject) != 0;
  switch (rq->code) {
    case kRqActivate:
      runword_update(r, kRwArmed, kRwArmed);
      watch_area(r);
      area_recompute(r);
      break;
    case kRqDeactivate:
      g_accepted.erase(r);
      unwatch_area(r);
      break;
    case kRqReactivate:
    case kRqReactivateAfterCall:
    case kRqAreaChanged:
      area_recompute(r);
      break;
    case kRqJudge: {
      RECT a;
      if (!response_area_rect(r, &a) || !in_rect(a, rq->event.drop_x, rq->event.drop_y)) return;
      if (any) {
        g_accepted[r] = {rq->event.object_icon, rq->event.object_kind};
        rq->result = 1;
        return;
      }
      int32_t icon = 0;
      int kind = 0;
      if (target_object(r, &icon, &kind) && node_number(NodeId(icon)) == node_number(NodeId(rq->event.object_icon)) &&
          kind == rq->event.object_kind)
        rq->result = 1;
      return;
    }
    case kRqMatched: {
      int32_t icon = 0;
      int kind = 0;
      auto it = g_accepted.find(r);
      if (any && it != g_accepted.end()) {
        icon = it->second.first;
        kind = it->second.second;
      } else if (!target_object(r, &icon, &kind)) {
        return;
      }
      const int how = int(node_get_prop(NodeId(r), kPropOnMatch));
      if (how == 1) {
        put_back(icon, kind);
      } else if (how == 2) {
        RECT a;
        if (response_area_rect(r, &a)) motion_move_object(icon, kind, (a.left + a.right) / 2, (a.top + a.bottom) / 2, 0);
      }
      return;
    }
    default:
      break;
  }
}

void conditional(int32_t r, ResponseRequest* rq) {
  int autom = int(node_get_prop(NodeId(r), kPropAuto));
  if (response_is_perpetual(r)) autom = 2;
  switch (rq->code) {
    case kRqActivate:
      runword_update(r, kRwArmed, kRwArmed);
      if (autom == 2) g_cond_last[r] = icon_expr_int(r, kExprCondition, 0) != 0;
      [[fallthrough]];
    case kRqReactivate:
    case kRqReactivateAfterCall:
      if (autom == 1 || autom == 2) {
        if (autom == 2 && rq->code != kRqActivate) {
          // A change to true made while the response was held still fires.
          auto it = g_cond_last.find(r);
          if (it != g_cond_last.end() && !it->second && icon_expr_int(r, kExprCondition, 0)) it->second = false;
        }
        if (!task_exists(kTaskConditional, r, autom)) task_add(kTaskConditional, r, autom, 1);
      }
      break;
    case kRqDeactivate:
    case kRqReleaseOnErase:
      task_remove(kTaskConditional, r, 1);
      task_remove(kTaskConditional, r, 2);
      break;
    case kRqHold:
      if (autom == 2) task_remove(kTaskConditional, r, 2);
      break;
    case kRqJudge:
      rq->result = icon_expr_int(r, kExprCondition, 0) != 0 ? 1 : 0;
      break;
    case kRqConditionChanged:
      if (rq->context && *static_cast<const int*>(rq->context)) ques_enter_response(r, 0);
      break;
    default:
      break;
  }
}

void time_limit(int32_t r, ResponseRequest* rq) {
  const int interruption = int(node_get_prop(NodeId(r), kPropInterruption));
  const bool restart_each = node_get_prop(NodeId(r), kPropRestartEachTry) != 0;
  const auto limit_ms = [&] {
    const double s = icon_expr_real(r, kExprTimeLimit, 0);
    return s <= 0 ? 0u : s >= 2147483.0 ? 2147483647u : uint32_t(s * 1000);
  };
  switch (rq->code) {
    case kRqActivate:
      runword_update(r, kRwArmed, kRwArmed);
      [[fallthrough]];
    case kRqShowFrame:
      if (icon_has_field(r, kExprTimeLimit)) clock_create_for(r, limit_ms());
      break;
    case kRqReactivate:
      if (g_clocks.count(r)) {
        if (restart_each) clock_restart_for(r, limit_ms(), false);
      } else if (icon_has_field(r, kExprTimeLimit)) {
        clock_create_for(r, limit_ms());
      }
      break;
    case kRqDeactivate:
    case kRqErase:
      clock_erase_for(r);
      break;
    case kRqMatched:
      rq->result = response_active(r) ? 1 : 0;
      break;
    case kRqPauseClocks:
      if (interruption >= 1) clock_hold(r, true);
      break;
    case kRqResumeClocks:
      if (interruption == 1) clock_hold(r, false);
      else if (interruption == 2) clock_restart_for(r, limit_ms(), false);
      else if (interruption == 3) clock_restart_for(r, limit_ms(), !restart_each);
      break;
    case kRqShow:
      if (icon_has_field(r, kExprTimeLimit)) clock_create_for(r, limit_ms());
      break;
    default:
      break;
  }
}

void tries_limit(int32_t r, ResponseRequest* rq) {
  if (rq->code != kRqJudge) return;
  const int limit = icon_expr_int(r, kExprTriesLimit, 0);
  rq->result = runword_count(r) == 0 && ques_tries(rq->interaction) >= limit ? 1 : 0;
}

void event_response(int32_t r, ResponseRequest* rq) {
  switch (rq->code) {
    case kRqActivate:
      watch_active_if(r);
      [[fallthrough]];
    // Waiting again after a try or a call: a response that matching took off (the interaction's
    // display erased with it) listens again, as a button comes back.
    case kRqReactivate:
    case kRqReactivateAfterCall:
    case kRqEnable:
    case kRqDisable: {
      const bool armed = rq->code != kRqDisable && response_active(r);
      runword_update(r, kRwArmed, armed ? kRwArmed : 0);
      event_response_arm(r, armed);
      break;
    }
    case kRqDeactivate:
    case kRqReleaseOnErase:
      // Taken off until the interaction is left; while it waits its active-if can bring it back.
      if (rq->code == kRqDeactivate) track_unwatch_property(r, kExprActiveIf);
      runword_update(r, kRwArmed, 0);
      event_response_arm(r, false);
      break;
    case kRqJudge:
      rq->result = rq->event.plugin_event && event_selects(r, *static_cast<const PluginEvent*>(rq->event.plugin_event));
      break;
    default:
      break;
  }
}

using Handler = void (*)(int32_t, ResponseRequest*);
constexpr Handler kHandlers[13] = {nullptr,    nullptr, text_entry_response,     hot_spot,   target,      menu,          keypress,
                                   button,     conditional, time_limit, tries_limit, hot_object, event_response};

// The dial: its face (mark 51) centred in its 34 x 34 square, then a white wedge from 12 o'clock (drawn
// counter-clockwise) whose angle grows with the elapsed part of the limit, or after the limit a
// white disc with a black radius to 12 o'clock.
// The dial's picture: the end point of its wedge (x << 16 | y), -2 for the full disc.
int32_t dial_state(const Clock& c, int r) {
  const uint64_t fraction = c.limit ? uint64_t(c.elapsed()) * 65536 / c.limit : 65537;
  if (fraction > 65536) return -2;
  const double a = double(fraction * kDialSweep / 65536) / 65536.0;
  const int x2 = c.x + int(std::lround(r * std::sin(a))) - 1, y2 = c.y - int(std::lround(r * std::cos(a)));
  return int32_t((uint32_t(uint16_t(x2)) << 16) | uint16_t(y2));
}

// Draws the dial; unless forced, only when its picture changed since it was last drawn.
void dial_draw(Clock& c, bool force = false) {
  const HWND w = presentation_window();
  if (!c.shown || !w) return;
  const RECT box{c.x - kDialHalf, c.y - kDialHalf, c.x + kDialHalf, c.y + kDialHalf};
  const int32_t state = dial_state(c, box.right - c.x - kDialInset);
  if (!force && state == c.drawn) return;
  c.drawn = state;
  HDC dc = GetDC(w);
  if (!dc) return;
  IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
  int32_t sw = 0, sh = 0;
  const bool face = presentation_services().sym_get_size(dc.id, kDialSymbol, &sw, &sh);
  if (face) presentation_services().sym_draw_masked(dc.id, kDialSymbol, c.x - sw / 2, c.y - sh / 2, 3);
  const int r = box.right - c.x - kDialInset;
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // Without the dial's symbol a black disc stands in for its face, so the wedge starts afresh.
  if (!face) Ellipse(dc, c.x - r, c.y - r, c.x + r, c.y + r);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  const uint64_t fraction = c.limit ? uint64_t(c.elapsed()) * 65536 / c.limit : 65537;
  if (fraction <= 65536) {
    const double a = double(fraction * kDialSweep / 65536) / 65536.0;
    const int x1 = c.x - 1, y1 = c.y - r;
    const int x2 = c.x + int(std::lround(r * std::sin(a))) - 1, y2 = c.y - int(std::lround(r * std::cos(a)));
    if (x1 != x2 || y1 != y2) Pie(dc, c.x - r, c.y - r, c.x + r, c.y + r, x1, y1, x2, y2);
  } else {
    Ellipse(dc, c.x - r, c.y - r, c.x + r, c.y + r);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, c.x, c.y, nullptr);
    LineTo(dc, c.x, c.y - r);
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  ReleaseDC(w, dc);
}

// A clock ran out: a response's clock asks its response first; then it fires.
int clock_check(int32_t icon, Clock& c) {
  if (c.timed_out) return 0;
  if (c.paused) return 1;
  if (c.hold) return 1;
  if (uint64_t(c.elapsed()) * 65536 / (c.limit ? c.limit : 1) < 65536 && c.limit) return 1;
  c.stop();
  const bool response = response_type(icon) != 0;
  if (response) {
    ResponseRequest rq;
    rq.code = kRqMatched;
    rq.interaction = parent_of(icon);
    response_dispatch(icon, &rq);
    if (!rq.result) return 0;  // stays stopped until it is restarted
  }
  if (c.shown) MessageBeep(0);
  c.timed_out = true;
  // A wait is released and a decision takes its time-out path (the clock may go with them).
  if (response) flow_jump(icon, 0);
  else time_limit_expired(icon, 0);
  return 0;
}

}  // namespace

int response_type(int32_t r) {
  if (!r || !node_is_valid(NodeId(r))) return 0;
  // The node's header is read once for both its subtype and its parent link.
  uint32_t count;
  const NodeHeaderView v = node_header_read(NodeId(r), &count);
  if (v.available < 6) return 0;
  const uint16_t parent = le::u16(v.p + 4);
  if (parent == 0 || parent >= count) return 0;
  if (node_type(node_id(node_slot(NodeId(r)), parent)) != kKindInteraction) return 0;
  const int t = int((le::u32(v.p) >> 24) & 0xF);
  return t >= 2 && t <= 12 ? t : 0;
}

bool response_is(int32_t r, int type) { return node_subtype(NodeId(r)) == type && response_type(r) == type; }

int response_branch(int32_t r) { return int((runword(r) & kRwBranchMask) >> kRwBranchShift); }
bool response_is_perpetual(int32_t r) { return node_get_prop(NodeId(r), kPropRespPerpetual) != 0; }
bool response_active(int32_t r) { return icon_expr_int(r, kExprActiveIf, 1) != 0; }

void response_watch_changed(int32_t response, int property, const ExprValue* value) {
  if (!node_is_valid(NodeId(response)) || !response_type(response)) return;
  const int32_t inter = int32_t(node_parent(NodeId(response)));
  if (property == kExprActiveIf) {
    const bool on = value_type(value) == VT_REAL ? value_real(value) != 0 : value_int(value) != 0;
    response_request(inter, response, on ? kRqEnable : kRqDisable);
  } else if (property == kExprCondition) {
    int truth = value_type(value) == VT_REAL ? value_real(value) != 0 : value_int(value) != 0;
    ResponseRequest rq;
    rq.code = kRqConditionChanged;
    rq.interaction = inter;
    rq.context = &truth;
    response_dispatch(response, &rq);
  } else if (property >= 1040 && property <= 1043) {
    response_request(inter, response, kRqAreaChanged);
  }
}

int response_dispatch(int32_t r, ResponseRequest* rq) {
  const int t = rq->code == kRqJudge ? rq->event.type : response_type(r);
  if (t < 0 || t > 12 || !kHandlers[t]) return 1;
  kHandlers[t](r, rq);
  return 1;
}

int response_request(int32_t interaction, int32_t response, int32_t code) {
  ResponseRequest rq;
  rq.code = code;
  rq.interaction = interaction;
  response_dispatch(response, &rq);
  return rq.result;
}

bool response_area_by_expressions(int32_t r) { return area_by_expressions(r, response_type(r)); }

bool response_area_rect(int32_t r, RECT* out) {
  *out = RECT{};
  const int t = response_type(r);
  if (!t || t == kRespEntry) return false;
  if (t == kRespHotObject) {
    // The bounds of the first listed object that is shown.
    int32_t icons[64];
    int kinds[64];
    const int n = response_hot_objects(r, icons, kinds, 64);
    for (int i = 0; i < n; ++i) {
      int32_t b[4];
      if (!presentation_services().icon_object_rect(icons[i], kinds[i], b)) continue;
      *out = RECT{b[0], b[1], b[2], b[3]};
      return true;
    }
    return false;
  }
  NodeRect s{};
  const bool stored = node_get_rect(NodeId(r), &s) != 0;
  if (area_by_expressions(r, t)) {
    const int32_t l = clamp16(icon_expr_int(r, 1040, s.left)), tp = clamp16(icon_expr_int(r, 1041, s.top));
    const int32_t w = clamp16(icon_expr_int(r, 1042, s.right - s.left)),
                  h = clamp16(icon_expr_int(r, 1043, s.bottom - s.top));
    out->left = std::clamp<int32_t>(l, -1000, 2000);
    out->top = std::clamp<int32_t>(tp, -1000, 2000);
    out->right = std::max<int32_t>(std::clamp<int32_t>(l + w, -1000, 2000), out->left);
    out->bottom = std::max<int32_t>(std::clamp<int32_t>(tp + h, -1000, 2000), out->top);
    return true;
  }
  if (!stored) return false;
  *out = RECT{s.left, s.top, s.right, s.bottom};
  return true;
}

int response_hot_objects(int32_t r, int32_t* icons, int* kinds, int max) {
  NodePropLock p(NodeId(r), kTagHotObjectList);
  if (!p) return 0;
  int n = 0;
  for (uint16_t i = 0; i + 4 <= p.length() && n < max; i += 4) {
    const int32_t id = int32_t(node_id(node_slot(NodeId(r)), le::u16(p.data() + i)));
    if (!node_is_valid(NodeId(id))) continue;
    icons[n] = id;
    kinds[n++] = le::i16(p.data() + i + 2);
  }
  return n;
}

void response_label(int32_t r, char* out, int size) {
  char title[512];
  icon_title_text(r, title, sizeof title);
  int n = 0;
  for (const char* p = title; *p && n + 1 < size; ++p) {
    if (*p == '\\' && p[1]) {
      out[n++] = *++p;
      continue;
    }
    if (p[0] == '-' && p[1] == '-') break;
    out[n++] = *p;
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
}

// ---- the perpetual set ------------------------------------------------------------------------------
const int32_t* perpetual_set(int* count) {
  g_perpetual_ids.assign(g_perpetual.begin(), g_perpetual.end());
  *count = int(g_perpetual_ids.size());
  return g_perpetual_ids.data();
}

void perpetual_insert_front(int32_t r, int position) {
  const uint16_t n = node_number(NodeId(r));
  if (std::find(g_perpetual.begin(), g_perpetual.end(), n) != g_perpetual.end()) return;
  position = std::clamp(position, 0, int(g_perpetual.size()));
  g_perpetual.insert(g_perpetual.begin() + position, n);
}

bool perpetual_contains(int32_t r) {
  return std::find(g_perpetual.begin(), g_perpetual.end(), node_number(NodeId(r))) != g_perpetual.end();
}

void perpetual_reset(int32_t icon) {
  const int slot = node_slot(NodeId(icon));
  std::vector<uint16_t> keep;
  for (uint16_t n : g_perpetual) {
    const int32_t r = int32_t(node_id(slot, n));
    if (node_is_valid(NodeId(r)) && icon_at_or_below(r, icon)) {
      const int32_t inter = parent_of(r);
      response_request(inter, r, kRqDeactivate);
      // What the response showed goes with it: a hot spot's mark, a menu item's menu.
      if (response_type(r) == kRespHotSpot && node_get_prop(NodeId(r), kPropSpotMark)) marks_erase(inter);
      if (response_type(r) == kRespMenu) menu_drop_interaction(inter);
    } else {
      keep.push_back(n);
    }
  }
  g_perpetual = keep;
}

int perpetual_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh: {
      motion_read_tempo();
      g_perpetual.clear();
      g_perpetual_block = rec_block_new();
      req->tag = kPerpetualTag;
      if (b) {
        std::memset(b, 0, kPerpetualTag);
        le::put16(b, g_perpetual_block);
      }
      const uint8_t empty[2] = {0, 0};
      return ublock_write(g_perpetual_block, empty, 2);
    }
    case kModRestore: {
      motion_read_tempo();
      if (req->tag != kPerpetualTag || !b) return kErrFormatOld;
      g_perpetual.clear();
      g_perpetual_block = le::u16(b);
      std::vector<uint8_t> bytes;
      if (!g_perpetual_block || !ublock_read(g_perpetual_block, &bytes)) return 8;
      if (bytes.size() < 2) return 0;
      const uint16_t n = le::u16(bytes.data());
      for (size_t i = 0; i < n && 2 + i * 2 + 2 <= bytes.size(); ++i) g_perpetual.push_back(le::u16(bytes.data() + 2 + i * 2));
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::vector<uint8_t> bytes(2 + g_perpetual.size() * 2);
      le::put16(bytes.data(), uint16_t(g_perpetual.size()));
      for (size_t i = 0; i < g_perpetual.size(); ++i) le::put16(bytes.data() + 2 + i * 2, g_perpetual[i]);
      std::memset(b, 0, kPerpetualTag);
      le::put16(b, g_perpetual_block);
      return ublock_write(g_perpetual_block, bytes.data(), uint32_t(bytes.size()));
    }
    case kModRelease:
    case kModPurge:
      g_perpetual.clear();
      return 0;
    case kModSuspend:
    case kModResume: {
      // The suspended engine holds its clocks (their dials are drawn again) and the entry field
      // of the interaction at hand takes no input until the flow is resumed and waits.
      const bool resume = req->code == kModResume;
      clocks_pause_all(!resume);
      const int32_t c = flow_context_icon();
      if (c && node_type(NodeId(c)) == kKindInteraction && (!resume || flow_regs().state == kStWaiting))
        text_entry_take_input(c, resume);
      return 0;
    }
    default:
      return 0;
  }
}

// After a resume: the buttons and clocks come back. They are not display objects, so nothing
// else keeps them: those of perpetual responses (of interactions left long ago) and of the
// interaction that waits are made again as their activation made them, but for those a script
// erased, and those a script showed are made again as it showed them.
void responses_restored() {
  int count = 0;
  const int32_t* perpetual = perpetual_set(&count);  // icon numbers of the piece
  std::vector<int32_t> buttons;
  for (int i = 0; i < count; ++i) buttons.push_back(int32_t(node_id(1, uint32_t(perpetual[i]))));
  const int32_t inter = ques_waiting_interaction();
  bool entry = false;
  for (const NodeId c : NodeChildren(NodeId(inter))) {
    buttons.push_back(int32_t(c));
    entry = entry || response_type(int32_t(c)) == kRespEntry;
  }
  // Buttons a script showed outside their interaction's wait come back too, as DisplayResponse
  // made them.
  const uint32_t icons = node_count(1);
  for (uint32_t n = 1; n < icons; ++n) {
    const int32_t r = int32_t(node_id(1, n));
    if ((runword(r) & kRwButtonShown) && node_is_valid(NodeId(r)) && response_type(r) == kRespButton &&
        std::find(buttons.begin(), buttons.end(), r) == buttons.end())
      button_create(r, kButtonResponse, true);
  }
  for (int32_t r : buttons) {
    const int t = response_type(r);
    if (t == kRespButton && !(runword(r) & kRwButtonErased)) button_create(r, kButtonResponse, response_active(r));
    // A time-limit clock that was still running when the run was saved (its task is kept)
    // starts its limit anew.
    if (t == kRespTimeLimit && task_exists(kTaskTimeLimit, r, 1)) response_request(parent_of(r), r, kRqShowFrame);
  }
  // So is the waiting interaction's entry field, with the text it held.
  if (entry) text_entry_restored(inter);
}

// ---- clocks -----------------------------------------------------------------------------------------
void clock_create_for(int32_t icon, uint32_t limit_ms) {
  clock_create_shown(icon, limit_ms, response_type(icon) == kRespTimeLimit && node_get_prop(NodeId(icon), kPropShowClock));
}

void clock_create_shown(int32_t icon, uint32_t limit_ms, bool show) {
  if (g_clocks.count(icon)) return;
  Clock& c = g_clocks[icon];
  c.limit = limit_ms;
  c.restart();
  if (show) {
    NodePropLock p(NodeId(icon), kTagClockPosition);
    if (p && p.length() >= 4) {
      c.shown = true;
      c.x = le::i16(p.data());
      c.y = le::i16(p.data() + 2);
      dial_draw(c);
    }
  }
  task_remove(kTaskTimeLimit, icon, 1);
  task_add(kTaskTimeLimit, icon, 1, task_interval(limit_ms));
}

void clock_erase_for(int32_t icon) {
  auto it = g_clocks.find(icon);
  if (it != g_clocks.end() && it->second.shown && presentation_window()) {
    const RECT box{it->second.x - kDialHalf, it->second.y - kDialHalf, it->second.x + kDialHalf, it->second.y + kDialHalf};
    InvalidateRect(presentation_window(), &box, TRUE);
  }
  g_clocks.erase(icon);
  task_remove(kTaskTimeLimit, icon, 1);
}

void clocks_pause_all(bool pause) {
  for (auto& [icon, c] : g_clocks) {
    c.set_hold(1, pause);
    if (pause && c.shown && presentation_window()) {
      const RECT box{c.x - kDialHalf, c.y - kDialHalf, c.x + kDialHalf, c.y + kDialHalf};
      InvalidateRect(presentation_window(), &box, TRUE);
      c.drawn = -1;
    }
  }
}

int32_t clock_at(int x, int y) {
  for (auto it = g_clocks.rbegin(); it != g_clocks.rend(); ++it) {
    const Clock& c = it->second;
    const int64_t dx = x - c.x, dy = y - c.y;
    if (c.shown && dx * dx + dy * dy <= 144) return it->first;
  }
  return 0;
}

void clock_hold(int32_t icon, bool hold) {
  auto it = g_clocks.find(icon);
  if (it != g_clocks.end()) it->second.set_hold(2, hold);
}

void clock_restart_for(int32_t icon, uint32_t limit_ms, bool spare_timed_out) {
  auto it = g_clocks.find(icon);
  if (it == g_clocks.end()) return;
  if (spare_timed_out && it->second.timed_out) return;
  it->second.limit = limit_ms;
  it->second.hold = 0;
  it->second.restart();
  task_remove(kTaskTimeLimit, icon, 1);
  task_add(kTaskTimeLimit, icon, 1, task_interval(limit_ms));
}

uint32_t clock_time_remaining(int32_t icon) {
  uint32_t best = 0;
  for (const auto& [i, c] : g_clocks) {
    if (i != icon && parent_of(i) != icon) continue;
    const uint32_t e = c.elapsed();
    if (e < c.limit && (best == 0 || c.limit - e < best)) best = c.limit - e;
  }
  return best;
}

int response_task(int32_t icon, int32_t argument) {
  (void)argument;
  if (response_type(icon) == kRespConditional) {
    if (!node_is_valid(NodeId(icon))) return 0;
    const bool now = icon_expr_int(icon, kExprCondition, 0) != 0;
    if (argument == 1) {
      if (!now) return 1;
      if (!flow_accepts_input() || flow_is_busy()) return 1;
      ques_enter_response(icon, 0);
      return 0;
    }
    bool& last = g_cond_last[icon];
    const bool fire = now && !last;
    if (fire && (!flow_accepts_input() || flow_is_busy())) return 1;
    last = now;
    if (fire) ques_enter_response(icon, 0);
    return 1;
  }
  auto it = g_clocks.find(icon);
  if (it == g_clocks.end()) return 0;
  if (!it->second.hold && !it->second.paused) dial_draw(it->second);
  return clock_check(icon, it->second);
}

void clocks_draw_all() {
  for (auto& [icon, c] : g_clocks) dial_draw(c, true);
}

int time_task_any(int32_t icon, int32_t argument) {
  if (g_clocks.count(icon) || response_type(icon) == kRespConditional) return response_task(icon, argument);
  return g_prev_time_task ? g_prev_time_task(icon, argument) : 0;
}

void responses_install_tasks() {
  TaskHandler prev = task_set_handler(kTaskTimeLimit, time_task_any);
  if (prev != time_task_any) g_prev_time_task = prev;
  task_set_handler(kTaskConditional, response_task);
}

void responses_reset() {
  g_perpetual.clear();
  g_clocks.clear();
  g_cond_last.clear();
  g_accepted.clear();
  g_calc_areas.clear();
}
