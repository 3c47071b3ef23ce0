// Palettes read from files, and the script's SetPalette: a RIFF palette file ("RIFF" ... "PAL "
// "data", then the logical palette) or the colour table of a Windows bitmap made the current
// palette of the presentation.
//
// Promises: a file is read only within its size; a palette of more than 256 entries, a bitmap of
// more than 8 bits a pixel or a table the file does not hold is no palette.
#pragma once

#include <cstddef>
#include <cstdint>

#include "presentation/image/palette.h"
#include "script/lang/value.h"

// The logical palette (version, count, entries) of a RIFF palette file or of a bitmap's colour
// table (red and blue exchanged, the fourth byte kept as flags); false when the bytes hold neither.
bool palette_file_read(const uint8_t* p, size_t size, LogPalette* out);
// SetPalette (file, ignored, ignored, flags): 0 done, 1 no presentation window, 2 no file spec or
// the palette could not be made current, 3 no such file, 4 no palette in it. Without arguments
// the piece's default palette comes back.
void fn_set_palette(int argc, ExprValue* a, ExprValue* r);
