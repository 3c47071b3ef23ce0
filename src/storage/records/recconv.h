// The record layer's link to the byte-order converters of stored record types.
//
// Owns: nothing but the two calls the record layer makes into the converters: the conversion
// kind written into a new directory entry, and the conversion of one body between the orders.
#pragma once

#include <cstdint>

struct RecordBody;

// 0x4001 for the converted types 1..42, 50..62 and the types -2, -3; 1 for every other type.
uint16_t rec_conversion_kind(int16_t type);
// direction 1: from the other order to native; 0: native to the other order. Type -1: 8006;
// types without a converter: 0, nothing converted.
int32_t rec_convert_body(RecordBody* body, int direction);
