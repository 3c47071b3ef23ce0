// The host application object's own data (the numbered handle table) and the utility, handle,
// information, window and progress services.
#pragma once

#include <q5w/plux.h>

#include <cstdint>

#include "foundation/memhandle.h"

namespace plux {

struct HostAppData {
  MemHandle table;  // 8-byte entries {block, size or next free}
  uint16_t first_free, last_free, in_use, capacity;
};
uint32_t host_app_data_size();
VuxResult host_app_init(VuxClassInstance* inst);
void host_app_term(VuxClassInstance* inst);
// Takes the block out of the handle table of the host application object `owner` (none for a
// number that holds no block); the number becomes free.
MemHandle host_handle_take(VuxClassInstance* owner, int32_t handle);
// done * 1000 / total in 64 bits (0 when total is 0).
int32_t progress_per_mille(int32_t done, int32_t total);
void host_values_fill_utils(VuxHostUtilsOps* t);
// A graphics context from a plug-in's 20-byte description (the drawing interface).
VuxResult host_gc_from_description(const void* description, void** out);

const void* host_handles_ops();
const void* host_handle_export_ops();
const void* host_app_info_ops();
const void* host_utils_ops();
const void* host_utils2_ops();
const void* host_windows_ops();
const void* host_windows2_ops();
const void* host_progress_ops();
const void* host_browser_ops();

}  // namespace plux
