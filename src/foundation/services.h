// The operations a lower layer calls in an upper subsystem, gathered in one table per subsystem.
//
// Owns: the tables (`StorageServices`, `ScriptServices`, `EngineServices`, `PresentationServices`,
// `MediaServices`, `PluginServices`, `ShellServices`), their "not built" defaults and the one way to
// change them, `services_install`. Each subsystem installs its own table at start-up; until then
// (and in programs that never link the subsystem, such as the tools) every operation answers as a
// subsystem that is not built would: nothing happens and the neutral value comes back.
// Promises: a table read through its accessor is always complete (no null entry), so callers call
// without checking; installing a table with a null entry keeps that entry's default.
//
// Lower layers include only this header to reach upward; an upper layer never calls a lower one
// through a table. Engine and presentation meet only here.
#pragma once

#include <q5w/xmo.h>

#include <cstddef>
#include <cstdint>

#include "foundation/memhandle.h"

struct ExprValue;  // the script language's 16-byte value
class FileSpec;   // a file layer path object

// A converter of a stored item between byte orders (direction 1 incoming, 0 outgoing): the item's
// tag, its data and length, and the current piece's record-file slot. Returns 0, or
// kErrNotConvertible when it cannot convert the item (the "not built" answer).
using SwapItemHook = int32_t (*)(uint16_t tag, uint8_t* data, uint16_t length, int direction, uint16_t slot);
struct DialogEvent;  // an event of the program's dialog framework

// A navigation: the destination that a navigate icon or a hot span of text describes. Fields in
// order: the target page (kind 0; 0 when none), the icon that describes the link, the icon whose
// page is left, the system value id of the link (1046 for kind 8, 1045 for kind 9, or the value
// of a text's link parameter), the navigation kind and the bit fields of the link's flags.
struct NavLink {
  int32_t target = 0;
  int32_t source = 0;
  int32_t source_page_of = 0;
  int16_t value_id = 0;
  int16_t kind = 0;
  int32_t call = 0;  // bit A: the page is called rather than jumped to
  int16_t bit_b = 0;
  int16_t field_c = 0;
  int32_t bit_d = 0;
  int32_t bit_e = 0;
};

// A search over the texts of a piece's icons (the find engine of the presentation).
struct FindQuery {
  const char* text = nullptr;      // the pattern ("*", "?", "\\"), or a boolean expression
  int32_t scope_kind = 1;          // 1 the piece from its first icon, 3 one icon and what lies under it
  int32_t start_icon = 0;          // 0: the first icon of the current file
  int32_t end_icon = 0;            // 0: the start icon's next sibling (scope 3), else none
  int16_t start_offset = 0;        // within the first text
  int16_t length_limit = 0;        // characters of a text searched (0: all)
  bool displays = true;            // the texts of display and interaction icons
  bool keywords = true;            // the icons' keyword lists
  bool backwards = false;
  bool whole_words = false;
  bool match_case = false;
  bool time_slices = false;        // return after a used-up slice instead of watching Ctrl+Break
  bool positions = false;          // search the texts even when the word index already answers
  bool restrict_excluded = false;  // skip icons marked as excluded from search
  bool boolean = false;            // the text is a boolean expression of words (& | ! parentheses)
  bool report_errors = false;      // an expression error shows its message once
  bool embed_markers = false;      // texts' embedded expressions searched as their markers, not values
};
// A hit: the icon, the text element (-1 for a hit without a position, -2 in a keyword), the
// character range, and whether the hit word breaks the punctuation rules.
struct FindHit {
  int32_t icon = 0;
  int16_t element = -1;
  int32_t offset = -1, start = -1, end = -1;
  int32_t punctuation = 0;
};

// A hit of the last page word search, as the page functions read it.
struct SearchHit {
  int32_t page = 0;      // the page (or icon) found
  int32_t icon = 0;      // the icon where the text lies
  int16_t element = -1;  // the text object number, -1 when no position is kept
  int32_t position = -1;
  int32_t length = 0;
  int32_t extra = 0;
};

// ---- storage: what the foundation asks of the settings file -----------------------------------
struct StorageServices {
  // Reads a value of the program's settings file; returns its length.
  int (*ini_read_string)(char* value, int size, const char* section, const char* key,
                         const char* default_value) = nullptr;
};

// ---- script: what the storage asks of the variables -------------------------------------------
struct ScriptServices {
  // The file slot whose variables the store serves (0 when none).
  int (*current_piece_slot)() = nullptr;
  // Loads / drops the variable-name index of a piece as the world opens and closes it.
  int (*varindex_load)(int slot) = nullptr;
  void (*varindex_drop)(int slot) = nullptr;
  // Makes a text the compiled expression of an icon's property: the text as a text literal (its
  // quotes, backslashes, tabs and line ends escaped), the property's dependency list (2000 higher)
  // dropped, as a literal reads no variable. 0, else non-zero. Not built: 1.
  int (*property_store_text)(int32_t icon, int property, const char* text) = nullptr;
  // Byte order of the code blocks (property tags 1000..2999) and watch blocks (3000..4999).
  SwapItemHook swap_code_block = nullptr;
  SwapItemHook swap_tracking_block = nullptr;
};

// ---- engine -----------------------------------------------------------------------------------
// The two registers of the flowline engine that an evaluation compares: an evaluation abandons
// itself (the flow moved) when either changes while it runs.
struct EngineRegisters {
  int32_t suspended = 0;
  uint32_t presentation_window = 0;  // the window that shows the piece, 0 when none
};

// The run clock as the time variables read it: seconds since 1899-12-31 for dates.
struct RunClockState {
  int32_t sessions = 0;
  uint32_t first_start = 0;       // the first session's start
  uint32_t session_date = 0;      // this session's start
  uint32_t session_start_ms = 0;  // this session's start on the millisecond clock
  int32_t total_seconds = 0;      // run time of this and the earlier sessions
};

// A watch's action (tracking): the icon, the property and the action's argument.
using TriggerAction = void (*)(int32_t icon, int property, ExprValue* value, int32_t arg);

struct EngineServices {
  // The registers; never null (a table of its own stands in until the engine installs its own).
  EngineRegisters* registers = nullptr;

  // Judging counters (JudgedInteractions .. PercentWrong, TotalScore): 1 and the value; 0 for an
  // id the engine does not keep.
  int (*judge_counter_get)(int id, ExprValue* out) = nullptr;
  // JudgedInteractions .. FirstTryWrong: non-zero when taken.
  int (*judge_counter_set)(int id, const ExprValue* value) = nullptr;
  // Reads GlobalTempo again after it was reset.
  void (*motion_read_tempo)() = nullptr;

  // Tracking. The value of the compiled expression stored in an icon's property: 0 and the value,
  // 1000 when there is none (out is then left as given). Not built: 1000.
  int (*icon_expr_eval)(int32_t icon, int property, ExprValue* out) = nullptr;
  // The same value as text (at most size - 1 characters): 0 and the text, 1000 when there is
  // none (out is then empty). Not built: 1000.
  int (*icon_expr_text)(int32_t icon, int property, char* out, int size) = nullptr;
  // The icon a linked icon stands for. Not built: the icon itself.
  int32_t (*linked_icon)(int32_t icon) = nullptr;
  // 1 and a copy of the icon's dependency property (null when it has none) when the engine
  // answers for the icon; 0 to read the node's own property. Not built: 0.
  int (*dependency_property)(int32_t icon, int property, MemHandle* out) = nullptr;
  // Adds a background task (action 0 re-evaluates a watch); 1 when added or already there.
  int (*task_add)(int action, int32_t icon, int32_t arg, int32_t interval) = nullptr;
  // Ends every background task with that action, icon and argument.
  void (*task_remove)(int action, int32_t icon, int32_t arg) = nullptr;
  // The icon log: the icon n entries back (0 newest; 0 when out of range), the number of entries
  // kept (0 off), and setting that number. Not built: an empty log of size 0.
  int32_t (*icon_log_entry)(int n) = nullptr;
  int (*icon_log_size)() = nullptr;
  void (*icon_log_set_size)(int n) = nullptr;
  void (*set_notify_bit)(int32_t icon, int on) = nullptr;
  TriggerAction watch_actions[8] = {};
  // Byte order of a motion path (property tag 15).
  SwapItemHook swap_motion_path = nullptr;
  // The current piece's record-file slot, as the byte-order walks snapshot it (0 when none).
  uint16_t (*piece_slot)() = nullptr;

  // The icons scoped variables read for (0 when none); `context_icon` is the kernel's context
  // icon register (the icon whose calculation or expressions run).
  int32_t (*current_interaction)() = nullptr;
  int32_t (*current_decision)() = nullptr;
  int32_t (*current_framework)() = nullptr;
  int32_t (*context_icon)() = nullptr;
  int32_t (*matched_response)(int32_t icon) = nullptr;  // interaction, decision or framework

  // Kept input events, saved with the user's progress.
  MemHandle (*events_save)(uint32_t* size) = nullptr;  // null when none
  void (*events_restore)(MemHandle block, uint32_t size) = nullptr;  // takes the block
  void (*events_release)() = nullptr;
  void (*events_reset)() = nullptr;
  void (*event_sender_clear)(const uint8_t value[16]) = nullptr;

  // Synchronisation and the idle time-out (SyncPoint, SyncWait, TimeOutGoTo). Not built: no
  // synchronisation clock runs (stopped, every time reached), nothing is recorded.
  int (*sync_clock_stopped)() = nullptr;
  int (*sync_elapsed_reached)(double seconds) = nullptr;
  void (*sync_point_set)(int mode, int32_t icon) = nullptr;
  void (*clock_end_pause)(int mode, int kind, int32_t icon) = nullptr;
  void (*flow_sync_wait)() = nullptr;
  void (*flow_sync_resume)() = nullptr;
  void (*timeout_set_target)(int32_t icon) = nullptr;
  // The idle time-out's limit (TimeOutLimit, seconds) and what is left of it (TimeOutRemaining).
  void (*timeout_set_limit)(double seconds) = nullptr;
  double (*timeout_limit)() = nullptr;
  double (*timeout_remaining)() = nullptr;
  // One engine idle step; true when idle. Not built: idle.
  int (*ex_idle_step)(uint32_t event_mask) = nullptr;
  // A key code in the other platform's numbering (from 1, to 2) or back (from 2, to 1); a code
  // without a counterpart stays as it is.
  int32_t (*key_code_translate)(int32_t code, int from, int to) = nullptr;
  // The name of a key code as a menu item shows it after a tab ("Ctrl+O"); its length, 0 for none.
  int (*key_name)(int32_t key, char* out, int size) = nullptr;
  // Non-zero when a pressed key matches a stored shortcut key.
  int (*key_matches)(int32_t shortcut, int32_t key) = nullptr;
  // The screen was brought up to date on the presentation window: the engine draws what it keeps
  // on the window itself (response buttons, Continue buttons, marks, clock dials) again over it.
  // Not built: nothing.
  void (*overlays_paint)() = nullptr;
  // The key code of a key name with its modifier prefixes ("CtrlQ", "F5", "a"); 0 when the text
  // names no key. Not built: a one-character text is that character, others 0.
  int32_t (*key_parse_name)(const char* text) = nullptr;
  // The owner of the program's dialogs of kinds 100-102 (the search dialogs): the answer to a
  // dialog event, or INT32_MIN to leave it to the dialog framework's default handling.
  int32_t (*dialog_event)(int event, DialogEvent* e) = nullptr;
  // The run-time error box (a message with an error's text); the button the user chose.
  int (*error_box)(int message, const char* text) = nullptr;
  // The icon error box (message 45: the icon's title and the text of an error code) and the
  // display error box (message 56, once per run: why the icon cannot be shown, by reason code);
  // the button chosen. Not built: nothing is shown, 0.
  int (*icon_error_box)(int32_t icon, int32_t code) = nullptr;
  int (*display_error_box)(int32_t icon, int reason) = nullptr;
  // A display icon's picture that cannot be loaded or read: the icon error box, shown once per
  // run, and the records of the session are not saved.
  int (*picture_error_box)(int32_t icon, int32_t code) = nullptr;

  // Jumps to other pieces and programs: posts the engine's request for op 1 JumpFile,
  // 2 JumpFileReturn, 3 ResumeFile, 4 JumpOut, 5 JumpOutReturn, 6 JumpPrintReturn with the
  // function's text arguments (null when absent); 1 when a request was posted (the running code
  // is then abandoned), 0 when nothing happens. Not built: 0.
  int (*jump_post)(int op, const char* a, const char* b, const char* c) = nullptr;
  // The file name of the top record's piece of the resume file in a folder (null or empty: the
  // user records folder); its length, 0 when none. Not built: 0.
  int (*resume_file_name)(const char* folder, char* out, int size) = nullptr;
  // Quit and QuitRestart: asks the engine to end the run (kind 0-3, restart flag).
  void (*request_quit)(int kind, int restart) = nullptr;

  // What the system variables read of the run. Not built: no piece (null specs, empty title),
  // a clock of zeros, resuming off, run words 0, no caller, no call chain.
  void (*clock_state)(RunClockState* out) = nullptr;
  // The open piece's file spec (which 0) or its user records file spec (which 1); null when none.
  const FileSpec* (*piece_file)(int which) = nullptr;
  void (*piece_title)(char* out, int size) = nullptr;
  int (*resume_enabled)() = nullptr;
  void (*resume_set)(int on) = nullptr;
  uint32_t (*run_word)(int32_t icon) = nullptr;
  int32_t (*called_from)(int32_t icon) = nullptr;
  void (*call_chain_text)(ExprValue* out) = nullptr;
  // A plug-in event for the piece's queue: the sender's display name, the event name's symbol
  // (a name without "#"), the sender's handle, its sprite icon (0: none), the arguments and the
  // symbols of their property names, whether a reply is wanted and its reference. 0 (also when
  // dropped: no response armed), or 0x80040002 when the queue is full. Not built: 0, the event is
  // dropped.
  int32_t (*plugin_event_post)(const char* sender_name, int32_t event_symbol, int32_t sender, int32_t sender_icon,
                               int argc, const ExprValue* args, const int32_t* arg_symbols, int wants_reply,
                               int32_t refcon) = nullptr;
  // The event-selection queries of the diagnostic selector (the query and its values in `args`):
  // the answer in `result`, the empty text for a query it cannot answer. Not built: the empty text.
  void (*event_selection_query)(int argc, const ExprValue* args, ExprValue* result) = nullptr;
  // GoTo (kind 1, the icon) and Restart (kind 3): posts the kernel's request; 1 when the engine
  // took it (the running code is then abandoned). Not built: 0.
  int (*flow_post)(int kind, int32_t icon) = nullptr;
  // The display sequence number a shape drawn by an icon's graphics functions takes: the icon's
  // live number; when the icon is not a container and that number is the newest one handed out,
  // the counter moves on (so what later icons show is erased apart from it). Not built: 0.
  int (*shape_display_seq)(int32_t icon) = nullptr;

  // The drawing mode of the left button (DrawLine, DrawBox, DrawCircle): the mouse is captured,
  // its moves and its release go to the two callbacks (points in presentation coordinates), and
  // the flow waits until the release; 1 when the mode began. Not built: 0, nothing happens.
  int (*click_begin_drawing)(void (*on_move)(int32_t x, int32_t y), void (*on_release)(int32_t x, int32_t y)) = nullptr;
  // The point of the last press of the left button. Not built: (0, 0).
  void (*click_last_point)(int32_t* x, int32_t* y) = nullptr;
  // Finds a file the current piece names along its search path (SearchPath, the piece's folder,
  // the standard folders): a new spec of the file found; null when none. Not built: null.
  FileSpec* (*locate_on_search_path)(const FileSpec* spec) = nullptr;

  // The icon and key functions' work in the engine. Not built: nothing happens.
  // DisplayIcon: shows a display, interaction or sprite icon's display as the flow would.
  void (*icon_display)(int32_t icon) = nullptr;
  // DisplayResponse (show 1), EraseResponse (show 0): asks a response of an interaction to make or
  // erase its object.
  void (*response_show)(int32_t response, int show) = nullptr;
  // PressKey: the key a name gives, typed into the key queue as the user would (nothing when the
  // name names no key). FlushKeys: the key queue emptied.
  void (*key_press_name)(const char* name) = nullptr;
  void (*key_queue_flush)() = nullptr;
  // ReplaceSelection: puts a decision's paths back into its selection (icon 0: the path the
  // decision entered last selected). ShowMenuBar: shows or hides the presentation menu bar.
  void (*replace_selection)(int32_t icon) = nullptr;
  void (*menu_bar_show)(int on) = nullptr;
  // Navigation and word search. Not built: no link, nothing moves, no history, no hits.
  // The link a navigate icon describes: 1 when it is one.
  int (*nav_link_of_icon)(int32_t icon, NavLink* out) = nullptr;
  // Follows a link; 1 when the flow moved.
  int (*navigate_to)(const NavLink* link) = nullptr;
  // The pattern matcher of text entry and search (see the engine's entry matcher). Not built:
  // no match.
  const char* (*wildcard_match)(const char* text, const char* end, const char* pattern, int ignore_case,
                                int ignore_punct, int want_all) = nullptr;
  // The page history: the page n steps back (1 the newest; 0 outside), and emptying it.
  int32_t (*history_page_at)(int n) = nullptr;
  void (*history_purge)() = nullptr;
  // The hits of the last word search: hit n (from 1; 0 when none), their count, the progress.
  int (*search_hit_get)(int n, SearchHit* out) = nullptr;
  // Whether the hits of the last word search are highlighted in shown texts, and in what colour.
  int (*search_highlight_state)(uint32_t* colour) = nullptr;
  // Typing into a text hides the mouse pointer until the cursor is next chosen (the pointer moves).
  void (*cursor_clear)() = nullptr;
  int (*search_match_count)() = nullptr;
  int (*search_percent_complete)() = nullptr;
  // The text around hits n..m, size characters shared among them; null when n..m is not a range
  // of hits.
  MemHandle (*search_hits_text)(int n, int m, int size) = nullptr;
  // A word search over the pages (FindText): the text, the scope icon (0 the whole piece), then
  // the scope value, case option, keep positions, background allowed and flag; the hit count.
  int32_t (*page_word_search)(const char* text, int32_t scope_icon, const int32_t numbers[5]) = nullptr;
  // Puts the engine's menu bar on the presentation window (shown) or takes it off, behind a
  // cover window. Not built: nothing happens.
  void (*menu_bar_apply)(int shown) = nullptr;
  // ShowTaskBar: the engine's task-bar option set (on) or cleared and applied to the window
  // (maximised so that the task bar stays visible, or shown normal). Not built: nothing happens.
  void (*menu_taskbar)(int on) = nullptr;
  // What the window-state module asks of the engine. Not built: nothing happens.
  // The periodic motion task started (1) or stopped (0).
  void (*motion_task_run)(int on) = nullptr;
  // The pressed (default) button forgotten: the display objects are released or purged.
  void (*button_forget)() = nullptr;
  // 1 when a response or Continue button is shown under the point (it lies in front of the
  // texts and pictures below it). Not built: 0.
  int (*button_at_point)(int32_t x, int32_t y) = nullptr;
  // No interaction's responses are active any more: every icon object is being erased.
  void (*responses_none_active)() = nullptr;
  // A mouse message of the presentation window (WM_MOUSEMOVE to WM_MBUTTONDBLCLK, the point in
  // presentation coordinates) for the mouse-input code.
  void (*mouse_message)(int message, int32_t x, int32_t y) = nullptr;
  // A course-management operation was sent to its plug-in: the run trace gets its name (never
  // what it carries). Not built: nothing.
  void (*trace_cmi)(const char* operation) = nullptr;
  // The motion state of an icon object: 0 while a motion moves it (with that motion's duration
  // and the time it has run, in ms), 2 when nothing moves it. Not built: 2.
  int (*object_motion)(int32_t icon, int kind, int32_t* duration_ms, uint32_t* elapsed_ms) = nullptr;
};

// ---- presentation, media ----------------------------------------------------------------------
// The text-entry field of an interaction as the engine asks for it: the field rectangle (left,
// top, right, bottom), the packed text giving its text style (null: the default style), the
// interaction's layer and whether the entry marker shows.
struct EntryFieldSpec {
  int32_t interaction = 0;
  int32_t rect[4] = {};
  const uint8_t* style = nullptr;
  uint32_t style_size = 0;
  int32_t layer = 0;
  int marker = 0;
  int active = 1;
};

struct PresentationServices {
  // Starts a movie icon's movie as DisplayIcon does (the flow does not wait for it); 3 running, 4
  // finished at once, else the failure's code. Not built: 1.
  int (*movie_start)(int32_t icon) = nullptr;
  // Preload of a movie icon with an external movie (its driver opens it ahead of play and lists
  // it; true when listed) and Unload (-1: every listed movie no running movie uses). Not built:
  // false; nothing happens.
  bool (*movie_preload)(int32_t icon) = nullptr;
  void (*movie_unload)(int32_t icon) = nullptr;
  // The bounds (left, top, right, bottom in window coordinates) of an icon's display object of a
  // kind; false when it has none. Not built: false.
  bool (*icon_object_rect)(int32_t icon, int kind, int32_t out[4]) = nullptr;
  // The screen origin: what is added to window coordinates to get presentation coordinates (y is
  // the height of a menu bar shown inside the window). Not built: (0, 0).
  void (*screen_origin)(int32_t* x, int32_t* y) = nullptr;
  // Moves an icon's display object of a kind to a top-left point. Not built: nothing happens.
  void (*icon_object_move)(int32_t icon, int kind, int32_t left, int32_t top) = nullptr;
  // The character map: translates the high half of a text between two platforms' character sets
  // in place; false when no map is loaded. Not built: false, the text unchanged.
  bool (*charmap_translate)(char* text, int from_platform, int to_platform) = nullptr;
  // Whether the running piece's texts need translating between the platforms' character sets
  // (the character map's flag 0x08). Not built: false.
  bool (*charmap_active)() = nullptr;
  // Byte order of text objects (property tag 17) and font descriptors (field layout 18).
  SwapItemHook swap_text_object = nullptr;
  SwapItemHook swap_font_desc_item = nullptr;
  // Icon display objects by display sequence number: erase those numbered first..last (last 0: to
  // the end); 1 when one carries a number in first..last; give every one the number `map` answers
  // for its own.
  void (*erase_seq_range)(int first, int last) = nullptr;
  int (*objects_in_seq_range)(int first, int last) = nullptr;
  void (*renumber_objects)(int (*map)(int number, void* user), void* user) = nullptr;
  // The erase icon: one object (kind) of an icon; every icon object but those of the listed
  // (icon number, object kind) pairs of a file.
  void (*erase_icon_object)(int32_t icon, int kind) = nullptr;
  void (*erase_all_but)(int slot, const uint16_t* pairs, int count, int with_transition) = nullptr;

  // Display icons and their objects. Not built: nothing is shown (0), nothing is found.
  // Shows an icon's picture record (world slot, record number) as its object of kind 0, its
  // top-left at (x, y) when `positioned`, in a layer, with a display sequence number; 1 when shown.
  int (*display_icon_show)(int32_t icon, int slot, uint16_t record, int positioned, int32_t x, int32_t y,
                           int32_t layer, uint16_t seq, int erase_previous) = nullptr;
  // Sends a display-object message with a point and a value to an icon's object of a kind; its
  // answer. For a press (6 left, 50 right, 52 middle) the value is the double-click flag and the
  // block names the pressed object; a nonzero answer takes the mouse. Not built: 0.
  int32_t (*icon_object_message)(int32_t icon, int kind, int message, int32_t x, int32_t y, int value) = nullptr;
  // The (icon, kind) of the shown object under a point, front layer class first; 0 when none.
  int (*icon_obj_find_at_point)(int32_t x, int32_t y, int32_t* icon, uint16_t* kind) = nullptr;
  // Pointer messages (79 entered, 80 left, 81 within): 1 while some shown icon object asks for
  // them (display-member flag 0x0200); the message with a point in client coordinates to an
  // icon's object of a kind, only when it asks for them (its answer, else 0). Not built: 0.
  int (*pointer_tracking)() = nullptr;
  int32_t (*pointer_message)(int32_t icon, int kind, int message, int32_t x, int32_t y) = nullptr;
  // The screen: the window that shows the piece (0: none), the pending window transition
  // (kind, icon, option), and the flush that carries it out with the update pass.
  void (*screen_window_set)(uint32_t window) = nullptr;
  int (*set_transition)(int kind, int32_t icon, uint16_t option) = nullptr;
  void (*flush_transition)(int reset) = nullptr;
  // A return jump carries the leaving piece's exit transition into the piece it returns to: the
  // timing of the root icon's transition is taken before the piece closes. Not built: nothing.
  void (*carry_jump_transition)(int32_t root_icon, int kind) = nullptr;
  // Preload and Unload: a display icon's picture (record file slot and number) prepared ahead of
  // drawing paying from *budget (mode 1 its records, mode 3 its cached bitmaps as well; 0 on
  // success) or released with its cached bitmaps (mode 4); the bitmap cache emptied of the
  // bitmaps that can no longer be used, or (all) of every one. Not built: 0, nothing.
  int (*picture_preload)(int slot, uint16_t record, int mode, int32_t icon, int64_t* budget) = nullptr;
  void (*bitmap_cache_drop)(int all) = nullptr;
  // Only the pending transition's kind set, without flushing what is pending (the arriving
  // piece's first update then runs it).
  void (*set_transition_kind)(int kind) = nullptr;
  // Holds the pending transition (a framework's page transition) against the "none" of the
  // displays shown after it, or lets it go (0).
  void (*hold_transition)(int on) = nullptr;
  // The bitmap cache under memory pressure: the bytes it holds, and freeing at least `bytes` of
  // them (least recently used first); the bytes freed. Not built: 0.
  uint32_t (*bitmap_cache_bytes)() = nullptr;
  uint32_t (*bitmap_cache_free_bytes)(uint32_t bytes) = nullptr;
  // The last use (tick) of its least recently used bitmap; 0xFFFFFFFF when it is empty.
  uint32_t (*bitmap_cache_oldest)() = nullptr;
  // The graphics functions' style (their pen state), kept with the user records by the engine's
  // miscellaneous module: back to the defaults, saved into a 48-byte block, restored from one.
  // Not built: nothing happens (a saved block is left as it was).
  void (*graphic_style_reset)() = nullptr;
  void (*graphic_style_save)(uint8_t out[48]) = nullptr;
  void (*graphic_style_restore)(const uint8_t in[48]) = nullptr;

  // Text. A file opened / is closing: its text styles are loaded / dropped.
  void (*world_text_open)(int slot) = nullptr;
  void (*world_text_close)(int slot) = nullptr;
  // Watch action 3: the display icon's texts show a new value of the embedded expression
  // `property`; 0 when the icon has no display object.
  int (*display_text_set_value)(int32_t icon, int property, const ExprValue* value) = nullptr;
  // The OLE script functions on the OLE object of an icon's display: `function` is the
  // function's number (159 ... 167), `text` and `value` its second argument; a text result goes to
  // `out` (at most `out_size` bytes with its NUL). 0 when the icon's display has no OLE object.
  int32_t (*ole_function)(int32_t icon, int function, const char* text, int32_t value, char* out,
                          int out_size) = nullptr;
  // The text-entry field of an interaction (one per interaction): made (or moved to a new
  // rectangle) by `entry_field_create` (1 when it exists afterwards); `entry_field_op` does one
  // of the field operations (textfield.h: existence, activation, keys, typed characters, mouse
  // selection, clipboard, erasing; 0 when there is no field); the text is read and replaced
  // whole. Not built: no field.
  int (*entry_field_create)(const EntryFieldSpec* spec) = nullptr;
  int (*entry_field_op)(int32_t interaction, int op, int32_t arg, int32_t x, int32_t y) = nullptr;
  int (*entry_field_text)(int32_t interaction, char* out, int size) = nullptr;
  void (*entry_field_set_text)(int32_t interaction, const char* text) = nullptr;
  // The word, line and paragraph under a point of a shown text, for the click variables; 1 when
  // the point lies over a character of a text.
  int (*text_click_info)(int32_t x, int32_t y, int32_t* line, int32_t* paragraph, char* word, int size) = nullptr;
  // The pointer moved while no button is held: 1 when a pointer-over span of hot text was
  // followed. (Presses of hot text and of a text's scroll bar reach the text as the press message
  // of its display object.)
  int (*text_mouse_move)(int32_t x, int32_t y) = nullptr;
  // The pointer shape hot text under a point has of its own: its cursor id and the world that
  // defines it; 0 when none.
  int (*text_cursor_at)(int32_t x, int32_t y, int32_t* cursor_id, int32_t* world) = nullptr;

  // What the program's own interface (buttons, the scroll bar) draws through the presentation.
  // Device contexts are passed by their handle value; rectangles are {left, top, right, bottom}.
  // The default text style of a world (0 when it has none). Not built: 0.
  int (*style_default)(int world) = nullptr;
  // A button label's width and the part of its line above the baseline (ascent less descent and
  // external leading), in a world's text style (world > 0; style 0: the default) or in interface
  // font `ui_font` (world 0; 0 means font 13). Not built: false.
  bool (*label_measure)(int world, int style, int ui_font, const char* text, int32_t* width, int32_t* height) = nullptr;
  // The colour of a world's text style (0x00BBGGRR; black when it gives none). Not built: black.
  uint32_t (*style_colour)(int world, int style) = nullptr;
  // Draws a label with its left end and baseline at (x, y) in the font `label_measure` measures,
  // in a palette-relative colour. Not built: false, nothing drawn.
  bool (*label_draw)(uint32_t dc, int world, int style, int ui_font, int32_t x, int32_t y, const char* text,
                     uint32_t colour) = nullptr;
  // Symbol pictures: the size of one (false when it cannot be had); part `src` of one stretched
  // into `dest` with drawing mode 0-3 (0 AND, 1 merge-paint, 2 0x990066, 3 copy), after its mask
  // when `with_mask`; the whole one at (x, y) drawn transparently through its mask. Not built:
  // false, nothing drawn.
  bool (*sym_get_size)(uint32_t dc, int symbol, int32_t* width, int32_t* height) = nullptr;
  bool (*sym_stretch_draw)(uint32_t dc, int symbol, const int32_t dest[4], const int32_t src[4], int mode,
                           int with_mask) = nullptr;
  bool (*sym_draw_masked)(uint32_t dc, int symbol, int32_t x, int32_t y, int mode) = nullptr;
  // Part `src` of a world's picture record drawn with that part's top-left at dest's top-left,
  // clipped to dest. Not built: false, nothing drawn.
  bool (*picture_draw_part)(uint32_t dc, int world, uint16_t record, const int32_t dest[4], const int32_t src[4]) = nullptr;
  // Whether a world's picture record paints within one pixel of a point (picture coordinates,
  // from the picture's top-left): 1 painted, 0 not, -1 when the record cannot be had. Not built: -1.
  int (*picture_point_painted)(int world, uint16_t record, int32_t x, int32_t y) = nullptr;
  // The keyboard focus to an icon's display object of a kind (SetKeyboardFocus); false when it
  // cannot be had. EraseAll: the focus cleared and every display object erased. Not built:
  // false, nothing happens.
  bool (*focus_to_object)(int32_t icon, int kind) = nullptr;
  // The icon whose display object has the keyboard focus (KeyboardFocus); 0 when none. Not
  // built: 0.
  // A key event (kind 1 down, 0 up, 2 character) offered to the object that has the keyboard
  // focus (messages 61, 63, 64 with the code): nonzero when it used the key. Not built: 0.
  int (*focus_key)(int kind, int32_t code) = nullptr;
  int32_t (*focus_icon)() = nullptr;
  // The icon display objects in display-list order, back to front: up to max (icon, kind) pairs
  // into the arrays; their number. Not built: 0.
  int (*icon_objects_list)(int32_t* icons, uint16_t* kinds, int max) = nullptr;
  // Sends an icon's display object a drawing message (40: draw its highlight frame, inverting)
  // with a device context of the presentation window; its answer. Not built: 0.
  int32_t (*icon_object_paint)(int32_t icon, int kind, int message) = nullptr;
  void (*erase_all_objects)() = nullptr;
  // The idle message to every icon object (the kernel's idle step). Not built: nothing happens.
  void (*objects_idle)() = nullptr;
  // The motion task's step to the objects flagged for stepping: how many stay flagged. Not
  // built: 0.
  int (*objects_step)() = nullptr;
  // Clears the automatic erase of an icon's display object of a kind (DisplayIconNoErase). Not
  // built: nothing happens.
  void (*icon_object_lock)(int32_t icon, int kind) = nullptr;
  // A shown object's layer changed (LayerDisplay, DirectToScreen, motions that lift an object):
  // the object of an icon of a kind takes the layer class `layer_bits` (2 back, 4 middle, 8
  // front; 0 keeps its class) and is re-stacked in the display list by `layer` (mode 1: in front
  // of the objects of that layer; 2: as mode 1 but behind higher layers it passes; 0: it moves only
  // when the layer no longer fits its place); the screen redraws what changed with the next update
  // pass. 1 when the object exists. Not built: 0.
  int (*icon_object_set_layer)(int32_t icon, int kind, int32_t layer, uint16_t layer_bits, int mode) = nullptr;
  // The layer the next show of a display icon uses instead of its own (LayerDisplay for the
  // calling icon); it holds for that one show. Not built: nothing happens.
  void (*display_layer_set)(int32_t icon, int32_t layer) = nullptr;
  // Offers a window request to the display objects until one answers (GetProperty 55, SetProperty
  // 54, CloseWindow 56: the window's name, the property, the value text); 1 when one answered,
  // with the text block it left in `result` (GetProperty). Not built: none answers.
  int (*window_object_request)(int code, const char* window, const char* property, const char* value,
                               MemHandle* result) = nullptr;

  // The find engine over the texts of icons: a search state (null when it cannot run), the next
  // hit (1, or 0 when the search ended or its time slice is used up: *stop is 0 at the end, 1
  // for a used-up slice, -1 for a user break), its progress (icons visited of the total), and
  // closing it. Not built: no search runs.
  void* (*find_open)(const FindQuery* query) = nullptr;
  int (*find_next)(void* search, FindHit* hit, int* stop) = nullptr;
  void (*find_progress)(void* search, int32_t* done, int32_t* total) = nullptr;
  void (*find_close)(void* search) = nullptr;
  // The text of text element n (0-based, in picture order) of an icon's display, with its
  // embedded values; null when there is none.
  MemHandle (*icon_text)(int32_t icon, int element) = nullptr;
  // An icon's keyword list (NUL-terminated strings ended by an empty one) in this platform's
  // character set; null when it has none.
  MemHandle (*icon_keywords)(int32_t icon, uint32_t* size) = nullptr;
  // Shows or removes the highlight of the last search's words in the shown texts.
  void (*search_highlight)(int on, uint32_t colour) = nullptr;
  // The average character width of interface font n (the presentation menus' padding). Not
  // built: 0.
  int (*ui_font_char_width)(int ui_font) = nullptr;
  // Sets the screen-buffer origin that drawing into the presentation window is offset by (the
  // menu bar shown over the content moves it down). Not built: nothing happens.
  void (*screen_origin_set)(int32_t x, int32_t y) = nullptr;
  // The screen-buffer origin, and a window's device context offset by it (released with
  // `screen_dc_release`). Not built: (0, 0), no context (0).
  void (*screen_origin_get)(int32_t* x, int32_t* y) = nullptr;
  uint32_t (*screen_dc_get)(uint32_t window) = nullptr;
  void (*screen_dc_release)(uint32_t window, uint32_t dc) = nullptr;
  // What plug-ins draw with. A one-bit transparency mask (a packed DIB, colour table {black,
  // white}) of a DIB given by its header (a BITMAPINFO) and its pixels, or (bits null) packed in
  // `size` bytes at `info`: every white pixel transparent, or (flood) only the white areas
  // connected to the edges; transparent pixels are white in the mask when `transparent_white`,
  // black otherwise; 0 with the mask (none when a flood fill finds nothing transparent), or 8.
  // The bitmap selected in a device context as a packed DIB. A display icon's picture record
  // drawn as a packed DIB (with a palette, 0 none) or as a 16-byte metafile block. Not built: 8,
  // none.
  int (*dib_mask)(const void* info, const void* bits, uint32_t size, int flood, int transparent_white,
                  MemHandle* out) = nullptr;
  MemHandle (*dc_bitmap_dib)(uint32_t dc) = nullptr;
  MemHandle (*picture_dib)(int slot, uint16_t record, uint32_t palette) = nullptr;
  MemHandle (*picture_metafile)(int slot, uint16_t record) = nullptr;
  // The current palette (0: none; the presentation's own handle), a new copy of it or of the
  // piece's default palette (the caller's; 0 when none can be made), making a palette current
  // (`take`: the handle itself; else a prepared copy, the handle deleted; false when it is no
  // palette), the piece's default made current. Not built: 0, 0, false, nothing.
  uint32_t (*palette_current)() = nullptr;
  uint32_t (*palette_current_copy)() = nullptr;
  bool (*palette_make_current)(uint32_t palette, int take, int flags) = nullptr;
  void (*palette_piece_default)() = nullptr;
  // Interface font n (1-16) as a font handle value the presentation keeps (never deleted by the
  // caller). Not built: 0.
  uint32_t (*ui_font_handle)(int ui_font) = nullptr;
  // A section of the system settings changed (WM_WININICHANGE; null when the whole file may
  // have): printing re-reads the default printer when it is set up and the section is null or
  // "windows". Not built: nothing happens.
  void (*printer_settings_changed)(const char* section) = nullptr;
  // Printing the screen: the printer set-up (1 when it is ready to print), then the page (1 when
  // it was printed; whole-screen flag); handing a document file to the printer (above 32 when it
  // was taken, 2 when the file is missing, 31 when there is no printer). Not built: 0, 0, 31.
  int (*print_open)() = nullptr;
  int (*print_screen)(int whole_screen) = nullptr;
  int (*print_document)(const char* path) = nullptr;
};
// An imported picture: its pixels and how it is placed, as the media holder of a stored holder
// record gives them.
struct ImportedImage {
  int32_t width = 0, height = 0;
  MemHandle pixels;             // 0xAARRGGBB, width x height, top row first; the receiver frees it
  int32_t alpha = 0;            // 1 when some pixel is not fully opaque
  uint8_t mode = 0;             // placement: 0 scaled, 1 cropped, 2 natural size
  uint8_t align = 0;            // 0..8: the 3 x 3 alignment grid, row by row from the top left
  int32_t version = 0;          // the holder's stored version
  int16_t kind = 0;             // its media element's kind (1: a linked file)
  uint16_t path_property = 0;   // a linked file's name: this expression property of the owner
  uint32_t asset = 0;           // the live asset it draws through (PluginServices::media_asset_open), 0: none
};
// One paint of an imported picture through its asset: the device context, the part of the screen
// drawn (already clipped), where the picture goes and which part of it, its display mode and
// colours (0x00BBGGRR). Rectangles are left, top, right, bottom.
struct MediaAssetPaint {
  uint32_t dc = 0;
  int32_t area[4] = {}, dest[4] = {}, source[4] = {};
  int32_t display_mode = 0;
  uint32_t fore = 0, back = 0xFFFFFF;
};
// What a sound's reader tells of it: the sample count ("size"), the media size in bytes, the
// channel count, the sample size in bits, the sample rate in Hz, the data rate in bytes a second
// and the format name.
struct SoundDescription {
  int32_t samples = 0, media_size = 0, channels = 0, bits = 0, rate = 0, data_rate = 0;
  char format[40] = {};
};
struct MediaServices {
  int32_t reserved = 0;
  // Plays a button state's sound on behalf of an icon: the sound's descriptor chunk (the player
  // takes the handle), its data and size, and the player's four play arguments. Not built:
  // nothing plays (the handle is freed), 0.
  int (*button_sound_play)(MemHandle descriptor, const uint8_t* data, uint32_t size, int32_t icon, int a, int b, int c,
                           int d) = nullptr;
  // MediaPlay (op 1), MediaPause (op 2, arg the flag), MediaSeek (op 3, arg the position) of a
  // movie (kind 9), sound (10) or video (11) icon. Not built: nothing happens.
  void (*media_control)(int op, int kind, int32_t icon, int32_t arg) = nullptr;
  // A sound plays now; the kernel entered a sound icon that waits for it to end (state 10: the
  // icon's calculation runs when it ends). Not built: 0; nothing.
  int (*sound_is_playing)() = nullptr;
  void (*sound_wait_after)(int32_t icon) = nullptr;
  // The sound now playing is stopped (a movie driven with display flags takes the sound over).
  // Not built: nothing.
  void (*sound_stop)() = nullptr;
  // The external movie driver's instance answer of a movie icon (GetMovieInstance). Not built: 0.
  int32_t (*movie_instance)(int32_t icon) = nullptr;
  // The picture of a stored media holder record (`size` bytes) of `owner`: 0 with *out filled;
  // 5000 a damaged holder, 2 its media not found, 8006 no media, or the image reader's error
  // (8012 a format it does not read, 5000 damaged data, 8 too large). Not built: 8011.
  int (*imported_image)(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out) = nullptr;
  // Preload and Unload of imported media: a stored media holder record of `owner` (a picture's
  // media op) prepared ahead of use (unload 0; flag bit 0 the full flag) or released (unload 1),
  // 0 or a media error; a sound or movie icon's media loaded within *budget (true when it succeeded) or
  // released (not while it plays). Not built: 0, true, nothing.
  int (*holder_prepare)(int32_t owner, const uint8_t* holder, uint32_t size, int flag, int unload) = nullptr;
  bool (*icon_media_preload)(int32_t icon, int flag, int64_t* budget) = nullptr;
  void (*icon_media_release)(int32_t icon) = nullptr;
  // The sound player's idle step (long operations keep the playing sound going). Not built: nothing.
  void (*sound_idle)() = nullptr;
  // The external movie drivers (media/movie_drivers.h): a new instance on the driver of a file's
  // format (0 when none plays it), a call of its driver (XMO_FAILED for an unknown instance), its
  // opening (selectors 4, 41 when asked, 10; a failure frees it), its close (5, 6) and release,
  // the open-movie list (icon -> instance; closing the listed instances no running movie uses) and
  // the drivers' file-dialog filter text. Not built: no driver plays anything.
  uint32_t (*xmo_instance_new)(const char* file_name) = nullptr;
  uint16_t (*xmo_call)(uint32_t instance, uint32_t selector, intptr_t argument) = nullptr;
  bool (*xmo_instance_open)(uint32_t instance, int32_t icon, XmoCallback callback, const char* path,
                            const char* named_path, bool after_open) = nullptr;
  bool (*xmo_instance_close)(uint32_t instance) = nullptr;
  void (*xmo_instance_free)(uint32_t instance) = nullptr;
  bool (*xmo_list_add)(int32_t icon, uint32_t instance) = nullptr;
  uint32_t (*xmo_list_find)(int32_t icon) = nullptr;
  bool (*xmo_list_remove)(int32_t icon) = nullptr;
  void (*xmo_close_unused)(bool (*in_use)(uint32_t instance)) = nullptr;
  bool (*xmo_filter_text)(char* buffer, size_t size) = nullptr;
  // An icon's display object was moved (a motion or a drag): the video overlay that shows its
  // picture in that object follows it. Not built: nothing happens.
  void (*display_object_moved)(int32_t icon) = nullptr;
};

// ---- plug-ins: their state saved with the user's progress -------------------------------------
// What plux_create answers while no plug-in host is built (the tools).
inline constexpr int32_t kPluxNotBuilt = -1;

struct MediaHolder;
struct DisplayMemberList;
struct PluginServices {
  // The graphics-context plug-in's offer to draw one stretch of a text that asks for it (its
  // device context, baseline start, bytes, style and style table, the alignment kind: 2 for ink
  // mode 2, 1 for mode 3, else 0, and the piece background colour): 1 when it drew the stretch,
  // with the width it took in *advance. Not built: 0, the text draws the stretch itself.
  int (*text_draw_stretch)(uint32_t dc, int32_t x, int32_t y, const char* text, int32_t n, int32_t style,
                           int32_t style_table, int32_t align_kind, uint32_t background, int32_t* advance) = nullptr;
  // SetIconProperty and GetIconProperty: a property (a symbol) of an icon's plug-in asset set
  // from a value (1 when the asset was had and the property set), or read into *out (true when
  // read). Not built: 0, and false with *out left as it is.
  int (*icon_property_set)(int32_t icon, int32_t property, const ExprValue* value) = nullptr;
  bool (*icon_property_get)(int32_t icon, int32_t property, ExprValue* out) = nullptr;
  // A new sound player of the viewer service (a VuxSoundPlayer of q5w/plux.h, one reference for
  // the caller). Not built, or no viewer service: null.
  void* (*sound_player)() = nullptr;
  // A whole document fetched from a URL through the internet service, waiting for it: 0 with
  // *data (the caller's block) and *size; else 2 (8 without memory), with *cancelled set when the
  // fetch was cancelled or timed out. `cached` takes it from the downloaded-file list when it is
  // there and keeps what it fetched there. Not built: 2.
  int32_t (*net_fetch)(const char* url, int cached, MemHandle* data, int32_t* size, int32_t* cancelled) = nullptr;
  // Preload and Unload of a sprite icon's plug-in asset: made and prepared within *budget (false
  // when the budget does not hold its data or memory runs out), or destroyed unless in use; the
  // bytes the loaded assets hold. Not built: true; nothing; 0.
  bool (*asset_preload)(int32_t icon, int64_t* budget) = nullptr;
  void (*asset_release)(int32_t icon) = nullptr;
  uint32_t (*assets_loaded_bytes)() = nullptr;
  // Whether the downloaded-file list holds the URL; its entry dropped (Unload). Not built: 0; nothing.
  int (*net_cached)(const char* url) = nullptr;
  void (*net_forget)(const char* url) = nullptr;
  MemHandle (*plux_save)(uint32_t* size) = nullptr;  // null when none
  // Takes the block (not built: frees it).
  void (*plux_restore)(MemHandle block, uint32_t size) = nullptr;
  // Every scripting object is forgotten; keep_globals 0 releases the plug-ins' shared instances too.
  void (*plux_forget_all)(int keep_globals) = nullptr;
  // The tick of the global tempo for the plug-ins' clients that asked for it (the motion task
  // calls it every 1000 / GlobalTempo ms); 1 while timed notifications are pending. Not built: 0.
  int (*tempo_tick)() = nullptr;
  // The sprite asset objects of the asset index: every one destroyed (the display objects are
  // released), or the index emptied (purged). Not built: nothing happens.
  void (*sprite_assets_destroy)() = nullptr;
  void (*sprite_assets_forget)() = nullptr;
  // Unload(-1): every sprite asset object that no display links to and nothing uses is destroyed.
  // Not built: nothing happens.
  void (*sprite_assets_drop_unused)() = nullptr;
  // CallIcon: handler `handler` (a symbol) of the icon's plug-in asset (made when missing) with n
  // arguments; CallSprite the same through the first display link of the asset (never made):
  // true with the handler's result in *out. SetSpriteProperty and GetSpriteProperty: a property
  // through that link (1 when set; true when read). Not built: 0 or false, *out as it was.
  bool (*icon_call)(int32_t icon, int32_t handler, int n, const ExprValue* args, ExprValue* out) = nullptr;
  bool (*sprite_call)(int32_t icon, int32_t handler, int n, const ExprValue* args, ExprValue* out) = nullptr;
  int (*sprite_property_set)(int32_t icon, int32_t property, const ExprValue* value) = nullptr;
  bool (*sprite_property_get)(int32_t icon, int32_t property, ExprValue* out) = nullptr;
  // The private messages of external code to the main window (0x6000 to 0x600D) while a piece is
  // shown, offered to the plug-in host first: 1 with the answer in *result when taken. wParam,
  // lParam and the answer are pointer-sized (records are given by address). Not built: 0, none
  // is taken.
  int (*private_message)(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result) = nullptr;
  // The OLE object active in place is deactivated (the main window was sized). Not built: nothing.
  void (*ole_deactivate_in_place)() = nullptr;
  // SendEventReply: the reply method of the sending object `sender` is called with the event name
  // symbol, the value (converted by the host; a value it cannot convert is not sent) and the
  // sender's reply reference. Not built: nothing is sent.
  void (*event_reply)(int32_t sender, int32_t event_symbol, const ExprValue* value, int32_t refcon) = nullptr;
  // The event senders and their event tables: `what` 0 the number of senders; 1 the display name
  // of sender n (from 1) into `text`; 2 its number of events; 3 the name of its event m (from 1)
  // into `text`, answering the event's argument count; 4 that event's description into `text`;
  // 5 the sprite icon of sender n (0 for a Plux sender).
  // -1 for a sender or event that does not exist. Not built: no senders.
  int32_t (*event_sender_info)(int32_t what, int32_t n, int32_t m, char* text, int32_t size) = nullptr;
  // The main window got the focus: true when the OLE object active in place has a window and
  // took the focus. Not built: false.
  bool (*ole_focus_active_object)() = nullptr;
  // A palette message (WM_PALETTECHANGED) passed on to the window of the OLE object active in
  // place. Not built: nothing happens.
  void (*ole_forward_palette_message)(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam) = nullptr;
  // A notification to the plug-ins' clients that asked for it: 0 the palette changed (a change
  // the program caused), 1 a motion step, 2 the timed notification (after every kernel step).
  // Not built: nothing happens.
  void (*notify)(int kind) = nullptr;
  // Milliseconds until the earliest timed notification of a plug-in is due (0: now), 2 ms less
  // with slack; 0xFFFFFFFF when none. Not built: 0xFFFFFFFF.
  uint32_t (*notify_next_due)(int slack) = nullptr;
  // The file name (without folder) of the plug-in file that made a registration, from the file's
  // dictionary as the host's registration lists give it: 0, or non-zero when it cannot be had.
  // Not built: 1, an empty text.
  int (*registration_file_name)(void* file, char* buffer, int size) = nullptr;
  // The scripting plug-ins' objects and handlers. A new object of the plug-in named (its "new"
  // handler is given the arguments): its number, 0 when there is no such plug-in. Not built: 0.
  int32_t (*script_new_object)(const char* plux, int argc, ExprValue* args) = nullptr;
  // The object's "forget" handler is called and the object goes. Not built: nothing happens.
  void (*script_forget_object)(int32_t object) = nullptr;
  // A handler called: kind 1 of an object, 2 of a plug-in (its shared instance), 0 a global
  // handler by its name; *out is the handler's answer (the integer 0 when none). 0, or the
  // failure's code after its report. Not built: -1, *out left as it is.
  int (*script_call)(ExprValue* out, int argc, int kind, const char* plux, const char* handler, int32_t object,
                     ExprValue* args) = nullptr;
  // An external function `name` offered to the global handlers (plux: the plug-in the piece
  // declares as its provider, or null): 1 when taken (called or reported), 0 when it is an
  // ordinary external function. Not built: 0.
  int (*script_global_call)(const char* name, const char* plux, int argc, ExprValue* args, ExprValue* out) = nullptr;
  // The declared argument count of the global handler `name`; -1 when there is none. Not built: -1.
  int (*script_global_args)(const char* name) = nullptr;
  // A course-management operation (1..56) forwarded to the plug-in that serves it; *out stays
  // empty when none does. Not built: *out stays empty.
  void (*cmi_call)(int operation, int argc, ExprValue* args, ExprValue* out) = nullptr;
  // The course-management attempts (0) or objectives (1) list, made on first use and kept until
  // the run is quit; *out is a view of it. Not built: *out is left as it is.
  void (*cmi_list)(int which, ExprValue* out) = nullptr;
  // The run is quit: the cached lists go. Not built: nothing happens.
  void (*cmi_release)() = nullptr;
  // The viewer service's image readers: the bytes of a picture file decoded into out's size,
  // pixels and alpha flag; 0, or 8012 (a format it does not read), 5000 (damaged), 8 (too large),
  // with the reason in `error`. Not built, or no viewer service: 8011.
  int (*image_decode)(const uint8_t* data, uint32_t size, ImportedImage* out, char* error, int error_size) = nullptr;
  // Imported media on the screen through their assets: a stored media holder record of `owner`
  // opened into a live asset media object (0 with *out's placement, natural size and `asset`
  // filled; 2 its media not found, with no asset; else the holder's, the reader's or the
  // asset's error); the asset drawn at a paint; its hit test at a point (1 a hit; a miss or a
  // refusal 0); the asset destroyed. Not built: 8011; nothing; 0; nothing.
  // With `record` (the imported-media display record that will show it), the asset is bound to
  // the record (its callback link and sprite callback made, its capability bits read); once the
  // record is in its list, media_asset_shown tells the binding its member id (an asset with
  // capability bit 0x20 then hears event 14). Not built: nothing.
  int (*media_asset_open)(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out,
                          uint8_t* record) = nullptr;
  void (*media_asset_shown)(uint32_t asset, uint32_t member) = nullptr;
  // A media holder's display building (MediaHolder::make_display): its element's asset made,
  // prepared and bound to the imported-media display record, which is appended to the list when
  // one is given; a failure is answered by the holder's fallback. And an empty imported-media
  // record (no asset: it draws nothing, is never hit, its natural bounds are its rectangle)
  // appended to a list (shown with the middle layer class when `shown`): 0, or 8 when the list
  // cannot take it. Not built: 8011; 8011.
  int (*holder_make_display)(MediaHolder* holder, DisplayMemberList* list, uint8_t* record) = nullptr;
  int (*media_record_empty)(uint8_t* record, DisplayMemberList* list, int shown) = nullptr;
  void (*media_asset_draw)(uint32_t asset, const MediaAssetPaint* paint) = nullptr;
  int (*media_asset_hit)(uint32_t asset, const MediaAssetPaint* paint, int32_t x, int32_t y) = nullptr;
  void (*media_asset_free)(uint32_t asset) = nullptr;
  // The playing sound as an imported-media display object in the sound's private display list:
  // its bytes opened into the viewer's asset (`format` the internal sound format's name or empty:
  // known by its contents), the asset told the play rate (16.16) and count when they are not 1
  // and 1 (a refusal 8008), the record appended (0 with its id in *id, else the error); the
  // record erased and dropped from the list; the asset told a new play rate. Not built: 8011;
  // nothing; nothing.
  int (*sound_display_make)(int32_t icon, const uint8_t* bytes, uint32_t size, const char* format, int32_t rate,
                            int32_t count, uint32_t* id) = nullptr;
  // The same from the sound's holder (MediaHolder::make_display into the private list): 0 with
  // the record's id in *id (a record without asset when the holder's fallback kept one), else the
  // error. Not built: 8011.
  int (*sound_display_holder)(MediaHolder* holder, uint32_t* id) = nullptr;
  // A sound's description read from its asset: the bytes opened into the viewer's asset (as
  // above), whose properties "size", "channelCount", "sampleSize", "sampleRate", "dataRate" and
  // "format" fill *out (the media size is left to the caller): 0, the asset's error, or 8006 for a
  // property the asset does not give. Not built: 8011.
  int (*sound_asset_describe)(int32_t owner, const uint8_t* bytes, uint32_t size, const char* format,
                              SoundDescription* out) = nullptr;
  void (*sound_display_remove)(uint32_t id) = nullptr;
  void (*sound_display_rate)(uint32_t id, int32_t rate) = nullptr;
  // The format name of the viewer service's reader for a file extension (a whole item of a
  // reader's "FileExts" list, without regard to case), or, with `ext` null, for the bytes by
  // their contents: 0 with the name in `out`; 8006 when no reader takes it. Not built, or no
  // viewer service: 8011.
  int (*reader_format)(const char* ext, const uint8_t* data, uint32_t size, char* out, int out_size) = nullptr;
  // A sound's description by its reader (internal 1: the internal sound format): 0, or 8006 when
  // no reader takes it. Not built, or no viewer service: 8011.
  int (*sound_describe)(const uint8_t* data, uint32_t size, int internal, SoundDescription* out) = nullptr;
  // The plug-in objects of media elements (objects of q5w/plux.h, given as void*). A new
  // instance of the class `clsid` (a VuxGuid) answering interface `iid`, one reference for the
  // caller: 0, or the plug-in result of the failure. Not built: kPluxNotBuilt.
  int32_t (*plux_create)(const void* clsid, const void* iid, void** out) = nullptr;
  // The program's error code of a plug-in result. Not built: 8011 for every failure.
  int32_t (*plux_error_code)(int32_t result) = nullptr;
  // The viewer service (a VuxViewer, no reference added); null when none. Not built: null.
  void* (*plux_viewer)() = nullptr;
  // The downloaded-file list's entry of a URL: 0 with a copy of its data (*data the caller's),
  // its size and its local name (empty when none); 8006 when the list has none. Not built: 8006.
  int32_t (*net_cache_data)(const char* url, MemHandle* data, int32_t* size, char* local_name,
                            int32_t name_size) = nullptr;
  // A new entry for the URL (local name may be null) holding a copy of the bytes, unless the URL
  // is already listed: 0; 8006 without a list. Not built: 8006.
  int32_t (*net_cache_store)(const char* url, const char* local_name, const void* data, uint32_t size) = nullptr;
  // The text list of the installed sprite plug-ins (four lines a type, each ended by a carriage
  // return), valid until the next call. Not built: "".
  const char* (*plux_installed_list)() = nullptr;
  // Transition plug-ins. The position (1-based) of the transition named `name` (case ignored) in
  // the plug-in transition table; 0 when none has the name, -1 when the table was never started.
  // Not built: -1.
  int32_t (*transition_find)(const char* name) = nullptr;
  // A run of transition `position` over `area` (left, top, right, bottom) from the source device
  // context (the new picture) to the target (the window `window`), with the stored settings
  // (null: none) and the parameters (smoothness, duration, valid, elapsed, reserved): its instance
  // made, prepared and begun. Null when any of that failed (the change is then shown at once).
  // Not built: null.
  void* (*transition_begin)(int32_t position, uint32_t target_dc, uint32_t source_dc, uint32_t window,
                            const int32_t area[4], const uint8_t* settings, int32_t length, int32_t params[5]) = nullptr;
  // One step of a run: 1 when it is done, 0 to go on, -1 when it failed.
  int (*transition_step)(void* run, int32_t params[5]) = nullptr;
  // The run ends (its End is called) and everything it holds is released.
  void (*transition_end)(void* run, int32_t params[5]) = nullptr;
  // The idle loaded assets of sprite icons under memory pressure: the bytes they hold, the last use
  // (tick) of the oldest (0xFFFFFFFF when none), and unloading the oldest until at least `bytes`
  // are freed (the bytes freed). Not built: 0, 0xFFFFFFFF, 0.
  uint32_t (*asset_cache_total)() = nullptr;
  uint32_t (*asset_cache_oldest)() = nullptr;
  uint32_t (*asset_cache_purge)(uint32_t bytes) = nullptr;
};

// ---- shell: the message loop --------------------------------------------------------------------
struct ShellServices {
  // Handles waiting messages; 2 when the program is closing.
  int (*yield_messages)() = nullptr;
  // Calls script function `id` with `n` values in the window the wizard link names and waits for
  // its reply (the function's result, EvalMessage, IOStatus into `results`): the call's status,
  // or its failure's code (48 without a linked window).
  int (*target_link_call)(int id, int n, const ExprValue* values, ExprValue* results) = nullptr;
  // True while the wizard link names another player window to call.
  bool (*target_linked)() = nullptr;
  // True once a close of the program was requested.
  bool (*close_requested)() = nullptr;
  // Shows message `number` of the message catalogue with a sub-message and an argument text;
  // the button the user chose (0 when no catalogue is built).
  int (*show_message)(int number, int sub_message, const char* text) = nullptr;
  // The dialog framework's hook, offered every message of the catalogue's message dialog first:
  // it keeps the dialog in the child-window registry and gives it the framework's font on
  // double-byte systems. Not built: nothing.
  void (*message_dialog_hook)(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) = nullptr;
  // A world's custom cursors and button types as the file opens, its cursors as it closes.
  void (*world_ui_load)(int slot) = nullptr;
  void (*world_ui_free)(int slot) = nullptr;
  // Asks the program to close (WM_CLOSE to the main window).
  void (*quit_post_close)() = nullptr;
  // The main window's handle value (0 when none).
  uint32_t (*main_window)() = nullptr;
  // Byte order of button records (field layouts 16 and 17).
  SwapItemHook swap_button_record = nullptr;
  SwapItemHook swap_button_record2 = nullptr;
  // Places the presentation window (MoveWindow, ResizeWindow): op 1 puts its client area's
  // top-left corner at (a, b) screen pixels, op 2 makes its client area a by b pixels (the menu
  // bar's height added when it is shown and does not overlay the content). Not built: nothing.
  void (*presentation_window_place)(int op, int32_t a, int32_t b) = nullptr;
  // OldStyleScrollBars (on) and a restart of the piece (off): whether the program's scroll bars
  // take the old style. Not built: nothing.
  void (*scrollbar_old_style)(bool on) = nullptr;
  // Asks the user where a missing file is, with the open-file dialog: kind 1 a piece to jump to,
  // 2 a library, 3 a program or document to start; its name (as the question shows it) and the
  // folder to start in (may be empty). 1 and a new spec of the chosen file, 0 when the user
  // cancels or nobody can be asked (a run without a person and without a scripted answer).
  // Not built: 0.
  int (*locate_file)(int kind, const char* name, const char* folder, FileSpec** out) = nullptr;
  // The presentation window maximised so that an always-on-top task bar stays visible (on), or
  // shown normal again (off). Not built: nothing happens.
  void (*window_taskbar)(int on) = nullptr;
  // A cover window over the given window (a handle value) that hides its redrawing until the
  // caller destroys it; its handle value, 0 when none. Not built: 0.
  uint32_t (*cover_window)(uint32_t window) = nullptr;
  // The routine `entry` of an external function's library (found along the search path, loaded
  // once and kept until the piece closes); null when the library or the entry is missing, each
  // reported with its message. Not built: null.
  void* (*extfn_entry)(FileSpec* library, const char* entry) = nullptr;
  // The entry `name` ("#1" the alias list, else a function's name) of the description the
  // library carries, loading the library silently when needed: its size (at most `size` bytes
  // copied), -1 when the library or the entry is missing. Not built: -1.
  int (*extfn_resource)(FileSpec* library, const char* name, uint8_t* out, uint32_t size) = nullptr;
  // The routine `entry` of the library file `file` that a function's description names instead
  // of its declared library (looked up beside it, loaded once); null, reported as a missing entry
  // point, when either is missing. Not built: null.
  void* (*extfn_entry_in)(FileSpec* declared, const char* file, const char* entry) = nullptr;
  // Frees every library of external functions (the piece closes). Not built: nothing.
  void (*extfn_unload_all)() = nullptr;
  // OLE for the piece just opened, when it holds OLE objects: 1 when OLE runs or is not needed,
  // 0 when it stays off (the user was told). Not built: 1.
  int (*ole_start)() = nullptr;
};

const StorageServices& storage_services();
const ScriptServices& script_services();
const EngineServices& engine_services();
const PresentationServices& presentation_services();
const MediaServices& media_services();
const PluginServices& plugin_services();
const ShellServices& shell_services();

// Installs a subsystem's table (null entries keep their "not built" default). Tests that install
// fakes copy the current table, change entries, install it, and install the copy again after.
void services_install(const StorageServices& s);
void services_install(const ScriptServices& s);
void services_install(const EngineServices& s);
void services_install(const PresentationServices& s);
void services_install(const MediaServices& s);
void services_install(const PluginServices& s);
void services_install(const ShellServices& s);
// Puts every table back to its "not built" defaults (shutdown, tests).
void services_reset_all();

// The engine's registers, as the interpreter reads them.
inline const EngineRegisters& engine_registers() { return *engine_services().registers; }
