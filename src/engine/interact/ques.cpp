// The interaction icon executor: entering, waiting, entering matched responses, branching after
// a response, leaving, and the suspension of a waiting interaction for calls; the judging state of
// each interaction beside its run record.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/interact/cmi_report.h"
#include "engine/interact/interact.h"
#include "engine/interact/textentry.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "foundation/clock.h"
#include "foundation/le_bytes.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "script/vars/varstore.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr uint32_t kPropEraseMode = 7;  // computed selector
constexpr uint32_t kPropPauseLeave = 4;  // computed selector
constexpr uint32_t kPropOwnEraseTransition = 0x4060001;
constexpr uint16_t kShowKeepSeq = 1;  // display executor: keep the icon's live sequence number
constexpr int kVarJudgeString = 8217, kVarPresetEntry = 8218;

// A stopwatch: paused by its owner, or held while the engine is suspended (both stop it).
struct Watch {
  uint32_t start = 0, total = 0;
  bool paused = false, held = false;
  bool stopped() const { return paused || held; }
  void reset() { start = clock_ms(), total = 0, paused = false; }
  void pause() {
    if (!stopped()) total += clock_ms() - start;
    paused = true;
  }
  void hold(bool on) {
    if (on == held) return;
    if (on && !paused) total += clock_ms() - start;
    if (!on && !paused) start = clock_ms();
    held = on;
  }
  uint32_t elapsed() const { return stopped() ? total : total + (clock_ms() - start); }
  // Taken up again from the user records: the time so far, running unless it was paused.
  void restore(uint32_t so_far, bool was_paused) {
    start = clock_ms(), total = so_far, paused = was_paused, held = false;
  }
};

struct QState {
  int judgement = 0;
  bool wait = true;
  Watch in, since_match;
  int32_t response_time = 0;
  int32_t object_matched = 0;
  bool matched_correct = false, matched_wrong = false;  // this visit, for the course-tracking record
  bool force_caps = false;  // the entry field types lower-case letters as capitals
};
std::map<int32_t, QState> g_q;

QState& q(int32_t icon) { return g_q[icon]; }

// The erase that a mouse-over response with erase mode 0 put off until the pointer leaves its
// area: the interaction whose children's displays wait, and a returned response whose pending
// erase waits.
int32_t g_defer_interaction = 0;
int32_t g_defer_return = 0;

// The icon's responses, read once (bounded by the file's node count).
NodeChildren children_of(int32_t icon) { return NodeChildren(NodeId(icon)); }

void set_empty_text(int id) {
  ExprValue v;
  value_init(&v);
  sysvar_set(0, id, 0, &v);
}

// The interaction's own display (its picture and the shapes its calculations drew) and its marks
// erased, with the interaction's erase transition (its erase-style parameters and tags, 67).
void erase_own_display(int32_t inter) {
  const PresentationServices& ps = presentation_services();
  ps.set_transition(int(node_get_prop(NodeId(inter), kPropOwnEraseTransition)), inter, 67);
  ps.erase_icon_object(inter, 0);
  ps.erase_icon_object(inter, 10);
  marks_erase(inter);
  ps.flush_transition(1);
}

// The interaction's own display shown (again) as a display icon's would; `keep_seq` keeps the
// display sequence number it had, so that the erases of later displays still pass it by.
void show_own_display(int32_t inter, bool keep_seq) {
  if (!resolve_linked_icon_data(inter)) return;
  const FlowExecutor show = flow_executor(kKindDisplay);
  if (!show) return;
  FlowMessage m;
  m.code = kMsgEnter;
  m.icon = inter;
  m.flags = keep_seq ? kShowKeepSeq : 0;
  (void)show(m);
}

void enter(int32_t inter, bool full) {
  ContainerRecord& rec = container_record(inter);
  if (full) rec.tries = 0;
  ques_do_deferred_erase();
  score_interaction_entered(inter);
  rec.matched = 0;
  for (int32_t c : children_of(inter)) runword_set_count(c, 0);
  QState& s = q(inter);
  s.in.reset();
  s.since_match.reset();
  s.response_time = 0;
  s.matched_correct = s.matched_wrong = false;
  if (full && cmi_tracks(inter)) textslot2_clear(int(node_number(NodeId(inter))));
  track_notify(12, inter);
  track_notify(13, inter);
  if (full) {
    icon_run_calc(inter);
    show_own_display(inter, false);
    ques_notify_responses(inter, kRqActivate);
    marks_create(inter);
  }
  track_notify(15, inter);
}

bool waits(int32_t inter) {
  const QState& s = q(inter);
  if (!s.wait) return false;
  bool any = false, local = false;
  for (int32_t c : children_of(inter)) {
    any = true;
    local = local || !response_is_perpetual(c);
  }
  return any && local;
}

// JudgeString holding text when the interaction is about to wait: the text becomes the
// interaction's entry and is judged as a finished entry.
bool judge_string_now(int32_t inter) {
  ExprValue v;
  value_init(&v);
  sysvar_get(0, kVarJudgeString, 0, &v);
  std::string text;
  if (value_type(&v) == VT_TEXT) {
    TextLock l(&v);
    text = l.get() ? l.get() : "";
  }
  value_free(&v);
  if (text.empty()) return false;
  entry_text_set(node_number(NodeId(inter)), text.c_str());
  InputEvent e;
  e.type = kEvEntry;
  e.entry_text = text.c_str();
  int32_t out[2];
  if (!judge_interaction(inter, &e, out)) return false;
  ques_enter_response(out[0], 1);
  return true;
}

void child_entered(int32_t inter, int32_t resp, uint16_t flags) {
  ContainerRecord& rec = container_record(inter);
  ques_do_deferred_erase();
  QState& s = q(inter);
  if (flags & 0x2) ++rec.tries;
  if (!(flags & 0x1)) {
    s.response_time = int32_t(s.since_match.elapsed());
    s.since_match.reset();
    set_empty_text(kVarJudgeString);
    set_empty_text(kVarPresetEntry);
    preset_set_cleared(true);  // judged: the next wait presets the field only when PresetEntry is set
    ques_notify_responses(inter, kRqHold);
  }
  if ((flags & 0x4) && node_get_prop(NodeId(inter), kPropEraseMode) < 2) {
    erase_own_display(inter);
    ques_notify_responses(inter, kRqReleaseOnErase);
  }
  response_request(inter, resp, kRqMatched);
  event_response_entered(resp);
  rec.matched = resp;
  runword_update(resp, kRwCountMask | kRwAvailable,
                 uint32_t((runword_count(resp) + 1) & 0xFF) << kRwCountShift);
  if (response_branch(resp) == kBranchExit) {
    for (int32_t c : children_of(inter))
      if (response_type(c) == kRespTimeLimit) clock_hold(c, true);
    s.in.pause();
  }
  if (!(flags & 0x1)) score_response_matched(inter, resp);
  marks_refresh(inter);
  if (!s.judgement) s.judgement = int(node_get_prop(NodeId(resp), kPropRespJudgement));
  const int judged = int(node_get_prop(NodeId(resp), kPropRespJudgement));
  s.matched_correct = s.matched_correct || judged == 1;
  s.matched_wrong = s.matched_wrong || judged == 2;
  if (cmi_tracks(inter)) textslot2_append(inter, resp);
  clock_end_pause(3, kKindInteraction, inter);
  track_notify(12, inter);
}

void leave(int32_t inter, bool full) {
  ques_do_deferred_erase();
  QState& s = q(inter);
  s.in.pause();
  ques_notify_responses(inter, kRqDeactivate);
  if (full && node_get_prop(NodeId(inter), kPropEraseMode) <= 2) erase_own_display(inter);
  marks_erase(inter);
  clock_end_pause(3, kKindInteraction, inter);
  clock_end_pause(2, kKindInteraction, inter);
  cmi_report_interaction(inter, s.matched_correct, s.matched_wrong, s.in.elapsed());
}

}  // namespace

int32_t ques_waiting_interaction() {
  const int32_t c = flow_context_icon();
  if (!c || node_type(NodeId(c)) != kKindInteraction) return 0;
  return flow_regs().state == kStWaiting && flow_regs().icon == c ? c : 0;
}

void ques_notify_responses(int32_t inter, int32_t code) {
  int position = 0;
  for (int32_t c : children_of(inter)) {
    if (response_is_perpetual(c)) {
      if (code != kRqActivate) continue;
      perpetual_insert_front(c, position++);
    }
    response_request(inter, c, code);
  }
  if (code == kRqActivate || code == kRqReactivate || code == kRqReactivateAfterCall) hotkeys_rebuild(inter);
  menu_interaction_code(inter, code);
  if (code == kRqDeactivate || code == kRqHold) hotkeys_clear_interaction();
  if (code == kRqDeactivate) {
    judge_keep_event(inter, nullptr);
    judge_drop_word_sets(inter);
  }
  if (code == kRqActivate || code == kRqReactivate || code == kRqReactivateAfterCall) cursor_refresh();
}

int ques_enter_response(int32_t response, int count_try) {
  if (!node_is_valid(NodeId(response))) return 0;
  const int32_t p = int32_t(node_parent(NodeId(response)));
  const int32_t context = flow_context_icon();
  if (p == context && flow_regs().icon == p) {
    flow_enter_child(p, response, count_try ? 3 : 1);
    return 0;
  }
  if (response_branch(response) == kBranchReturn) {
    if (flow_call_running(response)) return 0;
    if (p != ques_waiting_interaction() && !(context && icon_at_or_below(context, p))) {
      flow_call_icon(response, count_try);
      return 0;
    }
  }
  flow_jump(response, count_try ? 3 : 1);
  return 0;
}

int ques_branch(int32_t inter, int32_t resp) {
  const int branch = response_branch(resp);
  int32_t called = 0;
  if (branch != kBranchReturn && call_depth() > 0) {
    flow_call_stack_at(0, &called);
    if (called == resp) {
      // The response's branch was changed while it ran as a call: the call is unwound and the
      // flow goes back to its interaction, which takes a new display sequence number (renumbered
      // first when the counter runs high), so that what it shows from now on is newer than what
      // the call showed.
      flow_return(resp);
      container_record(inter).call_active = 0;
      flow_jump(inter, 0);
      seq_set_bits(inter, seq_next());
      return 1;
    }
  }
  switch (branch) {
    case kBranchExit: {
      judge_keep_event(inter, nullptr);
      bool all_perpetual = true;
      for (int32_t c : children_of(inter)) all_perpetual = all_perpetual && response_is_perpetual(c);
      if (all_perpetual && node_get_prop(NodeId(inter), kPropPauseLeave)) flow_begin_pause(inter);
      return 1;
    }
    case kBranchContinue:
      if (const int32_t next = judge_continue(inter, resp)) {
        score_response_matched(inter, next);
        flow_enter_child(inter, next, 4);
        return 1;
      }
      [[fallthrough]];
    case kBranchTryAgain:
    default:
      judge_keep_event(inter, nullptr);
      if (const int32_t t = judge_tries(inter)) {
        flow_enter_child(inter, t, 4);
        return 1;
      }
      return 0;
    case kBranchReturn:
      judge_keep_event(inter, nullptr);
      return flow_return(resp);
  }
}

int32_t ques_exec(const FlowMessage& m) {
  const int32_t inter = m.icon;
  switch (m.code) {
    case kMsgEnter:
      enter(inter, true);
      return 0;
    case kMsgEnterOnJump:
      enter(inter, false);
      return 0;
    case kMsgContinue: {
      KernelRegisters& k = flow_regs();
      if (!waits(inter)) return 0;
      if (judge_string_now(inter)) return 0;
      if (k.icon != inter) return 0;
      if (container_record(inter).matched) {
        // Waiting again after a try: what the response's entry erased shows again.
        int32_t r[4];
        if (!presentation_services().icon_object_rect(inter, 0, r)) show_own_display(inter, true);
        marks_create(inter);
        ques_notify_responses(inter, kRqReactivate);
        track_notify(15, inter);
      }
      k.state = kStWaiting;
      return 0;
    }
    case kMsgChildEntered:
      child_entered(inter, m.argument, m.flags);
      return 0;
    case kMsgContinueAfterChild: {
      QState& s = q(inter);
      s.wait = true;
      const int32_t matched = container_record(inter).matched;
      if (!matched) return 0;
      if (ques_branch(inter, matched)) {
        s.wait = false;
      } else {
        if (inter != g_defer_interaction) erase_leaving(inter, 0);
        icon_run_calc(inter);
      }
      // A mouse-over response whose erase waits: erased now when the pointer has left already.
      if (inter == g_defer_interaction || matched == g_defer_return) area_check_leave();
      return 0;
    }
    case kMsgLeave:
      leave(inter, true);
      return 0;
    case kMsgLeaveOnJump:
      leave(inter, false);
      return 0;
    case kMsgSuspendForCall:
      if (flow_regs().state == kStWaiting || flow_regs().icon == inter) {
        ques_notify_responses(inter, kRqPauseClocks);
        ques_notify_responses(inter, kRqHold);
      }
      button_show_continue_enabled(inter, false);
      return 0;
    case kMsgResumeAfterCall:
      // The responses come back only to an interaction that still waits for them: one that
      // pauses before leaving keeps its responses gone.
      if (flow_regs().state == kStWaiting && flow_regs().icon == inter)
        ques_notify_responses(inter, kRqReactivateAfterCall);
      ques_notify_responses(inter, kRqResumeClocks);
      button_show_continue_enabled(inter, true);
      return 0;
    case kMsgCallLeaves:
      ques_notify_responses(inter, kRqPauseClocks);
      button_show_continue_enabled(inter, false);
      return 0;
    case kMsgCallEnters:
      ques_notify_responses(inter, kRqResumeClocks);
      button_show_continue_enabled(inter, true);
      return 0;
    case kMsgKey:
      text_entry_key(inter, m.key);
      return 1;
    case kMsgChildLeft:
      event_response_left(m.argument);
      return 0;
    default:
      return 0;
  }
}

int ques_tries(int32_t inter) {
  const ContainerRecord* r = container_record_find(inter);
  return r ? r->tries : 0;
}
void ques_set_tries(int32_t inter, int n) { container_record(inter).tries = n; }
int32_t ques_matched(int32_t inter) {
  const ContainerRecord* r = container_record_find(inter);
  return r ? r->matched : 0;
}
int ques_judgement(int32_t inter) {
  auto it = g_q.find(inter);
  return it == g_q.end() ? 0 : it->second.judgement;
}
uint32_t ques_time_in(int32_t inter) {
  auto it = g_q.find(inter);
  return it == g_q.end() ? 0 : it->second.in.elapsed();
}
int32_t ques_response_time(int32_t inter) {
  auto it = g_q.find(inter);
  return it == g_q.end() ? 0 : it->second.response_time;
}
int32_t ques_object_matched(int32_t inter) {
  auto it = g_q.find(inter);
  return it == g_q.end() ? 0 : it->second.object_matched;
}
void ques_set_object_matched(int32_t inter, int32_t icon) { q(inter).object_matched = icon; }
bool ques_force_caps(int32_t inter) {
  auto it = g_q.find(inter);
  return it != g_q.end() && it->second.force_caps;
}
void ques_set_force_caps(int32_t inter, bool on) {
  if (inter) q(inter).force_caps = on;
}
void ques_set_wait_flag(int32_t inter, bool on) { q(inter).wait = on; }
void ques_hold_watches(bool on) {
  for (auto& [icon, s] : g_q) {
    s.in.hold(on);
    s.since_match.hold(on);
  }
}

void ques_state_icons(std::vector<int32_t>* out) {
  out->clear();
  for (const auto& [icon, st] : g_q) out->push_back(icon);
}

namespace {

// A stopwatch as the stored record holds it: u32 (the start tick while it runs, else the elapsed
// milliseconds), the hold bits (bit 1: the engine is suspended), the paused flag.
void store_watch(const Watch& w, uint8_t* at) {
  const uint32_t elapsed = w.elapsed();
  le::put32(at, w.stopped() ? elapsed : clock_ms() - elapsed);
  at[4] = w.held ? 2 : 0;
  at[5] = w.paused ? 1 : 0;
}

// Taken up again: the elapsed time of a watch that was stopped when stored (a running one's start
// tick means nothing in another session: it starts from zero), running unless it was paused.
void load_watch(Watch& w, const uint8_t* at) {
  const bool stopped = at[4] != 0 || at[5] != 0;
  w.restore(stopped ? le::u32(at) : 0, at[5] != 0);
}

}  // namespace

void ques_state_store(int32_t inter, uint8_t* record) {
  auto it = g_q.find(inter);
  if (it == g_q.end()) {
    le::put16(record + kQrFlags, uint16_t(le::u16(record + kQrFlags) | kQrWait));
    return;
  }
  const QState& st = it->second;
  uint16_t flags = uint16_t(le::u16(record + kQrFlags) & ~(kQrForceCaps | kQrWait | kQrJudgementMask));
  if (st.force_caps) flags |= kQrForceCaps;
  if (st.wait) flags |= kQrWait;
  flags = uint16_t(flags | ((st.judgement & 3) << kQrJudgementShift));
  le::put16(record + kQrFlags, flags);
  store_watch(st.in, record + kQrInWatch);
  store_watch(st.since_match, record + kQrMatchWatch);
  le::put32(record + kQrResponseTime, uint32_t(st.response_time));
  le::put32(record + kQrObjectMatched, uint32_t(st.object_matched));
}

void ques_state_load(int32_t inter, const uint8_t* record) {
  if (!node_is_valid(NodeId(inter)) || node_type(NodeId(inter)) != kKindInteraction) return;
  QState& st = q(inter);
  const uint16_t flags = le::u16(record + kQrFlags);
  st.force_caps = flags & kQrForceCaps;
  st.wait = flags & kQrWait;
  st.judgement = (flags & kQrJudgementMask) >> kQrJudgementShift;
  load_watch(st.in, record + kQrInWatch);
  load_watch(st.since_match, record + kQrMatchWatch);
  st.response_time = std::max<int32_t>(0, le::i32(record + kQrResponseTime));
  const int32_t object = le::i32(record + kQrObjectMatched);
  st.object_matched = object && node_is_valid(NodeId(object)) ? object : 0;
}

void ques_state_restore_old(int32_t inter, const uint8_t* data, uint32_t length) {
  // Nothing in the block is trusted: only an interaction of the piece, only a whole record.
  if (length < kQuesStateBytes || !node_is_valid(NodeId(inter)) || node_type(NodeId(inter)) != kKindInteraction) return;
  QState& s = q(inter);
  s.judgement = data[0] & 3;
  s.wait = data[1] & 1;
  s.in.restore(le::u32(data + 2), data[1] & 2);
  s.since_match.restore(le::u32(data + 6), data[1] & 4);
  s.force_caps = data[1] & 8;
  s.response_time = std::max<int32_t>(0, le::i32(data + 10));
  const int32_t object = le::i32(data + 14);
  s.object_matched = object && node_is_valid(NodeId(object)) ? object : 0;
}

void ques_reset() {
  g_q.clear();
  g_defer_interaction = g_defer_return = 0;
}

void ques_defer_erase(int32_t response) {
  ques_do_deferred_erase();
  if (response_branch(response) == kBranchReturn)
    g_defer_return = response;
  else
    g_defer_interaction = int32_t(node_parent(NodeId(response)));
}

bool ques_erase_deferred_for(int32_t response) { return response && response == g_defer_return; }

void ques_do_deferred_erase() {
  if (const int32_t inter = g_defer_interaction) {
    g_defer_interaction = 0;
    if (node_is_valid(NodeId(inter))) erase_leaving(inter, 0);
  }
  if (g_defer_return) {
    g_defer_return = 0;
    pending_erase_apply();
  }
}
