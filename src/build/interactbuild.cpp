// The piece builder's part for interactions and motion (interactbuild.h).
#include "build/interactbuild.h"

namespace {

// Event selections are packed into icon properties as entries nested two deep, and code with
// certain tags is marked as watched. Each selection is an entry holding its sender under tag 1 and
// its events from tag 2 on; a zero tag ends both levels. The size limit applies to every entry and
// to the finished property, and keeps lengths within their 16-bit field.
constexpr size_t kMaxEntry = 65498;

void put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}

// Appends the entry {tag, length, data, pad}; false when the data are too long for one.
bool put_entry(std::vector<uint8_t>* b, uint16_t tag, const std::vector<uint8_t>& data) {
  if (data.empty() || data.size() > kMaxEntry) return false;
  put16(b, tag);
  put16(b, uint32_t(data.size()));
  b->insert(b->end(), data.begin(), data.end());
  if (data.size() & 1) b->push_back(0);
  return true;
}

std::vector<uint8_t> text_bytes(const std::string& s) {
  std::vector<uint8_t> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

}  // namespace

bool piece_event_selections(const std::vector<PieceEventSelection>& list, PieceIcon* icon, std::string* error) {
  // Senders given by name go into property 77 and those given by icon number into 78, each pass
  // numbering its own selections from 1.
  for (const bool by_icon : {false, true}) {
    std::vector<uint8_t> block;
    uint16_t tag = 0;
    for (const PieceEventSelection& s : list) {
      if ((s.icon != 0) != by_icon) continue;
      std::vector<uint8_t> entry;
      std::vector<uint8_t> sender;
      if (by_icon) {
        put16(&sender, s.icon);
      } else {
        // The name is stored with a closing NUL, so one inside it would make its end ambiguous.
        if (s.sender.empty() || s.sender.find('\0') != std::string::npos) {
          *error = "an event sender's name is empty or holds a NUL character";
          return false;
        }
        sender = text_bytes(s.sender);
      }
      bool ok = put_entry(&entry, 1, sender);
      uint16_t part = 2;
      for (const std::string& e : s.events) {
        if (e.empty() || e.find('\0') != std::string::npos) {
          *error = "an event name is empty or holds a NUL character";
          return false;
        }
        // After tag 65535 part wraps to 0, the end mark, so a further event is refused. Once ok is
        // false it stays false, and the error is reported after the loop.
        ok = ok && part != 0 && put_entry(&entry, part++, text_bytes(e));
      }
      put16(&entry, 0);
      if (!ok || ++tag == 0 || !put_entry(&block, tag, entry)) {
        *error = "the event selections are longer than a property holds";
        return false;
      }
    }
    // No selection of this kind means no property at all, not an empty one.
    if (!tag) continue;
    put16(&block, 0);
    // Entries that fit one by one can still add up to too much, so the whole block is checked with
    // its end mark.
    if (block.size() > kMaxEntry) {
      *error = "the event selections are longer than a property holds";
      return false;
    }
    icon->props.emplace_back(by_icon ? 78 : 77, std::move(block));
  }
  return true;
}

// Only sets the mark and never clears it. The tags tested here and in the two functions below do
// not overlap, so the three can run in any order.
void piece_motion_dependencies(PieceIcon* icon) {
  for (PieceCode& c : icon->code)
    if (!c.calculation && (c.tag == 1012 || c.tag == 1013 || (c.tag >= 1024 && c.tag <= 1030))) c.watched = true;
}

void piece_movie_dependencies(PieceIcon* icon) {
  for (PieceCode& c : icon->code)
    if (!c.calculation && ((c.tag >= 1014 && c.tag <= 1019) || c.tag == 1044 || c.tag == 1700)) c.watched = true;
}

void piece_response_dependencies(PieceIcon* icon) {
  for (PieceCode& c : icon->code)
    if (!c.calculation && (c.tag == 1008 || c.tag == 1011 || (c.tag >= 1040 && c.tag <= 1043))) c.watched = true;
}
