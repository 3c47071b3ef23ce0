// Picture hit testing: walks a picture once and answers whether a point touches what it draws
// (shapes by their geometry, bitmaps by their masks or pixels, by ink mode).
#pragma once

#include "presentation/formats/pig.h"

// 13 when the point (picture coordinates) touches the picture, 0 when not, another result code
// when the walk failed (2 no picture, 4 no memory, 11 damaged, 15 missing bitmap record).
int pig_hit_test(MemHandle picture, int slot, int x, int y, const RECT& test, int ignore_texts);
