// The text-entry response: the entry field of an interaction with text-entry responses, the
// typing and editing that go into it, the terminating keys that end an entry, and judging the
// entry against each response's pattern.
//
// Owns: the interaction's field as the engine sees it (its rectangle, style, maximum length,
// terminating keys and options), the entry text it keeps in the entry-text slot of the
// interaction, and the entry system variables (the incremental matched-word sets of responses
// are the judging module's).
// Promises: an entry never exceeds the interaction's maximum number of characters; a terminating
// key judges the entry once; matching is bounded (see entrymatch.h).
#pragma once

#include <cstdint>

#include "engine/interact/interact.h"

// The response handler of text-entry responses (response type 2).
void text_entry_response(int32_t response, ResponseRequest* rq);
// A key-down of the waiting interaction; true when its entry field used it.
bool text_entry_key(int32_t interaction, int32_t key);
// A press (kind 0), move (1) or release (2) of the left button; true when a field took it.
bool text_entry_mouse(int kind, int x, int y, bool shift);
// The clipboard functions on the current interaction's field: 0 copy, 1 cut, 2 paste.
int text_entry_clipboard(int op);
// A run taken back from the user records while the interaction waits: its entry field is there
// again (made anew with the interaction's entry text when it is missing), all selected.
void text_entry_restored(int32_t interaction);
// The interaction's entry field stops or starts taking input (the engine is suspended, resumed).
void text_entry_take_input(int32_t interaction, bool on);
// The entry text system variables (EntryText, NumEntry .., NumCount, WordCount, CharCount).
void text_entry_install();
void text_entry_reset();
