// q5dump --window: the window a piece gives (its root's window fields and stored rectangle), and
// the window state a user records file keeps (the window-state module's block with the saved
// display list, the object-data index and the palette it names).
#pragma once

#include <cstddef>
#include <cstdint>

// Shows what the file in `slot` holds of either; 0, or 1 when it holds neither (a message names
// the file as `file`).
int window_dump(int slot, const char* file);
// The saved-state parts on their own (bounded by their sizes; anything that does not hold is
// named damaged and ends that part).
void window_module_block_dump(const uint8_t* p, size_t n);
void window_list_dump(const uint8_t* p, size_t n);
void window_index_dump(const uint8_t* p, size_t n);
void window_palette_dump(const uint8_t* p, size_t n);
