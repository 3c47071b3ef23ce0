// The font-map record of the piece builder (see fontmapbuild.h).
#include "build/fontmapbuild.h"

#include <algorithm>
#include <map>

namespace {

// Font-map lines are sorted into two mapping tables whose entries name fonts by their offset in a
// shared pool of NUL-terminated texts. The order of the steps matters: the tables are sorted,
// their names pooled, the pool's end offset filled in, and then the fields are copied into the
// record. Numbers are stored low byte first.
void put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>* b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_field(std::vector<uint8_t>* list, uint16_t tag, const std::vector<uint8_t>& data) {
  put16(list, tag);
  put16(list, uint32_t(data.size()));
  list->insert(list->end(), data.begin(), data.end());
  if (data.size() & 1) list->push_back(0);
}

// Stands in a table where a source's pool offset would be, stored as 0xFFFFFFFE.
constexpr int32_t kDefaultSource = -2;
constexpr uint32_t kNoTranslate = 0x02;

struct Entry {
  std::string source, target;
  int16_t source_size = 0, target_size = 0;
  uint32_t flags = 0;
};

}  // namespace

std::vector<uint8_t> font_map_record(const std::vector<PieceFontMapLine>& lines) {
  if (lines.empty()) return {};
  // The name pool: two words (0 and the end offset), then each name once, in the order met.
  std::vector<uint8_t> pool(8, 0);
  std::map<std::string, uint32_t> offsets;
  // Gives a name's pool offset, adding the name when it is new. The first name lands at 8, after
  // the two words; if it is "Arial", the next new one is at 14.
  auto name = [&](const std::string& s) -> uint32_t {
    auto it = offsets.find(s);
    if (it != offsets.end()) return it->second;
    const uint32_t at = uint32_t(pool.size());
    pool.insert(pool.end(), s.begin(), s.end());
    pool.push_back(0);
    offsets.emplace(s, at);
    return at;
  };
  std::vector<Entry> tables[2];
  for (const PieceFontMapLine& l : lines) {
    std::vector<Entry>& t = tables[l.from == 2 ? 0 : 1];
    const uint32_t flags = l.translate ? 0 : kNoTranslate;
    // Sizes 0, 0 mark the entry for the font as a whole; a line with two size pairs gives three
    // entries.
    t.push_back(Entry{l.source, l.target, 0, 0, flags});
    for (const auto& [from, to] : l.sizes) t.push_back(Entry{l.source, l.target, int16_t(from), int16_t(to), flags});
  }
  for (auto& t : tables) {
    // Stability keeps each line's whole-font entry ahead of its size entries, and lines with the
    // same source in the order given.
    std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.source < b.source; });
    for (const Entry& e : t) {
      if (e.source != "_Default_") name(e.source);
      name(e.target);
    }
  }
  // The end offset is known only now that all names are in, and must be set before the pool is
  // copied into the record.
  pool[4] = uint8_t(pool.size());
  pool[5] = uint8_t(pool.size() >> 8);
  pool[6] = uint8_t(pool.size() >> 16);
  pool[7] = uint8_t(pool.size() >> 24);
  // The index: the pool offsets in name order (a std::map is ordered byte by byte).
  std::vector<uint8_t> index;
  for (const auto& [s, at] : offsets) put32(&index, at);
  std::vector<uint8_t> header;
  const uint32_t words[8] = {0, uint32_t(offsets.size()), 0, 0, 0, 0, uint32_t(tables[0].size()),
                             uint32_t(tables[1].size())};
  for (uint32_t w : words) put32(&header, w);
  std::vector<uint8_t> record;
  put_field(&record, 1, header);
  put_field(&record, 2, pool);
  put_field(&record, 3, index);
  for (int i = 0; i < 2; ++i) {
    // An empty table has no field; its count in the header is 0.
    if (tables[i].empty()) continue;
    std::vector<uint8_t> t;
    for (const Entry& e : tables[i]) {
      // Each lookup here finds a name pooled above. One added now would be missing from the
      // record, whose pool and index are already written.
      put32(&t, e.source == "_Default_" ? uint32_t(kDefaultSource) : name(e.source));
      put32(&t, name(e.target));
      put16(&t, uint16_t(e.source_size));
      put16(&t, uint16_t(e.target_size));
      put32(&t, e.flags);
    }
    put_field(&record, uint16_t(100 + i), t);
  }
  put16(&record, 0);
  return record;
}
