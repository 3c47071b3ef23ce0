// The library links of a piece being built: the libraries its icons link to and the links
// themselves, written as the four records the player reads when the piece's world opens (the link
// table, the link names, the library list and the library references, index words 5, 6, 7, 36).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build/piecebuild.h"

struct PieceLibrary {
  std::string file;  // the library's file as the piece names it (relative to the piece's folder)
};

struct PieceLink {
  int library = 0;     // 1-based position in the piece's library list
  uint16_t icon = 0;   // the icon's number in the library
  int type = 0;        // the icon type the linked icon and its library icon share
  std::string name;    // the library icon's name (matched when the piece links by name)
};

// A stored file reference (version 1) of a file as the piece names it: a path is the item at
// position 0; a URL (http:, https:, file:) the internet location at position 3.
std::vector<uint8_t> piece_file_reference(const std::string& path);
// The icon types that can stand for a library icon.
bool piece_link_type_ok(int type);
// Adds the four records (numbered from the first free number at or above 40000) and their index
// words to the description; the links are numbered in the order given (link index i names
// links[i - 1]). With `by_name`, the root asks the player to match links by name as well (a library
// icon that moved is found by its kind and name). Empty, or why the links cannot be written.
std::string piece_add_library_links(PieceDescription* d, const std::vector<PieceLibrary>& libraries,
                                    const std::vector<PieceLink>& links, bool by_name = false);
