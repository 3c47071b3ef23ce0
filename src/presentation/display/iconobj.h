// Icon display objects: display members that belong to an icon of the flowline, with a 170-byte
// tail naming the icon and object kind, kept in the global list sorted by the icon's layer; and
// the display-icon object that shows a display icon's stored picture.
//
// Owns: the tail layout, creation by (icon, kind) with the erase-previous rule, lookup, erasing
// one object, a range of display sequence numbers or everything at or below a layer, finding the
// object under a point, and the display-icon class.
// Promises: only objects that are not erased count for lookups; a new object goes in front of
// the objects of its own layer and behind those of higher layers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/gdi.h"
#include "presentation/display/dmlist.h"

inline constexpr int kIconTail = 170;
inline constexpr int32_t kLayerFront = 0x100000;

// Tail fields (the tail is the last 170 bytes of the record).
inline uint8_t* icon_tail(uint8_t* m) { return m + dm_len(m) - kIconTail; }
inline int32_t icon_obj_icon(uint8_t* m) { return le::i32(icon_tail(m) + 4); }
inline uint16_t icon_obj_kind(uint8_t* m) { return le::u16(icon_tail(m) + 8); }
inline uint16_t icon_obj_seq(uint8_t* m) { return le::u16(icon_tail(m) + 10); }
inline int32_t icon_obj_layer(uint8_t* m) { return le::i32(icon_tail(m) + 12); }
// Nonzero while the object takes the motion task's steps (message 15).
inline int32_t icon_obj_stepping(uint8_t* m) { return le::i32(icon_tail(m) + 156); }
inline void icon_obj_set_stepping(uint8_t* m, int32_t on) { le::put32(icon_tail(m) + 156, uint32_t(on)); }
bool is_icon_obj(uint8_t* m);
// A record of a saved list (handler slot 0, the tail naming its class by saved index) made an
// icon object again; a display-icon object forgets the members handle of the earlier run.
void icon_obj_from_saved(uint8_t* m);

// Creates an icon object from a record whose class data leave 170 bytes of room at its end (the
// record's length does not count them). The new member's id, or 0.
uint32_t icon_obj_create(std::vector<uint8_t> record, DispHandler cls, int32_t icon, uint16_t kind,
                         uint16_t layer_bits, int32_t layer, bool erase_previous = false);
// The object with the global list locked (the caller unlocks), or null with it unlocked.
uint8_t* icon_obj_lock(int32_t icon, uint16_t kind);
bool icon_obj_exists(int32_t icon, uint16_t kind);
bool icon_obj_bounds(int32_t icon, uint16_t kind, RECT* out);
// The centre of an object's bounds ((left + right) / 2, (top + bottom) / 2); false for none.
bool icon_obj_center(int32_t icon, uint16_t kind, POINT* out);
// Takes an object off the screen without erasing it: a pending zoom shrinks it away first, then
// what it covered is repainted and it is no longer shown (it stays in the list).
void icon_obj_hide(int32_t icon, uint16_t kind);
// Walks the icon objects that are not erased, front to back (`obj_for_each`) or back to front
// (`obj_for_each_oldest`), until the callback answers 0 for one: that object is selected and its
// (icon, kind) go to the outs (zeros when none is). True when one was selected.
using IconObjVisit = int (*)(uint8_t* m, void* context, void* user);
bool obj_for_each(IconObjVisit fn, void* context, void* user, int32_t* icon = nullptr, uint16_t* kind = nullptr);
bool obj_for_each_oldest(IconObjVisit fn, void* context, void* user, int32_t* icon = nullptr,
                         uint16_t* kind = nullptr);
// True while a walk over the icon objects runs (the window flush waits until it ends).
bool icon_obj_walking();
// Moves an object (and the members of a display object) so that its bounds start at (left, top);
// the areas it leaves and enters are repainted by the next update pass.
void icon_obj_move(int32_t icon, uint16_t kind, int32_t left, int32_t top);
// Re-stacks an object by a new layer: it moves in the display list when the layer no longer
// fits between its neighbours' (mode 1: also when it equals the next one's, so that it goes in
// front of its new layer; mode 2: behind the objects of a higher layer it passes), and takes the
// layer. The member's id (unchanged), or 0 when there is no such object.
uint32_t icon_obj_reorder(int32_t icon, uint16_t kind, int32_t layer, int mode);
// The layer change of a shown object: its layer class (`layer_bits` nonzero: 2 back, 4 middle,
// 8 front) and then its place by `icon_obj_reorder`. 1 when the object exists.
int icon_obj_set_layer(int32_t icon, uint16_t kind, int32_t layer, uint16_t layer_bits, int mode);
// Gives an object its display sequence number and (erasable >= 0) whether ranges erase it.
void icon_obj_set_seq(int32_t icon, uint16_t kind, uint16_t seq, int32_t erasable);
void icon_obj_erase(int32_t icon, uint16_t kind);
// Erases every erasable object whose sequence number lies in [first, last].
void icon_obj_erase_range(uint16_t first, uint16_t last);
void icon_obj_erase_below(int32_t layer);
// True when an icon object's sequence number lies in [first, last].
bool icon_obj_in_seq_range(uint16_t first, uint16_t last);
// Gives every icon object the sequence number `map` answers for its own.
void icon_obj_renumber(int (*map)(int number, void* user), void* user);
// Erases every icon object except those of the listed (icon number, kind) pairs of a file slot.
void icon_obj_erase_all_but(int slot, const uint16_t* pairs, int count);
// The (icon, kind) of the shown object under a point: front layer class first; false for none.
bool icon_obj_find_at_point(POINT p, int32_t* icon, uint16_t* kind);
// True while some icon object not erased asks for pointer messages (member flag 0x0200).
bool icon_obj_pointer_tracking();

// Shows a display icon's picture record (world slot and record number) as object kind 0 at a
// position (top-left; none: where the picture's bounds put it), in a layer and layer class (0:
// the middle class for a layer above 0, else the back class). 1 when shown.
int display_icon_show(int32_t icon, int slot, uint16_t record, const POINT* at, int32_t layer, uint16_t seq,
                      bool erase_previous, uint16_t layer_bits = 0);
int32_t display_icon_handler(uint8_t* m, int message, DispMsgBlock* b);
// The picture record (slot, number; 0 when none) a display-icon object shows; false for an object
// of another class.
bool display_icon_picture(uint8_t* m, int* slot, uint16_t* record);
// The nested member list of a display-icon object (a copy of its header); false for a record of
// another class.
bool display_icon_members(uint8_t* m, DisplayMemberList* out);
// The object kind of an icon's function picture: the group that holds the shapes its
// calculation drew with the graphics functions (erased by EraseIcon of the calculation icon).
inline constexpr uint16_t kFunctionPictureKind = 10;
// Adds a member record to the icon's display object of a kind (0: the display object, with the
// picture's texts; kFunctionPictureKind: the function picture, re-ordered to the layer asked and
// given its layer class), making one without a picture when the icon has none; false without
// memory. `layer_bits` (2 back, 4 middle, 8 front) gives the function picture's layer class in
// place of the one the layer implies; `id` takes the new member's id.
bool display_icon_add_member(int32_t icon, std::vector<uint8_t> member, int32_t layer, uint16_t kind = 0,
                             uint16_t layer_bits = 0, uint32_t* id = nullptr);
// Sends a message to every member of the icon's display object; 0 when it has none.
int display_icon_send_members(int32_t icon, int message, DispMsgBlock* b);
