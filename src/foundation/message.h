// The message catalogue: user-facing alerts by number.
//
// Owns: `show_message`, the expansion of a catalogue entry (type 256 resource: kind word, three
// button labels, the template, numbered sub-messages) into the text the user sees.
// Promises: "%m" in the template or a sub-message takes the next argument as a sub-message number
// (0 and 1 both name the first) and expands it in place; what remains is formatted with the rest
// of the arguments by the bounded formatter; the text is cut at 298 characters before formatting
// and at 299 after. The result is the number (1-3) of the button label that the user chose; a
// message that is not in the catalogue shows message 207 with its number, and Continue answers 1.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/format.h"

inline constexpr int kMessageTextMax = 300;

// The shown text of a message with its arguments (no box); false when the message is missing.
bool message_text(int number, std::span<const FmtArg> args, char* out, int size, uint16_t* kind = nullptr);
int show_message_args(int number, std::span<const FmtArg> args);

template <class... A>
int show_message(int number, const A&... args) {
  const std::array<FmtArg, sizeof...(A)> v{FmtArg(args)...};
  return show_message_args(number, std::span<const FmtArg>(v.data(), v.size()));
}
