// The engine's system functions and variables (see flow_functions.h).
#include "engine/flow/flow_functions.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "ui/menus.h"
#include "ui/version.h"

namespace {

// System-variable ids.
enum : int { kRepCount = 8194, kVersion = 8264, kResumeIcon = 8346, kTimeExpired = 8375, kTrackAll = 8410 };

constexpr int kKeyNameMax = 15;

bool usable(NodeId n) { return node_number(n) >= 7 && node_is_valid(n); }

// ---- keys ----------------------------------------------------------------------------------------
// A key name typed as the user would: its key-down and key-up records go into the engine's key
// queue.
void press_key_name(const char* name) {
  std::string text = name ? name : "";
  if (text.size() > kKeyNameMax) text.resize(kKeyNameMax);
  const int32_t code = key_parse_name(text.c_str());
  if (!code) return;
  // The key-down record carries the key (for a character key, the character itself), as the
  // keyboard's own records do once translated.
  key_event_post(KeyEvent{1, code, 0, 0});
  key_event_post(KeyEvent{0, code, 0, 0});
}

// Every keyboard message waiting in the window queue, then the engine's key queue.
void flush_keys() {
  MSG m;
  for (int guard = 0; guard < 100000 && PeekMessageA(&m, HWND{}, WM_KEYFIRST, WM_SYSDEADCHAR, PM_REMOVE); ++guard) {
  }
  key_queue_flush();
}

// ---- displaying ----------------------------------------------------------------------------------
bool g_displaying = false;
bool g_responding = false;

// Shows a display, interaction or sprite icon as its display executor builds it (an existing
// display is brought up to date); starts a movie icon's movie (the flow does not wait for it).
void icon_display(int32_t icon) {
  const NodeId n(static_cast<uint32_t>(icon));
  if (g_displaying || !usable(n)) return;
  const int kind = node_type(n);
  if (kind == kKindMovie) {
    g_displaying = true;
    (void)presentation_services().movie_start(icon);
    g_displaying = false;
    return;
  }
  if (kind != kKindDisplay && kind != kKindInteraction && kind != kKindSprite) return;
  const FlowExecutor show = flow_executor(kind == kKindSprite ? kKindSprite : kKindDisplay);
  if (!show) return;
  g_displaying = true;
  FlowMessage m;
  m.code = kMsgEnter;
  m.icon = icon;
  (void)show(m);
  g_displaying = false;
}

// Asks a response of an interaction to make or erase its object.
void response_show(int32_t response, int on) {
  const NodeId n(static_cast<uint32_t>(response));
  if (g_responding || !usable(n)) return;
  const NodeId parent = node_parent(n);
  if (!node_number(parent) || node_type(parent) != kKindInteraction) return;
  g_responding = true;
  (void)response_request(int32_t(parent), response, on ? kRqShow : kRqErase);
  presentation_services().flush_transition(0);
  g_responding = false;
}

// ---- decisions and the menu bar ------------------------------------------------------------------
constexpr uint32_t kPropReplaceAll = 0x2000318;
constexpr uint32_t kPropMenuSetting = 0x2010640;

std::vector<int32_t> paths_of(int32_t decision) {
  std::vector<int32_t> out;
  NodeId c = node_first_child(NodeId(static_cast<uint32_t>(decision)));
  for (int guard = 0; node_number(c) && guard < 65536; ++guard, c = node_next_sibling(c)) out.push_back(int32_t(c));
  return out;
}
void mark(int32_t path) { runword_update(path, 0, kRwAvailable); }
void mark_all(int32_t decision) {
  for (int32_t p : paths_of(decision)) mark(p);
}

// A path carries the selection mark while the decision may take it again.
void replace_selection(int32_t icon) {
  if (icon) {
    const NodeId n(static_cast<uint32_t>(icon));
    if (!usable(n)) return;
    if (node_type(n) == kKindDecision) {
      mark_all(icon);
    } else if (node_number(node_parent(n)) && node_type(node_parent(n)) == kKindDecision) {
      mark(icon);
    }
    return;
  }
  const int32_t d = flow_current_decision();
  const ContainerRecord* rec = d ? container_record_find(d) : nullptr;
  if (!rec || !rec->matched) return;
  int marked = 0;
  for (int32_t p : paths_of(d)) marked += (runword(p) & kRwAvailable) ? 1 : 0;
  if (marked == 0 && node_get_prop(NodeId(static_cast<uint32_t>(d)), kPropReplaceAll) == 1) mark_all(d);
  else mark(rec->matched);
}

// The bar overlays the piece when the piece's menu setting says so; otherwise the window makes
// room for it.
void menu_bar_show(int on) {
  const HWND w = presentation_window();
  if (!w) return;
  pmenu_show_bar(w, on != 0, node_get_prop(node_id(1, 1), kPropMenuSetting) != 0);
}

// ---- variables -----------------------------------------------------------------------------------
void r_container(const SysVarCall& c, ExprValue* out) {
  const ContainerRecord* rec = container_record_find(c.icon);
  if (!rec) return;
  value_set_int(c.id == kRepCount ? rec->tries : rec->timed_out ? 1 : 0, out);
}

void r_resume_icon(const SysVarCall&, ExprValue* out) {
  value_set_int(int32_t(uint32_t(vars_current_piece_slot()) << 16) + resume_icon_get(), out);
}
int a_resume_icon(const SysVarCall&, ExprValue* v) {
  if (value_type(v) == VT_INT) (void)resume_icon_set(value_int(v));
  return 0;
}

// CMITrackAllInteractions: the engine's course-tracking switch.
void r_track_all(const SysVarCall&, ExprValue* out) { value_set_int(flow_course_tracking_on() ? 1 : 0, out); }
int a_track_all(const SysVarCall&, ExprValue* v) {
  flow_course_tracking_set(value_truth(v) ? 1 : 0);
  return 0;
}

void r_version(const SysVarCall&, ExprValue* out) {
  char text[256] = {};
  get_version_text(text, sizeof text);
  fn_set_text(out, text);
}

}  // namespace

void flow_functions_fill(EngineServices* s) {
  s->icon_display = icon_display;
  s->response_show = response_show;
  s->key_press_name = press_key_name;
  s->key_queue_flush = flush_keys;
  s->replace_selection = replace_selection;
  s->menu_bar_show = menu_bar_show;
}

void flow_functions_install() {
  sysvar_rules_install(kRepCount, r_container, nullptr);
  sysvar_rules_install(kTimeExpired, r_container, nullptr);
  sysvar_rules_install(kResumeIcon, r_resume_icon, a_resume_icon);
  sysvar_rules_install(kVersion, r_version, nullptr);
  sysvar_rules_install(kTrackAll, r_track_all, a_track_all);
}
