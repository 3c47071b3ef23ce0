// Display objects drawn by a function of an external-function library (include/q5w/winmsg.h,
// messages 0x6000 to 0x6003 and 0x600A), the member class 2 of function pictures, and the window
// requests of SetProperty, GetProperty and CloseWindow that reach them by name.
//
// Owns: the bindings of objects to their library functions (by member id: the record keeps no
// address), each holding its own reference to the library; the guard that keeps the display
// list from growing while an object's function runs.
// Promises: an object binds only to a library that the piece's own external-function
// declarations loaded (a resumed piece: the library of the same declaration, loaded as a call of
// it would be); no record field is read beyond the lengths the record gives; a failed creation
// leaves nothing behind.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"

// Registers the class for saved function pictures and the window-request walk (program start).
void dll_objects_install();
// The message handling of 0x6000-0x6003 and 0x600A for a context icon; the window procedure's answer.
intptr_t dll_object_message(uint32_t message, uintptr_t wparam, intptr_t lparam, int32_t context);
// SetProperty (54), GetProperty (55) and CloseWindow (56) offered to the display objects until
// one answers; 1 when one did, with the text it gave in *result (55).
int display_window_request(int code, const char* window, const char* property, const char* value,
                           MemHandle* result);
// The objects bound now (tests).
int dll_object_bindings();
