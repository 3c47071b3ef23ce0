// OLE objects in displays: the stored OLE object block of a display icon's picture, shown as a
// member of the icon's display object. No OLE server runs on this platform, so every object is
// kept as it was stored: its stored picture is drawn, its verbs run nothing, and saving the
// display state writes the same storage and picture back.
//
// Owns: the OLE member class (drawing, hit testing, activation by click, moving, destroying,
// saving and restoring with the user records), the table of live OLE objects behind the members
// (a member keeps only its object's number), the reader and writer of the stored block.
// Promises: a stored block is used only after its header, storage and picture are checked to lie
// within its own length (a block that fails makes no object); an object is freed exactly once,
// when its member is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"
#include "presentation/display/dmlist.h"

struct PresentationServices;

// The header of a stored OLE object block (all little-endian).
inline constexpr uint32_t kOleBlockHeader = 42;
struct OleBlock {
  RECT bounds{0, 0, 0, 0};
  uint16_t activation = 0;  // 0 none, 1 a single click, 2 a double click
  uint16_t verb = 0xFFFF;   // the verb activation runs (0xFFFF none)
  uint16_t option = 1;
  uint16_t iconic = 0;
  uint32_t picture_offset = 0, picture_length = 0;
  uint32_t data_offset = kOleBlockHeader, data_length = 0;
};
// Reads and checks a block held in `size` bytes: its length at least the header and at most
// `size`, its storage and picture inside that length. False for a block that does not fit.
bool ole_block_read(const uint8_t* p, uint32_t size, OleBlock* out);
// A block of the fields, storage bytes and picture (a packed DIB, or none).
std::vector<uint8_t> ole_block_write(const OleBlock& fields, const uint8_t* data, uint32_t data_length,
                                     const uint8_t* picture, uint32_t picture_length);

int32_t ole_display_proc(uint8_t* m, int message, DispMsgBlock* b);
bool is_ole_obj(const uint8_t* m);
// Makes an OLE member of `icon` from a stored block, placed by `offset` (picture to screen
// coordinates). The member record goes to `out_member`. False when the block cannot be read.
bool ole_obj_create(const uint8_t* block, uint32_t size, int32_t icon, uint16_t layer_bits, POINT offset,
                    std::vector<uint8_t>* out_member);
// Every OLE op of a display icon's picture becomes a member of the icon's display object.
void ole_obj_add_picture_objects(int32_t icon, int slot, MemHandle picture, POINT at);

// The OLE object of an icon's display (its number, 0 when it has none).
uint32_t icon_ole_object_find(int32_t icon);
// The operations the OLE script functions call, on an object found by icon_ole_object_find.
// Without an OLE server an object has no verbs: running one does nothing and answers 0.
int ole_obj_verb_count(uint32_t object);
bool ole_obj_do_verb_by_name(uint32_t object, const std::string& name);
int ole_obj_activation_mode(uint32_t object);
void ole_obj_set_activation_mode(uint32_t object, int mode);
void ole_obj_set_verb_by_name(uint32_t object, const std::string& name);
std::string ole_obj_verb_text(uint32_t object);
void ole_obj_set_iconic(uint32_t object, bool iconic);
// The stored block the object would be saved as now (tests and diagnostics).
std::vector<uint8_t> ole_obj_block(uint32_t object);
int ole_obj_live_count();
// Fills the OLE script functions' entry of the presentation services and registers the member
// class for saved display lists.
void ole_display_services_fill(PresentationServices* s);
