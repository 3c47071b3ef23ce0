// Saving and restoring the variable store: the variable module's requests (tag 32).
//
// Owns: the fresh start of the store and its blocks in the user records, the save (values array,
// long texts, containers once each, symbols by name through a snapshot dictionary, the slot
// blocks), the restore, the release and the purge, and the store's part of `Initialize`.
// Promises:
//  - saving never changes a live value: symbol numbers of the snapshot are written into copies;
//  - a container held by several variables is written once and restored as one container with
//    one reference per holder;
//  - a restored values block is checked entry by entry against its own size (count, order, id
//    class, value kinds); a damaged one gives 5001 and leaves no store and no container behind;
//  - the store gives up its container references when it is released or purged.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "script/vars/var_module.h"

// What the store needs of the plug-in host. Unset entries mean nothing to save or restore.
struct VarSaveServices {
  MemHandle (*plux_save)(uint32_t* size) = nullptr;
  void (*plux_restore)(MemHandle block, uint32_t size) = nullptr;
  void (*plux_forget_all)(int flag) = nullptr;
  MemHandle (*events_save)(uint32_t* size) = nullptr;
  void (*events_restore)(MemHandle block, uint32_t size) = nullptr;
  void (*events_release)() = nullptr;
  void (*events_reset)() = nullptr;
  void (*event_sender_clear)(const uint8_t value[16]) = nullptr;
};
void varsave_set_services(const VarSaveServices& s);

[[nodiscard]] int varstore_start();
[[nodiscard]] int varstore_save(uint8_t resume[kVarResumeSize]);
[[nodiscard]] int varstore_restore(const uint8_t resume[kVarResumeSize]);
void varstore_release();
void varstore_purge();
