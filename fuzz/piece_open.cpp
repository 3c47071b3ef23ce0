// Fuzz target: arbitrary bytes opened as a piece. Loads every record, opens the world, walks
// the tree in every mode, and reads every property, title and name.
#include <cstdint>
#include <cstdio>

#include "foundation/taglist.h"
#include "piece_file.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"

namespace {

// Set once at start-up; each input then overwrites the same host path, whose process id keeps
// parallel runs apart.
FuzzPieceFile g_file;
constexpr int kSlot = 1;

const uint32_t kPropIds[] = {0x00000000, 0x00000001, 0x00000004, 0x00000005, 0x00000006, 0x00000007,
                             0x00000009, 0x0000000A, 0x0000000B, 0x01000101, 0x010B0204, 0x02080640,
                             0x03010008, 0x03FF0002, 0x04040002, 0x04FE0001, 0x05000000};

int visit(NodeId n, void*) {
  for (uint32_t id : kPropIds) (void)node_get_prop(n, id);
  uint8_t raw[8];
  (void)node_read_prop_raw(n, 0x3010008, raw);
  NodeRect r;
  (void)node_get_rect(n, &r);
  char buf[420];
  (void)node_get_title(n, buf, sizeof buf);
  node_get_name(n, buf, sizeof buf);
  uint32_t limit = 0;
  const uint8_t* list = node_prop_list(n, &limit);
  uint32_t flags = 0;
  taglist_walk(const_cast<uint8_t*>(list), [](uint16_t tag, void* data, uint16_t len, void*, int*) -> int {
    // Volatile, so the compiler keeps the reads below and an entry whose length runs past its
    // memory is really touched.
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < len; ++i) sink = sink + static_cast<uint8_t*>(data)[i];
    (void)tag;
    return 1;
  }, nullptr, &flags, limit);
  MemHandle h = node_prop_to_handle(n, 35);
  // kTagNoMemory is a marker rather than a handle, so it must not reach the free.
  if (h && h != kTagNoMemory) mem_free_handle(h);
  (void)node_prev_sibling(n);
  (void)node_child_position(n);
  (void)node_path_holder(n);
  (void)node_is_path(n);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = fuzz_piece_file_start("piece");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_file.host.c_str(), "wb");
  if (!f) return 0;
  // An empty input still gives a test case: "wb" has already cut the file to zero bytes.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // A failed open has already removed the file, so nothing is left to close here.
  if (!fuzz_piece_file_open(g_file, kSlot)) return 0;
  rec_dir_for_each(kSlot, [](RecordId id, void*, const RecordDirEntry&) {
    // Only a record that loaded is released, which keeps the two calls paired.
    if (rec_load(id)) rec_release(id, 0);
  }, nullptr);
  if (world_attach(kSlot) == 0) {
    for (int lib = 0; lib < 2; ++lib) {
      world_set_library(kSlot, lib);
      // Library 0 starts from node 1 and library 1 from node 2, each walked in ten modes.
      const NodeId root = node_id(kSlot, lib ? 2 : 1);
      for (int mode = 0; mode <= 9; ++mode) node_walk(root, mode, visit, nullptr);
      int unique = 0;
      (void)node_find_by_title(kSlot, "Intro", 0, &unique);
      (void)node_find_by_title(kSlot, "zz", 9, nullptr);
    }
    world_release(kSlot);
  }
  // Reached even when the world did not attach, since the slot is open either way.
  fuzz_piece_file_close(g_file, kSlot);
  return 0;
}
