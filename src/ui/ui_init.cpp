// Start-up and shutdown of the program's own user interface.
#include "ui/ui_init.h"

#include "foundation/message.h"
#include "foundation/services.h"
#include "ui/about.h"
#include "ui/button_classes.h"
#include "ui/childwin.h"
#include "ui/dialogs.h"
#include "ui/buttons.h"
#include "ui/cursors.h"
#include "ui/progress.h"

namespace {
void world_load(int slot) {
  cursors_load_world(slot);
  button_types_load_world(slot, 0);
}
void world_free(int slot) { cursors_free_world(slot); }

// The catalogue's message dialog (template 229) joins the registry while it is open and takes the
// framework's font.
void message_dialog_hook(uint32_t window, uint32_t message, uintptr_t, intptr_t) {
  const HWND w(window);
  if (message == WM_INITDIALOG) {
    child_window_register(w, kMessageDialog, 0);
    dialog_apply_font(w);
  } else if (message == WM_DESTROY) {
    child_window_unregister(w);
  }
}
}  // namespace

bool ui_init(HINSTANCE instance) {
  if (!child_windows_init() || !cursors_init() || !button_init() || !register_bmpbutt_class(instance) ||
      !register_dialog_classes() || !thermometer_register(instance))
    return false;
  ui_install_world_services();
  return true;
}

void ui_install_world_services() {
  ShellServices s = shell_services();
  s.world_ui_load = world_load;
  s.world_ui_free = world_free;
  s.message_dialog_hook = message_dialog_hook;
  services_install(s);
}

void ui_term() {
  child_windows_term();
  cursors_shutdown();
  button_term();
}
