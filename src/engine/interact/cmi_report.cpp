// The engine's course-management reports (see cmi_report.h).
#include "engine/interact/cmi_report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "foundation/clock.h"
#include "foundation/locale.h"
#include "foundation/locale_time.h"
#include "foundation/services.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// Operations of the course-management plug-in.
constexpr int kOpSetScore = 15, kOpSetTime = 17, kOpSetTimedOut = 43, kOpSetLoggedOut = 44, kOpAddInteraction = 47;
// Root switches.
constexpr uint32_t kPropScoreAtQuit = 0x20a0001, kPropTimeAtQuit = 0x20b0780, kPropLogoutAtQuit = 0x20b0520,
                   kPropTimeOut = 0x20b0640;
// The interaction's kind of record: 0 choice, 1 fill-in, 2 its own (expression 1055).
constexpr uint32_t kPropCmiKind = 0x20904f0;
constexpr int kExprId = 1052, kExprObjective = 1053, kExprWeight = 1054, kExprKind = 1055;
constexpr int kTotalScore = 8409;
// Limit in bytes for the joined list of correct responses, commas included.
constexpr size_t kCorrectMax = 999;

// Takes over the values in `args`: each is freed after the call, so the caller must not use or
// free them again. The operation's result is dropped, and an empty vector sends a count of 0.
void send(int operation, std::vector<ExprValue>& args) {
  ExprValue out;
  plugin_services().cmi_call(operation, int(args.size()), args.data(), &out);
  value_free(&out);
  for (ExprValue& a : args) value_free(&a);
}

// The caller owns the returned value; in a record, `send` frees it.
ExprValue text(const std::string& s) {
  ExprValue v;
  value_init(&v);
  value_set_text_n(&v, s.data(), uint32_t(s.size()));
  return v;
}

// The icon's expression as a text; empty when it has none.
std::string expr_text(int32_t icon, int tag) {
  if (!icon_has_field(icon, tag)) return std::string();
  ExprValue v;
  value_init(&v);
  std::string s;
  // A failed evaluation leaves the text empty, the same result as a missing expression.
  if (icon_expr_eval(icon, tag, &v) == 0) {
    value_convert(&v, VT_TEXT);
    if (const char* t = value_text_lock(&v)) s.assign(t, value_text_length(&v));
    // The characters are copied before the unlock, and the unlock comes before the value is freed.
    value_text_unlock(&v);
  }
  value_free(&v);
  return s;
}

std::string title_of(int32_t icon, int size) {
  std::vector<char> b(size_t(size) + 1, 0);
  script_icon_title(icon, b.data(), size + 1);
  return std::string(b.data());
}

// The piece's slot goes in the high 16 bits and node number 1 in the low ones: slot 2 gives
// 0x20001. The shift is done unsigned so that a high slot cannot overflow a signed integer.
int32_t root_icon() { return int32_t(uint32_t(vars_current_piece_slot()) << 16) + 1; }

bool root_asks(uint32_t prop) { return node_get_prop(NodeId(root_icon()), prop) != 0; }

}  // namespace

bool cmi_tracks(int32_t interaction) {
  return flow_course_tracking_on() && (runword(interaction) & kRwTracking) != 0;
}

// The plug-in gets the ten texts by position alone, so the order of the `push_back` calls is the
// record's layout. A part with nothing to say still pushes a text, otherwise the later ones would
// move up.
void cmi_report_interaction(int32_t inter, bool correct, bool wrong, uint32_t elapsed_ms) {
  if (!cmi_tracks(inter)) return;
  char buf[64];
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  time_split_fields(time_now_since_1900(), &year, &month, &day, &hour, &minute, &second);
  std::vector<ExprValue> rec;
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", day, month, year % 100);
  rec.push_back(text(buf));
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  rec.push_back(text(buf));
  // The title stands in only when the icon has no id expression; one that fails or gives an empty
  // text sends an empty id.
  rec.push_back(text(icon_has_field(inter, kExprId) ? expr_text(inter, kExprId) : title_of(inter, 100)));
  rec.push_back(text(expr_text(inter, kExprObjective)));
  const int32_t kind = node_get_prop(NodeId(inter), kPropCmiKind);
  rec.push_back(text(kind == 0 ? "C" : kind == 1 ? "F" : kind == 2 ? expr_text(inter, kExprKind) : ""));
  std::string right;
  if (kind >= 0 && kind <= 2) {
    int position = 0;
    for (const NodeId c : NodeChildren(NodeId(inter))) {
      // Counted before the judgement test, so numbers follow the place among all children: with
      // the first and third judged correct the text is "1,3". Fill-in records list titles instead.
      ++position;
      if (node_get_prop(c, kPropRespJudgement) != 1) continue;
      const std::string item = kind == 1 ? title_of(int32_t(c), 100) : std::to_string(position);
      if (!right.empty()) right += ",";
      right += item;
      if (right.size() >= kCorrectMax) break;
    }
    // The last item may overshoot: 998 bytes plus ",12" makes 1001, cut back to 999.
    if (right.size() > kCorrectMax) right.resize(kCorrectMax);
  }
  rec.push_back(text(right));
  std::string answer;
  uint16_t len = 0;
  const int number = int(node_number(NodeId(inter)));
  const char* p = textslot2_lock(number, &len);
  if (p) answer.assign(p, strnlen(p, len));
  textslot2_unlock(number, p);
  rec.push_back(text(answer));
  // Correct wins when both flags are set; neither gives "N".
  rec.push_back(text(correct ? "C" : wrong ? "W" : "N"));
  // Stays "0" without a weight expression or when it fails. An integer 3 is sent as "3", a real 3
  // as "3.0", and a value that will not convert as "0.0".
  std::string weight = "0";
  if (icon_has_field(inter, kExprWeight)) {
    ExprValue w;
    value_init(&w);
    if (icon_expr_eval(inter, kExprWeight, &w) == 0) {
      if (value_type(&w) == VT_INT) {
        weight = std::to_string(value_int(&w));
      } else {
        value_convert(&w, VT_REAL);
        std::snprintf(buf, sizeof buf, "%.1f", value_type(&w) == VT_REAL ? value_real(&w) : 0.0);
        weight = buf;
      }
    }
    value_free(&w);
  }
  rec.push_back(text(weight));
  // Part seconds are dropped and hours wrap at 24: 3,725,900 ms gives "01:02:05", 25 hours gives
  // "01:00:00".
  const uint32_t s = elapsed_ms / 1000;
  std::snprintf(buf, sizeof buf, "%02lu:%02lu:%02lu", static_cast<unsigned long>(s / 3600 % 24),
                static_cast<unsigned long>(s / 60 % 60), static_cast<unsigned long>(s % 60));
  rec.push_back(text(buf));
  send(kOpAddInteraction, rec);
}

void cmi_report_at_quit() {
  // Without a valid root icon there are no switches to read, so nothing is sent, but the plug-in's
  // side is still released.
  if (!node_is_valid(NodeId(root_icon()))) {
    plugin_services().cmi_release();
    return;
  }
  if (root_asks(kPropScoreAtQuit)) {
    ExprValue score;
    value_init(&score);
    sysvar_get(0, kTotalScore, 0, &score);
    value_convert(&score, VT_REAL);
    const double d = value_type(&score) == VT_REAL ? value_real(&score) : 0.0;
    value_free(&score);
    std::vector<ExprValue> a(1);
    // The fraction is cut, not rounded: 87.9 is sent as 87.
    value_set_int(int32_t(d), &a[0]);
    send(kOpSetScore, a);
  }
  if (root_asks(kPropTimeAtQuit)) {
    RunClockState c;
    clock_copy_state(&c);
    std::vector<ExprValue> a(1);
    // Whole seconds since the session started: 61,999 ms is sent as 61.
    value_set_int(int32_t((clock_ms() - c.session_start_ms) / 1000), &a[0]);
    send(kOpSetTime, a);
  }
  if (root_asks(kPropLogoutAtQuit)) {
    std::vector<ExprValue> none;
    send(kOpSetLoggedOut, none);
  }
  // Released last, after the reports above have used the plug-in.
  plugin_services().cmi_release();
}

void cmi_report_timeout() {
  if (!root_asks(kPropTimeOut)) return;
  std::vector<ExprValue> none;
  send(kOpSetTimedOut, none);
}
