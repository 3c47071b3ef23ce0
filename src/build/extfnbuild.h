// The external functions a piece declares, written as the four lists the player reads (index
// words 13 entry, 15 prototype, 16 library and 17 name; `TagList` records whose tag is the
// function's number).
#pragma once

#include <string>
#include <vector>

#include "build/piecebuild.h"

struct PieceExternalFunction {
  int number = 0;          // 1..0x2fff
  std::string name;        // as expressions write it (1..40 characters)
  std::string entry;       // the exported name; empty: the list has no entry for it
  std::string prototype;   // result letter, argument letters; empty: no entry
  std::string library;     // the library file (relative to the piece's folder); empty: no entry
};

// Adds the lists (numbered from the first free record number at or above 40010) and their index
// words. Empty, or why the functions cannot be written.
std::string piece_add_external_functions(PieceDescription* d, const std::vector<PieceExternalFunction>& fns);
