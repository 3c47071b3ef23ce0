// Shared by the engine's fuzz targets: the engine started on the headless platform with every
// run-time error box answered at once, and a small piece built, opened in slot 1 and its run
// started.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/icons/icons.h"
#include "engine/kernel/modules.h"
#include "foundation/services.h"
#include "foundation/timedtask.h"
#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"

inline PieceIcon node(int kind, const char* title, std::vector<PieceIcon> children = {}) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  i.children = std::move(children);
  return i;
}

// The platform (the engine reads the clock and the message queue), the script, the built-in
// icons and the engine's services, then `also` when given. The run-time error box would wait for
// the user: here every box is answered at once.
inline void engine_fuzz_start(void (*also)() = nullptr) {
  platform_start_headless();
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  record_tables_alloc();
  world_init();
  script_init();
  timed_tasks_init();
  varstore_functions_install();
  icons_register_builtin();
  engine_services_install();
  if (also) also();
  EngineServices quiet = engine_services();
  quiet.error_box = [](int, const char*) { return 2; };
  services_install(quiet);
}

// Builds `d` into a temporary file named after `name`, opens it in slot 1 and starts its run;
// false when any step failed. The file is removed at once: the open file stays readable.
inline bool engine_fuzz_open(const PieceDescription& d, const char* name) {
  const std::string path = std::string("/tmp/q5w-fuzz-") + name + "-" + std::to_string(getpid()) + ".q5r";
  std::string err;
  if (piece_build(d, path.c_str(), &err) != 0) return false;
  FileSpec* spec = nullptr;
  if (fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec)) return false;
  RecordOpenRequest req;
  req.spec = spec;
  req.slot = 1;
  req.kind = kKindPiece;
  vars_set_current_piece_slot(1);
  const bool ok = rec_file_open(req) == 0 && world_attach(1) == 0;
  std::remove(path.c_str());
  return ok && ex_start_records(nullptr) == 0;
}
