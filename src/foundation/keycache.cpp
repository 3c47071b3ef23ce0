// Key caches (see keycache.h).
#include "foundation/keycache.h"

#include "foundation/le_bytes.h"

namespace {

// Being neither 1, 2 nor 4, this size makes the symbol block pass entry data by address, which
// `key_matches` and `keycache_put` rely on.
constexpr uint16_t kEntryData = 20;  // the key, then the answer

// Compares all 16 bytes, because a key may contain zero bytes and is no C string.
int key_matches(const char* key, uintptr_t data, uint32_t d, void*) {
  return d == kEntryData && std::memcmp(key, reinterpret_cast<const void*>(data), 16) == 0;
}

}  // namespace

CacheKey::CacheKey(int32_t a, int32_t b, int32_t c, int32_t d) {
  le::put32(bytes, uint32_t(a));
  le::put32(bytes + 4, uint32_t(b));
  le::put32(bytes + 8, uint32_t(c));
  le::put32(bytes + 12, uint32_t(d));
}

KeyCache::KeyCache() { symblock_init(this, kEntryData, kKeyCacheEntries, nullptr, key_matches); }

KeyCache::~KeyCache() { symblock_free(this); }

uint32_t keycache_hash(const uint8_t key[16]) {
  uint32_t h = 0;
  // Zero bytes still rotate: the bytes 1, 0 give 1, then 0x01000000. A byte of 0x80 or more also
  // flips the upper 24 bits.
  for (int i = 0; i < 16; ++i) h = ((h >> 8) | (h << 24)) ^ uint32_t(int32_t(int8_t(key[i])));
  return h;
}

uint32_t KeyCache::symblock_hash(const char* key, int) const {
  const uint32_t h = keycache_hash(reinterpret_cast<const uint8_t*>(key));
  // The test avoids a division by zero.
  return modulus > 0 ? h % uint32_t(modulus) : 0;
}

// `*answer` is written only on a hit.
bool keycache_find(KeyCache* c, const CacheKey& key, int32_t* answer) {
  if (!c->block) return false;
  uint32_t id = 0;
  if (!symblock_find(c, reinterpret_cast<const char*>(key.bytes), 1, &id)) return false;
  uint8_t data[kEntryData];
  if (!symblock_get_data(c, id, data, nullptr)) return false;
  *answer = int32_t(le::u32(data + 16));
  return true;
}

void keycache_put(KeyCache* c, const CacheKey& key, int32_t answer) {
  // The check precedes the add, so with 16384 keys held the cache is emptied and this key starts
  // the new one.
  if (symblock_name_count(c) >= kKeyCacheMax) keycache_clear(c);
  uint8_t data[kEntryData];
  std::memcpy(data, key.bytes, 16);
  le::put32(data + 16, uint32_t(answer));
  uint32_t id = 0;
  if (symblock_add(c, reinterpret_cast<const char*>(key.bytes), reinterpret_cast<uintptr_t>(data), 1, &id) != 0)
    keycache_clear(c);  // out of memory: the cache forgets rather than fails
}

void keycache_clear(KeyCache* c) {
  // The old block is freed first, while `block` still refers to it; the set-up then restores the
  // starting capacity.
  symblock_free(c);
  symblock_init(c, kEntryData, kKeyCacheEntries, nullptr, key_matches);
}

uint32_t keycache_count(KeyCache* c) { return symblock_name_count(c); }
