// The bitmap cache.
#include "presentation/image/bmcache.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/win32/system.h"

namespace {

// Keeps a bounded set of GDI bitmaps in one array shared by all the functions here, sorted so that
// a binary search finds an entry and the variants of a key lie side by side. A put hands the
// bitmaps over to the cache; a get lends them by selecting them into the caller's DC pair, and an
// unselect must follow the drawing. GDI lets a bitmap be in one DC at a time and does not delete
// it while selected, so a borrowed entry has to be given back before anything evicts, purges or
// flushes.
struct Cache {
  bool ready = false;
  int capacity = 0;
  std::vector<BitmapCacheEntry> entries;  // sorted by (key, sub)
  uint32_t total = 0;
  uint64_t uses = 0;
} g;

bool less_key(const BitmapCacheEntry& e, int32_t key, int16_t sub) {
  return e.key < key || (e.key == key && e.sub < sub);
}

// The position of (key, sub), or of its insertion point; `found` says which.
size_t search(int32_t key, int16_t sub, bool* found) {
  // The value 0 is a dummy; the comparison uses the captured key and sub. With (5,0), (5,2), (9,0)
  // stored, a search for (5,1) gives position 1, not found.
  auto it = std::lower_bound(g.entries.begin(), g.entries.end(), 0,
                             [&](const BitmapCacheEntry& e, int) { return less_key(e, key, sub); });
  *found = it != g.entries.end() && it->key == key && it->sub == sub;
  return size_t(it - g.entries.begin());
}

uint32_t bitmap_bytes(HBITMAP b) {
  BITMAP bm{};
  // A null bitmap counts as 0 bytes, so an entry without a mask needs no special case when sizes
  // are added.
  if (!b || !GetObjectA(b, sizeof bm, &bm)) return 0;
  return uint32_t(bm.bmHeight) * uint32_t(bm.bmWidthBytes);
}

void delete_bitmaps(BitmapCacheEntry& e) {
  if (e.image) DeleteObject(e.image);
  if (e.mask) DeleteObject(e.mask);
  e.image = HBITMAP{};
  e.mask = HBITMAP{};
}

uint32_t delete_at(size_t i) {
  BitmapCacheEntry& e = g.entries[i];
  // Read before the erase, which ends the life of the reference; the size is returned so that
  // callers can add up what was freed.
  const uint32_t size = e.size;
  delete_bitmaps(e);
  g.total -= std::min(g.total, size);
  g.entries.erase(g.entries.begin() + std::ptrdiff_t(i));
  return size;
}

// Age in ticks: how long ago the entry was used (wrap-safe); equal ages go by order of use.
bool older(const BitmapCacheEntry& a, const BitmapCacheEntry& b, uint32_t now) {
  // Unsigned subtraction survives the wrap: at tick 5, a use at 0xFFFFFFFB is 10 ticks old and one
  // at 2 is 3 ticks old.
  const uint32_t x = now - a.last_use, y = now - b.last_use;
  return x != y ? x > y : a.use_order < b.use_order;
}

// The least recently used entry (the first of equally old ones); -1 when empty.
int lru_index() {
  if (g.entries.empty()) return -1;
  const uint32_t now = GetTickCount();
  size_t best = 0;
  for (size_t i = 1; i < g.entries.size(); ++i)
    if (older(g.entries[i], g.entries[best], now)) best = i;
  return int(best);
}

// Whether a bitmap can still be selected into a memory DC compatible with the screen.
bool selectable(HBITMAP b, HDC probe) {
  if (!b) return true;
  HGDIOBJ old = SelectObject(probe, b);
  if (!old) return false;
  // Puts the old bitmap back, so the tested one is free again and the probe can take the next.
  SelectObject(probe, old);
  return true;
}

// Leaves at most capacity - n entries: with capacity 10 and n 1, nine stay. Unselectable entries
// go first, which may spare usable ones.
void make_room(int n) {
  bitmap_cache_purge_unselectable();
  while (!g.entries.empty() && int(g.entries.size()) > g.capacity - n) delete_at(size_t(lru_index()));
}

}  // namespace

bool dc_pair_open(DcPair* p) {
  *p = DcPair{};
  HDC screen = GetDC(HWND{});
  OffscreenDC* parts[2] = {&p->image, &p->mask};
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    OffscreenDC& o = *parts[i];
    o.dc = CreateCompatibleDC(screen);
    o.bmp = i == 0 ? CreateCompatibleBitmap(screen, 1, 1) : CreateBitmap(1, 1, 1, 1, nullptr);
    o.prev = o.dc && o.bmp ? SelectObject(o.dc, o.bmp) : HGDIOBJ{};
    ok = o.prev != HGDIOBJ{};
  }
  ReleaseDC(HWND{}, screen);
  // Closing copes with a half-built pair, since it skips handles that are null.
  if (!ok) dc_pair_close(p);
  return ok;
}

void dc_pair_close(DcPair* p) {
  for (OffscreenDC* o : {&p->image, &p->mask}) {
    // Displaces whatever bitmap is selected, because the pair's own cannot be deleted while its DC
    // holds it.
    if (o->dc && o->prev) SelectObject(o->dc, o->prev);
    if (o->dc) DeleteDC(o->dc);
    if (o->bmp) DeleteObject(o->bmp);
    *o = OffscreenDC{};
  }
}

bool bitmap_cache_init(int capacity) {
  if (g.ready) bitmap_cache_term();
  if (capacity <= 0) return true;
  try {
    // Room for the full capacity is taken here, so later inserts never have to grow the array.
    g.entries.reserve(size_t(capacity));
  } catch (const std::bad_alloc&) {
    return false;
  }
  g.capacity = capacity;
  g.ready = true;
  g.total = 0;
  return true;
}

bool bitmap_cache_ready() { return g.ready; }
int bitmap_cache_count() { return int(g.entries.size()); }
uint32_t bitmap_cache_total_bytes() { return g.total; }

int bitmap_cache_put(const BitmapCacheEntry& entry) {
  if (!g.ready || !entry.image) return 0;
  BitmapCacheEntry e = entry;
  e.last_use = GetTickCount();
  e.use_order = ++g.uses;
  e.size = bitmap_bytes(e.image) + bitmap_bytes(e.mask);
  bool found = false;
  size_t at = search(e.key, e.sub, &found);
  if (found) {
    BitmapCacheEntry& old = g.entries[at];
    // A handle that is put again under the same key stays alive; just the bitmaps being replaced
    // are deleted.
    if (old.image != e.image && old.image) DeleteObject(old.image);
    if (old.mask != e.mask && old.mask) DeleteObject(old.mask);
    g.total -= std::min(g.total, old.size);
    old = e;
    g.total += e.size;
    return 1;
  }
  if (int(g.entries.size()) >= g.capacity) {
    make_room(1);
    // Evictions may have shifted the entries, so the earlier insertion point no longer holds.
    at = search(e.key, e.sub, &found);
  }
  g.entries.insert(g.entries.begin() + std::ptrdiff_t(at), e);
  g.total += e.size;
  return 1;
}

int bitmap_cache_get(int32_t key, int16_t sub, DcPair* dcs, BitmapCacheEntry* out) {
  if (!g.ready || !dcs || !dcs->image.dc || !dcs->mask.dc) return 0;
  bool found = false;
  size_t at = search(key, sub, &found);
  if (!found) return 0;
  BitmapCacheEntry& e = g.entries[at];
  HGDIOBJ prev = SelectObject(dcs->image.dc, e.image);
  if (!prev) return 0;
  if (e.mask && !SelectObject(dcs->mask.dc, e.mask)) {
    // Gives the image back, so a failed get leaves neither bitmap selected and the entry's age
    // unchanged.
    SelectObject(dcs->image.dc, prev);
    return 0;
  }
  e.last_use = GetTickCount();
  e.use_order = ++g.uses;
  if (out) *out = e;
  return 1;
}

void bitmap_cache_unselect(const BitmapCacheEntry& entry, DcPair* dcs) {
  if (!dcs) return;
  // Selects the pair's own 1 x 1 bitmaps again, which releases the cached ones and keeps the pair
  // open for the next get.
  if (dcs->image.dc && dcs->image.bmp) SelectObject(dcs->image.dc, dcs->image.bmp);
  if (entry.mask && dcs->mask.dc && dcs->mask.bmp) SelectObject(dcs->mask.dc, dcs->mask.bmp);
}

void bitmap_cache_remove_key(int32_t key) {
  if (!g.ready) return;
  bool found = false;
  size_t at = search(key, 0, &found);
  while (at < g.entries.size() && g.entries[at].key == key) delete_at(at);
}

// Drops variant 0 and moves the next variant into its place: sub-keys 0, 3, 7 become 0, 7, where
// the new 0 is the former 3.
void bitmap_cache_retire(int32_t key) {
  if (!g.ready) return;
  bool found = false;
  size_t at = search(key, 0, &found);
  if (found) delete_at(at);
  if (at < g.entries.size() && g.entries[at].key == key) {
    // The sub-key becomes 0: still the first of its key, so the order holds.
    g.entries[at].sub = 0;
  }
}

int bitmap_cache_set_owner(int32_t key, int16_t sub, const BitmapCacheOwnerData& owner) {
  if (!g.ready) return 0;
  bool found = false;
  size_t at = search(key, sub, &found);
  if (!found) return 0;
  g.entries[at].owner = owner;
  return 1;
}

uint32_t bitmap_cache_oldest_use() {
  int i = lru_index();
  return i < 0 ? 0xFFFFFFFFu : g.entries[size_t(i)].last_use;
}

// Purged bytes count towards the request, and whole entries go, so the result can exceed it:
// asking for 10000 with entries of 6000 frees 12000. It is less when the cache runs empty.
uint32_t bitmap_cache_free_bytes(uint32_t bytes) {
  uint32_t freed = bitmap_cache_purge_unselectable();
  while (bytes > 0 && freed < bytes && !g.entries.empty()) freed += delete_at(size_t(lru_index()));
  return freed;
}

uint32_t bitmap_cache_purge_unselectable() {
  if (!g.ready || g.entries.empty()) return 0;
  HDC screen = GetDC(HWND{});
  HDC probe = CreateCompatibleDC(screen);
  ReleaseDC(HWND{}, screen);
  // Without a probe DC every selection would fail and the whole cache would be thrown away, so
  // nothing is deleted.
  if (!probe) return 0;
  uint32_t freed = 0;
  for (size_t i = 0; i < g.entries.size();) {
    const BitmapCacheEntry& e = g.entries[i];
    // After a deletion the next entry slides into position i, so the index advances just when an
    // entry stays.
    if (!selectable(e.image, probe) || !selectable(e.mask, probe)) freed += delete_at(i);
    else ++i;
  }
  DeleteDC(probe);
  return freed;
}

// Empties the cache but leaves it ready with its capacity, so puts go on working; after
// bitmap_cache_term they answer 0 until the next init.
int bitmap_cache_flush() {
  const bool any = !g.entries.empty();
  for (auto& e : g.entries) delete_bitmaps(e);
  g.entries.clear();
  g.total = 0;
  return any ? 1 : 0;
}

void bitmap_cache_term() {
  bitmap_cache_flush();
  g.entries.shrink_to_fit();
  g.ready = false;
  g.capacity = 0;
}
