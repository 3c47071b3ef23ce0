// The font map of the piece builder: the lines a description gives (a font of one platform
// standing for a font of the other, with size pairs and whether characters are translated),
// stored as the piece's font-map record.
//
// Owns: `PieceFontMapLine` and the writer of the font-map record (record type 40, named by index
// word 37): field group 1 the header, 2 the name pool, 3 the sorted name index, 100 and 101 the
// two mapping tables (from the other platform to this one, and back).
// Promises: the same lines always give the same bytes; each name is pooled once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr int16_t kFontMapRecordType = 40;
inline constexpr int kFontMapIndexWord = 37;

struct PieceFontMapLine {
  int from = 2;               // the source's platform: 2 the other platform (Mac), 1 this one (Win)
  std::string source;         // "_Default_": any font without a line of its own
  std::string target;
  bool translate = true;      // "Map All" (false: "Map None")
  std::vector<std::pair<int, int>> sizes;  // source size => target size, in points
  int line = 0;
};

// The font-map record of the lines; empty when there are none.
std::vector<uint8_t> font_map_record(const std::vector<PieceFontMapLine>& lines);
