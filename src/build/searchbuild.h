// Search material of the piece builder: the word index and the keyword list of each icon.
//
// Owns: the item records of a node block (a table of 257 offsets, then the items of the block's
// icons in node order): one record of word indexes (the keys of the stemmed words of the texts
// of an icon's picture, encoded by the presentation's word-index encoder) and one of keyword
// lists (the icon's keywords, each NUL-terminated, an empty string, then the platform byte 1).
// Promises: the same icons always give the same bytes; an icon without texts has no word index
// and one without keywords no keyword list (their items are empty); a block whose icons have
// neither gives no records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PieceIcon;

// The texts of a stored picture's text ops, in order (a damaged text is left out).
std::vector<std::string> picture_texts(const std::vector<uint8_t>& picture);
// The word-index item of a set of texts (empty when they hold no word).
std::vector<uint8_t> word_index_item(const std::vector<std::string>& texts);

struct SearchItemRecords {
  std::vector<uint8_t> word_indexes;  // empty: none
  std::vector<uint8_t> keywords;      // empty: none
};
// The item records of one node block from its icons (index in the block, icon).
SearchItemRecords search_item_records(const std::vector<std::pair<int, const PieceIcon*>>& icons);
