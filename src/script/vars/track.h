// Watches and triggers: expressions of icon properties re-evaluated when what they depend on
// changes.
//
// Owns: the `WatchBlock` (variable-length watch records laid end to end, ended by a terminator),
// the global event mask, the deferred and immediate event reports, the settle that re-evaluates
// changed watches once per kernel step, the watch module's requests (tag 14), and the byte-order
// conversion of stored dependency properties.
// Promises:
//  - a walk goes by byte offset and re-reads the block's address after every action, so actions
//    may add or drop watches during a walk; compaction never runs inside a walk (or an action);
//  - a watch's action runs only when its value differs from the last one, at most once per
//    settle, and never while its own action runs;
//  - the block stays below 32240 bytes; a restored block is checked record by record against its
//    own size (5001 when it does not describe itself) and no last value survives a restore.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "script/lang/value.h"

inline constexpr uint32_t kWatchInitialSize = 528;
inline constexpr uint32_t kWatchBlockLimit = 32240;
inline constexpr uint32_t kWatchHead = 46;
inline constexpr uint32_t kWatchDepEntry = 10;
inline constexpr uint32_t kWatchWalkReserve = 264;

inline constexpr uint16_t kWatchHasLast = 0x0001;
inline constexpr uint16_t kWatchChanged = 0x0002;
inline constexpr uint16_t kWatchRunning = 0x0004;
inline constexpr uint16_t kWatchHeld = 0x0040;
inline constexpr uint16_t kWatchTruth = 0x0080;

// What the watches need of the flowline engine (an icon's stored expression, its linked icon,
// its dependency property, timed tasks, the notify bit and the watch actions 2..9) comes through
// engine_services(). An action gets the icon as given, the property, the new value (a copy the
// record takes as its last value afterwards: read or copy it, never keep or free it) and the
// owner argument.

int track_watch_property(int action, int32_t icon, int property, uint16_t flags, int32_t arg);
void track_unwatch_icon(int32_t icon, int action);
void track_unwatch_property(int32_t icon, int property);
void track_cached_value(int32_t icon, int property, ExprValue* out);
void track_cache_value(int32_t icon, int property, const ExprValue* value);
uint16_t track_flags(int32_t icon, int property);
void track_set_flags(int32_t icon, int property, uint16_t flags);
void track_mark_changed(int32_t icon, int property);
void track_trigger_now(int32_t icon, int property);
void track_notify(int kind, int32_t item);
void track_notify_masked(int kind, int32_t item);
void track_settle();

uint32_t track_global_mask();
void track_request_settle();
int track_settle_requested();
// Live watches (for tests and diagnostics).
int track_live_count();

// Adopts a copy of stored watch-block bytes as the block (the check of a restore); 0, 8 or 5001.
int track_load_block(const uint8_t* data, uint32_t size);
// Drops every watch and frees the block.
void track_reset();
// Converts a stored dependency property between byte orders; 0, or 5000 when it does not fit.
int32_t tracking_block_swap(uint8_t* data, uint32_t length, int direction);
