// q5dump: the records the player's interface reads: the button group (record type 31: the button
// data header and the file's button types with their eight states), the cursor group (record type
// 24: the custom cursors, drawn as text) and a button type's media record (its states' sounds).
// Every reader stays within the record; a field shorter than its layout is shown as damaged.
#pragma once

#include <cstddef>
#include <cstdint>

void button_group_dump(const uint8_t* p, size_t n);
void cursor_group_dump(const uint8_t* p, size_t n);
void button_media_dump(const uint8_t* p, size_t n);
