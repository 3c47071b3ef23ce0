// The left-button click tracker: presses on buttons with mouse capture, click judging with the
// highlight of hot spots, and clicks for waiting icons and pauses.
#include "engine/engine_services.h"
#include "engine/flow/piece.h"
#include "foundation/services.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "platform/win32/gdi.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"

namespace {

constexpr int kVarObjectClicked = 8350, kVarLastObjectClicked = 8323;

enum ClickState { kIdle = 0, kPressed = 1, kHighlight = 2, kDrawing = 7, kOther = 8 };

struct ClickRecord {
  int state = kIdle;
  int32_t object = 0;
  int kind = 0;
  int x = 0, y = 0;
  uint32_t time = 0;
  int double_click = 0;
  int32_t highlight = 0;
  bool inside = false;
  RECT area{};
};
ClickRecord g_click;
// The drawing mode's callbacks (the drawing system functions).
void (*g_draw_move)(int32_t, int32_t) = nullptr;
void (*g_draw_release)(int32_t, int32_t) = nullptr;

void invert(const RECT& r) {
  const HWND w = presentation_window();
  if (!w) return;
  if (HDC dc = GetDC(w)) {
    InvertRect(dc, &r);
    ReleaseDC(w, dc);
  }
}

bool in_rect(const RECT& a, int x, int y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }

void capture(bool on) {
  const HWND w = presentation_window();
  if (!w) return;
  if (on)
    SetCapture(w);
  else if (GetCapture() == w)
    ReleaseCapture();
}

}  // namespace

int click_judge(int x, int y, int double_click, int32_t object_icon, int16_t object_kind) {
  InputEvent e;
  e.type = kEvClick;
  e.x = x;
  e.y = y;
  e.double_click = double_click;
  e.object_icon = object_icon;
  e.object_kind = object_kind;
  int32_t out[2];
  if (!judge_event(&e, out)) return 0;
  RECT area;
  if (out[1] && response_area_rect(out[1], &area)) {
    g_click.highlight = out[0];
    g_click.area = area;
    g_click.inside = true;
    invert(area);
    tasks_set_active(false);
    g_click.state = kHighlight;
    return 1;
  }
  ques_enter_response(out[0], 1);
  return 1;
}

void click_mouse_down(int x, int y, int double_click) {
  if (!ex_run_started() || flow_suspended()) return;
  if (g_click.state != kIdle) click_mouse_up(x, y);
  g_click = ClickRecord{};
  g_click.double_click = double_click;
  g_click.time = GetTickCount();
  g_click.x = x;
  g_click.y = y;
  flow_click_or_key_note();
  int kind = 0;
  const int32_t b = button_at(x, y, &kind);
  g_click.object = b;
  g_click.kind = kind;
  if (b && button_press(b, kind)) {
    g_click.state = kPressed;
    capture(true);
    return;
  }
  // A button that did not take the press (disabled or greyed) hides what lies below it.
  if (b) return;
  int32_t object = 0;
  uint16_t object_kind = 0;
  if (!presentation_services().icon_obj_find_at_point(x, y, &object, &object_kind)) object = 0, object_kind = 0;
  if (!object) {
    ExprValue empty;
    value_init(&empty);
    sysvar_set(0, kVarObjectClicked, 0, &empty);
  } else {
    ExprValue t;
    value_init(&t);
    char title[512] = {};
    icon_title_text(object, title, sizeof title);
    value_set_text(&t, title);
    ExprValue copy;
    value_init(&copy);
    value_set_text(&copy, title);
    sysvar_set(0, kVarObjectClicked, 0, &t);
    sysvar_set(0, kVarLastObjectClicked, 0, &copy);
  }
  if (flow_accepts_input() && click_judge(x, y, double_click, object, int16_t(object_kind))) {
    if (g_click.state == kHighlight) capture(true);
    return;
  }
  g_click.state = kOther;
  capture(true);
}

void click_mouse_move(int x, int y) {
  switch (g_click.state) {
    case kIdle:
      if (flow_accepts_input()) area_mouse_moved(x, y, true);
      break;
    case kPressed:
      button_track(g_click.object, g_click.kind, x, y);
      break;
    case kHighlight: {
      const bool inside = in_rect(g_click.area, x, y);
      if (inside != g_click.inside) {
        invert(g_click.area);
        g_click.inside = inside;
      }
      break;
    }
    case kDrawing:
      if (g_draw_move) g_draw_move(x, y);
      break;
    case kOther: {
      const int dx = x - g_click.x, dy = y - g_click.y;
      if (dx * dx + dy * dy >= 26) g_click.state = kIdle;
      break;
    }
    default:
      break;
  }
}

void click_mouse_up(int x, int y) {
  const int state = g_click.state;
  g_click.state = kIdle;
  capture(false);
  switch (state) {
    case kPressed:
      button_release(g_click.object, g_click.kind, x, y);
      break;
    case kHighlight:
      if (g_click.inside) {
        while (GetTickCount() - g_click.time < 150) {
        }
        invert(g_click.area);
        tasks_set_active(true);
        ques_enter_response(g_click.highlight, 1);
      } else {
        tasks_set_active(true);
      }
      break;
    case kOther: {
      FlowMessage m;
      m.click_x = x;
      m.click_y = y;
      if (flow_regs().state == kStWaiting && flow_send_wait_input(&m, 0)) break;
      flow_end_pause(0);
      break;
    }
    case kDrawing: {
      void (*release)(int32_t, int32_t) = g_draw_release;
      g_draw_move = g_draw_release = nullptr;
      if (release) release(x, y);
      (void)flow_resume_from_drag();
      break;
    }
    default:
      break;
  }
}

int click_begin_drawing(void (*on_move)(int32_t, int32_t), void (*on_release)(int32_t, int32_t)) {
  if (!presentation_window()) return 0;
  g_click.state = kDrawing;
  g_draw_move = on_move;
  g_draw_release = on_release;
  capture(true);
  flow_pause_for_drag();
  return 1;
}

int click_last_info(POINT* point, uint32_t* time, int32_t* object) {
  if (point) *point = POINT{g_click.x, g_click.y};
  if (time) *time = g_click.time;
  if (object) *object = g_click.object;
  return g_click.double_click;
}

void click_reset() {
  g_click = ClickRecord{};
  g_draw_move = g_draw_release = nullptr;
}
