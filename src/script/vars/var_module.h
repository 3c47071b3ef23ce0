// The engine's module request as the variable store and the watches answer it.
//
// Owns: `ModuleRequest` (request code, module tag, the module's resume area) and the two
// handlers the flowline engine registers among its modules: the variable store (tag 32, a
// 32-byte resume area) and the watches (tag 14, a 14-byte resume area).
// Promises: codes 1 fresh start, 2 restore, 3 save, 4 release, 5 purge; other codes give 0; a
// restore whose tag is not the module's own gives 5001; a damaged saved block gives 5000 or 5001
// and leaves the module empty, never a crash.
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

struct ModuleRequest {
  int32_t code = 0;
  int16_t tag = 0;
  uint8_t* resume = nullptr;  // the module's resume area, kept by the engine
};

enum ModuleRequestCode : int32_t {
  kModFresh = 1,
  kModRestore = 2,
  kModSave = 3,
  kModRelease = 4,
  kModPurge = 5,
};

inline constexpr int16_t kVarModuleTag = 32;
inline constexpr int16_t kTrackModuleTag = 14;
inline constexpr int kVarResumeSize = 32;
inline constexpr int kTrackResumeSize = 14;

int var_module_handler(ModuleRequest* req);
int track_module_handler(ModuleRequest* req);
