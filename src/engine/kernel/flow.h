// The kernel of the flowline engine: the state machine that walks the icon tree of the open piece
// one step at a time, the executor table by icon kind, the single pending kernel request, calls,
// returns and jumps inside the piece, and the icon log.
//
// Owns: the kernel registers (current icon, kind, state, call depth, current decision,
// interaction and framework), the context icon, the suspended flag (in the engine registers of
// the services table), the pending `KernelRequest`, the call stack, the jump operation queue and
// the jump context, the icon log, the resume and course-tracking switches.
// Promises:
//  - one `flow_step` does the work of one state; executors never step the kernel themselves;
//  - at most one request is pending (the first wins); a request posted during a step runs at the
//    end of that step, never nested;
//  - call entries and jump operations read back from the user records are checked (operation
//    codes, icons that exist in the piece) before they are used; a jump is planned whole before
//    any of it runs, and a plan that cannot be built leaves the flow as it was;
//  - nothing in the kernel's stored block is used as a pointer or a function: the request slot is
//    stored as four 32-bit fields with the callback as 0 and is never honoured on restore.
#pragma once

#include <cstdint>

#include "script/vars/var_module.h"

// Icon kinds.
enum IconKind : int {
  kKindDisplay = 1, kKindMotion = 2, kKindErase = 3, kKindInteraction = 4, kKindDecision = 5,
  kKindMap = 6, kKindWait = 7, kKindCalc = 8, kKindMovie = 9, kKindSound = 10, kKindVideo = 11,
  kKindFramework = 12, kKindNavigate = 13, kKindSprite = 14, kKindKnowledge = 15,
};

// Kernel states.
enum FlowState : int32_t {
  kStEnter = 0, kStLeave = 1, kStWaiting = 2, kStDrag = 3, kStExecute = 4, kStPause = 5,
  kStLeaveAfterPause = 6, kStEnded = 7, kStHalted = 8, kStSyncWait = 9, kStSoundWait = 10,
};

// Flow message codes.
enum FlowCode : int32_t {
  kMsgEnter = 0, kMsgLeave = 1, kMsgContinueAfterChild = 2, kMsgChildEntered = 3,
  kMsgEnterOnJump = 5, kMsgLeaveOnJump = 6, kMsgClick = 7, kMsgKey = 8, kMsgSuspendForCall = 9,
  kMsgResumeAfterCall = 10, kMsgContinue = 11, kMsgChildLeft = 12, kMsgPaneLeft = 13,
  kMsgCallLeaves = 14, kMsgCallEnters = 15,
};

struct FlowMessage {
  int32_t code = 0;
  int32_t icon = 0;
  int32_t argument = 0;  // child or argument icon (codes 3, 12, 13)
  int32_t click_x = 0, click_y = 0;
  int32_t click_extra = 0;
  int16_t click_extra2 = 0;
  int32_t key = 0;     // code 8: the key record word
  uint16_t flags = 0;  // code 3
};

// An executor of one icon kind; answers the message's 32-bit result.
using FlowExecutor = int32_t (*)(const FlowMessage& m);
// Installs the executor of a kind (1..15); null empties the entry. Answers the previous one.
FlowExecutor flow_register_executor(int kind, FlowExecutor fn);
FlowExecutor flow_executor(int kind);

// The kernel registers, in their stored order (24 bytes when stored).
struct KernelRegisters {
  int32_t icon = 0;
  int16_t kind = 0;
  int32_t state = 0;
  int16_t depth = 0;
  int32_t decision = 0;
  int32_t interaction = 0;
  int32_t framework = 0;
};
inline constexpr int kRegistersBytes = 24;
void registers_store(const KernelRegisters& r, uint8_t out[kRegistersBytes]);
KernelRegisters registers_load(const uint8_t in[kRegistersBytes]);

KernelRegisters& flow_regs();
int32_t flow_context_icon();
void flow_set_context_icon(int32_t icon);

// ---- the pending request --------------------------------------------------------------------------
using KernelCallback = void (*)(int32_t argument);
enum KernelRequestKind : int32_t { kReqGoTo = 1, kReqQuit = 2, kReqRestart = 3, kReqCallback = 5 };
struct KernelRequest {
  int32_t kind = 0;
  int32_t icon = 0;
  KernelCallback callback = nullptr;
  int32_t argument = 0;
};
void flow_post_request(int32_t kind, int32_t icon, KernelCallback callback, int32_t argument);
const KernelRequest& flow_pending_request();

// ---- stepping -------------------------------------------------------------------------------------
// 0 when the step did work, 1 when the kernel is idle.
int flow_step();
int32_t flow_send_msg(const FlowMessage& m);
int32_t flow_send(int32_t code, int32_t icon, int32_t argument = 0, uint16_t flags = 0);
void flow_enter_child(int32_t container, int32_t child, int flags);
// Makes an icon current (kind re-read, context icon) in the given state.
void flow_make_current(int32_t icon, int32_t state);

void flow_halt();
void flow_pause_for_drag();
int flow_resume_from_drag();
void flow_sync_wait();
int flow_sync_resume();
void flow_wait_sound();
int flow_sound_done();
void flow_begin_pause(int32_t icon);
// A run taken back from the user records while an icon pauses before leaving: its Continue
// button is there again.
void flow_restored();
int flow_end_pause(int force);

// Input routing: message 7 (click) or 8 (key) to the current icon, only in state 2.
int32_t flow_send_wait_input(const FlowMessage* click, int32_t key);
int flow_send_halt_key(int32_t key);

bool flow_is_busy();
bool flow_accepts_input();
bool flow_is_ended();
int32_t flow_current_interaction();
int32_t flow_current_decision();
int32_t flow_current_framework();
bool flow_resume_enabled();
void flow_resume_set(int on);
// The resume calculation icon (its number in the current piece; 0 none), kept with the run: set
// only to a calculation icon of the piece that does not lie in a library; the icon's kind answers
// (0 when refused). `resume_icon_run` runs its calculation when there is one.
int resume_icon_get();
int resume_icon_set(int32_t icon);
void resume_icon_run();
int flow_course_tracking_on();
void flow_course_tracking_set(int on);
bool flow_suspended();
void flow_set_suspended(bool on);
void flow_reset();

// The decision's wait for a click or key (repeat kind 4).
void flow_click_or_key_arm(bool on);
bool flow_click_or_key_arrived();
// The first-input step of the click and key chains: a click or key that nothing before it used
// is taken when a decision waits for one (true), else left to the steps after it.
bool flow_first_input();
void flow_click_or_key_note();

// True when a is b or lies below b.
bool icon_at_or_below(int32_t a, int32_t b);
bool icon_is_container(int32_t icon);
// Runs the icon's attached calculation (header bit 20 and property 1001), then settles tracking.
void icon_run_calc(int32_t icon);
// The icon's compiled expression in property `tag`, evaluated for it; 1000 when absent.
int icon_expr_eval(int32_t icon, int tag, struct ExprValue* out);
// The icon's expression as an integer / real / truth; `fallback` when absent or failing.
int32_t icon_expr_int(int32_t icon, int tag, int32_t fallback);
double icon_expr_real(int32_t icon, int tag, double fallback);
bool icon_has_field(int32_t icon, int tag);

// ---- calls, returns and jumps ---------------------------------------------------------------------
inline constexpr int kCallEntryBytes = 36;
struct CallEntry {
  KernelRegisters regs;
  int32_t interaction = 0;  // the called icon's parent when an interaction
  int32_t matched = 0;      // that interaction's matched response at the call
  int32_t called = 0;
};
void flow_call_icon(int32_t icon, int flag);
void flow_push_call(int32_t icon, int32_t parent);
int flow_return(int32_t icon);
void flow_return_to_container(int32_t icon);
int32_t flow_call_stack_at(int n, int32_t* called);
int32_t flow_is_called(int32_t icon);
bool flow_call_running(int32_t icon);
int flow_release_wait(int32_t icon);
int flow_resume_wait(int32_t icon);  // the waiting icon goes on with what it does next
void flow_cross_path(int32_t from, int32_t to);
void flow_jump(int32_t target, int flags);
void flow_request_goto(int32_t icon);
void flow_call_page(int32_t page);
void flow_exit_framework(int32_t framework);
int flow_enter_entry_pane(int32_t framework);
int call_depth();
const CallEntry* call_entry(int n);  // 1-based, null outside

struct JumpContext {
  int32_t icon = 0, argument = 0, flags = 0;
};
JumpContext& flow_jump_context();

struct JumpOp {
  int32_t op = 0, icon = 0, state = 0, argument = 0;
  int16_t flags = 0;
};
inline constexpr int kJumpOpBytes = 18;
void jumpop_begin(int keep);
void jumpop_push(int32_t op, int32_t icon, int32_t state, int32_t argument, int16_t flags);
void jumpop_run_all();
int jumpop_count();

// Call-chain text, one line per entry ended by CR.
void flow_call_chain_text(struct ExprValue* out);

// ---- icon log -------------------------------------------------------------------------------------
void icon_log_set_size(int n);
int icon_log_size();
void icon_log_add(int32_t icon);
int32_t icon_log_entry(int n);

// ---- module handlers of the kernel (slot 1) and the jump queue (slot 20) --------------------------
int kernel_module(ModuleRequest* req);
int jumpop_module(ModuleRequest* req);
// Call stack and icon log blocks (kernel module internals).
int call_stack_fresh();
int call_stack_save();
int call_stack_restore(uint16_t block);
void call_stack_release(bool purge);
uint16_t call_stack_block();
int icon_log_save();
int icon_log_restore(uint16_t block, int size, int position, int wrapped);
void icon_log_release(bool purge);
struct IconLogState {
  int size, position, wrapped;
  uint16_t block;
};
IconLogState icon_log_state();
