// The library links of a piece being built (see librarylinks.h).
#include "build/librarylinks.h"

#include <algorithm>

#include "storage/files/url.h"

namespace {

// Turns a piece's libraries and links into four record bodies and hangs them on the description,
// each with its index word. The checks on counts, file names and icon types run while the bodies
// are built side by side, and the records are appended last under numbers not yet taken. Positions
// tie the bodies together: link i is entry i of the link table and holds a byte offset into the
// name pool, while library n has the number n in the list, the references and the links. Numbers
// are stored low byte first.
constexpr uint16_t kFirstRecord = 40000;
constexpr uint32_t kLinkBytes = 16;
constexpr uint32_t kListEntryBytes = 512;
constexpr uint16_t kHeaderFlags = 0x8000;
constexpr uint16_t kInUse = 0x0001;
constexpr int kWordLinkTable = 5, kWordLinkNames = 6, kWordLibraryList = 7, kWordLibraryRefs = 36;
constexpr size_t kMaxFileName = 259;
constexpr size_t kMaxLinks = 4000;  // a link table within one record
constexpr size_t kByNameByte = 1;    // the root's type area: byte 1, bit 4 links by name
constexpr uint8_t kByNameBit = 0x10;

void put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// The buffer grows before the write, because put32 only fills bytes that already exist.
void append32(std::vector<uint8_t>* b, uint32_t v) {
  b->resize(b->size() + 4);
  put32(b, b->size() - 4, v);
}

// A table whose first entry is the header (flags 0x8000, 0, the count of entries after it).
std::vector<uint8_t> table(size_t entry_bytes, size_t count) {
  // The header takes entry 0, so the items start at index 1: three links of 16 bytes give a table
  // of 64 bytes.
  std::vector<uint8_t> t(entry_bytes * (count + 1), 0);
  put16(&t, 0, kHeaderFlags);
  put32(&t, 6, uint32_t(count));
  return t;
}


}  // namespace

// The text follows 12 bytes of numbers for a path and 24 for a URL. The path "a.lib" becomes 1, 1,
// 6, its five characters and a zero, 18 bytes in all; the length counts the closing zero.
std::vector<uint8_t> piece_file_reference(const std::string& path) {
  // Version 1; a path is the item at position 0, a URL the internet location at position 3.
  const bool url = url_is_absolute(path.c_str());
  std::vector<uint8_t> r;
  append32(&r, 1);
  append32(&r, url ? 4 : 1);
  if (url)
    for (int i = 0; i < 3; ++i) append32(&r, 0);
  append32(&r, uint32_t(path.size() + 1));
  r.insert(r.end(), path.begin(), path.end());
  r.push_back(0);
  return r;
}

bool piece_link_type_ok(int type) { return type == 1 || type == 4 || type == 8 || type == 9 || type == 10; }

std::string piece_add_library_links(PieceDescription* d, const std::vector<PieceLibrary>& libraries,
                                    const std::vector<PieceLink>& links, bool by_name) {
  // This comes before the early return, so the bit is set even when there are no libraries or
  // links. For a library the request is passed over without an error.
  if (by_name && !d->library) {
    if (d->root.type_area.size() <= kByNameByte) d->root.type_area.resize(kByNameByte + 1, 0);
    d->root.type_area[kByNameByte] |= kByNameBit;
  }
  if (libraries.empty() && links.empty()) return {};
  if (d->library) return "a library links to no libraries of its own";
  if (links.size() > kMaxLinks) return "more than " + std::to_string(kMaxLinks) + " library links";
  if (libraries.size() > 20) return "more than 20 libraries (the player opens libraries in 20 record-file slots)";
  for (const PieceLibrary& l : libraries)
    if (l.file.empty() || l.file.size() > kMaxFileName || l.file.find('\0') != std::string::npos)
      return "a library's file must be a name of 1 to " + std::to_string(kMaxFileName) + " characters";
  // The link names: a string pool {u32 0, u32 end, the names with their zeros}.
  std::vector<uint8_t> names(8, 0);
  std::vector<uint8_t> link_table = table(kLinkBytes, links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    const PieceLink& k = links[i];
    if (k.library < 1 || size_t(k.library) > libraries.size())
      return "a link names library " + std::to_string(k.library) + ", which the piece's libraries do not give";
    if (!piece_link_type_ok(k.type)) return "an icon of kind " + std::to_string(k.type) + " cannot be linked to a library";
    // Entry 0 is the header, so the first link starts at byte 16. Bytes of the entry that are not
    // written below stay zero.
    const size_t at = (i + 1) * kLinkBytes;
    put16(&link_table, at, kInUse);
    put16(&link_table, at + 4, uint32_t(k.library));
    put16(&link_table, at + 6, k.icon);
    put16(&link_table, at + 8, uint32_t(k.type));
    // Offsets count from the start of the pool, including its 8 header bytes: if the first link is
    // named "Map", it gets offset 8 and the second link gets 12.
    put32(&link_table, at + 12, uint32_t(names.size()));
    names.insert(names.end(), k.name.begin(), k.name.end());
    names.push_back(0);
  }
  put32(&names, 4, uint32_t(names.size()));
  // The library list and, in a field group (field n: the reference of entry number n), the files.
  std::vector<uint8_t> list = table(kListEntryBytes, libraries.size());
  std::vector<uint8_t> refs;
  for (size_t i = 0; i < libraries.size(); ++i) {
    const size_t at = (i + 1) * kListEntryBytes;
    put16(&list, at, kInUse);
    put16(&list, at + 2, uint32_t(i + 1));
    const std::vector<uint8_t> ref = piece_file_reference(libraries[i].file);
    refs.resize(refs.size() + 4);
    // The field's length leaves out the padding byte that keeps the next field at an even offset:
    // a reference of 19 bytes has length 19 but takes up 20.
    put16(&refs, refs.size() - 4, uint32_t(i + 1));
    put16(&refs, refs.size() - 2, uint32_t(ref.size()));
    refs.insert(refs.end(), ref.begin(), ref.end());
    if (ref.size() & 1) refs.push_back(0);
  }
  // A zero where the next field number would stand closes the group; the numbers in use start at
  // 1.
  refs.push_back(0);
  refs.push_back(0);
  // Numbers no other record of the piece uses.
  std::vector<uint16_t> numbers;
  // The counter has 32 bits because a 16-bit one would wrap after 65535 and never fail the loop's
  // test.
  for (uint32_t n = kFirstRecord; n <= 0xFFFF && numbers.size() < 4; ++n)
    if (std::none_of(d->records.begin(), d->records.end(), [&](const PieceRecord& r) { return r.number == n; }))
      numbers.push_back(uint16_t(n));
  if (numbers.size() < 4) return "no free record numbers for the library links";
  // Both arrays and `numbers` are walked with the same k, so their orders must match.
  const int words[4] = {kWordLinkTable, kWordLinkNames, kWordLibraryList, kWordLibraryRefs};
  std::vector<uint8_t>* bodies[4] = {&link_table, &names, &list, &refs};
  for (int k = 0; k < 4; ++k) {
    if (std::any_of(d->index_words.begin(), d->index_words.end(), [&](const auto& w) { return w.first == words[k]; }))
      return "index word " + std::to_string(words[k]) + " is given as well as the piece's libraries";
    d->records.push_back(PieceRecord{numbers[size_t(k)], -1, std::move(*bodies[k])});
    d->index_words.emplace_back(words[k], numbers[size_t(k)]);
  }
  return {};
}
