// Writing a piece in the other byte order (big-endian, bit-fields from the most significant bit),
// as a machine of that order would have stored it.
//
// Owns: the rewriting of a record file that piece_build has just saved (kind header at 0, full
// directory) into the other order: the kind header's version and format number, the record-file
// header (byte-order mark 2) and every directory entry in the other order, and every record body
// of a converted type brought out of native order through the record-type converter table
// (direction 0) and marked so in its entry. Bodies of types the table does not cover (untyped
// blocks among them) stay in native order, marked native, as the reader expects of them.
// Promises: either every converted record is converted or nothing is written and the error names
// the record and its type; the bodies are packed again as they were when packing still pays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rewrites the record file held in `file` (as saved by piece_build without a program file) into
// the other order. `slot` is the slot that still holds the piece's records (the converters of
// some layouts read the piece's node count through it). The records named in `as_given` are
// already in the other order: they are kept as they are and marked so (they must be of a
// converted type). 0, or an error code with `error` set.
int32_t piece_bytes_to_other_order(std::vector<uint8_t>* file, int slot, const std::vector<uint16_t>& as_given,
                                   std::string* error);
