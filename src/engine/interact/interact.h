// Interactions: the interaction icon executor and its branching, the input events the judge
// weighs against the responses, the response types and their requests, hot keys and key names,
// response buttons, the left-button click tracker, time-limit clocks and the judging statistics.
//
// Owns: the kept events of interactions (engine module slot 6), the perpetual set (slot 5), the
// hot-key sets (slot 11), the judging statistics (slot 17), each interaction's judging state
// (judgement, wait flag, stopwatches, last response time), the button objects of responses and
// the click record of the left button.
// Promises:
//  - an `InputEvent` is stored as its 52 bytes with both pointer fields written as 0; a restored
//    event never carries a pointer, and a Continue judges against a copy that points only at the
//    waiting interaction's own entry text;
//  - a button fires its response exactly once per release inside, per flash and per Enter;
//  - the wait for a put-back object ends when it arrives or at a deadline, pumping messages;
//  - every reader of stored blocks is bounded by the block's size.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/kernel/flow.h"
#include "platform/win32/types.h"
#include "foundation/memhandle.h"
#include "script/lang/value.h"
#include "script/vars/var_module.h"
#include "ui/cursors.h"

// ---- input events ----------------------------------------------------------------------------------
enum InputEventType : int32_t {
  kEvEntry = 2, kEvClick = 3, kEvDrop = 4, kEvMenu = 5, kEvKey = 6, kEvButton = 7, kEvTries = 10,
  kEvHotObject = 11, kEvPlugin = 12,
};

struct InputEvent {
  int32_t type = 0;
  int32_t response = 0;
  int32_t x = 0, y = 0;
  int32_t double_click = 0;
  int32_t key = 0;
  int32_t drop_x = 0, drop_y = 0;
  int32_t object_icon = 0;
  int16_t object_kind = 0;
  const char* entry_text = nullptr;    // set by the judge for types 2 and 6, never stored
  const void* plugin_event = nullptr;  // type 12: a PluginEvent, never stored
};
inline constexpr int kInputEventBytes = 52;
void input_event_store(const InputEvent& e, uint8_t out[kInputEventBytes]);
InputEvent input_event_load(const uint8_t in[kInputEventBytes]);

// Key code bits.
inline constexpr int32_t kKeyNonChar = 0x10000, kKeyShift = 0x20000, kKeyCtrl = 0x40000, kKeyAlt = 0x80000,
                         kKeyCaps = 0x100000, kKeyAny = 0x400000;

// ---- response types and requests -------------------------------------------------------------------
enum ResponseType : int {
  kRespEntry = 2, kRespHotSpot = 3, kRespTarget = 4, kRespMenu = 5, kRespKeypress = 6, kRespButton = 7,
  kRespConditional = 8, kRespTimeLimit = 9, kRespTries = 10, kRespHotObject = 11, kRespEvent = 12,
};
enum ResponseCode : int32_t {
  kRqActivate = 0, kRqDeactivate = 1, kRqHold = 2, kRqReactivate = 3, kRqEnable = 4, kRqDisable = 5,
  kRqJudge = 6, kRqShowFrame = 7, kRqMatched = 9, kRqReleaseOnErase = 10, kRqPauseClocks = 11,
  kRqResumeClocks = 12, kRqReactivateAfterCall = 14, kRqAreaChanged = 15, kRqConditionChanged = 16,
  kRqShow = 17, kRqErase = 18,
};
struct ResponseRequest {
  int32_t code = 0;
  int32_t interaction = 0;
  InputEvent event;
  int32_t result = 0;
  const void* context = nullptr;
};

// Run-word bits of responses.
inline constexpr uint32_t kRwArmed = 1u << 25;
inline constexpr uint32_t kRwChecked = 1u << 26;
// A button response's button as a script left it, so that a resumed run makes the same buttons:
// erased by EraseResponse while its response stays armed (a perpetual one), or shown by
// DisplayResponse outside its interaction's wait. Records made without these bits (older runs)
// read as "neither", which is how buttons were remade before.
inline constexpr uint32_t kRwButtonErased = 1u << 28;
inline constexpr uint32_t kRwButtonShown = 1u << 29;

// Response properties.
inline constexpr uint32_t kPropRespPerpetual = 0x1000102;
inline constexpr uint32_t kPropRespBranch = 0x1000430;
inline constexpr uint32_t kPropRespJudgement = 0x100020c;
inline constexpr int kExprActiveIf = 1008, kExprTimeLimit = 1009, kExprTriesLimit = 1010, kExprCondition = 1011,
                     kExprScore = 1056;
enum Branch : int { kBranchTryAgain = 0, kBranchExit = 1, kBranchContinue = 2, kBranchReturn = 3 };

int response_type(int32_t response);  // 0 for an icon that is not a response
// Whether the icon is a response of `type`: as response_type(response) == type, with the subtype
// looked at first, so an icon of another subtype costs a single header read.
bool response_is(int32_t response, int type);
int response_branch(int32_t response);
bool response_is_perpetual(int32_t response);
bool response_active(int32_t response);  // active-if (default true)
int response_dispatch(int32_t response, ResponseRequest* rq);
int response_request(int32_t interaction, int32_t response, int32_t code);
// The watch of a response's expression changed: active-if (1008) enables (code 4) or disables
// (5) it, the condition (1011) is offered as code 16, an area expression (1040-1043) as code 15.
void response_watch_changed(int32_t response, int property, const ExprValue* value);
// The response's area in client coordinates; false when it has none.
bool response_area_rect(int32_t response, RECT* out);
// The response's area is placed by its expressions 1040-1043 rather than stored.
bool response_area_by_expressions(int32_t response);
// The entries of a hot-object response's list that name existing icons (at most max); their number.
int response_hot_objects(int32_t response, int32_t* icons, int* kinds, int max);
// Shows or takes back (the same call again) the highlight of a matched hot spot (its area
// inverted) or hot object (each listed object draws its highlight frame, message 40).
void response_highlight(int32_t response, const RECT& area);
// A hot key's flash of a highlighting hot spot or hot object: highlighted for 150 ms.
void response_flash(int32_t response);
// Perpetual set.
const int32_t* perpetual_set(int* count);
void perpetual_insert_front(int32_t response, int position);
bool perpetual_contains(int32_t response);
void perpetual_reset(int32_t icon);
int perpetual_module(ModuleRequest* req);  // slot 5
// A run taken back from the user records: what its responses showed that no module keeps.
void responses_restored();
// The response text of key lists, labels and menu items: cut at "--", "\" keeps the next character.
void response_label(int32_t response, char* out, int size);
// Time-limit clocks.
void clock_create_for(int32_t icon, uint32_t limit_ms);
// The clock of a wait or decision icon (its dial at the icon's clock position when shown); when
// the whole limit has passed it releases the wait or takes the decision's time-out path.
void clock_create_shown(int32_t icon, uint32_t limit_ms, bool show);
void clock_erase_for(int32_t icon);
void clock_hold(int32_t icon, bool hold);
// Every clock held (the engine is suspended; a held dial is drawn again) or going on again.
void clocks_pause_all(bool pause);
// The icon whose shown dial lies under a point (at most 12 pixels from its centre); 0 when none.
int32_t clock_at(int x, int y);
inline constexpr int kClockObjectKind = 5;
void clock_restart_for(int32_t icon, uint32_t limit_ms, bool spare_timed_out);
uint32_t clock_time_remaining(int32_t icon);
void clocks_draw_all();  // the shown dials, over the screen
int response_task(int32_t icon, int32_t argument);  // task actions 4 (clocks) and 5 (conditionals)
void responses_install_tasks();
void responses_reset();

// ---- judging ---------------------------------------------------------------------------------------
int judge_event(InputEvent* e, int32_t out[2]);
int judge_interaction(int32_t interaction, InputEvent* e, int32_t out[2]);
int judge_match_response(int32_t interaction, int32_t response, InputEvent* e, int tries);
int32_t judge_continue(int32_t interaction, int32_t response);
int32_t judge_tries(int32_t interaction);
void judge_keep_event(int32_t interaction, const InputEvent* e);
bool judge_has_kept(int32_t interaction);
// The matched-word set of an incremental text-entry response, kept (and saved) by the judging
// module over the tries of a visit: made when missing (0 when memory runs out); and dropping the
// sets of an interaction's responses.
MemHandle judge_word_set(int32_t response);
void judge_drop_word_sets(int32_t interaction);
int judge_module(ModuleRequest* req);  // slot 6
void judge_reset();

// ---- the interaction executor ----------------------------------------------------------------------
int32_t ques_exec(const FlowMessage& m);
int ques_enter_response(int32_t response, int count_try);
int ques_branch(int32_t interaction, int32_t response);
void ques_notify_responses(int32_t interaction, int32_t code);
int32_t ques_waiting_interaction();  // the context icon when it is an interaction that waits
int ques_tries(int32_t interaction);
void ques_set_tries(int32_t interaction, int n);
int32_t ques_matched(int32_t interaction);
int ques_judgement(int32_t interaction);
uint32_t ques_time_in(int32_t interaction);
int32_t ques_response_time(int32_t interaction);
int32_t ques_object_matched(int32_t interaction);
void ques_set_object_matched(int32_t interaction, int32_t icon);
// The object a hot-object or target-area response matched, kept for its interaction and
// announced to the watches of ObjectMatched.
void object_matched_note(int32_t response, int32_t object);
// The interaction's force-capitals option (ForceCaps), kept with its judging state.
bool ques_force_caps(int32_t interaction);
void ques_set_force_caps(int32_t interaction, bool on);
void ques_set_wait_flag(int32_t interaction, bool on);
// The judging state of each interaction (judgement, wait flag, force capitals, both stopwatches,
// the last response time, the matched object) as its stored record holds it (see erase.h): the
// interactions that have one; its fields put into a stored record; taken back from one (only for
// an interaction of the piece, and only an object that exists).
void ques_state_icons(std::vector<int32_t>* out);
void ques_state_store(int32_t interaction, uint8_t* record);
void ques_state_load(int32_t interaction, const uint8_t* record);
// The same state as records written before it went into the stored records: kQuesStateBytes in
// the judging module's list (a record that is short or names no interaction is ignored).
inline constexpr uint32_t kQuesStateBytes = 18;
void ques_state_restore_old(int32_t interaction, const uint8_t* data, uint32_t length);
// While the engine is suspended every interaction's stopwatches are held.
void ques_hold_watches(bool on);
void ques_reset();
// The erase of a mouse-over response with erase mode 0 waits until the pointer leaves its area:
// its interaction's children's displays (or, for a response that returns, the pending erase of
// the returned response) stay until ques_do_deferred_erase, which the hot-area module runs when
// the pointer leaves and the interaction runs when it is entered or left or enters a response.
void ques_defer_erase(int32_t response);
void ques_do_deferred_erase();
// Whether the pending erase of this returned response waits for the pointer to leave.
bool ques_erase_deferred_for(int32_t response);

// ---- statistics ------------------------------------------------------------------------------------
void score_interaction_entered(int32_t interaction);
void score_response_matched(int32_t interaction, int32_t response);
int judge_counter_get(int id, ExprValue* out);
int judge_counter_set(int id, const ExprValue* value);
int stats_module(ModuleRequest* req);  // slot 17
void stats_reset();
// Response marks of an interaction's hot spots (shown from its entry until it is left).
void marks_create(int32_t interaction);
void marks_erase(int32_t interaction);
bool marks_shown(int32_t interaction);  // the interaction's marks are on the screen
void marks_refresh(int32_t interaction);
void marks_draw_all();
void marks_reset();

// ---- keys ------------------------------------------------------------------------------------------
int32_t key_parse_name(const char* text);
int key_code_to_text(int flags, int32_t code, char* out, int size);
int32_t key_from_virtual(int vk, int32_t modifiers);
void hotkeys_rebuild(int32_t interaction);
void hotkeys_clear_interaction();
bool hotkey_known(int32_t code);
bool keypress_matches(int32_t code, int32_t response);
// The keys of a response's key text (any key as kKeyAny).
int response_keys(int32_t response, int32_t* out, int max);
// The key chain of the engine for a key-down taken from the queue: Enter and the default button,
// hot keys, Ctrl+Q. True when the key was used.
bool key_chain_offer(int32_t code);
// Tab: the focus moves to the next display object that takes it (the previous one backwards);
// false when none takes it.
bool focus_cycle(bool backwards);
int32_t key_last();          // KeyNum
// A key-down that nothing used goes back: the last key is the one before it again. False for a
// modifier key, which is used by being pressed and never goes back.
bool key_last_put_back(int32_t code);
int hotkeys_module(ModuleRequest* req);  // slot 11
void hotkeys_reset();

// ---- buttons ---------------------------------------------------------------------------------------
enum ButtonKind : int { kButtonResponse = 1, kButtonContinue = 4 };
void button_create(int32_t icon, int kind, bool enabled);
void button_erase(int32_t icon, int kind);
bool button_exists(int32_t icon, int kind);
// Moves a button to a new area (a response button placed by expressions fitted to its label as
// when made): its old place is repainted, it is drawn at the new one.
void button_move(int32_t icon, int kind, const RECT& rc);
int button_set_armed(int32_t icon, bool armed);
void button_set_enabled(int32_t icon, bool enabled);
// The Continue button of a pausing or waiting icon shown greyed (not taking clicks) while a call
// runs, and enabled again after it.
void button_show_continue_enabled(int32_t icon, bool enabled);
// The Continue button of a wait hidden (not drawn, not hit) or shown again.
void button_hide_continue(int32_t icon, bool hide);
void button_refresh_pending();
// The topmost visible button under the point; 0 when none (kind through out_kind).
int32_t button_at(int x, int y, int* out_kind);
bool button_press(int32_t icon, int kind);
void button_track(int32_t icon, int kind, int x, int y);
void button_release(int32_t icon, int kind, int x, int y);
void button_flash(int32_t icon, int kind);
bool button_enter_key();
void button_fire(int32_t icon, int kind);
void button_response_fire(int32_t response);
// The pointer moved with no button held: buttons with an own over look show it under the pointer.
void button_hover(int x, int y);
// The cursor a button under the point offers (the newest button that answers): its own cursor,
// or none (the default) for a button that only shows an over look; false when no button answers.
bool button_cursor_at(int x, int y, CursorRef* out);
// The checked state in the run word changed (the Checked variable was set).
void button_refresh_checked(int32_t icon);
// A motion moved the interaction: its response buttons are re-ordered by its layer, on top of
// the other buttons of that layer, and drawn again.
void buttons_restack(int32_t interaction);
void buttons_redraw_all();
int button_look(int32_t icon, int kind);  // -1 when none
bool button_rect(int32_t icon, int kind, RECT* out);
// The window's display objects are released or purged: no default button, no button pressed.
void button_forget_default();
void buttons_reset();

// ---- hot areas (hot spots and hot objects with a cursor or matched on entering) -------------------------------------------------------------------------------------
void area_add(int32_t response);
void area_set_enabled(int32_t response, bool on);
void cursor_choose(int x, int y);
// Forgets the cursor shown and shows none until the cursor is next chosen; whether that is so.
void cursor_clear();
bool cursor_is_hidden();
// The cursor chosen again for where the pointer stands (the responses' areas changed).
void cursor_refresh();
// The pointer moved: the cursor over hot areas, then the mouse-over responses; 1 when one was
// entered (or, without allow_match, would be).
int area_mouse_moved(int x, int y, bool allow_match);
// A button, hot text or hot area shows its own cursor now.
bool area_cursor_shown();
// After a mouse-over response whose erase waits has run: the erase happens at once when the
// pointer is no longer in its area.
void area_check_leave();
int area_count();
int hotareas_module(ModuleRequest* req);  // slot 18
void hotareas_reset();

// ---- mouse -----------------------------------------------------------------------------------------
void click_mouse_down(int x, int y, int double_click);
void click_mouse_move(int x, int y);
void click_mouse_up(int x, int y);
int click_judge(int x, int y, int double_click, int32_t object_icon, int16_t object_kind);
int click_last_info(POINT* point, uint32_t* time, int32_t* object);
// The right and middle buttons (WM_RBUTTON* and WM_MBUTTON* messages); whether the right (1) or
// middle (2) tracker holds a press.
void click_other_button(int message, int x, int y);
bool click_tracker_pressed(int button);
// The bounds an object had before the user last dragged it; false when it was not the last.
bool click_drag_origin(int32_t icon, int kind, RECT* out);
// While a nested wait runs, presses are not taken.
void click_set_blocked(bool on);
void click_reset();
// The drawing mode (state 7): captures the mouse, hands moves and the release to the callbacks
// and holds the flow until the release; 1 when it began (0 without a presentation window).
int click_begin_drawing(void (*on_move)(int32_t x, int32_t y), void (*on_release)(int32_t x, int32_t y));

// ---- pull-down menus ---------------------------------------------------------------------------------
// The interaction's menu appended to the bar unless the bar has it, with all its menu items (or
// only the perpetual ones).
void menu_add_interaction(int32_t interaction);
void menu_add_interaction_items(int32_t interaction, bool perpetual_only);
// Refills the interaction's pop-up on the bar with all its menu items or only the perpetual ones;
// 0 when the bar has no menu for it.
int menu_rebuild_interaction(int32_t interaction, bool all);
void menu_drop_interaction(int32_t interaction);
// Enables or greys the response's item on the bar's own pop-up (an item titled "(..." stays grey).
void menu_enable_item(int32_t response, bool enable);
// The response's item on the bar: 0 enabled, 1 greyed, -1 not on the bar.
int menu_item_state(int32_t response);
// The interaction-wide part of the response codes 0, 1, 3 and 14 for its menu.
void menu_interaction_code(int32_t interaction, int32_t code);
// Shows the bar of the interactions' menus on the presentation window, or takes it off; the
// choice is kept with the piece's run (ShowMenuBar and the window's placement ask for it).
void menu_bar_apply(int shown);
// ShowTaskBar: sets the task-bar option and applies it to the window; the option is kept in the
// user records and applied again whenever the window is shown, activated or the engine resumes.
void menu_taskbar(int on);
bool menu_taskbar_option();
// A command of the window's menu; 1 when handled.
int menu_command(uint16_t id);
// A key-down: fires the menu item whose shortcut it is; true when one fired.
bool menu_shortcut(int32_t key);
// Menu items keep their shortcut in 16 bits: the low byte of the key, 0x100 non-character key,
// 0x200 Shift, 0x400 Ctrl, 0x800 Alt.
uint16_t menu_shortcut_pack(int32_t key);
int32_t menu_shortcut_unpack(uint16_t shortcut);
int menus_module(ModuleRequest* req);  // slot 14
void menus_reset();

// ---- event responses ---------------------------------------------------------------------------------
// A plug-in event: the sender's display name ("Plux " or "Icon " form), the sprite icon that sent
// it (0 for none), the event name; for the event's property list also the sending object's handle
// (0 for none), the arguments already converted (a name per argument, null for "arg<index>"), and
// the reply reference when the sender asks for a reply. The judge weighs only the first three.
struct PluginEvent {
  const char* sender_name = nullptr;
  int32_t sender_icon = 0;
  const char* event_name = nullptr;
  int32_t sender = 0;
  int arg_count = 0;
  const ExprValue* args = nullptr;
  const char* const* arg_names = nullptr;
  bool wants_reply = false;
  int32_t reply_refcon = 0;
  // When given: the symbol of each argument's property name (0: by `arg_names`, else "arg%d"),
  // and the event name's symbol, which then stands for `event_name`.
  const int32_t* arg_symbols = nullptr;
  int32_t event_symbol = 0;
};
// The byte-order converter of the event selections (properties 77 and 78), for the record reader.
void event_selection_swap(uint16_t tag, uint8_t* data, uint16_t length, int direction, intptr_t property);
void event_response_arm(int32_t response, bool on);
int event_armed_count();
bool event_selects(int32_t response, const PluginEvent& e);
// The event-selection queries of the diagnostic selector; the empty text for a bad query.
void event_selection_query(int argc, const ExprValue* args, ExprValue* result);
// Offers one event: the first armed response that selects it by sender name (else by sender
// icon) makes it judged as a type-12 event; the matched response is entered counting a try.
// The entered response, or 0.
int32_t event_offer(const PluginEvent& e);
// The queue of sent events (at most 100, oldest first), taken one an engine pass while events are
// not suspended (EventsSuspended) and the flow takes input. `event_post` copies the event in: 0,
// also when it is dropped because no event response is armed and events are not suspended, or
// kEventQueueFull when 100 wait already.
inline constexpr int32_t kEventQueueFull = int32_t(0x80040002u);
int32_t event_post(const PluginEvent& e);
int event_queue_count();
bool event_queue_pending();  // an event waits and could be taken now
int32_t event_dispatch_next();  // the entered response, or 0
void event_queue_flush();      // FlushEventQueue
// The queue as a linear list of event property lists, oldest first (the EventQueue variable): a
// view the queue keeps; the empty text when no event was ever queued.
void event_queue_view(ExprValue* out);
// The event property list of an event (properties "__Sender", "__SenderPluxName",
// "__SenderIconId" for a sprite sender, "__EventName" (a symbol), "__NumArgs", the arguments,
// "__ReplyRefcon" when a reply is wanted). 0, or 8 when memory ran out (out: the empty text).
int event_value_make(const PluginEvent& e, ExprValue* out);
// SendEventReply(event, value): the sender's reply method is called through the plug-in host
// when the event carries a reply reference and a sender that has sent events (a number a script
// wrote into "__Sender" names nobody); 0.
int event_send_reply(const ExprValue* event, const ExprValue* value);
// The armed responses as a block of u32 ids for the user records (null when none armed), and
// their restore from such a block (ids that are no response of an open piece are dropped).
MemHandle events_save_armed(uint32_t* size);
void events_restore_armed(MemHandle block, uint32_t size);
// An event response with the option to suspend events while it runs: entered (EventsSuspended
// := 1) and left (0).
void event_response_entered(int32_t response);
void event_response_left(int32_t response);
void events_reset();
// Frees what the event responses remember of the store's responses (the variable store is
// released); it is built again as events are judged.
void event_caches_release();
// Headless runs: the input script's `event` lines are sent to the piece by a stand-in sender whose
// replies go to the run trace. Nothing happens on another backend or before the platform starts.
void script_sender_install();

// ---- start-up ---------------------------------------------------------------------------------------
// Installs the executor, the module handlers, the task handlers and the variable rules.
void interact_install();
void interact_reset();
