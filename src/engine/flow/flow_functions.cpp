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
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodetree.h"
#include "ui/scrollbar.h"
#include "ui/version.h"

namespace {

// System-function rows (index from 31000).
enum : int {
  kFnPressKey = 55, kFnOldStyleScrollBars = 194, kFnDisplayIcon = 110, kFnFlushKeys = 112,
  kFnDisplayIconNoErase = 127, kFnDisplayResponse = 262, kFnEraseResponse = 263,
};
// System-variable ids.
enum : int { kRepCount = 8194, kVersion = 8264, kResumeIcon = 8346, kTimeExpired = 8375 };

constexpr int kKeyNameMax = 15;

NodeId arg_icon(int argc, ExprValue* a, int i) {
  return i < argc && value_type(&a[i]) == VT_INT ? NodeId(uint32_t(value_int(&a[i]))) : NodeId(0);
}
bool usable(NodeId n) { return node_number(n) >= 7 && node_is_valid(n); }

// ---- keys ----------------------------------------------------------------------------------------
// A key name typed as the user would: its key-down record (with the character it types) and its
// key-up record go into the engine's key queue.
void fn_press_key(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc < 1) return;
  std::string name = fn_text(&a[0]);
  if (name.size() > kKeyNameMax) name.resize(kKeyNameMax);
  const int32_t code = key_parse_name(name.c_str());
  if (!code) return;
  const int32_t ch = (code & kKeyNonChar) ? 0 : (code & 0xFF);
  key_event_post(KeyEvent{1, code, 0, ch});
  key_event_post(KeyEvent{0, code, 0, ch});
}

// Every keyboard message waiting in the window queue, then the engine's key queue.
void fn_flush_keys(int, ExprValue*, ExprValue* r) {
  value_set_int(0, r);
  MSG m;
  for (int guard = 0; guard < 100000 && PeekMessageA(&m, HWND{}, WM_KEYFIRST, WM_SYSDEADCHAR, PM_REMOVE); ++guard) {
  }
  key_queue_flush();
}

// ---- displaying ----------------------------------------------------------------------------------
bool g_displaying = false;
bool g_responding = false;

// Shows a display, interaction or sprite icon as its display executor builds it (an existing
// display is brought up to date); movies belong to the media players.
void display(int argc, ExprValue* a, ExprValue* r, bool no_erase) {
  value_set_int(0, r);
  const NodeId n = arg_icon(argc, a, 0);
  if (g_displaying || !usable(n)) return;
  const int kind = node_type(n);
  if (kind != kKindDisplay && kind != kKindInteraction && kind != kKindSprite) return;
  const FlowExecutor show = flow_executor(kKindDisplay);
  if (!show) return;
  const int32_t icon = int32_t(n);
  int32_t bounds[4];
  const bool had_object = presentation_services().icon_object_rect(icon, 0, bounds);
  g_displaying = true;
  FlowMessage m;
  m.code = kMsgEnter;
  m.icon = icon;
  (void)show(m);
  g_displaying = false;
  if (no_erase && !had_object) presentation_services().icon_object_lock(icon, 0);
}
void fn_display_icon(int argc, ExprValue* a, ExprValue* r) { display(argc, a, r, false); }
void fn_display_icon_no_erase(int argc, ExprValue* a, ExprValue* r) { display(argc, a, r, true); }

// Asks a response of an interaction to make (17) or erase (18) its object.
void respond(int argc, ExprValue* a, ExprValue* r, int code) {
  value_set_int(0, r);
  const NodeId n = arg_icon(argc, a, 0);
  if (g_responding || !usable(n)) return;
  const NodeId parent = node_parent(n);
  if (!node_number(parent) || node_type(parent) != kKindInteraction) return;
  g_responding = true;
  (void)response_request(int32_t(parent), int32_t(n), code);
  presentation_services().flush_transition(0);
  g_responding = false;
}
void fn_display_response(int argc, ExprValue* a, ExprValue* r) { respond(argc, a, r, kRqShow); }
void fn_erase_response(int argc, ExprValue* a, ExprValue* r) { respond(argc, a, r, kRqErase); }

void fn_old_style_scroll_bars(int, ExprValue*, ExprValue* r) {
  scrollbar_set_old_style(true);
  value_set_int(1, r);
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

void flow_functions_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {kFnPressKey, fn_press_key},
      {kFnFlushKeys, fn_flush_keys},
      {kFnDisplayIcon, fn_display_icon},
      {kFnDisplayIconNoErase, fn_display_icon_no_erase},
      {kFnDisplayResponse, fn_display_response},
      {kFnEraseResponse, fn_erase_response},
      {kFnOldStyleScrollBars, fn_old_style_scroll_bars},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
  sysvar_rules_install(kRepCount, r_container, nullptr);
  sysvar_rules_install(kTimeExpired, r_container, nullptr);
  sysvar_rules_install(kResumeIcon, r_resume_icon, a_resume_icon);
  sysvar_rules_install(kVersion, r_version, nullptr);
}
