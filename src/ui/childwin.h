// Window helpers shared by the program's dialogs and control windows: the registry of the main
// window's own child windows (each with a kind and a value), the active child window, geometry in
// the main window's coordinates, system metrics that stay right without multi-monitor support,
// and "windoids": tool windows with a small caption.
#pragma once
#include <cstdint>

#include "platform/win32/window.h"

#define WM_CHILD_ACTIVATE_Q5 0x0464  // sent to a child window as it is activated (wParam 1) or not

bool child_windows_init();
void child_windows_term();
bool child_window_register(HWND window, uint16_t kind, uint32_t value);
void child_window_unregister(HWND window);
uint32_t child_window_value(HWND window);
uint16_t child_window_kind(HWND window);
HWND child_window_find_by_key(uint16_t kind);
// Visits the main window's children from the bottom of the z-order upwards; the first registered
// window for which the callback answers 0 is the result.
HWND child_windows_walk(int (*fn)(HWND window, uint32_t value, uint16_t kind, void* data), void* data);
void child_window_activate(HWND window, bool active);
HWND child_window_active();
void child_window_destroy(HWND window);
void window_set_focus(HWND window);
HWND capture_mouse(HWND window);
void release_mouse();

HWND ui_main_window();  // the program's main window (class "QBXMainClass"), or null
HWND window_parent_if_child(HWND window);
POINT window_pos_in_parent(HWND window);
void window_rect_in_parent(HWND window, RECT* out);
void window_client_rect(HWND window, RECT* out);
SIZE window_client_size(HWND window);
void main_client_rect(RECT* out);
void window_frame_insets(HWND window, RECT* out);
void window_rect_for_client_at(DWORD style, bool menu, int x, int y, int width, int height, RECT* out);
void window_rect_for_client_offset(DWORD style, bool menu, int x, int y, int width, int height, RECT* out);
void rect_keep_on_screen(RECT* r);
void rect_keep_in_main(RECT* r, bool screen_test);
DWORD window_style(HWND window);
void window_move(HWND window, int x, int y);
void window_set_size(HWND window, int width, int height);
void window_raise_enable(HWND window);
void window_place_after(HWND window, HWND after);
void windows_enable_after(HWND window, HWND except, bool enable);
HWND main_top_child();
HWND main_bottom_child();
int system_metrics(int index);
void system_metrics_reset();  // decide again (tests)

// Windoids.
int windoid_caption_height();
void windoid_metrics_refresh();
int windoid_frame_width();
int windoid_frame_height();
// The title as the caption shows it: cut from the end and followed by "..." until it fits.
void windoid_fit_title(HDC dc, const char* title, int width, char* out, int size);
bool windoid_nc_message(HWND window, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
LRESULT windoid_handle_message(HWND window, UINT msg, WPARAM wp, LPARAM lp);
bool windoid_main_ncactivate(WPARAM wp, LPARAM lp, LRESULT* result);
