// The system menu's "&About..." command and the presentation menus of a piece.
//
// A `PresMenu` is a menu plus a tagged list of item records (keyed by item id) that remembers each
// item's state, shortcut key, text and extent on the bar, so that items can be enabled, checked,
// found by shortcut, replaced and removed. The records of a sub-menu attached to item n are kept
// whole under the key -n. Item id 0x7FFF is the system item: a bitmap item whose pop-up is a copy
// of the main window's system menu.
#pragma once
#include <cstdint>

#include "foundation/memhandle.h"
#include "platform/win32/menu.h"
#include "platform/win32/window.h"

inline constexpr uint16_t kSystemItemId = 0x7FFF;
inline constexpr UINT kAboutCommand = 30002;

#pragma pack(push, 2)
struct PresMenuItem {  // 74 bytes, the data of a record
  uint16_t state;      // bit 0 disabled (greyed), bit 1 checked
  uint16_t shortcut;   // key code, 0 = none
  int32_t left;        // extent on the bar in pixels
  int32_t right;
  char text[62];       // at most 59 characters, then a tab and the shortcut's key name
};
#pragma pack(pop)
static_assert(sizeof(PresMenuItem) == 74);

using PresMenuCommand = void (*)(uint16_t item_id);

struct PresMenu {
  HMENU menu;
  MemHandle records;
  PresMenuCommand callback = nullptr;
  uint32_t width = 0;
};

// System menu.
// The height a menu bar takes in a window: the system's menu height and the bar's line.
int menu_bar_height();
bool system_menu_setup(HWND main_window);  // false without a system menu
void system_menu_shutdown();
void system_menu_update(HWND window, HMENU menu);  // greys SC_ items by the window's state
inline bool is_system_command(uint32_t id) { return (id & 0x8000) != 0; }

// Presentation menus.
bool pmenu_create(PresMenu* m, PresMenuCommand callback);
void pmenu_destroy(PresMenu* m);
bool pmenu_append_item(PresMenu* m, uint16_t id, uint16_t state, const char* text, uint16_t shortcut, PresMenu* sub);
bool pmenu_add_system_menu(PresMenu* m, HWND main_window);
void pmenu_enable_item(PresMenu* m, uint16_t id, uint16_t state);
// An item of the pop-up attached to top-level item `parent`: its state set on the bar's own
// pop-up, and read back.
void pmenu_enable_subitem(PresMenu* m, uint16_t parent, uint16_t id, uint16_t state);
bool pmenu_get_subitem(const PresMenu* m, uint16_t parent, uint16_t id, PresMenuItem* out);
uint16_t pmenu_item_flags(const PresMenu* m, uint16_t id);
bool pmenu_has_item(const PresMenu* m, uint16_t id);
int pmenu_item_position(const PresMenu* m, uint16_t id);  // -1 when absent
uint16_t pmenu_find_item(const PresMenu* m, int32_t key);  // 0 when no enabled item has that shortcut
void pmenu_walk_items(const PresMenu* m, void (*fn)(uint16_t id, void* data, int32_t value), void* data,
                      int32_t value);
bool pmenu_get_submenu(const PresMenu* m, uint16_t id, PresMenu* out);
bool pmenu_attach_submenu(PresMenu* m, uint16_t id, PresMenu* other);
void pmenu_delete_item(PresMenu* m, uint16_t id);
void pmenu_clear(PresMenu* m);
bool pmenu_get_item(const PresMenu* m, uint16_t id, PresMenuItem* out);
void pmenu_install(PresMenu* m, HWND window);
void pmenu_remove_bar(HWND window);
void draw_menu_bar_main(HWND window);
// Shows or hides the bar: without `overlay` the window grows or shrinks by the bar's height.
void pmenu_show_bar(HWND window, bool shown, bool overlay);
bool pmenu_bar_shown();
int system_item_width();
