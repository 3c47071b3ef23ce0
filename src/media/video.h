// The video icon and the video devices: a frame-addressed video player (driven over a serial
// port) and a video overlay device that shows the player's picture in the presentation window,
// each served by a video driver ("*.vdr" in the program's folder, include/q5w/vdo.h). This module
// holds the one video state, the [Video] settings, loading the two configured drivers with the
// built-in null and "unavailable" entries, the video icon's executor and its 300 ms poll, the
// stop and pause conditions, the video module's engine requests, the video system functions and
// variables, the control window with its nine buttons and the video preferences dialog.
//
// Owns: `VideoState` (drivers, device names and numbers, driver data, the current video icon,
// sound channels, speed), the control window, the port probe.
// Promises:
//  - a command to a device that is not loaded answers 4 (player) or 5 (overlay) and does nothing;
//  - a driver that cannot be loaded, has no `vdo_entry` or does not answer leaves the
//    "unavailable" entry; the icon then does not play and the flow goes on;
//  - every record a driver fills is one of the fixed records of vdo.h, read within its size; a
//    device name or reply a driver gives is cut at its field's end;
//  - the configured port counts as free when the probe finds it busy (access denied or already
//    open), not only when it opens.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/window.h"
#include "q5w/vdo.h"

// What video needs of the flow kernel and the presentation, which lie beside media; the shell
// installs it.
struct VideoKernel {
  int32_t (*current_icon)() = nullptr;
  int32_t (*state)() = nullptr;
  void (*hold)() = nullptr;                     // the flow waits (kernel state 2)
  void (*release)(int32_t icon) = nullptr;      // the icon waiting lets the flow go on
  void (*end_pause)(int setting, int32_t icon) = nullptr;  // a clock pause the icon began ends
  bool (*suspended)() = nullptr;
  uint32_t (*key_colour)() = nullptr;           // the piece's key colour (0x00BBGGRR)
  int (*nearest_index)(uint32_t colour) = nullptr;  // its nearest palette index
};
void video_set_kernel(const VideoKernel& k);

// Built-in entries.
int16_t video_null_entry(void* data, int32_t command, intptr_t argument);
int16_t video_unavailable_entry(void* data, int32_t command, intptr_t argument);

// The state (start-up, program start) and the settings.
void video_state_init();
void video_settings_read();
void video_settings_write();
// Installs the system functions, variables, media operations and watch action (after sound).
void video_install();
// The video system functions alone (the tools compile pieces with them).
void video_functions_install();

// Devices.
int video_player_command(int32_t command, intptr_t argument);
int video_overlay_command(int32_t command, intptr_t argument);
int video_driver_load();
int video_drivers_ensure();
int video_open_drivers(int ask);
void video_drivers_close();
void video_stop();
void video_close();
int video_preferences();
// The preferences dialog made modeless, its devices listed as video_preferences lists them (for
// tests, which answer it with messages); video_preferences_dialog_end destroys it and frees them.
HWND video_preferences_dialog_open();
void video_preferences_dialog_end(HWND d);
bool video_player_is_builtin();

// The video icon.
int32_t video_exec(int32_t code, int32_t icon);
int video_icon_start(int32_t icon, int resume);
int video_icon_poll(int32_t icon);
void video_trigger_action(int32_t icon, int property, int truth);
int video_module_request(int32_t code);
void video_overlay_follow(int32_t icon);
int32_t video_current_icon();
int video_done();
int video_responding();

// The control window.
HWND video_window_create(int32_t icon);
void video_window_destroy();
HWND video_window();
// A button of the control window pressed (1..9).
void video_window_button(int button);

// The preferences dialog's parts. Port probe: 0 when the port opens, else its error (2 none,
// 5 access denied, 183 already open); tests install their own.
using VideoPortProbe = int (*)(const char* name);
void video_set_port_probe(VideoPortProbe probe);
// The free ports as the dialog lists them ("Com1".."Com4"), the configured one counted free
// when it is busy.
int video_free_ports(char names[4][8]);

// One device the preferences dialog lists: its kind (1 player, 2 overlay), name, driver file (in
// the program's folder; empty for "None") and number in its driver.
struct VideoDeviceRecord {
  int kind = 0;
  char name[22] = {};
  char file[13] = {};
  uint16_t number = 0;
  bool hidden = false;
};
// The "None" record of each kind, then the devices of every "*.vdr" of the program's folder
// (drivers without `vdo_entry` or of another kind are skipped).
std::vector<VideoDeviceRecord> video_list_devices();
// The user's choice applied: the drivers loaded, the port and the overlay opened; on success the
// state is taken and the settings written (0). Otherwise both devices get the unavailable entry
// and the sub-message of message 19 that was shown is answered (2 or 3).
int video_apply_choice(const VideoDeviceRecord& player, const VideoDeviceRecord& overlay, const char* port);
// Both devices on the null entry (no driver or no free port was found).
void video_install_null();

// The configured state as tests see it.
struct VideoStateView {
  const char* player_name;
  const char* overlay_name;
  const char* port;
  const char* player_path;
  const char* overlay_path;
  uint16_t player_device, overlay_device;
  int player_kind, overlay_kind;  // 0 none, 1 null entry, 2 unavailable, 3 a driver's
  int32_t icon;
  uint16_t speed;
  uint16_t channels;
};
VideoStateView video_state_view();
