// What the SDL backend does about the X server itself, where SDL's x11 driver runs.
#pragma once

// SDL ends a wait of its own from inside it, or from another thread, with a message to one of its
// windows sent over a second connection to the X server. When the program closes that window in
// the same moment (a pop-up menu whose item was just chosen), the server may take the close first
// and answer the message with a BadWindow error on that connection, and Xlib's default answer to
// an error is to end the program. That one error is of no consequence (the wait the message was
// to end is over), so it is let pass; every other error goes on to the handler in place before.
// Nothing where the driver is not x11. Called once SDL's video has started.
void sdl_x11_pass_wakeups_to_closed_windows();
