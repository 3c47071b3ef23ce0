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

// The Plux instances (plugin_services()) and the armed event responses (engine_services()) are
// saved and restored as blocks of the store; without a plug-in host nothing of either is stored.

[[nodiscard]] int varstore_start();
[[nodiscard]] int varstore_save(uint8_t resume[kVarResumeSize]);
[[nodiscard]] int varstore_restore(const uint8_t resume[kVarResumeSize]);
void varstore_release();
void varstore_purge();
// Changes whenever the store starts fresh, is restored, released or purged: what was cached
// under the old store (icon numbers, answers about its responses) is no longer to be trusted.
// Never 0.
uint32_t varstore_generation();
