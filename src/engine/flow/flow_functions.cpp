// The engine's system functions and variables (see flow_functions.h).
#include "engine/flow/flow_functions.h"

#include <cstring>
#include <string>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodetree.h"
#include "ui/version.h"

namespace {

// System-variable ids.
enum : int { kRepCount = 8194, kVersion = 8264, kResumeIcon = 8346, kTimeExpired = 8375 };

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
// display is brought up to date).
void icon_display(int32_t icon) {
  const NodeId n(static_cast<uint32_t>(icon));
  if (g_displaying || !usable(n)) return;
  const int kind = node_type(n);
  if (kind != kKindDisplay && kind != kKindInteraction && kind != kKindSprite) return;
  const FlowExecutor show = flow_executor(kKindDisplay);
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
}

void flow_functions_install() {
  sysvar_rules_install(kRepCount, r_container, nullptr);
  sysvar_rules_install(kTimeExpired, r_container, nullptr);
  sysvar_rules_install(kResumeIcon, r_resume_icon, a_resume_icon);
  sysvar_rules_install(kVersion, r_version, nullptr);
}
