// Byte-order conversion of stored pictures (record type 52) between this program's order and the
// other one. Texts, OLE objects and media inside a picture keep their bytes: their own readers
// convert them.
#pragma once

#include "foundation/memhandle.h"

// direction 1: from the other order to this one; 0: the reverse. 0, 3 when the picture cannot be
// locked, 11 when an op runs past the end (the ops before it are converted).
int pig_swap(MemHandle picture, int slot, int direction);
