// Small services used across the program: polling the input queue without dispatching, the
// beep, the Windows version and the shell look it selects, the animated wait cursor, splicing a
// byte range inside a movable block, a check value over a small block, loading a resource.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "platform/win32/types.h"

// ---- input polling (nothing is dispatched) --------------------------------------------------------
bool user_break();
bool escape_key_pending(HWND window);
bool message_pending();
bool mouse_button_held();
void cursor_pos_in_window(HWND window, POINT* pt);

// ---- sound ----------------------------------------------------------------------------------------
void beep(uint32_t type);
void beep_default();

// ---- system version -------------------------------------------------------------------------------
struct OsVersion {
  uint32_t win95 = 0;
  uint32_t win98 = 0;
  uint32_t nt = 0;
  uint32_t win32s = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  char text[256] = {};
  uint32_t text_length = 0;
};
// The version record of this run (made on first use and kept).
const OsVersion* os_version_info();
// Describes a version: the platform id and version from GetVersionEx (have_ex), else the raw
// GetVersion value.
OsVersion os_version_describe(bool have_ex, uint32_t platform, uint32_t major, uint32_t minor, uint32_t raw_version);
int os_is_nt();
int os_has_new_shell();
int os_has_new_shell2();
void os_version_reset();  // forgets the record (tests)

// ---- wait cursor ----------------------------------------------------------------------------------
void wait_cursor_begin();
void wait_cursor_tick();
void wait_cursor_end();
int wait_cursor_number();  // the cursor shown last (100 before the first change)

// ---- memory blocks --------------------------------------------------------------------------------
// Replaces old_length bytes at offset (limited to the size) by new_length bytes (zeros when
// bytes is null); size -1 means the block's current size. The end offset of the new range, or -1
// when the block cannot grow (it is then unchanged).
int32_t mem_splice(MemHandle h, int32_t size, int32_t offset, int32_t old_length, const void* bytes, int32_t new_length);
uint32_t block_fold_sum(const void* words, uint32_t byte_count);

// ---- resources ------------------------------------------------------------------------------------
HGLOBAL res_load(HMODULE module, uint16_t name, uint16_t type);
