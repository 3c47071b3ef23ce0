// Showing a display icon: its picture record, place, layer and transition.
#include "presentation/display/dispicon.h"

#include <algorithm>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"
#include "presentation/transitions/transition.h"
#include "script/lang/value.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

bool display_icon_number(int32_t icon, int property, int32_t* out) {
  ExprValue v;
  value_init(&v);
  if (engine_services().icon_expr_eval(icon, property, &v) != 0) {
    value_free(&v);
    return false;
  }
  bool ok = true;
  if (value_type(&v) == VT_INT) *out = value_int(&v);
  else if (value_type(&v) == VT_REAL) *out = int32_t(value_real(&v));
  else ok = false;
  value_free(&v);
  return ok;
}

void screen_follow_presentation_window() {
  const HWND w(engine_registers().presentation_window);
  if (!w || w == screen_window()) return;
  screen_window_set(w);
  erase_brush_set_color(piece_background_color(1));
}

namespace {
constexpr int kDisplayIconKind = 1;  // the flowline's kind of display icons
// The layer the next show of one icon takes instead of its own (LayerDisplay).
int32_t g_override_icon = 0, g_override_layer = 0;
uint16_t layer_class(NodeId node, int32_t layer) {
  if (node_get_prop(node, 10) != 0) return kDmFront;
  return layer > 0 ? kDmMiddle : kDmBack;
}
int run(int32_t icon, uint16_t seq);
}  // namespace

void display_layer_override_set(int32_t icon, int32_t layer) {
  g_override_icon = icon;
  g_override_layer = layer;
}
bool display_layer_override(int32_t icon, int32_t* layer) {
  if (!icon || icon != g_override_icon) return false;
  *layer = g_override_layer;
  return true;
}

int display_icon_run(int32_t icon, uint16_t seq) {
  const int shown = run(icon, seq);
  g_override_icon = 0;  // an override holds for one show
  return shown;
}

namespace {
int run(int32_t icon, uint16_t seq) {
  const NodeId node(icon);
  // The window that shows the piece is the engine's; the screen follows it.
  const HWND w(engine_registers().presentation_window);
  if (w != screen_window()) {
    if (w) {
      screen_window_set(w);
      erase_brush_set_color(piece_background_color(node_slot(node)));
    } else {
      screen_window_clear();
    }
  }
  // A library link shows its library icon's picture, from the library's file.
  int data_slot = 0;
  const uint16_t record = resolve_linked_icon_data(icon, &data_slot);
  const int transition = node_get_prop(node, 0x4020001);
  int32_t layer = 0;
  const bool overridden = display_layer_override(icon, &layer);
  if (!overridden) display_icon_number(icon, 1044, &layer);
  layer = std::clamp<int32_t>(layer, -32768, 32767);
  POINT at{0, 0};
  int32_t x = 0, y = 0;
  const bool positioned = display_icon_number(icon, 1025, &x) && display_icon_number(icon, 1026, &y);
  at = POINT{x, y};
  const bool erase_previous = (node_get_prop(node, 0x2030001) & 0xFFFF) != 0;
  if (icon_obj_exists(icon, 0)) {
    exwind_clear_transition();
    if (transition) {
      icon_obj_erase(icon, 0);
      exwind_flush_transition(false);
    } else {
      // Shown again: re-stacked in front of its layer (the override's layer class with it).
      icon_obj_set_layer(icon, 0, layer, overridden ? layer_class(node, layer) : 0, 1);
      icon_obj_set_seq(icon, 0, seq, 1);
      exwind_flush_transition(true);
      return 1;
    }
  }
  if (!transition) exwind_flush_transition(false);
  exwind_set_transition(transition, icon, 63);
  // An icon whose property 10 is set draws in the front layer class (directly to the window).
  const int shown = display_icon_show(icon, record ? data_slot : node_slot(node), record, positioned ? &at : nullptr, layer, seq,
                                      erase_previous, layer_class(node, layer));
  // An icon that could not be shown ends a clock pause it began.
  if (!shown) {
    engine_services().clock_end_pause(1, kDisplayIconKind, icon);
    engine_services().clock_end_pause(2, kDisplayIconKind, icon);
  }
  // A zoom grows the picture into place before the object shows.
  if (shown && (transition == 1 || transition == 2)) exzoom_object(icon, 0, 1);
  // The change reaches the screen now (with the icon's transition when it has one).
  exwind_flush_transition(true);
  return shown;
}
}  // namespace
