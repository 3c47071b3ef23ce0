// Movable global memory over malloc, addressed through a handle table; see
// platform/win32/memory.h for the promises.
#include "platform/win32/memory.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/core/handle_table.h"

namespace {

// The largest block a 32-bit process could ever hold; larger requests fail at once.
constexpr size_t kMaxBlock = 0x7FFF0000u;

struct Block {
  char* address = nullptr;  // null while discarded
  size_t size = 0;          // bytes asked for
  size_t capacity = 0;      // bytes allocated (>= size, >= 1 while not discarded)
  uint32_t locks = 0;
  uint32_t flags = 0;       // GMEM_MOVEABLE | GMEM_DISCARDABLE
  bool discarded = false;
};

struct Heap {
  HandleTable<Block, 22, 0x7FFFFFFFu> table;  // ids with the top bit set name resources
  std::map<uintptr_t, uint32_t> by_address;  // block start -> id, for GlobalHandle
  size_t live_bytes = 0;
  size_t limit = 0;
};

Heap& heap() {
  static Heap* h = new Heap;  // never destroyed: blocks may be freed during static destruction
  return *h;
}

size_t capacity_for(size_t bytes) {
  // A little slack lets small locked blocks grow in place.
  size_t c = bytes < 16 ? 16 : (bytes + 15) & ~size_t(15);
  return c;
}

bool within_limit(size_t old_capacity, size_t new_capacity) {
  Heap& h = heap();
  if (h.limit == 0) return true;
  size_t after = h.live_bytes - old_capacity + new_capacity;
  return after <= h.limit;
}

void forget_address(Block& b) {
  if (b.address) heap().by_address.erase(reinterpret_cast<uintptr_t>(b.address));
}

void remember_address(Block& b, uint32_t id) {
  if (b.address) heap().by_address[reinterpret_cast<uintptr_t>(b.address)] = id;
}

void release_storage(Block& b) {
  forget_address(b);
  std::free(b.address);
  heap().live_bytes -= b.capacity;
  b.address = nullptr;
  b.capacity = 0;
}

// Gives a discarded (or empty) block fresh storage of `bytes`.
bool fresh_storage(Block& b, uint32_t id, size_t bytes, bool zero) {
  size_t cap = capacity_for(bytes);
  if (!within_limit(0, cap)) return false;
  char* p = static_cast<char*>(zero ? std::calloc(1, cap) : std::malloc(cap));
  if (!p) return false;
  b.address = p;
  b.capacity = cap;
  b.size = bytes;
  b.discarded = false;
  heap().live_bytes += cap;
  remember_address(b, id);
  return true;
}

Block* block_of(HGLOBAL h) { return heap().table.lookup(h.id); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > kMaxBlock) return HGLOBAL();
  Heap& h = heap();
  Block b;
  b.flags = flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE);
  if (!(b.flags & GMEM_MOVEABLE)) b.flags &= ~GMEM_DISCARDABLE;
  uint32_t id = h.table.insert(b);
  if (id == 0) return HGLOBAL();
  Block* blk = h.table.lookup(id);
  if (bytes == 0 && (flags & GMEM_MOVEABLE)) {
    blk->discarded = true;
    return HGLOBAL(id);
  }
  if (!fresh_storage(*blk, id, bytes, (flags & GMEM_ZEROINIT) != 0)) {
    h.table.remove(id);
    return HGLOBAL();
  }
  return HGLOBAL(id);
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  Block* b = block_of(mem);
  if (!b) return HGLOBAL();
  if (flags & GMEM_MODIFY) {
    if (flags & GMEM_MOVEABLE) b->flags |= GMEM_MOVEABLE;
    if (b->flags & GMEM_MOVEABLE) {
      if (flags & GMEM_DISCARDABLE)
        b->flags |= GMEM_DISCARDABLE;
      else
        b->flags &= ~GMEM_DISCARDABLE;
    }
    return mem;
  }
  if (bytes > kMaxBlock) return HGLOBAL();
  bool zero = (flags & GMEM_ZEROINIT) != 0;
  bool may_move = (flags & GMEM_MOVEABLE) || (b->locks == 0 && (b->flags & GMEM_MOVEABLE));

  if (bytes == 0) {
    if (flags & GMEM_MOVEABLE) {
      // Discard: only an unlocked movable block.
      if (b->locks != 0 || !(b->flags & GMEM_MOVEABLE)) return HGLOBAL();
      release_storage(*b);
      b->size = 0;
      b->discarded = true;
      return mem;
    }
    // Shrink to nothing, keeping the storage.
    if (b->discarded) return mem;
    b->size = 0;
    return mem;
  }

  if (b->discarded) {
    if (!fresh_storage(*b, mem.id, bytes, zero)) return HGLOBAL();
    return mem;
  }

  size_t old = b->size;
  if (bytes <= b->capacity) {
    if (zero && bytes > old) std::memset(b->address + old, 0, bytes - old);
    b->size = bytes;
    return mem;
  }
  if (!may_move) return HGLOBAL();
  size_t cap = capacity_for(bytes);
  if (!within_limit(b->capacity, cap)) return HGLOBAL();
  forget_address(*b);
  char* p = static_cast<char*>(std::realloc(b->address, cap));
  if (!p) {
    remember_address(*b, mem.id);
    return HGLOBAL();
  }
  heap().live_bytes += cap - b->capacity;
  b->address = p;
  b->capacity = cap;
  b->size = bytes;
  if (zero) std::memset(p + old, 0, bytes - old);
  remember_address(*b, mem.id);
  return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!mem) return HGLOBAL();
  Block* b = block_of(mem);
  if (!b) return mem;
  release_storage(*b);
  heap().table.remove(mem.id);
  return HGLOBAL();
}

LPVOID GlobalLock(HGLOBAL mem) {
  Block* b = block_of(mem);
  if (!b || b->discarded) return nullptr;
  if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
  return b->address;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Block* b = block_of(mem);
  if (!b || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks != 0;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  Block* b = block_of(mem);
  if (!b || b->discarded) return 0;
  return b->size;
}

UINT GlobalFlags(HGLOBAL mem) {
  Block* b = block_of(mem);
  if (!b) return GMEM_INVALID_HANDLE;
  UINT f = b->locks & GMEM_LOCKCOUNT;
  if (b->flags & GMEM_DISCARDABLE) f |= GMEM_DISCARDABLE;
  if (b->discarded) f |= GMEM_DISCARDED;
  return f;
}

HGLOBAL GlobalHandle(LPCVOID address) {
  if (!address) return HGLOBAL();
  Heap& h = heap();
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  auto it = h.by_address.upper_bound(a);
  if (it == h.by_address.begin()) return HGLOBAL();
  --it;
  Block* b = h.table.lookup(it->second);
  if (!b || !b->address) return HGLOBAL();
  uintptr_t start = reinterpret_cast<uintptr_t>(b->address);
  if (a - start >= b->capacity) return HGLOBAL();
  return HGLOBAL(it->second);
}

HGLOBAL GlobalDiscard(HGLOBAL mem) { return GlobalReAlloc(mem, 0, GMEM_MOVEABLE); }

void* global_block_address(HGLOBAL mem) {
  Block* b = block_of(mem);
  return b ? b->address : nullptr;
}

size_t global_block_count() { return heap().table.size(); }

void global_set_allocation_limit(size_t total_bytes) { heap().limit = total_bytes; }

namespace {

struct Figures {
  uint64_t total_phys, avail_phys, total_commit, avail_commit;
  uint32_t load;
};

Figures machine_figures() {
  Figures f{};
  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    f.total_phys = uint64_t(si.totalram) * unit;
    f.avail_phys = (uint64_t(si.freeram) + uint64_t(si.bufferram)) * unit;
    f.total_commit = f.total_phys + uint64_t(si.totalswap) * unit;
    f.avail_commit = f.avail_phys + uint64_t(si.freeswap) * unit;
  } else {
    long pages = sysconf(_SC_PHYS_PAGES), avail = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    f.total_phys = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    f.avail_phys = avail > 0 && page > 0 ? uint64_t(avail) * uint64_t(page) : 0;
    f.total_commit = f.total_phys;
    f.avail_commit = f.avail_phys;
  }
  if (f.avail_phys > f.total_phys) f.avail_phys = f.total_phys;
  f.load = f.total_phys ? uint32_t(100 - (f.avail_phys * 100) / f.total_phys) : 0;
  Heap& h = heap();
  if (h.limit) {
    uint64_t room = h.limit > h.live_bytes ? h.limit - h.live_bytes : 0;
    f.avail_commit = std::min<uint64_t>(f.avail_commit, room);
  }
  return f;
}

constexpr uint64_t kUserSpace32 = 0x7FFE0000u;  // the user address space of a 32-bit process

DWORD clamp32(uint64_t v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFFu : DWORD(v); }

}  // namespace

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  Figures f = machine_figures();
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = f.load;
  status->dwTotalPhys = clamp32(f.total_phys);
  status->dwAvailPhys = clamp32(f.avail_phys);
  status->dwTotalPageFile = clamp32(f.total_commit);
  status->dwAvailPageFile = clamp32(f.avail_commit);
  status->dwTotalVirtual = clamp32(kUserSpace32);
  status->dwAvailVirtual = clamp32(kUserSpace32 > heap().live_bytes ? kUserSpace32 - heap().live_bytes : 0);
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  Figures f = machine_figures();
  status->dwMemoryLoad = f.load;
  status->ullTotalPhys = f.total_phys;
  status->ullAvailPhys = f.avail_phys;
  status->ullTotalPageFile = f.total_commit;
  status->ullAvailPageFile = f.avail_commit;
  status->ullTotalVirtual = kUserSpace32;
  status->ullAvailVirtual = kUserSpace32 > heap().live_bytes ? kUserSpace32 - heap().live_bytes : 0;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}
