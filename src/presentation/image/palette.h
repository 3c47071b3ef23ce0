// Palettes and colours: the piece's background and key colours, the screen's colour depth, and
// the one current palette of the presentation with its hash, static-colour use, saving and
// restoring.
//
// Owns: the screen state captured at start-up (system palette size, static colours), the current
// palette (handle, hash, default flag, static use, switched and active flags, force-background
// counter) and the cached default palette of the open piece.
// Promises:
//  - the screen is true-colour: preparing a palette for the system palette changes nothing and
//    switching the system palette use does nothing, while handles, hashes and save/restore stay
//    exact; `palette_prepare` itself also works for a given palette-device shape;
//  - a saved palette block is read only within its size: an entry count the block cannot hold,
//    or any other form, restores the piece's default palette;
//  - a failed palette creation leaves the current palette as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"

// A logical palette as bytes: u16 version 0x300, u16 count, count x {red, green, blue, flags}.
using LogPalette = std::vector<uint8_t>;
inline constexpr int kPalNoCollapse = 4;

COLORREF piece_background_color(int slot);
COLORREF piece_key_color(int slot);
int screen_color_bits();

bool palette_capture_system();
void palette_release_system();

// The hash of a logical palette: rotr(h, 8) xor each byte of version, count and entries.
uint32_t palette_log_hash(const LogPalette& log);
LogPalette palette_log_from_entries(const std::vector<PALETTEENTRY>& entries);
std::vector<PALETTEENTRY> palette_log_entries(const LogPalette& log);

// Fits a logical palette around a system palette of `system_size` entries with the given static
// colours (`all_statics`: every one; otherwise only black and white are kept). Nothing changes
// when system_size is 0.
void palette_prepare(LogPalette* log, bool all_statics, int system_size, const std::vector<PALETTEENTRY>& statics);

HPALETTE get_current_palette();
uint32_t palette_hash();
bool palette_is_default();
int palette_static_use();
void select_current_palette(HDC dc);
void palette_force_background_adjust(bool up);
int palette_force_background();

// The piece's default palette (record 36 of the root on deep screens, else the program's own),
// built once per opened piece; the hash and a new palette handle (the caller's).
uint32_t palette_get_piece_default(int slot, HPALETTE* out);
void palette_free_piece_palette();
void palette_reset_piece_default(int slot);
// Prepares `log` (null: the piece default) and creates a palette; its hash, 0 and no handle on
// failure.
uint32_t palette_create_from_log(const LogPalette* log, bool all_statics, HPALETTE* out);
// flags: 1 static use 0, 4 static use 1, 8 the piece's setting. With `take` the handle itself
// becomes current; otherwise a prepared copy does and the given handle is deleted.
void palette_set_current(HPALETTE h, int flags, bool take);

MemHandle palette_save(uint32_t* size);
void palette_restore(MemHandle block, uint32_t size, int slot);

void palette_take_static_colors();
void palette_give_static_colors();
void palette_on_palette_changed(HWND w);

int palette_entry_count(HPALETTE h);
LogPalette palette_to_log(HPALETTE h);
HPALETTE palette_copy(HPALETTE h);
COLORREF palette_entry_colorref(HPALETTE h, int index);
int system_palette_nearest_index(COLORREF c);
HPALETTE palette_from_log(const LogPalette& log);
LogPalette palette_log_from_quads(const RGBQUAD* quads, int count);

// Forgets the current palette (tests and shutdown).
void palette_state_reset();
