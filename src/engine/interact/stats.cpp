// Judging statistics: the counters behind JudgedInteractions .. TotalScore, kept in the user
// records as 20 bytes; and the response marks beside hot spots.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/engine_services.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "foundation/services.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"

namespace {

// The resume block is 20 bytes: six 16-bit counters fill bytes 0 to 11 and the 8-byte score starts
// at 12. The same constant is the tag a restore compares, so adding a field means changing this
// value and both the restore and save cases of stats_module together.
constexpr int16_t kStatsTag = 20;
struct Stats {
  uint16_t interactions = 0, responses = 0, correct = 0, wrong = 0, first_correct = 0, first_wrong = 0;
  double score = 0;
};
Stats g_stats;

// One child with a nonzero judgement property is enough. An interaction without such a child
// leaves the counters alone.
bool judged(int32_t interaction) {
  for (const NodeId c : NodeChildren(NodeId(interaction)))
    if (node_get_prop(c, kPropRespJudgement)) return true;
  return false;
}

// The share is taken of correct plus wrong, so matched responses with neither judgement do not
// lower it. Integer division drops the fraction: 2 correct and 1 wrong give 200 / 3 = 66 and 100 /
// 3 = 33. With nothing judged yet the result is 0 instead of a division by zero.
int percent(uint16_t part) {
  const int sum = g_stats.correct + g_stats.wrong;
  return sum ? part * 100 / sum : 0;
}

}  // namespace

void score_interaction_entered(int32_t interaction) {
  if (judged(interaction)) ++g_stats.interactions;
}

void score_response_matched(int32_t interaction, int32_t response) {
  if (judged(interaction)) {
    ++g_stats.responses;
    const int j = int(node_get_prop(NodeId(response), kPropRespJudgement));
    // The try count has to stand at exactly 1 here, so the current try must already be counted
    // when this function is called.
    const bool first = ques_tries(interaction) == 1;
    if (j == 1) {
      ++g_stats.correct;
      if (first) ++g_stats.first_correct;
    } else if (j == 2) {
      ++g_stats.wrong;
      if (first) ++g_stats.first_wrong;
    }
  }
  // This stands outside the judged test: a response's score is added to the total even when its
  // interaction has no judgements.
  g_stats.score += icon_expr_real(response, kExprScore, 0);
}

// Returns 1 with the value in out, or 0 for an id that is not handled here, with out left as it
// was. The two percentages are worked out at each read and have no storage of their own.
int judge_counter_get(int id, ExprValue* out) {
  int32_t v = 0;
  switch (id) {
    case 8219: v = g_stats.interactions; break;
    case 8220: v = g_stats.responses; break;
    case 8221: v = g_stats.correct; break;
    case 8222: v = g_stats.wrong; break;
    case 8223: v = g_stats.first_correct; break;
    case 8224: v = g_stats.first_wrong; break;
    case 8225: v = percent(g_stats.correct); break;
    case 8226: v = percent(g_stats.wrong); break;
    case 8409:
      value_set_double(g_stats.score, out);
      return 1;
    default:
      return 0;
  }
  value_set_int(v, out);
  return 1;
}

// Only the six stored counters can be assigned; the percentages and the score are refused with 0.
// A negative number becomes 0, a real loses its fraction (3.9 gives 3), and a value that is
// neither integer nor real sets 0.
int judge_counter_set(int id, const ExprValue* value) {
  if (id < 8219 || id > 8224) return 0;
  int32_t n = 0;
  if (value_type(value) == VT_INT) n = value_int(value);
  else if (value_type(value) == VT_REAL) n = int32_t(value_real(value));
  const uint16_t u = n < 0 ? 0 : uint16_t(n);
  // The order must follow the ids from 8219 upwards, as in judge_counter_get: 8221 picks index 2,
  // the correct counter.
  uint16_t* const slots[] = {&g_stats.interactions, &g_stats.responses, &g_stats.correct,
                             &g_stats.wrong,        &g_stats.first_correct, &g_stats.first_wrong};
  *slots[id - 8219] = u;
  return 1;
}

int stats_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
      g_stats = Stats{};
      req->tag = kStatsTag;
      if (b) std::memset(b, 0, kStatsTag);
      return 0;
    case kModRestore:
      if (req->tag != kStatsTag || !b) return kErrFormatOld;
      g_stats.interactions = le::u16(b);
      g_stats.responses = le::u16(b + 2);
      g_stats.correct = le::u16(b + 4);
      g_stats.wrong = le::u16(b + 6);
      g_stats.first_correct = le::u16(b + 8);
      g_stats.first_wrong = le::u16(b + 10);
      std::memcpy(&g_stats.score, b + 12, 8);
      return 0;
    case kModSave:
      if (!b) return 0;
      le::put16(b, g_stats.interactions);
      le::put16(b + 2, g_stats.responses);
      le::put16(b + 4, g_stats.correct);
      le::put16(b + 6, g_stats.wrong);
      le::put16(b + 8, g_stats.first_correct);
      le::put16(b + 10, g_stats.first_wrong);
      std::memcpy(b + 12, &g_stats.score, 8);
      return 0;
    default:
      return 0;
  }
}

void stats_reset() { g_stats = Stats{}; }

// ---- response marks -----------------------------------------------------------------------------
// The marks of an interaction's hot spots that ask for one: mark 52 beside a spot matched in
// this visit, mark 53 beside one not yet matched, centred 14 pixels right of the area's left edge at
// its vertical centre. They are drawn on the window while the interaction is entered.
namespace {

constexpr uint32_t kPropMark = 0x10b0308;
// Marks are numbered as the symbol table numbers them: mark m is the program's picture m + 500.
constexpr int kSymbolMatched = 52 + 500, kSymbolUnmatched = 53 + 500, kMarkHalf = 12;
std::vector<int32_t> g_marked;  // interactions whose marks are shown

bool has_mark(int32_t r, RECT* area) {
  return response_type(r) == kRespHotSpot && node_get_prop(NodeId(r), kPropMark) && response_area_rect(r, area);
}

template <typename F>
void for_each_mark(int32_t interaction, F f) {
  for (const NodeId c : NodeChildren(NodeId(interaction))) {
    RECT a;
    // An area with left 100, top 40 and bottom 80 puts the centre of its mark at (114, 60).
    if (has_mark(int32_t(c), &a)) f(int32_t(c), POINT{a.left + 14, (a.top + a.bottom) / 2});
  }
}

void draw_marks(int32_t interaction) {
  const HWND w = presentation_window();
  if (!w) return;
  HDC dc = GetDC(w);
  if (!dc) return;
  for_each_mark(interaction, [&](int32_t r, POINT at) {
    const int symbol = runword_count(r) ? kSymbolMatched : kSymbolUnmatched;
    int32_t sw = 0, sh = 0;
    if (presentation_services().sym_get_size(dc.id, symbol, &sw, &sh))
      presentation_services().sym_draw_masked(dc.id, symbol, at.x - sw / 2, at.y - sh / 2, 3);
  });
  ReleaseDC(w, dc);
}

}  // namespace

void marks_create(int32_t interaction) {
  bool any = false;
  for_each_mark(interaction, [&](int32_t, POINT) { any = true; });
  if (!any) return;
  // An interaction is listed once, however often its marks are created, but each call draws them
  // again.
  if (std::find(g_marked.begin(), g_marked.end(), interaction) == g_marked.end()) g_marked.push_back(interaction);
  draw_marks(interaction);
}

void marks_erase(int32_t interaction) {
  auto it = std::find(g_marked.begin(), g_marked.end(), interaction);
  if (it == g_marked.end()) return;
  // Taken off the list before the squares are invalidated, so that a repaint through
  // marks_draw_all no longer draws these marks.
  g_marked.erase(it);
  if (const HWND w = presentation_window())
    for_each_mark(interaction, [&](int32_t, POINT at) {
      // The square is 24 pixels wide and high: a centre at (114, 60) invalidates (102, 48) to
      // (126, 72), and the window's next repaint removes the mark.
      const RECT sq{at.x - kMarkHalf, at.y - kMarkHalf, at.x + kMarkHalf, at.y + kMarkHalf};
      InvalidateRect(w, &sq, TRUE);
    });
}

bool marks_shown(int32_t interaction) {
  return std::find(g_marked.begin(), g_marked.end(), interaction) != g_marked.end();
}

void marks_refresh(int32_t interaction) {
  if (std::find(g_marked.begin(), g_marked.end(), interaction) != g_marked.end()) draw_marks(interaction);
}

void marks_draw_all() {
  for (int32_t i : g_marked) draw_marks(i);
}

void marks_reset() { g_marked.clear(); }
