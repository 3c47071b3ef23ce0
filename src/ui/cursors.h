// Cursors: seven built-in cursors and the custom cursors of each world; the current cursor and
// the saved one that SetCursor chooses and temporary cursors give way to; hiding by a counter.
//
// Cursor ids (as scripts and icon properties give them): 0..6 built in, 7..50 stand for built-in
// 0, above 50 custom cursor (id - 50) of the world.
#pragma once
#include <cstdint>

#include "platform/win32/gdi.h"

struct CursorRef {
  uint32_t kind = 0;    // 0 built-in, 1 custom
  uint16_t number = 0;  // built-in 0..6, or custom cursor number from 1
  uint16_t world = 0;
};
static_assert(sizeof(CursorRef) == 8);

bool cursors_init();  // also installs the SetCursor and ShowCursor script functions
// Installs only the two script functions (for compiling scripts that call them).
void cursor_functions_install();
void cursors_shutdown();
uint16_t cursor_id_encode(uint32_t kind, uint16_t number);
CursorRef cursor_id_decode(uint16_t world, uint16_t id);
bool cursor_ref_equal(const CursorRef& a, const CursorRef& b);
uint16_t set_cursor_by_id(uint16_t id);  // the previous current reference as an id
CursorRef cursor_set_ref(const CursorRef& ref);
CursorRef cursor_current_ref();
CursorRef cursor_saved_ref();
CursorRef cursor_swap_saved(const CursorRef& ref);
void cursor_restore();
void cursor_hide();
void cursor_show();
int cursor_hide_count();
bool cursor_handle_valid(HCURSOR h);
// Custom cursors of a world: made from the records of its cursor group, destroyed at its close.
void cursors_load_world(int world);
void cursors_free_world(int world);
int cursors_world_count(int world);  // how many custom cursors the world has made
CursorRef icon_cursor_ref(uint32_t icon);
// Makes a cursor from a stored custom cursor record: {i16 hot x, hot y, width, height, u16, then
// the AND mask of height x (width / 8) bytes and the XOR mask of the same size}. A record shorter
// than its masks, or with a size out of range, makes none; pixels a row leaves out (a width that
// is not a multiple of 8) are transparent.
HCURSOR cursor_from_record(const uint8_t* data, uint32_t size);
