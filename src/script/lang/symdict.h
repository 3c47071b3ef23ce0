// Symbol dictionary: the script language's interned names.
//
// Owns: `SymbolDictionary`, a map from names to symbol numbers and back that ignores case, and
// the one program-wide instance. Names live once each in a string pool; a symbol block (4 bytes
// of data per entry: the name's pool offset) indexes them by hash. Symbol numbers count from 1 in
// the order names are first seen (0 means no symbol); a name reads back as first written.
// Promises: #Done, #done and #DONE are one symbol; the storage of an instance can be handed out
// and attached again (a block must carry the signature and 4-byte entries), and attached
// storage is read only as far as its blocks really reach (a damaged one yields "no symbol",
// never a read outside it).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/hashtbl.h"
#include "foundation/strpool.h"
#include "script/lang/symbols_bridge.h"

class SymbolDictionary {
 public:
  SymbolDictionary() = default;
  SymbolDictionary(const SymbolDictionary&) = delete;
  SymbolDictionary& operator=(const SymbolDictionary&) = delete;
  virtual ~SymbolDictionary();

  SymBlock block;
  StrPool pool{};
  // Lookup aids kept in memory beside the block and rebuilt from it whenever it is replaced:
  // the case-folded names to their numbers, and the last entry of each hash chain, so that
  // finding and adding a name take constant time however many symbols there are.
  std::unordered_map<std::string, int32_t> numbers;
  std::vector<uint32_t> chain_tails;
  bool numbers_current = true;
};

inline constexpr int32_t kSymDictInitialEntries = 512;
inline constexpr uint32_t kSymbolNameMax = 255;  // names up to this length match without the heap

// Start-up step (early chain): creates the global instance when there is none; 0, or 8.
[[nodiscard]] int symdict_create();
// Shutdown step (the end of the chain): destroys the global instance.
void symdict_term();
SymbolDictionary* symdict_global();

[[nodiscard]] int symdict_init(SymbolDictionary* d);
int32_t symdict_find(SymbolDictionary* d, const char* name);
int32_t symdict_find_or_add(SymbolDictionary* d, const char* name);
int symdict_name(SymbolDictionary* d, int32_t number, char* buffer, int size);
int symdict_match(const char* name, uintptr_t value, uint32_t data_size, void* user);
bool symdict_detach(SymbolDictionary* d, MemHandle* block_out, uint32_t* block_size_out,
                    MemHandle* pool_out, uint32_t* pool_used_out);
bool symdict_attach(SymbolDictionary* d, MemHandle block, uint32_t block_size, MemHandle pool);
// Bytes of the identifier at the start of `name`: a letter or "_", then letters, digits, "_".
uint32_t symbol_ident_length(const char* name);
