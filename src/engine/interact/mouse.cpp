// The left-button click tracker: presses on buttons with mouse capture, click judging with the
// highlight of hot spots, drags of movable displays with their drop events, and clicks for
// waiting icons and pauses.
#include <algorithm>

#include "engine/engine_services.h"
#include "engine/flow/piece.h"
#include "foundation/services.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "engine/motion/motion.h"
#include "foundation/le_bytes.h"
#include "storage/nodes/nodeprop.h"
#include "ui/cursors.h"
#include "ui/menus.h"
#include "platform/win32/gdi.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"

namespace {

constexpr int kVarObjectClicked = 8350, kVarLastObjectClicked = 8323, kVarObjectMoved = 8327,
              kVarWordClicked = 8344, kVarLineClicked = 8345, kVarParagraphClicked = 8434;
constexpr uint32_t kPropMovable = 0x20306C0, kPropPositioning = 0x20604F0;
// The root icon's window options: the menu bar is shown, and lies over the content.
constexpr uint32_t kPropMenuBarShown = 0x2000204, kPropMenuOverlay = 0x2010640;
constexpr uint16_t kTagPath = 15, kTagArea = 16;

constexpr int kMsgHighlightFrame = 40, kMsgDragEnded = 84, kMsgPress = 6, kMsgRelease = 4, kMsgMovePressed = 3;
constexpr uint32_t kHighlightMs = 150;

// kObjectPress: a press that nothing took on an icon's object (it stays a click however far the
// pointer moves); kOther: any other press (moving away from its point cancels it).
// kTaken: an object that took the press (its nonzero answer to message 6) hears the moves (3)
// and the release (4).
enum ClickState {
  kIdle = 0, kPressed = 1, kHighlight = 2, kDrag = 3, kObjectPress = 4, kDrawing = 7, kOther = 8, kTaken = 9
};

struct ClickRecord {
  int state = kIdle;
  int32_t object = 0;
  int kind = 0;
  int x = 0, y = 0;
  uint32_t time = 0;
  int double_click = 0;
  int32_t highlight = 0;
  int32_t lit = 0;  // the response whose area is highlighted
  bool inside = false;
  RECT area{};
  int32_t drag_icon = 0;
  int drag_kind = 0;
  RECT drag_origin{};  // the dragged object's bounds before the drag
  bool cancelled = false;  // the press moved too far: its release only tells the object
};
ClickRecord g_click;
// The drawing mode's callbacks (the drawing system functions).
void (*g_draw_move)(int32_t, int32_t) = nullptr;
void (*g_draw_release)(int32_t, int32_t) = nullptr;
bool g_blocked = false;  // a nested wait runs: presses are not taken
// The last drag's object and where it was before (a target area puts it back there).
int32_t g_last_drag_icon = 0;
int g_last_drag_kind = 0;
RECT g_last_drag_origin{};
// The object the pointer was last over while pointer messages were asked for (icon 0: none).
struct Hover {
  int32_t icon = 0;
  int kind = 0;
};
Hover g_hover;

constexpr int kMsgPointerEntered = 79, kMsgPointerLeft = 80, kMsgPointerWithin = 81;

// Pointer messages: 81 to the object under the pointer while it stays the same one; else 80 to
// the one left and 79 to the one entered. The presentation hands them only to objects that ask.
void pointer_messages(int x, int y) {
  if (!presentation_services().pointer_tracking()) return;
  int32_t icon = 0;
  uint16_t kind = 0;
  if (!presentation_services().icon_obj_find_at_point(x, y, &icon, &kind)) icon = 0, kind = 0;
  const PresentationServices& p = presentation_services();
  if (icon == g_hover.icon && int(kind) == g_hover.kind) {
    if (icon) p.pointer_message(icon, kind, kMsgPointerWithin, x, y);
    return;
  }
  const Hover old = g_hover;
  g_hover = Hover{icon, int(kind)};
  if (old.icon) p.pointer_message(old.icon, old.kind, kMsgPointerLeft, x, y);
  if (icon) p.pointer_message(icon, kind, kMsgPointerEntered, x, y);
}

void invert(const RECT& r) {
  const HWND w = presentation_window();
  if (!w) return;
  if (HDC dc = GetDC(w)) {
    InvertRect(dc, &r);
    ReleaseDC(w, dc);
  }
}

}  // namespace

void response_highlight(int32_t response, const RECT& area) {
  if (response_type(response) != kRespHotObject) {
    invert(area);
    return;
  }
  int32_t icons[64];
  int kinds[64];
  const int n = response_hot_objects(response, icons, kinds, 64);
  for (int i = 0; i < n; ++i) presentation_services().icon_object_paint(icons[i], kinds[i], kMsgHighlightFrame);
}

void response_flash(int32_t response) {
  RECT area;
  if (!response_area_rect(response, &area)) return;
  const uint32_t start = GetTickCount();
  response_highlight(response, area);
  while (GetTickCount() - start < kHighlightMs) {
  }
  response_highlight(response, area);
}

namespace {

bool in_rect(const RECT& a, int x, int y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }

// The click trackers of the right and middle buttons: the object under a press gets the press
// message and, when it takes it, the release message of the same button.
struct ClickTracker {
  int press_message = 0, release_message = 0;
  bool pressed = false;
  int32_t icon = 0;
  int kind = 0;
};
ClickTracker g_right{50, 51}, g_middle{52, 53};
bool g_left_captured = false;

void capture_update() {
  const HWND w = presentation_window();
  if (!w) return;
  const bool want = g_left_captured || g_right.pressed || g_middle.pressed;
  if (want && GetCapture() != w)
    SetCapture(w);
  else if (!want && GetCapture() == w)
    ReleaseCapture();
}

// The left button's capture; it is released only when no tracker holds it.
void capture(bool on) {
  g_left_captured = on;
  capture_update();
}

void tracker_release(ClickTracker& t, int x, int y) {
  if (!t.pressed) return;
  t.pressed = false;
  presentation_services().icon_object_message(t.icon, t.kind, t.release_message, x, y, 0);
  capture_update();
}

void tracker_press(ClickTracker& t, int x, int y, bool double_click) {
  tracker_release(t, x, y);
  int32_t icon = 0;
  uint16_t kind = 0;
  if (!presentation_services().icon_obj_find_at_point(x, y, &icon, &kind)) return;
  t.icon = icon;
  t.kind = kind;
  if (presentation_services().icon_object_message(icon, kind, t.press_message, x, y, double_click ? 1 : 0)) {
    t.pressed = true;
    capture_update();
  }
}

void set_text_var(int id, const char* text) {
  ExprValue v;
  value_init(&v);
  value_set_text(&v, text);
  sysvar_set(0, id, 0, &v);
}


bool object_bounds(int32_t icon, int kind, RECT* out) {
  int32_t r[4];
  if (!presentation_services().icon_object_rect(icon, kind, r)) return false;
  *out = RECT{r[0], r[1], r[2], r[3]};
  return true;
}

// Where the content's origin lies in the window: pointer positions and stored places are the
// content's, the display objects' rectangles and moves the window's (they differ by the height
// of a menu bar laid over the content).
POINT content_origin() {
  int32_t x = 0, y = 0;
  if (presentation_services().screen_origin) presentation_services().screen_origin(&x, &y);
  return POINT{x, y};
}

// The limit of a drag: anywhere (mode 1), inside the window (3), on the display's path or in its
// area (2, by its positioning kind 2 or 4).
DragLimit drag_limit(int32_t icon, int kind, const RECT& r) {
  DragLimit lim;
  if (kind != 0) return lim;
  const int mode = int(node_get_prop(NodeId(icon), kPropMovable));
  if (mode == 3) {
    RECT c{};
    if (presentation_window()) GetClientRect(presentation_window(), &c);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    lim.kind = 2;
    lim.rect[0] = c.left + w / 2;
    lim.rect[1] = c.top + h / 2;
    lim.rect[2] = std::max<int32_t>(lim.rect[0], c.right - (w - w / 2));
    lim.rect[3] = std::max<int32_t>(lim.rect[1], c.bottom - (h - h / 2));
    // A menu bar laid over the content takes the top of the window: both vertical limits move
    // down by its height (the bar and its line), into the content's coordinates.
    const NodeId root = node_id(1, 1);
    if (node_get_prop(root, kPropMenuBarShown) && node_get_prop(root, kPropMenuOverlay)) {
      const int32_t bar = menu_bar_height();
      lim.rect[1] += bar;
      lim.rect[3] += bar;
    }
  } else if (mode == 2) {
    const int positioning = int(node_get_prop(NodeId(icon), kPropPositioning));
    if (positioning == 2) {
      NodePropLock p(NodeId(icon), kTagPath);
      if (p && p.length() >= kPathPointBytes) {
        lim.kind = 1;
        lim.path = path_from_bytes(p.data(), p.length());
      }
    } else if (positioning == 4) {
      NodePropLock p(NodeId(icon), kTagArea);
      if (p && p.length() >= 8) {
        lim.kind = 2;
        for (int i = 0; i < 4; ++i) lim.rect[i] = le::i16(p.data() + 2 * i);
      }
    }
  }
  // The limits are in the content's coordinates; the drag moves the object in the window's.
  const POINT o = content_origin();
  if (lim.kind == 2) {
    lim.rect[0] -= o.x, lim.rect[2] -= o.x;
    lim.rect[1] -= o.y, lim.rect[3] -= o.y;
  }
  return lim;
}

bool movable(int32_t icon, int kind) {
  return icon && (kind == 0 || kind == 2 || kind == 10) && (runword(icon) & kRwMovable);
}

bool drag_start(int32_t icon, int kind, int x, int y) {
  RECT r;
  if (!object_bounds(icon, kind, &r)) return false;
  const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const POINT o = content_origin();
  motion_drag_begin(icon, kind, cx - (x - o.x), cy - (y - o.y), drag_limit(icon, kind, r));
  g_click.drag_icon = icon;
  g_click.drag_kind = kind;
  g_click.drag_origin = r;
  g_last_drag_icon = icon;
  g_last_drag_kind = kind;
  g_last_drag_origin = r;
  return true;
}

void drag_end() {
  motion_drag_end_all();
  const int32_t icon = g_click.drag_icon;
  const int kind = g_click.drag_kind;
  if (flow_suspended()) return;
  RECT now;
  if (!object_bounds(icon, kind, &now)) return;
  if (!EqualRect(&now, &g_click.drag_origin)) {
    char title[512] = {};
    icon_title_text(icon, title, sizeof title);
    set_text_var(kVarObjectMoved, title);
  }
  presentation_services().icon_object_message(icon, kind, kMsgDragEnded, now.left, now.top, 0);
  if (!flow_accepts_input()) return;
  InputEvent e;
  e.type = kEvDrop;
  e.object_icon = icon;
  e.object_kind = int16_t(kind);
  const POINT o = content_origin();
  e.drop_x = (now.left + now.right) / 2 + o.x;
  e.drop_y = (now.top + now.bottom) / 2 + o.y;
  e.x = e.drop_x;
  e.y = e.drop_y;
  int32_t out[2];
  if (!judge_event(&e, out)) return;
  object_matched_note(out[0], icon);
  ques_enter_response(out[0], 1);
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
    g_click.lit = out[1];
    response_highlight(out[1], area);
    tasks_set_active(false);
    g_click.state = kHighlight;
    return 1;
  }
  if (response_type(out[0]) == kRespHotObject) object_matched_note(out[0], object_icon);
  ques_enter_response(out[0], 1);
  return 1;
}

void click_mouse_down(int x, int y, int double_click) {
  if (!ex_run_started() || flow_suspended() || g_blocked) return;
  if (g_click.state != kIdle) click_mouse_up(x, y);
  g_click = ClickRecord{};
  g_click.double_click = double_click;
  g_click.time = GetTickCount();
  g_click.x = x;
  g_click.y = y;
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
  // A shown clock dial is hit like a display object of its icon.
  if (const int32_t c = clock_at(x, y))
    object = c, object_kind = kClockObjectKind;
  else if (!presentation_services().icon_obj_find_at_point(x, y, &object, &object_kind))
    object = 0, object_kind = 0;
  g_click.object = object;
  g_click.kind = object_kind;
  set_text_var(kVarObjectClicked, "");
  set_text_var(kVarWordClicked, "");
  set_text_var(kVarLineClicked, "");
  set_text_var(kVarParagraphClicked, "");
  if (object) {
    char title[512] = {};
    icon_title_text(object, title, sizeof title);
    set_text_var(kVarObjectClicked, title);
    set_text_var(kVarLastObjectClicked, title);
    // The object hears the press first, whatever it is (a text's hot span or scroll bar, a
    // sprite, a movie's controller, an embedded or imported picture, a plug-in's object); when
    // it takes it, the moves while the button is down and the release are its own too.
    if (presentation_services().icon_object_message(object, object_kind, kMsgPress, x, y, double_click ? 1 : 0)) {
      g_click.state = kTaken;
      capture(true);
      return;
    }
  }
  if (flow_accepts_input() && click_judge(x, y, double_click, object, int16_t(object_kind))) {
    if (g_click.state == kHighlight) capture(true);
    return;
  }
  if (double_click) {
    motion_drag_end_all();
    return;
  }
  if (movable(object, object_kind) && drag_start(object, object_kind, x, y)) {
    g_click.state = kDrag;
    capture(true);
    return;
  }
  g_click.state = object && (runword(object) & kRwStarted) ? kObjectPress : kOther;
  capture(true);
}

void click_mouse_move(int x, int y) {
  switch (g_click.state) {
    case kIdle:
      button_hover(x, y);
      if (!flow_accepts_input() || !area_mouse_moved(x, y, true)) pointer_messages(x, y);
      break;
    case kPressed:
      button_track(g_click.object, g_click.kind, x, y);
      break;
    case kHighlight: {
      const bool inside = in_rect(g_click.area, x, y);
      if (inside != g_click.inside) {
        response_highlight(g_click.lit, g_click.area);
        g_click.inside = inside;
      }
      break;
    }
    case kDrawing:
      if (g_draw_move) g_draw_move(x, y);
      break;
    case kTaken:
      // The object that took the press hears the pointer move while the button is down.
      presentation_services().icon_object_message(g_click.object, g_click.kind, kMsgMovePressed, x, y, 0);
      break;
    case kDrag: {
      const POINT o = content_origin();
      motion_drag_to(x - o.x, y - o.y);
      break;
    }
    case kOther: {
      const int dx = x - g_click.x, dy = y - g_click.y;
      if (dx * dx + dy * dy >= 26) g_click.state = kIdle, g_click.cancelled = true;
      break;
    }
    default:
      break;
  }
  // The window's own cursor comes back with each move: the cursor the script chose is shown
  // again while it is the current one and nothing over the pointer shows its own.
  if (!flow_suspended() && !area_cursor_shown() && cursor_ref_equal(cursor_current_ref(), cursor_saved_ref()))
    cursor_restore();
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
        while (GetTickCount() - g_click.time < kHighlightMs) {
        }
        response_highlight(g_click.lit, g_click.area);
        tasks_set_active(true);
        if (response_type(g_click.highlight) == kRespHotObject) object_matched_note(g_click.highlight, g_click.object);
        ques_enter_response(g_click.highlight, 1);
      } else {
        tasks_set_active(true);
      }
      break;
    case kDrag:
      drag_end();
      break;
    case kTaken:
      presentation_services().icon_object_message(g_click.object, g_click.kind, kMsgRelease, x, y, 0);
      break;
    case kIdle:
      // A cancelled press: the object it was on hears that it ended.
      if (g_click.cancelled && g_click.object)
        presentation_services().icon_object_message(g_click.object, g_click.kind, kMsgDragEnded, x, y, 0);
      g_click.cancelled = false;
      break;
    case kObjectPress:
    case kOther: {
      FlowMessage m;
      m.click_x = x;
      m.click_y = y;
      if (flow_regs().state == kStWaiting && flow_send_wait_input(&m, 0)) break;
      if (flow_end_pause(0)) break;
      if (flow_first_input()) break;
      if (g_click.object) presentation_services().icon_object_message(g_click.object, g_click.kind, kMsgDragEnded, x, y, 0);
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

void click_other_button(int message, int x, int y) {
  if (!ex_run_started() || g_blocked) return;
  switch (message) {
    case WM_RBUTTONDOWN: tracker_press(g_right, x, y, false); break;
    case WM_RBUTTONDBLCLK: tracker_press(g_right, x, y, true); break;
    case WM_RBUTTONUP: tracker_release(g_right, x, y); break;
    case WM_MBUTTONDOWN: tracker_press(g_middle, x, y, false); break;
    case WM_MBUTTONDBLCLK: tracker_press(g_middle, x, y, true); break;
    case WM_MBUTTONUP: tracker_release(g_middle, x, y); break;
    default: break;
  }
}

bool click_tracker_pressed(int button) { return (button == 2 ? g_middle : g_right).pressed; }

bool click_drag_origin(int32_t icon, int kind, RECT* out) {
  if (!g_last_drag_icon || g_last_drag_icon != icon || g_last_drag_kind != kind) return false;
  *out = g_last_drag_origin;
  return true;
}

void click_set_blocked(bool on) { g_blocked = on; }

void click_reset() {
  g_click = ClickRecord{};
  g_hover = Hover{};
  g_right = ClickTracker{50, 51};
  g_middle = ClickTracker{52, 53};
  g_left_captured = false;
  g_blocked = false;
  g_last_drag_icon = 0;
  g_last_drag_kind = 0;
  g_draw_move = g_draw_release = nullptr;
}

void object_matched_note(int32_t response, int32_t object) {
  constexpr int kTrackVariable = 1, kVarObjectMatched = 8328;
  ques_set_object_matched(int32_t(node_parent(NodeId(response))), object);
  track_notify(kTrackVariable, kVarObjectMatched);
}
