// Fuzz target: the wizard link's call and reply blocks as another player window sends them.
//
// The player's main window (with the program's window procedure) is linked with a second player
// window, the peer. The first input byte picks the block: even, the rest is a call block the peer
// sends (its function id replaced by one of a few functions that touch no file, window or run:
// the link runs any function it is asked for); odd, the player calls the peer and the rest is the
// reply the peer sends back (the peer copies the call's address fields in when the second byte
// is odd, so that the reply is taken). Every field must be read within the block; the reply the
// player sends to a call must hold together as a block of exactly its size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "build/mempiece.h"
#include "foundation/le_bytes.h"
#include "foundation/locale.h"
#include "platform/backend/backend.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "shell/wizard.h"

namespace {

HWND g_own{}, g_peer{};
std::vector<int> g_ids;
const uint8_t* g_reply = nullptr;  // the reply the peer sends to a call
size_t g_reply_size = 0;
bool g_reply_tokens = false;

LRESULT peer_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_COPYDATA) return DefWindowProcA(h, m, wp, lp);
  const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
  if (cd->dwData == kCopyDataReply) {
    // The player's reply to a call: a block of exactly its size.
    if (cd->cbData < 24 + 48 || le::u32(static_cast<const uint8_t*>(cd->lpData) + 4) != cd->cbData) std::abort();
    return 0;
  }
  if (cd->dwData != kCopyDataCall || !g_reply) return 18;
  std::vector<uint8_t> reply(g_reply, g_reply + g_reply_size);
  if (g_reply_tokens && reply.size() >= 24 && cd->cbData >= 24)
    std::memcpy(reply.data() + 12, static_cast<const uint8_t*>(cd->lpData) + 12, 12);
  COPYDATASTRUCT r{kCopyDataReply, DWORD(reply.size()), reply.empty() ? nullptr : reply.data()};
  return SendMessageA(HWND(uint32_t(wp)), WM_COPYDATA, WPARAM(handle_value(h)), reinterpret_cast<LPARAM>(&r));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  locale_set_separators('.', ',', ',');
  if (symdict_create() != 0) return 0;
  list_registry_init();
  sysfn_table_build();
  sysfn_install_families();
  memvars_reset();
  for (const char* name : {"CharCount", "UpperCase", "List", "ListCount", "Symbol", "TypeOf", "SubStr", "ABS"})
    if (const int id = sysfn_lookup(name)) g_ids.push_back(id);
  WNDCLASSA own{};
  own.lpfnWndProc = main_window_proc;
  own.hInstance = platform_program_instance();
  own.lpszClassName = "WizardFuzzOwn";
  RegisterClassA(&own);
  WNDCLASSA player{};
  player.lpfnWndProc = DefWindowProcA;
  player.hInstance = platform_program_instance();
  player.lpszClassName = kMainClassName;
  RegisterClassA(&player);
  g_own = CreateWindowExA(0, kMainClassName, "", WS_CAPTION, 0, 0, 200, 100, HWND{}, HMENU{},
                          platform_program_instance(), nullptr);
  g_peer = CreateWindowExA(0, kMainClassName, "", WS_CAPTION, 0, 0, 200, 100, HWND{}, HMENU{},
                           platform_program_instance(), nullptr);
  SetWindowLongPtrA(g_own, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&main_window_proc));
  SetWindowLongPtrA(g_peer, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&peer_proc));
  main_window_set(g_own);
  const std::string link = "-TARGETWINDOW " + std::to_string(handle_value(g_peer));
  target_parse_options(link.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16 || g_ids.empty()) return 0;
  std::vector<uint8_t> block(data + 2, data + size);
  if ((data[0] & 1) == 0) {
    if (block.size() >= 4) le::put32(block.data(), uint32_t(g_ids[data[1] % g_ids.size()]));
    COPYDATASTRUCT cd{kCopyDataCall, DWORD(block.size()), block.empty() ? nullptr : block.data()};
    (void)SendMessageA(g_own, WM_COPYDATA, WPARAM(handle_value(g_peer)), reinterpret_cast<LPARAM>(&cd));
  } else {
    g_reply = block.data();
    g_reply_size = block.size();
    g_reply_tokens = (data[1] & 1) != 0;
    ExprValue arg, results[3];
    value_init(&arg);
    value_set_text(&arg, "text");
    for (ExprValue& r : results) value_init(&r);
    (void)wizard_target_call(g_ids[0], 1, &arg, results);
    for (ExprValue& r : results) value_free(&r);
    value_free(&arg);
    g_reply = nullptr;
  }
  return 0;
}
