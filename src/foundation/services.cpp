// The services tables and their "not built" defaults (services.h).
#include "foundation/services.h"

#include "foundation/errcodes.h"

namespace {

// The tables are constant-initialised, so a table installed during static initialisation stays.
// ---- "not built" answers ------------------------------------------------------------------------
int nb_ini_read_string(char* value, int size, const char*, const char*, const char* default_value) {
  // Without a buffer, or without room for the terminator, nothing is written and the length is 0.
  if (!value || size <= 0) return 0;
  int n = 0;
  // The bound size - 1 keeps the last byte for the terminator: size 4 and the default "hello" copy
  // "hel", put the 0 at value[3] and return 3. A null default skips the loop and leaves n at 0.
  if (default_value)
    for (; default_value[n] && n < size - 1; ++n) value[n] = default_value[n];
  value[n] = 0;
  return n;
}
// Shared by entries of the same signature in several tables, among them current_piece_slot,
// search_match_count, pointer_tracking and yield_messages. Changing this answer changes them
// together; an entry that needs another one needs its own function.
int nb_int() { return 0; }
// Refuses the conversion and leaves the buffer untouched, so a caller must check the result before
// it treats the bytes as converted. The code block, tracking block, motion path, text object, font
// item and button record entries share it.
int32_t nb_swap(uint16_t, uint8_t*, uint16_t, int, uint16_t) { return kErrNotConvertible; }
// Separate from nb_int because a function pointer's type includes the return type: an int function
// can't be stored in an entry that returns uint16_t.
uint16_t nb_slot() { return 0; }

int nb_slot_int(int) { return 0; }
void nb_slot_void(int) {}
// The value behind the pointer is not written, so after a 0 the caller still has whatever it held
// before the call.
int nb_counter_get(int, ExprValue*) { return 0; }
int nb_counter_set(int, const ExprValue*) { return 0; }
void nb_void() {}
// Answers 1000 without writing the value; nb_icon_expr_text gives the same number for the text
// form, so both forms of the evaluation report alike.
int nb_icon_expr(int32_t, int, ExprValue*) { return 1000; }
int32_t nb_icon_icon(int32_t) { return 0; }
// An icon answers with itself, so code that follows the link goes on with the icon it started from
// and not with 0.
int32_t nb_same_icon(int32_t icon) { return icon; }
int nb_dep_prop(int32_t, int, MemHandle*) { return 0; }
void nb_action(int32_t, int, ExprValue*, int32_t) {}
// Serves sync_clock_stopped, so the clock counts as stopped while no engine is installed.
int nb_one() { return 1; }
// Any elapsed time counts as reached, whatever the argument; a loop that waits for this answer
// would end at its first test.
int nb_reached(double) { return 1; }
void nb_sync_point(int, int32_t) {}
void nb_end_pause(int, int, int32_t) {}
void nb_timeout_target(int32_t) {}
void nb_timeout_limit_set(double) {}
double nb_seconds() { return 0; }
int nb_idle_step(uint32_t) { return 1; }
int nb_task_add(int, int32_t, int32_t, int32_t) { return 0; }
void nb_notify_bit(int32_t, int) {}
int32_t nb_icon() { return 0; }
// Neither callback is kept or called; 0 is the whole effect.
int nb_begin_drawing(void (*)(int32_t, int32_t), void (*)(int32_t, int32_t)) { return 0; }
// Writes both coordinates without a test, so both pointers must be valid; nb_origin_get, by
// contrast, accepts a null for either.
void nb_last_point(int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
}
void nb_window_place(int, int32_t, int32_t) {}
void nb_style_io(uint8_t*) {}
void nb_style_in(const uint8_t*) {}

// Reports a block of size 0 together with an empty handle, so size and handle agree. The size
// pointer may be null. Both the events and the plux state use this with nb_restore as a pair.
MemHandle nb_save(uint32_t* size) {
  if (size) *size = 0;
  return MemHandle{};
}
// The callee owns the block: it is freed here although nothing is restored, and a caller must not
// use or free it afterwards. The empty handle that nb_save gives is skipped, so the two defaults
// can be called one after the other.
void nb_restore(MemHandle block, uint32_t) {
  if (block) mem_free_handle(block);
}
void nb_sender_clear(const uint8_t*) {}
void nb_forget(int) {}
bool nb_false() { return false; }
int nb_show_message(int, int, const char*) { return 0; }
// The code comes back unchanged and the two other arguments have no effect, so an untranslated key
// still reaches its caller.
int32_t nb_key_translate(int32_t code, int, int) { return code; }
// Leaves an empty name in the buffer, so a caller that ignores the 0 does not show stale text; a
// null buffer or a size of 0 is accepted.
int nb_key_name(int32_t, char* out, int size) {
  if (out && size > 0) out[0] = 0;
  return 0;
}
// Plain equality: without the engine, two different codes for what a user would call one key do
// not match.
int nb_key_matches(int32_t shortcut, int32_t key) { return shortcut == key; }
void nb_overlays_paint() {}
// A name of exactly one byte is its own key code: "A" gives 65, while "AB", an empty text and null
// give 0. The cast to unsigned char keeps bytes above 127 positive, so 0xE9 gives 233 and not -23.
int32_t nb_key_parse_name(const char* text) { return text && text[0] && !text[1] ? static_cast<unsigned char>(text[0]) : 0; }
// Answers INT32_MIN, not 0, and leaves the event as it was; a caller has to test for this value
// and can't take zero for "no answer".
int32_t nb_dialog_event(int, DialogEvent*) { return INT32_MIN; }
void nb_range(int, int) {}
int nb_in_range(int, int) { return 0; }
// The callback is not called, so no object gets a new number and the context pointer is not used.
void nb_renumber(int (*)(int, void*), void*) {}
void nb_erase_object(int32_t, int) {}
void nb_erase_all_but(int, const uint16_t*, int, int) {}
uint32_t nb_window() { return 0; }
int nb_error_box(int, const char*) { return 0; }
int nb_icon_error_box(int32_t, int32_t) { return 0; }
int nb_display_error_box(int32_t, int) { return 0; }
int nb_jump_post(int, const char*, const char*, const char*) { return 0; }
int nb_resume_file_name(const char*, char* out, int size) {
  if (out && size > 0) out[0] = 0;
  return 0;
}
void nb_request_quit(int, int) {}
// Overwrites the whole state with a value-initialised one, so no field keeps what the caller had
// in it; the pointer must be valid.
void nb_clock_state(RunClockState* out) { *out = RunClockState{}; }
// Null is the answer for any slot, so a caller must test the pointer before it reads the file's
// fields.
const FileSpec* nb_piece_file(int) { return nullptr; }
void nb_piece_title(char* out, int size) {
  if (out && size > 0) out[0] = 0;
}
int nb_resume_enabled() { return 0; }
void nb_resume_set(int) {}
uint32_t nb_run_word(int32_t) { return 0; }
int32_t nb_called_from(int32_t) { return 0; }
void nb_call_chain_text(ExprValue*) {}
int32_t nb_plugin_event_post(const char*, int32_t, int32_t, int32_t, int, const ExprValue*, const int32_t*, int, int32_t) {
  return 0;
}
int nb_flow_post(int, int32_t) { return 0; }
int nb_shape_display_seq(int32_t) { return 0; }
void nb_icon_display(int32_t) {}
FileSpec* nb_locate_on_search_path(const FileSpec*) { return nullptr; }
// The buffer is emptied when there is one, but the result is still 1000 and not a text length, so
// it can't be used as an index into the buffer.
int nb_icon_expr_text(int32_t, int, char* out, int size) {
  if (out && size > 0) out[0] = 0;
  return 1000;
}
void nb_response_show(int32_t, int) {}
void nb_key_press_name(const char*) {}
void nb_replace_selection(int32_t) {}
void nb_task_remove(int, int32_t, int32_t) {}
void nb_mouse_message(int, int32_t, int32_t) {}
int nb_private_message(uint32_t, uintptr_t, intptr_t, intptr_t*) { return 0; }
void nb_event_reply(int32_t, int32_t, const ExprValue*, int32_t) {}
// Only what 0 answers 0; any other value answers -1. The text is emptied first in both cases, and
// a caller that wants no text may pass null or size 0.
int32_t nb_event_sender_info(int32_t what, int32_t, int32_t, char* text, int32_t size) {
  if (text && size > 0) text[0] = 0;
  return what == 0 ? 0 : -1;
}
void nb_event_selection_query(int, const ExprValue*, ExprValue*) {}  // the result stays the empty text
int32_t nb_pointer_message(int32_t, int, int, int32_t, int32_t) { return 0; }
void nb_printer_settings_changed(const char*) {}
int nb_print_open() { return 0; }
int nb_print_screen(int) { return 0; }
// Answers 31 where the defaults for print_open and print_screen answer 0, so one test for nonzero
// would read the three print calls differently.
int nb_print_document(const char*) { return 31; }
void nb_ole_forward_palette(uint32_t, uint32_t, uint32_t, int32_t) {}
int32_t nb_icon_log_entry(int) { return 0; }
int nb_icon_log_size() { return 0; }
void nb_icon_log_set_size(int) {}

// The register block that the engine table points to when none is installed. Installing an engine
// table does not clear it, so what was stored here is still there when the table falls back to it;
// services_reset_all is the place that clears it.
constinit EngineRegisters g_default_registers;

bool nb_charmap(char*, int, int) { return false; }
int nb_display_icon_show(int32_t, int, uint16_t, int, int32_t, int32_t, int32_t, uint16_t, int) { return 0; }
// Returns 0 and writes neither output, so the sequence number and the object type behind the
// pointers mean nothing after this answer.
int nb_icon_obj_find_at_point(int32_t, int32_t, int32_t*, uint16_t*) { return 0; }
int32_t nb_icon_object_message(int32_t, int, int, int32_t, int32_t, int) { return 0; }
void nb_screen_window_set(uint32_t) {}
int nb_set_transition(int, int32_t, uint16_t) { return 0; }
void nb_hold_transition(int) {}
void nb_flush_transition(int) {}
void nb_carry_jump_transition(int32_t, int) {}
int nb_icon_property_set(int32_t, int32_t, const ExprValue*) { return 0; }
// False comes with an untouched value, so the caller must look at the result before the value. The
// icon and the sprite entries share this function, as they share the setter above it.
bool nb_icon_property_get(int32_t, int32_t, ExprValue*) { return false; }
bool nb_icon_call(int32_t, int32_t, int, const ExprValue*, ExprValue*) { return false; }
int nb_picture_preload(int, uint16_t, int, int32_t, int64_t*) { return 0; }
void nb_bitmap_cache_drop(int) {}
void nb_set_transition_kind(int) {}
// No size is written with the false answer; a caller that lays out by width and height needs
// values of its own for that case.
bool nb_label_measure(int, int, int, const char*, int32_t*, int32_t*) { return false; }
uint32_t nb_style_colour(int, int) { return 0; }
bool nb_label_draw(uint32_t, int, int, int, int32_t, int32_t, const char*, uint32_t) { return false; }
bool nb_sym_get_size(uint32_t, int, int32_t*, int32_t*) { return false; }
bool nb_sym_stretch_draw(uint32_t, int, const int32_t*, const int32_t*, int, int) { return false; }
bool nb_sym_draw_masked(uint32_t, int, int32_t, int32_t, int) { return false; }
bool nb_picture_draw_part(uint32_t, int, uint16_t, const int32_t*, const int32_t*) { return false; }
// Answers -1, which is neither 0 nor 1. A caller that uses the result as a plain truth value would
// take this for a painted point, so the negative case has to be tested by itself.
int nb_picture_point_painted(int, uint16_t, int32_t, int32_t) { return -1; }
void nb_origin_set(int32_t, int32_t) {}
// Each pointer is tested on its own, so a caller that needs one coordinate can pass null for the
// other.
void nb_origin_get(int32_t* x, int32_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}
uint32_t nb_screen_dc(uint32_t) { return 0; }
uint32_t nb_ui_font(int) { return 0; }
void nb_screen_dc_release(uint32_t, uint32_t) {}
// Takes over the descriptor even though nothing is played: the handle is freed here, so the caller
// must not free it after the call, whatever the result. The data pointer beside it is not freed.
int nb_button_sound_play(MemHandle descriptor, const uint8_t*, uint32_t, int32_t, int, int, int, int) {
  if (descriptor) mem_free_handle(descriptor);
  return 0;
}
bool nb_object_rect(int32_t, int, int32_t*) { return false; }
// Sets both coordinates to 0 and needs two valid pointers.
void nb_screen_origin(int32_t* x, int32_t* y) { *x = *y = 0; }
// The link is overwritten before the 0 is returned, so a caller that reads it in spite of the
// result finds default fields; the pointer must be valid.
int nb_nav_link(int32_t, NavLink* out) {
  *out = NavLink{};
  return 0;
}
int nb_navigate(const NavLink*) { return 0; }
const char* nb_wildcard(const char*, const char*, const char*, int, int, int) { return nullptr; }
int32_t nb_history_at(int) { return 0; }
// Clears the hit in the same way as nb_nav_link clears its link, for any index, and also needs a
// valid pointer.
int nb_hit_get(int, SearchHit* out) {
  *out = SearchHit{};
  return 0;
}
MemHandle nb_hits_text(int, int, int) { return MemHandle{}; }
int32_t nb_page_search(const char*, int32_t, const int32_t*) { return 0; }
// The search never opens: null is the handle, and the three find functions below ignore the handle
// they get, so the sequence open, next, progress, close can run to its end with null.
void* nb_find_open(const FindQuery*) { return nullptr; }
// Answers 0 and clears stop as well, so the end of the search isn't mistaken for a requested stop.
int nb_find_next(void*, FindHit*, int* stop) {
  if (stop) *stop = 0;
  return 0;
}
// Reports 0 of 0, so a caller that turns this into a percentage has to handle a total of zero
// before it divides.
void nb_find_progress(void*, int32_t* done, int32_t* total) {
  if (done) *done = 0;
  if (total) *total = 0;
}
void nb_find_close(void*) {}
MemHandle nb_icon_text(int32_t, int) { return MemHandle{}; }
// As in nb_save, size and handle are given together as nothing, and the size pointer may be null.
MemHandle nb_icon_keywords(int32_t, uint32_t* size) {
  if (size) *size = 0;
  return MemHandle{};
}
void nb_highlight(int, uint32_t) {}
void nb_object_move(int32_t, int, int32_t, int32_t) {}
void nb_object_lock(int32_t, int) {}
int nb_object_set_layer(int32_t, int, int32_t, uint16_t, int) { return 0; }
void nb_display_layer_set(int32_t, int32_t) {}
bool nb_focus_to_object(int32_t, int) { return false; }
int32_t nb_focus_icon() { return 0; }
int nb_objects_list(int32_t*, uint16_t*, int) { return 0; }
int32_t nb_object_paint(int32_t, int, int) { return 0; }
int nb_tempo_tick() { return 0; }
// Sets the output to null besides answering 0, so a pointer left from an earlier call can't be
// taken for a located file.
int nb_locate_file(int, const char*, const char*, FileSpec** out) {
  if (out) *out = nullptr;
  return 0;
}
int nb_window_request(int, const char*, const char*, const char*, MemHandle*) { return 0; }
void nb_media_control(int, int, int32_t, int32_t) {}
int32_t nb_movie_instance(int32_t) { return 0; }
uint32_t nb_xmo_instance_new(const char*) { return 0; }
// Reports failure for any message number; the instance and the parameter are ignored.
uint16_t nb_xmo_call(uint32_t, uint32_t, intptr_t) { return XMO_FAILED; }
bool nb_xmo_instance_open(uint32_t, int32_t, XmoCallback, const char*, const char*, bool) { return false; }
bool nb_xmo_false_u32(uint32_t) { return false; }
void nb_xmo_instance_free(uint32_t) {}
bool nb_xmo_list_add(int32_t, uint32_t) { return false; }
uint32_t nb_xmo_list_find(int32_t) { return 0; }
bool nb_xmo_list_remove(int32_t) { return false; }
// The predicate is not called, so a caller can't rely on it for side effects.
void nb_xmo_close_unused(bool (*)(uint32_t)) {}
// Needs a buffer of at least one byte to write the terminator; null or size 0 skips the write and
// the answer is false in either case.
bool nb_xmo_filter_text(char* b, size_t n) {
  if (b && n) *b = 0;
  return false;
}
// Answers 1, unlike the preload below, which answers false; the two results can't be read by one
// rule.
int nb_movie_start(int32_t) { return 1; }
bool nb_movie_preload(int32_t) { return false; }
void nb_movie_unload(int32_t) {}


// Constexpr, so the same builder serves the compile-time initial table and each later install or
// reset. Keep it free of anything that can't run at compile time, or the constinit table below no
// longer builds.
constexpr StorageServices storage_defaults() {
  StorageServices s;
  s.ini_read_string = nb_ini_read_string;
  return s;
}
// An entry added to a services struct needs a line in its builder and a take line in the matching
// services_install. Without the first it has no default from here; without the second an installed
// function is dropped, because install starts from the builder's table and copies only what it
// names.
constexpr ScriptServices script_defaults() {
  ScriptServices s;
  s.current_piece_slot = nb_int;
  s.varindex_load = nb_slot_int;
  s.varindex_drop = nb_slot_void;
  // Lambdas without captures convert to plain function pointers, also at compile time. One with a
  // capture would not convert, so a default that needs state must keep it outside the lambda. This
  // one answers 1 and stores nothing.
  s.property_store_text = [](int32_t, int, const char*) { return 1; };
  s.swap_code_block = nb_swap;
  s.swap_tracking_block = nb_swap;
  return s;
}
constexpr EngineServices engine_defaults() {
  EngineServices s;
  // The address of a static object is a compile-time constant, which is why a pointer to a mutable
  // block can stand in a constinit table.
  s.registers = &g_default_registers;
  s.judge_counter_get = nb_counter_get;
  s.trace_cmi = [](const char*) {};
  // Answers 2 and writes neither output, so the caller must not read the two values after this
  // result.
  s.object_motion = [](int32_t, int, int32_t*, uint32_t*) { return 2; };
  s.judge_counter_set = nb_counter_set;
  s.motion_read_tempo = nb_void;
  s.icon_expr_eval = nb_icon_expr;
  s.linked_icon = nb_same_icon;
  s.dependency_property = nb_dep_prop;
  s.task_add = nb_task_add;
  s.set_notify_bit = nb_notify_bit;
  // Sets the array's entries by reference; with a copy as loop variable the assignment would be
  // lost and the entries would stay unset.
  for (TriggerAction& a : s.watch_actions) a = nb_action;
  s.current_interaction = nb_icon;
  s.current_decision = nb_icon;
  s.current_framework = nb_icon;
  s.context_icon = nb_icon;
  s.matched_response = nb_icon_icon;
  // Save and restore must agree on who owns the block: the first hands it to the caller, the
  // second takes it back and frees it. An installed pair has to keep this rule, since either half
  // may be replaced alone.
  s.events_save = nb_save;
  s.events_restore = nb_restore;
  s.events_release = nb_void;
  s.events_reset = nb_void;
  s.event_sender_clear = nb_sender_clear;
  s.sync_clock_stopped = nb_one;
  s.sync_elapsed_reached = nb_reached;
  s.sync_point_set = nb_sync_point;
  s.clock_end_pause = nb_end_pause;
  s.flow_sync_wait = nb_void;
  s.flow_sync_resume = nb_void;
  s.timeout_set_target = nb_timeout_target;
  s.timeout_set_limit = nb_timeout_limit_set;
  // The limit and the remaining time share one default, so both read 0 and a limit set through
  // timeout_set_limit is not remembered.
  s.timeout_limit = nb_seconds;
  s.timeout_remaining = nb_seconds;
  s.ex_idle_step = nb_idle_step;
  s.key_code_translate = nb_key_translate;
  s.key_name = nb_key_name;
  s.key_matches = nb_key_matches;
  s.key_parse_name = nb_key_parse_name;
  s.overlays_paint = nb_overlays_paint;
  s.dialog_event = nb_dialog_event;
  s.error_box = nb_error_box;
  s.icon_error_box = nb_icon_error_box;
  s.display_error_box = nb_display_error_box;
  // Shares the icon box's function because the signatures are the same; display_error_box has its
  // own, whose second parameter is a plain int.
  s.picture_error_box = nb_icon_error_box;
  s.swap_motion_path = nb_swap;
  s.piece_slot = nb_slot;
  s.jump_post = nb_jump_post;
  s.resume_file_name = nb_resume_file_name;
  s.request_quit = nb_request_quit;
  s.clock_state = nb_clock_state;
  s.piece_file = nb_piece_file;
  s.piece_title = nb_piece_title;
  s.resume_enabled = nb_resume_enabled;
  s.resume_set = nb_resume_set;
  s.run_word = nb_run_word;
  s.called_from = nb_called_from;
  s.call_chain_text = nb_call_chain_text;
  s.plugin_event_post = nb_plugin_event_post;
  s.event_selection_query = nb_event_selection_query;
  s.flow_post = nb_flow_post;
  s.shape_display_seq = nb_shape_display_seq;
  s.icon_display = nb_icon_display;
  s.locate_on_search_path = nb_locate_on_search_path;
  s.icon_expr_text = nb_icon_expr_text;
  s.response_show = nb_response_show;
  s.key_press_name = nb_key_press_name;
  // nb_void fills the entries that take nothing and return nothing; calling one has no effect, so
  // callers need no test for null before such a call.
  s.key_queue_flush = nb_void;
  s.replace_selection = nb_replace_selection;
  s.menu_bar_show = nb_slot_void;
  s.task_remove = nb_task_remove;
  s.icon_log_entry = nb_icon_log_entry;
  s.icon_log_size = nb_icon_log_size;
  s.icon_log_set_size = nb_icon_log_set_size;
  s.menu_bar_apply = nb_slot_void;
  s.menu_taskbar = nb_slot_void;
  s.motion_task_run = nb_slot_void;
  s.button_forget = nb_void;
  // 0 for any point, so no button is found and clicks are left to whatever else the caller tries.
  s.button_at_point = [](int32_t, int32_t) { return 0; };
  s.responses_none_active = nb_void;
  s.mouse_message = nb_mouse_message;
  s.click_begin_drawing = nb_begin_drawing;
  s.click_last_point = nb_last_point;
  s.nav_link_of_icon = nb_nav_link;
  s.navigate_to = nb_navigate;
  s.wildcard_match = nb_wildcard;
  s.history_page_at = nb_history_at;
  s.history_purge = nb_void;
  s.search_hit_get = nb_hit_get;
  // Answers 0 without writing the state behind the pointer, so the caller must not read it after
  // this answer.
  s.search_highlight_state = [](uint32_t*) { return 0; };
  s.cursor_clear = nb_void;
  s.search_match_count = nb_int;
  s.search_percent_complete = nb_int;
  s.search_hits_text = nb_hits_text;
  s.page_word_search = nb_page_search;
  return s;
}
// Defaults for drawing, text, palettes and searching. They share a pattern: sizes and handles are
// zero or empty, drawing calls report false or 0, and where a text buffer is passed to a lambda
// below it is emptied when it has room.
constexpr PresentationServices presentation_defaults() {
  PresentationServices s;
  s.movie_start = nb_movie_start;
  s.movie_preload = nb_movie_preload;
  s.movie_unload = nb_movie_unload;
  s.icon_object_rect = nb_object_rect;
  s.screen_origin = nb_screen_origin;
  s.icon_object_move = nb_object_move;
  s.charmap_translate = nb_charmap;
  s.charmap_active = nb_false;
  s.erase_seq_range = nb_range;
  s.objects_in_seq_range = nb_in_range;
  s.renumber_objects = nb_renumber;
  s.erase_icon_object = nb_erase_object;
  s.erase_all_but = nb_erase_all_but;
  s.display_icon_show = nb_display_icon_show;
  s.icon_obj_find_at_point = nb_icon_obj_find_at_point;
  s.pointer_tracking = nb_int;
  s.pointer_message = nb_pointer_message;
  s.icon_object_message = nb_icon_object_message;
  s.screen_window_set = nb_screen_window_set;
  s.set_transition = nb_set_transition;
  s.hold_transition = nb_hold_transition;
  s.flush_transition = nb_flush_transition;
  s.carry_jump_transition = nb_carry_jump_transition;
  s.picture_preload = nb_picture_preload;
  s.bitmap_cache_drop = nb_bitmap_cache_drop;
  s.set_transition_kind = nb_set_transition_kind;
  // The u suffix matters: a lambda's return type is deduced from its return statement, and a plain
  // 0 would make it int, which doesn't convert to a function pointer with an unsigned result.
  s.bitmap_cache_bytes = [] { return 0u; };
  s.bitmap_cache_free_bytes = [](uint32_t) { return 0u; };
  // The largest 32-bit value stands for an empty cache. If a caller compares several caches and
  // frees from the one with the smallest answer, this one does not win over a cache that has a
  // smaller stamp; 0 would win.
  s.bitmap_cache_oldest = [] { return 0xFFFFFFFFu; };
  s.graphic_style_reset = nb_void;
  s.graphic_style_save = nb_style_io;
  s.graphic_style_restore = nb_style_in;
  s.swap_text_object = nb_swap;
  s.swap_font_desc_item = nb_swap;
  s.world_text_open = nb_slot_void;
  s.world_text_close = nb_slot_void;
  s.display_text_set_value = [](int32_t, int, const ExprValue*) { return 0; };
  // The arrow type fixes the result as int32_t and doesn't leave it to deduction from the literal
  // 0. The output buffer is emptied first, and a null buffer or a size of 0 is accepted.
  s.ole_function = [](int32_t, int, const char*, int32_t, char* out, int out_size) -> int32_t {
    if (out && out_size > 0) out[0] = 0;
    return 0;
  };
  s.entry_field_create = [](const EntryFieldSpec*) { return 0; };
  s.entry_field_op = [](int32_t, int, int32_t, int32_t, int32_t) { return 0; };
  s.entry_field_text = [](int32_t, char* out, int size) {
    if (out && size > 0) out[0] = 0;
    return 0;
  };
  s.entry_field_set_text = [](int32_t, const char*) {};
  // Only the word is cleared; the two position outputs are not written, so a 0 result means that
  // they hold nothing new.
  s.text_click_info = [](int32_t, int32_t, int32_t*, int32_t*, char* word, int size) {
    if (word && size > 0) word[0] = 0;
    return 0;
  };
  s.text_mouse_move = [](int32_t, int32_t) { return 0; };
  s.text_cursor_at = [](int32_t, int32_t, int32_t*, int32_t*) { return 0; };
  s.style_default = nb_slot_int;
  s.label_measure = nb_label_measure;
  s.style_colour = nb_style_colour;
  s.label_draw = nb_label_draw;
  s.sym_get_size = nb_sym_get_size;
  s.sym_stretch_draw = nb_sym_stretch_draw;
  s.sym_draw_masked = nb_sym_draw_masked;
  s.picture_draw_part = nb_picture_draw_part;
  s.picture_point_painted = nb_picture_point_painted;
  s.ui_font_char_width = nb_slot_int;
  s.screen_origin_set = nb_origin_set;
  s.screen_origin_get = nb_origin_get;
  s.screen_dc_get = nb_screen_dc;
  // Sets the output handle to the empty one before it answers 8, so a caller that frees the handle
  // on its error path doesn't free an older block. The pointer itself must be valid.
  s.dib_mask = [](const void*, const void*, uint32_t, int, int, MemHandle* out) {
    *out = MemHandle{};
    return 8;
  };
  s.dc_bitmap_dib = [](uint32_t) { return MemHandle{}; };
  s.picture_dib = [](int, uint16_t, uint32_t) { return MemHandle{}; };
  s.picture_metafile = [](int, uint16_t) { return MemHandle{}; };
  // The cast gives the lambda the result type uint32_t; it serves the same purpose as the u suffix
  // on the cache entries.
  s.palette_current = [] { return uint32_t(0); };
  s.palette_current_copy = [] { return uint32_t(0); };
  // False says that no palette was made current, so a caller must not count on the palette it
  // passed being in force.
  s.palette_make_current = [](uint32_t, int, int) { return false; };
  s.palette_piece_default = [] {};
  s.screen_dc_release = nb_screen_dc_release;
  s.ui_font_handle = nb_ui_font;
  s.icon_object_lock = nb_object_lock;
  s.icon_object_set_layer = nb_object_set_layer;
  s.display_layer_set = nb_display_layer_set;
  s.focus_to_object = nb_focus_to_object;
  s.focus_icon = nb_focus_icon;
  s.icon_objects_list = nb_objects_list;
  s.icon_object_paint = nb_object_paint;
  s.erase_all_objects = nb_void;
  s.objects_idle = nb_void;
  s.objects_step = [] { return 0; };
  s.focus_key = [](int, int32_t) { return 0; };
  s.window_object_request = nb_window_request;
  s.find_open = nb_find_open;
  s.find_next = nb_find_next;
  s.find_progress = nb_find_progress;
  s.find_close = nb_find_close;
  s.icon_text = nb_icon_text;
  s.icon_keywords = nb_icon_keywords;
  s.search_highlight = nb_highlight;
  s.printer_settings_changed = nb_printer_settings_changed;
  s.print_open = nb_print_open;
  s.print_screen = nb_print_screen;
  s.print_document = nb_print_document;
  return s;
}
// Defaults for sound, movies and the xmo calls. Stopping, waiting and idling do nothing, and no
// sound counts as playing, so code that loops until a sound ends is not held up.
constexpr MediaServices media_defaults() {
  MediaServices s;
  s.button_sound_play = nb_button_sound_play;
  s.media_control = nb_media_control;
  s.movie_instance = nb_movie_instance;
  s.xmo_instance_new = nb_xmo_instance_new;
  s.xmo_call = nb_xmo_call;
  s.xmo_instance_open = nb_xmo_instance_open;
  // Closing uses the shared function that answers false for an instance number; freeing is a
  // separate entry without a result, so a false from close does not stop a caller from going on to
  // free.
  s.xmo_instance_close = nb_xmo_false_u32;
  s.xmo_instance_free = nb_xmo_instance_free;
  s.xmo_list_add = nb_xmo_list_add;
  s.xmo_list_find = nb_xmo_list_find;
  s.xmo_list_remove = nb_xmo_list_remove;
  s.xmo_close_unused = nb_xmo_close_unused;
  s.xmo_filter_text = nb_xmo_filter_text;
  s.sound_is_playing = [] { return 0; };
  s.sound_stop = [] {};
  s.sound_wait_after = [](int32_t) {};
  // Answers 8011 and leaves the image structure unwritten, so its fields may be read only after a
  // different result. The decode and asset entries of the plugin table give the same code.
  s.imported_image = [](int32_t, const uint8_t*, uint32_t, ImportedImage*) { return 8011; };
  s.holder_prepare = [](int32_t, const uint8_t*, uint32_t, int, int) { return 0; };
  // Nothing to load counts as loaded: the answer is true and the 64-bit value behind the pointer
  // is not changed. asset_preload in the plugin table answers alike, while the picture and movie
  // preloads answer 0 and false.
  s.icon_media_preload = [](int32_t, int, int64_t*) { return true; };
  s.icon_media_release = [](int32_t) {};
  s.sound_idle = [] {};
  s.display_object_moved = [](int32_t) {};
  return s;
}
// Most entries that would need a plugin answer with an error code here and not with silence, so
// the caller can report the failure; those that release, forget or draw do nothing.
constexpr PluginServices plugin_defaults() {
  PluginServices s;
  s.text_draw_stretch = [](uint32_t, int32_t, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, uint32_t,
                           int32_t*) { return 0; };
  // The return type has to be written out: from nullptr alone the lambda would return
  // std::nullptr_t, and that does not convert to a function pointer that returns void*.
  s.sound_player = []() -> void* { return nullptr; };
  s.image_decode = [](const uint8_t*, uint32_t, ImportedImage*, char*, int) { return 8011; };
  s.media_asset_open = [](int32_t, const uint8_t*, uint32_t, ImportedImage*, uint8_t*) { return 8011; };
  s.media_asset_shown = [](uint32_t, uint32_t) {};
  s.holder_make_display = [](MediaHolder*, DisplayMemberList*, uint8_t*) { return 8011; };
  s.media_record_empty = [](uint8_t*, DisplayMemberList*, int) { return 8011; };
  s.media_asset_draw = [](uint32_t, const MediaAssetPaint*) {};
  // No point is ever hit, so a click on a media asset falls through to whatever the caller tests
  // next.
  s.media_asset_hit = [](uint32_t, const MediaAssetPaint*, int32_t, int32_t) { return 0; };
  s.media_asset_free = [](uint32_t) {};
  s.sound_display_make = [](int32_t, const uint8_t*, uint32_t, const char*, int32_t, int32_t, uint32_t*) {
    return 8011;
  };
  s.sound_display_holder = [](MediaHolder*, uint32_t*) { return 8011; };
  s.sound_asset_describe = [](int32_t, const uint8_t*, uint32_t, const char*, SoundDescription*) { return 8011; };
  s.sound_display_remove = [](uint32_t) {};
  s.sound_display_rate = [](uint32_t, int32_t) {};
  // Empties the name buffer before it answers 8011; a caller that prints the format in its error
  // message then prints nothing and not leftover bytes.
  s.reader_format = [](const char*, const uint8_t*, uint32_t, char* out, int size) {
    if (out && size > 0) out[0] = 0;
    return 8011;
  };
  s.sound_describe = [](const uint8_t*, uint32_t, int, SoundDescription*) { return 8011; };
  // The object pointer is set to null when the caller passed a place for it, and the result is
  // kPluxNotBuilt; the caller turns such a result into a message code through plux_error_code.
  s.plux_create = [](const void*, const void*, void** out) {
    if (out) *out = nullptr;
    return kPluxNotBuilt;
  };
  // 0 stays 0 and any other result becomes 8011, so the separate causes of a plux failure are
  // merged into one code while this default is in place.
  s.plux_error_code = [](int32_t r) { return r == 0 ? 0 : 8011; };
  s.plux_viewer = []() -> void* { return nullptr; };
  // Clears both outputs before it answers 8006, so size and handle agree on "no data". The store
  // entry below gives the same code, which keeps reading from and writing to the cache consistent.
  s.net_cache_data = [](const char*, MemHandle* data, int32_t* size, char*, int32_t) {
    if (data) *data = MemHandle();
    if (size) *size = 0;
    return 8006;
  };
  s.net_cache_store = [](const char*, const char*, const void*, uint32_t) { return 8006; };
  // Answers 2 at once and writes none of the three outputs; nothing is started, so there is no
  // later completion to wait for.
  s.net_fetch = [](const char*, int, MemHandle*, int32_t*, int32_t*) -> int32_t { return 2; };
  s.net_cached = [](const char*) { return 0; };
  s.asset_preload = [](int32_t, int64_t*) { return true; };
  s.asset_release = [](int32_t) {};
  s.assets_loaded_bytes = []() -> uint32_t { return 0; };
  s.net_forget = [](const char*) {};
  // Uses the same pair as events_save and events_restore, so the plux state follows the same
  // ownership rule: the restore call frees the block it is given.
  s.plux_save = nb_save;
  s.plux_restore = nb_restore;
  s.plux_forget_all = nb_forget;
  s.tempo_tick = nb_tempo_tick;
  s.sprite_assets_destroy = nb_void;
  s.sprite_assets_forget = nb_void;
  s.sprite_assets_drop_unused = nb_void;
  // Icons and sprites share one default for calls, and below also for property access. Each has
  // its own entry, so one kind can be installed while the other keeps answering false.
  s.icon_call = nb_icon_call;
  s.sprite_call = nb_icon_call;
  s.sprite_property_set = nb_icon_property_set;
  s.sprite_property_get = nb_icon_property_get;
  s.private_message = nb_private_message;
  s.ole_deactivate_in_place = nb_void;
  s.event_reply = nb_event_reply;
  s.event_sender_info = nb_event_sender_info;
  s.ole_focus_active_object = nb_false;
  s.icon_property_set = nb_icon_property_set;
  s.icon_property_get = nb_icon_property_get;
  s.ole_forward_palette_message = nb_ole_forward_palette;
  s.notify = [](int) {};
  // The largest 32-bit value leaves a minimum over several due times unchanged: min(500,
  // 0xFFFFFFFF) is 500. A 0 here would make such a caller wake at once each time.
  s.notify_next_due = [](int) -> uint32_t { return 0xFFFFFFFFu; };
  // Answers 1 although the name it leaves in the buffer is empty, so the result alone does not
  // tell a caller that there is a name.
  s.registration_file_name = [](void*, char* buffer, int size) {
    if (buffer && size > 0) *buffer = 0;
    return 1;
  };
  s.script_new_object = [](const char*, int, ExprValue*) -> int32_t { return 0; };
  s.script_forget_object = [](int32_t) {};
  // The three script call entries do not share one failure value: this one answers -1,
  // script_global_call answers 0 and script_global_args answers -1. None of them writes a result
  // value.
  s.script_call = [](ExprValue*, int, int, const char*, const char*, int32_t, ExprValue*) { return -1; };
  s.script_global_call = [](const char*, const char*, int, ExprValue*, ExprValue*) { return 0; };
  s.script_global_args = [](const char*) { return -1; };
  s.cmi_call = [](int, int, ExprValue*, ExprValue*) {};
  s.cmi_list = [](int, ExprValue*) {};
  s.cmi_release = [] {};
  // Points to a string literal: the pointer is not null, lives as long as the program and must not
  // be freed or written through.
  s.plux_installed_list = []() -> const char* { return ""; };
  // The transition entries form a chain: find answers -1, begin gives a null handle, step answers
  // -1 and end ignores its handle. A caller that skips the check after find still gets a null
  // handle and a step that reports no progress.
  s.transition_find = [](const char*) -> int32_t { return -1; };
  s.transition_begin = [](int32_t, uint32_t, uint32_t, uint32_t, const int32_t*, const uint8_t*, int32_t,
                          int32_t*) -> void* { return nullptr; };
  s.transition_step = [](void*, int32_t*) { return -1; };
  s.transition_end = [](void*, int32_t*) {};
  // Total 0, oldest at the 32-bit maximum and purge freeing 0 mirror the three bitmap cache
  // entries. A caller that purges until enough is free must also stop when a purge returns 0, or
  // it would not end.
  s.asset_cache_total = [] { return 0u; };
  s.asset_cache_oldest = [] { return 0xFFFFFFFFu; };
  s.asset_cache_purge = [](uint32_t) { return 0u; };
  return s;
}
// Defaults for the window and message side: no main window, no close request and no target link,
// while the hooks and the calls without a result do nothing.
constexpr ShellServices shell_defaults() {
  ShellServices s;
  s.yield_messages = nb_int;
  // Answers 48 and leaves the result value unwritten; target_linked answers false beside it, so a
  // caller can ask that first and skip the call.
  s.target_link_call = [](int, int, const ExprValue*, ExprValue*) { return 48; };
  s.target_linked = nb_false;
  s.close_requested = nb_false;
  s.show_message = nb_show_message;
  s.message_dialog_hook = [](uint32_t, uint32_t, uintptr_t, intptr_t) {};
  s.world_ui_load = nb_slot_void;
  s.world_ui_free = nb_slot_void;
  s.quit_post_close = nb_void;
  s.main_window = nb_window;
  s.swap_button_record = nb_swap;
  s.swap_button_record2 = nb_swap;
  s.presentation_window_place = nb_window_place;
  s.window_taskbar = nb_slot_void;
  s.cover_window = [](uint32_t) -> uint32_t { return 0; };
  s.extfn_entry = [](FileSpec*, const char*) -> void* { return nullptr; };
  // -1, not 0, marks a resource that could not be read; the buffer is not touched, so its bytes
  // are valid only after another answer.
  s.extfn_resource = [](FileSpec*, const char*, uint8_t*, uint32_t) { return -1; };
  s.extfn_entry_in = [](FileSpec*, const char*, const char*) -> void* { return nullptr; };
  s.extfn_unload_all = [] {};
  // Answers 1 without doing any work, unlike most int defaults of this table, which answer 0.
  s.ole_start = [] { return 1; };
  s.scrollbar_old_style = [](bool) {};
  s.locate_file = nb_locate_file;
  return s;
}

// The live tables. Constinit makes the compiler reject an initialiser that would need code at
// startup, so the accessors give complete tables even to code that runs during static
// initialisation of another source file.
constinit StorageServices g_storage = storage_defaults();
constinit ScriptServices g_script = script_defaults();
constinit EngineServices g_engine = engine_defaults();
constinit PresentationServices g_presentation = presentation_defaults();
constinit MediaServices g_media = media_defaults();
constinit PluginServices g_plugins = plugin_defaults();
constinit ShellServices g_shell = shell_defaults();

// Copies every entry of `from` that is set over `to`; the rest keep their defaults.
template <typename T>
void take(T& to, T from) {
  // Null means "not given", so an entry can't be switched off by installing null: its default
  // stays. Both arguments must have the same type, since T is deduced from each of them; a
  // function of another signature fails to compile here.
  if (from) to = from;
}

}  // namespace

// The accessors give a reference to the table itself, and install assigns into it in place, so a
// kept reference shows later installs. A function pointer copied out of the table does not follow
// them; fetch it again for each call.
const StorageServices& storage_services() { return g_storage; }
const ScriptServices& script_services() { return g_script; }
const EngineServices& engine_services() { return g_engine; }
const PresentationServices& presentation_services() { return g_presentation; }
const MediaServices& media_services() { return g_media; }
const PluginServices& plugin_services() { return g_plugins; }
const ShellServices& shell_services() { return g_shell; }

void services_install(const StorageServices& s) {
  // Starting from the defaults makes an install replace the whole table, not add to the last one.
  // If one install sets an entry and the next leaves it null, the entry is back at its default, so
  // a module must pass its full set in one call.
  g_storage = storage_defaults();
  take(g_storage.ini_read_string, s.ini_read_string);
}

void services_install(const ScriptServices& s) {
  // The table goes through its defaults before the new entries are copied, so for a moment it has
  // neither the old nor the new functions; installs must not overlap with calls through the table
  // from another thread.
  g_script = script_defaults();
  take(g_script.current_piece_slot, s.current_piece_slot);
  take(g_script.varindex_load, s.varindex_load);
  take(g_script.varindex_drop, s.varindex_drop);
  take(g_script.property_store_text, s.property_store_text);
  take(g_script.swap_code_block, s.swap_code_block);
  take(g_script.swap_tracking_block, s.swap_tracking_block);
}

void services_install(const EngineServices& s) {
  g_engine = engine_defaults();
  // A data pointer works with take like the functions do. The installed block is not copied: the
  // table keeps the address, so the block must live until another install or a reset replaces it.
  take(g_engine.registers, s.registers);
  take(g_engine.judge_counter_get, s.judge_counter_get);
  take(g_engine.trace_cmi, s.trace_cmi);
  take(g_engine.object_motion, s.object_motion);
  take(g_engine.judge_counter_set, s.judge_counter_set);
  take(g_engine.motion_read_tempo, s.motion_read_tempo);
  take(g_engine.icon_expr_eval, s.icon_expr_eval);
  take(g_engine.linked_icon, s.linked_icon);
  take(g_engine.dependency_property, s.dependency_property);
  take(g_engine.task_add, s.task_add);
  take(g_engine.set_notify_bit, s.set_notify_bit);
  // The bound 8 has to match the length of watch_actions: the builder walks the array by its own
  // size, but this loop does not. A null slot keeps nb_action, so the slots can be filled singly.
  for (int i = 0; i < 8; ++i) take(g_engine.watch_actions[i], s.watch_actions[i]);
  take(g_engine.current_interaction, s.current_interaction);
  take(g_engine.current_decision, s.current_decision);
  take(g_engine.current_framework, s.current_framework);
  take(g_engine.context_icon, s.context_icon);
  take(g_engine.matched_response, s.matched_response);
  // Install the save and the restore together. With only a new save, the default restore frees the
  // block and the saved events are lost; with only a new restore, it gets nothing but the empty
  // handle of the default save.
  take(g_engine.events_save, s.events_save);
  take(g_engine.events_restore, s.events_restore);
  take(g_engine.events_release, s.events_release);
  take(g_engine.events_reset, s.events_reset);
  take(g_engine.event_sender_clear, s.event_sender_clear);
  take(g_engine.sync_clock_stopped, s.sync_clock_stopped);
  take(g_engine.sync_elapsed_reached, s.sync_elapsed_reached);
  take(g_engine.sync_point_set, s.sync_point_set);
  take(g_engine.clock_end_pause, s.clock_end_pause);
  take(g_engine.flow_sync_wait, s.flow_sync_wait);
  take(g_engine.flow_sync_resume, s.flow_sync_resume);
  take(g_engine.timeout_set_target, s.timeout_set_target);
  take(g_engine.timeout_set_limit, s.timeout_set_limit);
  take(g_engine.timeout_limit, s.timeout_limit);
  take(g_engine.timeout_remaining, s.timeout_remaining);
  take(g_engine.ex_idle_step, s.ex_idle_step);
  take(g_engine.key_code_translate, s.key_code_translate);
  take(g_engine.key_name, s.key_name);
  take(g_engine.key_matches, s.key_matches);
  take(g_engine.key_parse_name, s.key_parse_name);
  take(g_engine.overlays_paint, s.overlays_paint);
  take(g_engine.dialog_event, s.dialog_event);
  take(g_engine.error_box, s.error_box);
  take(g_engine.icon_error_box, s.icon_error_box);
  take(g_engine.display_error_box, s.display_error_box);
  take(g_engine.picture_error_box, s.picture_error_box);
  take(g_engine.swap_motion_path, s.swap_motion_path);
  take(g_engine.piece_slot, s.piece_slot);
  take(g_engine.jump_post, s.jump_post);
  take(g_engine.resume_file_name, s.resume_file_name);
  take(g_engine.request_quit, s.request_quit);
  take(g_engine.clock_state, s.clock_state);
  take(g_engine.piece_file, s.piece_file);
  take(g_engine.piece_title, s.piece_title);
  take(g_engine.resume_enabled, s.resume_enabled);
  take(g_engine.resume_set, s.resume_set);
  take(g_engine.run_word, s.run_word);
  take(g_engine.called_from, s.called_from);
  take(g_engine.call_chain_text, s.call_chain_text);
  take(g_engine.plugin_event_post, s.plugin_event_post);
  take(g_engine.event_selection_query, s.event_selection_query);
  take(g_engine.flow_post, s.flow_post);
  take(g_engine.shape_display_seq, s.shape_display_seq);
  take(g_engine.icon_display, s.icon_display);
  take(g_engine.locate_on_search_path, s.locate_on_search_path);
  take(g_engine.icon_expr_text, s.icon_expr_text);
  take(g_engine.response_show, s.response_show);
  take(g_engine.key_press_name, s.key_press_name);
  take(g_engine.key_queue_flush, s.key_queue_flush);
  take(g_engine.replace_selection, s.replace_selection);
  take(g_engine.menu_bar_show, s.menu_bar_show);
  take(g_engine.task_remove, s.task_remove);
  take(g_engine.icon_log_entry, s.icon_log_entry);
  take(g_engine.icon_log_size, s.icon_log_size);
  take(g_engine.icon_log_set_size, s.icon_log_set_size);
  take(g_engine.menu_bar_apply, s.menu_bar_apply);
  take(g_engine.menu_taskbar, s.menu_taskbar);
  take(g_engine.motion_task_run, s.motion_task_run);
  take(g_engine.button_forget, s.button_forget);
  take(g_engine.button_at_point, s.button_at_point);
  take(g_engine.responses_none_active, s.responses_none_active);
  take(g_engine.mouse_message, s.mouse_message);
  // click_begin_drawing and click_last_point are copied separately; if only the first is
  // installed, the last point still reads as 0, 0.
  take(g_engine.click_begin_drawing, s.click_begin_drawing);
  take(g_engine.click_last_point, s.click_last_point);
  take(g_engine.nav_link_of_icon, s.nav_link_of_icon);
  take(g_engine.navigate_to, s.navigate_to);
  take(g_engine.wildcard_match, s.wildcard_match);
  take(g_engine.history_page_at, s.history_page_at);
  take(g_engine.history_purge, s.history_purge);
  take(g_engine.search_hit_get, s.search_hit_get);
  take(g_engine.search_highlight_state, s.search_highlight_state);
  take(g_engine.cursor_clear, s.cursor_clear);
  take(g_engine.search_match_count, s.search_match_count);
  take(g_engine.search_percent_complete, s.search_percent_complete);
  take(g_engine.search_hits_text, s.search_hits_text);
  take(g_engine.page_word_search, s.page_word_search);
}

void services_install(const PresentationServices& s) {
  // Only the presentation table is rebuilt; the overload is picked by the argument's type, and the
  // other six tables keep what was installed in them.
  g_presentation = presentation_defaults();
  take(g_presentation.icon_object_rect, s.icon_object_rect);
  take(g_presentation.movie_start, s.movie_start);
  take(g_presentation.movie_preload, s.movie_preload);
  take(g_presentation.movie_unload, s.movie_unload);
  take(g_presentation.screen_origin, s.screen_origin);
  take(g_presentation.icon_object_move, s.icon_object_move);
  take(g_presentation.charmap_translate, s.charmap_translate);
  take(g_presentation.charmap_active, s.charmap_active);
  take(g_presentation.erase_seq_range, s.erase_seq_range);
  take(g_presentation.objects_in_seq_range, s.objects_in_seq_range);
  take(g_presentation.renumber_objects, s.renumber_objects);
  take(g_presentation.erase_icon_object, s.erase_icon_object);
  take(g_presentation.erase_all_but, s.erase_all_but);
  take(g_presentation.display_icon_show, s.display_icon_show);
  take(g_presentation.icon_obj_find_at_point, s.icon_obj_find_at_point);
  take(g_presentation.pointer_tracking, s.pointer_tracking);
  take(g_presentation.pointer_message, s.pointer_message);
  take(g_presentation.icon_object_message, s.icon_object_message);
  take(g_presentation.screen_window_set, s.screen_window_set);
  take(g_presentation.set_transition, s.set_transition);
  take(g_presentation.hold_transition, s.hold_transition);
  take(g_presentation.flush_transition, s.flush_transition);
  take(g_presentation.carry_jump_transition, s.carry_jump_transition);
  take(g_presentation.picture_preload, s.picture_preload);
  take(g_presentation.bitmap_cache_drop, s.bitmap_cache_drop);
  take(g_presentation.set_transition_kind, s.set_transition_kind);
  // The three bitmap cache entries describe one cache. Give them together, or the default 0 bytes
  // will stand beside a real stamp from bitmap_cache_oldest and a caller gets figures that don't
  // fit.
  take(g_presentation.bitmap_cache_bytes, s.bitmap_cache_bytes);
  take(g_presentation.bitmap_cache_free_bytes, s.bitmap_cache_free_bytes);
  take(g_presentation.bitmap_cache_oldest, s.bitmap_cache_oldest);
  take(g_presentation.graphic_style_reset, s.graphic_style_reset);
  take(g_presentation.graphic_style_save, s.graphic_style_save);
  take(g_presentation.graphic_style_restore, s.graphic_style_restore);
  take(g_presentation.swap_text_object, s.swap_text_object);
  take(g_presentation.swap_font_desc_item, s.swap_font_desc_item);
  take(g_presentation.world_text_open, s.world_text_open);
  take(g_presentation.world_text_close, s.world_text_close);
  take(g_presentation.display_text_set_value, s.display_text_set_value);
  take(g_presentation.ole_function, s.ole_function);
  take(g_presentation.entry_field_create, s.entry_field_create);
  take(g_presentation.entry_field_op, s.entry_field_op);
  take(g_presentation.entry_field_text, s.entry_field_text);
  take(g_presentation.entry_field_set_text, s.entry_field_set_text);
  take(g_presentation.text_click_info, s.text_click_info);
  take(g_presentation.text_mouse_move, s.text_mouse_move);
  take(g_presentation.text_cursor_at, s.text_cursor_at);
  take(g_presentation.style_default, s.style_default);
  take(g_presentation.label_measure, s.label_measure);
  take(g_presentation.style_colour, s.style_colour);
  take(g_presentation.label_draw, s.label_draw);
  take(g_presentation.sym_get_size, s.sym_get_size);
  take(g_presentation.sym_stretch_draw, s.sym_stretch_draw);
  take(g_presentation.sym_draw_masked, s.sym_draw_masked);
  take(g_presentation.picture_draw_part, s.picture_draw_part);
  take(g_presentation.picture_point_painted, s.picture_point_painted);
  take(g_presentation.ui_font_char_width, s.ui_font_char_width);
  // Setting and reading the origin are separate entries: with a new setter and the default getter,
  // the origin still reads as 0, 0.
  take(g_presentation.screen_origin_set, s.screen_origin_set);
  take(g_presentation.screen_origin_get, s.screen_origin_get);
  take(g_presentation.screen_dc_get, s.screen_dc_get);
  take(g_presentation.dib_mask, s.dib_mask);
  take(g_presentation.dc_bitmap_dib, s.dc_bitmap_dib);
  take(g_presentation.picture_dib, s.picture_dib);
  take(g_presentation.picture_metafile, s.picture_metafile);
  take(g_presentation.palette_current, s.palette_current);
  take(g_presentation.palette_current_copy, s.palette_current_copy);
  take(g_presentation.palette_make_current, s.palette_make_current);
  take(g_presentation.palette_piece_default, s.palette_piece_default);
  take(g_presentation.screen_dc_release, s.screen_dc_release);
  take(g_presentation.ui_font_handle, s.ui_font_handle);
  take(g_presentation.icon_object_lock, s.icon_object_lock);
  take(g_presentation.icon_object_set_layer, s.icon_object_set_layer);
  take(g_presentation.display_layer_set, s.display_layer_set);
  take(g_presentation.focus_to_object, s.focus_to_object);
  take(g_presentation.focus_icon, s.focus_icon);
  take(g_presentation.icon_objects_list, s.icon_objects_list);
  take(g_presentation.icon_object_paint, s.icon_object_paint);
  take(g_presentation.erase_all_objects, s.erase_all_objects);
  take(g_presentation.objects_idle, s.objects_idle);
  take(g_presentation.objects_step, s.objects_step);
  take(g_presentation.focus_key, s.focus_key);
  take(g_presentation.window_object_request, s.window_object_request);
  // The handle that find_open returns is passed to the three entries after it, so the four belong
  // to one implementation. The default close ignores its argument and would not release a handle
  // from an installed open.
  take(g_presentation.find_open, s.find_open);
  take(g_presentation.find_next, s.find_next);
  take(g_presentation.find_progress, s.find_progress);
  take(g_presentation.find_close, s.find_close);
  take(g_presentation.icon_text, s.icon_text);
  take(g_presentation.icon_keywords, s.icon_keywords);
  take(g_presentation.search_highlight, s.search_highlight);
  take(g_presentation.printer_settings_changed, s.printer_settings_changed);
  take(g_presentation.print_open, s.print_open);
  take(g_presentation.print_screen, s.print_screen);
  take(g_presentation.print_document, s.print_document);
}
void services_install(const MediaServices& s) {
  g_media = media_defaults();
  // Copied as it is and not through take, so whatever value the caller's table has here replaces
  // the default, also when it is zero.
  g_media.reserved = s.reserved;
  take(g_media.button_sound_play, s.button_sound_play);
  take(g_media.media_control, s.media_control);
  take(g_media.sound_is_playing, s.sound_is_playing);
  take(g_media.sound_stop, s.sound_stop);
  take(g_media.sound_wait_after, s.sound_wait_after);
  take(g_media.movie_instance, s.movie_instance);
  take(g_media.imported_image, s.imported_image);
  take(g_media.holder_prepare, s.holder_prepare);
  take(g_media.icon_media_preload, s.icon_media_preload);
  take(g_media.icon_media_release, s.icon_media_release);
  take(g_media.sound_idle, s.sound_idle);
  // The number from xmo_instance_new is what the open, call, close and free entries get, so these
  // should come from one module; the default free would leave an instance of an installed module
  // alive.
  take(g_media.xmo_instance_new, s.xmo_instance_new);
  take(g_media.xmo_call, s.xmo_call);
  take(g_media.xmo_instance_open, s.xmo_instance_open);
  take(g_media.xmo_instance_close, s.xmo_instance_close);
  take(g_media.xmo_instance_free, s.xmo_instance_free);
  take(g_media.xmo_list_add, s.xmo_list_add);
  take(g_media.xmo_list_find, s.xmo_list_find);
  take(g_media.xmo_list_remove, s.xmo_list_remove);
  take(g_media.xmo_close_unused, s.xmo_close_unused);
  take(g_media.xmo_filter_text, s.xmo_filter_text);
  take(g_media.display_object_moved, s.display_object_moved);
}

void services_install(const PluginServices& s) {
  // The order of the take lines does not matter, since each one touches a single entry of its own
  // and reads only the caller's table.
  g_plugins = plugin_defaults();
  take(g_plugins.text_draw_stretch, s.text_draw_stretch);
  take(g_plugins.icon_property_set, s.icon_property_set);
  take(g_plugins.icon_property_get, s.icon_property_get);
  take(g_plugins.sound_player, s.sound_player);
  take(g_plugins.image_decode, s.image_decode);
  take(g_plugins.media_asset_open, s.media_asset_open);
  take(g_plugins.media_asset_shown, s.media_asset_shown);
  take(g_plugins.holder_make_display, s.holder_make_display);
  take(g_plugins.media_record_empty, s.media_record_empty);
  take(g_plugins.media_asset_draw, s.media_asset_draw);
  take(g_plugins.media_asset_hit, s.media_asset_hit);
  take(g_plugins.media_asset_free, s.media_asset_free);
  take(g_plugins.sound_display_make, s.sound_display_make);
  take(g_plugins.sound_display_holder, s.sound_display_holder);
  take(g_plugins.sound_asset_describe, s.sound_asset_describe);
  take(g_plugins.sound_display_remove, s.sound_display_remove);
  take(g_plugins.sound_display_rate, s.sound_display_rate);
  take(g_plugins.reader_format, s.reader_format);
  take(g_plugins.sound_describe, s.sound_describe);
  // plux_create and plux_error_code belong together: if only the first is installed, the default
  // translation still turns any nonzero result into 8011 and hides which failure it was.
  take(g_plugins.plux_create, s.plux_create);
  take(g_plugins.plux_error_code, s.plux_error_code);
  take(g_plugins.plux_viewer, s.plux_viewer);
  take(g_plugins.net_cache_data, s.net_cache_data);
  take(g_plugins.net_cache_store, s.net_cache_store);
  take(g_plugins.net_fetch, s.net_fetch);
  take(g_plugins.net_cached, s.net_cached);
  take(g_plugins.asset_preload, s.asset_preload);
  take(g_plugins.asset_release, s.asset_release);
  take(g_plugins.assets_loaded_bytes, s.assets_loaded_bytes);
  take(g_plugins.net_forget, s.net_forget);
  // The save, restore and forget entries work on one state; mixing an installed save with the
  // default restore would free the block without putting the state back.
  take(g_plugins.plux_save, s.plux_save);
  take(g_plugins.plux_restore, s.plux_restore);
  take(g_plugins.plux_forget_all, s.plux_forget_all);
  take(g_plugins.tempo_tick, s.tempo_tick);
  take(g_plugins.sprite_assets_destroy, s.sprite_assets_destroy);
  take(g_plugins.sprite_assets_forget, s.sprite_assets_forget);
  take(g_plugins.sprite_assets_drop_unused, s.sprite_assets_drop_unused);
  take(g_plugins.icon_call, s.icon_call);
  take(g_plugins.sprite_call, s.sprite_call);
  take(g_plugins.sprite_property_set, s.sprite_property_set);
  take(g_plugins.sprite_property_get, s.sprite_property_get);
  take(g_plugins.private_message, s.private_message);
  take(g_plugins.ole_deactivate_in_place, s.ole_deactivate_in_place);
  take(g_plugins.event_reply, s.event_reply);
  take(g_plugins.event_sender_info, s.event_sender_info);
  take(g_plugins.ole_focus_active_object, s.ole_focus_active_object);
  take(g_plugins.ole_forward_palette_message, s.ole_forward_palette_message);
  take(g_plugins.notify, s.notify);
  take(g_plugins.notify_next_due, s.notify_next_due);
  take(g_plugins.registration_file_name, s.registration_file_name);
  take(g_plugins.script_new_object, s.script_new_object);
  take(g_plugins.script_forget_object, s.script_forget_object);
  take(g_plugins.script_call, s.script_call);
  take(g_plugins.script_global_call, s.script_global_call);
  take(g_plugins.script_global_args, s.script_global_args);
  take(g_plugins.cmi_call, s.cmi_call);
  take(g_plugins.cmi_list, s.cmi_list);
  take(g_plugins.cmi_release, s.cmi_release);
  take(g_plugins.plux_installed_list, s.plux_installed_list);
  take(g_plugins.transition_find, s.transition_find);
  // Begin hands out the handle that step and end receive. With the default end, a handle from an
  // installed begin is never released, so the three should be installed as a set.
  take(g_plugins.transition_begin, s.transition_begin);
  take(g_plugins.transition_step, s.transition_step);
  take(g_plugins.transition_end, s.transition_end);
  take(g_plugins.asset_cache_total, s.asset_cache_total);
  take(g_plugins.asset_cache_oldest, s.asset_cache_oldest);
  take(g_plugins.asset_cache_purge, s.asset_cache_purge);
}

void services_install(const ShellServices& s) {
  // Installing the shell table again from inside one of its own functions is possible, but on
  // return the table already points to the new set; a caller that fetched the table before the
  // call sees the change too.
  g_shell = shell_defaults();
  take(g_shell.yield_messages, s.yield_messages);
  take(g_shell.target_link_call, s.target_link_call);
  take(g_shell.target_linked, s.target_linked);
  take(g_shell.close_requested, s.close_requested);
  take(g_shell.show_message, s.show_message);
  take(g_shell.message_dialog_hook, s.message_dialog_hook);
  take(g_shell.world_ui_load, s.world_ui_load);
  take(g_shell.world_ui_free, s.world_ui_free);
  take(g_shell.quit_post_close, s.quit_post_close);
  take(g_shell.main_window, s.main_window);
  take(g_shell.swap_button_record, s.swap_button_record);
  take(g_shell.swap_button_record2, s.swap_button_record2);
  take(g_shell.presentation_window_place, s.presentation_window_place);
  take(g_shell.window_taskbar, s.window_taskbar);
  take(g_shell.cover_window, s.cover_window);
  // The four extfn entries share one set of loaded modules in an implementation that keeps any;
  // leaving out extfn_unload_all means that the default, which unloads nothing, stays in place.
  take(g_shell.extfn_entry, s.extfn_entry);
  take(g_shell.extfn_resource, s.extfn_resource);
  take(g_shell.extfn_entry_in, s.extfn_entry_in);
  take(g_shell.extfn_unload_all, s.extfn_unload_all);
  take(g_shell.ole_start, s.ole_start);
  take(g_shell.scrollbar_old_style, s.scrollbar_old_style);
  take(g_shell.locate_file, s.locate_file);
}

void services_reset_all() {
  // Clears the block itself, while the engine line below points the table back to it. Doing only
  // the latter would bring back values stored before another block was installed. A block that a
  // caller installed is only let go, not cleared or freed.
  g_default_registers = EngineRegisters{};
  // Assigns the tables in place, so references from the accessors remain valid and show the
  // defaults from here on. Nothing is called on the installed functions, so modules must release
  // their own resources before the reset.
  g_storage = storage_defaults();
  g_script = script_defaults();
  g_engine = engine_defaults();
  g_presentation = presentation_defaults();
  g_media = media_defaults();
  g_plugins = plugin_defaults();
  g_shell = shell_defaults();
}
