// The wizard link (see wizard.h).
#include "shell/wizard.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/kernel/modules.h"
#include "foundation/message.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "storage/files/inifile.h"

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

bool wizard_window_hook(HWND hwnd, UINT msg, WPARAM, LPARAM lp, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_WINDOWPOSCHANGED: {
      // The authoring window stays directly behind the player's. The message goes on: the
      // window's size and move messages come from it.
      const HWND target = wizard_target();
      if (!g_target_icon || target == hwnd || !is_player_window(target)) return false;
      if (IsWindowVisible(target) && !IsIconic(target) && GetWindow(hwnd, GW_HWNDNEXT) != target)
        SetWindowPos(target, hwnd, 0, 0, 0, 0,
                     SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
      return false;
    }
    case WM_COPYDATA: {
      const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      if (!cd || (cd->dwData != kCopyDataCall && cd->dwData != kCopyDataReply)) return false;
      // No call of this player waits for a reply, and calls into it are not taken.
      *result = kCodeFailure;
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
