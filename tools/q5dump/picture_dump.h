// q5dump: the decoding of a stored picture record.
#pragma once

#include <cstddef>
#include <cstdint>

void picture_dump(const uint8_t* p, size_t n);
// A bitmap record (type 53) that a picture's op 96 names: the bitmap at 0 and the mask behind it.
void bitmap_record_dump(const uint8_t* p, size_t n);
