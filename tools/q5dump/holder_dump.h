// q5dump: the decoding of a stored media holder record (an imported picture's, a sound icon's
// node property 54), on the current line.
#pragma once

#include <cstddef>
#include <cstdint>

void holder_dump(const uint8_t* p, size_t n);
