// Judging: the perpetual pass, the waiting interaction's walk with its weak and strong matches,
// the per-response test with its type mapping, the Continue and tries-limit searches, and the
// kept events of the Continue branch.
#include <cstring>
#include <map>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/idset.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/urec.h"
#include "foundation/errcodes.h"

namespace {

constexpr uint32_t kPropHighlight = 0x10b0640;
constexpr uint16_t kTagTargetObject = 39;
constexpr int16_t kKeptTag = 6;
// Entries of the kept-event block from kWordSetTag hold the word sets of interaction (tag -
// kWordSetTag); from kQuesTag, in records of an earlier form, the judging state of interaction
// (tag - kQuesTag).
constexpr uint16_t kWordSetTag = 0x4000, kQuesTag = 0x8000;

std::map<uint16_t, InputEvent> g_kept;  // by interaction number
uint16_t g_kept_block = 0;
std::map<int32_t, MemHandle> g_word_sets;  // incremental matched-word sets by response

// The icon's responses, read once (bounded by the file's node count).
NodeChildren children_of(int32_t icon) { return NodeChildren(NodeId(icon)); }

bool is_weak(int r, const InputEvent& e, int32_t response) {
  if (r == kRespConditional) return !response_is_perpetual(response);
  if (r == kRespTries) return true;
  if (r == kRespEntry) return e.type == kEvKey;
  return false;
}

// The click lies on the movable object of a target-area response.
bool click_on_target_object(int32_t response, const InputEvent& e) {
  if (response_type(response) != kRespTarget || !e.object_icon) return false;
  NodePropLock p(NodeId(response), kTagTargetObject);
  if (!p) return false;
  for (uint16_t i = 0; i + 4 <= p.length(); i += 4) {
    if (le::u16(p.data() + i) == node_number(NodeId(e.object_icon)) && le::i16(p.data() + i + 2) == e.object_kind)
      return true;
  }
  return false;
}

struct Walk {
  int32_t matched = 0, weak = 0, highlight = 0;
  bool stop = false;  // the pass ended without a match (a click on a movable object)
};

// One accepted response by the walk rules; true when the walk ends.
bool accept(Walk& w, int32_t response, const InputEvent& e) {
  const int r = response_type(response);
  if (is_weak(r, e, response)) {
    if (e.type == kEvEntry && (r == kRespConditional || r == kRespTries)) {
      w.matched = w.weak ? w.weak : response;
      return true;
    }
    if (!w.weak) w.weak = response;
    return false;
  }
  // Anything else (a perpetual conditional too: it is never weak) ends the walk.
  w.matched = w.weak ? w.weak : response;
  if ((r == kRespHotSpot || r == kRespHotObject) && node_get_prop(NodeId(response), kPropHighlight))
    w.highlight = response;
  return true;
}

}  // namespace

void input_event_store(const InputEvent& e, uint8_t out[kInputEventBytes]) {
  std::memset(out, 0, kInputEventBytes);
  le::put32(out + 0, uint32_t(e.type));
  le::put32(out + 4, uint32_t(e.response));
  le::put32(out + 12, uint32_t(e.x));
  le::put32(out + 16, uint32_t(e.y));
  le::put32(out + 20, uint32_t(e.double_click));
  le::put32(out + 24, uint32_t(e.key));
  le::put32(out + 28, uint32_t(e.drop_x));
  le::put32(out + 32, uint32_t(e.drop_y));
  le::put32(out + 36, uint32_t(e.object_icon));
  le::put16(out + 40, uint16_t(e.object_kind));
  // 42..51: the entry-text and plug-in event pointers and the reserved word stay 0.
}

InputEvent input_event_load(const uint8_t in[kInputEventBytes]) {
  InputEvent e;
  e.type = le::i32(in + 0);
  e.response = le::i32(in + 4);
  e.x = le::i32(in + 12);
  e.y = le::i32(in + 16);
  e.double_click = le::i32(in + 20);
  e.key = le::i32(in + 24);
  e.drop_x = le::i32(in + 28);
  e.drop_y = le::i32(in + 32);
  e.object_icon = le::i32(in + 36);
  e.object_kind = le::i16(in + 40);
  return e;
}

int judge_match_response(int32_t interaction, int32_t response, InputEvent* ev, int tries) {
  int r = response_type(response);
  int e = ev->type;
  if (r == kRespConditional && e != kEvTries) e = kRespConditional;
  else if (r == kRespTries) e = kEvTries;
  else if (e == kEvKey && r == kRespEntry) e = kEvEntry;
  else if (e == kEvEntry && (r == kRespHotSpot || r == kRespKeypress || r == kRespButton || r == kRespHotObject))
    e = kEvKey;
  if (e == kEvKey && (r == kRespHotSpot || r == kRespButton || r == kRespHotObject)) r = kRespKeypress;
  if (e == kEvClick && r == kRespHotObject) e = kEvHotObject;
  if (e != r) return 0;
  const bool counts = tries != -1 && r != kRespHotSpot && r != kRespKeypress && r != kRespHotObject;
  if (counts) ques_set_tries(interaction, tries + 1);
  ResponseRequest rq;
  rq.code = kRqJudge;
  rq.interaction = interaction;
  rq.event = *ev;
  rq.event.type = r;
  response_dispatch(response, &rq);
  if (counts) ques_set_tries(interaction, tries);
  if (!rq.result) return 0;
  return r == kRespButton || response_active(response) ? 1 : 0;
}

int judge_interaction(int32_t interaction, InputEvent* e, int32_t out[2]) {
  out[0] = out[1] = 0;
  const int tries = ques_tries(interaction);
  Walk w;
  for (int32_t c : children_of(interaction)) {
    if (judge_match_response(interaction, c, e, tries)) {
      if (accept(w, c, *e)) break;
    } else if ((e->type == kEvClick || e->type == kEvHotObject) && click_on_target_object(c, *e)) {
      w.stop = true;
      break;
    }
  }
  if (w.stop || !w.matched) w.matched = 0, w.highlight = 0;
  if (w.matched && response_branch(w.matched) == kBranchContinue)
    judge_keep_event(interaction, e);
  else
    judge_keep_event(interaction, nullptr);
  out[0] = w.matched;
  out[1] = w.matched ? w.highlight : 0;
  return w.matched ? 1 : 0;
}

int judge_event(InputEvent* e, int32_t out[2]) {
  out[0] = out[1] = 0;
  const int32_t waiting = ques_waiting_interaction();
  int count = 0;
  const int32_t* set = perpetual_set(&count);
  const std::vector<int32_t> perpetual(set, set + count);
  const int16_t file = int16_t(node_slot(NodeId(flow_context_icon() ? flow_context_icon() : int32_t(node_id(1, 1)))));
  Walk w;
  for (int32_t number : perpetual) {
    const int32_t r = int32_t(node_id(file, uint32_t(number)));
    if (!node_is_valid(NodeId(r))) continue;
    const int t = response_type(r);
    const bool tested = ((t == kRespHotSpot || t == kRespHotObject) && response_active(r)) || (runword(r) & kRwArmed);
    if (!tested) continue;
    const int32_t parent = int32_t(node_parent(NodeId(r)));
    if (waiting && parent == waiting) continue;
    if (judge_match_response(parent, r, e, -1)) {
      if (accept(w, r, *e)) break;
    } else if ((e->type == kEvClick || e->type == kEvHotObject) && click_on_target_object(r, *e)) {
      w.stop = true;
      break;
    }
  }
  if (!w.stop && w.matched) {
    if (waiting) judge_keep_event(waiting, nullptr);
    out[0] = w.matched;
    out[1] = w.highlight;
    return 1;
  }
  if (!waiting) return 0;
  return judge_interaction(waiting, e, out);
}

int32_t judge_continue(int32_t interaction, int32_t response) {
  auto it = g_kept.find(node_number(NodeId(interaction)));
  if (it == g_kept.end()) return 0;
  InputEvent e = it->second;
  e.entry_text = nullptr;
  e.plugin_event = nullptr;  // a kept plug-in event never keeps its list
  bool after = false;
  for (int32_t c : children_of(interaction)) {
    if (!after) {
      after = c == response;
      continue;
    }
    const int32_t saved = e.type;
    if ((e.type == kEvClick || e.type == kEvDrop || e.type == kEvHotObject) && response_is(c, kRespEntry))
      e.type = kEvEntry;
    const int ok = judge_match_response(interaction, c, &e, -1);
    e.type = saved;
    if (ok) return c;
  }
  return 0;
}

int32_t judge_tries(int32_t interaction) {
  const int32_t start = ques_matched(interaction);
  bool after = start == 0;
  for (int32_t c : children_of(interaction)) {
    if (!after) {
      after = c == start;
      continue;
    }
    if (!response_is(c, kRespTries)) continue;
    ResponseRequest rq;
    rq.code = kRqJudge;
    rq.interaction = interaction;
    rq.event.type = kEvTries;
    response_dispatch(c, &rq);
    if (rq.result) return c;
  }
  return 0;
}

void judge_keep_event(int32_t interaction, const InputEvent* e) {
  const uint16_t n = node_number(NodeId(interaction));
  if (!e) {
    g_kept.erase(n);
    return;
  }
  InputEvent copy = *e;
  copy.entry_text = nullptr;
  copy.plugin_event = nullptr;
  g_kept[n] = copy;
}

bool judge_has_kept(int32_t interaction) { return g_kept.count(node_number(NodeId(interaction))) != 0; }

MemHandle judge_word_set(int32_t response) {
  MemHandle& s = g_word_sets[response];
  if (!s) s = set_new();
  return s;
}

void judge_drop_word_sets(int32_t interaction) {
  for (auto it = g_word_sets.begin(); it != g_word_sets.end();) {
    if (int32_t(node_parent(NodeId(it->first))) == interaction) {
      set_free(it->second);
      it = g_word_sets.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

void drop_all_word_sets() {
  for (auto& [r, s] : g_word_sets) set_free(s);
  g_word_sets.clear();
}

// One entry of a tagged list in its stored form: u16 tag, u16 length, the bytes, a pad byte to
// an even length.
void put_entry(std::vector<uint8_t>* out, uint16_t tag, const void* data, size_t length) {
  const size_t at = out->size();
  out->resize(at + 4 + ((length + 1) & ~size_t(1)), 0);
  le::put16(out->data() + at, tag);
  le::put16(out->data() + at + 2, uint16_t(length));
  if (length) std::memcpy(out->data() + at + 4, data, length);
}

// Calls f(tag, data, length) for each whole entry of a stored tagged list.
template <class F>
void each_entry(const uint8_t* p, size_t size, F f) {
  size_t i = 0;
  while (i + 4 <= size) {
    const uint16_t tag = le::u16(p + i), len = le::u16(p + i + 2);
    if (tag == 0 || i + 4 + len > size) break;
    f(tag, p + i + 4, len);
    i += 4 + ((len + 1u) & ~1u);
  }
}

}  // namespace

void judge_reset() {
  g_kept.clear();
  drop_all_word_sets();
}

// The block is a tagged list: under an interaction's number the 52-byte event kept for its
// Continue branch; under its number + 0x4000 a tagged list of the matched-word sets of its
// incremental text-entry responses (tag: the response's number, data: the set's block). Records
// written before the judging state went into the interaction records also hold, under an
// interaction's number + 0x8000, that state; it is still taken.
int judge_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
      judge_reset();
      g_kept_block = rec_block_new();
      req->tag = kKeptTag;
      if (b) {
        std::memset(b, 0, kKeptTag);
        le::put16(b, g_kept_block);
      }
      return 0;
    case kModRestore: {
      if (req->tag != kKeptTag || !b) return kErrFormatOld;
      judge_reset();
      g_kept_block = le::u16(b);
      std::vector<uint8_t> bytes;
      if (!g_kept_block) return 0;
      if (!ublock_read(g_kept_block, &bytes)) return 8;
      each_entry(bytes.data(), bytes.size(), [](uint16_t tag, const uint8_t* data, uint16_t len) {
        if (tag < kWordSetTag) {
          if (len == kInputEventBytes) g_kept[tag] = input_event_load(data);
        } else if (tag < kQuesTag) {
          const int32_t inter = int32_t(node_id(1, tag - kWordSetTag));
          each_entry(data, len, [inter](uint16_t number, const uint8_t* set, uint16_t set_len) {
            const int32_t r = int32_t(node_id(1, number));
            if (response_type(r) != kRespEntry || int32_t(node_parent(NodeId(r))) != inter) return;
            if (MemHandle h = mem_handle_from_bytes(set, set_len)) {
              if (g_word_sets.count(r)) set_free(g_word_sets[r]);
              g_word_sets[r] = h;
            }
          });
        } else {
          ques_state_restore_old(int32_t(node_id(1, tag - kQuesTag)), data, len);
        }
      });
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::vector<uint8_t> bytes;
      for (const auto& [n, e] : g_kept) {
        if (n >= kWordSetTag) continue;
        uint8_t event[kInputEventBytes];
        input_event_store(e, event);
        put_entry(&bytes, n, event, kInputEventBytes);
      }
      std::map<uint16_t, std::vector<uint8_t>> sets;  // by interaction number: its nested list
      for (const auto& [r, h] : g_word_sets) {
        const uint16_t inter = node_number(node_parent(NodeId(r)));
        if (!h || node_slot(NodeId(r)) != 1 || inter == 0 || inter >= kWordSetTag) continue;
        put_entry(&sets[inter], node_number(NodeId(r)), mem_addr(h), mem_handle_size(h));
      }
      for (auto& [inter, list] : sets) {
        list.resize(list.size() + 2, 0);
        if (list.size() <= kTagMaxEntry) put_entry(&bytes, uint16_t(kWordSetTag + inter), list.data(), list.size());
      }
      bytes.resize(bytes.size() + 2, 0);
      std::memset(b, 0, kKeptTag);
      le::put16(b, g_kept_block);
      return ublock_write(g_kept_block, bytes.data(), uint32_t(bytes.size()));
    }
    case kModRelease:
    case kModPurge:
      judge_reset();
      return 0;
    default:
      return 0;
  }
}
