// The record layer's link to the byte-order converters of stored record types.
#include "storage/records/recconv.h"

#include "storage/records/recpack.h"
#include "storage/records/swap.h"

uint16_t rec_conversion_kind(int16_t type) { return swap_type_conversion_kind(type); }

int32_t rec_convert_body(RecordBody* body, int direction) { return swap40_record(body, direction); }
