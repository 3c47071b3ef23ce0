// A built piece opened in slot 1 with memory-only user records and a fresh run started, for the
// engine's tests. `before_open` installs what the test needs besides the kernel's own icons;
// `after_close` runs once everything was closed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "build/piecebuild.h"
#include "engine/icons/icons.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"

// An icon of a test piece: its kind, title and children.
inline PieceIcon icon(int kind, const char* title, std::vector<PieceIcon> children = {}) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  i.children = std::move(children);
  return i;
}

// The stores, the script language, the timed tasks, the variable store's functions and the
// built-in icons, as the engine's tests need them before a piece opens.
inline void engine_test_start() {
  if (!fsp_manager_exists()) (void)!fsp_manager_create();
  record_tables_alloc();
  world_init();
  script_init();
  timed_tasks_init();
  varstore_functions_install();
  icons_register_builtin();
}

class OpenPiece {
 public:
  OpenPiece(const PieceDescription& d, const char* prefix, void (*before_open)(), void (*after_close)() = nullptr)
      : after_close_(after_close) {
    path_ = testing::TempDir() + prefix + std::to_string(getpid()) + "_" + std::to_string(++count_) + ".q5r";
    engine_test_start();
    if (before_open) before_open();
    std::string error;
    if (piece_build(d, path_.c_str(), &error) != 0) {
      ADD_FAILURE() << error;
      return;
    }
    if (fsp_new_from_path(windows_path_for_host_argument(path_).c_str(), &spec_)) return;
    RecordOpenRequest req;
    req.spec = spec_;
    req.slot = 1;
    req.kind = kKindPiece;
    vars_set_current_piece_slot(1);
    if (rec_file_open(req) || world_attach(1)) return;
    ok_ = ex_start_records(nullptr) == 0;
  }
  OpenPiece(const OpenPiece&) = delete;
  OpenPiece& operator=(const OpenPiece&) = delete;
  ~OpenPiece() {
    ex_release_modules();
    world_release(1);
    (void)rec_file_close(1);
    if (urec_slot) urec_close();
    if (spec_) fsp_dispose(spec_);
    rec_files_close_all();
    world_term();
    timed_tasks_free();
    modules_reset_flags();
    if (after_close_) after_close_();
    std::remove(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  static inline int count_ = 0;
  std::string path_;
  FileSpec* spec_ = nullptr;
  bool ok_ = false;
  void (*after_close_)() = nullptr;
};
