// q5dump: the records of text styles and fonts as readable lines: the style record (its styles,
// font-name list and font list with each font descriptor) and the font-map record.
#pragma once

#include <cstddef>
#include <cstdint>

// A style record (type 19): header, stored styles with their tab stops, the font-name list and
// the font list; a part that runs past the record ends its list with "(damaged)".
void style_record_dump(const uint8_t* p, size_t n);
// One stored font descriptor (its version decides the layout), on one line after `indent`.
void font_desc_dump(const uint8_t* p, size_t n, const char* indent);
// A font-map record (type 40): its header counts, the names of its pool and the two tables.
void font_map_dump(const uint8_t* p, size_t n);
