// Button types and custom cursors of a piece description.
#include "build/piecebuttons.h"

#include <set>


namespace {

// Stores the low byte first. Signed fields are cast to uint16_t by the callers, which keeps their
// bit pattern, so -2 is written as FE FF.
void put16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}

// Writes one field of a tagged list: tag, length, data, then a zero byte when the length is odd.
// The length leaves that pad out, so 5 data bytes store length 5 but take 6 bytes, and a reader
// has to round up to find the next tag.
void put_entry(std::vector<uint8_t>* list, uint16_t tag, const std::vector<uint8_t>& data) {
  put16(list, tag);
  put16(list, uint16_t(data.size()));
  list->insert(list->end(), data.begin(), data.end());
  if (data.size() % 2) list->push_back(0);
}

}  // namespace

// Gives 154 bytes whatever the input: a 10-byte head and 8 states of 18 bytes (4 single bytes, 4
// label words, 2 graphic words, the style word).
std::vector<uint8_t> piece_button_record(const PieceButtonType& t) {
  std::vector<uint8_t> r;
  r.push_back(t.flags);
  r.push_back(0);
  put16(&r, uint16_t(t.width));
  put16(&r, uint16_t(t.height));
  put16(&r, uint16_t(t.look));
  put16(&r, t.media);
  for (size_t s = 0; s < 8; ++s) {
    // States the type does not give are written as zeros, because the record has a fixed place for
    // each of the eight.
    PieceButtonState st = s < t.states.size() ? t.states[s] : PieceButtonState{};
    r.push_back(st.items);
    r.push_back(st.frame);
    r.push_back(st.align);
    r.push_back(0);
    for (int16_t v : st.label) put16(&r, uint16_t(v));
    for (int16_t v : st.graphic) put16(&r, uint16_t(v));
    put16(&r, uint16_t(st.style));
  }
  return r;
}

// Stops at the first problem and returns its text. The line is added only when it is not 0.
std::string piece_check_buttons(const std::vector<PieceButtonType>& types, const std::vector<PieceCursor>& cursors) {
  std::set<uint16_t> seen;
  for (const auto& t : types) {
    std::string at = t.line ? " (line " + std::to_string(t.line) + ")" : "";
    if (t.number < 52 || t.number > 32767) return "a button type number must be 52 to 32767" + at;
    if (!seen.insert(t.number).second) return "button type " + std::to_string(t.number) + " is given twice" + at;
    // piece_button_record writes eight states and would drop further ones silently.
    if (t.states.size() > 8) return "a button type has at most 8 states" + at;
    // The media record keeps state s's descriptor in field s + 1 and its data in field s + 8, so
    // state 7's descriptor and state 0's data would share field 8.
    bool sound0 = false, sound7 = false;
    for (const auto& s : t.sounds) {
      sound0 = sound0 || s.state == 0;
      sound7 = sound7 || s.state == 7;
    }
    if (sound0 && sound7) return "states 0 and 7 of a button type cannot both have a sound (they share field 8)" + at;
  }
  for (const auto& c : cursors) {
    std::string at = c.line ? " (line " + std::to_string(c.line) + ")" : "";
    if (c.width < 8 || c.width > 256 || c.height < 1 || c.height > 256) return "a cursor is 8 to 256 wide and 1 to 256 high" + at;
    // Each mask row takes width / 8 bytes, so a 16 x 16 cursor needs 16 * 2 = 32 bytes per mask.
    size_t mask = size_t(c.height) * size_t(c.width / 8);
    if (c.and_mask.size() != mask || c.xor_mask.size() != mask)
      return "a cursor's masks hold height x (width / 8) = " + std::to_string(mask) + " bytes each" + at;
  }
  return {};
}

std::vector<uint8_t> piece_button_group_body(const std::vector<PieceButtonType>& types) {
  std::vector<uint8_t> list;
  // No types means a wholly empty body, without even the end mark, which tells the caller that
  // there is no record to write.
  if (types.empty()) return list;
  put_entry(&list, 1, {6, 0, 0, 0});
  for (const auto& t : types) put_entry(&list, t.number, piece_button_record(t));
  // A lone zero tag, with no length after it, ends the list. The other bodies here end the same
  // way.
  put16(&list, 0);
  return list;
}

std::vector<uint8_t> piece_cursor_group_body(const std::vector<PieceCursor>& cursors) {
  std::vector<uint8_t> list;
  if (cursors.empty()) return list;
  // Cursors are tagged 1, 2, 3 by their position, so reordering the vector renumbers them.
  uint16_t tag = 1;
  for (const auto& c : cursors) {
    std::vector<uint8_t> d;
    put16(&d, 0);  // the group prefix
    put16(&d, uint16_t(c.hot_x));
    put16(&d, uint16_t(c.hot_y));
    put16(&d, uint16_t(c.width));
    put16(&d, uint16_t(c.height));
    put16(&d, 0);
    d.insert(d.end(), c.and_mask.begin(), c.and_mask.end());
    d.insert(d.end(), c.xor_mask.begin(), c.xor_mask.end());
    put_entry(&list, tag++, d);
  }
  put16(&list, 0);
  return list;
}

std::vector<uint8_t> piece_button_media_body(const PieceButtonType& t) {
  std::vector<uint8_t> list;
  if (t.sounds.empty()) return list;
  for (const auto& s : t.sounds) {
    // State 2, for example, puts its descriptor in field 3 and its data in field 10. Fields follow
    // the order of the sounds and are not sorted by tag.
    put_entry(&list, static_cast<uint16_t>(s.state + 1), s.descriptor);
    put_entry(&list, static_cast<uint16_t>(s.state + 8), s.data);
  }
  put16(&list, 0);
  return list;
}

// Has to run before piece_button_group_body, since the record numbers it puts in look and media
// are copied into the type records. A nonzero result from write ends the loop at once; types
// handled earlier keep their new numbers.
int32_t piece_button_strips(std::vector<PieceButtonType>* types,
                            int32_t (*write)(const std::vector<uint8_t>& body, int16_t type, uint16_t* number, void* user),
                            void* user) {
  for (auto& t : *types) {
    if (!t.strip.empty()) {
      uint16_t number = 0;
      if (int32_t r = write(t.strip, 52, &number, user)) return r;
      t.look = static_cast<int16_t>(number);
    }
    if (!t.sounds.empty()) {
      uint16_t number = 0;
      if (int32_t r = write(piece_button_media_body(t), -1, &number, user)) return r;
      t.media = number;
    }
  }
  return 0;
}
