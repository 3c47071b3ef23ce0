// The message catalogue: user-facing alerts by number.
//
// Owns: `show_message`, the expansion of a catalogue entry (type 256 resource: kind word, three
// button labels, the template, numbered sub-messages) into the text the user sees, and the
// message dialog (template 229) that shows it.
// Promises: "%m" in the template or a sub-message takes the next argument as a sub-message number
// (0 and 1 both name the first) and expands it in place; what remains is formatted with the rest
// of the arguments by the bounded formatter; the text is cut at 298 characters before formatting
// and at 299 after. The dialog shows the entry's labels (a leading digit 1-3 moves a label to that
// place in the row; an empty label hides its button), the kind's icon and the text; button 1 is
// the default; Escape and the close command answer 2 only while button 2 is shown. The result is
// the label number (1-3) of the button pressed; a message that is not in the catalogue shows
// message 207 with its number: Continue answers 1, Quit is a fatal internal error.
// Headless runs: a scripted `answer N` answers with label N at once; without one the dialog takes
// the script's keys and clicks; once the script has nothing left to deliver, it answers with the
// leftmost button (docs/input-script.md).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/format.h"
#include "platform/win32/types.h"

inline constexpr int kMessageTextMax = 300;
inline constexpr int kMessageDialog = 229;

// A catalogue entry as the dialog shows it: its kind, each label without its position digit
// (empty: the button is hidden) and the place (0-2) each button takes in the row.
struct MessageEntryView {
  uint16_t kind = 0;
  std::array<std::string, 3> label;
  std::array<int, 3> position{0, 1, 2};
};
bool message_entry(int number, MessageEntryView* out);
// The shown labels from left to right, joined by " | " ("Continue | Quit").
std::string message_button_row(const MessageEntryView& v);

// The shown text of a message with its arguments (no box); false when the message is missing.
bool message_text(int number, std::span<const FmtArg> args, char* out, int size, uint16_t* kind = nullptr);
int show_message_args(int number, std::span<const FmtArg> args);

template <class... A>
int show_message(int number, const A&... args) {
  const std::array<FmtArg, sizeof...(A)> v{FmtArg(args)...};
  return show_message_args(number, std::span<const FmtArg>(v.data(), v.size()));
}

// The button layout of the message dialog, in pixels of its client area. In: each button's
// rectangle from the template, its text width (0 for an empty label), its place in the row (0-2)
// and whether it is shown; the client width and the horizontal dialog base unit. Out: each
// button's rectangle and how many pixels the dialog grows (it moves left by half of them).
struct MessageButtonLayout {
  RECT rect[3]{};
  int text_width[3]{};
  int position[3]{0, 1, 2};
  bool shown[3]{};
  int client_width = 0;
  int base_unit = 1;
  int widen = 0;
};
void message_layout_buttons(MessageButtonLayout* l);
