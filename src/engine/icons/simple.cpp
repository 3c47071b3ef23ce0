// Wait, erase and display executors, and the registration of the engine's own executors
// (see icons.h).
#include <vector>

#include "engine/icons/icons.h"
#include "engine/icons/navigate.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/runstate.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

constexpr uint32_t kPropWaitButton = 0x2000520;
constexpr uint32_t kPropWaitKey = 0x2000640;
constexpr uint32_t kPropWaitClick = 0x2000780;
constexpr int kTagWaitLimit = 1007;
constexpr uint32_t kPropEraseKind = 0x20105E0;
constexpr int kTagEraseList = 11;

constexpr uint32_t kPropWaitCountdown = 0x2000410;

void wait_end(int32_t icon) {
  // The countdown clock and the Continue button go with the wait.
  clock_erase_for(icon);
  button_erase(icon, kButtonContinue);
}

}  // namespace

int wait_release(int32_t icon) {
  if (!flow_release_wait(icon)) return 0;
  wait_end(icon);
  return 1;
}

namespace {

// The wait's clock (when it has a time limit, and unless `clock` is false) and its Continue
// button; true when it has a limit.
bool wait_show(int32_t icon, bool clock = true) {
  const NodeId n = NodeId(icon);
  const bool limit = icon_has_field(icon, kTagWaitLimit);
  if (limit && clock) {
    const double seconds = icon_expr_real(icon, kTagWaitLimit, 0);
    const uint32_t ms = seconds > 0 ? uint32_t(seconds * 1000) : 0;
    clock_erase_for(icon);
    clock_create_shown(icon, ms, node_get_prop(n, kPropWaitCountdown) != 0);
  }
  if (node_get_prop(n, kPropWaitButton)) button_create(icon, kButtonContinue, true);
  return limit;
}

}  // namespace

// The clock only while its task was still running when the run was saved (one that ran out
// ended its task).
void wait_restored(int32_t icon) { (void)wait_show(icon, task_exists(kTaskTimeLimit, icon, 1)); }

int32_t wait_exec(const FlowMessage& m) {
  const NodeId n = NodeId(m.icon);
  switch (m.code) {
    case kMsgEnter: {
      flow_regs().state = kStWaiting;
      const bool limit = wait_show(m.icon);
      if (!limit && !node_get_prop(n, kPropWaitKey) && !node_get_prop(n, kPropWaitClick) &&
          !node_get_prop(n, kPropWaitButton))
        wait_release(m.icon);
      return 0;
    }
    case kMsgLeaveOnJump:
      wait_end(m.icon);
      clock_end_pause(2, kKindWait, m.icon);
      return 0;
    case kMsgClick:
      if (node_get_prop(n, kPropWaitClick)) {
        wait_release(m.icon);
        return 1;
      }
      return 0;
    case kMsgKey:
      if (node_get_prop(n, kPropWaitKey)) wait_release(m.icon);
      return 1;  // a key reaching a wait icon is always used
    case kMsgSuspendForCall:
    case kMsgResumeAfterCall:
      // While a call runs (a perpetual response) the wait cannot end: its button is not shown.
      button_hide_continue(m.icon, m.code == kMsgSuspendForCall);
      return 0;
    default:
      return 0;
  }
}

constexpr uint32_t kPropEraseTransition = 0x4000001, kPropEraseFlush = 0x2010308;

namespace {
constexpr uint16_t kMenuObjectKind = 7;  // an interaction's pull-down menu on the bar

// A listed menu: the interaction's menu (named by the interaction or one of its menu responses)
// leaves the bar.
void drop_menu_of(int32_t icon) {
  if (node_type(NodeId(icon)) == kKindInteraction) menu_drop_interaction(icon);
  else if (response_type(icon) == kRespMenu) menu_drop_interaction(int32_t(node_parent(NodeId(icon))));
}

// Every interaction's menu leaves the bar, but for those `keep` names by (icon number, 7): the
// interaction itself or one of its menu responses.
void drop_every_menu(int slot, const std::vector<uint16_t>& keep = {}) {
  struct Ctx {
    const std::vector<uint16_t>* keep;
  } ctx{&keep};
  node_walk(node_id(slot, 1), 5, [](NodeId n, void* user) {
    if (node_type(n) != kKindInteraction) return 1;
    const std::vector<uint16_t>& k = *static_cast<Ctx*>(user)->keep;
    for (size_t i = 0; i + 1 < k.size(); i += 2) {
      if (k[i + 1] != kMenuObjectKind) continue;
      const NodeId listed = node_id(node_slot(n), k[i]);
      if (!node_is_valid(listed)) continue;
      if (listed == n || (node_parent(listed) == n && response_type(int32_t(listed)) == kRespMenu)) return 1;
    }
    menu_drop_interaction(int32_t(n));
    return 1;
  }, &ctx);
}
}  // namespace

int32_t erase_exec(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  const int32_t icon = m.icon;
  const int kind = node_get_prop(NodeId(icon), kPropEraseKind);
  std::vector<uint16_t> pairs;
  uint16_t len = 0;
  if (void* data = node_prop_lock(NodeId(icon), kTagEraseList, &len)) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint16_t i = 0; i + 4 <= len; i += 4) {
      pairs.push_back(le::u16(p + i));
      pairs.push_back(le::u16(p + i + 2));
    }
    node_prop_unlock(NodeId(icon), kTagEraseList, 0, data);
  }
  const PresentationServices& ps = presentation_services();
  // The erase shows with the icon's erase transition (a zoom shrinks each object away).
  if (node_get_prop(NodeId(icon), kPropEraseFlush)) ps.flush_transition(0);
  ps.set_transition(node_get_prop(NodeId(icon), kPropEraseTransition), icon, 63);
  if (kind == 2 || (kind == 1 && pairs.empty())) {
    ps.erase_seq_range(0, 0);
    // Everything goes, the interactions' menus on the bar with it.
    drop_every_menu(node_slot(NodeId(icon)));
  } else if (kind == 1) {
    ps.erase_all_but(node_slot(NodeId(icon)), pairs.data(), int(pairs.size() / 2), 1);
    // The menus on the bar are not display objects: those not listed go here.
    drop_every_menu(node_slot(NodeId(icon)), pairs);
  } else {
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const int32_t target = int32_t(node_id(node_slot(NodeId(icon)), pairs[i]));
      if (!node_is_valid(NodeId(target))) continue;
      if (pairs[i + 1] == kMenuObjectKind) drop_menu_of(target);
      else ps.erase_icon_object(target, pairs[i + 1]);
    }
  }
  ps.flush_transition(1);
  clock_end_pause(1, kKindErase, icon);
  clock_end_pause(2, kKindErase, icon);
  return 0;
}

int32_t display_exec(const FlowMessage&) {
  // A display icon whose data reference is 0 shows nothing; pictures are the presentation's,
  // whose executor replaces this one.
  return 0;
}

void icons_register_builtin() {
  flow_register_executor(kKindDisplay, display_exec);
  flow_register_executor(kKindErase, erase_exec);
  flow_register_executor(kKindDecision, decision_exec);
  flow_register_executor(kKindMap, map_exec);
  flow_register_executor(kKindWait, wait_exec);
  flow_register_executor(kKindFramework, framework_exec);
  flow_register_executor(kKindKnowledge, map_exec);
  task_set_handler(kTaskTimeLimit, time_limit_expired);
  navigate_register();
}
