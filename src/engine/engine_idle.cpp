// The engine's side of the message loop: the idle wait, the key queue and the registers the
// shell reads (see engine_services.h).
//
// The idle wait runs engine passes while no message waits; it stops when a close was requested
// or the engine is idle (timer 2 then wakes the loop for the next timed task).
#include <array>

#include "engine/engine_services.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/timeout.h"
#include "platform/win32/window.h"
#include "foundation/services.h"

namespace {

std::array<KeyEvent, kKeyQueueCapacity> g_keys{};
int g_key_count = 0;
bool g_key_held = false;  // the head record was put back in this pass

bool message_waiting() {
  MSG msg;
  return PeekMessageA(&msg, HWND{}, 0, 0, PM_NOREMOVE) != 0;
}

}  // namespace

void ex_idle_wait(uint32_t event_mask) {
  while (!message_waiting()) {
    if (shell_services().close_requested()) return;
    if (ex_idle_step(event_mask)) return;
    if (timeout_armed() && !timeout_running()) timeout_start();
  }
}
void key_event_post(const KeyEvent& ev) {
  if (g_key_count >= kKeyQueueCapacity) return;
  g_keys[static_cast<size_t>(g_key_count++)] = ev;
  g_key_held = false;
}

void key_queue_flush() {
  g_key_count = 0;
  g_key_held = false;
}

void key_queue_unget(const KeyEvent& ev) {
  if (g_key_count >= kKeyQueueCapacity) return;
  for (int i = g_key_count; i > 0; --i) g_keys[size_t(i)] = g_keys[size_t(i - 1)];
  g_keys[0] = ev;
  ++g_key_count;
  g_key_held = true;
}

void key_queue_pass_begin() { g_key_held = false; }

bool key_queue_waiting() { return g_key_count > 0 && !g_key_held; }

KeyEvent key_queue_pop() {
  g_key_held = false;
  if (g_key_count <= 0) return KeyEvent{};
  const KeyEvent k = g_keys[0];
  for (int i = 1; i < g_key_count; ++i) g_keys[size_t(i - 1)] = g_keys[size_t(i)];
  --g_key_count;
  return k;
}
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
