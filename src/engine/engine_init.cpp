// The engine's start-up and shell entries (see engine_init.h).
#include "engine/engine_init.h"
#include "engine/motion/path.h"

#include <cstdio>
#include <string>

#include "engine/flow/flow_functions.h"
#include "engine/flow/jump.h"
#include "engine/flow/piece.h"
#include "engine/icons/icons.h"
#include "engine/icons/navigate.h"
#include "engine/interact/interact.h"
#include "engine/interact/textentry.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "engine/kernel/timeout.h"
#include "engine/kernel/trace.h"
#include "engine/motion/motion.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysvar.h"
#include "script/vars/vars.h"
#include "script/lang/value.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/swap.h"

namespace {

// Connects the engine to the rest of the program: it fills the shared services table with engine
// functions, starts and stops the engine, and takes keys, mouse messages and menu commands from
// the window. Several table entries are thin adapters that turn bool results into the 0 or 1 the
// table uses. Keys are normalised and then queued; left-button input is offered to the entry field
// before the click tracker. Releases, moves and menu commands are ignored until a run has started,
// while a left press reaches the click tracker even before that.
int32_t matched_of(int32_t icon) {
  const ContainerRecord* r = container_record_find(icon);
  return r ? r->matched : 0;
}

int expr_eval(int32_t icon, int property, ExprValue* out) { return icon_expr_eval(icon, property, out); }

// Evaluates an icon's expression property and writes its text form. The result is the evaluator's
// code, 0 on success, or 1000 when there is no buffer to write to. The buffer is emptied first, so
// a failed evaluation leaves an empty string, and a long text is cut to size - 1 characters.
int expr_text(int32_t icon, int property, char* out, int size) {
  if (!out || size <= 0) return 1000;
  out[0] = 0;
  ExprValue v;
  value_init(&v);
  const int e = icon_expr_eval(icon, property, &v);
  if (e == 0) {
    const std::string t = fn_text(&v);
    std::snprintf(out, size_t(size), "%s", t.c_str());
  }
  // Runs on failure too, since the value was initialised before the evaluation.
  value_free(&v);
  return e;
}

void notify_bit(int32_t icon, int on) { runword_update(icon, kRwNotify, on ? kRwNotify : 0); }

int task_add_service(int action, int32_t icon, int32_t arg, int32_t interval) {
  return task_add(action, icon, arg, interval);
}

int error_box_service(int message, const char* text) { return ex_error_box(message, text); }

}  // namespace

void engine_converters_install() {
  // Works on a copy of the installed table and puts it back with one member changed, so services
  // installed earlier are kept.
  EngineServices s = engine_services();
  s.swap_motion_path = motion_path_swap;
  services_install(s);
  swap_register_event_item(event_selection_swap);
}

void engine_services_install() {
  // The table is built in a local copy and becomes visible only at the services_install call at
  // the end; an entry added below that call would be lost.
  EngineServices s = engine_services();
  swap_register_event_item(event_selection_swap);
  s.swap_motion_path = motion_path_swap;
  s.trace_cmi = trace_cmi;
  s.icon_expr_eval = expr_eval;
  s.icon_expr_text = expr_text;
  s.task_add = task_add_service;
  s.set_notify_bit = notify_bit;
  s.current_interaction = flow_current_interaction;
  s.current_decision = flow_current_decision;
  s.current_framework = flow_current_framework;
  s.context_icon = flow_context_icon;
  s.matched_response = matched_of;
  s.error_box = error_box_service;
  s.icon_error_box = ex_report_icon_error;
  s.picture_error_box = ex_report_picture_error;
  s.display_error_box = ex_display_error_box;
  s.sync_clock_stopped = [] { return clock_is_suspended() ? 1 : 0; };
  s.sync_elapsed_reached = [](double seconds) { return clock_sync_reached(seconds) ? 1 : 0; };
  s.sync_point_set = clock_begin_sync;
  s.clock_end_pause = clock_end_pause;
  s.flow_sync_wait = flow_sync_wait;
  s.flow_sync_resume = [] { (void)flow_sync_resume(); };
  s.ex_idle_step = ex_idle_step;
  s.timeout_set_target = timeout_set_target;
  s.timeout_set_limit = timeout_set_limit;
  s.timeout_limit = timeout_limit;
  s.timeout_remaining = timeout_remaining;
  jump_services_fill(&s);
  flow_functions_fill(&s);
  navigate_services_fill(&s);
  s.locate_on_search_path = locate_file_on_search_path;
  s.clock_state = clock_copy_state;
  // A non-zero argument asks for the spec of the user records, zero for that of the piece itself.
  s.piece_file = [](int which) -> const FileSpec* { return which ? current_piece().records : current_piece().spec; };
  s.piece_title = piece_window_title;
  s.piece_slot = [] { return uint16_t(current_piece().slot); };
  s.resume_enabled = [] { return flow_resume_enabled() ? 1 : 0; };
  s.resume_set = flow_resume_set;
  s.run_word = [](int32_t icon) { return runword(icon); };
  s.called_from = flow_is_called;
  s.call_chain_text = flow_call_chain_text;
  s.event_selection_query = event_selection_query;
  s.events_release = event_caches_release;
  s.plugin_event_post = [](const char* sender_name, int32_t event_symbol, int32_t sender, int32_t sender_icon, int argc,
                           const ExprValue* args, const int32_t* arg_symbols, int wants_reply, int32_t refcon) {
    // Gathers the loose arguments into one event. The name, argument and symbol pointers are
    // passed on as they are, without a copy made here.
    PluginEvent e;
    e.sender_name = sender_name;
    e.event_symbol = event_symbol;
    e.sender = sender;
    e.sender_icon = sender_icon;
    e.arg_count = argc;
    e.args = args;
    e.arg_symbols = arg_symbols;
    e.wants_reply = wants_reply != 0;
    e.reply_refcon = refcon;
    return event_post(e);
  };
  s.linked_icon = resolve_linked_icon;
  s.task_remove = task_remove;
  s.icon_log_entry = icon_log_entry;
  s.icon_log_size = icon_log_size;
  s.icon_log_set_size = icon_log_set_size;
  // Watch action 3: a display icon's text shows the new value of an embedded expression.
  s.watch_actions[1] = [](int32_t icon, int property, ExprValue* value, int32_t) {
    presentation_services().display_text_set_value(icon, property, value);
  };
  s.motion_task_run = [](int on) { motion_task_run(on != 0); };
  s.object_motion = motion_object_state;
  s.button_forget = button_forget_default;
  s.button_at_point = [](int32_t x, int32_t y) { return button_at(x, y, nullptr) ? 1 : 0; };
  s.mouse_message = engine_mouse_message;
  s.flow_post = [](int kind, int32_t icon) {
    flow_post_request(kind, icon, nullptr, 0);
    return 1;
  };
  // The number is read before the counter moves, so the caller gets the icon's own number. The
  // counter advances only for a numbered icon that is no container and whose bits equal the
  // current counter.
  s.shape_display_seq = [](int32_t icon) {
    const int n = seq_of_icon(icon);
    if (n && !icon_is_container(icon) && seq_bits(icon) == seq_counter()) (void)seq_next();
    return n;
  };
  services_install(s);
}

bool engine_start() {
  icons_register_builtin();
  interact_install();
  flow_functions_install();
  trace_open_from_environment();
  ex_broadcast_start();
  return true;
}

// Empties the jump stack, so anything that writes the stack to the resume file has to run before
// this.
void engine_stop() {
  jmpstk_free();
  trace_close();
}

// Works on a copy of the record and returns false on each path, whether the key was queued or
// dropped, so the engine never claims a key from the caller here.
bool key_event_filter(const KeyEvent& ev) {
  if (ev.key_code == 0) return false;
  KeyEvent k = ev;
  if (k.kind == 1 && (k.key_code & kKeyNonChar)) {
    // A virtual key becomes the character it types (US layout) or stays a non-character key.
    int32_t mods = k.key_code & (kKeyShift | kKeyCtrl | kKeyAlt);
    // The low bit of GetKeyState is the toggle state, which is what matters for Caps Lock; the
    // high bit would only say whether the key is held down.
    if (GetKeyState(VK_CAPITAL) & 1) mods |= kKeyCaps;
    k.key_code = key_from_virtual(k.key_code & 0xFFFF, mods);
  } else if (k.kind == 0 && (k.key_code & kKeyNonChar)) {
    // A key-up carries no modifiers; only the non-character keys' (Shift, F5, Backspace, ...)
    // are of use to the engine, for the down state of its key variables.
    k.key_code = key_from_virtual(k.key_code & 0xFFFF, 0);
    // Keeps the 16-bit code and the virtual-key flag and drops the modifiers.
    const int32_t c = k.key_code & 0x1FFFF;
    // Releases of character keys are dropped except codes 8 to 13. Backspace (8) and Enter (13)
    // pass, while the release of a letter such as 65 ends here.
    if (!(c & kKeyNonChar) && (c < 8 || c > 13)) return false;
  }
  // The queue filter: a key-down without a key is dropped; Caps Lock is not part of a key, and
  // Shift is not part of a printable character.
  if (k.kind == 1) {
    if ((k.key_code & 0x1FFFF) == 0) return false;
    k.key_code &= ~(kKeyCaps | 0x200000);
    const int32_t c = k.key_code & 0x1FFFF;
    // For example Shift+1 arrives as 33 and loses its Shift flag, since the character already
    // shows it. The space (32) is outside the range and keeps the flag.
    if (c > 32 && c < 127) k.key_code &= ~kKeyShift;
  }
  key_event_post(k);
  return false;
}

namespace {
// A press over a shown text sets the click variables (each only when known).
void note_text_click(int x, int y) {
  int32_t line = 0, paragraph = 0;
  char word[411] = {};
  // When no text lies under the point, the variables keep the values they had.
  if (!presentation_services().text_click_info(x, y, &line, &paragraph, word, sizeof word)) return;
  ExprValue v;
  for (int id : {8345, 8352}) {
    value_set_int(line, &v);
    var_set(0, id, 0, &v);
  }
  for (int id : {8434, 8435}) {
    value_set_int(paragraph, &v);
    var_set(0, id, 0, &v);
  }
  for (int id : {8344, 8351}) {
    // Unlike the integers above, a text value has to be released, so each pass initialises, sets
    // and frees its own.
    value_init(&v);
    value_set_text(&v, word);
    var_set(0, id, 0, &v);
    value_free(&v);
  }
}
// The high bit of the 16-bit result means the key is down, which makes the number negative.
bool shift_down() { return GetKeyState(VK_SHIFT) < 0; }

// A left press, or the second press of a double click: an entry field takes it first, else the
// click tracker hands it to the object under the point; the click variables of the text under
// the point are set after the click tracker has cleared them.
void engine_mouse_press(int x, int y, int double_click) {
  // Before a run has started, neither the entry field nor the click variables take part.
  if (!ex_run_started()) {
    click_mouse_down(x, y, double_click);
    return;
  }
  if (text_entry_mouse(0, x, y, shift_down())) {
    note_text_click(x, y);
    return;
  }
  click_mouse_down(x, y, double_click);
  note_text_click(x, y);
}
}  // namespace

void engine_mouse_down(int x, int y) { engine_mouse_press(x, y, 0); }
void engine_mouse_double(int x, int y) { engine_mouse_press(x, y, 1); }
void engine_mouse_other(int message, int x, int y) { click_other_button(message, x, y); }
void engine_mouse_up(int x, int y) {
  if (!ex_run_started()) return;
  // The first argument tells the entry field what happened: 0 for a press, 1 for a move, 2 for a
  // release.
  if (text_entry_mouse(2, x, y, false)) return;
  click_mouse_up(x, y);
}
// The run check comes first, so menu_command is not called before a run; the id is cut to 16 bits.
bool engine_menu_command(int id) { return ex_run_started() && menu_command(uint16_t(id)) != 0; }

void engine_mouse_move(int x, int y) {
  if (!ex_run_started() || flow_suspended()) return;
  // A shown text is asked before the entry field, and the click tracker sees only the moves
  // neither of them took.
  if (presentation_services().text_mouse_move(x, y)) return;
  if (text_entry_mouse(1, x, y, false)) return;
  click_mouse_move(x, y);
}

void engine_mouse_message(int message, int32_t x, int32_t y) {
  switch (message) {
    case WM_LBUTTONDOWN: engine_mouse_down(x, y); break;
    case WM_LBUTTONDBLCLK: engine_mouse_double(x, y); break;
    case WM_LBUTTONUP: engine_mouse_up(x, y); break;
    case WM_MOUSEMOVE: engine_mouse_move(x, y); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: engine_mouse_other(message, x, y); break;
    default: break;
  }
}

// Stopping before starting makes the whole interval count again from this input. Nothing happens
// while no time-out is armed.
void engine_timeout_input() {
  if (!timeout_armed()) return;
  timeout_stop();
  timeout_start();
}

// A timer already running is left alone, so a dispatched message that is no user input does not
// prolong the wait.
void engine_timeout_after_dispatch() {
  if (timeout_armed() && !timeout_running()) timeout_start();
}
