// World table: opening and releasing the node database of an open record file.
//
// Invariants: an entry with an index record has both block tables; every record the entry holds
// (index record, blocks, pools, sets, tables) was loaded once and is released once.
#include "storage/nodes/world.h"

#include <cstring>

#include "foundation/idset.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/swap.h"

namespace {

WorldEntry* g_worlds = nullptr;

// The kept views of each world's blocks (see world_index_view). A view names its handle, so a
// view left from a world released since can never be taken for the next one's.
struct WorldViews {
  MemWatchedView index;
  MemWatchedView tables[2];
  MemWatchedView blocks[2][kNodeBlocks];
};
WorldViews* g_views = nullptr;

void free_tables(WorldEntry* w) {
  if (w->header_blocks) mem_free_handle(w->header_blocks);
  if (w->prop_blocks) mem_free_handle(w->prop_blocks);
  w->header_blocks = w->prop_blocks = MemHandle{};
}

// Releases a record the world holds when the cache still lends that very block.
void release_if_held(int slot, uint16_t number, MemHandle held) {
  if (!number || !held) return;
  const RecordId id = rec_id(slot, number);
  if (rec_peek(id) == held) rec_release(id, 0);
}

}  // namespace

WorldEntry* world_entry(int slot) {
  if (!g_worlds || slot < 0 || slot >= kWorldSlots) return nullptr;
  return &g_worlds[slot];
}

const uint8_t* world_index_view(int slot, uint32_t* size) {
  *size = 0;
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record) return nullptr;
  return mem_view_watched(&g_views[slot].index, w->index_record, size);
}

uint32_t world_block_id(int slot, int table, int b) {
  WorldEntry* w = world_entry(slot);
  if (!w || b < 0 || b >= kNodeBlocks || (table != kHeaderTable && table != kPropTable)) return 0;
  const MemHandle h = table == kHeaderTable ? w->header_blocks : w->prop_blocks;
  if (!h) return 0;
  uint32_t size = 0;
  const uint8_t* p = mem_view_watched(&g_views[slot].tables[table], h, &size);
  if (!p || size < uint32_t(b + 1) * 4) return 0;
  return le::u32(p + b * 4);
}

const uint8_t* world_block_view(int slot, int table, int b, uint32_t id, uint32_t* size) {
  *size = 0;
  if (!world_entry(slot) || b < 0 || b >= kNodeBlocks || (table != kHeaderTable && table != kPropTable)) return nullptr;
  return mem_view_watched(&g_views[slot].blocks[table][b], MemHandle(id), size);
}

uint16_t world_index_word(int slot, int n) {
  if (n < 0 || uint32_t(n) * 2 + 2 > kIndexRecordBytes) return 0;
  uint32_t size = 0;
  const uint8_t* p = world_index_view(slot, &size);
  if (!p || size < uint32_t(n) * 2 + 2) return 0;
  return le::u16(p + n * 2);
}

void world_set_index_word(int slot, int n, uint16_t value) {
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record || n < 0 || uint32_t(n) * 2 + 2 > kIndexRecordBytes) return;
  uint8_t* p = mem_addr_as<uint8_t>(w->index_record);
  if (p && mem_handle_size(w->index_record) >= uint32_t(n) * 2 + 2) le::put16(p + n * 2, value);
  ++g_world_views_serial;
}

int world_init() {
  // Records holding one entry per node (types 3 and 4) are converted by the world's node count.
  swap_register_node_count([](int32_t slot) { return int(node_count(int(slot))); });
  if (!g_worlds) g_worlds = new (std::nothrow) WorldEntry[kWorldSlots]();
  if (!g_views) g_views = new (std::nothrow) WorldViews[kWorldSlots]();
  if (!g_views) {
    delete[] g_worlds;
    g_worlds = nullptr;
  }
  return g_worlds != nullptr;
}

uint32_t g_world_generation = 1;
uint64_t g_world_views_serial = 1;

void world_term() {
  ++g_world_generation;
  ++g_world_views_serial;
  delete[] g_worlds;
  g_worlds = nullptr;
  delete[] g_views;
  g_views = nullptr;
}

int32_t world_open(int slot) {
  ++g_world_generation;
  ++g_world_views_serial;
  WorldEntry* w = world_entry(slot);
  if (!w || slot < 1 || slot > 25) return kErrMissingRecord;
  *w = WorldEntry{};
  const RecordId index_id = rec_id(slot, 1);
  RecordUse index(index_id);
  if (!index) return rec_last_error ? rec_last_error : kErrMissingRecord;  // damaged, or absent
  if (mem_handle_size(index.handle()) < kIndexRecordBytes &&
      !mem_resize_handle(index.handle(), kIndexRecordBytes, kMemZeroInit))
    return kErrOutOfMemory;
  w->index_record = index.handle();
  w->header_blocks = mem_alloc_handle(kNodeBlocks * 4, kMemMoveZero);
  w->prop_blocks = mem_alloc_handle(kNodeBlocks * 4, kMemMoveZero);
  const bool tables = w->header_blocks && w->prop_blocks;
  if (!tables || node_type(node_id(slot, 1)) == 0) {
    // Without node 1 the header blocks are missing or damaged (a damaged block's own error
    // is kept when the record layer gave one).
    const int32_t r = !tables ? kErrOutOfMemory : rec_last_error ? rec_last_error : err_damaged();
    node_blocks_release(slot);
    free_tables(w);
    *w = WorldEntry{};
    return r;
  }
  w->index_record = index.keep();  // the world holds the index record's use until it is released
  ++g_world_views_serial;
  return 0;
}

int32_t world_open_modules(int slot) {
  // The file's library links (a file without a valid link table opens all the same: its links
  // resolve to nothing). Its text styles (a file without them shows its texts in the default
  // style). Then its custom cursors and its button types.
  (void)library_links_load(slot);
  presentation_services().world_text_open(slot);
  shell_services().world_ui_load(slot);
  world_load_title_pool(slot);
  // The running piece's name index; without it names are found by walking the declarations, so
  // a failure here changes nothing that is read.
  if (slot == script_services().current_piece_slot()) (void)script_services().varindex_load(slot);
  return 0;
}

int32_t world_attach(int slot) {
  const int32_t r = world_open(slot);
  if (r != 0) return r;
  return world_open_modules(slot);
}

int world_is_open(int slot) {
  WorldEntry* w = world_entry(slot);
  return (w && slot >= 1 && slot <= 25 && w->index_record) ? 1 : 0;
}

int world_is_library(int slot) {
  WorldEntry* w = world_entry(slot);
  return w ? (w->flags & kWorldLibrary) : 0;
}
void world_set_library(int slot, int flag) {
  ++g_world_generation;
  ++g_world_views_serial;
  WorldEntry* w = world_entry(slot);
  if (!w) return;
  if (flag) w->flags |= kWorldLibrary;
  else w->flags &= uint8_t(~kWorldLibrary);
}
void world_clear_flag1(int slot) {
  if (WorldEntry* w = world_entry(slot)) w->flags &= uint8_t(~1);
}
int world_test_flag2(int slot) {
  WorldEntry* w = world_entry(slot);
  return w ? (w->flags & 2) : 0;
}
int world_test_flag4(int slot) {
  WorldEntry* w = world_entry(slot);
  return w ? (w->flags & 4) : 0;
}

void world_release(int slot) {
  ++g_world_generation;
  ++g_world_views_serial;
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record) return;
  node_blocks_release(slot);
  library_links_release(slot);
  presentation_services().world_text_close(slot);
  if (slot == script_services().current_piece_slot()) script_services().varindex_drop(slot);
  shell_services().world_ui_free(slot);
  const uint16_t pool_rec = world_index_word(slot, kIdxTitlePool);
  const uint16_t name_rec = world_index_word(slot, kIdxNamePool);
  const uint16_t high_rec = world_index_word(slot, kIdxTitlesHigh);
  const uint16_t xlat_rec = world_index_word(slot, kIdxTitlesToTranslate);
  release_if_held(slot, pool_rec, w->title_pool.block);
  release_if_held(slot, name_rec, w->name_pool.block);
  release_if_held(slot, high_rec, w->titles_high);
  release_if_held(slot, xlat_rec, w->titles_to_translate);
  if (const uint16_t r3 = world_index_word(slot, kIdxReleased3)) rec_release(rec_id(slot, r3), 0);
  if (w->name_table) release_if_held(slot, world_index_word(slot, kIdxNameTable), w->name_table);
  world_release_title_hashes(slot);
  rec_release(rec_id(slot, 1), 0);
  free_tables(w);
  *w = WorldEntry{};
}

int32_t world_close(int slot) {
  ++g_world_generation;
  ++g_world_views_serial;
  world_release(slot);
  return rec_file_close(slot);
}

void world_clear_entry(int slot) {
  ++g_world_generation;
  ++g_world_views_serial;
  if (WorldEntry* w = world_entry(slot)) *w = WorldEntry{};
}

uint32_t world_block_table_get(MemHandle table, int b) {
  uint32_t size = 0;
  const uint8_t* p = mem_view(table, &size);
  if (!p || b < 0 || size < uint32_t(b + 1) * 4) return 0;
  return le::u32(p + b * 4);
}

void world_block_table_put(MemHandle table, int b, uint32_t id) {
  uint8_t* p = mem_addr_as<uint8_t>(table);
  if (p && b >= 0 && mem_handle_size(table) >= uint32_t(b + 1) * 4) le::put32(p + b * 4, id);
  ++g_world_views_serial;
}
