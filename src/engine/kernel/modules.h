// Engine passes and engine modules: the pass the main loop runs between messages, the 23-slot
// module table and its request protocol, starting, restoring and saving a run in the user
// records, the piece identity, quitting and restarting, and the run-time error boxes.
//
// Owns: the module table (handler and block size per slot), the engine flags (run started,
// saving in progress, no-save, display error shown, idle), the records file spec of the run.
// Promises:
//  - every slot answers codes 1-5 with its exact block size, whoever owns it;
//  - a restore walks the stored fields: a slot without a field starts fresh and keeps that state
//    (its fresh block is stored for the next save), a damaged block answers 5001 and the open
//    starts fresh, a field of no module slot answers 5000; a module block is never used as a
//    pointer;
//  - a failed save of the user's progress is always reported (message 57), also on the ordinary
//    close, and is answered to the caller;
//  - quit kinds 2 and 3 end the player only and never touch the machine.
#pragma once

#include <cstdint>
#include <vector>

#include "script/vars/var_module.h"

class FileSpec;

inline constexpr int kModuleSlots = 23;
inline constexpr uint16_t kIdentityField = 10000;
inline constexpr int kIdentityBytes = 14;
inline constexpr int kModuleBufferBytes = 384;

enum EngineRequestCode : int32_t {
  kModProgramStart = 0, kModSuspend = 6, kModResume = 7, kModActivated = 10, kModDeactivated = 11,
  kModShown = 13, kModClosing = 14, kModMoved = 15,
};

using ModuleHandler = int (*)(ModuleRequest* req);
struct ModuleSlot {
  ModuleHandler handler = nullptr;
  uint16_t size = 0;  // the block size the module sets on code 1 (0 stored as 1 byte)
};
// The table entry of a slot 1..23 (null outside); later subsystems install their handlers here.
ModuleSlot* module_slot(int slot);
// A handler that keeps an opaque block of the slot's size (modules not built yet use it).
int module_plain_block(int slot, ModuleRequest* req);

int ex_send_request(int slot, ModuleRequest* req);
void ex_broadcast_request(ModuleRequest* req);
void ex_broadcast_code(int32_t code);
void ex_broadcast_start();

int32_t ex_start_records(FileSpec* spec);
int32_t ex_restore_records(int mode, FileSpec* spec, int force);
int32_t ex_save_resume(int force);
void ex_release_modules();
void ex_suspend_modules(bool resume);
bool ex_run_started();
// The 14-byte identity of the current piece over the kernel block as the user records hold it.
void ex_build_identity(uint8_t out[kIdentityBytes]);

void ex_request_quit(int kind, int restart);
void ex_quit(int kind, int restart);
void ex_restart();
// The kinds of quit asked for so far (tests); -1 when none.
int ex_last_quit_kind();

int ex_error_box(int message, const char* text);
int ex_report_icon_error(int32_t icon, int32_t code);
int ex_report_picture_error(int32_t icon, int32_t code);
int ex_display_error_box(int32_t icon, int reason);

int ex_idle_step(uint32_t event_mask);
int ex_engine_pass();
void ex_wake_idle();
// WM_MOVE and WM_SIZE of the presentation window (after the screen took the new client area).
void ex_window_moved();
void ex_window_resized();

// Random numbers of the program's generator (seeded at program start).
int random_in(int lo, int hi);
void random_seed(uint32_t seed);

// Engine flags reset (tests).
void modules_reset_flags();

// Writes a user-records block from bytes (0 or the error); reads one whole (false when it cannot
// be read). The records' own use counts are kept balanced.
int32_t ublock_write(uint16_t block, const void* data, uint32_t size);
bool ublock_read(uint16_t block, std::vector<uint8_t>* out);
