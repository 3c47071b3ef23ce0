// What the shell and the foundation call in the flowline engine.
//
// Owns: the declarations of the engine operations the start-up code, the message loop and the
// string operations use, as far as the engine provides them today. Operations of the engine that
// do not exist yet are not declared here; the start-up and shutdown chains list their steps as not
// built (shell/main2_w.h).
// Promises (engine_idle.cpp): the engine has no run yet, so an idle wait returns at once, the key
// queue only collects the records it is given (at most 160, the oldest kept), and no piece is shown
// (the presentation window is null) until the piece opening code sets one.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The 16-byte record of the engine's key queue.
struct KeyEvent {
  int32_t kind;       // 0 key up, 1 key down, 2 character
  int32_t key_code;   // bits 0-15 character or virtual key; 0x10000 virtual key; 0x20000 Shift,
                      // 0x40000 Ctrl, 0x80000 Alt, 0x100000 Caps Lock
  int32_t repeat;     // 1 when the key was already down
  int32_t character;  // the character byte as typed (kind 2)
};
static_assert(sizeof(KeyEvent) == 16);

inline constexpr int kKeyQueueCapacity = 160;
// The kind of the character a key-down typed: it goes to the object that has the keyboard focus
// (message 64) and nowhere else, since the key-down itself was judged.
inline constexpr int32_t kKeyKindTypedChar = 3;
inline constexpr uint32_t kIdleEventMaskAll = 0x7FFF;

// Runs engine passes while no message waits; stops at once when a close was requested or the
// engine is idle.
void ex_idle_wait(uint32_t event_mask);

// Appends a record to the key queue (ignored when the queue is full).
void key_event_post(const KeyEvent& ev);
void key_queue_flush();
int key_queue_count();
// The n-th queued record (0 oldest); an all-zero record when out of range.
KeyEvent key_queue_at(int n);
// Takes the oldest record off the queue (an all-zero record when empty).
KeyEvent key_queue_pop();
// Puts a taken record back at the head of the queue (dropped when the queue is full). The record
// is offered again on the next engine pass; until that pass begins (key_queue_pass_begin) or the
// queue is posted to, taken from or flushed, the queue counts as having nothing to dispatch, so
// that a key nobody uses never keeps the idle wait awake.
void key_queue_unget(const KeyEvent& ev);
void key_queue_pass_begin();
// Records wait to be dispatched (a record put back in this pass does not count).
bool key_queue_waiting();


// The window that shows the piece (null when none) and the engine's suspended register.
HWND presentation_window();
void presentation_window_set(HWND hwnd);
bool engine_suspended();
void engine_suspended_set(bool on);
