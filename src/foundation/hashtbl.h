// Hash tables and symbol blocks: two hashed indexes keyed by names that their users hold.
//
// Owns: the string hash (`hash_string`, h = rotr32(h, 8) xor the sign-extended byte), the
// open-addressing `HashTbl` of 16-bit values with double hashing, and the `SymBlock` class with
// its stored block: a 24-byte header {magic 0x53594D31, entries in use, entries allocated,
// modulus m, names, data size d} then entries of d + 14 bytes {u16 flags (1 name, 2 successor),
// u32 successor, u32 id, u32 id map, d data bytes}; little-endian.
// Promises:
//  - probing visits each slot at most once: an insert into a full table fails and a lookup of
//    an absent name in a full table ends with 0;
//  - an adopted symbol block is trusted only as far as its real size and its own header agree:
//    chains are followed at most once round the entries, every entry number and id is checked
//    against the entries the block holds, and a block whose header cannot describe it reads as
//    empty (finding fails, adding reports out of memory);
//  - out of memory leaves a symbol block valid and unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memhandle.h"

uint32_t hash_string(const char* name);
uint32_t hash_string_nocase(const char* name);

// ---- HashTbl ---------------------------------------------------------------------------------
// match(name, value, user) is non-zero when the entry numbered `value` carries `name`.
using HashMatchFn = int (*)(const char* name, uint16_t value, void* user);

struct HashTbl {
  MemHandle block;  // `size` u16 slots
  int32_t size;
};

uint32_t prime_at_most(uint32_t n);
uint32_t hashtbl_size_for(uint32_t n);
[[nodiscard]] bool hashtbl_init(HashTbl* t, uint32_t n);
[[nodiscard]] bool hashtbl_init_from(HashTbl* t, MemHandle stored, uint32_t byte_size);
void hashtbl_free(HashTbl* t);
int hashtbl_set_discardable(HashTbl* t, bool on);
bool hashtbl_is_discarded(const HashTbl* t);
// False when the table has no free slot left (or no storage).
bool hashtbl_insert(HashTbl* t, const char* name, uint16_t value);
uint16_t hashtbl_lookup(const HashTbl* t, const char* name, HashMatchFn match, void* user);
constexpr uint32_t hashtbl_slot_bytes(uint32_t n) { return 2 * n; }
constexpr uint32_t hashtbl_byte_slots(uint32_t n) { return n / 2; }

// ---- SymBlock --------------------------------------------------------------------------------
inline constexpr uint32_t kSymBlockMagic = 0x53594D31;
inline constexpr uint32_t kSymBlockHeader = 24;
inline constexpr uint32_t kSymEntryHeader = 14;

// match(name, value, d, user): value is the entry's data (the byte, u16 or u32 for d = 1, 2, 4;
// the data's address otherwise; 0 for d = 0). Non-zero when the entry carries `name`.
using SymMatchFn = int (*)(const char* name, uintptr_t value, uint32_t d, void* user);

class SymBlock {
 public:
  virtual ~SymBlock() = default;
  // The head entry for a name: its hash (case flag non-zero: exact; 0: ignoring ASCII case)
  // modulo the modulus. Subclasses with other keys hash differently.
  virtual uint32_t symblock_hash(const char* name, int case_flag) const;

  MemHandle block{};
  int32_t data_size = 0;
  int32_t modulus = 0;  // the requested capacity before the block exists, the modulus after
  void* user = nullptr;
  SymMatchFn match = nullptr;
};

void symblock_init(SymBlock* s, uint16_t data_size, int32_t capacity, void* user, SymMatchFn match);
void symblock_free(SymBlock* s);
// data: the value itself when d is 1, 2 or 4, otherwise the address of d bytes.
int symblock_add(SymBlock* s, const char* name, uintptr_t data, int case_flag, uint32_t* id_out);
bool symblock_find(SymBlock* s, const char* name, int case_flag, uint32_t* id_out);
// Adds a name the caller knows is not in the block (no lookup first). `tails` (or null) holds
// the last entry of each hash chain for this block; the caller keeps it with the block and
// clears it whenever the block is replaced, and adding then takes constant time.
int symblock_add_new(SymBlock* s, const char* name, uintptr_t data, int case_flag, std::vector<uint32_t>* tails,
                     uint32_t* id_out);
uint32_t symblock_hash(const SymBlock* s, const char* name, int case_flag);
bool symblock_data_size(SymBlock* s, uint32_t id, uint32_t* size_out);
bool symblock_get_data(SymBlock* s, uint32_t id, void* dest, uint32_t* size_out);
bool symblock_adopt(SymBlock* s, MemHandle block, uint32_t ignored);
bool symblock_detach(SymBlock* s, MemHandle* block_out, uint32_t* size_out);
// Number of names the block holds (0 without a block).
uint32_t symblock_name_count(SymBlock* s);
