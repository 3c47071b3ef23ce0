// The wizard link (see wizard.h).
#include "shell/wizard.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <vector>

#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "foundation/message.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "script/vars/uservar.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/files/inifile.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"

namespace {

constexpr UINT kNotifyTimeoutMs = 10000;
constexpr LRESULT kCodeFailure = 18;
constexpr int kMsgWizardRefused = 259;

int32_t g_target_icon = 0;

bool is_player_window(HWND w) {
  if (!w || !IsWindow(w)) return false;
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  return std::strcmp(cls, kMainClassName) == 0;
}

// The sub-message of message 259 for the refusal bits of a start notification's answer.
int refusal_reason(LRESULT answer) {
  if (answer == 0 || (answer & 0x02)) return 1;
  if (answer & 0x04) return 3;
  if (answer & 0x10) return 4;
  if (answer & 0x08) return 2;
  return 1;
}

}  // namespace

void cmdline_option_value(const char* option, const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!option || !text || !*option) return;
  const char* at = std::strstr(text, option);
  if (!at) return;
  at += std::strlen(option);
  while (*at == ' ' || *at == '\t') ++at;
  int n = 0;
  while (at[n] && at[n] != ' ' && at[n] != '\t' && n < size - 1) {
    buffer[n] = at[n];
    ++n;
  }
  buffer[n] = 0;
}

bool target_parse_options(const char* command_line) {
  std::string copy(command_line ? command_line : "");
  if (copy.size() > 511) copy.resize(511);
  for (char& c : copy) c = char(std::toupper(static_cast<unsigned char>(c)));
  char value[11];
  cmdline_option_value("-TARGETWINDOW", copy.c_str(), value, sizeof value);
  if (value[0]) wizard_target_set(HWND(uint32_t(int32_t(std::strtol(value, nullptr, 10)))));
  else wizard_target_set(main_window());
  cmdline_option_value("-TARGETICON", copy.c_str(), value, sizeof value);
  g_target_icon = value[0] ? int32_t(std::strtol(value, nullptr, 10)) : 0;
  if (g_target_icon) ini_set_wizard_target(true);
  return true;
}

int32_t wizard_target_icon() { return g_target_icon; }

bool wizard_target_linked() {
  const HWND target = wizard_target();
  return target && target != main_window() && is_player_window(target);
}

std::string cmdline_without_link_options(const char* command_line) {
  std::string text(command_line ? command_line : "");
  for (const char* option : {"-TARGETWINDOW", "-TARGETICON"}) {
    const size_t len = std::strlen(option);
    for (;;) {
      std::string upper = text;
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      const size_t at = upper.find(option);
      if (at == std::string::npos) break;
      size_t end = at + len;
      while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
      text.erase(at, end - at);
    }
  }
  return text;
}

LRESULT wizard_notify_target(HWND own, int flag) {
  const HWND target = wizard_target();
  if (!target || target == own || !is_player_window(target)) return 0;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(target, kMsgWizardNotify, WPARAM(handle_value(own)), LPARAM(flag), SMTO_ABORTIFHUNG,
                           kNotifyTimeoutMs, &answer))
    answer = 0;
  if (flag == 1 && answer != 1) {
    show_message(kMsgWizardRefused, refusal_reason(LRESULT(answer)));
    ex_quit(0, 0);
  }
  return LRESULT(answer);
}

namespace {
LRESULT take_reply(const COPYDATASTRUCT* cd);
}
bool wizard_window_hook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_WINDOWPOSCHANGED: {
      // The authoring window stays directly behind the player's. The message goes on: the
      // window's size and move messages come from it.
      // A window of another program is stacked by the host, not here: it is never visible to
      // this program's window order, and is not asked for its class on every move.
      const HWND target = wizard_target();
      if (!g_target_icon || target == hwnd || !IsWindowVisible(target) || !is_player_window(target)) return false;
      if (!IsIconic(target) && GetWindow(hwnd, GW_HWNDNEXT) != target)
        SetWindowPos(target, hwnd, 0, 0, 0, 0,
                     SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
      return false;
    }
    case WM_COPYDATA: {
      const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      if (!cd || (cd->dwData != kCopyDataCall && cd->dwData != kCopyDataReply)) return false;
      *result = cd->dwData == kCopyDataCall
                    ? wizard_take_call(hwnd, HWND(static_cast<uint32_t>(wp)), wizard_target(), cd->lpData, cd->cbData)
                    : take_reply(cd);
      return true;
    }
    default:
      return false;
  }
}

void wizard_link_reset() {
  g_target_icon = 0;
  wizard_target_set(HWND{});
}

// ---- script calls across the link ---------------------------------------------------------------
namespace {

constexpr uint32_t kBlockHeader = 24, kValueSize = 16;
constexpr uint8_t kCopiedText = 5;  // a text value whose characters lie in the block's text area
constexpr uint8_t kTravelList = 19, kTravelSymbol = 20;  // a container's text form, a symbol's name
constexpr LRESULT kCodeBusy = 57, kCodeNoTarget = 48, kCodeCannotTravel = 52, kCodeTooMany = 15,
                  kCodeTooFew = 29;
constexpr int kFirstFunction = 31000, kLastFunction = 31327;
constexpr int kMaxValues = 1000;
constexpr uint32_t kFlagEvalStatus = 0x4, kFlagIOStatus = 0x8;  // function-table flags

// The call this player is waiting on: its three tokens (in the address fields of the blocks) and
// where the reply goes.
struct PendingCall {
  bool waiting = false;
  uint32_t tokens[3] = {0, 0, 0};
  bool done = false;
  int32_t status = 0;
  ExprValue* results = nullptr;
};
PendingCall g_call;
uint32_t g_serial = 0;

// The text a value travels as, and the type byte it travels under: a text as it is, a symbol as
// its name (type 20), a container in its text form (type 19). False for a value that cannot travel.
bool travel_text(const ExprValue* v, std::string* text, uint8_t* type) {
  const int t = value_type(v);
  if (t == VT_TEXT) {
    *type = VT_TEXT;
  } else if (t == VT_SYMBOL) {
    *type = kTravelSymbol;
  } else if (value_is_container_type(t)) {
    *type = kTravelList;
  } else {
    return false;
  }
  *text = fn_text(v);
  return true;
}

// A block of `head` (function id or status), the values and the three tokens; 0 or the code.
LRESULT marshal(uint32_t head, int n, const ExprValue* values, const uint32_t tokens[3], std::vector<uint8_t>* out) {
  if (n < 0 || n > kMaxValues) return kCodeTooMany;
  std::vector<uint8_t> b(kBlockHeader + kValueSize * uint32_t(std::max(n, 1)), 0);
  std::string texts;
  for (int i = 0; i < n; ++i) {
    uint8_t* v = b.data() + kBlockHeader + kValueSize * uint32_t(i);
    const int t = value_type(&values[i]);
    std::string s;
    uint8_t type = 0;
    if (t == VT_INT || t == VT_REAL || t == VT_LOGICAL) {
      std::memcpy(v, values[i].b, kValueSize);
    } else if (travel_text(&values[i], &s, &type)) {
      v[1] = type;
      le::put32(v + 4, uint32_t(s.size() + 1));
      if (s.size() < 8) {
        std::memcpy(v + 8, s.data(), s.size());
      } else {
        v[2] = kCopiedText;
        le::put32(v + 8, uint32_t(b.size() + texts.size()));
        texts.append(s).push_back('\0');
      }
    } else {
      return kCodeCannotTravel;
    }
  }
  b.insert(b.end(), texts.begin(), texts.end());
  le::put32(b.data(), head);
  le::put32(b.data() + 4, uint32_t(b.size()));
  le::put32(b.data() + 8, uint32_t(n));
  for (int i = 0; i < 3; ++i) le::put32(b.data() + 12 + 4 * i, tokens[i]);
  *out = std::move(b);
  return 0;
}

// A travelling text made a value again: a text as it is, a symbol from its name, a container
// from its text form (read as a literal: no variable or function of this player is touched).
bool arrived_value(int32_t context, uint8_t type, const char* text, uint32_t len, ExprValue* e) {
  if (!value_set_text_n(e, text, len)) return false;
  if (type == kTravelSymbol) {
    value_convert(e, VT_SYMBOL);
  } else if (type == kTravelList) {
    const std::string form = fn_text(e);
    value_free(e);
    if (expr_eval_text(context, form.c_str(), 1, e, nullptr, nullptr, 1) != 0 || !value_is_container(e)) {
      value_free(e);
      value_init(e);
      return false;
    }
  }
  return true;
}

// The values of a received block, every field read within the block; false when it does not hold.
bool unmarshal(int32_t context, const uint8_t* p, uint32_t size, std::vector<ExprValue>* out) {
  if (!p || size < kBlockHeader + kValueSize) return false;
  const uint32_t declared = le::u32(p + 4), n = le::u32(p + 8);
  if (declared < kBlockHeader + kValueSize || declared > size || n > uint32_t(kMaxValues)) return false;
  size = declared;
  const uint32_t texts_from = kBlockHeader + kValueSize * std::max<uint32_t>(n, 1);
  if (texts_from > size) return false;
  out->assign(n, ExprValue{});
  for (ExprValue& e : *out) value_init(&e);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* v = p + kBlockHeader + kValueSize * i;
    ExprValue& e = (*out)[i];
    const int t = v[1];
    const bool text = t == VT_TEXT || t == kTravelSymbol || t == kTravelList;
    if (t == VT_INT || t == VT_REAL || t == VT_LOGICAL) {
      std::memcpy(e.b, v, kValueSize);
    } else if (text && v[2] == 0) {
      const void* end = std::memchr(v + 8, 0, 8);
      if (!end) return false;
      if (!arrived_value(context, uint8_t(t), reinterpret_cast<const char*>(v + 8),
                         uint32_t(static_cast<const uint8_t*>(end) - (v + 8)), &e))
        return false;
    } else if (text && v[2] == kCopiedText) {
      const uint32_t at = le::u32(v + 8);
      if (at < texts_from || at >= size) return false;
      const void* end = std::memchr(p + at, 0, size - at);
      if (!end) return false;
      const uint32_t len = uint32_t(static_cast<const uint8_t*>(end) - (p + at));
      if (len > kMaxTextChars) return false;
      if (!arrived_value(context, uint8_t(t), reinterpret_cast<const char*>(p + at), len, &e)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void free_values(std::vector<ExprValue>* v) {
  for (ExprValue& e : *v) value_free(&e);
  v->clear();
}

// Sends a block (repeated while the receiver is busy); the receiver's code, 18 when the send failed.
LRESULT send_block(HWND own, HWND target, DWORD_PTR code, std::vector<uint8_t>& block, UINT timeout) {
  COPYDATASTRUCT cd{code, DWORD(block.size()), block.data()};
  for (;;) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(target, WM_COPYDATA, WPARAM(handle_value(own)), reinterpret_cast<LPARAM>(&cd),
                             SMTO_ABORTIFHUNG, timeout, &answer))
      return kCodeFailure;
    if (LRESULT(answer) != kCodeBusy) return LRESULT(answer);
  }
}

// The flowline root of the open piece (the library root in a library): calls over the link run
// there.
int32_t link_context() {
  const int slot = vars_current_piece_slot();
  if (slot <= 0) return 1;
  return int32_t(node_id(slot, world_is_library(slot) ? 2 : 1));
}

// A copy of system variable `id` of the context; false when it holds nothing.
bool read_status_var(int32_t context, int id, ExprValue* out) {
  ExprValue view;
  value_init(&view);
  if (!var_get(context, id, 0, &view)) return false;
  return value_copy(out, &view) == 0;
}

LRESULT take_reply(const COPYDATASTRUCT* cd) {
  const auto* p = static_cast<const uint8_t*>(cd->lpData);
  if (!g_call.waiting || !p || cd->cbData < kBlockHeader) return kCodeFailure;
  for (int i = 0; i < 3; ++i)
    if (le::u32(p + 12 + 4 * i) != g_call.tokens[i]) return kCodeFailure;
  std::vector<ExprValue> values;
  if (!unmarshal(link_context(), p, cd->cbData, &values) || values.size() != 3) {
    free_values(&values);
    return kCodeFailure;
  }
  g_call.status = le::i32(p);
  for (int i = 0; i < 3; ++i) {
    value_free(&g_call.results[i]);
    g_call.results[i] = values[size_t(i)];  // taken over
  }
  g_call.done = true;
  return 0;
}

}  // namespace

LRESULT wizard_take_call(HWND own, HWND sender, HWND linked, const void* data, uint32_t size) {
  // Only the window this player is linked with may call into it.
  if (!sender || sender != linked || sender == own || !is_player_window(sender)) return kCodeFailure;
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p || size < kBlockHeader) return kCodeFailure;
  const int id = int(le::u32(p) & 0xFFFF);
  if (id < kFirstFunction || id > kLastFunction || !sysfn_entry(id)) return kCodeFailure;
  const uint32_t n = le::u32(p + 8);
  if (n <= uint32_t(kMaxValues) && int(n) < sysfn_min_args(id)) return kCodeTooFew;
  if (n > uint32_t(kMaxValues) || int(n) > sysfn_max_args(id)) return kCodeTooMany;
  const int32_t context = link_context();
  std::vector<ExprValue> args;
  if (!unmarshal(context, p, size, &args)) {
    free_values(&args);
    return kCodeFailure;
  }
  ExprValue results[3];
  for (ExprValue& r : results) value_init(&r);
  value_set_int(0, &results[2]);
  int32_t status = sysfn_call_by_id(context, id, int(args.size()), args.data(), &results[0]);
  // A function that reports its outcome in EvalStatus and EvalMessage, or in IOStatus, sends them
  // back with its result.
  if (status == 0 && sysfn_has_flag(id, kFlagEvalStatus)) {
    ExprValue v;
    value_init(&v);
    if (read_status_var(context, kSysVarEvalStatus, &v)) {
      value_convert(&v, VT_INT);
      status = value_type(&v) == VT_INT ? value_int(&v) : int32_t(kCodeFailure);
    } else {
      status = int32_t(kCodeFailure);
    }
    value_free(&v);
    value_init(&v);
    if (read_status_var(context, kSysVarEvalMessage, &v)) {
      value_free(&results[1]);
      results[1] = v;
    }
  }
  if (sysfn_has_flag(id, kFlagIOStatus)) {
    ExprValue v;
    value_init(&v);
    if (read_status_var(context, kSysVarIOStatus, &v)) {
      value_free(&results[2]);
      results[2] = v;
    } else if (status == 0) {
      status = int32_t(kCodeFailure);
    }
  }
  uint32_t tokens[3];
  for (int i = 0; i < 3; ++i) tokens[i] = le::u32(p + 12 + 4 * i);
  std::vector<uint8_t> reply;
  LRESULT code = marshal(uint32_t(status), 3, results, tokens, &reply);
  if (code == 0) code = send_block(own, sender, kCopyDataReply, reply, kNotifyTimeoutMs);
  free_values(&args);
  for (ExprValue& r : results) value_free(&r);
  return code;
}

int wizard_target_call(int id, int n, const ExprValue* values, ExprValue results[3]) {
  const HWND own = main_window();
  if (!own) return int(kCodeFailure);
  const HWND target = wizard_target();
  if (target == own || !is_player_window(target)) return int(kCodeNoTarget);
  if (!results || g_call.waiting) return int(kCodeFailure);
  const uint32_t serial = ++g_serial;
  const uint32_t tokens[3] = {serial, serial ^ 0x5A5A5A5Au, serial ^ 0xA5A5A5A5u};
  std::vector<uint8_t> block;
  if (LRESULT code = marshal(uint32_t(id), n, values, tokens, &block)) return int(code);
  g_call = PendingCall{true, {tokens[0], tokens[1], tokens[2]}, false, 0, results};
  const LRESULT code = send_block(own, target, kCopyDataCall, block, 0x7FFFFFFF);
  const PendingCall finished = g_call;
  g_call = PendingCall{};
  SetForegroundWindow(own);
  SetWindowPos(own, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return code == 0 && finished.done ? int(finished.status) : int(code == 0 ? kCodeFailure : code);
}
