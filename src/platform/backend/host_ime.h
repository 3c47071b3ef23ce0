// The host's input-method events turned into the platform's input-method input.
//
// Owns: whether a host composition is open. A backend whose host reports compositions (the sdl
// backend: SDL_TEXTEDITING while the text being composed changes, SDL_TEXTINPUT when text is
// committed) hands each event to one HostIme. Text committed while a composition is open, or just
// after it closed and before any other key, is input-method text: InputSink::ime_text, the same
// path as the headless script's `ime` line (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION,
// WM_IME_ENDCOMPOSITION, then the characters as WM_CHAR to the focus window). Other committed
// text is typed text (InputSink::key_text). Keys that go down while a composition is open belong
// to the input method and reach the program as VK_PROCESSKEY, their release likewise; the
// composition's own text is not shown by the program (the host draws it).
#pragma once

#include <bitset>
#include <string_view>

#include "platform/backend/backend.h"

class HostIme {
 public:
  // The text being composed changed; empty: the composition closed (committed or cancelled).
  void editing(std::string_view utf8);
  // Text was committed (UTF-8).
  void text(std::string_view utf8, InputSink& sink);
  // A key event from the host: delivers it to the sink as the key itself, or as VK_PROCESSKEY
  // while it belongs to the input method.
  void key(UINT vk, UINT scan, bool extended, bool down, InputSink& sink);
  bool composing() const { return composing_; }

 private:
  bool composing_ = false;
  bool just_closed_ = false;   // a composition closed; its committed text may still follow
  std::bitset<256> taken_;     // keys whose press went to the input method
};
