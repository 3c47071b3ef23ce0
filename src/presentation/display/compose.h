// Composed pictures: a picture rendered once into an image of its bounds' size, with the region
// of the pixels it paints, so that a redraw is one clipped copy and the members behind it skip
// what it covers.
//
// Owns: the compositions (images in their own memory DCs, the painted and the mixing regions, a
// simplified opaque region) by key, at most a fixed number and byte total (least recently used go first).
// Promises:
//  - every pixel of a composed picture is a bit-by-bit function of what lies behind it, kept as
//    its value over black (A) and the bits that follow the background (A ^ its value over white):
//    painted pixels are copied, pixels that mix with the background (inverting, masking, tinting
//    ink) are redrawn as background AND (A ^ B) XOR A; a third background checks the picture is
//    such a function, and one that is not gets no composition and is drawn directly;
//  - drawing a composition gives the pixels drawing the picture would give, within the DC's
//    clip; pixels the picture does not paint are left alone;
//  - the opaque region is a subset of the painted region.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"

struct Composition;
// Draws the picture into `dc` with its bounds' top-left corner at (0, 0).
using ComposeFn = void (*)(HDC dc, void* user);

// The composition of `key` (w x h), made with `draw` on first use and made again when the size
// or the `tag` (what else the drawing depends on) differs; null when the picture cannot be composed.
const Composition* composition_get(uint64_t key, int w, int h, ComposeFn draw, void* user, uint64_t tag = 0);
// Copies the painted pixels to (x, y) of the DC (logical coordinates), within its clip.
void composition_draw(const Composition* c, HDC dc, int x, int y);
// Adds the opaque area placed at (x, y) to `rgn` (same coordinates as x, y).
void composition_add_opaque(const Composition* c, HRGN rgn, int x, int y);
void composition_drop(uint64_t key);
void composition_flush();
int composition_count();
