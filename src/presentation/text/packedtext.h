// The packed text format: the flat stored form of an editable text object, and of a character
// range copied between objects.
//
// Owns: the 76-byte header and its five sections (style runs, line table, ranges, an empty
// reserved section, the text bytes), the writer, the reader into a new or an existing object,
// the upgrade from version 9 and the conversion between byte orders.
// Promises: a record is read only within the size it is given. A record whose sections do not fit
// it, whose run section is malformed, or whose version is not 9 or 10 is refused; offsets inside
// the sections (run starts, range points, line starts) are clamped to the text they describe,
// style numbers outside the object's style table fall back to its default style, and an insertion
// is cut so that the text stays within 32766 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "presentation/text/editrec.h"

inline constexpr uint32_t kPackedHeaderSize = 76;
inline constexpr uint32_t kPackedVersion = 10;

// Packs [start, end) of a text (a start with the sign bit set counts as 0; both are clipped to the
// text) with the given source platform byte.
std::vector<uint8_t> text_pack(EditRecord* e, int start, int end, int platform);
// The whole text with platform 1.
std::vector<uint8_t> text_pack_object(EditRecord* e);

// Reads a record into a new object (null when refused) and tells it its window.
EditRecord* text_unpack_ptr(const uint8_t* record, uint32_t size, int style_table, HWND window);
// The reader: with *e null a new object is made and stored there; otherwise the record's content
// is inserted at the object's selection start. 1 when read, 0 when refused (nothing changes).
int text_unpack_into(const uint8_t* record, uint32_t size, EditRecord** e, int style_table);

// Converts a record between byte orders in place; from_foreign: the record is in the other order.
// 0, or kErrDamaged when its sections do not fit (the header is converted regardless).
int32_t packed_text_convert(uint8_t* record, uint32_t size, bool from_foreign);
// Upgrades a version-9 record in place; the version afterwards (0 for a record too short).
uint32_t packed_text_upgrade(uint8_t* record, uint32_t size);
// The text section (after upgrading), null when the record is damaged.
const uint8_t* packed_text_body(uint8_t* record, uint32_t size, uint32_t* text_length);

// Fills the presentation's byte-order hook for stored text objects.
struct PresentationServices;
void text_services_fill(PresentationServices* s);
