// q5dump: shows what the interactions and motions read of one icon: a response's type, branch,
// judgement and options, its area, keys, hot-object and target lists, clock position and event
// selections; a motion icon's kind, concurrency, range rule, timing, moved object, points and
// stored path; and which expressions the icon holds and which of them carry dependency lists.
// Every read goes through the node layer and stays within the property it reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/nodes/nodetree.h"

// Prints the icon's interaction and motion fields; false when the node does not exist.
bool interact_dump(NodeId node);
// One of those tagged properties (10 keys, 7 clock position, 30 hot objects, 39 target objects,
// 77 and 78 event selections, 12 moved object, 16 points, 15 path) from its bytes; other tags
// print nothing.
void interact_property_dump(uint16_t tag, const uint8_t* p, size_t n);
