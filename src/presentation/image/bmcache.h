// The bitmap cache: rendered images of stored pictures (with an optional mask) kept by the
// picture's record id and a 16-bit variant, and handed out selected into the caller's DCs.
//
// Owns: the sorted entry array (key, then sub-key, ascending), the image and mask bitmaps of
// every entry, the running byte total and the off-screen DC pairs callers draw from.
// Promises:
//  - at most `capacity` entries; a put with a (key, sub-key) already present replaces that entry
//    in place, otherwise a full cache evicts first (unselectable entries, then the least
//    recently used one);
//  - every deletion deletes both bitmaps and takes the entry's size off the total;
//  - without a cache (capacity 0, or no memory) every put and get answers 0;
//  - ages are compared by their distance from now, so the tick counter's wrap does not make a
//    fresh entry look old.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"

// What the owner of an entry keeps with it; the cache copies it without looking at it.
struct BitmapCacheOwnerData {
  int32_t ink = 0;               // ink mode of the bitmap op
  COLORREF fill_fg = 0, fill_bg = 0xFFFFFF;
  int32_t bitmap_w = 0, bitmap_h = 0;
  RECT dest{};                   // destination rectangle in picture coordinates
  int32_t mono = 0;              // the image is a monochrome bitmap
  POINT bounds_tl{}, frame_tl{};  // a whole-picture entry: the picture's bounds and frame corners
};

struct BitmapCacheEntry {
  int32_t key = 0;
  int16_t sub = 0;
  HBITMAP image{}, mask{};
  BitmapCacheOwnerData owner{};
  uint32_t last_use = 0;
  uint32_t size = 0;
  uint64_t use_order = 0;  // the cache's own count of uses: orders equal ticks
};

// A memory DC with a 1 x 1 bitmap of its own, and the object it displaced.
struct OffscreenDC {
  HDC dc{};
  HBITMAP bmp{};
  HGDIOBJ prev{};
};
// The pair a cached entry is drawn from: the image DC (screen-compatible) and the mask DC
// (monochrome). `prev_image` / `prev_mask` are the DCs' own bitmaps the cache puts back.
struct DcPair {
  OffscreenDC image, mask;
};
bool dc_pair_open(DcPair* p);
void dc_pair_close(DcPair* p);

// Capacity 0 or less: no cache (success). False when no memory for the array.
bool bitmap_cache_init(int capacity);
bool bitmap_cache_ready();
int bitmap_cache_count();
uint32_t bitmap_cache_total_bytes();
// Takes the entry's bitmaps when it answers 1; 0 (bitmaps still the caller's) without a cache or
// without an image.
int bitmap_cache_put(const BitmapCacheEntry& entry);
// Selects the image into the pair's image DC and the mask (when present) into its mask DC;
// 1 and a copy of the entry when found and selectable.
int bitmap_cache_get(int32_t key, int16_t sub, DcPair* dcs, BitmapCacheEntry* out);
void bitmap_cache_unselect(const BitmapCacheEntry& entry, DcPair* dcs);
void bitmap_cache_remove_key(int32_t key);
void bitmap_cache_retire(int32_t key);
// Replaces the owner data of (key, sub); 1 when the entry exists.
int bitmap_cache_set_owner(int32_t key, int16_t sub, const BitmapCacheOwnerData& owner);
// Last use of the least recently used entry; 0xFFFFFFFF when empty.
uint32_t bitmap_cache_oldest_use();
uint32_t bitmap_cache_free_bytes(uint32_t bytes);
uint32_t bitmap_cache_purge_unselectable();
int bitmap_cache_flush();
void bitmap_cache_term();
