// The icon functions that walk the icon tree, give icon kinds and titles and find icons, and the
// general functions that need nothing but the engine's request: GoTo, Restart, Application,
// Trace and the functions that do nothing in the player.
//
// An icon argument is an icon id (file slot in the upper half); usable means it exists and its
// number is 7 or more. Tree functions take an optional child list: 0 (or none) the flowline below
// the icon, 1 and 2 a framework's entry and exit panes; any other list gives 0.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/expr.h"
#include "script/lang/script_strings.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodetree.h"

namespace {

constexpr int kFlowMoved = -6;
constexpr int kNoSuchIcon = 23;
constexpr unsigned kStrKindNames = 6972;
constexpr unsigned kStrEvalErrors = 8720;

NodeId arg_icon(int argc, ExprValue* a, int i) {
  return i < argc && value_type(&a[i]) == VT_INT ? NodeId(uint32_t(value_int(&a[i]))) : NodeId(0);
}
bool usable(NodeId n) { return node_number(n) >= 7 && node_is_valid(n); }
// The child list named by argument i: 2, 3 or 4, or 0 for none.
int list_of(int argc, ExprValue* a, int i) {
  if (i >= argc) return 2;
  const int v = value_type(&a[i]) == VT_INT ? value_int(&a[i]) : -1;
  return v >= 0 && v <= 2 ? v + 2 : 0;
}
void set_icon(ExprValue* r, NodeId n) { value_set_int(node_number(n) ? int32_t(n) : 0, r); }

void fn_icon_next(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  set_icon(r, node_is_valid(n) ? node_next_sibling(n) : NodeId(0));
}
void fn_icon_prev(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  set_icon(r, node_is_valid(n) ? node_prev_sibling(n) : NodeId(0));
}
void fn_icon_parent(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  set_icon(r, node_is_valid(n) ? node_parent(n) : NodeId(0));
}
void fn_icon_num_children(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  const int list = list_of(argc, a, 1);
  value_set_int(list && node_is_valid(n) ? node_child_count_in_list(n, list) : 0, r);
}
void fn_icon_first_child(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  const int list = list_of(argc, a, 1);
  set_icon(r, list && node_is_valid(n) ? node_first_child_in_list(n, list) : NodeId(0));
}
void fn_icon_last_child(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  const int list = list_of(argc, a, 1);
  const int count = list && node_is_valid(n) ? node_child_count_in_list(n, list) : 0;
  set_icon(r, count ? node_nth_child(count, n, list) : NodeId(0));
}
void fn_child_num_to_id(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  const int k = argc > 1 && value_type(&a[1]) == VT_INT ? value_int(&a[1]) : 0;
  const int list = list_of(argc, a, 2);
  set_icon(r, list && k >= 1 && node_is_valid(n) ? node_nth_child(k, n, list) : NodeId(0));
}
void fn_child_id_to_num(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const NodeId n = arg_icon(argc, a, 0);
  NodeId d = arg_icon(argc, a, 1);
  const int list = list_of(argc, a, 2);
  if (!list || !node_is_valid(n) || !node_is_valid(d) || node_slot(n) != node_slot(d)) return;
  // Up from the descendant to the icon's child on the way.
  for (int guard = 0; guard < 65536 && node_number(d); ++guard) {
    const NodeId p = node_parent(d);
    if (p == n) {
      if (node_in_child_list(n, d, list)) value_set_int(node_child_position(d), r);
      return;
    }
    d = p;
  }
}
void fn_icon_type(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  value_set_int(node_is_valid(n) ? node_type(n) : 0, r);
}
void fn_icon_type_name(int argc, ExprValue* a, ExprValue* r) {
  const int k = argc > 0 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  fn_set_text(r, k >= 1 && k <= 15 ? script_string(kStrKindNames + unsigned(k - 1)) : "");
}
void fn_icon_title(int argc, ExprValue* a, ExprValue* r) {
  const NodeId n = arg_icon(argc, a, 0);
  char title[410] = {};
  if (usable(n)) script_icon_title(int32_t(n), title, sizeof title);
  fn_set_text(r, title);
}

void fn_icon_id(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const int32_t context = sysfn_context();
  const int slot = node_slot(NodeId(uint32_t(context)));
  int status = kNoSuchIcon;
  std::string title;
  int32_t icon = 0;
  if (argc > 0 && value_type(&a[0]) == VT_INT) {
    const NodeId n = node_id(slot, uint32_t(value_int(&a[0])));
    if (node_number(n) && node_is_valid(n)) {
      status = 0;
      icon = int32_t(n);
    }
  } else if (argc > 0) {
    title = fn_text(&a[0]);
    if (!title.empty()) {
      status = expr_icon_by_title(slot, title.c_str(), &icon);
      if (status) icon = 0;
    }
  }
  value_set_int(icon, r);
  MemHandle message{};
  if (status) {
    char text[600] = {};
    std::snprintf(text, sizeof text, script_string(kStrEvalErrors + unsigned(status)), title.c_str());
    message = mem_handle_from_bytes(text, uint32_t(std::char_traits<char>::length(text) + 1));
  }
  fn_report_eval(context, status, message);
}

// The icon n entries back in the icon log (the newest without exactly one argument).
void fn_icon_log_id(int argc, ExprValue* a, ExprValue* r) {
  const int n = argc == 1 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  const int size = engine_services().icon_log_size();
  value_set_int(n < 0 || n > size ? 0 : engine_services().icon_log_entry(n), r);
}

// The titles of log entries n..m (m defaults to n; backwards when m < n), one per line.
void fn_icon_log_title(int argc, ExprValue* a, ExprValue* r) {
  value_init(r);
  int n = argc > 0 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  int m = argc > 1 && value_type(&a[1]) == VT_INT ? value_int(&a[1]) : n;
  const int size = engine_services().icon_log_size();
  if ((n < 0 && m < 0) || (n > size && m > size)) return;
  const auto clamp = [size](int v) { return v < 0 ? 0 : v > size ? size : v; };
  n = clamp(n);
  m = clamp(m);
  std::string text;
  const int step = m < n ? -1 : 1;
  for (int i = n;; i += step) {
    if (const int32_t icon = engine_services().icon_log_entry(i)) {
      char title[410] = {};
      script_icon_title(icon, title, sizeof title);
      if (!text.empty()) text += '\r';
      text += title;
    }
    if (i == m) break;
  }
  fn_set_text(r, text);
}

void fn_go_to(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const NodeId n = arg_icon(argc, a, 0);
  if (!usable(n) || int32_t(n) == sysfn_context()) return;
  if (engine_services().flow_post(1, int32_t(n))) expr_set_eval_error(kFlowMoved);
}
void fn_restart(int, ExprValue*, ExprValue* r) {
  value_set_int(0, r);
  if (engine_services().flow_post(3, 0)) expr_set_eval_error(kFlowMoved);
}
void fn_application(int, ExprValue*, ExprValue* r) { fn_set_text(r, "DAZ "); }

// Without arguments every variable goes back to its initial value; with variable references, each
// of those (other arguments are skipped).
void fn_initialize(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const int32_t context = sysfn_context();
  if (argc == 0) {
    if (const int e = var_reset_all()) {
      value_set_int(e, r);
      expr_set_eval_error(11);
    }
    return;
  }
  for (int i = 0; i < argc; ++i) {
    if (value_type(&a[i]) != VT_VARREF) continue;
    const VarRef ref = value_varref(&a[i]);
    const int32_t icon = (ref.dynamic || !ref.icon) ? 0 : int32_t((uint32_t(context) & ~0xFFFFu) | ref.icon);
    (void)var_reset_one(context, ref.id, icon);
  }
}

// Replaces any schedule of saving the user records: every `minutes` minutes, or once at the next
// opportunity.
void fn_save_records(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  constexpr int kActionSave = 3;
  const int minutes = argc > 0 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  engine_services().task_remove(kActionSave, 1, 0);
  const int64_t ms = minutes > 0 ? int64_t(minutes) * 60000 : 1;
  (void)engine_services().task_add(kActionSave, 1, 0, int32_t(ms > INT32_MAX ? INT32_MAX : ms));
}
void fn_nothing(int, ExprValue*, ExprValue* r) { value_set_int(0, r); }
void fn_empty_text(int, ExprValue*, ExprValue* r) { value_init(r); }
void fn_post_pict(int, ExprValue*, ExprValue* r) {
  value_init(r);
  expr_set_eval_error(21);
}

}  // namespace

void fn_icon_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {148, fn_icon_next},       {149, fn_icon_prev},        {150, fn_icon_num_children},
      {151, fn_icon_first_child}, {152, fn_icon_last_child}, {153, fn_icon_parent},
      {154, fn_child_id_to_num}, {155, fn_child_num_to_id},  {156, fn_icon_type_name},
      {172, fn_icon_type},       {50, fn_icon_title},        {261, fn_icon_id},
      {90, fn_go_to},            {56, fn_restart},           {71, fn_application},
      {178, fn_nothing},         {260, fn_nothing},          {111, fn_nothing},
      {130, fn_empty_text},      {104, fn_post_pict},        {69, fn_initialize},
      {98, fn_save_records},     {133, fn_icon_log_id},      {115, fn_icon_log_title},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
