// The virtual screen: one 32-bpp surface (0x00RRGGBB per pixel) onto which every top-level window
// is drawn. The backends present it (sdl) or capture it (headless); drawing marks what changed.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct ScreenSurface {
  uint32_t* pixels = nullptr;  // row-major, top row first
  int width = 0;
  int height = 0;
  int stride = 0;  // pixels per row
};

// Creates (or re-creates, cleared to black) the screen of the given size.
void screen_init(int width, int height);
// The current screen; width and height are 0 before screen_init.
ScreenSurface& screen_surface();
// Adds a changed area (screen coordinates; clipped to the screen).
void screen_mark_dirty(const RECT& r);
// Takes the bounding box of what changed since the last call; false when nothing changed.
bool screen_take_dirty(RECT* r);
