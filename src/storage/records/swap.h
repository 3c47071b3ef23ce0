// Byte-order conversion of stored data between this machine's order (little-endian, bit-fields
// from the least significant bit) and the other order (big-endian, bit-fields from the most
// significant bit), in place and in both directions with one description per layout.
//
// Owns: the conversion switch and direction, the primitives, the `SwapTemplate` interpreter, the
// tagged-list and offset-table walkers, the field-list layouts, the stored expression value, the
// node property block, and the per-record-type converter table with its registration calls.
//
// Promises:
// - while the switch is off every primitive and walker returns at once and touches nothing;
// - direction 1 (incoming) makes a count, length or offset native before reading it; direction 0
//   (outgoing) reads it first and converts it afterwards;
// - no converter reads or writes outside the record's bytes: a tagged item that would end beyond
//   its block gives 5000 with the items before it converted and the rest untouched, and a record
//   too short for its fixed layout is converted only as far as whole fields fit;
// - converters of layouts owned by other parts of the program are registered into this table;
//   a record that needs a converter not registered yet gives 8005 (not convertible).
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

#include "foundation/memhandle.h"

struct RecordBody;


// ---- switch and direction -------------------------------------------------------------------------
void swap_set_on(int on);
int swap_is_on();
void swap_set_direction(int direction);
int swap_direction();

// ---- primitives (unaligned addresses are fine) -----------------------------------------------------
void swap_u16(void* p);
void swap_u32(void* p);
void swap_u16_array(void* p, uint16_t count);
void swap_u32_array(void* p, uint16_t count);
void swap_real8(void* p);  // does not consult the switch

// ---- templates ------------------------------------------------------------------------------------
// Template codes: 0 end, 1 n skip n bytes, 2 u16, 3 two u32, 4 u32, 5 eight-byte real,
// 16 w / 32 w one field of w bits of a 16- / 32-bit bit-field group.
using SwapTemplate = const uint8_t*;
// Converts one record; returns the address just past it (null while the switch is off).
uint8_t* swap_record(void* record, SwapTemplate tmpl);
void swap_records(void* record, SwapTemplate tmpl, int count);
// The bytes a template covers (a code not in the table ends it).
uint32_t swap_template_size(SwapTemplate tmpl);
// As swap_record, but only the fields that lie wholly inside size bytes are converted; returns
// the bytes covered by the template, or 0 when it did not fit (the fields before are converted).
uint32_t swap_record_bounded(void* record, uint32_t size, SwapTemplate tmpl);
// One bit-field group of word size 16 or 32: pairs points at the group's first code byte; returns
// the template bytes consumed.
uint32_t swap_bits16(uint8_t* word, const uint8_t* pairs);
uint32_t swap_bits32(uint8_t* word, const uint8_t* pairs);

// ---- walkers --------------------------------------------------------------------------------------
using SwapItemCallback = void (*)(uint16_t tag, uint8_t* data, uint16_t length, int direction, intptr_t user);
int32_t swap_tagged_list(void* list, int direction, SwapItemCallback callback, intptr_t user, uint32_t size);
int32_t swap_tagged_handle(MemHandle list, int direction, SwapItemCallback callback, intptr_t user);
int32_t swap_field_list(void* list, uint32_t size, int layout, int direction);
void swap_field_item(uint8_t* data, uint16_t length, uint16_t tag, int layout, int direction);
int32_t swap_u16_offset_table(MemHandle block, int direction);
int32_t swap_u32_offset_table(MemHandle block, int direction);
int32_t swap_property_block(MemHandle block, int direction);
void swap_stored_value(uint8_t* value16, int direction);
// The current-piece slot snapshot taken by the last field-list walk.
uint16_t swap_slot_snapshot();

// ---- the per-record-type converter table ---------------------------------------------------------
using SwapConverter = int32_t (*)(RecordBody* body, int direction);
[[nodiscard]] int32_t swap40_record(RecordBody* body, int direction);
uint16_t swap_type_conversion_kind(int16_t type);
// Installs the converter of a record type (1..42, 50..62); false for another type.
bool swap_register_type(int16_t type, SwapConverter converter);

// Converters of item layouts owned by other parts, called from the walkers above.
enum class SwapHook : int {
  kCodeBlock,       // property tags 1000..2999: (data, length, direction)
  kTrackingBlock,   // property tags 3000..4999
  kMotionPath,      // property tag 15
  kTextObject,      // property tag 17
  kButtonRecord,    // field layout 16
  kButtonRecord2,   // field layout 17
  kFontDescItem,    // field layout 18
  kCount
};
// Their converters are the owners' (services.h: code and watch blocks of the script, the motion
// path of the engine, text objects and font descriptors of the presentation, button records of
// the shell); a converter that answers kErrNotConvertible makes the walk not convertible.
// The per-item callback of the nested event lists of property tags 77 and 78.
void swap_register_event_item(SwapItemCallback fn);
// The font-descriptor callback of record type 40's tagged list.
void swap_register_font_desc(SwapItemCallback fn);
// The node count of the world of a record-file slot (types 3 and 4 hold one entry per node).
void swap_register_node_count(int (*fn)(int32_t slot));
// The current piece's record-file slot, snapshotted by every field-list walk, is the engine's
// (services.h).
// The colour-table size of a bitmap header (type 53).
void swap_register_dib_color_table_size(uint32_t (*fn)(const uint8_t* header40));
