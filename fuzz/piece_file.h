// Shared by the fuzz targets that open a piece file of their own without starting the engine: the
// storage layer started, a temporary file named after the target with its file spec, and the
// file's open and close in one slot.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/memhandle.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/recspace.h"

struct FuzzPieceFile {
  std::string host;  // the file's host path
  FileSpec* spec = nullptr;
};

// Starts the storage layer (the record cache keeps to the player's budget) and names the file.
inline FuzzPieceFile fuzz_piece_file_start(const char* name) {
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  mem_budget_init();
  record_tables_alloc();
  world_init();
  FuzzPieceFile f;
  f.host = std::string("/tmp/q5w-fuzz-") + name + "-" + std::to_string(getpid()) + ".q5r";
  std::string win = "C:" + f.host;
  for (char& c : win)
    if (c == '/') c = '\\';
  (void)fsp_new_from_path(win.c_str(), &f.spec);
  return f;
}

// Opens the file in `slot` as a record file of any kind; when it does not open, the file is
// removed and the answer is false.
inline bool fuzz_piece_file_open(const FuzzPieceFile& f, int slot) {
  RecordOpenRequest req;
  req.spec = f.spec;
  req.slot = slot;
  req.kind = kKindAny;
  if (rec_file_open(req) == 0) return true;
  std::remove(f.host.c_str());
  return false;
}

inline void fuzz_piece_file_close(const FuzzPieceFile& f, int slot) {
  (void)rec_file_close(slot);
  std::remove(f.host.c_str());
}
