// q5dump: packed texts (the texts of display icons and of pictures) as readable lines.
#pragma once

#include <cstddef>
#include <cstdint>

// Prints a packed text's header, runs, ranges and text, each line starting with `indent`.
void packed_text_dump(const uint8_t* p, size_t n, const char* indent);
