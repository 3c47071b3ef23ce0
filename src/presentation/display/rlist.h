// Update rectangles: chains of changed screen rectangles in one pooled block, identified by the
// 16-bit byte offset of their first entry (0 is the empty chain).
//
// Owns: the pool (18-byte entries: left, top, right, bottom as i32 and a u16 next offset), which
// the update pass frees as a whole; every id is valid only until then.
// Promises: a rectangle within 20 pixels of an entry of its chain is merged into it; when the
// pool cannot take another entry the chain is not dropped: the rectangle is merged into the
// chain's first entry (its union), so no changed area is ever lost; an area meant for an empty
// chain is kept aside as one union rectangle, which the update pass takes back
// (`rlist_take_lost`) once it has freed the pool and invalidates again.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"

using RListId = uint16_t;

RListId rlist_add_rect(RListId list, const RECT& r);
RListId rlist_merge(RListId a, RListId b);
RListId rlist_copy(RListId list);
int rlist_count(RListId list);
// The rectangle of one entry and the id of the next entry (0 at the end).
RListId rlist_get_rect(RListId entry, RECT* out);
bool rlist_union(RListId list, RECT* out);
bool rlist_union_within(RListId list, const RECT& within, RECT* out);
void rlist_coalesce(RListId list);
void rlist_split(RListId list, const RECT& r, RListId* inside, RListId* outside);
// Selects the union of the entries (each cut to `within` when given) as the DC's clip region;
// false (clip unchanged) when nothing remains.
bool rlist_select_clip(RListId list, const RECT* within, HDC dc);
// While set, rlist_select_clip leaves out this region (presentation coordinates): the area that
// members in front of the one drawing will paint over. HRGN{} clears it.
void rlist_set_draw_exclusion(HRGN rgn);
HRGN rlist_draw_exclusion();
void rlist_blit(RListId list, HDC src, HDC dst);
void rlist_fill(RListId list, HDC dc, HBRUSH brush);
void rlist_fill_color(RListId list, HDC dc, COLORREF c);
void rlist_free_pool();
// The union of the areas that found no room in the pool for an empty chain since the last call;
// false when there were none.
bool rlist_take_lost(RECT* out);
// Bytes the pool may grow to (tests make it small to reach exhaustion); 0 restores the default.
void rlist_set_pool_limit(uint32_t bytes);
