// q5dump: the decoding of a stored picture record.
#pragma once

#include <cstddef>
#include <cstdint>

void picture_dump(const uint8_t* p, size_t n);
