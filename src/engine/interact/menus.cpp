// Pull-down menu responses: each interaction with menu responses has a menu on the presentation
// window's menu bar; choosing an item fires its response as a button does. The bar also holds the
// built-in File menu with Quit, unless an interaction's menu is itself titled File.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"
#include "platform/win32/menu.h"
#include "ui/menus.h"

namespace {

constexpr uint16_t kFileMenu = 30000, kQuitCommand = 30001;
constexpr uint32_t kPropMenuBar = 0x2000204, kPropTaskbar = 0x20a0308, kPropTitleBar = 0x2000102,
                   kPropWindowSize = 0x20004F0;
constexpr int16_t kSizeFullScreen = 1;
constexpr int16_t kMenuTag = 10;

PresMenu g_bar{};
bool g_have_bar = false;
uint16_t g_block = 0;
uint16_t g_bar_option = 0;
uint16_t g_taskbar_option = 0;

void text_of(int32_t icon, char* out, int size) { response_label(icon, out, size); }

bool is_menu_response(int32_t r) { return response_is(r, kRespMenu); }

int32_t shortcut_code(int32_t r) {
  int32_t keys[8];
  const int n = response_keys(r, keys, 8);
  return n > 0 && keys[0] != kKeyAny ? keys[0] : 0;
}

// Puts the bar on the presentation window when the piece shows one, and redraws it.
void redraw() {
  HWND w = presentation_window();
  if (!w || !g_have_bar || !g_bar_option) return;
  if (GetMenu(w) != g_bar.menu) pmenu_install(&g_bar, w);
  DrawMenuBar(w);
}

// The task-bar option on the window: maximised so that the task bar stays visible, or normal.
void apply_taskbar() { shell_services().window_taskbar(g_taskbar_option ? 1 : 0); }

// The bar put on the window (the menu-bar option on) or taken off, behind a cover window so that
// the window does not flicker; a menu of the window that is not this bar is destroyed.
void bar_to_window(bool on) {
  HWND w = presentation_window();
  if (!w || !g_have_bar) return;
  const HMENU old = GetMenu(w);
  if (on && old == g_bar.menu) return;
  if (!on && !old) return;
  const HWND cover = HWND(shell_services().cover_window(handle_value(w)));
  if (on) pmenu_install(&g_bar, w);
  else pmenu_remove_bar(w);
  if (old && old != g_bar.menu) DestroyMenu(old);
  if (on) DrawMenuBar(w);
  if (cover) DestroyWindow(cover);
}

void put_options(uint8_t* b) {
  std::memset(b, 0, kMenuTag);
  le::put16(b, g_block);
  le::put16(b + 2, g_bar_option);
  le::put16(b + 4, g_taskbar_option);
}

void fill(PresMenu* popup, int32_t inter, bool perpetual_only) {
  for (const NodeId c : NodeChildren(NodeId(inter))) {
    const int32_t r = int32_t(c);
    if (!is_menu_response(r) || (perpetual_only && !response_is_perpetual(r))) continue;
    char text[64];
    text_of(r, text, 60);
    const bool disabled = text[0] == '(' || !response_active(r);
    pmenu_append_item(popup, node_number(c), disabled ? 1 : 0, text, menu_shortcut_pack(shortcut_code(r)), nullptr);
  }
}

void add_file_menu() {
  if (pmenu_has_item(&g_bar, kFileMenu)) return;
  PresMenu file{};
  if (!pmenu_create(&file, nullptr)) return;
  char quit[64] = "Quit", title[64] = "File";
  load_string(quit, sizeof quit, 52, 0);
  load_string(title, sizeof title, 51, 0);
  pmenu_append_item(&file, kQuitCommand, 0, quit[0] ? quit : "Quit", menu_shortcut_pack(0x40051), nullptr);
  pmenu_append_item(&g_bar, kFileMenu, 0, title[0] ? title : "File", 0, &file);
}

// The presentation menu made (empty, or with the File menu of a fresh start).
void make_bar(bool with_file) {
  if (g_have_bar) return;
  g_have_bar = pmenu_create(&g_bar, [](uint16_t id) { (void)menu_command(id); });
  if (!g_have_bar) return;
  if (with_file) add_file_menu();
  redraw();
}

void ensure_bar() { make_bar(true); }

// The copy of the window's system menu at the front of the bar, for a piece whose window covers
// the screen without a title bar of its own.
void add_system_menu() {
  HWND w = presentation_window();
  if (!w && shell_services().main_window) w = HWND(shell_services().main_window());
  if (!w || !g_have_bar || pmenu_has_item(&g_bar, kSystemItemId)) return;
  pmenu_add_system_menu(&g_bar, w);
}

bool window_covers_screen() {
  if (int16_t(node_get_prop(node_id(1, 1), kPropWindowSize)) == kSizeFullScreen) return true;
  HWND w = presentation_window();
  RECT r{};
  if (!w || !GetWindowRect(w, &r)) return false;
  return r.left <= 0 && r.top <= 0 && r.right >= GetSystemMetrics(SM_CXSCREEN) &&
         r.bottom >= GetSystemMetrics(SM_CYSCREEN);
}

// A new pop-up of the interaction's menu items (all, or only the perpetual ones).
bool build_popup(PresMenu* popup, int32_t inter, bool perpetual_only) {
  if (!pmenu_create(popup, nullptr)) return false;
  fill(popup, inter, perpetual_only);
  return true;
}

// The top-level ids of the bar, in order.
std::vector<uint16_t> bar_ids() {
  std::vector<uint16_t> ids;
  if (!g_have_bar) return ids;
  pmenu_walk_items(&g_bar, [](uint16_t id, void* data, int32_t) { static_cast<std::vector<uint16_t>*>(data)->push_back(id); },
                   &ids, 0);
  return ids;
}

}  // namespace

void menu_add_interaction(int32_t inter) { menu_add_interaction_items(inter, false); }

void menu_add_interaction_items(int32_t inter, bool perpetual_only) {
  ensure_bar();
  if (!g_have_bar) return;
  const uint16_t id = node_number(NodeId(inter));
  if (pmenu_has_item(&g_bar, id)) return;
  PresMenu popup{};
  if (!build_popup(&popup, inter, perpetual_only)) return;
  char title[64];
  text_of(inter, title, 60);
  char file[64] = "File";
  load_string(file, sizeof file, 51, 0);
  if (strcasecmp(title, file[0] ? file : "File") == 0) pmenu_delete_item(&g_bar, kFileMenu);
  pmenu_append_item(&g_bar, id, 0, title, 0, &popup);
  pmenu_destroy(&popup);  // what the bar did not take (nothing when it was appended)
  redraw();
}

int menu_rebuild_interaction(int32_t inter, bool all) {
  if (!g_have_bar) return 0;
  const uint16_t id = node_number(NodeId(inter));
  if (!pmenu_has_item(&g_bar, id)) return 0;
  PresMenu popup{};
  if (!build_popup(&popup, inter, !all)) return 0;
  pmenu_attach_submenu(&g_bar, id, &popup);
  pmenu_destroy(&popup);
  redraw();
  return 1;
}

void menu_drop_interaction(int32_t inter) {
  if (!g_have_bar) return;
  const uint16_t id = node_number(NodeId(inter));
  if (!pmenu_has_item(&g_bar, id)) return;
  pmenu_delete_item(&g_bar, id);
  redraw();
}

void menu_enable_item(int32_t response, bool enable) {
  if (!g_have_bar) return;
  char text[64];
  text_of(response, text, 60);
  if (text[0] == '(') enable = false;
  const uint16_t parent = node_number(node_parent(NodeId(response)));
  pmenu_enable_subitem(&g_bar, parent, node_number(NodeId(response)), enable ? 0 : 1);
}

int menu_item_state(int32_t response) {
  if (!g_have_bar) return -1;
  PresMenuItem it;
  const uint16_t parent = node_number(node_parent(NodeId(response)));
  if (!pmenu_get_subitem(&g_bar, parent, node_number(NodeId(response)), &it)) return -1;
  return it.state & 1;
}

void menu_interaction_code(int32_t inter, int32_t code) {
  int menus = 0, perpetual = 0;
  for (const NodeId c : NodeChildren(NodeId(inter)))
    if (is_menu_response(int32_t(c))) {
      ++menus;
      perpetual += response_is_perpetual(int32_t(c)) ? 1 : 0;
    }
  if (!menus) return;
  if (code == kRqActivate) {
    // Entered: all the items (a menu left with only its perpetual items gets the others back).
    if (menus > perpetual && !menu_rebuild_interaction(inter, true)) menu_add_interaction(inter);
    else if (menus == perpetual) menu_add_interaction(inter);
  } else if (code == kRqReactivate || code == kRqReactivateAfterCall) {
    menu_add_interaction(inter);
  } else if (code == kRqDeactivate && menus > perpetual) {
    // Left: only the perpetual items stay, or the menu goes.
    if (perpetual) menu_rebuild_interaction(inter, false);
    else menu_drop_interaction(inter);
  }
}

uint16_t menu_shortcut_pack(int32_t key) {
  if (!key || key == kKeyAny || (key & 0xFF00)) return 0;
  return uint16_t((key & 0xFF) | ((key >> 8) & 0xF00));
}

int32_t menu_shortcut_unpack(uint16_t s) { return int32_t(s & 0xFF) | (int32_t(s & 0xF00) << 8); }

int menu_command(uint16_t id) {
  if ((id & 0x8000) || flow_suspended()) return 0;
  if (id == kQuitCommand) {
    ex_request_quit(0, 0);
    return 1;
  }
  const int32_t r = int32_t(node_id(1, id));
  if (!node_is_valid(NodeId(r)) || !is_menu_response(r)) return 0;
  button_response_fire(r);
  return 1;
}

bool menu_shortcut(int32_t key) {
  if (!g_have_bar) return false;
  // Menu responses of the waiting interaction, then perpetual ones.
  auto offer = [&](int32_t r) {
    if (!is_menu_response(r) || shortcut_code(r) != key) return false;
    char text[64];
    text_of(r, text, 60);
    if (text[0] == '(' || !response_active(r) || menu_item_state(r) != 0) return false;
    return menu_command(node_number(NodeId(r))) != 0;
  };
  if (const int32_t w = ques_waiting_interaction())
    for (const NodeId c : NodeChildren(NodeId(w)))
      if (offer(int32_t(c))) return true;
  int count = 0;
  const int32_t* set = perpetual_set(&count);
  const std::vector<int32_t> numbers(set, set + count);
  for (int32_t n : numbers)
    if (offer(int32_t(node_id(1, uint32_t(n))))) return true;
  return false;
}

void menu_bar_apply(int shown) {
  g_bar_option = shown ? 1 : 0;
  if (shown) {
    ensure_bar();
    redraw();
  } else if (HWND w = presentation_window(); w && g_have_bar && GetMenu(w) == g_bar.menu) {
    pmenu_remove_bar(w);
  }
}

void menu_taskbar(int on) {
  g_taskbar_option = on ? 1 : 0;
  apply_taskbar();
}

bool menu_taskbar_option() { return g_taskbar_option != 0; }

int menus_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
      menus_reset();
      g_block = rec_block_new();
      g_bar_option = uint16_t(node_get_prop(node_id(1, 1), kPropMenuBar));
      g_taskbar_option = node_get_prop(node_id(1, 1), kPropTaskbar) ? 1 : 0;
      req->tag = kMenuTag;
      if (b) put_options(b);
      make_bar(false);
      if (!node_get_prop(node_id(1, 1), kPropTitleBar) && window_covers_screen()) add_system_menu();
      add_file_menu();
      redraw();
      apply_taskbar();
      return 0;
    case kModRestore: {
      if (req->tag != kMenuTag || !b) return kErrFormatOld;
      menus_reset();
      g_block = le::u16(b);
      g_bar_option = le::u16(b + 2);
      g_taskbar_option = le::u16(b + 4) ? 1 : 0;
      // Records written before the bar's ids were kept have no block: their bar is the File menu.
      std::vector<uint8_t> bytes{1, 0, uint8_t(kFileMenu & 0xFF), uint8_t(kFileMenu >> 8)};
      if (g_block && !ublock_read(g_block, &bytes)) bytes = {1, 0, uint8_t(kFileMenu & 0xFF), uint8_t(kFileMenu >> 8)};
      make_bar(false);
      // The bar's menus come back in the order they had: the File menu, the system-menu copy,
      // and each interaction's menu (an interaction left earlier keeps only its perpetual items).
      const size_t count = bytes.size() >= 2 ? std::max<int16_t>(0, le::i16(bytes.data())) : 0;
      for (size_t i = 0; i < count && 2 + i * 2 + 2 <= bytes.size(); ++i) {
        const uint16_t id = le::u16(bytes.data() + 2 + i * 2);
        if (id == kFileMenu) {
          add_file_menu();
        } else if (id == kSystemItemId) {
          add_system_menu();
        } else {
          const int32_t inter = int32_t(node_id(1, id));
          if (!node_is_valid(NodeId(inter)) || node_type(NodeId(inter)) != kKindInteraction) continue;
          menu_add_interaction_items(inter, inter != flow_context_icon());
        }
      }
      redraw();
      apply_taskbar();
      return 0;
    }
    case kModSave: {
      if (b) put_options(b);
      const std::vector<uint16_t> ids = bar_ids();
      std::vector<uint8_t> bytes(2 + ids.size() * 2);
      le::put16(bytes.data(), uint16_t(ids.size()));
      for (size_t i = 0; i < ids.size(); ++i) le::put16(bytes.data() + 2 + i * 2, ids[i]);
      return g_block ? ublock_write(g_block, bytes.data(), uint32_t(bytes.size())) : 0;
    }
    case kModRelease:
      // The menu object goes unless the window shows it.
      if (g_have_bar) {
        HWND w = presentation_window();
        if (!w || GetMenu(w) != g_bar.menu) {
          pmenu_destroy(&g_bar);
          g_bar = PresMenu{};
          g_have_bar = false;
        }
      }
      return 0;
    case kModPurge:
      if (g_have_bar) {
        pmenu_clear(&g_bar);
        redraw();
      }
      if (g_block) rec_delete(rec_id(23, g_block));
      g_block = 0;
      return 0;
    case kModResume:
      apply_taskbar();
      return 0;
    case kModActivated:
    case kModShown:
      bar_to_window(g_bar_option != 0);
      apply_taskbar();
      return 0;
    case kModDeactivated:
    case kModClosing:
      bar_to_window(false);
      return 0;
    default:
      return 0;
  }
}

void menus_reset() {
  if (g_have_bar) {
    if (HWND w = presentation_window(); w && GetMenu(w) == g_bar.menu) pmenu_remove_bar(w);
    pmenu_destroy(&g_bar);
  }
  g_bar = PresMenu{};
  g_have_bar = false;
  g_taskbar_option = 0;
}
