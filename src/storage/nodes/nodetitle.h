// Node titles and names: titles from the title pool, names from the name table and pool, the
// title hash, and finding a node by its title.
//
// Owns: the 22-bit title offset of a header word, the title hash (over text narrowed and
// lowered in the active code page; stored hashes depend on it byte for byte), the title lookups.
// Promises: every lookup fails softly (an empty buffer, 0, no node); pools and tables read from a
// file are used only as far as their blocks hold.
#pragma once

#include <cstdint>

#include "foundation/strpool.h"
#include "storage/nodes/nodetree.h"

inline constexpr int kTitleCompareMax = 410;

// The hash of a title as stored in a title hash table.
int16_t title_hash(const char* title);
constexpr uint32_t title_offset_of(uint32_t header_word) {
  return (header_word & 0xFFFFF) | ((header_word & 0xC00000) >> 2);
}

int world_load_title_pool(int slot);
int world_load_name_table(int slot);
int world_load_name_pool(int slot);
int world_load_title_hashes(int slot);
void world_release_title_hashes(int slot);
int world_translate_titles(int slot);

uint32_t node_title_offset(int slot, uint32_t header_word);
void node_title_text(NodeId node, StrPool* pool, uint32_t offset, char* buffer, uint32_t size);
int32_t node_get_title(NodeId node, char* buffer, uint32_t size);
void node_get_name(NodeId node, char* buffer, uint32_t size);
NodeId node_find_by_title(int slot, const char* text, uint16_t excluded, int* unique);
using NodeTitleFn = int (*)(NodeId node, const char* title, void* arg);
NodeId node_walk_titles(NodeId node, int mode, NodeTitleFn fn, void* arg);
