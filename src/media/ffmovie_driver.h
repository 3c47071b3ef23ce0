// The program's own movie driver for digital movies (AVI, MPEG-1 and MPEG-2, QuickTime MOV and
// MP4, as ffmovie.h reads them), answering the driver selectors of include/q5w/xmo.h.
//
// Owns: its movie instances (each in the instance's driver data): the open movie, its picture at
// the size last drawn, its play state and its sound.
// Promises:
// - the play position follows a clock: the sound's while the sound plays (the frames keep with
//   what is heard), else the player's clock (XmoHost.time_ms: the virtual clock headless, so a
//   capture taken at a given time shows the same frame on every run);
// - the sound plays, through the shared audio output beside sound icons, while the movie plays
//   forward at its own rate; at any other rate or backwards the movie is silent;
// - a file it cannot read is refused at XMO_SEL_FILE (the movie does not open); every record is
//   read and written within its size.
#pragma once

#include <cstdint>

// The entry point (xmo_entry of the built-in driver).
uint16_t ffmovie_xmo_entry(void* driver_data, uint32_t selector, intptr_t argument);
// Enters the driver into the movie driver table (once; later calls do nothing).
void ffmovie_driver_register();
