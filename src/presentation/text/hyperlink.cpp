// Hyperlinks and the hypertext word search (see hyperlink.h).
#include "presentation/text/hyperlink.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "foundation/strings.h"
#include "presentation/text/charmap.h"
#include "presentation/text/stemmer.h"
#include "presentation/text/styles.h"
#include "presentation/text/wordindex.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"

namespace {

// Longest word in bytes that takes part in a search. hypertext_split_words drops longer words
// whole instead of cutting them, and sizes its buffers from this.
constexpr int kMaxWord = 63;

NodeId node(int32_t icon) { return NodeId(static_cast<uint32_t>(icon)); }

// A bit field of a link value by the (byte, mask, shift) rule of the navigate icon's property ids.
int32_t link_field(uint32_t value, uint32_t prop) {
  // `prop` packs, from bit 16 down, the byte selector, the shift and the mask. Selector 2 is the
  // lowest byte of `value` and 5 the highest; its top byte is not looked at.
  const uint32_t b = (prop >> 16) & 0xFF, shift = (prop >> 8) & 0xFF, mask = prop & 0xFF;
  if (b < 2 || b > 5) return 0;
  const uint32_t byte = (value >> (8 * (b - 2))) & 0xFF;
  return static_cast<int32_t>((byte & mask) >> shift);
}

// Example: for 0x8095 the low byte 0x95 gives kind 9, call 0, bit_b 1 and field_c 1, and the next
// byte 0x80 gives bit_d 1 and bit_e 0.
void link_from_bits(uint32_t value, NavLink* out) {
  out->kind = static_cast<int16_t>(link_field(value, 0x20204F0));
  out->call = link_field(value, 0x2020308);
  out->bit_b = static_cast<int16_t>(link_field(value, 0x2020204));
  out->field_c = static_cast<int16_t>(link_field(value, 0x2020003));
  out->bit_d = link_field(value, 0x2030780);
  out->bit_e = link_field(value, 0x2030640);
  // The bits name no target, so one left by an earlier icon link range is cleared.
  out->target = 0;
}

// The apostrophe counts as part of a word, so "don't" stays whole, while "re-run" splits in two.
// Bytes from 128 up are not punctuation either.
bool is_punct_not_apostrophe(const char* p) {
  const auto c = static_cast<unsigned char>(*p);
  if (c == '\'') return false;
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

}  // namespace

// Gathers the link from every range that overlaps [start, end). Later ranges overwrite earlier
// ones, and a link set on the text itself wins over one that comes from its style. On 0 `out` may
// still be partly filled.
int hyperlink_target_of_text(int32_t icon, const EditRecord* e, int start, int end, NavLink* out) {
  *out = NavLink{};
  out->source = out->source_page_of = icon;
  if (!e) return 0;
  const int slot = node_slot(node(icon));
  int32_t style_link = 0;
  bool linked = false;
  for (const TextRange& r : e->ranges) {
    if (r.end <= start || r.start >= end) continue;  // no overlap with the span
    switch (r.kind) {
      case kRangeStyle: {
        const int t = style_get_link_target(static_cast<int>(r.value), e->style_table);
        if (t > 0) style_link = t;
        break;
      }
      case kRangeIconLink: {
        const int32_t v = static_cast<int32_t>(r.value);
        // The value is a node number within the slot of the text's own icon, so such a link stays
        // in the same file.
        if (v > 0 && v <= 0xFFFF) {
          const NodeId t = node_id(slot, static_cast<uint32_t>(v));
          if (node_is_valid(t)) {
            out->kind = 0;
            out->target = int32_t(t);
            linked = true;
          }
        }
        break;
      }
      case kRangeLinkBits:
        link_from_bits(r.value, out);
        linked = true;
        break;
      // A parameter alone makes no link; it only goes along with one found elsewhere.
      case kRangeLinkParam:
        out->value_id = static_cast<int16_t>(r.value & 0xFFFF);
        break;
      default:
        break;
    }
  }
  // Kind 0 is a link only with a target; the other kinds count without one.
  if (linked) return (out->kind != 0 || out->target) ? 1 : 0;
  if (style_link > 0) {
    const NodeId nav = node_id(slot, static_cast<uint32_t>(style_link));
    if (!node_is_valid(nav)) return 0;
    // Kept aside because the next call fills `out` from the navigate icon. A nonzero value from
    // the text then takes precedence over the icon's.
    const int16_t value_id = out->value_id;
    if (!engine_services().nav_link_of_icon(int32_t(nav), out)) return 0;
    // The link starts from the icon that holds the text, not from the navigate icon it was read
    // from.
    out->source = out->source_page_of = icon;
    if (value_id) out->value_id = value_id;
    return 1;
  }
  return 0;
}

int hyperlink_follow(int32_t icon, const EditRecord* e, int start, int end) {
  NavLink l;
  if (!hyperlink_target_of_text(icon, e, start, end, &l)) return 0;
  return engine_services().navigate_to(&l);
}

// Picks string `n` of group 7132 by link kind and gives the length of the result. Kinds 0 and 12
// depend on the target: 11 for the icon itself, 9 for another one, 0 for none.
int nav_link_describe(int32_t icon, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  NavLink l;
  if (!engine_services().nav_link_of_icon(icon, &l)) return 0;
  int n = 0;
  switch (l.kind) {
    case 0:
    case 12:
      n = l.target ? (l.target == icon ? 11 : 9) : 0;
      break;
    case 1: case 2: case 3: case 4: case 5: n = l.kind; break;
    case 6: n = 7; break;
    case 7: n = 6; break;
    case 8: case 13: n = 10; break;
    case 9: case 14: n = 8; break;
    default: n = 0;
  }
  (void)load_string(buffer, size, 7132, n);
  if (n == 9) {
    char title[412] = {};
    (void)node_get_title(node(l.target), title, 410);
    str_quote(title, sizeof title);
    const int have = static_cast<int>(std::strlen(buffer));
    // The title is added whole or not at all: with size 20 and 12 characters present, 7 more fit
    // and 8 do not.
    if (have + static_cast<int>(std::strlen(title)) < size) std::strcat(buffer, title);
  }
  return static_cast<int>(std::strlen(buffer));
}

// Finds the icon's record through the world index, then its item within it. Number 0x0312 reads
// index word base + 12 (base + 13 when `which` is nonzero) and item 18. The caller frees the
// handle. An empty handle with `error` 0 means there is no usable item.
MemHandle icon_text_record(int32_t icon, int which, int32_t* error) {
  if (error) *error = 0;
  if (which == 0) {
    // Only item kind 0 is taken from the linked icon; the other kind stays with the icon asked
    // for.
    const int32_t linked = linked_icon_of(icon);
    if (linked) icon = linked;
  }
  const NodeId n = node(icon);
  const int slot = node_slot(n);
  const uint32_t number = node_number(n);
  const int word = kIconItemWordBase + 4 * static_cast<int>((number >> 8) & 0x7F) + (which ? 1 : 0);
  const uint16_t rec = world_index_word(slot, word);
  if (!rec) return MemHandle{};
  RecordUse use(rec_id(slot, rec));
  if (!use) {
    if (error) *error = kErrItemRecordMissing;
    return MemHandle{};
  }
  const auto* bytes = static_cast<const uint8_t*>(mem_addr(use.handle()));
  uint32_t a = 0, b = 0;
  if (!icon_item_slice(bytes, mem_handle_size(use.handle()), number & 0xFF, &a, &b)) return MemHandle{};
  return mem_handle_from_bytes(bytes + a, b - a);
}

// The record opens with a table of offsets counted from its start, and an item runs from its own
// entry to the next: entries 2000 and 2060 give 60 bytes. `start` and `end` are written only on
// success.
bool icon_item_slice(const uint8_t* record, uint32_t size, uint32_t index, uint32_t* start, uint32_t* end) {
  if (!record || index > 255 || size < kIconItemTableEntries * 4u) return false;
  const uint32_t a = le::u32(record + 4 * index), b = le::u32(record + 4 * (index + 1));
  if (a < kIconItemTableEntries * 4u || b < a || b > size || a == b) return false;  // damaged, or empty
  *start = a;
  *end = b;
  return true;
}

// Reads NUL-ended strings up to an empty one. The bytes "ab", 0, "c", 0, 0 give 6, and an empty
// list gives 1, so 0 means a damaged list. `out` may then already hold some strings.
uint32_t keyword_list_parse(const uint8_t* p, uint32_t n, std::vector<std::string>* out) {
  uint32_t i = 0;
  while (i < n && p[i]) {
    uint32_t len = 0;
    while (i + len < n && p[i + len]) ++len;
    if (i + len >= n) return 0;  // a string without its end: no list
    if (out) out->emplace_back(reinterpret_cast<const char*>(p + i), len);
    i += len + 1;
  }
  return i < n ? i + 1 : 0;  // the bytes up to and with the ending empty string
}

MemHandle hypertext_icon_keywords(int32_t icon, uint32_t* size) {
  if (size) *size = 0;
  MemHandle h = icon_text_record(icon, 1);
  if (!h) return h;
  auto* p = static_cast<uint8_t*>(mem_addr(h));
  const uint32_t n = mem_handle_size(h);
  const uint32_t list = keyword_list_parse(p, n, nullptr);
  if (!list) {  // a list without its ending empty string
    mem_free_handle(h);
    return MemHandle{};
  }
  if (list < n) {
    // The byte after the list tells the character set of its strings.
    uint8_t& platform = p[list];
    if (platform != 0 && platform != 1 && charmap_table(platform, 1)) {
      charmap_translate_bytes(reinterpret_cast<char*>(p), list, platform, 1);
      // The mark changes with the text, so a later reader does not translate it a second time.
      platform = 1;
    }
  }
  if (size) *size = n;
  return h;
}

// Writes the stems one after another, each with its NUL, plus a closing NUL, and gives their
// count. Double-byte mode yields no words.
int hypertext_split_words(const char* text, int length, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!text || str_dbcs_mode()) return 0;
  int used = 0, count = 0;
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    while (p < end && (char_is_space(p) || is_punct_not_apostrophe(p) || !*p)) ++p;
    const char* b = p;
    while (p < end && *p && !char_is_space(p) && !is_punct_not_apostrophe(p)) ++p;
    const int n = static_cast<int>(p - b);
    // Zero length happens when only separators were left at the end.
    if (n == 0 || n > kMaxWord) continue;
    char word[kMaxWord + 1];
    std::memcpy(word, b, static_cast<size_t>(n));
    word[n] = 0;
    char stem[kMaxWord + 2];
    word_stem(stem, word);
    const int sn = static_cast<int>(std::strlen(stem));
    // Room is needed for the stem, its NUL and the closing one: with 10 used, a 4-letter stem
    // needs size 16. A shorter stem later on may still fit.
    if (sn == 0 || used + sn + 2 > size) continue;  // the final NUL must still fit
    std::memcpy(out + used, stem, static_cast<size_t>(sn) + 1);
    used += sn + 1;
    out[used] = 0;
    ++count;
  }
  return count;
}

// Caches for one search at a time. `keys` belong to `words`, and `answer` holds only for
// `answer_icon` with the current keys; 0 there means no answer is kept.
struct HypertextContext {
  int32_t loaded_icon = 0;
  std::vector<uint8_t> index;  // the loaded word index
  bool has_index = false;
  std::string words;           // the text the keys were made for
  std::vector<uint32_t> keys;
  int32_t answer_icon = 0;
  int answer = 0;
};

// Gives null in double-byte mode; otherwise the caller ends the search with hypertext_close.
HypertextContext* hypertext_open(int32_t) {
  if (str_dbcs_mode()) return nullptr;
  return new HypertextContext;
}

void hypertext_close(HypertextContext* c) { delete c; }

namespace {
// Gives 1 when the index holds every key, 0 when one is absent or the icon has no index, and -1
// when the index cannot decide. Text without usable words gives 1.
int has_words_once(HypertextContext* c, int32_t icon, const std::string& text, bool reparse) {
  if (c->loaded_icon != icon) {
    c->loaded_icon = icon;
    c->answer_icon = 0;
    c->index.clear();
    c->has_index = false;
    if (MemHandle h = icon_text_record(icon, 0)) {
      const auto* p = static_cast<const uint8_t*>(mem_addr(h));
      c->index.assign(p, p + mem_handle_size(h));
      c->has_index = true;
      mem_free_handle(h);
    }
  }
  if (!c->has_index) return 0;
  if (reparse || c->words != text) {
    c->words = text;
    // New keys make the kept answer stale, even for the same icon.
    c->answer_icon = 0;
    c->keys.clear();
    std::vector<char> stems(text.size() * 2 + 2);
    const int n = hypertext_split_words(text.data(), static_cast<int>(text.size()), stems.data(),
                                        static_cast<int>(stems.size()));
    const char* s = stems.data();
    for (int i = 0; i < n; ++i, s += std::strlen(s) + 1) c->keys.push_back(word_key(s));
  }
  if (c->answer_icon == icon) return c->answer;
  int answer = 1;
  // The first key that is not found settles the answer, so the rest are not looked up.
  for (size_t k = c->keys.size(); k-- > 0;) {
    const int r = word_index_contains(c->index.data(), c->index.size(), c->keys[k]);
    if (r == 1) continue;
    // Absent: the icon cannot hold the words. A damaged index (or no memory) proves nothing,
    // so the icon's texts are searched as if it had none.
    answer = r == 2 ? -1 : 0;
    break;
  }
  c->answer_icon = icon;
  c->answer = answer;
  return answer;
}
}  // namespace

int hypertext_icon_has_words(HypertextContext* c, int32_t icon, const char* text, bool reparse) {
  if (str_dbcs_mode()) return -1;
  if (!c || !text) return 0;
  const std::string t(text);
  int r = has_words_once(c, icon, t, reparse);
  if (r == -1 && charmap_table(1, 2) && charmap_has_high_chars(text)) {
    std::string other = t;
    charmap_translate_string(other.data(), 1, 2);
    r = has_words_once(c, icon, other, true);
    const int kept = r;
    (void)has_words_once(c, icon, t, true);  // the words are set back
    // Setting the words back also stored the answer for the untranslated text; the translated one
    // replaces it, so the cache agrees with what is returned.
    c->answer = kept;
    r = kept;
  }
  return r;
}
