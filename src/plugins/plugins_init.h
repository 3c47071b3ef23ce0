// Starting and stopping the plug-in host from the program's start-up chain and shutdown sequence.
//
// Owns: the plug-in services table's entries that the host answers (notifications, the tempo
// tick of the motion task).
// Promises: a start with no plug-in folder, or an empty one, succeeds with the host's own classes;
// the stop ends what a start made, also a start that failed halfway.
#pragma once

// False when the host could not start (the start-up chain then fails).
bool plugins_start();
void plugins_stop();
