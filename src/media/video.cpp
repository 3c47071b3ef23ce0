// The video state, the devices behind their drivers, the video icon and its functions.
#include "media/video.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"
#include "platform/win32/resource.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/icon_expr.h"
#include "script/vars/track.h"
#include "storage/files/inifile.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

constexpr int kKindVideo = 11;
constexpr int kTaskVideo = 1;
constexpr int kWatchVideo = 7;
constexpr uint16_t kWatchFlags = 0x0080;
constexpr uint32_t kPollMs = 300;

constexpr uint32_t kPropSpeed = 0x2010338, kPropConcurrency = 0x2000001, kPropClickPauses = 0x2000102,
                   kPropPauseWatched = 0x2000204, kPropControlWindow = 0x2000308, kPropEnd = 0x20106C0,
                   kPropOption = 0x2000410, kPropChannel1 = 0x2000640, kPropChannel2 = 0x2000520,
                   kPropDisplay = 0x2000780;
constexpr uint16_t kTagDisplayLink = 32;
constexpr int kExprStop = 1031, kExprPause = 1032, kExprStart = 1033, kExprEnd = 1034;

// Nonzero results of the command wrappers and the loader, so 0 is left to mean success.
// video_open_drivers turns kErrOverlay into message part 2 and other errors into part 1.
constexpr int kErrPlayer = 4, kErrOverlay = 5;
constexpr int kTrackRate = 24;
constexpr int kStringNone = 1533, kStringPort = 1535;

// Everything known about the two devices and the current icon. It is copied and reset by plain
// assignment, which does not free the DLL handles, so they must be unloaded before g is
// overwritten.
struct VideoState {
  char player_path[261] = {}, overlay_path[261] = {};
  char player_name[22] = {}, overlay_name[22] = {}, port[5] = {};
  // Handed to the entry with each command as the driver's own block; its first word carries the
  // device number.
  uint8_t player_data[10] = {}, overlay_data[10] = {};
  uint16_t player_device = 0, overlay_device = 0;
  // The current video icon, 0 for none; watches, overlay placing and the control window depend on
  // it.
  int32_t icon = 0;
  VdoEntry player = nullptr, overlay = nullptr;
  HMODULE player_dll{}, overlay_dll{};
  // A bit mask: 1 is the first sound channel, 2 the second, 3 both.
  uint16_t channels = 0;
  // 3 is the speed that play_to's callers pass on as normal; at 0 an icon is shown without being
  // played.
  uint16_t speed = 3;
  bool chroma = true;       // the overlay takes a chroma key
};
VideoState g;
VideoKernel g_kernel;

// Compares without regard to case. The loop stops at the shorter end, so the last test makes
// "Com1" and "Com10" differ.
bool same_text(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Copies at most size - 1 characters and terminates the result; a null source gives an empty
// string. The size must be at least 1.
void copy_cut(char* out, size_t size, const char* in) {
  size_t n = 0;
  for (; in && n + 1 < size && in[n]; ++n) out[n] = in[n];
  out[n] = 0;
}

// The name that stands for "no device" comes from the string resources, with "None" as the
// fallback when the loaded string is empty.
std::string none_name() {
  char b[32];
  load_string(b, sizeof b, kStringNone, 0);
  return b[0] ? b : "None";
}
bool is_none(const char* name) { return same_text(name, none_name().c_str()); }

// ---- built-in entries ----------------------------------------------------------------------
void store_i32(intptr_t argument, int32_t v) {
  // Callers such as player_responds pass 0 when they want the result code alone.
  if (argument) std::memcpy(reinterpret_cast<void*>(argument), &v, sizeof v);
}
// Lets the program run without a device: each command succeeds, command 14 reports frame 0 and
// command 16 a length of 65535. Command 15 also returns 0, which video_icon_poll takes as play
// having ended.
int16_t stores_for_missing(int32_t command, intptr_t argument) {
  if (command == 13) store_i32(argument, 1);
  if (command == 14) store_i32(argument, 0);
  if (command == 16) store_i32(argument, 65535);
  return 0;
}

// 0 is no entry, 1 the null entry, 2 the unavailable entry and 3 a loaded driver.
int entry_kind(VdoEntry e) {
  if (!e) return 0;
  if (e == video_null_entry) return 1;
  if (e == video_unavailable_entry) return 2;
  return 3;
}

// ---- expressions and properties ------------------------------------------------------------
// A stored expression's value as a whole number (clamped), as frames and counts are read.
bool expr_int(int32_t icon, int property, int32_t* out) {
  double d = 0;
  // On failure the caller's value stays as it was, so callers set a default first or test the
  // result.
  if (!icon_expr_number(icon, property, &d)) return false;
  *out = static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
  return true;
}
int32_t prop(int32_t icon, uint32_t id) { return node_get_prop(NodeId(icon), id); }
// Validity is tested before the type is read, so stale or zero icon numbers simply answer false.
bool is_video_icon(int32_t icon) {
  return icon > 6 && node_is_valid(NodeId(icon)) && node_type(NodeId(icon)) == kKindVideo;
}

void end_pause(int setting, int32_t icon) {
  if (g_kernel.end_pause) g_kernel.end_pause(setting, icon);
}

// ---- device helpers ------------------------------------------------------------------------
int32_t current_frame() {
  int32_t f = 0;
  return video_player_command(14, reinterpret_cast<intptr_t>(&f)) == 0 ? f : 0;
}
int32_t disc_length() {
  int32_t n = 0;
  return video_player_command(16, reinterpret_cast<intptr_t>(&n)) == 0 ? n : 0;
}
// Frames are held to 1 to 65535, so a start frame of 0 becomes 1. The record lives on the stack,
// so it is valid for the length of the command only.
void play_to(int32_t frame, bool normal, bool reverse) {
  VdoPlayRecord r{std::clamp<int32_t>(frame, 1, 65535), normal ? 1 : 0, reverse ? 1 : 0};
  video_player_command(4, reinterpret_cast<intptr_t>(&r));
}
// The player's speed; what reads the current video icon's rate (MediaRate) is told it changed.
void set_speed(int s) {
  // The new speed is stored before the notification, so a reader woken by it finds the value in
  // place.
  g.speed = uint16_t(s);
  video_player_command(9, s);
  if (g.icon) track_notify(kTrackRate, g.icon);
}
bool player_responds() { return g.player && video_player_command(13, 0) == 0; }

// The icon's start and end frames (start at least 0, end within the disc's length).
void icon_range(int32_t icon, int32_t* start, int32_t* end) {
  int32_t s = 0, e = 0;
  if (!expr_int(icon, kExprStart, &s) || s < 0) s = 0;
  int32_t length = disc_length();
  const bool has_end = expr_int(icon, kExprEnd, &e);
  // With a disc of 5000 frames, start 100 and end 900, the length is cut to 900 and the range is
  // 100 to 900. Without an end expression it would run to 5000.
  if (has_end && e < length) length = e;
  // A failed length query gives 0; the range still needs one frame.
  if (length < 1) length = 1;
  *end = has_end && e < length ? e : length;
  *start = std::min(s, length);
}

// The display icon whose object shows the current video icon's picture (an icon of the video
// icon's own file, named by its number there), and that object's kind; 0 when none is named.
int32_t shown_icon(int* kind) {
  if (!g.icon) return 0;
  NodePropLock link(NodeId(g.icon), kTagDisplayLink);
  // The two words read below lie at offsets 2 and 6, so 8 bytes must be there.
  if (!link || link.length() < 8) return 0;
  uint16_t shown = 0, k = 0;
  std::memcpy(&shown, link.data() + 2, 2);
  std::memcpy(&k, link.data() + 6, 2);
  if (kind) *kind = k;
  // The stored number counts within one file, so it is joined with the video icon's file slot to
  // make a full icon id.
  return shown ? int32_t(node_id(node_slot(NodeId(g.icon)), shown)) : 0;
}

// Tells the overlay where the picture goes. When detaching, or when no display object is linked or
// its rectangle cannot be had, the rectangle stays all zero.
void place_overlay(bool detach) {
  if (!g.overlay) return;
  VdoPlaceRecord r{};
  int32_t rect[4] = {};
  int kind = 0;
  const int32_t shown = detach ? 0 : shown_icon(&kind);
  // The object's rectangle is relative to the presentation window but the record uses screen
  // coordinates: left 10 in a window whose client area begins at x 300 becomes 310.
  if (shown && presentation_services().icon_object_rect(shown, kind, rect)) {
    POINT p{0, 0};
    const HWND w{engine_registers().presentation_window};
    if (w) ClientToScreen(w, &p);
    r = {rect[0] + p.x, rect[1] + p.y, rect[2] + p.x, rect[3] + p.y, 0, 0};
  }
  // Set after the rectangle, because the assignment above replaces the whole record and would
  // clear both fields.
  r.window = engine_registers().presentation_window;
  r.instance = platform_program_instance().id;
  video_overlay_command(29, reinterpret_cast<intptr_t>(&r));
}

int set_chroma(uint32_t colour) {
  // An overlay without a chroma key reports success, so f_chroma shows no message for it.
  if (!g.chroma) return 0;
  VdoChromaRecord r{uint16_t(g_kernel.nearest_index ? g_kernel.nearest_index(colour) : 0), colour};
  return video_overlay_command(28, reinterpret_cast<intptr_t>(&r));
}

// Removes both condition watches. It must run while the icon number is still known, hence before
// g.icon is cleared in video_stop.
void drop_watches(int32_t icon) {
  if (!icon) return;
  track_unwatch_property(icon, kExprStop);
  track_unwatch_property(icon, kExprPause);
}

// ---- loading ---------------------------------------------------------------------------------
void unload(HMODULE* dll) {
  // The handle is cleared after freeing, so a second call does nothing. Entry pointers into the
  // DLL are dead from here and must be replaced by the caller.
  if (*dll) FreeLibrary(*dll);
  *dll = HMODULE();
}

// One device: 0, or the device's error when the unavailable entry stands in.
int load_one(const char* name, const char* path, VdoEntry* entry, HMODULE* dll, int error) {
  // The old driver goes first; the entry that pointed into it is overwritten on each path below.
  unload(dll);
  if (is_none(name)) {
    *entry = video_null_entry;
    return 0;
  }
  *entry = video_unavailable_entry;
  // The unavailable entry is already in place, so this and the later error returns leave something
  // that can be called.
  if (!name[0] || !path[0]) return error;
  const HMODULE m = LoadLibraryA(path);
  if (!m) return error;
  auto e = reinterpret_cast<VdoEntry>(reinterpret_cast<void*>(GetProcAddress(m, VDO_ENTRY_NAME)));
  // The DLL has not been handed to the caller yet, so it must be freed here.
  if (!e) {
    FreeLibrary(m);
    return error;
  }
  *dll = m;
  *entry = e;
  return 0;
}

// The number of the configured device of a kind (found by name among the driver's devices).
int device_index(int kind) {
  // Both kinds share one search; the pointers chosen here decide which half of g is read and
  // filled.
  const bool player = kind == VDO_KIND_PLAYER;
  VdoEntry e = player ? g.player : g.overlay;
  uint16_t* number = player ? &g.player_device : &g.overlay_device;
  uint8_t* data = player ? g.player_data : g.overlay_data;
  const int error = player ? kErrPlayer : kErrOverlay;
  if (e == video_null_entry) {
    *number = 1;
    return 0;
  }
  // The unavailable entry has no devices to list, so it ends as that device's error.
  if (entry_kind(e) != 3) return error;
  VdoInfo info{};
  // Command 17 must succeed and return the expected kind mark before the counts in the record are
  // used.
  if (e(data, 17, reinterpret_cast<intptr_t>(&info)) != 0 || info.kind != VDO_INFO_KIND) return error;
  const int count = player ? info.players : info.overlays;
  // Runs from the highest number down, so of two devices with the same name the higher-numbered
  // one is taken. A device that cannot be listed is skipped.
  for (int n = count; n >= 1; --n) {
    VdoListRecord r{uint16_t(n), uint16_t(kind), {}};
    if (e(nullptr, 0, reinterpret_cast<intptr_t>(&r)) != 0) continue;
    // The driver filled the name, so its end is forced before it is compared as a string.
    r.name[sizeof r.name - 1] = 0;
    if (same_text(r.name, player ? g.player_name : g.overlay_name)) {
      *number = r.index;
      std::memcpy(data, number, 2);  // the driver knows its device by the first word
      return 0;
    }
  }
  return error;
}

void install_unavailable() {
  unload(&g.player_dll);
  unload(&g.overlay_dll);
  g.player = g.overlay = video_unavailable_entry;
}

// One real device is enough; an empty name and the "None" name both count as no device.
bool real_device_configured() {
  return (g.player_name[0] && !is_none(g.player_name)) || (g.overlay_name[0] && !is_none(g.overlay_name));
}

// Opens the port with no sharing and closes it at once, so success means that nobody else holds
// it.
int default_probe(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0x40000000, nullptr);
  // A failure must not look like the 0 of a free port, so 2 stands in when Windows gives no error
  // code.
  if (h == INVALID_HANDLE_VALUE) return int(GetLastError() ? GetLastError() : 2);
  CloseHandle(h);
  return 0;
}
VideoPortProbe g_probe = default_probe;

// ---- system variables and functions ------------------------------------------------------------
int32_t var_id(const char* name) { return sysvar_find(name); }
// The read rules that were installed before r_media, kept in the same order as g_media_ids;
// r_media hands them the icons that are not video icons.
SysVarReadRule g_prev_media[4] = {};
int32_t g_media_ids[4] = {};

// Opens without asking, so script functions fail quietly instead of raising a message.
bool ready() { return video_open_drivers(0) == 0; }

void r_frame(const SysVarCall&, ExprValue* out) { value_set_int(current_frame(), out); }
void r_done(const SysVarCall&, ExprValue* out) { value_set_int(video_done(), out); }
void r_responding(const SysVarCall&, ExprValue* out) { value_set_int(video_responding(), out); }

// Serves four variables with one rule, picked by the variable's id. For a video icon, position,
// playing and length come from the device, while the rate comes from the icon's property.
void r_media(const SysVarCall& c, ExprValue* out) {
  int which = 0;
  while (which < 4 && g_media_ids[which] != c.id) ++which;
  // An unknown id leaves the output value untouched.
  if (which == 4) return;
  if (!is_video_icon(c.icon)) {
    if (g_prev_media[which]) g_prev_media[which](c, out);
    return;
  }
  int32_t v = 0;
  switch (which) {
    case 0: v = current_frame(); break;                              // MediaPosition
    case 1: v = video_done() ? 0 : 1; break;                          // MediaPlaying
    case 2: v = g.icon && is_video_icon(g.icon) ? disc_length() : 65535; break;  // MediaLength
    case 3: v = c.icon ? prop(c.icon, kPropSpeed) : g.speed; break;   // MediaRate
  }
  value_set_int(v, out);
}

// A missing argument or one that is not an integer reads as 0.
int32_t arg(int argc, ExprValue* a, int i) { return fn_arg_is_int(argc, a, i) ? value_int(&a[i]) : 0; }

void f_display(int argc, ExprValue* a, ExprValue*) {
  if (ready()) video_player_command(10, arg(argc, a, 0) ? 1 : 0);
}
void f_sound(int argc, ExprValue* a, ExprValue*) {
  if (!ready()) return;
  const int ch = arg(argc, a, 0);
  if (ch < 1 || ch > 3) return;
  // The channel number is itself the bit mask. From mask 1, switching channel 2 on gives 3, and
  // then switching channel 1 off gives 2; the whole mask is sent each time.
  if (arg(argc, a, 1)) g.channels = uint16_t(g.channels | ch);
  else g.channels = uint16_t(g.channels & ~ch);
  video_player_command(12, g.channels);
}
// Plays to the icon's end frame (forwards) or its start frame (backwards) at speed s.
void play_range(int s, bool backwards) {
  int32_t start = 0, end = 1;
  // Without a current video icon the whole disc is the range.
  if (g.icon && is_video_icon(g.icon)) icon_range(g.icon, &start, &end);
  else end = disc_length();
  // The speed goes to the player before the play command, which carries only the normal flag and
  // the direction.
  set_speed(s);
  if (backwards) play_to(start, s == 3, true);
  else play_to(end, s == 3, false);
}
void f_speed(int argc, ExprValue* a, ExprValue*) {
  if (!ready()) return;
  const int s = arg(argc, a, 0);
  // The sign is the direction and the size the speed: -5 plays back to the start frame at speed 5,
  // and 0 pauses.
  if (s > 5 || s < -5) return;
  if (s == 0) video_player_command(8, 0);
  else play_range(s > 0 ? s : -s, s < 0);
}
void f_text(int argc, ExprValue* a, ExprValue*) {
  if (!ready()) return;
  // The record below holds a pointer into this string, so the string must outlive the command.
  const std::string text = argc > 0 ? fn_text(&a[0]) : "";
  VdoTextRecord r{text.c_str(), uint16_t(arg(argc, a, 1)), g.icon ? prop(g.icon, kPropOption) : 0};
  video_player_command(18, reinterpret_cast<intptr_t>(&r));
}
void f_pause(int, ExprValue*, ExprValue*) {
  if (ready()) video_player_command(8, 0);
}
void f_play(int argc, ExprValue* a, ExprValue*) {
  if (!ready()) return;
  const int32_t frame = arg(argc, a, 0);
  // The direction follows from the present position: at frame 500, playing to 200 runs in reverse.
  play_to(frame, g.speed == 3, frame < current_frame());
}
void f_step(int argc, ExprValue* a, ExprValue*) {
  // 7 steps back and 6 steps forward, as the limits tested in video_window_button show.
  if (ready()) video_player_command(arg(argc, a, 0) ? 7 : 6, 0);
}
void f_seek(int argc, ExprValue* a, ExprValue*) {
  if (ready()) video_player_command(5, std::max(1, arg(argc, a, 0)));
}
void f_send(int argc, ExprValue* a, ExprValue* result) {
  if (!ready()) return;
  char reply[256] = {};
  const std::string text = argc > 0 ? fn_text(&a[0]) : "";
  VdoSendRecord r{reply, text.c_str(), arg(argc, a, 1)};
  video_player_command(20, reinterpret_cast<intptr_t>(&r));
  // The driver wrote the reply, so its end is forced before it becomes the script's result.
  reply[255] = 0;
  fn_set_text(result, reply);
}
void f_chroma(int argc, ExprValue* a, ExprValue*) {
  if (!engine_registers().presentation_window || !ready()) return;
  uint32_t colour = 0;
  if (argc >= 3) {
    // Scales a 16-bit component to 8 bits: 65535 gives 255 and 32768 gives 128. Values outside the
    // range are clamped first.
    auto c = [&](int i) { return uint32_t(std::clamp(arg(argc, a, i), 0, 65535) / 256); };
    // Packed with the first component in the lowest byte, as a Windows COLORREF keeps red.
    colour = c(0) | c(1) << 8 | c(2) << 16;
  } else {
    colour = uint32_t(arg(argc, a, 0)) & 0xFFFFFF;
  }
  if (set_chroma(colour) != 0) shell_services().show_message(19, 5, g.overlay_name);
}
void f_set_device(int, ExprValue*, ExprValue* result) { value_set_int(0, result); }

// The handler that was installed before; media_control passes it the icons of other kinds.
void (*g_prev_media_control)(int, int, int32_t, int32_t) = nullptr;
void media_control(int op, int kind, int32_t icon, int32_t argument) {
  if (kind != kKindVideo) {
    if (g_prev_media_control) g_prev_media_control(op, kind, icon, argument);
    return;
  }
  if (op == 1) {
    // Starting may ask the user about a missing device; pausing and seeking below go through
    // ready() and stay silent.
    if (video_open_drivers(1) != 0) return;
    video_icon_start(icon, 0);
    if (prop(icon, kPropControlWindow) == 1) video_window_create(icon);
  } else if (op == 2) {
    if (argument && ready()) video_player_command(8, 0);
  } else if (op == 3) {
    if (ready()) video_player_command(5, std::max(1, argument));
  }
}

}  // namespace

// ---- built-in entries ------------------------------------------------------------------------
int16_t video_null_entry(void*, int32_t command, intptr_t argument) { return stores_for_missing(command, argument); }

// Refuses command 1, the one that opens the player, and answers the others as the null entry does.
// Opening therefore fails while later queries still get values.
int16_t video_unavailable_entry(void* data, int32_t command, intptr_t argument) {
  if (command == 1) {
    if (data) {
      const uint16_t one = 1;
      // Writes a word at offset 4, so the block passed in must hold at least 6 bytes.
      std::memcpy(static_cast<uint8_t*>(data) + 4, &one, 2);
    }
    return -3;
  }
  return stores_for_missing(command, argument);
}

// Copies the table. Callbacks may be left null, as each is tested before it is called.
void video_set_kernel(const VideoKernel& k) { g_kernel = k; }

// ---- state and settings ----------------------------------------------------------------------
void video_state_init() {
  video_window_destroy();
  // Both DLLs are freed before the reset, because the assignment below would lose their handles.
  unload(&g.player_dll);
  unload(&g.overlay_dll);
  g = VideoState();
}

void video_settings_read() {
  video_window_destroy();
  unload(&g.player_dll);
  unload(&g.overlay_dll);
  // Starts from defaults, so nothing of the former device survives; this also clears the current
  // icon and the speed.
  g = VideoState();
  char def[32];
  load_string(def, sizeof def, kStringPort, 0);
  // A port name has at most 4 characters, as port holds 5 bytes.
  def[4] = 0;
  ini_read_string(g.port, sizeof g.port, "Video", "Port", def);
  ini_read_string(g.player_name, sizeof g.player_name, "Video", "Player", "");
  ini_read_string(g.overlay_name, sizeof g.overlay_name, "Video", "Overlay", "");
  char folder[261];
  program_folder_path(folder, sizeof folder, true);
  auto path = [&](const char* key, char* out) {
    char file[261] = {};
    ini_read_string(file, sizeof file, "Video", key, "");
    // The settings hold bare file names, which are appended directly to the program folder.
    // Without a file name the path stays empty, and load_one then reports the device's error
    // unless the device is "None".
    if (file[0]) copy_cut(out, 261, (std::string(folder) + file).c_str());
  };
  path("PlayerDriver32", g.player_path);
  path("OverlayDriver32", g.overlay_path);
}

void video_settings_write() {
  auto file_of = [](const char* p) -> std::string {
    // The path of a file that is gone is stored as empty. Otherwise the folder is dropped, so
    // C:\App\disc.vdr is written as disc.vdr.
    if (!p[0] || GetFileAttributesA(p) == INVALID_FILE_ATTRIBUTES) return "";
    const char* slash = std::strrchr(p, '\\');
    return slash ? slash + 1 : p;
  };
  ini_write_string("Video", "Port", g.port);
  ini_write_string("Video", "Player", g.player_name);
  ini_write_string("Video", "Overlay", g.overlay_name);
  ini_write_string("Video", "PlayerDriver32", file_of(g.player_path).c_str());
  ini_write_string("Video", "OverlayDriver32", file_of(g.overlay_path).c_str());
}

// ---- devices -----------------------------------------------------------------------------------
int video_player_command(int32_t command, intptr_t argument) {
  return g.player ? g.player(g.player_data, command, argument) : kErrPlayer;
}
int video_overlay_command(int32_t command, intptr_t argument) {
  return g.overlay ? g.overlay(g.overlay_data, command, argument) : kErrOverlay;
}
// Also true when no entry is set.
bool video_player_is_builtin() { return entry_kind(g.player) != 3; }

int video_driver_load() {
  // Both devices are loaded even if the first fails, so both entries can be called afterwards; the
  // player's error is the one reported first.
  const int p = load_one(g.player_name, g.player_path, &g.player, &g.player_dll, kErrPlayer);
  const int o = load_one(g.overlay_name, g.overlay_path, &g.overlay, &g.overlay_dll, kErrOverlay);
  return p ? p : o;
}

// The close commands must come before the DLLs are freed, since they run code inside them. Null
// entries make the next video_drivers_ensure read the settings and load again.
void video_drivers_close() {
  if (g.player) video_player_command(2, 0);
  if (g.overlay) video_overlay_command(26, 0);
  unload(&g.player_dll);
  unload(&g.overlay_dll);
  g.player = g.overlay = nullptr;
}

int video_drivers_ensure() {
  if (g.player) return 0;
  video_settings_read();
  int err = video_driver_load();
  // The device numbers are found before the open commands, because the driver learns from the
  // first word of its block which device is meant. After the first error the remaining steps are
  // skipped.
  if (!err) err = device_index(VDO_KIND_PLAYER);
  if (!err) err = device_index(VDO_KIND_OVERLAY);
  if (!err && video_player_command(1, reinterpret_cast<intptr_t>(g.port)) != 0) err = kErrPlayer;
  if (!err && video_overlay_command(25, 0) != 0) err = kErrOverlay;
  if (!err) {
    VdoAnswer a{};
    if (video_overlay_command(27, reinterpret_cast<intptr_t>(&a)) != 0) {
      err = kErrOverlay;
    } else {
      uint32_t key = 0;
      // A nonzero 32-bit value at offset 2 of the answer means that the overlay takes a chroma
      // key.
      std::memcpy(&key, a.bytes + 2, 4);
      g.chroma = key != 0;
    }
  }
  if (err) {
    video_drivers_close();
    install_unavailable();
  }
  return err;
}

// Returns 0 when a real player answers and 1 when it does not and nobody is asked. After a message
// it returns 2, or the result of the preferences. The device names must already have been read
// from the settings.
int video_open_drivers(int ask) {
  const bool both_unavailable = g.player == video_unavailable_entry && g.overlay == video_unavailable_entry;
  int message = 0, sub = 0;
  if (real_device_configured() && !both_unavailable) {
    int err = video_drivers_ensure();
    if (!err && video_player_command(13, 0) == 0) return 0;
    if (!err) err = kErrPlayer;
    message = 18;
    sub = err == kErrOverlay ? 2 : 1;
  } else if (!real_device_configured() && !both_unavailable) {
    message = 208;
  }
  if (!ask || !message) return 1;
  const int button = shell_services().show_message(message, sub, nullptr);
  if (button == 1) return video_preferences();
  video_drivers_close();
  install_unavailable();
  return 2;
}

void video_stop() {
  if (g.player) {
    video_window_destroy();
    if (video_open_drivers(1) == 0) {
      // The overlay is detached before the player is paused and its display switched off.
      place_overlay(true);
      video_player_command(8, 0);
      video_player_command(10, 0);
    }
  }
  // Done even without a player, so that no watch is left for an icon that is no longer current.
  drop_watches(g.icon);
  g.icon = 0;
}

void video_close() {
  video_window_destroy();
  // Asks the player directly instead of calling video_open_drivers, so closing raises no message
  // and loads no driver.
  if (player_responds()) {
    video_player_command(8, 0);
    video_player_command(10, 0);
  }
  video_drivers_close();
  g.icon = 0;
}

// ---- the video icon ---------------------------------------------------------------------------
int video_icon_start(int32_t icon, int resume) {
  // Starts or resumes the icon: attach the overlay, set up the player, then play. The order
  // matters, since later steps read g.icon and the speed set by earlier ones.
  if (!is_video_icon(icon)) return 1;
  place_overlay(true);
  if (g_kernel.key_colour) set_chroma(g_kernel.key_colour());
  // Set before the speed, so the rate notification names this icon, and before the overlay is
  // placed, which looks up the linked display icon through it.
  g.icon = icon;
  set_speed(prop(icon, kPropSpeed));
  int32_t start = 0, end = 1;
  icon_range(icon, &start, &end);
  const bool reverse = end < start;
  // A resumed icon goes on from where the player stands instead of returning to its start frame.
  if (!resume) video_player_command(5, std::max(1, start));
  g.channels = uint16_t((prop(icon, kPropChannel1) ? 1 : 0) | (prop(icon, kPropChannel2) ? 2 : 0));
  video_player_command(12, g.channels);
  video_player_command(11, uint16_t(prop(icon, kPropOption)));
  video_player_command(10, prop(icon, kPropDisplay) ? 1 : 0);
  place_overlay(false);
  end_pause(1, icon);
  // At speed 0 the picture stays on the frame reached.
  if (g.speed != 0) play_to(end, g.speed == 3, reverse);
  // Watches are set at the first start alone, so a resume does not add them twice.
  if (!resume) {
    if (prop(icon, kPropEnd)) track_watch_property(kWatchVideo, icon, kExprStop, kWatchFlags, 0);
    if (prop(icon, kPropPauseWatched) == 1) track_watch_property(kWatchVideo, icon, kExprPause, kWatchFlags, 0);
  }
  return 0;
}

int32_t video_exec(int32_t code, int32_t icon) {
  if (code == 0) {
    // Without a player the flow is not held, so the piece goes on past the icon.
    if (video_open_drivers(1) != 0) {
      end_pause(1, icon);
      return 0;
    }
    engine_services().task_add(kTaskVideo, icon, 0, kPollMs);
    video_icon_start(icon, 0);
    // The condition is evaluated here as well as watched, so one that is already true at entry
    // pauses the play just started.
    if (prop(icon, kPropPauseWatched) == 1) {
      ExprValue v;
      if (icon_expr_value(icon, kExprPause, &v)) {
        const int t = value_truth(&v);
        value_free(&v);
        video_trigger_action(icon, kExprPause, t);
      }
    }
    // The flow waits, and a control window may open, only for an icon that is not concurrent.
    if (!prop(icon, kPropConcurrency)) {
      if (g_kernel.hold) g_kernel.hold();
      if (prop(icon, kPropControlWindow) == 1) video_window_create(icon);
    }
    return 0;
  }
  // With the click property set, both codes pause the player and answer 1; in other cases the
  // answer is 0.
  if ((code == 7 || code == 8) && is_video_icon(icon) && prop(icon, kPropClickPauses) == 1) {
    video_player_command(8, 0);
    video_window_destroy();
    return 1;
  }
  return 0;
}

// Returns 1 while the icon still needs polling and 0 when it is finished.
int video_icon_poll(int32_t icon) {
  // With no player there will be no end to wait for, so the flow is released at once.
  if (!g.player) {
    end_pause(2, icon);
    if (g_kernel.release) g_kernel.release(icon);
    return 0;
  }
  // An open control window keeps the icon alive even when the player has stopped, since the user
  // may start it again.
  if (video_window() || video_player_command(15, 0) != 0) return 1;
  end_pause(2, icon);
  const bool concurrent = prop(icon, kPropConcurrency) != 0;
  // If the flow stands at another icon, the end of this one is put off and polling goes on.
  if (!concurrent && g_kernel.current_icon && g_kernel.current_icon() != icon) return 1;
  const int end = prop(icon, kPropEnd);
  // At 2 the player is moved to the end frame if it stopped elsewhere. At any nonzero value the
  // picture stays until the stop condition is true; at 0 it goes off now.
  if (end == 2) {
    int32_t e = 0;
    if (expr_int(icon, kExprEnd, &e) && e != current_frame()) video_player_command(5, std::max(1, e));
  }
  if (end) {
    if (icon_expr_truth(icon, kExprStop, false)) {
      video_player_command(10, 0);
      track_unwatch_property(icon, kExprStop);
    } else {
      // The stop watch stays in place, so video_trigger_action can switch the picture off later.
      video_player_command(10, 1);
    }
  } else {
    video_player_command(10, 0);
  }
  // A concurrent icon did not hold the flow, so there is nothing to release.
  if (!(g_kernel.suspended && g_kernel.suspended()) && !concurrent && g_kernel.release) g_kernel.release(icon);
  // Play has ended, so the pause condition has no more use.
  track_unwatch_property(icon, kExprPause);
  return 0;
}

void video_trigger_action(int32_t icon, int property, int truth) {
  // A watch may report for an icon that is no longer current, or report a condition that turned
  // false; both are ignored.
  if (icon != g.icon || !truth) return;
  if (property == kExprStop) {
    // While play goes on the stop condition does nothing here; video_icon_poll evaluates it again
    // at the end.
    if (video_player_command(15, 0) != 0) return;
    video_player_command(10, 0);
    track_unwatch_property(icon, kExprStop);
    video_window_destroy();
  } else if (property == kExprPause) {
    video_player_command(8, 0);
    // Closing the window as well lets video_icon_poll see the icon as ended.
    video_window_destroy();
    if (prop(icon, kPropEnd) && icon_expr_truth(icon, kExprStop, false)) video_player_command(10, 0);
  }
}

int video_module_request(int32_t code) {
  const int32_t current = g_kernel.current_icon ? g_kernel.current_icon() : 0;
  const bool at_video = is_video_icon(current);
  switch (code) {
    case 0:
      video_settings_read();
      g.speed = 3;
      break;
    case 2:
      // Starts the current icon from its beginning. Drivers are opened without asking, and a
      // failure leaves the picture off.
      if (!at_video || video_open_drivers(0) != 0) break;
      video_icon_start(current, 0);
      if (!prop(current, kPropConcurrency) && prop(current, kPropControlWindow) == 1) video_window_create(current);
      break;
    case 7:
      // Resumes without a seek, and only when the kernel is in state 2.
      if (!at_video || !g_kernel.state || g_kernel.state() != 2) break;
      video_icon_start(current, 1);
      if (prop(current, kPropControlWindow) == 1) video_window_create(current);
      break;
    case 4:
      video_close();
      break;
    case 5:
      if (player_responds()) {
        video_player_command(19, 0);
        video_player_command(8, 0);
      }
      // Cleared even if the player did not answer, so later overlay calls find no current icon.
      g.icon = 0;
      video_window_destroy();
      break;
    case 6:
      if (player_responds()) video_player_command(8, 0);
      video_window_destroy();
      break;
    case 13:
    case 15:
      // Puts the overlay back over its object; without a current icon there is no object to look
      // up.
      if (g.overlay && g.icon) place_overlay(false);
      break;
    case 14:
      if (player_responds()) video_player_command(8, 0);
      place_overlay(true);
      video_window_destroy();
      break;
  }
  return 0;
}

void video_overlay_follow(int32_t icon) {
  if (!g.overlay || !g.icon) return;
  const int32_t shown = shown_icon(nullptr);
  // Other display icons may move too, so the overlay is placed again only when the moved icon
  // shows the picture.
  if (shown && shown == icon) place_overlay(false);
}

int32_t video_current_icon() { return g.icon; }

int video_done() {
  // An open control window counts as not done. With no entry set the command returns an error, so
  // that is not done either.
  return video_player_command(15, 0) == 0 && !video_window() ? 1 : 0;
}
int video_responding() { return !video_player_is_builtin() && video_player_command(13, 0) == 0 ? 1 : 0; }

// ---- the control window's buttons --------------------------------------------------------------
void video_window_button(int button) {
  if (!g.icon || button < 1 || button > 9) return;
  int32_t first = 0, last = 0;
  if (!expr_int(g.icon, kExprStart, &first) || first < 0) first = 0;
  last = disc_length();
  int32_t e = 0;
  if (expr_int(g.icon, kExprEnd, &e) && e < last) last = e;
  if (last < 0) last = 0;
  // Orders the limits for icons whose start lies after their end: start 900 and end 100 give 100
  // and 900.
  const int32_t lo = std::min(first, last), hi = std::max(first, last);
  // Indexed by button: 1 to 3 play backwards at 5, 3 and 1, and 7 to 9 forwards at 1, 3 and 5.
  // Buttons 4 to 6 do not use it.
  static constexpr int kSpeeds[10] = {0, 5, 3, 1, 0, 0, 0, 1, 3, 5};
  switch (button) {
    case 1: case 2: case 3:
      set_speed(kSpeeds[button]);
      play_to(lo, false, true);
      break;
    case 4:
      // Steps back only while above the lower limit, so stepping does not leave the icon's range;
      // button 6 does the same at the upper limit.
      if (current_frame() > lo) video_player_command(7, 0);
      break;
    case 5: video_player_command(8, 0); break;
    case 6:
      if (current_frame() < hi) video_player_command(6, 0);
      break;
    case 7: case 8: case 9:
      set_speed(kSpeeds[button]);
      play_to(hi, button == 8, false);
      break;
  }
}

// ---- ports ---------------------------------------------------------------------------------------
void video_set_port_probe(VideoPortProbe probe) { g_probe = probe ? probe : default_probe; }

int video_free_ports(char names[4][8]) {
  int n = 0;
  for (int i = 1; i <= 4; ++i) {
    char port[8];
    std::snprintf(port, sizeof port, "COM%d", i);
    const int err = g_probe(port);
    // A port the configured player already holds answers busy (access denied) or already open.
    const bool configured = same_text(port, g.port);
    if (err == 0 || (configured && (err == 5 || err == 183))) std::snprintf(names[n++], 8, "Com%d", i);
  }
  return n;
}

VideoStateView video_state_view() {
  return {g.player_name, g.overlay_name, g.port, g.player_path, g.overlay_path, g.player_device,
          g.overlay_device, entry_kind(g.player), entry_kind(g.overlay), g.icon, g.speed, g.channels};
}

void video_install_null() {
  // The real devices are closed before their entries are replaced.
  video_drivers_close();
  g.player = g.overlay = video_null_entry;
}

std::vector<VideoDeviceRecord> video_list_devices() {
  std::vector<VideoDeviceRecord> out;
  // The list begins with a "None" entry for each kind, so it is not empty even when no driver is
  // found.
  for (int kind = 1; kind <= 2; ++kind) {
    VideoDeviceRecord none;
    none.kind = kind;
    copy_cut(none.name, sizeof none.name, none_name().c_str());
    out.push_back(none);
  }
  char folder[261];
  program_folder_path(folder, sizeof folder, true);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((std::string(folder) + "*.vdr").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    // The continue goes on to the loop condition, so the next file is still fetched.
    if (std::strlen(fd.cFileName) > 12) continue;  // a driver's file name is kept in 13 bytes
    const HMODULE m = LoadLibraryA((std::string(folder) + fd.cFileName).c_str());
    if (!m) continue;
    auto e = reinterpret_cast<VdoEntry>(reinterpret_cast<void*>(GetProcAddress(m, VDO_ENTRY_NAME)));
    VdoInfo info{};
    // A DLL without the entry, or with the wrong kind mark, adds nothing but is still freed below.
    if (e && e(nullptr, 17, reinterpret_cast<intptr_t>(&info)) == 0 && info.kind == VDO_INFO_KIND) {
      for (int kind = 1; kind <= 2; ++kind) {
        const int count = kind == 1 ? info.players : info.overlays;
        for (int n = count; n >= 1; --n) {
          VdoListRecord r{uint16_t(n), uint16_t(kind), {}};
          if (e(nullptr, 0, reinterpret_cast<intptr_t>(&r)) != 0) continue;
          r.name[sizeof r.name - 1] = 0;
          VdoAnswer a{};
          const uint16_t index = uint16_t(n);
          // The answer record goes in with the device number in its first word. A failed query
          // leaves hidden at 0, so the device is listed as visible.
          std::memcpy(a.bytes, &index, 2);
          uint32_t hidden = 0;
          if (e(nullptr, kind == 1 ? 3 : 27, reinterpret_cast<intptr_t>(&a)) == 0) std::memcpy(&hidden, a.bytes + 32, 4);
          VideoDeviceRecord d;
          d.kind = kind;
          copy_cut(d.name, sizeof d.name, r.name);
          copy_cut(d.file, sizeof d.file, fd.cFileName);
          d.number = r.index;
          d.hidden = hidden != 0;
          out.push_back(d);
        }
      }
    }
    // The records hold copies of the names, so nothing in the list points into the freed DLL.
    FreeLibrary(m);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return out;
}

int video_apply_choice(const VideoDeviceRecord& player, const VideoDeviceRecord& overlay, const char* port) {
  char folder[261];
  program_folder_path(folder, sizeof folder, true);
  // Taken for the icon number. The DLL handles in this copy are stale once the drivers are closed.
  VideoState saved = g;
  video_drivers_close();
  VideoState next;
  copy_cut(next.player_name, sizeof next.player_name, player.name);
  copy_cut(next.overlay_name, sizeof next.overlay_name, overlay.name);
  copy_cut(next.port, sizeof next.port, port);
  if (player.file[0]) copy_cut(next.player_path, sizeof next.player_path, (std::string(folder) + player.file).c_str());
  if (overlay.file[0]) copy_cut(next.overlay_path, sizeof next.overlay_path, (std::string(folder) + overlay.file).c_str());
  next.player_device = player.number;
  next.overlay_device = overlay.number;
  // The chosen record already carries the device number, so it goes straight into the driver's
  // block and no search by name is needed.
  std::memcpy(next.player_data, &next.player_device, 2);
  std::memcpy(next.overlay_data, &next.overlay_device, 2);
  next.icon = saved.icon;
  g = next;
  int sub = 0;
  const char* what = "";
  const int err = video_driver_load();
  if (err) {
    // 3 reports a driver that did not load, with its path; 2 reports a device that did not open or
    // answer, with its name.
    sub = 3;
    what = err == kErrPlayer ? g.player_path : g.overlay_path;
  } else if (video_player_command(1, reinterpret_cast<intptr_t>(g.port)) != 0 || video_player_command(13, 0) != 0) {
    sub = 2;
    what = g.player_name;
  } else if (video_overlay_command(25, 0) != 0) {
    sub = 2;
    what = g.overlay_name;
  }
  if (sub) {
    const std::string text = what;
    video_drivers_close();
    install_unavailable();
    shell_services().show_message(19, sub, text.c_str());
    return sub;
  }
  VdoAnswer a{};
  if (video_overlay_command(27, reinterpret_cast<intptr_t>(&a)) == 0) {
    uint32_t key = 0;
    std::memcpy(&key, a.bytes + 2, 4);
    g.chroma = key != 0;
  }
  g.speed = 3;
  // Reached on success only, so a failed choice leaves the stored settings as they were.
  video_settings_write();
  return 0;
}

// ---- installation ---------------------------------------------------------------------------------
void video_functions_install() {
  struct Fn {
    const char* name;
    SysFnHandler h;
  };
  static constexpr Fn kFns[] = {
      {"VideoDisplay", f_display}, {"VideoSound", f_sound}, {"VideoSpeed", f_speed},   {"VideoText", f_text},
      {"VideoPause", f_pause},     {"VideoPlay", f_play},   {"VideoStep", f_step},     {"VideoSeek", f_seek},
      {"VideoSend", f_send},       {"VideoChromaKey", f_chroma}, {"SetVideoDevice", f_set_device},
  };
  // A name the function table does not know is skipped.
  for (const Fn& f : kFns)
    if (const int id = sysfn_lookup(f.name); id > 0) sysfn_set_handler(id, f.h);
}

void video_install() {
  video_functions_install();
  sysvar_rules_install(var_id("VideoFrame"), r_frame, nullptr);
  sysvar_rules_install(var_id("VideoDone"), r_done, nullptr);
  sysvar_rules_install(var_id("VideoResponding"), r_responding, nullptr);
  const char* media[4] = {"MediaPosition", "MediaPlaying", "MediaLength", "MediaRate"};
  for (int i = 0; i < 4; ++i) {
    g_media_ids[i] = var_id(media[i]);
    const SysVarReadRule prev = sysvar_read_rule(g_media_ids[i]);
    // On a second install the present rule is r_media itself; storing it would make r_media call
    // itself without end.
    if (prev != r_media) g_prev_media[i] = prev;
    sysvar_rules_install(g_media_ids[i], r_media, nullptr);
  }
  // The table is fetched, changed and put back whole, so its other entries are kept. The test
  // below keeps media_control from being chained to itself.
  MediaServices m = media_services();
  if (m.media_control != media_control) g_prev_media_control = m.media_control;
  m.media_control = media_control;
  m.display_object_moved = video_overlay_follow;
  services_install(m);
  EngineServices e = engine_services();
  // The action table begins at watch kind 2, so kind 7 lies at index 5. This is how a change in a
  // watched stop or pause condition reaches the video.
  e.watch_actions[kWatchVideo - 2] = [](int32_t icon, int property, ExprValue* value, int32_t) {
    video_trigger_action(icon, property, value_truth(value));
  };
  services_install(e);
}
