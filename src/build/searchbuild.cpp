// Search material of the piece builder (see searchbuild.h).
#include "build/searchbuild.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "build/piecebuild.h"
#include "foundation/le_bytes.h"
#include "presentation/formats/pig.h"
#include "presentation/text/editrec.h"
#include "presentation/text/hyperlink.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/wordindex.h"

namespace {

// Reaches take_text through the walker's user pointer, as the handler is a plain function and can
// capture nothing.
struct Collect {
  std::vector<std::string>* out;
};

// The first 14 bytes are the op word, the 4-byte length and the rectangle, as text_picture_op lays
// them out; the packed text follows. A text that is too short or does not unpack also returns 0
// and simply adds nothing.
int take_text(PigReader* r) {
  auto* c = static_cast<Collect*>(r->user);
  if (r->op_len <= 14) return 0;
  EditRecord* e = text_unpack_ptr(r->op + 14, r->op_len - 14, 0, nullptr);
  if (!e) return 0;
  c->out->push_back(e->text);
  edit_destroy(e);
  return 0;
}

// Offsets count from the start of the record and entry 256 holds its end, so item i runs from
// offset i to offset i + 1 and an empty item has two equal offsets. Indexes outside 0 to 255 are
// ignored, and a repeated index keeps its last bytes.
std::vector<uint8_t> item_record(const std::vector<std::pair<int, std::vector<uint8_t>>>& items) {
  std::vector<std::vector<uint8_t>> by_index(256);
  for (const auto& [i, bytes] : items)
    if (i >= 0 && i < 256) by_index[size_t(i)] = bytes;
  std::vector<uint8_t> rec(kIconItemTableEntries * 4, 0);
  for (int i = 0; i < 256; ++i) {
    // The size before the insert is the item's start. rec.data() is fetched anew each time because
    // the insert may move the buffer.
    le::put32(rec.data() + 4 * i, uint32_t(rec.size()));
    rec.insert(rec.end(), by_index[size_t(i)].begin(), by_index[size_t(i)].end());
  }
  le::put32(rec.data() + 4 * 256, uint32_t(rec.size()));
  return rec;
}

}  // namespace

std::vector<std::string> picture_texts(const std::vector<uint8_t>& picture) {
  std::vector<std::string> out;
  if (picture.empty()) return out;
  MemHandle h = mem_handle_from_bytes(picture.data(), uint32_t(picture.size()));
  if (!h) return out;
  PigWalker w;
  Collect c{&out};
  // The handler and its target are set between open and run. The result of the run is ignored, so
  // texts gathered before a failing op are still returned.
  if (pig_walker_open(&w, h, 0) == 0) {
    w.table.h[kOpText] = take_text;
    w.user = &c;
    (void)pig_walker_run(&w);
    pig_walker_close(&w);
  }
  mem_free_handle(h);
  return out;
}

std::vector<uint8_t> word_index_item(const std::vector<std::string>& texts) {
  // The set drops repeated keys and hands them to the builder in ascending order, so the order of
  // the words does not affect the item.
  std::set<uint32_t> keys;
  for (const std::string& t : texts) {
    std::vector<char> stems(t.size() * 2 + 2);
    const int n = hypertext_split_words(t.data(), int(t.size()), stems.data(), int(stems.size()));
    const char* s = stems.data();
    // The stems lie one after another, each ended by a NUL, hence the step of strlen + 1. Taking
    // the key modulo the universe can give two words the same key.
    for (int i = 0; i < n; ++i, s += std::strlen(s) + 1) keys.insert(word_key(s) % kWordKeyUniverse);
  }
  if (keys.empty()) return {};
  // The builder gets malloc and free, which is why the finished item is released with std::free
  // once copied.
  WordIndexBuilder* b = word_index_builder_new(std::malloc, std::free);
  if (!b) return {};
  for (uint32_t k : keys) word_index_builder_add(b, k);
  uint8_t* item = nullptr;
  size_t length = 0;
  if (word_index_builder_finish(b, &item, &length) != 0 || !item) return {};
  std::vector<uint8_t> out(item, item + length);
  std::free(item);
  return out;
}

SearchItemRecords search_item_records(const std::vector<std::pair<int, const PieceIcon*>>& icons) {
  std::vector<std::pair<int, std::vector<uint8_t>>> indexes, keywords;
  for (const auto& [i, icon] : icons) {
    std::vector<uint8_t> idx = word_index_item(picture_texts(icon->picture));
    if (!idx.empty()) indexes.emplace_back(i, std::move(idx));
    if (!icon->keywords.empty()) {
      std::vector<uint8_t> k;
      for (const std::string& w : icon->keywords) {
        // An empty keyword would look like the end of the list. The keywords "ab" and "c" give 61
        // 62 00 63 00 00 01.
        if (w.empty()) continue;
        k.insert(k.end(), w.begin(), w.end());
        k.push_back(0);
      }
      k.push_back(0);  // the empty string that ends the list
      k.push_back(1);  // the platform of its characters
      keywords.emplace_back(i, std::move(k));
    }
  }
  SearchItemRecords r;
  // A record is made only when at least one icon has an item; its table then covers the whole
  // block, with empty items for the others.
  if (!indexes.empty()) r.word_indexes = item_record(indexes);
  if (!keywords.empty()) r.keywords = item_record(keywords);
  return r;
}
