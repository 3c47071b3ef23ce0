// The private messages of code running inside the program to the main window (0x6000-0x600D,
// include/q5w/winmsg.h), offered by the presentation window procedure while a piece is shown.
//
// Owns: the code blocks compiled for callers (0x6007), kept until the program ends.
// Promises: only messages sent inside this process arrive here; no message loads a library; a
// code handle that 0x6007 did not give is refused (20), never run; a library display object is
// bound only to a library the piece's external-function declarations loaded.
#pragma once

#include <cstdint>

// 1 and the answer in *result when the message is one of the fourteen; 0 otherwise.
int private_message(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result);
// Frees the kept code blocks (shutdown, tests).
void private_messages_forget();
