// The external functions of a piece being built (see extfnbuild.h).
#include "build/extfnbuild.h"
#include "build/librarylinks.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

// Declared functions become four parallel lists of entries tagged with the function's number, each
// stored as a record that an index word points to. Checking and list building run first, then the
// search for free record numbers, and only after both is the description changed. Position k ties
// together a list, its index word and its record number, so the three must keep the same order.
constexpr uint32_t kFirstRecord = 40010;
constexpr int kWords[4] = {17, 13, 15, 16};  // name, entry, prototype, library

// The length leaves out the pad byte that keeps the next entry at an even offset: tag 5 with "ab"
// and its NUL gives 05 00 03 00 61 62 00 00.
void put_entry(std::vector<uint8_t>* b, int tag, const std::vector<uint8_t>& data) {
  b->push_back(uint8_t(tag));
  b->push_back(uint8_t(tag >> 8));
  b->push_back(uint8_t(data.size()));
  b->push_back(uint8_t(data.size() >> 8));
  b->insert(b->end(), data.begin(), data.end());
  if (data.size() & 1) b->push_back(0);
}

std::vector<uint8_t> text(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

}  // namespace

std::string piece_add_external_functions(PieceDescription* d, const std::vector<PieceExternalFunction>& fns) {
  if (fns.empty()) return {};
  std::vector<uint8_t> lists[4];
  std::set<int> seen;
  for (const PieceExternalFunction& f : fns) {
    // Zero is refused because a zero tag ends a list.
    if (f.number < 1 || f.number > 0x2FFF) return "an external function's number must be 1 to 12287";
    if (!seen.insert(f.number).second) return "external function " + std::to_string(f.number) + " is given twice";
    if (f.name.empty() || f.name.size() > 40) return "an external function's name must be 1 to 40 characters";
    if (f.entry.size() > 40) return "an external function's entry must be at most 40 characters";
    if (f.library.size() > 259) return "an external function's library must be at most 259 characters";
    put_entry(&lists[0], f.number, text(f.name));
    if (!f.entry.empty()) put_entry(&lists[1], f.number, text(f.entry));
    if (!f.prototype.empty()) put_entry(&lists[2], f.number, text(f.prototype));
    if (!f.library.empty()) put_entry(&lists[3], f.number, piece_file_reference(f.library));
  }
  std::vector<uint16_t> numbers;
  // n is wider than 16 bits so that the loop can pass 0xFFFF and end. Taken numbers are skipped:
  // with only 40011 in use the four are 40010, 40012, 40013 and 40014.
  for (uint32_t n = kFirstRecord; n <= 0xFFFF && numbers.size() < 4; ++n)
    if (std::none_of(d->records.begin(), d->records.end(), [&](const PieceRecord& r) { return r.number == n; }))
      numbers.push_back(uint16_t(n));
  if (numbers.size() < 4) return "no free record numbers for the external functions";
  for (int k = 0; k < 4; ++k) {
    if (std::any_of(d->index_words.begin(), d->index_words.end(), [&](const auto& w) { return w.first == kWords[k]; }))
      return "index word " + std::to_string(kWords[k]) + " is given as well as the external functions";
    // The zero tag that ends the list; a list without entries still gets a record holding just
    // this.
    lists[k].push_back(0);
    lists[k].push_back(0);
    d->records.push_back(PieceRecord{numbers[size_t(k)], -1, std::move(lists[k])});
    d->index_words.emplace_back(kWords[k], numbers[size_t(k)]);
  }
  return {};
}
