// The kernel state machine (see flow.h): registers, the pending request, the step and the kernel's
// own module block.
#include "engine/kernel/flow.h"

#include <cstring>
#include <vector>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "engine/kernel/trace.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "script/lang/expr.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// One entry per icon kind, 0 to 15, filled only by flow_register_executor. That function refuses
// kind 0 and kKindCalc, so a message sent to a calculation icon finds no executor and answers 0.
FlowExecutor g_exec[16] = {};
KernelRegisters g_regs;
// Follows g_regs.icon in flow_make_current, but flow_set_context_icon can move it alone.
// flow_enter_child and flow_begin_pause read the old value before overwriting it, to decide
// whether the icon being left gets event 16.
int32_t g_context = 0;
// A single slot, not a queue; kind 0 means it is empty.
KernelRequest g_request;
int32_t g_resume_switch = 0;
int32_t g_tracking_switch = 0;
// A one-shot latch: an arrival is recorded only while armed, and both arming and disarming clear
// an earlier arrival.
int32_t g_click_armed = 0, g_click_arrived = 0;
// Only the icon's number, with 0 for none; resume_icon_run builds the full id again with slot 1.
uint16_t g_calc_icon = 0;

constexpr uint32_t kPropResume = 0x2000308;
constexpr uint32_t kPropTracking = 0x20a0102;
constexpr uint32_t kPropPause = 0x4;           // computed: may pause before leaving
constexpr uint32_t kPropPerpetual = 0x1000102;
constexpr uint32_t kPropHasCalc = 0x1;         // computed: header bit 20
constexpr uint16_t kTagAttachedCalc = 1001;
// Size of the resume block. The registers come last, at offset 66, and take 24 bytes: 66 + 24 =
// 90.
constexpr int kKernelBlock = 90;

bool is_container_kind(int k) { return k == kKindInteraction || k == kKindDecision || k == kKindFramework; }

// Each container kind has its own register, so entering a decision inside an interaction leaves
// the interaction register as it was. Other kinds change nothing.
void set_current_container(int32_t icon, int kind) {
  int32_t* reg = nullptr;
  int event = 0;
  if (kind == kKindInteraction) reg = &g_regs.interaction, event = 12;
  else if (kind == kKindDecision) reg = &g_regs.decision, event = 14;
  else if (kind == kKindFramework) reg = &g_regs.framework, event = 18;
  if (!reg) return;
  // The event is sent only on a real change, so coming back to the same container after one of its
  // children does not report it again.
  if (*reg != icon) {
    *reg = icon;
    track_notify(event, icon);
  }
}

void run_request() {
  const KernelRequest r = g_request;
  // The slot is emptied before the action runs. flow_post_request drops a request while one is
  // pending, so an action that posts a follow-up needs the slot free.
  g_request = KernelRequest{};
  switch (r.kind) {
    case kReqGoTo: {
      const int32_t p = int32_t(node_parent(NodeId(r.icon)));
      if (node_type(NodeId(p)) == kKindInteraction && node_get_prop(NodeId(r.icon), 0x1000430) == 3)
        flow_call_icon(r.icon, 1);
      else
        flow_jump(r.icon, 3);
      break;
    }
    case kReqQuit:
      ex_quit(0, 0);
      break;
    case kReqRestart:
      ex_restart();
      break;
    case kReqCallback:
      if (r.callback) r.callback(r.argument);
      break;
    default:
      break;
  }
}

// Asked only for icons that have kPropPause. The root never pauses and a direct child of a
// decision may always do so. Of the rest only interactions qualify, when they have no children or
// at least one child that is not perpetual: with three perpetual children the answer is false, and
// if one of them has the property at 0 it is true.
bool may_pause(int32_t icon) {
  if (node_number(NodeId(icon)) == 1) return false;
  const NodeId p = node_parent(NodeId(icon));
  if (node_type(p) == kKindDecision) return true;
  if (node_type(NodeId(icon)) != kKindInteraction) return false;
  const NodeChildren children{NodeId(icon)};
  if (children.empty()) return true;
  for (const NodeId c : children)
    if (node_get_prop(c, kPropPerpetual) == 0) return true;
  return false;
}

void idle_calls() {
  // The display objects' idle message, then the plug-ins' timed notification.
  presentation_services().objects_idle();
  plugin_services().notify(2);
}

int step_enter() {
  const int32_t icon = g_regs.icon;
  const int kind = g_regs.kind;
  if (icon_log_size()) icon_log_add(icon);
  if (runword(icon) & kRwNotify) track_notify(16, icon);
  trace_enter(icon);
  // The next state is set before calculations and executors run, so a wait or a jump they start
  // overrides it and is not overwritten afterwards.
  g_regs.state = kStExecute;
  if (is_container_kind(kind)) {
    // A container takes its number from seq_next, while the other kinds below are given the
    // present value of the counter.
    seq_set_bits(icon, seq_next());
    set_current_container(icon, kind);
    flow_send(kMsgEnter, icon);
    // The executor may have changed the state while handling kMsgEnter. Setting it again lets the
    // test after the next message see only what that message did.
    g_regs.state = kStExecute;
    flow_send(kMsgContinueAfterChild, icon);
    // A container that began a drag, sync or sound wait here is left on the next step instead of
    // staying in the wait.
    if (g_regs.state == kStDrag || g_regs.state == kStSyncWait || g_regs.state == kStSoundWait)
      g_regs.state = kStLeave;
    return 0;
  }
  if (kind == kKindSound) {
    // The stored number is capped at 511, the largest sequence number: a counter of 512 would be
    // stored as 511.
    seq_set_bits(icon, seq_counter() > kSeqMax ? kSeqMax : seq_counter());
    // A sound icon that waits for the sound now playing runs its calculation when that sound ends.
    if (media_services().sound_is_playing() && node_get_prop(NodeId(icon), 0x2020308)) {
      // flow_sound_done acts only in kStSoundWait, so the state is set before the wait is handed
      // to the media services. The icon's calculation is not run on this path.
      flow_wait_sound();
      media_services().sound_wait_after(icon);
      return 0;
    }
    icon_run_calc(icon);
    return 0;
  }
  // A path with erase mode 3 and a run count above 1 keeps the sequence number it already has, so
  // its display stays under the earlier number. Every other icon reaching this point is numbered
  // afresh.
  const bool keep = node_is_path(NodeId(icon)) && icon_erase_mode(icon) == 3 && runword_count(icon) > 1;
  if (!keep) seq_set_bits(icon, seq_counter() > kSeqMax ? kSeqMax : seq_counter());
  icon_run_calc(icon);
  return 0;
}

int step_execute() {
  // Leaving is the default, set before the message so that an executor can replace it with a wait,
  // a pause or a halt. A calculation icon gets no message, since its code already ran in
  // step_enter, and so goes straight on to leaving.
  g_regs.state = kStLeave;
  if (is_container_kind(g_regs.kind))
    flow_send(kMsgContinue, g_regs.icon);
  else if (g_regs.kind != kKindCalc)
    flow_send(kMsgEnter, g_regs.icon);
  return 0;
}

int step_leave_after_pause() {
  const int32_t icon = g_regs.icon;
  const int kind = g_regs.kind;
  if (is_container_kind(kind)) {
    // The container's pending erases are handled before its executor hears kMsgLeave.
    erase_leaving(icon, 2);
    flow_send(kMsgLeave, icon);
  }
  // Icon number 1 is the root and has nothing to return to, so the program ends here. The result 1
  // tells the caller that no further step is due now.
  if (node_number(NodeId(icon)) == 1) {
    g_regs.state = kStEnded;
    return 1;
  }
  const int32_t p = int32_t(node_parent(NodeId(icon)));
  const int pk = node_type(NodeId(p));
  // These parents choose what runs next, so they are told when a child finishes. Under any other
  // parent, and for framework children outside list 2, the next sibling simply follows.
  const bool awaits = pk == kKindInteraction || pk == kKindDecision ||
                      (pk == kKindFramework && node_child_list_of(NodeId(p), NodeId(icon)) == 2);
  int result = 0;
  bool done = false;
  if (awaits) {
    erase_note_path(p, icon);
    // Answer 3 halts with the child still current; the parent is neither made current nor asked to
    // continue.
    if (flow_send(kMsgChildLeft, p, icon) == 3) {
      g_regs.state = kStHalted;
      result = 1;
    } else {
      // The parent is current and in kStExecute before it is asked to continue, so a state its
      // executor sets is kept. Only two are then changed: a drag becomes leaving and a sync wait
      // becomes executing. Unlike in step_enter, a sound wait stays.
      flow_make_current(p, kStExecute);
      set_current_container(p, pk);
      flow_send(kMsgContinueAfterChild, p);
      if (g_regs.state == kStDrag) g_regs.state = kStLeave;
      else if (g_regs.state == kStSyncWait) g_regs.state = kStExecute;
    }
    done = true;
  } else if (const NodeId next = node_next_sibling(NodeId(icon))) {
    flow_make_current(int32_t(next), kStEnter);
    done = true;
  } else if (pk == kKindFramework) {
    // The last child of a framework, outside list 2, has finished. Answers 1, 2 and 3 return at
    // once and skip the closing notification and clock call below. Any other answer makes the
    // framework current, as for an ordinary parent.
    const int32_t a = flow_send(kMsgPaneLeft, p, icon);
    if (a == 1) return 0;
    if (a == 2) {
      jumpop_run_all();
      return 0;
    }
    if (a == 3) {
      g_regs.state = kStHalted;
      return 1;
    }
  }
  if (!done) {
    // The parent takes over the state of its last child. A last icon in kStLeave inside a map
    // makes the map current in kStLeave, so the next step leaves the map too, and the run climbs
    // one level per step.
    const int32_t state = g_regs.state;
    flow_make_current(p, state);
  }
  if (runword(icon) & kRwNotify) track_notify(16, icon);
  if (kind == kKindMap || kind == kKindWait || kind == kKindCalc || kind == kKindKnowledge)
    clock_end_pause(2, kind, icon);
  return result;
}

int step_leave() {
  const int32_t icon = g_regs.icon;
  // The visited mark and event 2 belong to this half of leaving, before any pause. When the pause
  // ends, the run goes on in step_leave_after_pause, so they are not repeated.
  runword_update(icon, 0, kRwVisited);
  track_notify(2, icon);
  // Returning 1 stops here in kStPause until flow_end_pause moves the state on.
  if (node_get_prop(NodeId(icon), kPropPause) && may_pause(icon)) {
    flow_begin_pause(icon);
    return 1;
  }
  return step_leave_after_pause();
}

int step_state() {
  // Result 0 means the machine can step again at once, 1 that it has nothing to do for now. Idle
  // calls are made only when no key is queued, and not at all during drag, sync and sound waits.
  switch (g_regs.state) {
    case kStEnter: return step_enter();
    case kStExecute: return step_execute();
    case kStLeave: return step_leave();
    case kStLeaveAfterPause: return step_leave_after_pause();
    case kStWaiting:
      // A waiting decision is driven by steps rather than by input: it gets kMsgContinue on each
      // one. flow_is_busy counts this case as busy for the same reason.
      if (g_regs.kind == kKindDecision) {
        flow_send(kMsgContinue, g_regs.icon);
        return 0;
      }
      [[fallthrough]];
    case kStPause:
    case kStEnded:
    case kStHalted:
      if (!key_queue_waiting()) idle_calls();
      return 1;
    case kStDrag:
    case kStSyncWait:
    case kStSoundWait:
      return 1;
    default:
      if (!key_queue_waiting()) idle_calls();
      return 1;
  }
}

}  // namespace

// ---- executors ------------------------------------------------------------------------------------
FlowExecutor flow_register_executor(int kind, FlowExecutor fn) {
  // A null result does not prove refusal, because it is also what an accepted kind returns when
  // its entry was empty. Otherwise the previous executor comes back, so a caller can put it back
  // later.
  if (kind < 1 || kind > 15 || kind == kKindCalc) return nullptr;
  FlowExecutor old = g_exec[kind];
  g_exec[kind] = fn;
  return old;
}

FlowExecutor flow_executor(int kind) { return kind >= 0 && kind < 16 ? g_exec[kind] : nullptr; }

int32_t flow_send_msg(const FlowMessage& m) {
  const FlowExecutor e = flow_executor(node_type(NodeId(m.icon)));
  return e ? e(m) : 0;
}

int32_t flow_send(int32_t code, int32_t icon, int32_t argument, uint16_t flags) {
  FlowMessage m;
  m.code = code;
  m.icon = icon;
  m.argument = argument;
  m.flags = flags;
  return flow_send_msg(m);
}

// ---- registers ------------------------------------------------------------------------------------
void registers_store(const KernelRegisters& r, uint8_t out[kRegistersBytes]) {
  // Fields are packed without padding: the kind takes two bytes at 4, so the state starts at 6.
  // registers_load must use the same offsets, as this layout is what the resume block holds.
  le::put32(out + 0, uint32_t(r.icon));
  le::put16(out + 4, uint16_t(r.kind));
  le::put32(out + 6, uint32_t(r.state));
  le::put16(out + 10, uint16_t(r.depth));
  le::put32(out + 12, uint32_t(r.decision));
  le::put32(out + 16, uint32_t(r.interaction));
  le::put32(out + 20, uint32_t(r.framework));
}

KernelRegisters registers_load(const uint8_t in[kRegistersBytes]) {
  KernelRegisters r;
  r.icon = le::i32(in + 0);
  r.kind = le::i16(in + 4);
  r.state = le::i32(in + 6);
  r.depth = le::i16(in + 10);
  r.decision = le::i32(in + 12);
  r.interaction = le::i32(in + 16);
  r.framework = le::i32(in + 20);
  return r;
}

KernelRegisters& flow_regs() { return g_regs; }
int32_t flow_context_icon() { return g_context; }
void flow_set_context_icon(int32_t icon) { g_context = icon; }

// Changes only the position. The container registers and event 16 are left to the caller, as
// step_leave_after_pause does with set_current_container.
void flow_make_current(int32_t icon, int32_t state) {
  g_regs.icon = icon;
  g_regs.kind = int16_t(node_type(NodeId(icon)));
  g_regs.state = state;
  g_context = icon;
}

// ---- requests -------------------------------------------------------------------------------------
void flow_post_request(int32_t kind, int32_t icon, KernelCallback callback, int32_t argument) {
  if (g_request.kind != 0) return;  // the first request wins
  g_request = KernelRequest{kind, icon, callback, argument};
}

const KernelRequest& flow_pending_request() { return g_request; }

// ---- the step -------------------------------------------------------------------------------------
int flow_step() {
  if (track_settle_requested()) track_settle();
  // A pending request is served before the state is looked at and uses up the whole step.
  if (g_request.kind) {
    run_request();
    return 0;
  }
  const int r = step_state();
  // A request posted during the step runs at once only if the step returned 0. After a 1 it stays
  // pending for the next call, and flow_is_busy reports it meanwhile.
  if (r == 0 && g_request.kind) run_request();
  return r;
}

void flow_enter_child(int32_t container, int32_t child, int flags) {
  uint16_t mflags = 0;
  // The caller's bits are mapped to message bits in reverse order: 1 becomes 0x4, 2 stays 0x2 and
  // 4 becomes 0x1. Flags 3 therefore send 0x6. Bit 1 also erases at level 1 before the container
  // hears of the child.
  if (flags & 1) {
    mflags |= 0x4;
    erase_leaving(container, 1);
  }
  if (flags & 2) mflags |= 0x2;
  if (flags & 4) mflags |= 0x1;
  flow_send(kMsgChildEntered, container, child, mflags);
  const int32_t previous = g_context;
  g_regs.icon = child;
  g_regs.kind = int16_t(node_type(NodeId(child)));
  g_regs.state = kStEnter;
  g_context = child;
  // Moving deeper is not leaving: going from an interaction into its own path sends nothing. Event
  // 16 goes out only when the child lies outside the previous icon.
  if (previous && !icon_at_or_below(child, previous) && (runword(previous) & kRwNotify)) track_notify(16, previous);
}

void flow_halt() { g_regs.state = kStHalted; }
void flow_pause_for_drag() { g_regs.state = kStDrag; }
int flow_resume_from_drag() {
  // Each of the three resume functions acts only in its own wait state and returns 0 otherwise, so
  // a late or repeated call cannot disturb a run that has moved on.
  if (g_regs.state != kStDrag) return 0;
  g_regs.state = kStExecute;
  return 1;
}
void flow_sync_wait() { g_regs.state = kStSyncWait; }
int flow_sync_resume() {
  if (g_regs.state != kStSyncWait) return 0;
  g_regs.state = kStExecute;
  return 1;
}
void flow_wait_sound() { g_regs.state = kStSoundWait; }
int flow_sound_done() {
  if (g_regs.state != kStSoundWait) return 0;
  g_regs.state = kStExecute;
  return 1;
}

namespace {

// The pause shows the Continue button, unless the icon is an interaction whose option says not;
// any pause also ends on a click or a key.
void pause_show_continue(int32_t icon) {
  if (node_type(NodeId(icon)) != kKindInteraction || node_get_prop(NodeId(icon), 0x2080780))
    button_create(icon, kButtonContinue, true);
}

}  // namespace

void flow_begin_pause(int32_t icon) {
  const int32_t previous = g_context;
  g_regs.state = kStPause;
  g_regs.icon = icon;
  g_regs.kind = int16_t(node_type(NodeId(icon)));
  g_context = icon;
  // When the pause falls outside the previous context, both the icon left and the icon paused on
  // are notified, each only if its own kRwNotify bit is set.
  if (previous && !icon_at_or_below(icon, previous)) {
    if (runword(previous) & kRwNotify) track_notify(16, previous);
    if (runword(icon) & kRwNotify) track_notify(16, icon);
  }
  pause_show_continue(icon);
}

void flow_restored() {
  // The resume block brings back the pause state but not its button, so the button is created
  // again.
  if (g_regs.state == kStPause) pause_show_continue(g_regs.icon);
}

int flow_end_pause(int force) {
  (void)force;
  // A second click or key finds the state already changed and returns 0, so one pause is ended
  // only once.
  if (g_regs.state != kStPause) return 0;
  g_regs.state = kStLeaveAfterPause;
  button_erase(g_regs.icon, kButtonContinue);
  return 1;
}

int32_t flow_send_wait_input(const FlowMessage* click, int32_t key) {
  if (g_regs.state != kStWaiting) return 0;
  FlowMessage m;
  if (click) m = *click;
  // The icon and code of a copied click are replaced, so the caller need not fill them in. When a
  // click is given, the key is ignored.
  m.icon = g_regs.icon;
  if (click) {
    m.code = kMsgClick;
  } else {
    m.code = kMsgKey;
    m.key = key;
  }
  return flow_send_msg(m);
}

int flow_send_halt_key(int32_t key) {
  if (g_regs.state != kStHalted) return 0;
  FlowMessage m;
  m.code = kMsgKey;
  m.icon = g_regs.icon;
  m.key = key;
  flow_send_msg(m);
  // Reports that the key was delivered, whatever the executor answered.
  return 1;
}

// ---- queries --------------------------------------------------------------------------------------
bool flow_is_busy() {
  if (flow_suspended() || !presentation_window()) return false;
  if (g_request.kind) return true;
  const int32_t s = g_regs.state;
  return s == kStEnter || s == kStLeave || s == kStExecute || s == kStLeaveAfterPause ||
         (s == kStWaiting && g_regs.kind == kKindDecision);
}

bool flow_accepts_input() {
  const int32_t s = g_regs.state;
  // A sound wait is not in this list, so input is still accepted during it.
  return s != kStDrag && s != kStExecute && s != kStSyncWait;
}

bool flow_is_ended() { return g_regs.state == kStEnded; }
int32_t flow_current_interaction() { return g_regs.interaction; }
int32_t flow_current_decision() { return g_regs.decision; }
int32_t flow_current_framework() { return g_regs.framework; }

bool flow_resume_enabled() {
  return g_resume_switch != 0 && node_get_prop(node_id(1, 1), kPropResume) != 0;
}

void flow_resume_set(int on) {
  if (!node_get_prop(node_id(1, 1), kPropResume)) return;
  // Any nonzero value counts as on, so setting 5 over 1 is no change and posts nothing.
  if ((g_resume_switch != 0) == (on != 0)) return;
  g_resume_switch = on ? 1 : 0;
  // Switching off posts the save as a callback, so it runs from a kernel step and not inside the
  // caller.
  if (!on) flow_post_request(kReqCallback, 0, [](int32_t) { (void)ex_save_resume(1); }, 0);
}

int resume_icon_get() { return g_calc_icon; }

int resume_icon_set(int32_t icon) {
  const NodeId n(static_cast<uint32_t>(icon));
  if (!node_number(n) || !node_is_valid(n)) return 0;
  const int kind = node_type(n);
  // Only a calculation icon in slot 1 that does not lie below icon 2 is remembered. The kind is
  // returned either way, so getting kKindCalc back does not prove that the icon was stored.
  if (kind != kKindCalc || node_slot(n) != 1 || node_is_descendant(n, node_id(1, 2))) return kind;
  g_calc_icon = uint16_t(node_number(n));
  return kind;
}

void resume_icon_run() {
  if (!g_calc_icon) return;
  const NodeId n = node_id(1, g_calc_icon);
  // Checked again at run time, because the icon may have been removed or its number may now belong
  // to another kind since it was set.
  if (node_is_valid(n) && node_type(n) == kKindCalc) icon_run_calc(int32_t(n));
}

int flow_course_tracking_on() { return g_tracking_switch; }
void flow_course_tracking_set(int on) { g_tracking_switch = on; }

bool flow_suspended() { return engine_suspended(); }
void flow_set_suspended(bool on) { engine_suspended_set(on); }

void flow_click_or_key_arm(bool on) {
  g_click_armed = on ? 1 : 0;
  g_click_arrived = 0;
}
bool flow_click_or_key_arrived() { return g_click_arrived != 0; }
void flow_click_or_key_note() {
  if (g_click_armed) g_click_arrived = 1;
}
bool flow_first_input() {
  // True once per arming: the first call marks the input as arrived, and later calls return false
  // until the latch is armed again.
  if (!g_click_armed || g_click_arrived) return false;
  g_click_arrived = 1;
  return true;
}

void flow_reset() {
  flow_set_suspended(false);
  g_request = KernelRequest{};
  const int32_t root = int32_t(node_id(1, 1));
  // Cleared as a whole first, because flow_make_current sets only icon, kind and state; the old
  // container registers and depth would otherwise survive.
  g_regs = KernelRegisters{};
  flow_make_current(root, kStEnter);
  g_resume_switch = node_get_prop(NodeId(root), kPropResume);
  flow_jump_context() = JumpContext{};
  g_tracking_switch = node_get_prop(NodeId(root), kPropTracking);
  pending_erase_set(0, 0, 0);
  g_click_armed = g_click_arrived = 0;
  key_queue_flush();
}

// ---- icons ----------------------------------------------------------------------------------------
bool icon_at_or_below(int32_t a, int32_t b) {
  // Id 0 stands for no icon and matches nothing, not even another 0.
  if (!a || !b) return false;
  return a == b || node_is_descendant(NodeId(a), NodeId(b));
}

bool icon_is_container(int32_t icon) { return is_container_kind(node_type(NodeId(icon))); }

void icon_run_calc(int32_t icon) {
  if (!node_get_prop(NodeId(icon), kPropHasCalc)) return;
  // A calculation icon linked to a library runs the library icon's calculation (nothing while
  // the link is unresolved).
  const int32_t source = node_type(NodeId(icon)) == kKindCalc ? resolve_linked_icon(icon) : icon;
  // Only the code is taken from the source icon. The evaluation below still gets the linking icon,
  // so the library's calculation runs on that icon's behalf.
  if (!source) return;
  uint16_t len = 0;
  void* data = node_prop_lock(NodeId(source), kTagAttachedCalc, &len);
  if (!data) return;
  // The block is copied: the calculation may change the property block it lies in.
  std::vector<uint8_t> code(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
  node_prop_unlock(NodeId(source), kTagAttachedCalc, 0, data);
  // Each calculation starts with a clear error state (one that left the piece, flow moved,
  // ends only its own run).
  ExprValue result;
  (void)value_eval_code(icon, code.data(), uint32_t(code.size()), &result, 1);
  value_free(&result);
  // Tracking work raised by the calculation is settled before the caller goes on.
  track_settle();
}

int icon_expr_eval(int32_t icon, int tag, ExprValue* out) {
  *out = ExprValue{};
  uint16_t len = 0;
  void* data = node_prop_lock(NodeId(icon), uint16_t(tag), &len);
  // The result was reset first, so callers may free it after this error as after any other.
  if (!data) return 1000;
  std::vector<uint8_t> code(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
  node_prop_unlock(NodeId(icon), uint16_t(tag), 0, data);
  return value_eval_code(icon, code.data(), uint32_t(code.size()), out, 0);
}

bool icon_has_field(int32_t icon, int tag) {
  uint16_t len = 0;
  void* data = node_prop_lock(NodeId(icon), uint16_t(tag), &len);
  if (!data) return false;
  // Each successful lock needs its unlock, even when only the field's presence was asked for.
  node_prop_unlock(NodeId(icon), uint16_t(tag), 0, data);
  return true;
}

double icon_expr_real(int32_t icon, int tag, double fallback) {
  ExprValue v;
  // A missing field, a failed evaluation and a failed conversion all give the fallback, and the
  // value is freed on each of these paths. icon_expr_int follows the same pattern.
  if (icon_expr_eval(icon, tag, &v) != 0) {
    value_free(&v);
    return fallback;
  }
  double r = fallback;
  if (value_convert(&v, VT_REAL) == VT_REAL) r = value_real(&v);
  value_free(&v);
  return r;
}

int32_t icon_expr_int(int32_t icon, int tag, int32_t fallback) {
  ExprValue v;
  if (icon_expr_eval(icon, tag, &v) != 0) {
    value_free(&v);
    return fallback;
  }
  int32_t r = fallback;
  if (value_convert(&v, VT_INT) == VT_INT) r = value_int(&v);
  value_free(&v);
  return r;
}

// ---- the kernel module (slot 1) -------------------------------------------------------------------
int kernel_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh: {
      flow_reset();
      req->tag = kKernelBlock;
      icon_log_release(false);
      // flow_reset does not touch this number, so a fresh start clears it here.
      g_calc_icon = 0;
      if (b) std::memset(b, 0, kKernelBlock);
      return call_stack_fresh();
    }
    case kModRestore: {
      if (req->tag != kKernelBlock || !b) return kErrFormatOld;
      const int log_size = le::i16(b + 20), log_pos = le::i16(b + 22);
      const int log_wrapped = le::i32(b + 24);
      const uint16_t log_block = le::u16(b + 28);
      const uint16_t stack_block = le::u16(b + 34);
      g_resume_switch = le::i32(b + 36);
      g_click_armed = le::i32(b + 40);
      g_click_arrived = le::i32(b + 44);
      g_calc_icon = le::u16(b + 48);
      flow_jump_context() = JumpContext{le::i32(b + 50), le::i32(b + 54), le::i32(b + 58)};
      g_tracking_switch = le::i32(b + 62);
      KernelRegisters r = registers_load(b + 66);
      // A stored icon that no longer exists or is not in slot 1, or a state outside 0 to
      // kStSoundWait, gives 5000 before g_regs is replaced.
      if (!node_is_valid(NodeId(r.icon)) || node_slot(NodeId(r.icon)) != 1 || r.state < 0 || r.state > kStSoundWait)
        return 5000;
      // The kind is read from the node tree again, so the stored one has no effect.
      r.kind = int16_t(node_type(NodeId(r.icon)));
      g_regs = r;
      g_request = KernelRequest{};
      g_context = g_regs.icon;
      if (int e = call_stack_restore(stack_block)) return e;
      // The depth is taken from the restored call stack, not from the stored registers, so it must
      // come after call_stack_restore.
      g_regs.depth = int16_t(call_depth());
      // A restored run stays suspended, and flow_is_busy false, until kModResume or flow_reset
      // clears this.
      flow_set_suspended(true);
      if (log_block && icon_log_restore(log_block, log_size, log_pos, log_wrapped) != 0) return 8;
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      // Stack and log are saved first because the numbers of their blocks are written into this
      // one below. If either fails, the block is left untouched.
      if (int e = call_stack_save()) return e;
      if (int e = icon_log_save()) return e;
      std::memset(b, 0, kKernelBlock);
      // These request fields are written, but kModRestore does not read them and starts with an
      // empty request.
      le::put32(b + 4, uint32_t(g_request.kind));
      le::put32(b + 8, uint32_t(g_request.icon));
      le::put32(b + 12, 0);  // the callback is never stored
      le::put32(b + 16, uint32_t(g_request.argument));
      const IconLogState log = icon_log_state();
      le::put16(b + 20, uint16_t(log.size));
      le::put16(b + 22, uint16_t(log.position));
      le::put32(b + 24, uint32_t(log.wrapped));
      le::put16(b + 28, log.block);
      le::put32(b + 30, 0);  // the call stack's handle has no meaning on disk
      le::put16(b + 34, call_stack_block());
      le::put32(b + 36, uint32_t(g_resume_switch));
      le::put32(b + 40, uint32_t(g_click_armed));
      le::put32(b + 44, uint32_t(g_click_arrived));
      le::put16(b + 48, g_calc_icon);
      le::put32(b + 50, uint32_t(flow_jump_context().icon));
      le::put32(b + 54, uint32_t(flow_jump_context().argument));
      le::put32(b + 58, uint32_t(flow_jump_context().flags));
      le::put32(b + 62, uint32_t(g_tracking_switch));
      KernelRegisters r = g_regs;
      // Changed only in the copy: the running program keeps its sync wait, while a restored one
      // goes on executing instead of waiting for a resume call. Other wait states are stored as
      // they are.
      if (r.state == kStSyncWait) r.state = kStExecute;
      registers_store(r, b + 66);
      return 0;
    }
    case kModRelease:
      call_stack_release(false);
      icon_log_release(false);
      g_regs.icon = 0;
      // With the context at 0, flow_enter_child and flow_begin_pause have no previous icon and
      // send no event 16 for one that was released.
      g_context = 0;
      return 0;
    case kModPurge:
      call_stack_release(true);
      icon_log_release(true);
      return 0;
    case kModSuspend:
      flow_set_suspended(true);
      return 0;
    case kModResume:
      flow_set_suspended(false);
      return 0;
    default:
      return 0;
  }
}
