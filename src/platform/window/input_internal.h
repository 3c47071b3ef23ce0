// Internal links between the message queue and the input code of the window manager.
#pragma once

#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/window.h"

namespace wm {

// One queued message. Key-downs from a backend that delivers text separately carry the text
// the key produced, for TranslateMessage.
struct QueueEntry {
  MSG m{};
  std::string chars;
  bool backend_text = false;
};

void queue_input(QueueEntry e);
// The sink the backends' input goes to.
InputSink& input_sink();
QueueEntry* last_queued_input();
// How many of the oldest input events a full input queue dropped since the queue was reset.
uint64_t input_dropped_count();
// How many queued messages the retrievals looked at since the queue was reset (each look passes
// over the messages before the one it takes).
uint64_t queue_examined_count();
void queue_posted_front(const std::vector<MSG>& ms);
bool input_queued(bool (*pred)(const MSG&));
// An input message was removed from the queue: the key state of GetKeyState follows it.
void input_retrieved(const QueueEntry& e);
POINT cursor_pos();
void set_app_active(bool active);
void app_focus_changed(bool active);
void reset_focus_state();

}  // namespace wm
