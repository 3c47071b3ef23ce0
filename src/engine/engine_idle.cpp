// The engine's side of the message loop, as far as the engine exists today: the idle wait, the key
// queue and the registers the shell reads (see engine_services.h).
//
// The engine has no kernel yet, so it never has work: an idle pass reports idle at once and the
// loop goes back to GetMessage. The pieces that give it work replace `engine_pass`.
#include <array>

#include "engine/engine_services.h"
#include "platform/win32/window.h"
#include "foundation/services.h"

namespace {

std::array<KeyEvent, kKeyQueueCapacity> g_keys{};
int g_key_count = 0;

// One engine pass; true when the engine is idle afterwards.
bool engine_pass(uint32_t event_mask) {
  (void)event_mask;
  return true;
}

bool message_waiting() {
  MSG msg;
  return PeekMessageA(&msg, HWND{}, 0, 0, PM_NOREMOVE) != 0;
}

}  // namespace

void ex_idle_wait(uint32_t event_mask) {
  while (!message_waiting()) {
    if (shell_services().close_requested()) return;
    if (engine_pass(event_mask)) return;
  }
}

void key_event_post(const KeyEvent& ev) {
  if (g_key_count >= kKeyQueueCapacity) return;
  g_keys[static_cast<size_t>(g_key_count++)] = ev;
}

void key_queue_flush() { g_key_count = 0; }
int key_queue_count() { return g_key_count; }

KeyEvent key_queue_at(int n) {
  if (n < 0 || n >= g_key_count) return KeyEvent{};
  return g_keys[static_cast<size_t>(n)];
}

// The two registers live in the engine's services table, where the interpreter compares them, so
// every reader sees one value.
HWND presentation_window() { return HWND(engine_registers().presentation_window); }
void presentation_window_set(HWND hwnd) { engine_services().registers->presentation_window = handle_value(hwnd); }
bool engine_suspended() { return engine_registers().suspended != 0; }
void engine_suspended_set(bool on) { engine_services().registers->suspended = on ? 1 : 0; }
