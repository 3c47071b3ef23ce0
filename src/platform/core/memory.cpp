// Movable global memory over malloc, addressed through a handle table; see
// platform/win32/memory.h for the promises.
#include "platform/win32/memory.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define Q5W_ASAN 1
#endif
#endif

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
  bool watched = false;     // an address and size of it are kept against the watch epoch
};

// The blocks by id: id = generation << 22 | slot, slot 1 .. 2^22 - 1, every id below 0x80000000
// (ids with the top bit set name resources). Slots live in chunks that never move; freed slots
// are reused oldest first with the next generation, so a stale or forged id finds no block.
class BlockTable {
 public:
  static constexpr unsigned kIndexBits = 22;
  static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr uint32_t kMaxGeneration = 0x7FFFFFFFu >> kIndexBits;
  static constexpr unsigned kChunkBits = 12;
  static constexpr uint32_t kChunk = 1u << kChunkBits;

  uint32_t insert(const Block& b) {
    uint32_t slot;
    if (free_head_ < free_.size()) {
      slot = free_[free_head_++];
      if (free_head_ > 1024 && free_head_ * 2 > free_.size()) {
        free_.erase(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(free_head_));
        free_head_ = 0;
      }
    } else {
      if (used_ >= kIndexMask) return 0;
      slot = ++used_;
      if ((slot >> kChunkBits) >= chunks_.size()) chunks_.push_back(std::make_unique<Slot[]>(kChunk));
    }
    Slot& s = at(slot);
    s.block = b;
    s.live = true;
    ++count_;
    return (s.generation << kIndexBits) | slot;
  }

  Block* lookup(uint32_t id) {
    const uint32_t slot = id & kIndexMask;
    if (slot == 0 || slot > used_ || id > 0x7FFFFFFFu) return nullptr;
    Slot& s = at(slot);
    return s.live && s.generation == (id >> kIndexBits) ? &s.block : nullptr;
  }

  void remove(uint32_t id) {
    Slot& s = at(id & kIndexMask);
    s.live = false;
    s.block = Block{};
    s.generation = s.generation + 1 > kMaxGeneration ? 0 : s.generation + 1;
    free_.push_back(id & kIndexMask);
    --count_;
  }

  size_t size() const { return count_; }

  template <class F>
  void for_each(F&& f) {
    for (uint32_t slot = 1; slot <= used_; ++slot) {
      Slot& s = at(slot);
      if (s.live) f((s.generation << kIndexBits) | slot, s.block);
    }
  }

 private:
  struct Slot {
    Block block;
    uint32_t generation = 0;
    bool live = false;
  };
  Slot& at(uint32_t slot) { return chunks_[slot >> kChunkBits][slot & (kChunk - 1)]; }

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::vector<uint32_t> free_;  // freed slots, oldest first from free_head_
  size_t free_head_ = 0;
  uint32_t used_ = 0;           // slots handed out so far (1 .. used_)
  size_t count_ = 0;
};

// Block starts by address, for GlobalHandle: an open-addressed table for starts, and a sorted
// list of (start, id) for addresses inside a block, built again only when asked for after blocks
// came or went.
class AddressIndex {
 public:
  void add(uintptr_t a, uint32_t id) {
    if ((count_ + 1) * 2 > keys_.size()) grow();
    size_t i = home(a);
    while (keys_[i]) i = (i + 1) & (keys_.size() - 1);
    keys_[i] = a;
    ids_[i] = id;
    ++count_;
    sorted_valid_ = false;
  }
  void erase(uintptr_t a) {
    if (keys_.empty()) return;
    const size_t mask = keys_.size() - 1;
    size_t i = home(a);
    while (keys_[i] && keys_[i] != a) i = (i + 1) & mask;
    if (!keys_[i]) return;
    // Backward-shift deletion keeps every probe run unbroken.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; keys_[j]; j = (j + 1) & mask) {
      const size_t h = home(keys_[j]);
      if (((j - h) & mask) >= ((j - hole) & mask)) {
        keys_[hole] = keys_[j];
        ids_[hole] = ids_[j];
        hole = j;
      }
    }
    keys_[hole] = 0;
    --count_;
    sorted_valid_ = false;
  }
  uint32_t exact(uintptr_t a) const {
    if (keys_.empty()) return 0;
    for (size_t i = home(a); keys_[i]; i = (i + 1) & (keys_.size() - 1))
      if (keys_[i] == a) return ids_[i];
    return 0;
  }
  // The id of the block starting at or below `a` with the nearest start; 0 when none.
  uint32_t at_or_below(uintptr_t a) {
    if (!sorted_valid_) {
      sorted_.clear();
      for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i]) sorted_.emplace_back(keys_[i], ids_[i]);
      std::sort(sorted_.begin(), sorted_.end());
      sorted_valid_ = true;
    }
    auto it = std::upper_bound(sorted_.begin(), sorted_.end(), std::make_pair(a, ~0u));
    if (it == sorted_.begin()) return 0;
    return std::prev(it)->second;
  }

 private:
  size_t home(uintptr_t a) const { return static_cast<size_t>((a >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (keys_.size() - 1); }
  void grow() {
    std::vector<uintptr_t> keys = std::move(keys_);
    std::vector<uint32_t> ids = std::move(ids_);
    const size_t n = keys.empty() ? 1024 : keys.size() * 2;
    keys_.assign(n, 0);
    ids_.assign(n, 0);
    count_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i]) add(keys[i], ids[i]);
  }

  std::vector<uintptr_t> keys_;  // 0: empty
  std::vector<uint32_t> ids_;
  size_t count_ = 0;
  std::vector<std::pair<uintptr_t, uint32_t>> sorted_;
  bool sorted_valid_ = false;
};

struct Heap {
  BlockTable table;
  AddressIndex by_address;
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

// The slack between a block's size and its capacity is never the caller's: under the address
// sanitizer it is poisoned, so that a read or write past the size asked for is reported.
void slack_hide(const Block& b) {
#ifdef Q5W_ASAN
  if (b.address && b.capacity > b.size) ASAN_POISON_MEMORY_REGION(b.address + b.size, b.capacity - b.size);
#else
  (void)b;
#endif
}
void slack_show(const Block& b) {
#ifdef Q5W_ASAN
  if (b.address && b.capacity) ASAN_UNPOISON_MEMORY_REGION(b.address, b.capacity);
#else
  (void)b;
#endif
}

void forget_address(Block& b) {
  if (b.address) heap().by_address.erase(reinterpret_cast<uintptr_t>(b.address));
}

void remember_address(Block& b, uint32_t id) {
  if (b.address) heap().by_address.add(reinterpret_cast<uintptr_t>(b.address), id);
}

void release_storage(Block& b) {
  forget_address(b);
  slack_show(b);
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
  slack_hide(b);
  return true;
}

Block* block_of(HGLOBAL h) { return heap().table.lookup(h.id); }

// A watched block is about to be resized, discarded, reloaded or freed: every view kept of any
// watched block is to be taken again.
void end_watch(Block& b) {
  if (!b.watched) return;
  b.watched = false;
  ++g_global_watch_epoch;
}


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
  end_watch(*b);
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
    slack_hide(*b);
    return mem;
  }

  if (b->discarded) {
    if (!fresh_storage(*b, mem.id, bytes, zero)) return HGLOBAL();
    return mem;
  }

  size_t old = b->size;
  if (bytes <= b->capacity) {
    slack_show(*b);
    if (zero && bytes > old) std::memset(b->address + old, 0, bytes - old);
    b->size = bytes;
    slack_hide(*b);
    return mem;
  }
  if (!may_move) return HGLOBAL();
  size_t cap = capacity_for(bytes);
  if (!within_limit(b->capacity, cap)) return HGLOBAL();
  forget_address(*b);
  slack_show(*b);
  char* p = static_cast<char*>(std::realloc(b->address, cap));
  if (!p) {
    slack_hide(*b);
    remember_address(*b, mem.id);
    return HGLOBAL();
  }
  heap().live_bytes += cap - b->capacity;
  b->address = p;
  b->capacity = cap;
  b->size = bytes;
  if (zero) std::memset(p + old, 0, bytes - old);
  remember_address(*b, mem.id);
  slack_hide(*b);
  return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!mem) return HGLOBAL();
  Block* b = block_of(mem);
  if (!b) return mem;
  end_watch(*b);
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
  uint32_t id = h.by_address.exact(a);
  if (!id) id = h.by_address.at_or_below(a);
  Block* b = id ? h.table.lookup(id) : nullptr;
  if (!b || !b->address) return HGLOBAL();
  uintptr_t start = reinterpret_cast<uintptr_t>(b->address);
  if (a - start >= b->capacity) return HGLOBAL();
  return HGLOBAL(id);
}

HGLOBAL GlobalDiscard(HGLOBAL mem) { return GlobalReAlloc(mem, 0, GMEM_MOVEABLE); }

void* global_block_address(HGLOBAL mem) {
  Block* b = block_of(mem);
  return b ? b->address : nullptr;
}

void* global_block_view(HGLOBAL mem, SIZE_T* size) {
  Block* b = block_of(mem);
  if (!b || b->discarded || !b->address) {
    *size = 0;
    return nullptr;
  }
  *size = b->size;
  return b->address;
}

uint64_t g_global_watch_epoch = 1;

void* global_block_watch(HGLOBAL mem, SIZE_T* size) {
  Block* b = block_of(mem);
  if (!b || b->discarded || !b->address) {
    *size = 0;
    return nullptr;
  }
  b->watched = true;
  *size = b->size;
  return b->address;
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
