// The update-rectangle pool.
#include "presentation/display/rlist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "foundation/le_bytes.h"

namespace {

constexpr uint32_t kEntry = 18;
constexpr uint32_t kDefaultLimit = 65504;

struct Pool {
  uint8_t* p = nullptr;
  uint32_t capacity = 0;
  uint32_t next_free = 2;
  uint32_t limit = kDefaultLimit;
} g_pool;

// Areas that found no room in the pool and no chain to join: kept as one union until the update
// pass that frees the pool takes them (see rlist_take_lost).
bool g_lost = false;
RECT g_lost_union{0, 0, 0, 0};

bool live(uint32_t off) { return off >= 2 && off + kEntry <= g_pool.next_free; }
RECT get(uint32_t off) {
  if (!live(off)) return RECT{0, 0, 0, 0};
  const uint8_t* e = g_pool.p + off;
  return RECT{le::i32(e), le::i32(e + 4), le::i32(e + 8), le::i32(e + 12)};
}
void put(uint32_t off, const RECT& r) {
  if (!live(off)) return;
  uint8_t* e = g_pool.p + off;
  le::put32(e, uint32_t(r.left));
  le::put32(e + 4, uint32_t(r.top));
  le::put32(e + 8, uint32_t(r.right));
  le::put32(e + 12, uint32_t(r.bottom));
}
// An id from before the last pool reset (a holder that missed the pass) ends its chain.
uint16_t next_of(uint32_t off) { return live(off) ? le::u16(g_pool.p + off + 16) : 0; }
void set_next(uint32_t off, uint16_t n) {
  if (live(off)) le::put16(g_pool.p + off + 16, n);
}

// Reserves n consecutive entries; 0 when the pool cannot give them.
uint32_t reserve(uint32_t n) {
  uint32_t need = g_pool.next_free + kEntry * n;
  if (need >= 65536) return 0;
  if (need > g_pool.capacity) {
    uint32_t size = g_pool.capacity + ((need - g_pool.capacity) / 256) * 256 + 256;
    if (size >= g_pool.limit) {
      if (need > g_pool.limit) return 0;
      size = need;
    }
    auto* np = static_cast<uint8_t*>(std::realloc(g_pool.p, size));
    if (!np) return 0;
    // The new space is cleared so that no build ever reads what the allocator left there.
    std::memset(np + g_pool.capacity, 0, size - g_pool.capacity);
    g_pool.p = np;
    g_pool.capacity = size;
  }
  uint32_t at = g_pool.next_free;
  g_pool.next_free = need;
  return at;
}

RECT unite(const RECT& a, const RECT& b) {
  if (a.left >= a.right || a.top >= a.bottom) return b;
  if (b.left >= b.right || b.top >= b.bottom) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
bool overlaps_strict(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// Grows r by d on every side, held to the i32 range (a rectangle near the limits stays valid).
int32_t grow(int32_t v, int d) {
  const int64_t x = int64_t(v) + d;
  return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}
RECT inflate(const RECT& r, int d) { return RECT{grow(r.left, -d), grow(r.top, -d), grow(r.right, d), grow(r.bottom, d)}; }

// The most entries any chain can hold: a walk longer than this has met a loop.
uint32_t max_chain() { return g_pool.next_free / kEntry + 1; }
// Whether `entry` is on the chain that starts at `list`.
bool on_chain(uint32_t list, uint32_t entry) {
  uint32_t steps = max_chain();
  for (uint32_t e = list; e && steps; e = next_of(e), --steps) {
    if (e == entry) return true;
  }
  return false;
}

}  // namespace

bool rlist_take_lost(RECT* out) {
  if (!g_lost) return false;
  *out = g_lost_union;
  g_lost = false;
  g_lost_union = RECT{0, 0, 0, 0};
  return true;
}

void rlist_set_pool_limit(uint32_t bytes) { g_pool.limit = bytes ? bytes : kDefaultLimit; }

RListId rlist_add_rect(RListId list, const RECT& r) {
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return list;
  // The chain is searched before an entry is reserved, so the new entry is never part of the walk
  // (an id kept across a pool reset may point anywhere in the pool).
  RECT big = inflate(r, 20);
  uint32_t last = 0;
  uint32_t steps = max_chain();
  for (uint32_t e = list; e && steps; e = next_of(e), --steps) {
    RECT c = get(e);
    if (overlaps_strict(big, c)) {
      put(e, unite(c, r));
      return list;
    }
    last = e;
  }
  uint32_t at = reserve(1);
  if (!at) {
    // No room for another entry: the chain keeps every area by growing its first entry; an empty
    // chain cannot, so the area is kept aside for the update pass.
    if (!list) {
      g_lost_union = g_lost ? unite(g_lost_union, r) : r;
      g_lost = true;
      return 0;
    }
    put(list, unite(get(list), r));
    return list;
  }
  put(at, r);
  set_next(at, 0);
  if (!last) return RListId(at);
  set_next(last, RListId(at));
  return list;
}

RListId rlist_merge(RListId a, RListId b) {
  if (!b) return a;
  if (!a) return b;
  uint32_t e = b;
  for (uint32_t steps = max_chain(); steps; --steps) {
    if (e == a) return b;  // a is already part of b
    if (!next_of(e)) break;
    e = next_of(e);
  }
  if (next_of(e)) return b;  // b loops: nothing can be joined to it
  // Joining b's end to a must not close a loop: when a already leads to b's end, the chains share
  // their tail, and b's own entries are added to a one by one instead.
  if (!on_chain(a, e)) {
    set_next(e, a);
    return b;
  }
  RListId out = a;
  uint32_t steps = max_chain();
  for (uint32_t x = b; x && steps && !on_chain(a, x); x = next_of(x), --steps) out = rlist_add_rect(out, get(x));
  return out;
}

RListId rlist_copy(RListId list) {
  int n = rlist_count(list);
  if (!n) return 0;
  uint32_t at = reserve(uint32_t(n));
  if (!at) {
    RECT u;
    if (!rlist_union(list, &u)) return 0;
    // No room for a copy: the union stands in, held in the chain's first entry's place.
    return rlist_add_rect(0, u);
  }
  // n entries exactly: the copy never runs into the entries it has just reserved.
  uint32_t dst = at;
  uint32_t e = list;
  for (int i = 0; i < n; ++i, e = next_of(e), dst += kEntry) {
    put(dst, get(e));
    set_next(dst, i + 1 < n ? RListId(dst + kEntry) : 0);
  }
  return RListId(at);
}

int rlist_count(RListId list) {
  int n = 0;
  uint32_t steps = max_chain();
  for (uint32_t e = list; e && steps; e = next_of(e), --steps) ++n;
  return n;
}

RListId rlist_get_rect(RListId entry, RECT* out) {
  if (!entry) return 0;
  *out = get(entry);
  return next_of(entry);
}

bool rlist_union(RListId list, RECT* out) {
  RECT u{0, 0, 0, 0};
  bool any = false;
  for (uint32_t e = list, steps = max_chain(); e && steps; e = next_of(e), --steps) {
    RECT r = get(e);
    u = any ? unite(u, r) : r;
    any = true;
  }
  *out = u;
  return any && u.left < u.right && u.top < u.bottom;
}

bool rlist_union_within(RListId list, const RECT& within, RECT* out) {
  RECT u{0, 0, 0, 0};
  bool any = false;
  for (uint32_t e = list, steps = max_chain(); e && steps; e = next_of(e), --steps) {
    RECT c = get(e);
    RECT r{std::max(c.left, within.left), std::max(c.top, within.top), std::min(c.right, within.right),
             std::min(c.bottom, within.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) continue;
    u = any ? unite(u, r) : r;
    any = true;
  }
  *out = u;
  return any;
}

void rlist_coalesce(RListId list) {
  // Every merge takes one entry off the chain, so the passes end; the step bounds only guard
  // against a chain that loops.
  for (bool merged = true; merged;) {
    merged = false;
    uint32_t outer = max_chain();
    for (uint32_t p = list; p && outer; p = next_of(p), --outer) {
      RECT pr = get(p);
      RECT big = inflate(pr, 20);
      uint32_t prev = p;
      uint32_t inner = max_chain();
      for (uint32_t s = next_of(p); s && s != p && inner; --inner) {
        uint32_t nx = next_of(s);
        RECT sr = get(s);
        if (overlaps_strict(big, sr)) {
          pr = unite(pr, sr);
          put(p, pr);
          big = inflate(pr, 20);
          set_next(prev, RListId(nx));
          merged = true;
        } else {
          prev = s;
        }
        s = nx;
      }
    }
  }
}

void rlist_split(RListId list, const RECT& r, RListId* inside, RListId* outside) {
  for (uint32_t e = list; e; e = next_of(e)) {
    RECT c = get(e);
    bool in = c.left >= r.left && c.top >= r.top && c.right <= r.right && c.bottom <= r.bottom;
    if (in) *inside = rlist_add_rect(*inside, c);
    else *outside = rlist_add_rect(*outside, c);
  }
}

namespace {
HRGN g_exclusion{};
}
void rlist_set_draw_exclusion(HRGN rgn) { g_exclusion = rgn; }
HRGN rlist_draw_exclusion() { return g_exclusion; }

bool rlist_select_clip(RListId list, const RECT* within, HDC dc) {
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  bool any = false;
  for (uint32_t e = list; e; e = next_of(e)) {
    RECT c = get(e);
    if (within) {
      c = RECT{std::max(c.left, within->left), std::max(c.top, within->top), std::min(c.right, within->right),
               std::min(c.bottom, within->bottom)};
      if (c.left >= c.right || c.top >= c.bottom) continue;
    }
    HRGN one = CreateRectRgn(c.left, c.top, c.right, c.bottom);
    CombineRgn(rgn, rgn, one, RGN_OR);
    DeleteObject(one);
    any = true;
  }
  if (any && g_exclusion) {
    RECT box;
    any = CombineRgn(rgn, rgn, g_exclusion, RGN_DIFF) != NULLREGION && GetRgnBox(rgn, &box) != NULLREGION;
  }
  if (any) {
    POINT org{0, 0};
    GetWindowOrgEx(dc, &org);
    OffsetRgn(rgn, -org.x, -org.y);
    SelectClipRgn(dc, rgn);
  }
  DeleteObject(rgn);
  return any;
}

void rlist_blit(RListId list, HDC src, HDC dst) {
  for (uint32_t e = list; e; e = next_of(e)) {
    RECT c = get(e);
    BitBlt(dst, c.left, c.top, c.right - c.left, c.bottom - c.top, src, c.left, c.top, SRCCOPY);
  }
}

void rlist_fill(RListId list, HDC dc, HBRUSH brush) {
  for (uint32_t e = list; e; e = next_of(e)) {
    RECT c = get(e);
    FillRect(dc, &c, brush);
  }
}

void rlist_fill_color(RListId list, HDC dc, COLORREF c) {
  HBRUSH b = CreateSolidBrush(0x02000000u | (c & 0xFFFFFF));
  rlist_fill(list, dc, b);
  DeleteObject(b);
}

void rlist_free_pool() {
  std::free(g_pool.p);
  g_pool.p = nullptr;
  g_pool.capacity = 0;
  g_pool.next_free = 2;
}
