// Imported media prepared ahead of use and released again (Preload, NetPreload, Unload): a stored
// media holder's element, and a sound icon's media.
//
// Owns: nothing (what is loaded stays in the record cache or the downloaded-file list).
// Promises:
// - a linked file named by a Web address is fetched into the downloaded-file list once (nothing
//   more when the list holds it), and releasing it drops it from the list;
// - a local linked file is read with the full flag only (a file that cannot be read is 2), and
//   nothing of it is kept; a record element with the full flag is loaded and stays in the cache;
// - a sound icon's data records are paid for from the budget before they are loaded; a sound that
//   plays is never released.
#pragma once

#include <cstdint>

#include "media/mediaelem.h"

// An element's media prepared (flag bit 0: the full flag): 0, or 2 when it cannot be had.
int media_element_prepare(const MediaElement& e, int flag);
// An element's media released: a Web address leaves the downloaded-file list, a record is dropped
// from the cache.
void media_element_release(const MediaElement& e);
// A stored holder record of `owner` prepared (unload 0) or released (unload 1): 0, the holder's
// read error, or the element's.
int media_holder_prepare(int32_t owner, const uint8_t* holder, uint32_t size, int flag, int unload);
// A sound or movie icon's media (through its library link): its data records within *budget, then its
// stored holder's element or its linked file; false when one does not fit or cannot be had.
bool media_icon_preload(int32_t icon, int flag, int64_t* budget);
// A sound icon's media released, unless it is the sound that plays.
void media_sound_release(int32_t icon);
// Installs the entries above in the media services.
void media_preload_install();
