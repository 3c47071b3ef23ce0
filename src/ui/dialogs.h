// The program's dialog framework: the window classes "QBModalDialog" and "QBWoidDialog" (tool
// dialogs with a windoid frame), a protocol of numbered events sent to the owner of the dialog's
// kind with default handling for each, control notifications turned into one command event,
// placement inside the main window, edit commands, 1-based list helpers, and the modal helper
// with its registry hook.
#pragma once
#include <cstdint>

#include "foundation/memhandle.h"
#include "platform/win32/dialog.h"

struct DialogEvent {
  int16_t kind;
  HWND window;
  int32_t user_value;
  int32_t x, y;
  int32_t control;
  int32_t notification;
  void* pointer;
  int32_t argument;
};

struct DialogDrawItem {
  int32_t item;          // 1-based (list and combo items)
  int32_t draw_entire;
  int32_t selected;
  HDC dc;
  int32_t rect[4];
  int32_t item_data;
  const char* text;
  int32_t text_length;   // 0 when the text is longer than 255
};

struct DialogWindowData {
  MemHandle block;
  uint32_t owner_data_size;
  int16_t kind;
  int32_t user_value;
  int32_t owner_value;
  MemHandle taglist;
  HWND edit_target;
  int32_t busy;
  void* owner_block;
};

// A dialog's tab control is its control 500 (class "custtab" for its notifications). The
// framework fills it from the resource of type 266 named by event 60's argument and speaks to it
// with: add a tab (wParam the tab number, lParam 1 enabled / 0 disabled; 0 answers failure), all
// tabs added, the current tab (0 none), and select a tab (wParam). It tells its dialog of a
// chosen tab with WM_COMMAND (LOWORD the tab number, HIWORD 1).
inline constexpr int kTabControl = 500;
inline constexpr int kTabResourceType = 266;
inline constexpr UINT kTabAdd = 0x404, kTabDone = 0x407, kTabGetCurrent = 0x408, kTabSelect = 0x409;

// Fills the tab control from a tab list (i16 default tab, i16 count n, n i16 entries: a positive
// entry an enabled tab of that number, a negative one a disabled tab), read within `size`, then
// chooses tab `first` (0: the list's default). 1 when every tab was added (or there is no tab
// control), 0 when the control refused one or the list is damaged. Event 60's default.
int32_t dialog_fill_tabs(HWND d, const uint8_t* list, uint32_t size, int first);

bool register_dialog_classes();
HWND dialog_open(int kind, int32_t user_value, const POINT* position, int32_t owner_value);
HWND dialog_create(int kind, int32_t user_value, const POINT* position, int32_t owner_value, HWND z_owner);
// The same for a dialog whose template is a block in memory (the DLGTEMPLATE layout) instead of
// the kind's resource.
HWND dialog_create_from_template(int kind, const void* tmpl, size_t size, int32_t user_value, const POINT* position,
                                 int32_t owner_value, HWND z_owner);
void dialog_close(HWND dialog, int control, bool cancel);
void dialog_close_destroy(HWND dialog, int control, bool cancel);
void dialog_end_modal(HWND dialog, int control, INT_PTR result, bool cancel);
void dialog_destroy(HWND dialog);
INT_PTR run_modal_dialog(int template_id, HWND owner, DLGPROC proc, LPARAM param);
HWND dialog_create_indirect(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc);
LRESULT dialog_registry_hook(HWND window, UINT msg, WPARAM wp, LPARAM lp);

DialogWindowData* dialog_data(HWND dialog);
int32_t dialog_user_value(HWND dialog);
void dialog_set_user_value(HWND dialog, int32_t value);
MemHandle dialog_taglist(HWND dialog);
void dialog_set_taglist(HWND dialog, MemHandle list);
void dialog_set_owner_value(HWND dialog, int32_t value);
void* dialog_owner_data(HWND dialog);
bool dialog_is_modal_class(HWND window);
bool dialog_is_framework_kind(int kind);
bool dialog_owner_wants_tab(HWND dialog);
int32_t dialog_dispatch(int event, DialogEvent* e);
void dialog_broadcast(int event, DialogEvent* e);
int32_t dialog_default_event(int event, DialogEvent* e);
HWND dialog_active_tool();

// Control helpers (a missing control does nothing or answers 0).
void dialog_enable_item(HWND d, int id, bool on);
bool dialog_item_enabled(HWND d, int id);
bool dialog_item_visible(HWND d, int id);
void dialog_show_item(HWND d, int id, bool show);
POINT dialog_item_pos(HWND d, int id);
RECT dialog_item_rect(HWND d, int id);
void dialog_move_item(HWND d, int id, const RECT& r);
void dialog_set_item_text(HWND d, int id, const char* text);
int dialog_get_item_text(HWND d, int id, char* buf, int size);
void dialog_edit_select(HWND d, int id, int from, int to);
int dialog_list_add(HWND d, int id, const char* text, int32_t data);
int32_t dialog_list_item_data(HWND d, int id, int position);
int dialog_list_selection(HWND d, int id);
void dialog_list_select(HWND d, int id, int position);
void dialog_list_clear(HWND d, int id);
void dialog_item_update_state(HWND d, int id, bool show, bool enable, bool redraw);
int dialog_default_button(HWND d);
bool dialog_is_edit_class(HWND w);
bool dialog_is_list_class(HWND w);
void dialog_apply_font(HWND d);
void draw_etched_line(HDC dc, const RECT& r, bool vertical);
