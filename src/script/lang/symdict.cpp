// Symbol dictionary; see symdict.h for the promises.
#include "script/lang/symdict.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/le_bytes.h"
#include "platform/win32/text.h"

namespace {

SymbolDictionary* g_dict = nullptr;
uint32_t g_serial = 1;
void next_serial() {
  if (++g_serial == 0) g_serial = 1;
}

bool ident_start(unsigned char c) { return c == '_' || IsCharAlphaA(static_cast<CHAR>(c)); }
bool ident_char(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// The key of a name in the dictionary's lookup map: its bytes lowered as the case-blind
// comparison lowers them, so that names equal ignoring case have one key.
std::string folded(const char* name) {
  std::string key(name);
  if (!key.empty()) CharLowerBuffA(key.data(), DWORD(key.size()));
  return key;
}

// The whole name stored at a pool offset.
std::string pool_name(SymbolDictionary* d, uint32_t offset) {
  std::string name(256, '\0');
  for (;;) {
    strpool_get(&d->pool, offset, name.data(), uint32_t(name.size()));
    const size_t n = std::strlen(name.c_str());
    if (n + 1 < name.size() || name.size() >= (1u << 30)) {
      name.resize(n);
      return name;
    }
    name.assign(name.size() * 2, '\0');
  }
}

// The lookup map for the block as it is now (after the block was attached).
void rebuild_numbers(SymbolDictionary* d) {
  d->numbers.clear();
  d->chain_tails.clear();
  const uint32_t count = symblock_name_count(&d->block);
  for (uint32_t id = 1; id <= count; ++id) {
    uint32_t offset = 0;
    if (!symblock_get_data(&d->block, id, &offset, nullptr)) continue;
    const std::string name = pool_name(d, offset);
    if (!name.empty()) d->numbers.emplace(folded(name.c_str()), int32_t(id));  // the first of equal names
  }
  d->numbers_current = true;
}

}  // namespace

SymbolDictionary::~SymbolDictionary() {
  symblock_free(&block);
  strpool_free(&pool);
}

int symdict_init(SymbolDictionary* d) {
  if (d == g_dict) next_serial();
  symblock_init(&d->block, 4, kSymDictInitialEntries, d, symdict_match);
  d->numbers.clear();
  d->chain_tails.clear();
  d->numbers_current = true;
  return strpool_init(&d->pool, MemHandle{}) ? 0 : kErrOutOfMemory;
}

int symdict_match(const char* name, uintptr_t value, uint32_t, void* user) {
  auto* d = static_cast<SymbolDictionary*>(user);
  // Read one byte more than the name: a longer stored name then differs, and a name beyond
  // 255 characters still finds its own entry instead of adding a copy at every lookup.
  size_t n = std::strlen(name);
  char local[kSymbolNameMax + 2];
  std::string heap;
  char* stored = local;
  if (n + 2 > sizeof local) {
    heap.resize(n + 2);
    stored = heap.data();
  }
  strpool_get(&d->pool, static_cast<uint32_t>(value), stored, static_cast<uint32_t>(n + 2));
  return stored[0] && lstrcmpiA(name, stored) == 0 ? 1 : 0;
}

int32_t symdict_find(SymbolDictionary* d, const char* name) {
  if (!d || !name || !*name) return 0;
  if (!d->numbers_current) rebuild_numbers(d);
  auto it = d->numbers.find(folded(name));
  return it == d->numbers.end() ? 0 : it->second;
}

int32_t symdict_find_or_add(SymbolDictionary* d, const char* name) {
  if (!d || !name || !*name) return 0;
  if (int32_t n = symdict_find(d, name)) return n;
  uint32_t offset = strpool_add(&d->pool, name, 0);
  if (offset == 0) return 0;
  uint32_t id = 0;
  if (symblock_add_new(&d->block, name, offset, 0, &d->chain_tails, &id) != 0) return 0;
  d->numbers.emplace(folded(name), static_cast<int32_t>(id));
  return static_cast<int32_t>(id);
}

int symdict_name(SymbolDictionary* d, int32_t number, char* buffer, int size) {
  if (size > 0) buffer[0] = 0;
  if (!d || number <= 0 || size <= 0) return 0;
  uint32_t offset = 0;
  if (!symblock_get_data(&d->block, static_cast<uint32_t>(number), &offset, nullptr)) return 0;
  strpool_get(&d->pool, offset, buffer, static_cast<uint32_t>(size));
  return 1;
}

bool symdict_detach(SymbolDictionary* d, MemHandle* block_out, uint32_t* block_size_out,
                    MemHandle* pool_out, uint32_t* pool_used_out) {
  if (block_out) *block_out = MemHandle{};
  if (block_size_out) *block_size_out = 0;
  if (pool_used_out) *pool_used_out = strpool_is_allocated(&d->pool) ? strpool_used(&d->pool) : 0;
  bool ok = symblock_detach(&d->block, block_out, block_size_out);
  d->numbers.clear();
  d->chain_tails.clear();
  d->numbers_current = true;
  MemHandle pool = strpool_detach(&d->pool);
  if (pool_out)
    *pool_out = pool;
  else
    mem_free_handle(pool);
  return ok;
}

bool symdict_attach(SymbolDictionary* d, MemHandle block, uint32_t block_size, MemHandle pool) {
  // Entries must carry 4-byte pool offsets, as the dictionary's own do.
  const auto* b = mem_addr_as<uint8_t>(block);
  if (!b || mem_handle_size(block) < kSymBlockHeader || le::u32(b + 20) != 4) return false;
  if (!symblock_adopt(&d->block, block, block_size)) return false;
  if (d == g_dict) next_serial();
  d->numbers_current = false;  // rebuilt from the adopted block at the next lookup
  d->chain_tails.clear();
  if (d->pool.block != pool) strpool_free(&d->pool);
  strpool_init_on(&d->pool, pool);
  return true;
}

uint32_t symbol_ident_length(const char* name) {
  if (!name) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  if (!ident_start(p[0])) return 0;
  uint32_t n = 1;
  while (p[n] && ident_char(p[n])) ++n;
  return n;
}

int symdict_create() {
  if (g_dict) return 0;
  auto* d = new (std::nothrow) SymbolDictionary();
  if (!d) return kErrOutOfMemory;
  if (symdict_init(d) != 0) {
    delete d;
    return kErrOutOfMemory;
  }
  g_dict = d;
  next_serial();
  return 0;
}

void symdict_term() {
  delete g_dict;
  g_dict = nullptr;
  next_serial();
}

uint32_t symbol_numbers_serial() { return g_serial; }

SymbolDictionary* symdict_global() { return g_dict; }

int32_t symbol_from_name(const char* name, int cut) {
  if (!g_dict || !name) return 0;
  if (!cut) return symdict_find_or_add(g_dict, name);
  uint32_t n = symbol_ident_length(name);
  if (n == 0) return 0;
  std::string part(name, n);
  return symdict_find_or_add(g_dict, part.c_str());
}

int symbol_name(int32_t number, char* buf, int size) {
  if (!g_dict) {
    if (size > 0) buf[0] = 0;
    return 0;
  }
  return symdict_name(g_dict, number, buf, size);
}
