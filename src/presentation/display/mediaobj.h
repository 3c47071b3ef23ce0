// Imported pictures in displays: the imported-media member class of a display icon's picture
// (its media holder op), the table of live pictures behind the members, and the placement of a
// picture in its rectangle.
//
// Owns: the member class (drawing, hit testing, moving, destroying, saving and restoring with the
// user records) and the decoded pixels of each member (a member keeps only its picture's number).
// Promises: a picture whose media cannot be found (a linked file that is missing) still makes its
// member, which draws nothing; any other failure makes no member and is answered as the error;
// the alpha channel of a picture is blended over what lies behind it, and the transparent ink
// also leaves its white pixels out; a picture is freed exactly once, when its member is destroyed;
// message 68 answers the picture's natural bounds (the part its holder names, else the picture's
// bounds, else without media the member's rectangle), message 74 reads it again (a linked picture
// whose display updates its variables is watched, so that a new value of the variable naming its
// file reloads it); a paint clears the member's first update list (what it had still to draw);
// saved, a member keeps its holder record alone (its rectangle, display mode and colours are in
// its record), and restored without one it answers 8; a block saved by earlier builds (the
// rectangle and display mode, then the holder record) still restores, when it is not itself a
// holder record that checks out, and gives the mode and rectangle its record lacks.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"
#include "presentation/display/dmlist.h"

struct PresentationServices;
struct ImportedImage;

// Placement of a picture of natural bounds `natural` in the object's rectangle `object`: mode 0
// scales the whole picture to the rectangle, 1 crops (the part of the picture the alignment
// chooses, at natural size, inside the rectangle), 2 shows it whole at natural size aligned
// inside the rectangle. Alignment 0..8 is the 3 x 3 grid (left/centre/right by column, top/middle/
// bottom by row). `source` gets the part of the picture, `dest` where it goes on the screen.
void media_place(const RECT& natural, const RECT& object, int mode, int align, RECT* source, RECT* dest);

int32_t media_display_proc(uint8_t* m, int message, DispMsgBlock* b);
bool is_media_obj(const uint8_t* m);
// Makes an imported-media member of `icon` from a picture's media op (the op's bytes: placement
// rectangle, second-rectangle flag and rectangle, the stored holder from byte 46), placed by
// `offset` and drawn with the picture's ink and fill colours. 0 with the member in *out; else the
// error (the holder's or the image reader's).
int media_obj_create(const uint8_t* op, uint32_t size, int32_t icon, POINT offset, int ink, std::vector<uint8_t>* out,
                     COLORREF fore = 0, COLORREF back = 0xFFFFFF);
// Every media op of a display icon's picture becomes a member of the icon's display object; the
// first error of an op that made no member (0 when none).
int media_obj_add_picture_objects(int32_t icon, int slot, MemHandle picture, POINT at);
int media_obj_live_count();
// Makes an imported-media member of `icon` for media already opened into an asset (its number in
// `media.asset`; the member owns it from here), with an empty rectangle: a sound's display
// object, which draws nothing and is never hit. 0 with the member in *out; 8 without memory.
int media_obj_for_asset(const ImportedImage& media, int32_t icon, std::vector<uint8_t>* out);
// A record's picture given the asset a holder's display building made (the record's object frees
// it from here; a record that is not an imported-media record frees it at once); a record marked
// empty (its asset, if any, freed: it draws nothing, is never hit, and message 68 answers its
// rectangle); the asset a record draws through (0: none); whether it is marked empty.
void media_obj_take_asset(uint8_t* record, const ImportedImage& media);
void media_obj_mark_empty(uint8_t* record);
uint32_t media_obj_asset(const uint8_t* record);
bool media_obj_is_empty(const uint8_t* record);
// Registers the member class for saved display lists.
void media_display_services_fill(PresentationServices* s);
