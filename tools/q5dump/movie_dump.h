// q5dump: decodes a frame movie's header record: its colour tables, template size and every frame
// descriptor (flags, changed rectangle, table, where its pixels and mask lie), within the record.
#pragma once

#include <cstddef>
#include <cstdint>

void movie_dump(const uint8_t* p, size_t n);
