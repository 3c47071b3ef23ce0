// The sound icon and the program's one sound (see sound.h).
#include "media/sound.h"

#include <q5w/plux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/timedtask.h"
#include "media/mediaholder.h"
#include "media/sound_header.h"
#include "platform/win32/system.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/icon_expr.h"
#include "script/vars/track.h"
#include "script/vars/var_module.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/files/url.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace {

constexpr int kKindSound = 10;
constexpr uint32_t kPropPlayMode = 0x2020430;
constexpr uint32_t kPropConcurrency = 0x20206C0;
constexpr uint16_t kTagLinked = 73;
constexpr int kExprRate = 1020, kExprBegin = 1021, kExprTimes = 1022, kExprUntil = 1023;
constexpr int kVarSoundPlaying = 8321, kVarMediaPosition = 8367, kVarMediaPlaying = 8368, kVarMediaLength = 8369,
              kVarMediaRate = 8393, kVarSoundAvailable = 8404, kVarSoundBytes = 8407;
constexpr int kVarGlobalPreroll = 8403;
constexpr int kWatchSound = 5;
constexpr int kErrBadIcon = 8004, kErrNoSound = 8006;
constexpr uint32_t kPollMs = 100;

struct SoundPlayState {
  bool playing = false;
  bool silenced = false;
  bool paused = false;
  bool prerolling = false;
  uint32_t task = 0;
  bool in_poll = false, finish_requested = false;
  bool wait = false;
  int32_t icon = 0;
  int32_t holder = 0;          // the icon that holds the flow while this sound plays
  int32_t waiting_icon = 0;    // the icon that waits in kernel state 10
  int32_t count = 1;
  int mode = 0;
  bool perpetual = false;
  VuxSoundPlayer* player = nullptr;
  MemHandle chunk, record;
  uint32_t record_size = 0;
  int32_t rate = 0x10000;
  double rate_percent = -1;  // the rate expression's last value
  int32_t data_rate = 0;     // of the sound that plays
  uint32_t display = 0;      // the sound's display object in the private list (0: none)
  bool idle_polled = false;  // sound_idle polled once; last_idle is when
  uint32_t last_idle = 0;
};

SoundPlayState* g = nullptr;
SoundKernel g_kernel;
int32_t g_devices = -1;

// Perpetual sound icons and the last value of their begin condition.
struct Perpetual {
  int32_t icon;
  bool begin;
};
std::vector<Perpetual> g_perpetual;

struct PollTask {
  TimedTask t;
};

bool is_sound_icon(int32_t icon) {
  return icon > 6 && node_is_valid(NodeId(icon)) && node_type(NodeId(icon)) == kKindSound;
}

// An icon other than the sound's own that plays a sound the flow waits for (MediaPlay in its
// calculation) is held until the sound ends and then goes on with what it does after its
// calculation (a display draws, a wait waits, a map enters its children); an interaction is not
// held: it waits for its responses on its own.
bool holds_for_sound(int32_t icon) { return node_is_valid(NodeId(icon)) && node_type(NodeId(icon)) != 4; }

int32_t rate_of_percent(double percent) {
  const double r = std::trunc(percent * 655.36);
  return static_cast<int32_t>(std::clamp(r, 1.0, 2147483647.0));
}

std::string icon_title(int32_t icon) {
  char t[256] = {};
  if (icon) script_icon_title(icon, t, sizeof t);
  return t;
}


}  // namespace

bool sound_linked_file_name(int32_t icon, std::string* name, uint16_t* property) {
  char buf[300];
  for (int p = 1700; p < 2000; ++p) {
    if (engine_services().icon_expr_text(icon, p, buf, sizeof buf) == 0) {
      *name = buf;
      if (property) *property = uint16_t(p);
      return !name->empty();
    }
  }
  return false;
}

namespace {

// The bytes of every record a chunk names, in order (what loads of them).
void chunk_bytes(RecordChunk c, std::vector<uint8_t>* out) { (void)media_chunk_bytes(c, out); }

// The icon's own sound data: its data chunk's records.
bool icon_sound_bytes(int32_t source, std::vector<uint8_t>* out) {
  RecordChunk c = node_chunk_get(NodeId(source));
  if (!c) return false;
  chunk_bytes(c, out);
  node_chunk_free(c);
  return !out->empty();
}

// The stored data rate counts bytes a second; positions count sample frames. A sound of more
// than one byte a frame converts through the frames a second it stands for.
int32_t frames_per_second(const SoundHeader& h) {
  const int32_t frame = h.channels * (h.bits / 8);
  return h.data_rate > 0 && frame > 0 ? h.data_rate / frame : 0;
}

bool has_tag(int32_t icon, uint16_t tag) {
  uint16_t len = 0;
  void* d = node_prop_lock(NodeId(icon), tag, &len);
  node_prop_unlock(NodeId(icon), tag, 0, d);
  return d != nullptr;
}

void notify_playing() { track_notify(1, kVarSoundPlaying); }

void free_caller_handles() {
  if (g->chunk) chunk_free(g->chunk);
  if (g->record) mem_free_handle(g->record);
  g->chunk = MemHandle();
  g->record = MemHandle();
  g->record_size = 0;
}

// The sound's display object is erased from the private list (its asset destroyed with it).
void remove_display() {
  if (!g || !g->display) return;
  const uint32_t id = g->display;
  g->display = 0;
  plugin_services().sound_display_remove(id);
}

// A pause of the run clock of setting 1 (until the medium starts) or 2 (until it ends) that
// the icon began ends.
void end_pause(int setting, int32_t icon) {
  if (icon) engine_services().clock_end_pause(setting, kKindSound, icon);
}

// The sound counts as playing from here on: its preroll is done.
void sound_ready() {
  g->prerolling = false;
  end_pause(1, g->icon);
  track_notify(24, g->icon);
  notify_playing();
}

}  // namespace

int32_t media_preroll(int32_t icon) {
  ExprValue v;
  value_init(&v);
  bool have = icon && valslot2_get(int(node_number(NodeId(icon))), &v) != 0;
  if (!have) {
    value_free(&v);
    value_init(&v);
    have = var_get(icon, kVarGlobalPreroll, 0, &v) != 0;
  }
  int32_t n = 0;
  if (have) {
    value_convert(&v, VT_REAL);
    const double r = value_real(&v);
    n = std::isfinite(r) ? static_cast<int32_t>(std::clamp(r, -2147483647.0, 2147483647.0)) : 0;
  }
  value_free(&v);
  return n;
}

namespace {

void sound_end() {
  if (!g) return;
  if (g->in_poll) {
    g->finish_requested = true;
    return;
  }
  if (!g->playing) return;
  end_pause(2, g->icon);
  g->playing = false;
  g->paused = false;
  const int32_t icon = g->icon;
  // The icon that holds the flow lets it go on: the sound's own icon leaves, one whose
  // calculation played it goes on from there.
  if (g->wait && g->holder == icon && g_kernel.release) g_kernel.release(icon);
  else if (g->wait && g->holder && g_kernel.resume) g_kernel.resume(g->holder);
  g->wait = false;
  g->holder = 0;
  if (g->waiting_icon) {
    const int32_t w = g->waiting_icon;
    g->waiting_icon = 0;
    if (g_kernel.sound_done && g_kernel.sound_done() && g_kernel.run_calc) g_kernel.run_calc(w);
  }
  track_notify(22, icon);
  track_notify(24, icon);
  g->icon = 0;
  notify_playing();
  free_caller_handles();
}

void natural_end() {
  if (g->player) g->player->ops->Stop(g->player);
  if (!g->perpetual) remove_display();  // a perpetual sound keeps its display object
  g->rate = 0x10000;
  g->rate_percent = -1;
  sound_end();
}

void remember_perpetual(int32_t icon, bool begin) {
  for (Perpetual& p : g_perpetual)
    if (p.icon == icon) {
      p.begin = begin;
      return;
    }
  g_perpetual.push_back(Perpetual{icon, begin});
}

int poll_task(TimedTask*);

bool ensure_task() {
  if (g->task) return true;
  PollTask rec{};
  g->task = timed_task_register(0, &rec.t, sizeof rec, poll_task, kPollMs, 0xFFFF);
  return g->task != 0;
}

// The current sound's watched expressions: the until condition and the rate.
void follow_current() {
  const int32_t icon = g->icon;
  if (!icon || !g->player) return;
  if (g->mode == 2 && icon_expr_truth(icon, kExprUntil, false)) {
    natural_end();
    return;
  }
  double percent;
  if (icon_expr_number(icon, kExprRate, &percent) && percent != g->rate_percent) {
    g->rate_percent = percent;
    g->rate = rate_of_percent(percent);
    g->player->ops->SetRate(g->player, g->rate);
    plugin_services().sound_display_rate(g->display, g->rate);
    track_notify(24, icon);
  }
}

// Perpetual icons start when their begin condition becomes true.
void follow_perpetual() {
  for (size_t i = 0; i < g_perpetual.size(); ++i) {
    const int32_t icon = g_perpetual[i].icon;
    if (!is_sound_icon(icon)) continue;
    const bool begin = icon_expr_truth(icon, kExprBegin, true);
    const bool rose = begin && !g_perpetual[i].begin;
    g_perpetual[i].begin = begin;
    if (rose && !(g->playing && g->icon == icon)) sound_play_icon(icon, 1);
  }
}

int poll_task(TimedTask*) {
  if (!g) return 1;
  if (g->finish_requested) {
    g->finish_requested = false;
    sound_end();
  }
  g->in_poll = true;
  if (g->playing && g->player) {
    if (g->prerolling && g->player->ops->PollReady(g->player)) sound_ready();
    track_notify(21, g->icon);
    follow_current();
  }
  g->in_poll = false;
  if (g->finish_requested) {
    g->finish_requested = false;
    sound_end();
  }
  follow_perpetual();
  if (g->playing && (g->paused || (g->player && g->player->ops->IsPlaying(g->player)))) return 0;
  if (g->playing) natural_end();
  if (!g_perpetual.empty()) return 0;
  g->task = 0;
  return 1;
}

void show_failure(int32_t icon, const std::string& why) {
  if (g->silenced) return;
  if (show_message(90, 1, 2, icon_title(icon).c_str(), why.c_str()) == 2) g->silenced = true;
}

// A linked sound file that is missing while a single variable names it: the holder's fallback
// stands the sound in the private list without asset, and the player is given a moment of
// silence, so that the flow goes on without a message; a perpetual sound follows the variable.
bool play_missing(int32_t icon, SoundMediaHolder* h) {
  uint32_t id = 0;
  if (plugin_services().sound_display_holder(h, &id) != 0 || !id) return false;
  static const uint8_t kSilence[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0,
                                     2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  char error[256] = {};
  if (g->player->ops->Load(g->player, kSilence, sizeof kSilence, 0, error, sizeof error) != VUX_OK) {
    plugin_services().sound_display_remove(id);
    return false;
  }
  g->data_rate = g->player->ops->SampleRate(g->player);
  g->rate_percent = -1;
  g->rate = 0x10000;
  g->player->ops->SetRate(g->player, g->rate);
  remove_display();
  g->display = id;
  if (media_holder_watches_path(*h)) (void)track_watch_property(kWatchMediaPath, icon, h->element.path_property, 0, 0);
  return true;
}

// Loads the sound into the player: the caller's chunk, the icon's stored holder or linked file,
// or the icon's own data. False with the reason.
bool sound_build(int32_t icon, std::string* why) {
  if (!g->player) {
    *why = "no sound player";
    return false;
  }
  std::vector<uint8_t> bytes;
  bool internal = true;
  const int32_t source = icon ? resolve_linked_icon(icon) : 0;
  std::vector<uint8_t> stored;
  if (g->chunk) {
    // A button state's stored holder names the format of its sound data; data without one is
    // known by its contents. The data is read through a handle element on the chunk.
    const auto* record = g->record ? mem_addr_as<const uint8_t>(g->record) : nullptr;
    SoundMediaHolder h;
    if (!record || media_holder_read(&h, icon, record, std::min(g->record_size, mem_handle_size(g->record))) != 0) {
      h.destroy();
      (void)h.set_owner(icon);
    }
    (void)media_sound_attach_handle_keep_format(&h, g->chunk);
    (void)media_element_bytes(h.element, &bytes);
    const std::string format = h.element.format;
    internal = format.empty() ? !sound_bytes_are_file(bytes.data(), bytes.size()) : format == kSoundFormatInternal;
  } else if (source && media_holder_of_icon(icon, &stored)) {
    // The icon's stored holder names where its sound lies.
    SoundMediaHolder h;
    int r = media_holder_read(&h, icon, stored.data(), uint32_t(stored.size()));
    MediaAsset a;
    if (!r) r = h.has_element ? media_element_make_asset(h.element, &a) : kErrNoSound;
    if (r == kMediaErrNotFound && play_missing(icon, &h)) return true;
    if (r) {
      *why = r == kMediaErrNotFound && !a.name.empty() ? "the sound file " + url_masked(a.name) + " cannot be opened"
             : r == kMediaErrDamaged                   ? "the icon's stored sound is damaged"
                                                       : "the icon has no sound";
      return false;
    }
    bytes = std::move(a.bytes);
    internal = a.format == kSoundFormatInternal || !sound_bytes_are_file(bytes.data(), bytes.size());
    // A perpetual sound whose file is named by a variable follows the variable.
    if (media_holder_watches_path(h))
      (void)track_watch_property(kWatchMediaPath, icon, h.element.path_property, 0, 0);
  } else if (source && has_tag(source, kTagLinked)) {
    std::string name;
    uint16_t property = 0;
    if (!sound_linked_file_name(icon, &name, &property)) {
      *why = "the sound file is not named";
      return false;
    }
    // Read as a linked-file element: from the downloaded-file list, else through the internet
    // stream as the data arrives, else the local file.
    MediaElement e;
    if (media_element_open(&e, kMediaFile, icon) == 0) e.path_property = property;
    if (media_element_bytes(e, &bytes) != 0) {
      *why = "the sound file " + url_masked(name) + " cannot be opened";
      return false;
    }
    internal = false;
  } else if (SoundMediaHolder own; !source || media_sound_attach_chunk(&own, icon) != 0 ||
                                media_element_bytes(own.element, &bytes) != 0 || bytes.empty()) {
    *why = "the icon has no sound";
    return false;
  } else {
    internal = !sound_bytes_are_file(bytes.data(), bytes.size());
  }
  char error[256] = {};
  if (g->player->ops->Load(g->player, bytes.data(), static_cast<uint32_t>(bytes.size()), internal ? 1 : 0, error,
                           sizeof error) != VUX_OK) {
    *why = error;
    return false;
  }
  SoundHeader h;
  g->data_rate = internal && sound_header_read(bytes.data(), bytes.size(), &h, nullptr) ? frames_per_second(h)
                                                                                          : g->player->ops->SampleRate(g->player);
  double percent;
  g->rate_percent = -1;
  g->rate = 0x10000;
  if (icon && icon_expr_number(icon, kExprRate, &percent)) {
    g->rate_percent = percent;
    g->rate = rate_of_percent(percent);
  }
  g->player->ops->SetRate(g->player, g->rate);
  // The sound stands in the private display list as an imported-media object, its asset told the
  // play rate and the count (n times; 0 repeats until the condition holds). The player plays it
  // whether or not the viewer makes an asset of it.
  remove_display();
  const int32_t count = g->mode == 1 && g->count > 1 ? g->count : g->mode == 2 ? 0 : 1;
  uint32_t id = 0;
  if (plugin_services().sound_display_make(icon, bytes.data(), uint32_t(bytes.size()), internal ? kSoundFormatInternal : "",
                                           g->rate, count, &id) == 0)
    g->display = id;
  return true;
}

// ---- system variables ---------------------------------------------------------------------------
void r_sound_playing(const SysVarCall&, ExprValue* out) { value_set_int(sound_playing() ? 1 : 0, out); }
void r_available(const SysVarCall&, ExprValue* out) { value_set_int(sound_device_count(), out); }
void r_bytes(const SysVarCall& c, ExprValue* out) { value_set_int(sound_file_bytes(c.icon), out); }
void r_media(const SysVarCall& c, ExprValue* out) {
  if (!is_sound_icon(c.icon)) return;
  int32_t v = 0, n = 0;
  switch (c.id) {
    case kVarMediaPosition:
      sound_idle();
      if (g && g->icon == c.icon && sound_position_samples(&n) == 0) sound_samples_to_ms(c.icon, n, &v);
      break;
    case kVarMediaPlaying: v = g && g->playing && g->icon == c.icon ? 1 : 0; break;
    case kVarMediaLength:
      if (sound_length_samples(c.icon, &n) == 0) sound_samples_to_ms(c.icon, n, &v);
      break;
    case kVarMediaRate: v = 100, sound_rate(c.icon, &v); break;
  }
  value_set_int(v, out);
}

int button_sound(MemHandle descriptor, const uint8_t* data, uint32_t size, int32_t icon, int wait, int start,
                 int concurrency, int mode) {
  MemHandle record = data && size ? mem_handle_from_bytes(data, size) : MemHandle();
  return sound_play(icon, descriptor, record, size, wait, start, concurrency, mode);
}

void media_control(int op, int kind, int32_t icon, int32_t arg) {
  if (kind != kKindSound) return;
  int32_t n = 0;
  if (op == 1) sound_play_icon(icon, 1);
  else if (op == 2) sound_pause(arg);
  else if (op == 3 && sound_ms_to_samples(icon, arg, &n) == 0) sound_seek(n);
}

// A watched expression of a sound icon changed: the rate of the sound that plays, the begin
// condition of a perpetual sound, the until condition of a sound that repeats.
void watch_action(int32_t icon, int property, ExprValue* value, int32_t) {
  if (!g) return;
  const bool current = g->playing && g->icon == icon;
  if (property == kExprRate) {
    if (!current || !g->player) return;
    ExprValue v;
    value_init(&v);
    if (value_copy(&v, value) != 0) return;
    value_convert(&v, VT_REAL);
    const double percent = value_real(&v);
    value_free(&v);
    if (!std::isfinite(percent)) return;
    g->rate_percent = percent;
    g->rate = rate_of_percent(percent);
    g->player->ops->SetRate(g->player, g->rate);
    plugin_services().sound_display_rate(g->display, g->rate);
    track_notify(24, icon);
  } else if (property == kExprBegin) {
    const bool begin = value_truth(value) != 0;
    remember_perpetual(icon, begin);
    if (begin && !current) sound_play_icon(icon, 1);
  } else if (property == kExprUntil) {
    if (current) {
      if (!value_truth(value)) return;
      track_unwatch_property(icon, kExprUntil);
      natural_end();
    } else if (node_get_prop(NodeId(icon), kPropConcurrency) != 2) {
      track_unwatch_property(icon, kExprUntil);
    }
  } else {
    sound_play_icon(icon, 1);
  }
}

}  // namespace

void sound_set_kernel(const SoundKernel& k) { g_kernel = k; }

int sound_module_request(ModuleRequest* req) {
  switch (req->code) {
    case kModFresh:
      req->tag = 0;  // the sound keeps no block of its own
      return 0;
    case kModSave:
    case 6:   // suspend
    case 14:  // the presentation closes
      sound_stop(0);
      return 0;
    case kModRelease:
    case kModPurge:
      // The run ends: its sound stops and its perpetual sounds are no longer waited for.
      sound_stop(0);
      g_perpetual.clear();
      return 0;
    default: return 0;
  }
}

bool sound_init() {
  if (!g) g = new SoundPlayState();
  g->rate = 0x10000;
  if (!g->player) g->player = static_cast<VuxSoundPlayer*>(plugin_services().sound_player());
  media_holder_install();
  MediaServices m = media_services();
  m.button_sound_play = button_sound;
  m.media_control = media_control;
  m.sound_is_playing = [] { return sound_is_playing() ? 1 : 0; };
  m.sound_wait_after = sound_wait_after;
  m.sound_idle = sound_idle;
  m.sound_stop = sound_stop_if_playing;
  services_install(m);
  sysvar_rules_install(kVarSoundPlaying, r_sound_playing, nullptr);
  sysvar_rules_install(kVarSoundAvailable, r_available, nullptr);
  sysvar_rules_install(kVarSoundBytes, r_bytes, nullptr);
  for (int id : {kVarMediaPosition, kVarMediaPlaying, kVarMediaLength, kVarMediaRate})
    sysvar_rules_install(id, r_media, nullptr);
  EngineServices e = engine_services();
  e.watch_actions[kWatchSound - 2] = watch_action;
  services_install(e);
  return true;
}

void sound_term() {
  if (!g) return;
  sound_stop(1);
  if (g->task) timed_task_remove(g->task);
  if (g->player) VUX_RELEASE(g->player);
  free_caller_handles();
  delete g;
  g = nullptr;
  g_perpetual.clear();
}

int32_t sound_exec(int32_t icon) {
  sound_play_icon(icon, 1);
  return 0;
}

int sound_play_icon(int32_t icon, int wait) {
  if (!is_sound_icon(icon)) return kErrBadIcon;
  const bool start_now = wait == 0 || icon_expr_truth(icon, kExprBegin, true);
  return sound_play(icon, MemHandle(), MemHandle(), 0, wait, start_now ? 1 : 0,
                    node_get_prop(NodeId(icon), kPropConcurrency), node_get_prop(NodeId(icon), kPropPlayMode));
}

int sound_play(int32_t icon, MemHandle chunk, MemHandle record, uint32_t record_size, int wait, int start_now,
               int concurrency, int mode) {
  auto drop = [&] {
    if (chunk) chunk_free(chunk);
    if (record) mem_free_handle(record);
  };
  if (!g) {
    drop();
    return kErrNoSound;
  }
  sound_stop(1);
  const bool perpetual = concurrency == 2;
  if (g->playing || (!start_now && !perpetual) || (icon && !node_is_valid(NodeId(icon)))) {
    drop();
    return kErrNoSound;
  }
  free_caller_handles();
  g->chunk = chunk;
  g->record = record;
  g->record_size = record_size;
  int32_t count = 1;
  if (mode == 1) {
    double n = 1;
    if (icon && icon_expr_number(icon, kExprTimes, &n) && n < 1) {
      free_caller_handles();
      return kErrNoSound;
    }
    count = static_cast<int32_t>(std::min(n, 1e9));
  } else if (mode == 2) {
    if (icon && icon_expr_truth(icon, kExprUntil, false) && !perpetual) {
      free_caller_handles();
      return kErrNoSound;
    }
    count = -1;
    if (icon) track_watch_property(kWatchSound, icon, kExprUntil, kWatchTruth, 0);
  }
  if (perpetual && icon) {
    remember_perpetual(icon, start_now);
    track_watch_property(kWatchSound, icon, kExprBegin, kWatchTruth, 0);
    track_watch_property(kWatchSound, icon, kExprRate, 0, 0);
  }
  if (!start_now) {
    free_caller_handles();
    ensure_task();
    return kErrNoSound;
  }
  // Start.
  g->icon = icon;
  g->mode = mode;
  g->count = count;
  g->perpetual = perpetual;
  g->wait = wait != 0 && concurrency == 0;
  g->playing = true;
  g->paused = false;
  g->holder = 0;
  if (g->wait && g_kernel.hold) {
    g->holder = g_kernel.current_icon ? g_kernel.current_icon() : icon;
    if (g->holder != icon && !holds_for_sound(g->holder)) g->holder = 0;
    else g_kernel.hold();
  }
  track_notify(22, icon);
  g->prerolling = media_preroll(icon) > 0;
  std::string why;
  auto failed = [&] {
    end_pause(1, icon);
    g->in_poll = g->finish_requested = false;
    sound_end();
    return kErrNoSound;
  };
  if (!sound_build(icon, &why)) {
    show_failure(icon, why);
    return failed();
  }
  if (g->player->ops->Play(g->player, count) != VUX_OK || !ensure_task()) {
    g->player->ops->Stop(g->player);
    return failed();
  }
  // A sound without preroll is ready at once; one with preroll when the player says so.
  if (!g->prerolling) sound_ready();
  return 0;
}

void sound_stop(int force) {
  if (!g) return;
  if ((g->playing || force) && g->player) g->player->ops->Stop(g->player);
  remove_display();
  if (g->playing) {
    g->rate = 0x10000;
    sound_end();
  }
}

void sound_stop_if_playing() {
  if (!g || !g->playing) return;
  g->perpetual = false;
  sound_stop(0);
}

void sound_idle() {
  // Between the timed task's polls: at most once every 100 ms, a sound still prerolling becomes
  // ready as soon as the player says so (an end it reaches meanwhile waits for the poll's end).
  if (!g || !g->playing || !g->player) return;
  const uint32_t now = GetTickCount();
  if (g->idle_polled && now - g->last_idle < kPollMs) return;
  g->idle_polled = true;
  g->last_idle = now;
  g->in_poll = true;
  if (g->prerolling && g->player->ops->PollReady(g->player)) sound_ready();
  g->in_poll = false;
  if (g->finish_requested) {
    g->finish_requested = false;
    sound_end();
  }
}

void sound_wait_after(int32_t icon) {
  if (g) g->waiting_icon = icon;
}

bool sound_is_playing() { return g && g->playing; }
bool sound_playing() { return g && g->playing && !g->paused && !g->prerolling; }
int32_t sound_current_icon() { return g ? g->icon : 0; }

int sound_pause(int flag) {
  if (!g || !g->playing || !g->player) return kErrNoSound;
  if (g->player->ops->Pause(g->player, flag ? 1 : 0)) g->paused = flag != 0;
  notify_playing();
  return 0;
}

int sound_seek(int32_t position) {
  if (!g || !g->playing || !g->player) return kErrNoSound;
  if (!g->player->ops->Seek(g->player, position)) return kErrNoSound;
  // A player may hold still after a seek: a sound that was not paused plays on from there.
  if (!g->paused) (void)g->player->ops->Pause(g->player, 0);
  return 0;
}

int sound_position_samples(int32_t* out) {
  if (!g || !g->player || !out) return kErrNoSound;
  *out = g->player->ops->Position(g->player);
  return 0;
}

namespace {
// The icon's stored internal sound header, when it has one.
bool icon_header(int32_t icon, SoundHeader* h) {
  const int32_t source = resolve_linked_icon(icon);
  std::vector<uint8_t> bytes;
  if (!source || has_tag(source, kTagLinked) || !icon_sound_bytes(source, &bytes)) return false;
  return sound_header_read(bytes.data(), bytes.size(), h, nullptr);
}
// The description of the sound an icon's stored holder names; false without one.
bool holder_description(int32_t icon, SoundDescription* d) {
  std::vector<uint8_t> stored;
  return media_holder_of_icon(icon, &stored) && sound_describe(icon, d) == 0;
}
int32_t data_rate_of(int32_t icon) {
  if (g && g->icon == icon && g->data_rate > 0) return g->data_rate;
  SoundHeader h;
  if (icon_header(icon, &h)) return frames_per_second(h);
  SoundDescription d;
  return holder_description(icon, &d) ? d.rate : 0;
}
}  // namespace

int sound_describe(int32_t icon, SoundDescription* out) {
  if (!out || !icon) return kErrBadIcon;
  *out = SoundDescription{};
  const int32_t source = node_is_valid(NodeId(icon)) ? resolve_linked_icon(icon) : 0;
  if (!source) return kErrNoSound;
  std::vector<uint8_t> stored;
  if (media_holder_of_icon(icon, &stored)) {
    SoundMediaHolder h;
    if (const int r = media_holder_read(&h, icon, stored.data(), uint32_t(stored.size()))) return r;
    return media_holder_describe_sound(h, out);
  }
  SoundHeader h;
  if (!icon_header(icon, &h)) return kErrNoSound;
  out->samples = h.playable;
  out->channels = h.channels;
  out->bits = h.bits;
  out->rate = static_cast<int32_t>(h.rate);
  out->data_rate = h.data_rate;
  return 0;
}

int sound_length_samples(int32_t icon, int32_t* out) {
  if (!out || !icon) return kErrBadIcon;
  if (!is_sound_icon(icon)) return kErrNoSound;
  SoundHeader h;
  if (icon_header(icon, &h)) {
    *out = h.samples;
    return 0;
  }
  if (g && g->icon == icon && g->player) {
    *out = g->player->ops->Length(g->player);
    return 0;
  }
  SoundDescription d;
  if (holder_description(icon, &d)) {
    *out = d.samples;
    return 0;
  }
  return kErrNoSound;
}

int sound_samples_to_ms(int32_t icon, int32_t n, int32_t* out) {
  if (!is_sound_icon(icon) || !out) return kErrBadIcon;
  *out = ::sound_samples_to_ms(n, data_rate_of(icon));
  return 0;
}

int sound_ms_to_samples(int32_t icon, int32_t ms, int32_t* out) {
  if (!is_sound_icon(icon) || !out) return kErrBadIcon;
  *out = ::sound_ms_to_samples(ms, data_rate_of(icon));
  return 0;
}

int sound_rate(int32_t icon, int32_t* out) {
  if (g && out && icon && g->icon == icon) *out = static_cast<int32_t>(int64_t(g->rate) * 100 / 65536);
  return 0;
}

int32_t sound_file_bytes(int32_t icon) {
  if (!is_sound_icon(icon)) return 0;
  const int32_t source = resolve_linked_icon(icon);
  if (!has_tag(source, kTagLinked)) return static_cast<int32_t>(node_chunk_total_size(NodeId(source)));
  std::string name;
  uint16_t property = 0;
  if (!sound_linked_file_name(icon, &name, &property)) return -1;
  if (media_name_is_url(name)) {
    SoundDescription d;
    return holder_description(icon, &d) ? d.media_size : -1;
  }
  // The size of the file the sound plays from: as named, else found along the search path.
  MediaElement e;
  if (media_element_open(&e, kMediaFile, icon) != 0) return -1;
  e.path_property = property;
  int32_t size = 0;
  return media_element_media_size(e, &size) == 0 ? size : -1;
}

int32_t sound_device_count() {
  if (g_devices < 0) {
    g_devices = 0;
    if (g && g->player) g_devices = g->player->ops->Devices(g->player);
  }
  return g_devices;
}
