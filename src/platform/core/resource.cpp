// Finding and loading the program's compiled-in resources; see platform/win32/resource.h.
// An HRSRC is the entry's index + 1; a loaded resource is an HGLOBAL with the top bit set (memory
// block ids never have it), so resource handles and memory handles cannot be mistaken.
#include "platform/win32/resource.h"

#include <cstring>
#include <string>

#include "platform/core/resource_data.h"
#include "platform/win32/memory.h"

namespace {

constexpr uint32_t kProgramInstance = 0x00400000u;
constexpr uint32_t kLoadedTag = 0x80000000u;

// A null handle stands for the program itself, as in Win32, so both spellings reach the same
// tables.
bool is_program(HMODULE m) { return !m || m.id == kProgramInstance; }

// A type or name as given: a number, or a string ("#123" is the number 123).
struct Key {
  bool numeric = false;
  uint32_t id = 0;
  std::string name;  // upper case
  bool valid = true;
};

Key key_of(LPCSTR p) {
  Key k;
  if (IS_INTRESOURCE(p)) {
    k.numeric = true;
    k.id = uint32_t(reinterpret_cast<uintptr_t>(p));
    return k;
  }
  if (p[0] == '#') {
    k.numeric = true;
    uint32_t v = 0;
    const char* s = p + 1;
    if (!*s) k.valid = false;
    for (; *s; ++s) {
      // The range test runs before the multiplication, so v is at most 65535 there and the result
      // at most 655359, which fits. "#123" goes 0, 1, 12, 123.
      if (*s < '0' || *s > '9' || v > 0xFFFF) {
        k.valid = false;
        break;
      }
      v = v * 10 + uint32_t(*s - '0');
    }
    k.id = v;
    return k;
  }
  for (const char* s = p; *s; ++s) k.name += (*s >= 'a' && *s <= 'z') ? char(*s - 32) : *s;
  return k;
}

bool matches(const Key& k, uint32_t id, const char* name) {
  // The name pointer tells which kind the entry is, so a numeric key skips string entries, whose
  // number means nothing.
  if (k.numeric) return name == nullptr && id == k.id;
  return name != nullptr && k.name == name;
}

const q5w_res::ResourceEntry* entry_of(HRSRC r) {
  // Handle 0 means not found and the last valid handle equals kResourceCount, so both ends are
  // tested before 1 is subtracted.
  if (r.id == 0 || r.id > q5w_res::kResourceCount) return nullptr;
  return &q5w_res::kResources[r.id - 1];
}

}  // namespace

HINSTANCE platform_program_instance() { return HINSTANCE(kProgramInstance); }

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!is_program(module) || !name || !type) return HRSRC();
  Key t = key_of(type), n = key_of(name);
  if (!t.valid || !n.valid) return HRSRC();
  for (size_t i = 0; i < q5w_res::kResourceCount; ++i) {
    const q5w_res::ResourceEntry& e = q5w_res::kResources[i];
    if (matches(t, e.type_id, e.type_name) && matches(n, e.name_id, e.name_name)) return HRSRC(uint32_t(i + 1));
  }
  return HRSRC();
}

HGLOBAL LoadResource(HMODULE module, HRSRC res) {
  if (!is_program(module) || !entry_of(res)) return HGLOBAL();
  // No data is copied: handle 3 becomes 0x80000003, and LockResource clears the tag to get back to
  // table index 2.
  return HGLOBAL(kLoadedTag | res.id);
}

LPVOID LockResource(HGLOBAL loaded) {
  if (!(loaded.id & kLoadedTag)) return global_block_address(loaded);
  const q5w_res::ResourceEntry* e = entry_of(HRSRC(loaded.id & ~kLoadedTag));
  return e ? const_cast<unsigned char*>(e->data) : nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC res) {
  const q5w_res::ResourceEntry* e = is_program(module) ? entry_of(res) : nullptr;
  return e ? e->size : 0;
}

// The data lives in static tables, so there is nothing to release; Win32 defines FALSE as success
// here.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!is_program(instance)) return 0;
  size_t lo = 0, hi = q5w_res::kStringCount;
  // Finds the first entry whose id is not below the wanted one, which relies on kStrings being
  // sorted by id. lo may end at kStringCount, so that is tested before the entry is read.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (q5w_res::kStrings[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == q5w_res::kStringCount || q5w_res::kStrings[lo].id != id) return 0;
  const q5w_res::StringEntry& s = q5w_res::kStrings[lo];
  // One byte is kept for the terminator: with size 5, a text of 8 bytes is cut to 4 and 4 is
  // returned.
  size_t n = s.length < size_t(size - 1) ? s.length : size_t(size - 1);
  std::memcpy(buffer, s.text, n);
  buffer[n] = 0;
  return int(n);
}
