// Start-up of the interaction code: the executor of interaction icons, the engine modules it
// keeps, its background-task actions, the judging services and the system variables it answers.
#include <cstring>

#include "engine/engine_services.h"
#include "engine/flow/piece.h"
#include "engine/engine_init.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "engine/kernel/timeout.h"
#include "engine/motion/motion.h"
#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "engine/interact/textentry.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"

namespace {

// Maps an icon to the interaction it belongs to: the icon itself when it is one, else its direct
// parent when that is one, else 0. Only one level is climbed, so an icon nested deeper inside a
// response gives 0. The readers below pass that 0 on unchecked.
int32_t interaction_of(int32_t icon) {
  if (node_type(NodeId(icon)) == kKindInteraction) return icon;
  const int32_t p = int32_t(node_parent(NodeId(icon)));
  return node_type(NodeId(p)) == kKindInteraction ? p : 0;
}

// Icon 0 gives the empty text, because the buffer starts zeroed and the title lookup is skipped;
// callers use 0 for "no such icon".
void set_title(int32_t icon, ExprValue* out) {
  char t[512] = {};
  if (icon) icon_title_text(icon, t, sizeof t);
  value_set_text(out, t);
}

void read_tries(const SysVarCall& c, ExprValue* out) { value_set_int(ques_tries(interaction_of(c.icon)), out); }
void read_status(const SysVarCall& c, ExprValue* out) { value_set_int(ques_judgement(interaction_of(c.icon)), out); }
// The stopwatch counts milliseconds and the script sees seconds, so 2500 reads as 2.5. The other
// time readers scale the same way.
void read_time_in(const SysVarCall& c, ExprValue* out) {
  value_set_double(ques_time_in(interaction_of(c.icon)) * 0.001, out);
}
void read_response_time(const SysVarCall& c, ExprValue* out) {
  value_set_double(ques_response_time(interaction_of(c.icon)) * 0.001, out);
}
void read_times_matched(const SysVarCall& c, ExprValue* out) { value_set_int(runword_count(c.icon), out); }
void read_matched_title(const SysVarCall& c, ExprValue* out) { set_title(response_type(c.icon) ? c.icon : 0, out); }
// Scripts see the subtype less one: a text-entry response (subtype 2) reads as 1. An icon that is
// no response reads as 0.
void read_response_type(const SysVarCall& c, ExprValue* out) {
  value_set_int(response_type(c.icon) ? node_subtype(NodeId(c.icon)) - 1 : 0, out);
}
void read_time_remaining(const SysVarCall& c, ExprValue* out) {
  value_set_double(clock_time_remaining(c.icon) * 0.001, out);
}
void read_object_matched(const SysVarCall& c, ExprValue* out) {
  set_title(ques_object_matched(interaction_of(c.icon)), out);
}
// Counts responses, not matches: each child with a nonzero match count adds one, so a child
// matched five times still adds one. The icon's own children are walked, so this expects the
// interaction itself rather than one of its responses.
void read_choices_matched(const SysVarCall& c, ExprValue* out) {
  int n = 0;
  for (const NodeId r : NodeChildren(NodeId(c.icon))) n += runword_count(int32_t(r)) != 0;
  value_set_int(n, out);
}
void read_click_x(const SysVarCall&, ExprValue* out) {
  POINT p{};
  click_last_info(&p, nullptr, nullptr);
  value_set_int(p.x, out);
}
void read_click_y(const SysVarCall&, ExprValue* out) {
  POINT p{};
  click_last_info(&p, nullptr, nullptr);
  value_set_int(p.y, out);
}
void read_double_click(const SysVarCall&, ExprValue* out) {
  value_set_int(click_last_info(nullptr, nullptr, nullptr) ? 1 : 0, out);
}
// The subtraction is unsigned, so it stays right when the tick counter wraps: a click at
// 0xFFFFFF00 read at 0x100 gives 0x200, that is 512 ms or 0.512.
void read_click_seconds(const SysVarCall&, ExprValue* out) {
  uint32_t t = 0;
  click_last_info(nullptr, &t, nullptr);
  value_set_double((GetTickCount() - t) * 0.001, out);
}
void read_key(const SysVarCall&, ExprValue* out) {
  char t[64] = {};
  key_code_to_text(2, key_last(), t, sizeof t);
  value_set_text(out, t);
}
void read_key_num(const SysVarCall&, ExprValue* out) { value_set_int(key_last(), out); }
void read_checked(const SysVarCall& c, ExprValue* out) { value_set_int((runword(c.icon) & kRwChecked) ? 1 : 0, out); }
// Accepts integers and reals; a value of another type counts as unchecked.
int assign_checked(const SysVarCall& c, ExprValue* v) {
  const bool on = value_type(v) == VT_INT ? value_int(v) != 0 : value_type(v) == VT_REAL ? value_real(v) != 0 : false;
  if (!c.icon) return 0;
  // The run word holds the checked state, so it is written before the button is refreshed; the
  // other order would show the old state.
  runword_update(c.icon, kRwChecked, on ? kRwChecked : 0);
  button_refresh_checked(c.icon);
  return 0;
}

void read_timeout_limit(const SysVarCall&, ExprValue* out) { value_set_double(timeout_limit(), out); }
// A value that is neither integer nor real sets the limit to 0.
int assign_timeout_limit(const SysVarCall&, ExprValue* v) {
  timeout_set_limit(value_type(v) == VT_INT ? value_int(v) : value_type(v) == VT_REAL ? value_real(v) : 0);
  return 0;
}
void read_timeout_remaining(const SysVarCall&, ExprValue* out) { value_set_double(timeout_remaining(), out); }

// ---- responses of an interaction ----
constexpr uint32_t kPropTrackInteraction = 0x2080001;
// Offsets that are added to kSysFnFirst when the handlers are installed, unlike kVarEventQueue,
// which is already a complete variable id.
constexpr int kFnSendEventReply = 241, kFnFlushEventQueue = 242;
constexpr int kVarEventQueue = 8396;

// EventQueue: the queue's own list (the reader copies it), or the empty text.
void read_event_queue(const SysVarCall&, ExprValue* out) { event_queue_view(out); }
// Indexed by the stored branch code (Branch in interact.h), giving the number scripts see: try
// again 2, exit 1, continue 0, return 3. Reading indexes the table and assigning searches it, so
// its entries must stay distinct.
constexpr int kBranchPathOf[4] = {2, 1, 0, 3};

// True when the icon lies in the same slot as the flow's context icon, or as node (1, 1) when the
// flow has none. Readers use it to choose between the run word, which holds the state of the
// running piece, and the stored properties. Icon 0 is never current.
bool current_piece(int32_t icon) { return icon && node_slot(NodeId(icon)) == node_slot(NodeId(flow_context_icon() ? flow_context_icon() : int32_t(node_id(1, 1)))); }
// The callers below compare the result with 1 for correct and 2 for wrong.
int judgement_of(int32_t r) { return int(node_get_prop(NodeId(r), kPropRespJudgement)); }

void read_choice_number(const SysVarCall& c, ExprValue* out) { value_set_int(c.icon ? node_child_position(NodeId(c.icon)) : 0, out); }
// For an interaction or one of its responses this counts the interaction's children; for an icon
// with neither relation it falls back to counting the icon's own children.
void read_choice_count(const SysVarCall& c, ExprValue* out) {
  value_set_int(c.icon ? node_child_count(NodeId(interaction_of(c.icon) ? interaction_of(c.icon) : c.icon)) : 0, out);
}
// Returns the first child in order that is judged correct, with its position counted from 1, so a
// correct third child gives 3. Without one, both the result and the position are 0. The position
// pointer may be null.
int32_t first_correct(int32_t inter, int* position) {
  int n = 0;
  for (const NodeId r : NodeChildren(NodeId(inter))) {
    ++n;
    if (judgement_of(int32_t(r)) == 1) {
      if (position) *position = n;
      return int32_t(r);
    }
  }
  if (position) *position = 0;
  return 0;
}
void read_correct(const SysVarCall& c, ExprValue* out) {
  const int32_t r = first_correct(interaction_of(c.icon), nullptr);
  char t[1024] = {};
  if (r) icon_title_text(r, t, sizeof t);
  // Cut before the first vertical bar that no backslash escapes.
  for (int i = 0; t[i]; ++i) {
    // An escaped character is stepped over together with its backslash, and both stay in the text:
    // "a\|b|c" becomes "a\|b". The check on t[i + 1] keeps a trailing backslash from moving the
    // index past the terminator.
    if (t[i] == '\\' && t[i + 1]) {
      ++i;
      continue;
    }
    if (t[i] == '|') {
      t[i] = 0;
      break;
    }
  }
  value_set_text(out, t);
}
void read_correct_choice(const SysVarCall& c, ExprValue* out) {
  int pos = 0;
  first_correct(interaction_of(c.icon), &pos);
  value_set_int(pos, out);
}
// Counts the responses of one judgement that were matched at least once; repeated matches of the
// same response add nothing.
int matched_with(int32_t inter, int judgement) {
  int n = 0;
  for (const NodeId r : NodeChildren(NodeId(inter)))
    if (judgement_of(int32_t(r)) == judgement && runword_count(int32_t(r)) != 0) ++n;
  return n;
}
void read_correct_matched(const SysVarCall& c, ExprValue* out) {
  value_set_int(current_piece(c.icon) ? matched_with(interaction_of(c.icon), 1) : 0, out);
}
void read_wrong_matched(const SysVarCall& c, ExprValue* out) {
  value_set_int(current_piece(c.icon) ? matched_with(interaction_of(c.icon), 2) : 0, out);
}
// Starts from true and looks for a correct response that was never matched. An interaction without
// correct responses therefore reads as 1, and so does an icon outside the current piece.
void read_all_correct(const SysVarCall& c, ExprValue* out) {
  bool all = true;
  if (current_piece(c.icon))
    for (const NodeId r : NodeChildren(NodeId(interaction_of(c.icon))))
      if (judgement_of(int32_t(r)) == 1 && runword_count(int32_t(r)) == 0) all = false;
  value_set_int(all ? 1 : 0, out);
}
void read_matched_ever(const SysVarCall& c, ExprValue* out) {
  value_set_int(current_piece(c.icon) && (runword(c.icon) & kRwVisited) ? 1 : 0, out);
}
// In the current piece the branch comes from the run word, where an assignment may have changed
// it; elsewhere it comes from the stored property, and only for the response subtypes 2 to 12.
// Another icon uses code 0 and so reads as 2.
void read_branch_path(const SysVarCall& c, ExprValue* out) {
  int code = 0;
  if (current_piece(c.icon)) {
    code = int((runword(c.icon) & kRwBranchMask) >> kRwBranchShift);
  } else {
    const int t = c.icon ? node_subtype(NodeId(c.icon)) : 0;
    code = t >= 2 && t <= 12 ? int(node_get_prop(NodeId(c.icon), kPropRespBranch)) & 3 : 0;
  }
  value_set_int(kBranchPathOf[code & 3], out);
}
int assign_branch_path(const SysVarCall& c, ExprValue* v) {
  // A real is truncated, so 1.9 means 1. Other types become -1, which is not in the table, so the
  // assignment then changes nothing.
  const int want = value_type(v) == VT_INT ? value_int(v) : value_type(v) == VT_REAL ? int(value_real(v)) : -1;
  if (!current_piece(c.icon)) return 0;
  for (int code = 0; code < 4; ++code)
    if (kBranchPathOf[code] == want) {
      // Stores the table index, not the script's number: assigning 0 finds index 2 and stores code
      // 2, continue. Only the run word changes; the stored property keeps its value.
      runword_update(c.icon, kRwBranchMask, uint32_t(code) << kRwBranchShift);
      break;
    }
  return 0;
}
void read_force_caps(const SysVarCall& c, ExprValue* out) {
  value_set_int(ques_force_caps(interaction_of(c.icon)) ? 1 : 0, out);
}
// The option belongs to the interaction, so setting it through one response affects all its
// siblings. It is ignored when the icon has no interaction.
int assign_force_caps(const SysVarCall& c, ExprValue* v) {
  const bool on = value_type(v) == VT_REAL ? value_real(v) != 0 : value_type(v) == VT_INT ? value_int(v) != 0 : false;
  if (const int32_t inter = interaction_of(c.icon)) ques_set_force_caps(inter, on);
  return 0;
}
// Compares the icon with the response its parent last recorded as matched; the test on the parent
// keeps an icon without one from being looked up.
void read_previous_match(const SysVarCall& c, ExprValue* out) {
  const int32_t p = c.icon ? int32_t(node_parent(NodeId(c.icon))) : 0;
  value_set_int(p && ques_matched(p) == c.icon ? 1 : 0, out);
}
// One reader serves four variables and tells them apart by id: top, left, height, and width for
// the remaining id 8333. The rectangle starts empty, so icon 0 reads as 0.
void read_response_rect(const SysVarCall& c, ExprValue* out) {
  RECT r{};
  if (c.icon) response_area_rect(c.icon, &r);
  int v = 0;
  switch (c.id) {
    case 8330: v = r.top; break;
    case 8331: v = r.left; break;
    case 8332: v = r.bottom - r.top; break;
    default: v = r.right - r.left; break;
  }
  value_set_int(v, out);
}
// Outside the current piece only an interaction has a stored setting to read; any other icon there
// reads as 0.
void read_track_interaction(const SysVarCall& c, ExprValue* out) {
  int on = 0;
  if (current_piece(c.icon)) on = (runword(c.icon) & kRwTracking) ? 1 : 0;
  else if (c.icon && node_type(NodeId(c.icon)) == kKindInteraction) on = int(node_get_prop(NodeId(c.icon), kPropTrackInteraction));
  value_set_int(on, out);
}
// Changes the run word only, and only in the current piece; elsewhere the assignment is dropped
// without an error.
int assign_track_interaction(const SysVarCall& c, ExprValue* v) {
  const bool on = value_type(v) == VT_INT ? value_int(v) != 0 : value_type(v) == VT_REAL && value_real(v) != 0;
  if (current_piece(c.icon)) runword_update(c.icon, kRwTracking, on ? kRwTracking : 0);
  return 0;
}

// ---- the mouse and the keyboard ----
void read_key_down(const SysVarCall& c, ExprValue* out) {
  // Shift is the default, which is what id 8273 relies on, as it has no case of its own.
  int vk = VK_SHIFT;
  switch (c.id) {
    case 8274: case 8314: vk = VK_CONTROL; break;
    case 8275: vk = VK_MENU; break;
    // Caps Lock is read from the low bit, which tells whether it is switched on; the high bit
    // tested below would only tell whether the key is held. That is why this case returns early.
    case 8276: value_set_int((GetKeyState(VK_CAPITAL) & 1) ? 1 : 0, out); return;
    case 8277: vk = VK_LBUTTON; break;
    case 8354: vk = VK_RBUTTON; break;
    case 8355: vk = VK_MBUTTON; break;
    default: break;
  }
  // The high bit means the key is down. GetKeyState follows the keyboard and mouse messages this
  // thread has taken from its queue, so the answer matches the input processed so far rather than
  // the hardware at this instant.
  value_set_int((GetKeyState(vk) & 0x8000) ? 1 : 0, out);
}

// Takes a shortcut in the packed 16-bit form and returns the length of its name, or 0 when the key
// has no text. Ctrl+S, packed as 0x453, is unpacked to the key code 0x40053 before it is named.
int key_name_service(int32_t key, char* out, int size) {
  return key_code_to_text(1, menu_shortcut_unpack(uint16_t(key)), out, size) ? int(std::strlen(out)) : 0;
}
// The shortcut is packed and the key is a full key code, so the shortcut is unpacked before
// comparing. Shortcut 0 stands for none and matches no key, not even key 0.
int key_matches_service(int32_t shortcut, int32_t key) {
  return shortcut && menu_shortcut_unpack(uint16_t(shortcut)) == key ? 1 : 0;
}

int counter_get(int id, ExprValue* out) { return judge_counter_get(id, out); }

// What the engine draws on the window goes back over a screen update, bottom to top.
void overlays_paint() {
  marks_draw_all();
  clocks_draw_all();
  buttons_redraw_all();
}
int counter_set(int id, const ExprValue* v) { return judge_counter_set(id, v); }

}  // namespace

void interact_install() {
  flow_register_executor(kKindInteraction, ques_exec);
  module_slot(5)->handler = perpetual_module;
  module_slot(6)->handler = judge_module;
  module_slot(11)->handler = hotkeys_module;
  module_slot(17)->handler = stats_module;
  module_slot(14)->handler = menus_module;
  module_slot(18)->handler = hotareas_module;
  responses_install_tasks();
  // Works on a copy of the current service table and installs it whole, so entries set elsewhere
  // are carried over. A new entry has to be filled in before services_install below.
  EngineServices s = engine_services();
  s.judge_counter_get = counter_get;
  s.judge_counter_set = counter_set;
  s.key_name = key_name_service;
  s.key_matches = key_matches_service;
  s.key_parse_name = key_parse_name;
  s.overlays_paint = overlays_paint;
  s.menu_bar_apply = menu_bar_apply;
  s.menu_taskbar = menu_taskbar;
  s.click_begin_drawing = click_begin_drawing;
  s.events_save = events_save_armed;
  // Watch action 0 is the one for response expressions; the lambda drops the last argument, which
  // response_watch_changed has no use for.
  s.watch_actions[0] = [](int32_t icon, int property, ExprValue* value, int32_t) {
    response_watch_changed(icon, property, value);
  };
  s.events_restore = events_restore_armed;
  s.cursor_clear = cursor_clear;
  s.click_last_point = [](int32_t* x, int32_t* y) {
    POINT p{0, 0};
    click_last_info(&p, nullptr, nullptr);
    *x = p.x;
    *y = p.y;
  };
  services_install(s);
  // The third argument is the assignment handler; null is passed for variables that get only a
  // reader here.
  sysvar_rules_install(8204, read_tries, nullptr);
  sysvar_rules_install(8207, read_status, nullptr);
  sysvar_rules_install(8203, read_time_in, nullptr);
  sysvar_rules_install(8268, read_response_time, nullptr);
  sysvar_rules_install(8214, read_times_matched, nullptr);
  sysvar_rules_install(8286, read_matched_title, nullptr);
  sysvar_rules_install(8287, read_response_type, nullptr);
  sysvar_rules_install(8267, read_time_remaining, nullptr);
  sysvar_rules_install(8328, read_object_matched, nullptr);
  sysvar_rules_install(8211, read_choices_matched, nullptr);
  sysvar_rules_install(8237, read_click_x, nullptr);
  sysvar_rules_install(8238, read_click_y, nullptr);
  sysvar_rules_install(8315, read_double_click, nullptr);
  sysvar_rules_install(8249, read_click_seconds, nullptr);
  sysvar_rules_install(8258, read_key, nullptr);
  sysvar_rules_install(8259, read_key_num, nullptr);
  sysvar_rules_install(8379, read_checked, assign_checked);
  sysvar_rules_install(8205, read_choice_number, nullptr);
  sysvar_rules_install(8206, read_choice_count, nullptr);
  sysvar_rules_install(8208, read_correct, nullptr);
  sysvar_rules_install(8210, read_correct_choice, nullptr);
  sysvar_rules_install(8215, read_matched_ever, nullptr);
  sysvar_rules_install(8216, read_branch_path, assign_branch_path);
  sysvar_rules_install(8318, read_previous_match, nullptr);
  sysvar_rules_install(8334, read_force_caps, assign_force_caps);
  for (int id = 8330; id <= 8333; ++id) sysvar_rules_install(id, read_response_rect, nullptr);
  sysvar_rules_install(8336, read_correct_matched, nullptr);
  sysvar_rules_install(8337, read_wrong_matched, nullptr);
  sysvar_rules_install(8338, read_all_correct, nullptr);
  sysvar_rules_install(8411, read_track_interaction, assign_track_interaction);
  for (int id : {8273, 8274, 8275, 8276, 8277, 8314, 8354, 8355}) sysvar_rules_install(id, read_key_down, nullptr);
  sysvar_rules_install(8329, read_timeout_limit, assign_timeout_limit);
  sysvar_rules_install(8391, read_timeout_remaining, nullptr);
  text_entry_install();
  motion_install();
  engine_functions_install();
  sysvar_rules_install(kVarEventQueue, read_event_queue, nullptr);
  script_sender_install();
}

void engine_functions_install() {
  // FlushEventQueue: the sent events not yet taken are dropped.
  sysfn_set_handler(kSysFnFirst + kFnFlushEventQueue, [](int, ExprValue*, ExprValue* r) {
    value_set_int(0, r);
    event_queue_flush();
  });
  // SendEventReply(event, value): the reply goes to the event's sender when it asked for one.
  sysfn_set_handler(kSysFnFirst + kFnSendEventReply, [](int argc, ExprValue* args, ExprValue* r) {
    // The result is set before the argument check, so a call with fewer than two arguments still
    // returns 0. The value event_send_reply returns is not passed to the script.
    value_set_int(0, r);
    if (argc >= 2) event_send_reply(&args[0], &args[1]);
  });
}

// Calls the reset of each part that keeps state of its own. It unregisters nothing itself: the
// executor, module handlers, services and variable rules set by interact_install are not touched
// here. A new part with state needs its reset added to this list.
void interact_reset() {
  judge_reset();
  ques_reset();
  responses_reset();
  hotkeys_reset();
  buttons_reset();
  click_reset();
  hotareas_reset();
  menus_reset();
  motion_reset();
  stats_reset();
  marks_reset();
  events_reset();
  text_entry_reset();
}
