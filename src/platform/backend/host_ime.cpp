// The host's input-method events (see host_ime.h).
#include "platform/backend/host_ime.h"

#include <string>

#include "platform/win32/text.h"

namespace {
constexpr UINT kVkProcessKey = 0xE5;  // VK_PROCESSKEY: a key the input method took
}  // namespace

void HostIme::editing(std::string_view utf8) {
  if (!utf8.empty()) {
    composing_ = true;
    just_closed_ = false;
  } else if (composing_) {
    // An empty text without an open composition changes nothing, so just_closed_ marks only a real
    // close.
    composing_ = false;
    just_closed_ = true;
  }
}

void HostIme::text(std::string_view utf8, InputSink& sink) {
  const std::string ansi = text_from_utf8(std::string(utf8));
  if (composing_ || just_closed_) {
    // One commit uses up the mark, even if its converted text is empty; the next text counts as
    // typed unless a new composition opens.
    composing_ = just_closed_ = false;
    if (!ansi.empty()) sink.ime_text(ansi);
    return;
  }
  if (!ansi.empty()) sink.key_text(ansi);
}

void HostIme::key(UINT vk, UINT scan, bool extended, bool down, InputSink& sink) {
  vk &= 0xFF;
  if (down) {
    just_closed_ = false;
    if (composing_) {
      taken_.set(vk);
      sink.key(kVkProcessKey, scan, extended, true);
      return;
    }
    taken_.reset(vk);
    sink.key(vk, scan, extended, true);
    return;
  }
  // The release follows where the press went, not the present state, so a key pressed during a
  // composition and released after it still arrives as a matching pair.
  if (taken_.test(vk)) {
    taken_.reset(vk);
    sink.key(kVkProcessKey, scan, extended, false);
    return;
  }
  sink.key(vk, scan, extended, false);
}
