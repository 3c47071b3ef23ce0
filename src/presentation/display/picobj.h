// Picture display objects: a display member that draws a stored picture with its bounds'
// top-left corner at the picture's bounds, repainting only its accumulated update areas.
//
// Class data: u32 picture handle (owned by the member), i32 file slot, u32 tint colour.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"

int32_t picture_obj_handler(uint8_t* m, int message, struct DispMsgBlock* b);
// Appends a shown picture member of a layer class to the global list and invalidates it; takes
// the picture handle. The new member's id, 0 without memory.
uint32_t picture_obj_create(MemHandle picture, int slot, const POINT& at, uint16_t layer, bool opaque = false);
