// World table: the node database of every open piece or library file, reached through the
// file's index record (record 1).
//
// Owns: the 26 `WorldEntry` records, the layout of the index record (606 u16 words), opening and
// releasing worlds.
// Promises: an open world holds its index record (at least 1212 bytes) and two block tables of
// 128 entries; a failing open releases everything it loaded; releasing twice does nothing; the
// running piece's world holds the variable-name index from its start-up until it is released.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "foundation/strpool.h"

inline constexpr int kWorldSlots = 26;
inline constexpr uint32_t kIndexRecordBytes = 1212;
inline constexpr int kNodeBlocks = 128;

// Words of the index record.
inline constexpr int kIdxNodeCount = 0;
inline constexpr int kIdxOle = 1;
inline constexpr int kIdxTitlePool = 2;
inline constexpr int kIdxReleased3 = 3;
inline constexpr int kIdxNameTable = 4;
inline constexpr int kIdxNamePool = 9;
inline constexpr int kIdxTextStyles = 25;
inline constexpr int kIdxTitleHashes = 28;
inline constexpr int kIdxTitlesHigh = 38;
inline constexpr int kIdxTitlesToTranslate = 39;
constexpr int idx_header_block(int b) { return 94 + 4 * b; }
constexpr int idx_prop_block(int b) { return 95 + 4 * b; }

inline constexpr uint8_t kWorldLibrary = 0x08;

struct WorldEntry {
  MemHandle header_blocks{};  // 128 u32: the loaded header block of node block b
  MemHandle prop_blocks{};    // 128 u32: the loaded property block of node block b
  MemHandle node_flags{};     // never loaded
  MemHandle name_table{};
  MemHandle index_record{};
  StrPool title_pool{};
  StrPool name_pool{};
  uint8_t flags = 0;
  MemHandle title_hashes{};
  MemHandle titles_high{};
  MemHandle titles_to_translate{};
};

// The handle id kept for node block b in one of a world's block tables (header_blocks,
// prop_blocks); 0 when none or when b lies outside the table.
uint32_t world_block_table_get(MemHandle table, int b);
void world_block_table_put(MemHandle table, int b, uint32_t id);

// Reading a world's blocks in place: the index record, the two block tables and the node blocks
// they name are viewed through kept views (see MemWatchedView), so that reading a node does not
// look its handles up again while no watched block changed.
inline constexpr int kHeaderTable = 0;
inline constexpr int kPropTable = 1;
// The index record's bytes (null and 0 when the world is not open).
const uint8_t* world_index_view(int slot, uint32_t* size);
// The handle id the world's table (kHeaderTable, kPropTable) keeps for node block b (0 when
// none, when b lies outside the table or the world is not open).
uint32_t world_block_id(int slot, int table, int b);
// The bytes of the block with that id, kept as the view of node block b of the table (null and
// 0 for a discarded or freed block).
const uint8_t* world_block_view(int slot, int table, int b, uint32_t id, uint32_t* size);

// Changes whenever what the views above lead to may change without any watched block changing:
// a world opened, released or cleared, a block table entry or an index word written. What is
// worked out from a world's blocks is valid while both this and global_watch_epoch() stay.
extern uint64_t g_world_views_serial;
inline uint64_t world_views_serial() { return g_world_views_serial; }

// The entry of a slot 0..25 (null outside).
WorldEntry* world_entry(int slot);
// Word n of a world's index record (0 when the world is not open or n is out of range).
uint16_t world_index_word(int slot, int n);
void world_set_index_word(int slot, int n, uint16_t value);

// Changes whenever a world is opened, closed or cleared or its library flag is set: what was
// resolved through the worlds (names bound to a library's piece) is to be resolved again.
extern uint32_t g_world_generation;
inline uint32_t world_generation() { return g_world_generation; }

int world_init();
void world_term();
[[nodiscard]] int32_t world_open(int slot);
[[nodiscard]] int32_t world_open_modules(int slot);
[[nodiscard]] int32_t world_attach(int slot);
int world_is_open(int slot);
int world_is_library(int slot);
void world_set_library(int slot, int flag);
void world_clear_flag1(int slot);
int world_test_flag2(int slot);
int world_test_flag4(int slot);
void world_release(int slot);
int32_t world_close(int slot);
void world_clear_entry(int slot);
