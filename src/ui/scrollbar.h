// The vertical scroll bar that scrolling text fields draw into the presentation window: geometry
// in two styles (arrows at each end; or the old style, both arrows together at the bottom with
// acceleration by the pointer's distance from their centre), drawing, and a press loop that
// follows an arrow, the page area or the thumb until the button is released, reporting every
// change of position to the owner's callback.
#pragma once
#include <cstdint>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

using ScrollBarCallback = void (*)(MemHandle bar, int32_t position, int flag, void* user);

struct ScrollBar {
  int32_t left, top, width, height;
  int32_t min_step, max_step;
  int32_t item_size, last_item, page;
  int32_t position, max_position;
  uint16_t mode;
  uint32_t next_repeat;
  uint16_t active_part;
  HWND owner;
  int32_t grab_offset;
  int32_t arrow_distance;
  ScrollBarCallback callback;
  void* user;
  MemHandle self;
  int32_t show_track;
  void* display_object;
  int32_t style;  // 1 old style, 0 normal
};

MemHandle scrollbar_new(HWND owner, int left, int top, int width, int height, ScrollBarCallback callback, void* user,
                        void* display_object, int style);
void scrollbar_free(MemHandle bar);
void scrollbar_set_range(MemHandle bar, int32_t count, int32_t item_size, int32_t page, int32_t min_step,
                         int32_t max_step);
int32_t scrollbar_set_pos(MemHandle bar, int32_t item, bool redraw);
int32_t scrollbar_get_pos(MemHandle bar);
void scrollbar_set_bounds(MemHandle bar, int left, int top, int width, int height);
RECT scrollbar_get_rect(MemHandle bar);
void scrollbar_show_track(MemHandle bar, bool on);
void scrollbar_set_window(MemHandle bar, HWND window);
void scrollbar_draw(MemHandle bar, HDC dc);
int scrollbar_click(MemHandle bar, int x, int y);
bool scrollbar_mouse_held();
void scrollbar_set_old_style(bool on);
bool scrollbar_old_style();
int scrollbar_stub_true(MemHandle bar);
// The step of one arrow pass: normal style (max - min) / 2 but at least the minimum step; old
// style by the pointer's distance (0 at the centre, 1-9).
int32_t scrollbar_arrow_step(const ScrollBar& b, int distance);
int32_t scrollbar_thumb_offset(const ScrollBar& b);
