// Display sequence numbers, erased ranges and the erasing of what paths showed; the run records
// of containers (interactions, decisions, frameworks).
//
// Owns: the sequence counter, the erased ranges, renumbering, the erase modes of paths, each
// container's erase-level mask and pending erase list, the pending-erase triple of returned
// paths, the per-container run record (paths taken, current path, choose and timed-out flags,
// call active flag, the stopwatch start).
// Promises: sequence numbers never pass 511 (when renumbering is given up the counter keeps
// handing out 511, so new displays are at worst not range-erased, never wrongly erased); a
// number inside an erased range is dead; display objects are erased only through the
// presentation's services.
#pragma once

#include <cstdint>
#include <vector>

#include "script/vars/var_module.h"

inline constexpr int kSeqMax = 511;
inline constexpr int kSeqRenumberAbove = 510;

int seq_counter();
void seq_set_counter(int c);
int seq_next();
void seq_erase_range(int first, int last);
bool seq_is_erased(int s);
int seq_of_icon(int32_t icon);
// Renumbers the live numbers; false when it was given up.
bool seq_renumber();
struct SeqRange {
  int16_t first, last;
};
const std::vector<SeqRange>& seq_ranges();
// The icon's raw sequence bits / setting them.
int seq_bits(int32_t icon);
void seq_set_bits(int32_t icon, int s);

int icon_erase_mode(int32_t icon);
void erase_leaving(int32_t container, int level);
void erase_note_path(int32_t parent, int32_t path);
void erase_add_pending(int32_t container, int32_t path);
void erase_add_pending_entry(int32_t container, int number, int mode);
void erase_path_now(int32_t icon);
// Erases the display objects numbered first..last (last 0: to the end) and records the range.
void erase_objects_range(int first, int last);
int32_t innermost_container();

// The pending erase of a returned path.
void pending_erase_set(int32_t icon, int number, int end);
void pending_erase_apply();

// ---- container run records ------------------------------------------------------------------------
struct ContainerRecord {
  int32_t tries = 0;    // paths taken / pages entered
  int32_t matched = 0;  // current path / page
  int32_t choose = 0;
  int32_t timed_out = 0;
  int32_t call_active = 0;
  int32_t erase_mask = 0;
  uint32_t watch_start = 0;
  uint16_t child_count = 0;       // the children counted when the record was made (PathCount)
  std::vector<uint16_t> pending;  // number << 2 | mode, sorted
};

// The stored form of a run record (module slot 8 keeps them as an array of these, in the user
// records, with the pending lists in a tagged list of sets under the icon numbers): offsets and
// the bits of the flags word. An interaction's judging state (interact.h) fills the fields the
// interaction executor keeps.
inline constexpr int kQuesRecordBytes = 38;
enum : int {
  kQrIcon = 0, kQrMatched = 4, kQrTries = 8, kQrChildCount = 10, kQrFlags = 12, kQrInWatch = 14,
  kQrMatchWatch = 20, kQrResponseTime = 26, kQrSetHandle = 30, kQrObjectMatched = 34,
};
enum : uint16_t {
  kQrCallActive = 0x1, kQrForceCaps = 0x2, kQrWait = 0x4, kQrChoose = 0x8, kQrJudgementMask = 0x30,
  kQrTimedOut = 0x40, kQrEraseLevelMask = 0xFF00,
};
inline constexpr int kQrJudgementShift = 4, kQrEraseLevelShift = 8;
ContainerRecord& container_record(int32_t icon);
ContainerRecord* container_record_find(int32_t icon);

int seq_module(ModuleRequest* req);        // slot 10
int container_module(ModuleRequest* req);  // slot 8
// Back to a program start (tests): message 58 may be shown again.
void seq_reset_program();
