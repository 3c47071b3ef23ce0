// Map, knowledge-object, framework and decision executors (see icons.h).
#include <vector>

#include "engine/engine_services.h"
#include "engine/icons/icons.h"
#include "engine/icons/navigate.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "engine/kernel/timeout.h"
#include "foundation/clock.h"
#include "platform/win32/window.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// Runs map, framework and decision icons by answering the flow's messages. An executor does not
// run its children itself: it hands control on with flow_make_current or flow_enter_child and
// hears about them in later messages. What must last between messages is kept in the icon's
// container record, such as the tries and the child last entered. In a decision,
// kMsgContinueAfterChild judges whether another path is due and notes it in r.choose, and
// kMsgContinue then picks and enters the path. An expired limit jumps back into the decision with
// g_decision_reentered set, which keeps its counts.
constexpr uint32_t kPropRepeat = 0x20005E0;
constexpr uint32_t kPropSelection = 0x2000318;
constexpr uint32_t kPropResetPaths = 0x2000102;
constexpr uint32_t kPropDecisionClock = 0x2000204;  // the time limit shows its dial
constexpr uint32_t kPropPageTransition = 0x4040001;
constexpr int kExprRepeats = 1002;
constexpr int kExprStop = 1003;
constexpr int kExprPath = 1004;
constexpr int kExprDecisionLimit = 1005;

// The decision being re-entered after its time limit ran out (0 none).
int32_t g_decision_reentered = 0;

std::vector<int32_t> children(int32_t icon) {
  std::vector<int32_t> out;
  // The bound ends the walk if the sibling links ever form a loop: with 3 nodes in the slot it
  // stops after 5 entries.
  const uint32_t limit = node_count(node_slot(NodeId(icon))) + 1;
  for (NodeId c = node_first_child(NodeId(icon)); c && out.size() <= limit; c = node_next_sibling(c))
    out.push_back(int32_t(c));
  return out;
}

bool available(int32_t path) { return (runword(path) & kRwAvailable) != 0; }

// Tells whether the repeat rule is met, judged before the next path is chosen. With a repeat count
// of 3, paths run at tries 0, 1 and 2 and the decision is done at 3; a count of 0 runs none.
bool decision_done(int32_t d, const ContainerRecord& r) {
  switch (node_get_prop(NodeId(d), kPropRepeat)) {
    case 0:
    case 1:  // no rule of its own: one path per entry, as kind 0
      return r.tries >= 1;
    case 2: {
      for (int32_t p : children(d))
        if (runword_count(p) == 0) return false;
      return true;
    }
    case 3:
      return r.tries >= icon_expr_int(d, kExprRepeats, 1);
    case 4:
      return flow_click_or_key_arrived();
    case 5: {
      ExprValue v;
      // A stop expression that cannot be evaluated ends the decision instead of repeating it
      // without end.
      if (icon_expr_eval(d, kExprStop, &v) != 0) {
        value_free(&v);
        return true;
      }
      const int t = value_truth(&v);
      value_free(&v);
      return t != 0;
    }
    default:
      return true;
  }
}

// Returns the path to enter, or 0 for none. Paths already entered have lost their available bit.
int32_t decision_choose(int32_t d) {
  const std::vector<int32_t> paths = children(d);
  if (paths.empty()) return 0;
  bool any = false;
  for (int32_t p : paths) any = any || available(p);
  // When all paths are used up, all become available again and a new round begins.
  if (!any)
    for (int32_t p : paths) runword_update(p, 0, kRwAvailable);
  std::vector<int32_t> open;
  for (int32_t p : paths)
    if (available(p)) open.push_back(p);
  switch (node_get_prop(NodeId(d), kPropSelection)) {
    case 0:
      return open.empty() ? 0 : open.front();
    case 1:
      // Draws from unused paths only, while the next case draws from all: with three paths and the
      // second used, this one cannot give the second.
      return open.empty() ? 0 : open[size_t(random_in(0, int(open.size()) - 1))];
    case 2:
      return paths[size_t(random_in(0, int(paths.size()) - 1))];
    case 3: {
      const int32_t n = icon_expr_int(d, kExprPath, 0);
      // The path number counts from 1: of three paths, 3 gives the last, and 0 or 4 gives none.
      return n >= 1 && n <= int32_t(paths.size()) ? paths[size_t(n - 1)] : 0;
    }
    default:
      return 0;
  }
}

bool message_waiting() {
  MSG msg;
  // PM_NOREMOVE leaves the message in the queue for the normal loop to handle.
  return PeekMessageA(&msg, HWND{}, 0, 0, PM_NOREMOVE) != 0;
}

}  // namespace

// ---- map and knowledge object ---------------------------------------------------------------------
int32_t map_exec(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  if (const NodeId c = node_first_child(NodeId(m.icon))) flow_make_current(int32_t(c), kStEnter);
  return 0;
}

// ---- framework ------------------------------------------------------------------------------------
int32_t framework_exec(const FlowMessage& m) {
  const int32_t f = m.icon;
  ContainerRecord& r = container_record(f);
  switch (m.code) {
    case kMsgEnter:
    case kMsgEnterOnJump:
      r.tries = 0;
      r.matched = 0;
      for (int list = 2; list <= 4; ++list)
        for (NodeId c = node_first_child_in_list(NodeId(f), list); c; c = node_next_sibling(c))
          runword_set_count(int32_t(c), 0);
      r.watch_start = clock_ms();
      // The calculation runs on a normal entry but not when a jump enters the framework.
      if (m.code == kMsgEnter) icon_run_calc(f);
      return 0;
    case kMsgLeave:
    case kMsgLeaveOnJump:
      track_notify(18, f);
      // The perpetual responses of the framework's pages and panes end with it.
      perpetual_reset(f);
      return 0;
    case kMsgChildEntered:
      if (node_child_list_of(NodeId(f), NodeId(m.argument)) == 2) {
        // The perpetual responses of the page left end; the new page comes in with the
        // framework's page transition.
        if (r.matched && r.matched != m.argument && node_is_valid(NodeId(r.matched))) perpetual_reset(r.matched);
        if (const int t = node_get_prop(NodeId(f), kPropPageTransition)) {
          presentation_services().set_transition(t, f, 63);
          presentation_services().hold_transition(1);
        }
        r.matched = m.argument;
        runword_set_count(m.argument, runword_count(m.argument) + 1);
        ++r.tries;
        history_page_entered(m.argument, (m.flags & 0x8) ? 8 : 0);
      }
      track_notify(18, f);
      return 0;
    case kMsgContinue:
      // The first child of list 3 runs before any page; when that list is empty, the first page is
      // entered directly.
      if (const NodeId c = node_first_child_in_list(NodeId(f), 3)) {
        flow_make_current(int32_t(c), kStEnter);
      } else if (const NodeId page = node_first_child_in_list(NodeId(f), 2)) {
        flow_enter_child(f, int32_t(page), 2);
      }
      return 0;
    case kMsgChildLeft:
      // Ends the hold taken when a page came in with a transition.
      presentation_services().hold_transition(0);
      return 3;
    case kMsgPaneLeft: {
      const int list = node_child_list_of(NodeId(f), NodeId(m.argument));
      if (list == 2) return 1;
      if (const NodeId first = node_first_child_in_list(NodeId(f), list)) {
        const int s = seq_of_icon(int32_t(first));
        if (s && s < seq_counter()) erase_add_pending_entry(f, s, 2);
      }
      if (list == 4) return 2;
      if (list != 3) return 0;
      const int32_t target = flow_jump_context().argument;
      // A jump aimed at one of the framework's own children must not be overridden by entering the
      // first page.
      if (target && int32_t(node_parent(NodeId(target))) == f) return 2;
      if (const NodeId page = node_first_child_in_list(NodeId(f), 2)) {
        flow_enter_child(f, int32_t(page), 2);
        return 1;
      }
      return 3;
    }
    default:
      return 0;
  }
}

// ---- decision -------------------------------------------------------------------------------------
int32_t decision_exec(const FlowMessage& m) {
  const int32_t d = m.icon;
  ContainerRecord& r = container_record(d);
  switch (m.code) {
    case kMsgEnter:
    case kMsgEnterOnJump: {
      const std::vector<int32_t> paths = children(d);
      // Coming back after the time limit skips the whole set-up, so the counts stay as they were
      // and no new clock is started.
      if (paths.empty() || g_decision_reentered == d) return 0;
      // Without this property the available bits outlive the entry, so a later entry goes on with
      // the paths still unused.
      if (node_get_prop(NodeId(d), kPropResetPaths))
        for (int32_t p : paths) runword_update(p, 0, kRwAvailable);
      r.tries = 0;
      r.matched = 0;
      r.timed_out = 0;
      for (int32_t p : paths) runword_set_count(p, 0);
      r.watch_start = clock_ms();
      const double seconds = icon_expr_real(d, kExprDecisionLimit, 0);
      clock_erase_for(d);
      // The limit is in seconds: 2.5 gives a clock of 2500 ms, and zero or less gives none.
      if (seconds > 0) clock_create_shown(d, uint32_t(seconds * 1000), node_get_prop(NodeId(d), kPropDecisionClock) != 0);
      if (node_get_prop(NodeId(d), kPropRepeat) == 4) flow_click_or_key_arm(true);
      return 0;
    }
    case kMsgLeave:
    case kMsgLeaveOnJump:
      track_notify(14, d);
      if (node_get_prop(NodeId(d), kPropRepeat) == 4) flow_click_or_key_arm(false);
      clock_erase_for(d);
      clock_end_pause(2, kKindDecision, d);
      return 0;
    case kMsgContinueAfterChild:
      r.choose = 0;
      if (g_decision_reentered == d) {
        // The flag serves one re-entry. r.choose stays 0, so kMsgContinue enters no path.
        g_decision_reentered = 0;
      } else if (!children(d).empty() && !decision_done(d, r)) {
        r.choose = 1;
        icon_run_calc(d);
      }
      return 0;
    case kMsgChildEntered:
      r.matched = m.argument;
      // Clearing the bit marks the path as used for decision_choose; the count is what repeat kind
      // 2 checks.
      runword_update(m.argument, kRwAvailable, 0);
      runword_set_count(m.argument, runword_count(m.argument) + 1);
      ++r.tries;
      track_notify(14, d);
      return 0;
    case kMsgContinue: {
      if (node_get_prop(NodeId(d), kPropRepeat) != 0) {
        KernelRegisters& k = flow_regs();
        // With keys or messages pending, a repeating decision first waits for one round so that
        // input is handled between paths. The next call finds the waiting state, ends it and goes
        // on to the choice.
        if (k.state == kStWaiting) {
          k.state = kStLeave;
        } else if (key_queue_count() == 0 && !message_waiting()) {
          // (the pending window transition is the presentation's to flush)
        } else {
          k.state = kStWaiting;
          return 0;
        }
      }
      if (r.choose)
        if (const int32_t p = decision_choose(d)) flow_enter_child(d, p, 3);
      return 0;
    }
    default:
      return 0;
  }
}

int time_limit_expired(int32_t icon, int32_t argument) {
  if (argument == 1 && node_number(NodeId(icon)) == 1) return timeout_task(icon, argument);
  const int k = node_type(NodeId(icon));
  if (k == kKindWait) {
    wait_release(icon);
  } else if (k == kKindDecision) {
    container_record(icon).timed_out = 1;
    // Set before the jump, because the entry it causes reads the flag.
    g_decision_reentered = icon;
    flow_jump(icon, 1);
  }
  return 0;  // once
}
