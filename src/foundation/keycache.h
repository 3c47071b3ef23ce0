// Key caches: small answers remembered under 16-byte keys, in a symbol block whose entries carry
// the key and a 32-bit answer, hashed over the key's bytes (h = rotr32(h, 8) xor the
// sign-extended byte, as the string hash does, modulo the block's modulus).
//
// Owns: `KeyCache` and its block (512 entries to start).
// Promises: a key finds only the answer stored under those exact 16 bytes; a cache that runs out
// of memory, or grows past kKeyCacheMax keys, forgets everything and answers "not cached" (a
// cache never fails its user); `keycache_clear` frees the block and the cache starts empty.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/hashtbl.h"

inline constexpr int32_t kKeyCacheEntries = 512;
inline constexpr uint32_t kKeyCacheMax = 16384;

struct CacheKey {
  uint8_t bytes[16] = {};
  // Four 32-bit parts, little-endian.
  CacheKey(int32_t a, int32_t b, int32_t c, int32_t d);
};

class KeyCache final : public SymBlock {
 public:
  KeyCache();
  ~KeyCache() override;
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;
  uint32_t symblock_hash(const char* key, int case_flag) const override;
};

uint32_t keycache_hash(const uint8_t key[16]);
// The answer stored under the key; false when none is.
bool keycache_find(KeyCache* c, const CacheKey& key, int32_t* answer);
// Remembers the answer (a key already present keeps its first answer).
void keycache_put(KeyCache* c, const CacheKey& key, int32_t answer);
void keycache_clear(KeyCache* c);
uint32_t keycache_count(KeyCache* c);
