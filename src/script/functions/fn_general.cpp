// The general and icon functions whose work belongs to the engine, the presentation, the media
// players or the shell: Beep, WaitMouseUp, MoveWindow, ResizeWindow, Overlapping, EraseIcon,
// EraseAll, PrintScreen, ShowTaskBar, the Media* functions, GetMovieInstance, GetProperty,
// SetProperty, CloseWindow, PressKey, FlushKeys, DisplayIcon, DisplayIconNoErase,
// LayerDisplay, DisplayResponse, EraseResponse, OldStyleScrollBars, ReplaceSelection, ShowMenuBar and
// SetKeyboardFocus.
// Each hands its work on through the services tables and gives the integer 0 unless its row says
// otherwise.
//
// An icon argument is an icon id; usable means it exists and its number is 7 or more.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/services.h"
#include "foundation/utils.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

enum : int {
  kFnWaitMouseUp = 17, kFnBeep = 51, kFnOverlapping = 75, kFnPrintScreen = 79, kFnMoveWindow = 91,
  kFnResizeWindow = 92, kFnEraseAll = 113, kFnEraseIcon = 116, kFnSetProperty = 122, kFnGetProperty = 123,
  kFnCloseWindow = 124, kFnMediaPlay = 168, kFnMediaPause = 169, kFnMediaSeek = 170, kFnGetMovieInstance = 179,
  kFnShowTaskBar = 181, kFnPressKey = 55, kFnFlushKeys = 112, kFnDisplayIcon = 110, kFnDisplayIconNoErase = 127,
  kFnDisplayResponse = 262, kFnEraseResponse = 263, kFnOldStyleScrollBars = 194, kFnReplaceSelection = 80,
  kFnShowMenuBar = 108, kFnSetKeyboardFocus = 240, kFnLayerDisplay = 119,
};
constexpr int kKindDisplay = 1, kKindInteraction = 4, kKindCalc = 8, kKindMovie = 9, kKindSound = 10, kKindVideo = 11, kKindSprite = 14;
constexpr uint16_t kPropExternalMovie = 33;
enum : int { kRequestSet = 54, kRequestGet = 55, kRequestClose = 56 };

NodeId arg_icon(int argc, ExprValue* a, int i) {
  return i < argc && value_type(&a[i]) == VT_INT ? NodeId(uint32_t(value_int(&a[i]))) : NodeId(0);
}
int32_t arg_int(int argc, ExprValue* a, int i) { return fn_arg_is_int(argc, a, i) ? value_int(&a[i]) : 0; }
bool usable(NodeId n) { return node_number(n) >= 7 && node_is_valid(n); }
void zero(ExprValue* r) { value_set_int(0, r); }

void fn_beep(int, ExprValue*, ExprValue* r) {
  zero(r);
  beep_default();
}

// Finishes a pending window transition, then lets messages run while the left button is down.
void fn_wait_mouse_up(int, ExprValue*, ExprValue* r) {
  zero(r);
  presentation_services().flush_transition(0);
  for (int guard = 0; guard < 1000000 && mouse_button_held(); ++guard)
    if (shell_services().yield_messages() == 2) break;
}

// The presentation window's client area to (left, top) on the screen, or to width by height.
void fn_move_window(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  shell_services().presentation_window_place(1, arg_int(argc, a, 1), arg_int(argc, a, 0));
}
void fn_resize_window(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  shell_services().presentation_window_place(2, arg_int(argc, a, 0), arg_int(argc, a, 1));
}

// The union of an icon's display objects of kinds 0 and 10; false when it has neither.
bool shown_bounds(int32_t icon, int32_t out[4]) {
  bool any = false;
  for (int kind : {0, 10}) {
    int32_t b[4];
    if (!presentation_services().icon_object_rect(icon, kind, b)) continue;
    if (!any) {
      for (int i = 0; i < 4; ++i) out[i] = b[i];
    } else {
      out[0] = std::min(out[0], b[0]);
      out[1] = std::min(out[1], b[1]);
      out[2] = std::max(out[2], b[2]);
      out[3] = std::max(out[3], b[3]);
    }
    any = true;
  }
  return any;
}

void fn_overlapping(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  int32_t p[4], q[4];
  if (!shown_bounds(int32_t(arg_icon(argc, a, 0)), p) || !shown_bounds(int32_t(arg_icon(argc, a, 1)), q)) return;
  const bool meet = p[0] < q[2] && q[0] < p[2] && p[1] < q[3] && q[1] < p[3];
  value_set_int(meet ? 1 : 0, r);
}

void erase_all() { presentation_services().erase_all_objects(); }

void fn_erase_all(int, ExprValue*, ExprValue* r) {
  zero(r);
  erase_all();
}

// -1 erases everything; another usable icon than the calling one loses its display object (a
// calculation icon its drawn shapes, object kind 10).
void fn_erase_icon(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  if (arg_int(argc, a, 0) == -1) {
    erase_all();
    return;
  }
  const NodeId n = arg_icon(argc, a, 0);
  if (!usable(n) || int32_t(n) == sysfn_context()) return;
  presentation_services().erase_icon_object(int32_t(n), node_type(n) == kKindCalc ? 10 : 0);
}

// Nothing is printed while the engine is suspended; otherwise the printer set-up comes first and
// the screen, brought up to date, is printed when it is ready.
void fn_print_screen(int, ExprValue*, ExprValue* r) {
  zero(r);
  if (engine_registers().suspended) return;
  if (presentation_services().print_open()) presentation_services().print_screen(0);
}

// This system has no task bar of the kind the function shows and hides.
void fn_show_task_bar(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  engine_services().menu_taskbar(arg_int(argc, a, 0) != 0 ? 1 : 0);
}

// A usable movie, sound or video icon; 0 for any other.
int media_kind(NodeId n) {
  if (!usable(n)) return 0;
  const int k = node_type(n);
  return k == kKindMovie || k == kKindSound || k == kKindVideo ? k : 0;
}
void media(int op, int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  const NodeId n = arg_icon(argc, a, 0);
  if (const int k = media_kind(n)) media_services().media_control(op, k, int32_t(n), arg_int(argc, a, 1));
}
void fn_media_play(int argc, ExprValue* a, ExprValue* r) { media(1, argc, a, r); }
void fn_media_pause(int argc, ExprValue* a, ExprValue* r) { media(2, argc, a, r); }
void fn_media_seek(int argc, ExprValue* a, ExprValue* r) { media(3, argc, a, r); }

void fn_get_movie_instance(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  const NodeId n = NodeId(uint32_t(resolve_linked_icon(int32_t(arg_icon(argc, a, 0)))));
  if (!usable(n) || node_type(n) != kKindMovie) return;
  uint16_t len = 0;
  void* d = node_prop_lock(n, kPropExternalMovie, &len);
  if (!d) return;
  node_prop_unlock(n, kPropExternalMovie, 0, d);
  value_set_int(media_services().movie_instance(int32_t(n)), r);
}

// The window requests: the display object that answers for the named window does the work.
int window_request(int code, int argc, ExprValue* a, MemHandle* result) {
  const std::string window = argc > 0 ? fn_text(&a[0]) : std::string();
  const std::string property = argc > 1 ? fn_text(&a[1]) : std::string();
  const std::string value = argc > 2 ? fn_text(&a[2]) : std::string();
  return presentation_services().window_object_request(code, window.c_str(), property.c_str(), value.c_str(), result);
}
void fn_get_property(int argc, ExprValue* a, ExprValue* r) {
  value_init(r);
  MemHandle h{};
  if (!window_request(kRequestGet, argc, a, &h) || !h) return;
  std::string text;
  if (const char* p = mem_addr_as<char>(h)) text.assign(p, strnlen(p, mem_handle_size(h)));
  mem_free_handle(h);
  fn_set_text(r, text);
}
void fn_set_property(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  (void)window_request(kRequestSet, argc, a, nullptr);
}
void fn_close_window(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  (void)window_request(kRequestClose, argc, a, nullptr);
}

// ---- keys and displays, the engine's work -----------------------------------------------------------
void fn_press_key(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  if (argc > 0) engine_services().key_press_name(fn_text(&a[0]).c_str());
}
void fn_flush_keys(int, ExprValue*, ExprValue* r) {
  zero(r);
  engine_services().key_queue_flush();
}

// A display, interaction or sprite icon shown as the flow would show it; with `keep` a display it
// makes anew is not erased by the erasing of displays that follows the flow.
void display(int argc, ExprValue* a, ExprValue* r, bool keep) {
  zero(r);
  const NodeId n = arg_icon(argc, a, 0);
  if (!usable(n)) return;
  const int32_t icon = int32_t(n);
  int32_t bounds[4];
  const bool had = presentation_services().icon_object_rect(icon, 0, bounds);
  engine_services().icon_display(icon);
  if (keep && !had && presentation_services().icon_object_rect(icon, 0, bounds))
    presentation_services().icon_object_lock(icon, 0);
}
void fn_display_icon(int argc, ExprValue* a, ExprValue* r) { display(argc, a, r, false); }
void fn_display_icon_no_erase(int argc, ExprValue* a, ExprValue* r) { display(argc, a, r, true); }

// The layer of a display, interaction, movie or sprite icon: the calling icon's next show takes
// it; another icon's shown object is re-stacked by it (and takes its layer class).
void fn_layer_display(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  const NodeId n = argc > 1 ? arg_icon(argc, a, 1) : NodeId(uint32_t(sysfn_context()));
  if (!usable(n)) return;
  const int k = node_type(n);
  if (k != kKindDisplay && k != kKindInteraction && k != kKindMovie && k != kKindSprite) return;
  int32_t layer = std::clamp<int32_t>(arg_int(argc, a, 0), -32768, 32767);
  if (k == kKindMovie) layer = std::max(layer, 1);
  const int32_t icon = int32_t(n);
  if (icon == sysfn_context()) {
    if (k != kKindMovie) presentation_services().display_layer_set(icon, layer);
    return;
  }
  const uint16_t bits = k == kKindMovie ? 0 : node_get_prop(n, 10) ? 8 : layer > 0 ? 4 : 2;
  if (presentation_services().icon_object_set_layer(icon, 0, layer, bits, 1))
    presentation_services().flush_transition(0);
}

void fn_display_response(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  const NodeId n = arg_icon(argc, a, 0);
  if (usable(n)) engine_services().response_show(int32_t(n), 1);
}
void fn_erase_response(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  const NodeId n = arg_icon(argc, a, 0);
  if (usable(n)) engine_services().response_show(int32_t(n), 0);
}

void fn_replace_selection(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  if (argc == 0) {
    engine_services().replace_selection(0);
    return;
  }
  const NodeId n = arg_icon(argc, a, 0);
  if (usable(n)) engine_services().replace_selection(int32_t(n));
}

void fn_show_menu_bar(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  engine_services().menu_bar_show(arg_int(argc, a, 0) != 0 ? 1 : 0);
}

// The focus goes to the nearest interaction (its object of kind 2) or movie or sprite (kind 0) at
// or above the icon; nothing for the root.
void fn_set_keyboard_focus(int argc, ExprValue* a, ExprValue* r) {
  zero(r);
  if (argc != 1) return;
  NodeId n = arg_icon(argc, a, 0);
  if (!node_is_valid(n) || node_number(n) <= 1) return;
  for (int guard = 0; guard < 65536 && node_number(n); ++guard, n = node_parent(n)) {
    const int k = node_type(n);
    if (k == kKindInteraction) {
      (void)presentation_services().focus_to_object(int32_t(n), 2);
      return;
    }
    if (k == kKindMovie || k == kKindSprite) {
      (void)presentation_services().focus_to_object(int32_t(n), 0);
      return;
    }
  }
}

void fn_old_style_scroll_bars(int, ExprValue*, ExprValue* r) {
  shell_services().scrollbar_old_style(true);
  value_set_int(1, r);
}

}  // namespace

void fn_general_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {kFnBeep, fn_beep},
      {kFnWaitMouseUp, fn_wait_mouse_up},
      {kFnMoveWindow, fn_move_window},
      {kFnResizeWindow, fn_resize_window},
      {kFnOverlapping, fn_overlapping},
      {kFnEraseAll, fn_erase_all},
      {kFnEraseIcon, fn_erase_icon},
      {kFnPrintScreen, fn_print_screen},
      {kFnShowTaskBar, fn_show_task_bar},
      {kFnMediaPlay, fn_media_play},
      {kFnMediaPause, fn_media_pause},
      {kFnMediaSeek, fn_media_seek},
      {kFnGetMovieInstance, fn_get_movie_instance},
      {kFnGetProperty, fn_get_property},
      {kFnSetProperty, fn_set_property},
      {kFnCloseWindow, fn_close_window},
      {kFnPressKey, fn_press_key},
      {kFnFlushKeys, fn_flush_keys},
      {kFnDisplayIcon, fn_display_icon},
      {kFnDisplayIconNoErase, fn_display_icon_no_erase},
      {kFnDisplayResponse, fn_display_response},
      {kFnLayerDisplay, fn_layer_display},
      {kFnEraseResponse, fn_erase_response},
      {kFnOldStyleScrollBars, fn_old_style_scroll_bars},
      {kFnReplaceSelection, fn_replace_selection},
      {kFnShowMenuBar, fn_show_menu_bar},
      {kFnSetKeyboardFocus, fn_set_keyboard_focus},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
