// The presentation window's placement: the size and place the piece gives its window (a size code
// or a stored rectangle, the title bar, the menu bar and whether it overlays the content,
// centring), kept inside the screen, and the window's limits.
//
// Owns: the placement state (the metrics saved at creation, the metrics-changed, maximised for the
// task bar and maximising flags) and the placement operations.
// Promises: the piece's settings are read from its root icon (node 1 of the piece) and entry 21 of
// the root's tagged properties; an unknown size code behaves as code 2 (the window's own size);
// without entry 21 the window is centred; removing the title bar keeps the window's bottom edge.
#pragma once

#include <cstdint>

#include "platform/win32/window.h"
#include "ui/menus.h"  // menu_bar_height

// Root properties of the piece's window.
inline constexpr uint32_t kPropWindowSize = 0x20004F0, kPropTitleBar = 0x2000102, kPropMenuBar = 0x2000204,
                          kPropMenuOverlay = 0x2010640, kPropCentre = 0x2080780, kPropClassicMetrics = 0x20A0204;
inline constexpr uint16_t kTagWindowRect = 21;

// The size of a size code (width, height); codes outside the table count as 2.
SIZE screen_size_for_code(int code);
// Position and size (x, y, width, height in the RECT's left, top, right, bottom) for a size code;
// true when the piece stores its rectangle (entry 21).
bool piece_window_rect(int code, RECT* out);
bool piece_content_rect(RECT* out);
void presentation_content_rect(RECT* out);
bool piece_is_full_screen();
bool piece_window_covers_screen(bool height, bool width);

void main_window_placed_on_create(HWND w);
// The window's non-client metrics as they were before any piece changed them (WM_CREATE).
void placement_metrics_save();
// Classic metrics (caption 20, menu 17, border 1) while a piece that asks for them is open, on the
// new shell; the restore gives back the saved values that are still classic (what the user changed
// during the run stays) and runs at shutdown.
void piece_metrics_apply();
void piece_metrics_restore();
bool piece_metrics_changed();
// With a title bar, on the new shell: the window is shown maximised when an always-on-top task bar
// that does not hide itself would cover part of it; and shown normal again.
void window_maximise_for_taskbar();
void window_unmaximise();
bool window_maximised_for_taskbar();
// The shell's service for the engine: maximise for the task bar (on) or undo it.
void window_taskbar_service(int on);
// The placement state back to its start (tests).
void placement_reset();
void presentation_window_fit(HWND w, bool only_if_changed);
void presentation_title_bar(bool on);
void window_center_on_screen(HWND w);
void window_recenter_on_display_change(HWND w);
void placement_minmax(MINMAXINFO* info);
// A point or rectangle of the piece's client area in the main window's parent coordinates: the
// frame insets added, and the window's position when `with_position`; a rectangle's right and
// bottom move too only with `both_corners`. The node form reads the rectangle from a node's tagged
// entry first ({i16 x, y, width, height}) and answers whether the entry exists.
POINT client_point_to_frame(POINT p, bool with_position);
RECT client_rect_to_frame(RECT r, bool with_position, bool both_corners);
bool node_rect_to_frame(uint32_t node, uint16_t tag, RECT* out, bool with_position, bool both_corners);
// True for a full-screen piece whose content top lies above the caption and menu bar.
bool placement_caption_drag_refused();
// MoveWindow and ResizeWindow of the script language (client area top-left, client size).
void presentation_window_move_client(int32_t left, int32_t top);
void presentation_window_resize_client(int32_t width, int32_t height);
// The shell's service for the layers below: op 0 fits the window to the open piece (a: only when
// its size changed), 1 MoveWindow, 2 ResizeWindow.
void presentation_window_place_service(int op, int32_t a, int32_t b);
// WindowLeft, WindowTop (the client area's top-left on the screen, less the screen origin) and
// CursorX, CursorY (the pointer in the window's client coordinates, plus the screen origin), and
// TargetIcon (the wizard link's target icon, from -TARGETICON).
void window_sysvars_install();
