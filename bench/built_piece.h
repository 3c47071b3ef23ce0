// Opening a piece a benchmark has just built: its record file in slot 1, its world attached and
// the run's records started, as the player does before the flow's first step.
#pragma once

#include <string>

#include "engine/icons/icons.h"
#include "engine/kernel/modules.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"

namespace bench_piece {

// The layers a built piece runs on, started as the player starts them: null, else what went wrong.
inline const char* start_layers() {
  if (!fsp_manager_exists() && !fsp_manager_create()) return "no file specs";
  record_tables_alloc();
  world_init();
  script_init();
  timed_tasks_init();
  varstore_functions_install();
  icons_register_builtin();
  return nullptr;
}

// Null when the piece is open; else what went wrong.
inline const char* open_built(const std::string& path) {
  FileSpec* spec = nullptr;
  if (fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec) || !spec) return "no spec";
  RecordOpenRequest req;
  req.spec = spec;
  req.slot = 1;
  req.kind = kKindPiece;
  vars_set_current_piece_slot(1);
  if (rec_file_open(req) || world_attach(1) || ex_start_records(nullptr) != 0) return "the piece does not open";
  return nullptr;
}

}  // namespace bench_piece
