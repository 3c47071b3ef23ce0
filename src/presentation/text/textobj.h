// Text display objects: the texts of a display icon's picture shown as members of the icon's
// display object, each holding an editable text object.
//
// Owns: the text member class (drawing, hit testing, invalidation, resizing, destroying, refreshing
// embedded expressions, setting one expression's value, saving and restoring as packed text), the
// table of live text objects behind the members (a member keeps only its object's number, so a
// member record that outlives its object, or one read back from saved bytes, draws nothing), and
// the hit test that hyperlinks and the click variables use.
// Promises: a member draws only within its full rectangle and the update areas; a packed record
// that cannot be read makes no member; a text object is freed exactly once, when its member is
// destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/gdi.h"
#include "presentation/display/dmlist.h"
#include "presentation/text/editrec.h"

// Message 21 (set value): `value` carries the expression (property) number and `ptr` the new
// value (a const ExprValue*).
inline constexpr int DMSG_TEXT_REFRESH = 20;
inline constexpr int DMSG_TEXT_SET_VALUE = 21;

// Makes a text member from a packed record: the record is read into a new text object of the
// style table `style_table`, moved by `offset` (picture to screen coordinates), its embedded
// expressions evaluated for `icon` (and watched with `watch`), laid out. The member record (to be
// added to a display list) goes to `out_member`, its full rectangle to `out_rect`. False when the
// record cannot be read.
bool text_obj_create(const uint8_t* packed, uint32_t size, int32_t icon, int style_table, uint16_t layer_bits,
                     bool watch, int text_number, POINT offset, std::vector<uint8_t>* out_member, RECT* out_rect);
int32_t text_obj_proc(uint8_t* m, int message, DispMsgBlock* b);
bool is_text_obj(const uint8_t* m);
// The text object of a text member (null for another member or a text that has gone).
EditRecord* text_obj_text(const uint8_t* m);
// The packed record of a member's whole text; empty when it has none.
std::vector<uint8_t> text_obj_pack(const uint8_t* m);

// The shown text under a point (screen coordinates), frontmost first.
struct TextObjHit {
  int32_t icon = 0;
  int text_number = 0;
  int position = -1;  // the character under the point, -1 when over no character
  EditRecord* text = nullptr;
  uint32_t number = 0;  // the text object's number (text_obj_find)
};
bool text_obj_at_point(int x, int y, TextObjHit* out);
// The live text objects of an icon, in the order they were made.
std::vector<EditRecord*> text_obj_texts_of(int32_t icon);
// Live text objects (tests and diagnostics).
int text_obj_live_count();
// The hot span holding a position: the union of the style ranges there whose style is hot text.
bool edit_hot_span(const EditRecord* e, int position, int* start, int* end);
// A live text object by its number (null when it has gone), with its icon.
EditRecord* text_obj_find(uint32_t number, int32_t* icon);
// Marks an area of a text object's member for repainting (in its layer).
void text_obj_repaint(uint32_t number, const RECT& r);

// Shows a display icon's texts: every text op of its picture becomes a member of the icon's
// display object. `offset` moves picture coordinates to the screen.
void text_obj_add_picture_texts(int32_t icon, int slot, MemHandle picture, POINT offset, bool watch);

// Fills the text entries of the presentation's services table (styles as files open and close,
// watched expression values, the entry fields, the click information).
struct PresentationServices;
void text_display_services_fill(PresentationServices* s);
