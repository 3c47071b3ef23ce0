// The presentation screen: the window that shows the piece, its coordinate origin and screen
// rectangle, the three layers (back buffer, middle buffer, the window) and the update pass that
// repaints exactly the changed areas, layer by layer.
//
// Owns: the screen state, the layer buffers, the erase brush and the transition copy hook.
// Promises: nothing is painted at the moment of a change; an invalidation only adds rectangles and
// sets the update-needed flag, and the next pass repaints; the pass never re-enters itself.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"
#include "presentation/display/rlist.h"

void screen_window_set(HWND w);
void screen_window_clear();
HWND screen_window();
RECT screen_rect();
POINT screen_get_origin();
void screen_set_origin(int x, int y);
void point_add_screen_origin(POINT* p);
void point_sub_screen_origin(POINT* p);
void rect_add_screen_origin(RECT* r);
// r cut to the screen rectangle; false when nothing remains.
bool screen_clip_rect(const RECT& r, RECT* out);

void screen_set_update_needed();
bool screen_update_needed();
void screen_invalidate_rect(const RECT& r, uint16_t layer_class);

// The window's DC with its origin offset by the screen origin.
HDC screen_get_dc(HWND w);
void screen_release_dc(HWND w, HDC dc);
void dc_select_clip_region(HDC dc, HRGN rgn);

// One update pass into a window DC (prepared by screen_get_dc); screen_update_now does the whole
// round trip, or only purges erased members when there is no window.
void screen_update_pass(HDC window_dc);
void screen_update_now();
int screen_set_buffering(int mode);
int screen_buffer_count();
void screen_set_flash(bool on);

// The background of the back layer.
void erase_brush_set_color(COLORREF c);
void erase_brush_rebuild();
void erase_brush_fill(RListId list, HDC dc);
void display_objects_term();

// Installed while a window transition is carried out: copies the areas from the middle layer to
// the window in its own steps.
using TransitionCopyHook = void (*)(RListId areas, HDC src, HDC dst, const RECT& screen);
void screen_set_transition_hook(TransitionCopyHook hook);
