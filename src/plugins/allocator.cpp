// The runtime's block allocator: zero-filled blocks cut into chunks, each with a header word
// (positive: free, that many bytes; negative: used). Requests at or above the threshold go to the
// system directly. Chunk headers take 8 bytes so every address given out is 8-byte aligned (the
// objects hold pointers); free chunks merge forwards, lazily, while allocating.
#include "plugins/runtime.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace plux {

namespace {

// Hands out zeroed memory from a linked list of blocks, or straight from calloc for large requests
// and as a last resort. An allocation rounds the size up, tries the rover (the free chunk last cut
// from), then walks the blocks, then adds a new block. Freeing flips the sign of a chunk header or
// drops a direct request; joining free neighbours waits for try_chunk. A block's free byte count
// must follow each sign change, because scan_block relies on it. Nothing here takes a lock, so
// calls on one allocator must not overlap.
constexpr uint32_t kHeader = 8;
constexpr uint32_t kBlockHeader = 16;

struct Block {
  Block* next;
  int32_t size;
  int32_t free_bytes;  // in its free chunks: a block with less than a request holds is passed over
};
// Chunks start at block offset 16 and the first address at 24, so the 8-byte alignment depends on
// this size staying a multiple of 8.
static_assert(sizeof(Block) == kBlockHeader);

int32_t& header(uint8_t* chunk) { return *reinterpret_cast<int32_t*>(chunk); }

VuxResult not_implemented() { return VUX_E_NOT_IMPLEMENTED; }
using AnyOp = VuxResult (*)();
struct DefaultTable {
  AnyOp slots[29];
};
constexpr DefaultTable make_default() {
  DefaultTable t{};
  for (auto& s : t.slots) s = not_implemented;
  return t;
}
constexpr DefaultTable kDefaultInterface = make_default();

}  // namespace

struct Allocator : VuxAllocator {
  int32_t refs;
  Block* head;
  // Null, or the start of a free chunk: allocator_alloc reads a chunk header through it without
  // any other check.
  uint8_t* rover;
  uint8_t* rover_end;
  Block* rover_block;
  int32_t block_size;
  int32_t threshold;
  std::unordered_map<void*, uint32_t>* direct;  // requests served by the system, still live
};

namespace {

VuxResult a_query(VuxUnknown*, const VuxGuid*, void** out) {
  if (out) *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t a_addref(VuxUnknown* a) { return allocator_addref(static_cast<Allocator*>(reinterpret_cast<VuxAllocator*>(a))); }
uint32_t a_release(VuxUnknown* a) { return allocator_release(static_cast<Allocator*>(reinterpret_cast<VuxAllocator*>(a))); }
void* a_alloc(VuxAllocator* a, uint32_t n) { return allocator_alloc(static_cast<Allocator*>(a), n); }
void a_free(VuxAllocator* a, void* p) { allocator_free(static_cast<Allocator*>(a), p); }
constexpr VuxAllocatorOps kOps = {a_query, a_addref, a_release, a_alloc, a_free};

void* direct_alloc(Allocator* a, uint32_t need) {
  uint8_t* p = static_cast<uint8_t*>(std::calloc(1, need));
  if (!p) return nullptr;
  try {
    // The key is the address handed out, so allocator_free can look it up as it comes; the value
    // is the rounded size without the header. The insertion may throw, and then the memory goes
    // back.
    a->direct->emplace(p + kHeader, need - kHeader);
  } catch (...) {
    std::free(p);
    return nullptr;
  }
  header(p) = 0;
  return p + kHeader;
}

// Tries the free chunk at c of block b: the address when it serves need bytes, else null.
uint8_t* try_chunk(Allocator* a, Block* b, uint8_t* c, uint32_t need) {
  uint8_t* end = reinterpret_cast<uint8_t*>(b) + b->size;
  int32_t size = header(c);
  while (c + size < end && header(c + size) > 0) size += header(c + size);
  // The joined size is written back even if the request then fails: scan_block steps on by this
  // header and so passes over the chunks just absorbed.
  header(c) = size;
  // The rover stays where it is unless it is the chunk tried or was merged into it.
  if (a->rover >= c && a->rover < c + size) a->rover = nullptr;
  if (static_cast<uint32_t>(size) < need) return nullptr;
  // Sizes are multiples of 8, so this means an exact fit: the chunk is used whole, as nothing is
  // left to carry a header.
  if (static_cast<uint32_t>(size) < need + 8) {
    header(c) = -size;
    b->free_bytes -= size;
    return c;
  }
  // The used part is cut from the tail, so the free rest keeps its start. In a new 65536-byte
  // block the free chunk has 65520 bytes; a request for 100 needs 112, leaves 65408 free and puts
  // the used header at block offset 65424.
  header(c) = size - static_cast<int32_t>(need);
  b->free_bytes -= static_cast<int32_t>(need);
  a->rover = c;
  a->rover_end = end;
  a->rover_block = b;
  uint8_t* used = c + size - need;
  header(used) = -static_cast<int32_t>(need);
  return used;
}

uint8_t* scan_block(Allocator* a, Block* b, uint32_t need) {
  // The count is a sum over free chunks: too small rules the block out, but large enough does not
  // promise a single chunk that fits.
  if (b->free_bytes < static_cast<int32_t>(need)) return nullptr;
  uint8_t* start = reinterpret_cast<uint8_t*>(b) + kBlockHeader;
  uint8_t* end = reinterpret_cast<uint8_t*>(b) + b->size;
  for (uint8_t* c = start; c + kHeader <= end;) {
    int32_t h = header(c);
    // A zero header would not move c on, and the walk would not end.
    if (h == 0) break;
    if (h > 0) {
      if (uint8_t* got = try_chunk(a, b, c, need)) return got;
      c += header(c);
    } else {
      c += -h;
    }
  }
  return nullptr;
}

}  // namespace

bool guid_equal(const VuxGuid& a, const VuxGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool guid_is_null(const VuxGuid& g) {
  static constexpr VuxGuid zero{};
  return guid_equal(g, zero);
}
std::string guid_text(const VuxGuid& g) {
  char buf[40];
  // The text takes 38 characters and a terminator, which fits the 40 bytes.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

Allocator* allocator_new(int32_t block_size, int32_t threshold) {
  if (block_size <= 0) block_size = 65536;
  if (threshold <= 0) threshold = 4096;
  // With the default block this caps the threshold at 65512, so that a need below it still fits a
  // new block.
  if (threshold > block_size - static_cast<int32_t>(kBlockHeader + kHeader))
    threshold = block_size - static_cast<int32_t>(kBlockHeader + kHeader);
  void* mem = std::calloc(1, sizeof(Allocator));
  if (!mem) return nullptr;
  // Value initialisation leaves head and rover null. The memory is from calloc, so it must end
  // with a destructor call and std::free, not delete.
  Allocator* a = new (mem) Allocator();
  a->direct = new (std::nothrow) std::unordered_map<void*, uint32_t>();
  if (!a->direct) {
    std::free(mem);
    return nullptr;
  }
  a->ops = &kOps;
  a->magic = VUX_ALLOCATOR_MAGIC;
  a->refs = 1;
  a->block_size = block_size & ~7;
  a->threshold = threshold;
  return a;
}

void* allocator_alloc(Allocator* a, uint32_t n) {
  // The limit keeps need within int32_t: n of 0x7FFFFFF0 gives 0x7FFFFFF8, which can still be
  // negated for a used header.
  if (!a || n > 0x7FFFFFF0u) return nullptr;
  uint32_t need = ((n + 7) & ~7u) + kHeader;
  uint8_t* got = nullptr;
  if (need >= static_cast<uint32_t>(a->threshold)) {
    if (void* p = direct_alloc(a, need)) return p;
  }
  // A new block's chunk is block_size - 16 bytes; the strict comparison leaves at least 8 of them
  // over, so try_chunk splits it.
  if (need < static_cast<uint32_t>(a->block_size) - kBlockHeader) {
    if (a->rover && header(a->rover) >= static_cast<int32_t>(need)) got = try_chunk(a, a->rover_block, a->rover, need);
    for (Block* b = a->head; !got && b; b = b->next) got = scan_block(a, b, need);
    if (!got) {
      Block* b = static_cast<Block*>(std::calloc(1, a->block_size));
      if (b) {
        b->size = a->block_size;
        b->next = a->head;
        a->head = b;
        uint8_t* c = reinterpret_cast<uint8_t*>(b) + kBlockHeader;
        header(c) = a->block_size - static_cast<int32_t>(kBlockHeader);
        b->free_bytes = header(c);
        got = try_chunk(a, b, c, need);
      }
    }
  }
  if (!got) return direct_alloc(a, need);
  // A chunk may hold the contents of an earlier use; direct memory is already zeroed by calloc.
  std::memset(got + kHeader, 0, n);
  return got + kHeader;
}

void allocator_free(Allocator* a, void* p) {
  if (!a || !p) return;
  if (a->direct->erase(p)) {
    std::free(static_cast<uint8_t*>(p) - kHeader);
    return;
  }
  // Only an address this allocator gave out is taken back; anything else is ignored.
  auto* q = static_cast<uint8_t*>(p);
  for (Block* b = a->head; b; b = b->next) {
    auto* start = reinterpret_cast<uint8_t*>(b);
    if (q < start + kBlockHeader + kHeader || q >= start + b->size) continue;
    uint8_t* c = q - kHeader;
    if (header(c) < 0) {
      // The whole chunk with its header returns to the count, mirroring try_chunk. The block
      // itself stays until the allocator ends.
      header(c) = -header(c);
      b->free_bytes += header(c);
    }
    return;
  }
}

bool allocator_owns(const Allocator* a, const void* p) {
  if (!a || !p) return false;
  auto* q = static_cast<const uint8_t*>(p);
  for (const Block* b = a->head; b; b = b->next) {
    auto* start = reinterpret_cast<const uint8_t*>(b);
    if (q >= start && q < start + b->size) return true;
  }
  return false;
}

// Gives the rounded size, so 104 for a request of 100. The walk runs header by header from the
// block start, so an address inside a chunk, or a free chunk, gives 0.
uint32_t allocator_size(const Allocator* a, const void* p) {
  if (!a || !p) return 0;
  if (auto it = a->direct->find(const_cast<void*>(p)); it != a->direct->end()) return it->second;
  auto* q = static_cast<const uint8_t*>(p);
  for (const Block* b = a->head; b; b = b->next) {
    auto* start = reinterpret_cast<const uint8_t*>(b) + kBlockHeader;
    auto* end = reinterpret_cast<const uint8_t*>(b) + b->size;
    if (q < start || q >= end) continue;
    for (const uint8_t* c = start; c + kHeader <= end;) {
      int32_t h = *reinterpret_cast<const int32_t*>(c);
      if (h == 0) return 0;
      if (c + kHeader == q) return h < 0 ? static_cast<uint32_t>(-h) - kHeader : 0;
      c += h < 0 ? -h : h;
    }
    return 0;
  }
  return 0;
}

char* allocator_strdup(Allocator* a, const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  if (n > 0x7FFFFFF0u) return nullptr;
  char* p = static_cast<char*>(allocator_alloc(a, static_cast<uint32_t>(n)));
  if (p) std::memcpy(p, text, n);
  return p;
}

VuxAllocator* allocator_iface(Allocator* a) { return a; }
Allocator* allocator_of(VuxAllocator* a) {
  // The address of kOps serves as the type check besides the magic, so the table must stay a
  // single object.
  return a && a->ops == &kOps && a->magic == VUX_ALLOCATOR_MAGIC ? static_cast<Allocator*>(a) : nullptr;
}

uint32_t allocator_addref(Allocator* a) { return static_cast<uint32_t>(++a->refs); }

uint32_t allocator_release(Allocator* a) {
  if (--a->refs > 0) return static_cast<uint32_t>(a->refs);
  for (Block* b = a->head; b;) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
  // Direct requests still live go with the allocator: every object made from it ends with it.
  for (auto& [p, n] : *a->direct) std::free(static_cast<uint8_t*>(p) - kHeader);
  delete a->direct;
  object_set_default_interface(a);
  a->~Allocator();
  std::free(a);
  return 0;
}

const void* default_interface() { return &kDefaultInterface; }
void object_set_default_interface(void* object) {
  *static_cast<const void**>(object) = &kDefaultInterface;
}

}  // namespace plux
