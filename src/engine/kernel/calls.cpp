// Calls, returns and jumps inside a piece, the jump operation queue and the icon log (see flow.h).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "platform/win32/resource.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/urec.h"

namespace {

// The oldest call comes first and the innermost last. An entry holds the caller's registers as
// they were at the call and the icon that was called. The depth register is set to the size of
// this list when a call is pushed or popped.
std::vector<CallEntry> g_calls;
uint16_t g_call_block = 0;
// Operations run from the back, while new ones go in at g_insert, which stays fixed during
// planning. Operations of one plan therefore run in the order they were pushed, ahead of what was
// queued before it: with X queued, pushing A and then B gives X, B, A, which runs as A, B, X.
std::vector<JumpOp> g_ops;
size_t g_insert = 0;
uint16_t g_ops_block = 0;
JumpContext g_jump_context;

// One slot more than the largest log size of 100: entry 0 is the newest icon, and 100 older ones
// can still be asked for.
constexpr int kLogRing = 101;
int32_t g_log[kLogRing] = {};
int g_log_size = 0, g_log_pos = 0, g_log_wrapped = 0;
uint16_t g_log_block = 0;
bool g_log_loaded = false;

constexpr uint32_t kPropBranch = 0x1000430;

// The system functions that read the icon log (IconLogTitle, IconLogID) see a change.
void icon_log_changed() {
  track_notify(17, 31115);
  track_notify(17, 31133);
}

int32_t parent_of(int32_t icon) { return int32_t(node_parent(NodeId(icon))); }

// The child of the container that holds the icon (at any depth); 0 when it lies elsewhere.
int32_t child_on_the_way(int32_t container, int32_t icon) {
  // The guard ends the climb even if the parent links should form a loop.
  int guard = 0;
  for (int32_t x = icon; x && guard++ < 70000; x = parent_of(x))
    if (parent_of(x) == container) return x;
  return 0;
}
int kind_of(int32_t icon) { return node_type(NodeId(icon)); }
bool valid_icon(int32_t icon) { return icon && node_slot(NodeId(icon)) == 1 && node_is_valid(NodeId(icon)); }

// The registers take the first 24 bytes and three 32-bit icons follow at 24, 28 and 32. entry_load
// reads the same offsets, so the two must change together.
void entry_store(const CallEntry& e, uint8_t out[kCallEntryBytes]) {
  registers_store(e.regs, out);
  le::put32(out + 24, uint32_t(e.interaction));
  le::put32(out + 28, uint32_t(e.matched));
  le::put32(out + 32, uint32_t(e.called));
}

CallEntry entry_load(const uint8_t in[kCallEntryBytes]) {
  CallEntry e;
  e.regs = registers_load(in);
  e.interaction = le::i32(in + 24);
  e.matched = le::i32(in + 28);
  e.called = le::i32(in + 32);
  return e;
}

// A call entry read back from the user records is used only when it names icons of the piece.
bool entry_sound(const CallEntry& e) {
  if (!valid_icon(e.regs.icon) || !valid_icon(e.called)) return false;
  if (e.regs.state < 0 || e.regs.state > kStSoundWait) return false;
  if (e.interaction && !valid_icon(e.interaction)) return false;
  return true;
}

// Tells whether a running call can simply be moved to a sibling of the called icon instead of
// being returned from and made anew. Under an interaction the target's branch field decides; under
// a framework both icons must be in child list 2. plan_up asks before queuing operation 8, and the
// operation asks again when it runs.
bool may_move(int32_t called, int32_t target) {
  const int32_t p = parent_of(called);
  if (p != parent_of(target)) return false;
  if (kind_of(p) == kKindInteraction) return ((runword(target) & kRwBranchMask) >> kRwBranchShift) == 3;
  if (kind_of(p) == kKindFramework)
    return node_child_list_of(NodeId(p), NodeId(called)) == 2 && node_child_list_of(NodeId(p), NodeId(target)) == 2;
  return false;
}

// Maps jump flags to the bits of the child-entered message, where the lowest three appear in
// reverse order: 1 becomes 4, 2 stays 2 and 4 becomes 1, so flags 3 give 6.
uint16_t message3_flags(int flags) {
  uint16_t m = 0;
  if (flags & 1) m |= 0x4;
  if (flags & 2) m |= 0x2;
  if (flags & 4) m |= 0x1;
  if (flags & 8) m |= 0x8;  // the page history stays as it is
  return m;
}

// Queues a visit to the first child of one of the framework's lists, or nothing when that list is
// empty. The visit sets a jump context, enters the child, and afterwards puts back the context
// that was current at planning time. Operation 3 halts the queue, so the last step waits until the
// queue is run again after the child.
void pane_push(int32_t framework, int list, int32_t context, int32_t argument, int16_t flags) {
  const NodeId c = node_first_child_in_list(NodeId(framework), list);
  if (!c) return;
  const JumpContext now = g_jump_context;
  // Pushed in front of one another, so they run in this order.
  jumpop_push(6, context, 0, argument, flags);
  jumpop_push(3, framework, 0, int32_t(c), 0);
  jumpop_push(6, now.icon, 0, now.argument, int16_t(now.flags));
}

// Plans the way out from origin, one icon at a time, and returns the point where the way down can
// begin: the nearest container that holds the target, or the child of stop through which the climb
// arrived. It only reads the call stack and counts in n the calls it has planned to leave; the
// operations change the stack when they run. 0 means the climb ran past the top.
int32_t plan_up(int32_t origin, int32_t target, int32_t stop, bool* came_by_call, int flags) {
  int n = 0;
  const auto entry_at = [](int k) -> const CallEntry* {
    const int idx = int(g_calls.size()) - 1 - k;
    return idx >= 0 ? &g_calls[size_t(idx)] : nullptr;
  };
  const CallEntry* top = entry_at(0);
  int32_t x = origin, prev = 0, p = parent_of(x);
  int guard = 0;
  while (x && guard++ < 70000) {
    // The target itself is not accepted as a stopping point. A jump to an icon that is already on
    // the current path thus leaves it and enters it again from its parent.
    if (target && x != target && icon_at_or_below(target, x)) return x;
    // A framework shows its list 4 child before it is left, unless the climb is already coming out
    // of that list.
    if (kind_of(x) == kKindFramework && (!prev || node_child_list_of(NodeId(x), NodeId(prev)) != 4))
      pane_push(x, 4, prev, 0, 1);
    jumpop_push(2, x, 0, target, int16_t(flags));
    if (stop && p == stop) {
      if (came_by_call) *came_by_call = top && top->called == x;
      return x;
    }
    // The climb has reached an icon that was entered by a call, so the next icon up belongs to the
    // caller.
    if (top && top->called == x) {
      if (target && p == parent_of(target) && may_move(x, target)) {
        // The call stays on the stack and only its called icon is replaced, so the caller is still
        // waiting for a return after the jump.
        jumpop_push(8, x, 0, target, 0);
        return p;
      }
      if (kind_of(p) == kKindFramework) {
        pane_push(p, 4, x, 0, 1);
        jumpop_push(5, p, 0, 0, 0);
      }
      if ((flags & 1) || kind_of(p) == kKindFramework) jumpop_push(9, p, 0, 0, 2);
      jumpop_push(7, x, 0, 0, 0);
      // The climb goes on from the icon where the caller stood. prev is cleared because no child
      // of that icon was climbed out of.
      x = top->regs.icon;
      p = parent_of(x);
      ++n;
      top = entry_at(n);
      prev = 0;
      continue;
    }
    prev = x;
    x = p;
    p = parent_of(p);
  }
  return 0;
}

// Plans the way from container a down to target. The recursion comes first, so that outer
// containers are entered before inner ones: for target T in M in A it queues entering M within A,
// then T within M.
void plan_down(int32_t a, int32_t target, int flags, int depth) {
  const int32_t p = parent_of(target);
  if (!p || depth > 64000) return;
  if (p != a) {
    plan_down(a, p, flags, depth + 1);
    // A framework that is newly entered on the way gets a fresh sequence number. If the target is
    // one of its list 2 pages, the list 3 child is visited first, with the page as the context's
    // argument.
    if (kind_of(p) == kKindFramework) {
      jumpop_push(4, p, 0, 0, 0);
      const int list = node_child_list_of(NodeId(p), NodeId(target));
      if (list == 2)
        pane_push(p, 3, 0, target, 1);
      else
        jumpop_push(4, int32_t(node_first_child_in_list(NodeId(p), list)), 0, 0, 0);
    }
  }
  jumpop_push(1, p, a, target, int16_t(flags));
}

// Runs one operation; true when the queue goes on.
bool run_op(const JumpOp& o) {
  switch (o.op) {
    case 1: {
      const int32_t c = o.icon, a = o.state, x = o.argument;
      const int k = kind_of(c);
      if (k == kKindInteraction || k == kKindDecision || k == kKindFramework) {
        KernelRegisters& r = flow_regs();
        if (k == kKindInteraction) r.interaction = c;
        else if (k == kKindDecision) r.decision = c;
        else r.framework = c;
        ContainerRecord& rec = container_record(c);
        // Looked up before the numbers change below: it tells whether the container already had a
        // sequence number when the jump reached it.
        const bool live = seq_of_icon(c) != 0;
        // Old displays must be erased before new sequence numbers are given out, while the old
        // numbers can still be found.
        if ((o.flags & 1) && (live || rec.call_active)) erase_leaving(c, 1);
        if (!live || (c != a && k != kKindFramework)) seq_set_bits(c, seq_next());
        seq_set_bits(x, seq_next());
        // When c equals a, the jump never left this container, so it gets only the child-entered
        // message and not the one for entering it.
        if (c != a) flow_send(kMsgEnterOnJump, c);
        flow_send(kMsgChildEntered, c, x, message3_flags(o.flags));
      } else if (k == kKindMap || k == kKindKnowledge) {
        if (o.flags & 1)
          for (NodeId s = node_next_sibling(NodeId(x)), steps = 0; s && steps < node_count(node_slot(s)); s = node_next_sibling(s), ++steps)
            if (const int n = seq_of_icon(int32_t(s))) erase_objects_range(n, n);
      }
      if (runword(c) & kRwNotify) track_notify(16, c);
      return true;
    }
    case 2: {
      const int32_t i = o.icon, t = o.argument;
      flow_send(kMsgLeaveOnJump, i);
      button_erase(i, kButtonContinue);
      const bool container = icon_is_container(i);
      if ((o.flags & 1) && container) {
        erase_leaving(i, 2);
      } else if (node_is_path(NodeId(i))) {
        // Finds the innermost container around the target; it stays 0 for an exit, which names no
        // target.
        int32_t n = t ? parent_of(t) : 0;
        while (n && !icon_is_container(n)) n = parent_of(n);
        const int32_t p = parent_of(i);
        // Moves the counter on when the icon left still has the current number, so that what is
        // shown next does not share it.
        if (seq_bits(i) == seq_counter()) (void)seq_next();
        const bool page = kind_of(p) == kKindFramework && node_child_list_of(NodeId(p), NodeId(i)) == 2;
        // Only here is the erasing handed over to the target's container. In the other cases the
        // path is noted with its own parent.
        if (n && n != p && !page && node_get_prop(NodeId(i), kPropBranch) == 3)
          erase_add_pending(n, i);
        else
          erase_note_path(p, i);
      }
      if (runword(i) & kRwNotify) track_notify(16, i);
      return true;
    }
    case 3:
      flow_make_current(o.argument, kStEnter);
      // Halts the queue so that the entered child can run. The operations still queued wait for
      // the next jumpop_run_all.
      return false;
    case 4: {
      const int s = seq_next();
      if (o.icon) seq_set_bits(o.icon, s);
      return true;
    }
    case 5:
      perpetual_reset(o.icon);  // the perpetual responses inside the framework are reset
      return true;
    case 6:
      g_jump_context = JumpContext{o.icon, o.argument, o.flags};
      track_notify(23, 0);
      return true;
    case 7:
      // The call is dropped only if it is still the innermost one; otherwise the stack stays as it
      // is.
      if (!g_calls.empty() && g_calls.back().called == o.icon) {
        g_calls.pop_back();
        flow_regs().depth = int16_t(g_calls.size());
        track_notify(19, 0);
      }
      return true;
    case 8:
      if (!g_calls.empty() && g_calls.back().called == o.icon && may_move(o.icon, o.argument)) {
        g_calls.back().called = o.argument;
        track_notify(19, 0);
      }
      return true;
    case 9:
      erase_leaving(o.icon, o.flags);
      return true;
    case 10:
      flow_make_current(o.icon, o.state);
      return true;
    case 11:
      flow_make_current(o.icon, o.state);
      // The caller's place is made current first, because flow_push_call saves the registers as
      // the point to return to.
      flow_call_icon(o.argument, 1);
      return true;
    case 12:
      // If the icon is no longer the innermost call, the flow leaves through its parent instead.
      if (!flow_return(o.icon)) flow_make_current(parent_of(o.icon), kStLeave);
      return false;
    case 13:
      flow_make_current(o.icon, kStLeave);
      return false;
    default:
      return true;
  }
}

// Checks an operation read back from the user records before it joins the queue: a known code,
// icons of the piece where the code needs them, and a state within range. An icon of 0 passes for
// those operations that can do without one, such as 4.
bool op_sound(const JumpOp& o) {
  if (o.op < 1 || o.op > 13) return false;
  if (o.icon && !valid_icon(o.icon)) return false;
  if (o.state < 0 || o.state > 0x7fffffff) return false;
  // The state field holds an icon (op 1) or a kernel state (ops 10, 11).
  if (o.op == 1 && o.state && !valid_icon(o.state)) return false;
  if ((o.op == 10 || o.op == 11) && o.state > kStSoundWait) return false;
  if ((o.op == 1 || o.op == 3 || o.op == 11) && !valid_icon(o.argument)) return false;
  if ((o.op == 10 || o.op == 11 || o.op == 13 || o.op == 12) && !valid_icon(o.icon)) return false;
  return true;
}

}  // namespace

// ---- calls ----------------------------------------------------------------------------------------
void flow_call_icon(int32_t icon, int flag) {
  const int32_t p = parent_of(icon);
  flow_push_call(icon, p);
  flow_enter_child(p, icon, flag ? 2 : 0);
}

void flow_push_call(int32_t icon, int32_t parent) {
  KernelRegisters& r = flow_regs();
  CallEntry e;
  // The registers are copied before depth, context or state can change, since flow_return puts
  // back exactly this copy.
  e.regs = r;
  e.called = icon;
  if (kind_of(parent) == kKindInteraction) {
    e.interaction = parent;
    // The response matched so far is saved too: the called path may run through the same
    // interaction and change it.
    e.matched = container_record(parent).matched;
  }
  g_calls.push_back(e);
  r.depth = int16_t(g_calls.size());
  flow_cross_path(r.icon, icon);
  container_record(parent).call_active = 1;
  // The counterpart is kMsgResumeAfterCall in flow_return, sent under the same two states. The
  // sequence number taken afterwards separates the caller's displays from those of the called
  // icon.
  if (r.state == kStWaiting || r.state == kStPause) flow_send(kMsgSuspendForCall, r.icon);
  (void)seq_next();
}

int flow_return(int32_t icon) {
  if (g_calls.empty()) return 0;
  const CallEntry e = g_calls.back();
  // Returns 0 and changes nothing unless icon is the innermost call and its caller is still a
  // valid icon.
  if (!valid_icon(e.regs.icon) || e.called != icon) return 0;
  g_calls.pop_back();
  KernelRegisters& r = flow_regs();
  r = e.regs;
  // The kind is read again from the icon and the depth from the stack, so neither depends on the
  // saved copy.
  r.kind = int16_t(kind_of(r.icon));
  r.depth = int16_t(g_calls.size());
  flow_set_context_icon(r.icon);
  // A synchronous wait is not taken up again after a call; the caller goes on executing.
  if (r.state == kStSyncWait) r.state = kStExecute;
  if (e.interaction && valid_icon(e.interaction)) {
    container_record(e.interaction).matched = e.matched;
    track_notify(12, e.interaction);
  }
  const int32_t p = parent_of(icon);
  if (ContainerRecord* pr = container_record_find(p)) {
    bool still = false;
    // The parent's mark is cleared only when no other call on the stack leads into the same
    // container, as happens with nested calls.
    for (const CallEntry& c : g_calls) still = still || parent_of(c.called) == p;
    if (!still) pr->call_active = 0;
  }
  flow_cross_path(icon, r.icon);
  // The returned path's displays.
  if (const int s = seq_of_icon(icon)) {
    const int mode = icon_erase_mode(icon);
    const bool page = kind_of(p) == kKindFramework && node_child_list_of(NodeId(p), NodeId(icon)) == 2;
    if (mode == 0) {
      // The range runs from the path's own number to the one before the current: with s = 12 and
      // the counter at 20, it is 12 to 19.
      pending_erase_set(icon, s, seq_counter() - 1);
      // A mouse-over response keeps its displays until the pointer leaves its area.
      if (!ques_erase_deferred_for(icon)) pending_erase_apply();
    } else if (!page) {
      const int32_t n = innermost_container();
      if (n) {
        erase_add_pending(n, icon);
        // What the flow shows from here on belongs to the container's path it is in, with that
        // path's erase mode (the returned path's entry must not reach over it).
        if (n != r.icon)
          if (const int32_t way = child_on_the_way(n, flow_context_icon()))
            erase_add_pending_entry(n, seq_counter(), icon_erase_mode(way));
      } else if (mode != 3) {
        pending_erase_set(icon, s, seq_counter() - 1);
        pending_erase_apply();
      }
    } else {
      pending_erase_set(icon, s, seq_counter() - 1);
      pending_erase_apply();
    }
  }
  if (kind_of(r.icon) == kKindInteraction) r.interaction = r.icon;
  if (r.state == kStWaiting || r.state == kStPause) flow_send(kMsgResumeAfterCall, r.icon);
  return 1;
}

void flow_return_to_container(int32_t icon) {
  // The result is not needed: the jump to the parent follows whether or not icon was the innermost
  // call.
  flow_return(icon);
  const int32_t p = parent_of(icon);
  flow_jump(p, 0);
  seq_set_bits(p, seq_next());
}

// Counts from the innermost call: with three entries, n = 0 reads index 2. Returns the caller's
// icon and puts the called one into called; outside the stack both are 0. call_entry below counts
// the other way, from 1 at the oldest call.
int32_t flow_call_stack_at(int n, int32_t* called) {
  const int idx = int(g_calls.size()) - 1 - n;
  if (n < 0 || idx < 0) {
    if (called) *called = 0;
    return 0;
  }
  if (called) *called = g_calls[size_t(idx)].called;
  return g_calls[size_t(idx)].regs.icon;
}

int32_t flow_is_called(int32_t icon) {
  return !g_calls.empty() && g_calls.back().called == icon ? g_calls.back().regs.icon : 0;
}

bool flow_call_running(int32_t icon) {
  if (kind_of(icon) == kKindNavigate && node_get_prop(NodeId(icon), 0x2020308)) return false;
  for (const CallEntry& e : g_calls)
    if (e.called == icon) return true;
  return false;
}

int call_depth() { return int(g_calls.size()); }
const CallEntry* call_entry(int n) { return n >= 1 && n <= int(g_calls.size()) ? &g_calls[size_t(n - 1)] : nullptr; }

// The icon waiting in the running flow, or in a flow that called another and waits for its
// return, is given the state it goes on in.
static int end_wait(int32_t icon, int32_t state) {
  KernelRegisters& r = flow_regs();
  if (r.icon == icon && r.state == kStWaiting) {
    r.state = state;
    return 1;
  }
  for (auto it = g_calls.rbegin(); it != g_calls.rend(); ++it) {
    if (it->regs.icon == icon && it->regs.state == kStWaiting) {
      it->regs.state = state;
      return 1;
    }
  }
  return 0;
}

int flow_release_wait(int32_t icon) { return end_wait(icon, kStLeave); }
int flow_resume_wait(int32_t icon) { return end_wait(icon, kStExecute); }

// Tells the icons between two places that a call or return passes them. Both climbs stop at the
// first icon that contains the other end, so containers common to both places get no message.
void flow_cross_path(int32_t from, int32_t to) {
  track_notify(19, 0);
  flow_set_context_icon(to);
  for (int32_t x = from; x && !icon_at_or_below(to, x); x = parent_of(x)) {
    if (runword(x) & kRwNotify) track_notify(16, x);
    flow_send(kMsgCallLeaves, x);
  }
  for (int32_t x = to; x && !icon_at_or_below(from, x); x = parent_of(x)) {
    if (runword(x) & kRwNotify) track_notify(16, x);
    flow_send(kMsgCallEnters, x);
  }
  track_settle();
}

// ---- jumps ----------------------------------------------------------------------------------------
JumpContext& flow_jump_context() { return g_jump_context; }

// Starts a plan. With keep, operations already queued stay behind the new ones and run after them.
void jumpop_begin(int keep) {
  if (!keep) g_ops.clear();
  g_insert = g_ops.size();
}

void jumpop_push(int32_t op, int32_t icon, int32_t state, int32_t argument, int16_t flags) {
  if (g_insert > g_ops.size()) g_insert = g_ops.size();
  g_ops.insert(g_ops.begin() + std::ptrdiff_t(g_insert), JumpOp{op, icon, state, argument, flags});
}

int jumpop_count() { return int(g_ops.size()); }

void jumpop_run_all() {
  while (!g_ops.empty()) {
    // The operation is copied and removed before it runs, because running it may itself change the
    // queue. The insert point is then brought back inside the shortened queue.
    const JumpOp o = g_ops.back();
    g_ops.pop_back();
    if (g_insert > g_ops.size()) g_insert = g_ops.size();
    if (!run_op(o)) break;
  }
  track_settle();
}

namespace {

// Plans with `plan` and runs the plan; a plan that cannot be built whole leaves the queue and the
// flow as they were and reports out of memory.
template <class F>
void plan_and_run(int keep, F plan) {
  const std::vector<JumpOp> saved_ops = g_ops;
  const size_t saved_insert = g_insert;
  const JumpContext saved_context = g_jump_context;
  try {
    jumpop_begin(keep);
    plan();
  } catch (const std::bad_alloc&) {
    g_ops = saved_ops;
    g_insert = saved_insert;
    g_jump_context = saved_context;
    ex_display_error_box(flow_regs().icon, 8);
    return;
  }
  // Runs outside the try block: the saved copies protect the planning, not operations that have
  // already taken effect.
  jumpop_run_all();
}

}  // namespace

void flow_jump(int32_t target, int flags) {
  if (!valid_icon(target)) return;
  flow_end_pause(1);
  plan_and_run(0, [&] {
    // The context is cleared inside the plan, after it was saved, so a failed plan gets the old
    // one back.
    g_jump_context = JumpContext{};
    const int32_t a = plan_up(flow_context_icon(), target, 0, nullptr, flags);
    if (a != target) plan_down(a, target, flags, 0);
    // Queued last, so the target becomes current only after everything on the way has been left
    // and entered.
    jumpop_push(10, target, 0, 0, int16_t(flags));
  });
}

void flow_request_goto(int32_t icon) { flow_post_request(kReqGoTo, icon, nullptr, 0); }

void flow_call_page(int32_t page) {
  if (!valid_icon(page)) return;
  const int32_t p = parent_of(page);
  plan_and_run(1, [&] {
    jumpop_push(4, 0, 0, 0, 0);
    // The list 3 child of the page's framework comes before the call itself. If there is none, the
    // queue goes straight on to operation 11.
    pane_push(p, 3, 0, page, 1);
    // The caller's icon and state are recorded now, because a visit to the pane makes another icon
    // current before this operation runs.
    jumpop_push(11, flow_context_icon(), flow_regs().state, page, 0);
  });
}

void flow_exit_framework(int32_t framework) {
  if (!valid_icon(framework)) return;
  flow_end_pause(1);
  plan_and_run(1, [&] {
    bool by_call = false;
    int32_t c = plan_up(flow_context_icon(), 0, framework, &by_call, 3);
    const int list = c ? node_child_list_of(NodeId(framework), NodeId(c)) : 0;
    // The flow is already in the list 4 pane, so no second visit is planned. Because the queue was
    // kept, what was waiting behind that pane runs next.
    if (list == 4) return;
    // In the list 3 pane no page has been reached yet, so the framework is left as a whole and
    // without a page as context.
    if (list == 3) {
      by_call = false;
      c = 0;
    }
    pane_push(framework, 4, c, 0, 0);
    // A page that was called goes back to its caller through operation 12; otherwise the flow
    // leaves the framework itself through operation 13.
    if (by_call) {
      jumpop_push(9, framework, 0, 0, 2);
      jumpop_push(5, framework, 0, 0, 0);
      jumpop_push(12, c, 0, 0, 0);
    } else {
      jumpop_push(2, framework, 0, 0, 3);
      jumpop_push(13, framework, 0, 0, 0);
    }
  });
}

int flow_enter_entry_pane(int32_t framework) {
  const NodeId c = node_first_child_in_list(NodeId(framework), 3);
  if (!c) return 0;
  flow_make_current(int32_t(c), kStEnter);
  return 1;
}

// ---- call-chain text ------------------------------------------------------------------------------
void flow_call_chain_text(ExprValue* out) {
  std::string text;
  const auto kind_title = [](int32_t icon) {
    char kind[64] = {}, title[411] = {};
    const int k = kind_of(icon);
    // The kind's name comes from consecutive string resources: kind 1 is 6972 and kind 3 is 6974.
    // Kinds outside 1 to 15 keep an empty name.
    if (k >= 1 && k <= 15) LoadStringA(HINSTANCE{}, UINT(6972 + k - 1), kind, sizeof kind);
    node_get_title(NodeId(icon), title, sizeof title);
    return std::string(kind) + " \"" + title + "\"";
  };
  int32_t called = 0;
  for (int n = 0; int32_t caller = flow_call_stack_at(n, &called); ++n)
    text += kind_title(called) + " called from " + kind_title(caller) + "\r";
  if (value_set_text(out, text.c_str()) != 0) *out = ExprValue{};
}

// ---- call stack and queue blocks ------------------------------------------------------------------
int call_stack_fresh() {
  g_calls.clear();
  g_call_block = rec_block_new();
  return call_stack_save();
}

// Builds a tag list with one record per call, numbered from 1 at the oldest, and writes only the
// bytes in use. Without a block there is nothing to save and the result is 0.
int call_stack_save() {
  if (!g_call_block) return 0;
  MemHandle h = mem_alloc_handle(taglist_empty_size(), kMemMoveZero);
  if (!h) return 8;
  for (size_t i = 0; i < g_calls.size(); ++i) {
    uint8_t b[kCallEntryBytes];
    entry_store(g_calls[i], b);
    if (!taglist_put(&h, uint16_t(i + 1), b, kCallEntryBytes, false)) {
      mem_free_handle(h);
      return 8;
    }
  }
  const uint32_t size = taglist_size(mem_addr(h), mem_handle_size(h));
  const int32_t r = ublock_write(g_call_block, mem_addr(h), size);
  mem_free_handle(h);
  return r;
}

int call_stack_restore(uint16_t block) {
  g_calls.clear();
  g_call_block = block;
  if (!block) return 0;
  std::vector<uint8_t> bytes;
  if (!ublock_read(block, &bytes)) return 8;
  const void* p = bytes.data();
  const uint32_t limit = uint32_t(bytes.size());
  for (uint16_t n = 1; n < 2000; ++n) {
    uint8_t b[kCallEntryBytes];
    // The records are numbered without gaps, so the first number that is absent or has another
    // length marks the end.
    if (taglist_get_len(p, n, limit) != kCallEntryBytes) break;
    taglist_get_record(p, n, b, kCallEntryBytes, limit);
    const CallEntry e = entry_load(b);
    if (!entry_sound(e)) {
      // One bad entry discards the whole stack, since the calls below it could not be returned to
      // in order.
      g_calls.clear();
      return 5000;
    }
    g_calls.push_back(e);
  }
  return 0;
}

// Without purge only the memory is cleared and the stored block stays in the user records.
void call_stack_release(bool purge) {
  if (purge && g_call_block) rec_delete(rec_id(23, g_call_block));
  g_calls.clear();
  g_call_block = 0;
}

uint16_t call_stack_block() { return g_call_block; }

int jumpop_module(ModuleRequest* req) {
  constexpr int kBlock = 22;
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
      g_ops.clear();
      g_insert = 0;
      g_ops_block = rec_block_new();
      req->tag = kBlock;
      if (b) std::memset(b, 0, kBlock);
      return 0;
    case kModRestore: {
      if (req->tag != kBlock || !b) return kErrFormatOld;
      g_ops.clear();
      // The resume block holds the count at byte 8, the insert point at 12 and the number of the
      // operations' own block at 20. The operations lie in that separate block.
      g_ops_block = le::u16(b + 20);
      const uint32_t count = le::u32(b + 8);
      g_insert = le::u32(b + 12);
      if (count) {
        std::vector<uint8_t> bytes;
        if (!ublock_read(g_ops_block, &bytes)) return 8;
        // The product is formed in 64 bits, so a large count cannot wrap around and pass the size
        // check.
        bool ok = uint64_t(count) * kJumpOpBytes <= bytes.size() && count <= 65535;
        for (uint32_t i = 0; ok && i < count; ++i) {
          const uint8_t* q = bytes.data() + i * kJumpOpBytes;
          JumpOp o{le::i32(q), le::i32(q + 4), le::i32(q + 8), le::i32(q + 12), le::i16(q + 16)};
          ok = op_sound(o);
          if (ok) g_ops.push_back(o);
        }
        if (!ok) {
          // The queue is restored whole or not at all, because a plan with a step left out would
          // leave the flow half moved.
          g_ops.clear();
          g_insert = 0;
          return 5000;
        }
      }
      if (g_insert > g_ops.size()) g_insert = g_ops.size();
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::memset(b, 0, kBlock);
      le::put32(b + 0, 0);  // the queue's handle has no meaning on disk
      le::put32(b + 4, uint32_t(g_ops.size() * kJumpOpBytes));
      le::put32(b + 8, uint32_t(g_ops.size()));
      le::put32(b + 12, uint32_t(g_insert));
      le::put16(b + 16, kJumpOpBytes);
      le::put16(b + 20, g_ops_block);
      // An empty queue writes no operations; the count of 0 in the resume block keeps a restore
      // from reading the older contents.
      if (!g_ops.empty() && g_ops_block) {
        std::vector<uint8_t> bytes(g_ops.size() * kJumpOpBytes);
        for (size_t i = 0; i < g_ops.size(); ++i) {
          uint8_t* q = bytes.data() + i * kJumpOpBytes;
          le::put32(q, uint32_t(g_ops[i].op));
          le::put32(q + 4, uint32_t(g_ops[i].icon));
          le::put32(q + 8, uint32_t(g_ops[i].state));
          le::put32(q + 12, uint32_t(g_ops[i].argument));
          le::put16(q + 16, uint16_t(g_ops[i].flags));
        }
        return ublock_write(g_ops_block, bytes.data(), uint32_t(bytes.size()));
      }
      return 0;
    }
    case kModRelease:
      g_ops.clear();
      g_insert = 0;
      return 0;
    case kModPurge:
      if (g_ops_block) rec_delete(rec_id(23, g_ops_block));
      g_ops.clear();
      g_insert = 0;
      g_ops_block = 0;
      return 0;
    default:
      return 0;
  }
}

// ---- icon log -------------------------------------------------------------------------------------
void icon_log_set_size(int n) {
  n = std::clamp(n, 0, 100);
  if (n == g_log_size) return;
  if (n == 0) {
    if (g_log_block) rec_delete(rec_id(23, g_log_block));
    g_log_block = 0;
    g_log_size = 0;
  } else {
    if (!g_log_size) {
      std::memset(g_log, 0, sizeof g_log);
      g_log_pos = 0;
      g_log_wrapped = 0;
      g_log_block = rec_block_new();
      g_log[0] = flow_context_icon();
    }
    g_log_size = n;
    (void)icon_log_save();
  }
  icon_log_changed();
}

int icon_log_size() { return g_log_size; }

void icon_log_add(int32_t icon) {
  // Position 100 is followed by 0, and from then on the wrapped mark says that the whole ring
  // holds entries.
  if (++g_log_pos > 100) {
    g_log_pos = 0;
    g_log_wrapped = 1;
  }
  g_log[g_log_pos] = icon;
  icon_log_changed();
}

int32_t icon_log_entry(int n) {
  if (!g_log_size || n < 0 || n > g_log_size) return 0;
  int index = g_log_pos - n;
  // With the position at 3, n = 5 gives -2, which is slot 99 once the ring has wrapped. Before
  // that there are no older entries, so the first one, in slot 0, is returned.
  if (index < 0) index = g_log_wrapped ? index + kLogRing : 0;
  return g_log[index];
}

int icon_log_save() {
  if (!g_log_size || !g_log_block) return 0;
  uint8_t b[kLogRing * 4];
  for (int i = 0; i < kLogRing; ++i) le::put32(b + i * 4, uint32_t(g_log[i]));
  return ublock_write(g_log_block, b, sizeof b);
}

int icon_log_restore(uint16_t block, int size, int position, int wrapped) {
  g_log_block = block;
  g_log_size = std::clamp(size, 0, 100);
  // Size and position are clamped because they come from saved data and the position is used as an
  // index into the ring.
  g_log_pos = std::clamp(position, 0, 100);
  g_log_wrapped = wrapped ? 1 : 0;
  std::vector<uint8_t> bytes;
  if (!ublock_read(block, &bytes) || bytes.size() < kLogRing * 4) {
    // A log whose block cannot be read, or is too short for the ring, is switched off.
    g_log_size = 0;
    g_log_block = 0;
    return 8;
  }
  for (int i = 0; i < kLogRing; ++i) g_log[i] = le::i32(bytes.data() + i * 4);
  return 0;
}

void icon_log_release(bool purge) {
  if (purge && g_log_block) rec_delete(rec_id(23, g_log_block));
  g_log_block = 0;
  g_log_size = 0;
  g_log_pos = 0;
  g_log_wrapped = 0;
  (void)g_log_loaded;
}

IconLogState icon_log_state() { return IconLogState{g_log_size, g_log_pos, g_log_wrapped, g_log_block}; }
