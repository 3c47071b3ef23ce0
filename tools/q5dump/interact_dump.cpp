// q5dump: the interaction and motion fields of one icon (interact_dump.h).
#include "interact_dump.h"
#include "holder_dump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "platform/win32/text.h"
#include "storage/nodes/nodeprop.h"

namespace {

// Prints what one icon stores about its interaction, motion, media and transitions. interact_dump
// picks the sections by the icon's kind, and by its parent's kind for a response. The sections
// read numeric settings with options, and stored byte blocks by tag through NodePropLock. Many of
// those blocks go through property to interact_property_dump, which decodes from the tag and bytes
// alone and so needs no icon. Values are little-endian, and block lengths are checked before fixed
// fields are read.
constexpr int kKindMotion = 2, kKindInteraction = 4, kKindMovie = 9;

// The type is the index into the table, whose last entry is 12. Types 0 and 1 and those outside
// the table give an empty name, so adding a name means raising the bound too.
const char* response_name(int t) {
  static const char* const kNames[] = {"",           "",           "text entry", "hot spot",    "target area", "pull-down menu",
                                       "keypress",   "button",     "conditional", "time limit", "tries limit", "hot object",
                                       "event"};
  return t >= 0 && t <= 12 ? kNames[t] : "";
}

struct Option {
  uint32_t id;
  const char* name;
};

// Prints the options in list order, zero values included, so an option that is off still shows up.
void options(NodeId n, std::initializer_list<Option> list) {
  for (const Option& o : list) std::printf("  %s: %d\n", o.name, int(node_get_prop(n, o.id)));
}

// Stops at the first zero byte or after n bytes, whichever comes first. Quotes inside the text are
// not escaped.
std::string quoted(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) s += char(p[i]);
  return "\"" + text_to_utf8(s.c_str()) + "\"";
}

// A list of {icon number i16, object kind i16}.
void object_list(const uint8_t* p, size_t n, uint16_t tag, const char* name) {
  std::printf("  %s (tag %u):", name, tag);
  // Only whole 4-byte pairs are read: a block of 10 bytes prints two pairs and then reports 2
  // bytes left over.
  for (size_t i = 0; i + 4 <= n; i += 4) std::printf(" icon %u kind %d", le::u16(p + i), le::i16(p + i + 2));
  if (n % 4) std::printf(" (%zu bytes left over)", n % 4);
  std::printf("\n");
}

// The entries of a tagged block {u16 tag, u16 length, data, pad}, ended by tag 0 or the block.
struct Entry {
  uint16_t tag;
  // Points into the block given to entries, not to a copy, so an Entry must not outlive that block
  // or the property lock holding it.
  const uint8_t* data;
  uint16_t length;
};
// Returns the entries read before any damage. The flag is only ever set, not cleared, so a caller
// can start it at false and pass it through several calls.
std::vector<Entry> entries(const uint8_t* p, size_t size, bool* damaged) {
  std::vector<Entry> out;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint16_t tag = le::u16(p + at);
    if (!tag) return out;
    // The header and then the data must fit in the block. Breaking out leaves at short of size,
    // which the test after the loop takes as damage.
    if (at + 4 > size || at + 4 + le::u16(p + at + 2) > size) break;
    const uint16_t len = le::u16(p + at + 2);
    out.push_back(Entry{tag, p + at + 4, len});
    at += 4 + len + (len & 1u);
  }
  // A block may end without tag 0 if its last entry reaches the end; a missing final pad byte is
  // accepted, since at then lies one past size. A single stray byte, or a block too short for one
  // tag, counts as damage.
  if (at < size || out.empty()) *damaged = true;
  return out;
}

// Event selections: tagged lists of {1 the sender, 2.. event names}.
void selections(const uint8_t* p, size_t n, uint16_t tag, bool by_icon) {
  std::printf("  events by %s (tag %u):\n", by_icon ? "sprite icon" : "sender name", tag);
  bool damaged = false;
  // The blocks are nested: each outer entry is one selection, and its data is again a tagged block
  // holding the sender and the event names.
  for (const Entry& sel : entries(p, n, &damaged)) {
    std::printf("    %u:", sel.tag);
    // Names are collected first so that the sender is printed ahead of them, whatever order the
    // parts are stored in.
    std::vector<std::string> names;
    for (const Entry& part : entries(sel.data, sel.length, &damaged)) {
      if (part.tag == 1) {
        if (by_icon && part.length >= 2) std::printf(" icon %u", le::u16(part.data));
        else if (!by_icon) std::printf(" %s", quoted(part.data, part.length).c_str());
      } else {
        names.push_back(quoted(part.data, part.length));
      }
    }
    if (names.empty()) std::printf(" every event");
    for (const std::string& s : names) std::printf(" %s", s.c_str());
    std::printf("\n");
  }
  if (damaged) std::printf("    (damaged)\n");
}

void motion_path(const uint8_t* p, size_t n) {
  // Each point takes 32 bytes: a block of 70 bytes gives 2 points and is marked damaged for the 6
  // bytes left over.
  const size_t count = n / 32;
  std::printf("  path (tag 15): %zu points%s\n", count, n % 32 ? " (damaged: a part of a point is left over)" : "");
  for (size_t i = 0; i < count; ++i) {
    // The fields are packed without alignment: the 32-bit start and sweep at 22 and 26 directly
    // follow the 16-bit radius at 20.
    const uint8_t* q = p + i * 32;
    std::printf("    %2zu: (%d, %d) %s, %s", i, le::i16(q), le::i16(q + 2), le::u16(q + 4) ? "curve" : "corner",
                le::i16(q + 6) == 1 ? "straight" : "arc");
    std::printf(" tangent %d chord %d centre (%d, %d) radius %d start %d sweep %d length %d\n", le::i32(q + 8),
                le::i32(q + 12), le::i16(q + 16), le::i16(q + 18), le::i16(q + 20), le::i32(q + 22), le::i32(q + 26),
                le::i16(q + 30));
  }
}

// The tagged properties the interactions and motions read, in the order they are shown.
constexpr uint16_t kShownTags[] = {10, 7, 30, 39, 77, 78, 12, 16, 15};

// An icon without the property prints nothing, so callers can try tags freely. The lock lasts
// until the decoder has finished with the bytes.
void property(NodeId n, uint16_t tag) {
  NodePropLock p(n, tag);
  if (p) interact_property_dump(tag, p.data(), p.length());
}

void expressions(NodeId n) {
  std::string have, watched;
  // Covers tags 1000 to 1099 and then jumps to 1700 to 1999.
  for (uint16_t tag = 1000; tag < 2000; tag = tag == 1099 ? 1700 : tag + 1) {
    NodePropLock p(n, tag);
    if (!p) continue;
    have += " " + std::to_string(tag);
    // The dependency list of an expression lies 2000 tags above it: the one for 1005 is 3005.
    NodePropLock d(n, uint16_t(tag + 2000));
    if (d) watched += " " + std::to_string(tag);
  }
  if (!have.empty()) std::printf("  expressions:%s\n", have.c_str());
  if (!watched.empty()) std::printf("  with dependency lists:%s\n", watched.c_str());
}

void response(NodeId n, int t) {
  std::printf("response: type %d (%s)\n", t, response_name(t));
  options(n, {{0x1000430, "branch"}, {0x1000102, "perpetual"}, {0x100020c, "judgement"}, {0x10006C0, "path erase mode"}});
  // The meaning of an option id depends on the response type: 0x10b0520 is the rollover setting
  // for types 3 and 11 but "area by expressions" for type 7. Labels therefore cannot be shared
  // between the cases.
  switch (t) {
    case 2: options(n, {{0x1010102, "match any entry"}, {0x1010204, "incremental"}}); break;
    case 3:
      options(n, {{0x10b0204, "area by expressions"}, {0x10b0308, "mark"}, {0x10b0520, "rollover"},
                  {0x10b0640, "highlight"}, {0x10b0780, "double click"}, {0x3090002, "cursor"}});
      break;
    case 4:
      options(n, {{0x1090410, "area by expressions"}, {0x1090520, "any object"}, {0x10906c0, "on match"}});
      break;
    case 7:
      options(n, {{0x10b0520, "area by expressions"}, {0x10b0640, "greyed when disabled"}, {0x10b0780, "default"},
                  {0x3090002, "cursor"}, {0x30c0002, "button type"}});
      break;
    case 8: options(n, {{0x10106c0, "automatic"}}); break;
    case 9:
      options(n, {{0x1010430, "interruption"}, {0x1010640, "restart each try"}, {0x1010780, "show clock"}});
      break;
    case 11: options(n, {{0x10b0520, "rollover"}, {0x10b0640, "highlight"}, {0x10b0780, "double click"}}); break;
    case 12: options(n, {{0x1010780, "suspend events"}}); break;
    default: break;
  }
  if (t == 3 || t == 4 || t == 7) {
    NodeRect r{};
    if (node_get_rect(n, &r)) std::printf("  area: (%d, %d)-(%d, %d)\n", r.left, r.top, r.right, r.bottom);
  }
  // Tags 16 and 15 are left out because interact_dump prints them for every icon and they would
  // appear twice; tag 12 is printed by motion.
  for (uint16_t tag : kShownTags)
    if (tag != 12 && tag != 16 && tag != 15) property(n, tag);
}

// A movie icon: its play options, its movie data (internal 28 or external 33) and whether it names
// its external file (expression 1700).
void movie(NodeId n) {
  std::printf("movie:\n");
  options(n, {{0x204000F, "play mode"}, {0x2050318, "concurrency"}, {0x2060640, "every frame"}, {0x20505E0, "ink"},
              {0x2050204, "front"}, {0x2050102, "driver flags"}, {0x2050001, "palette"}, {0x2060430, "clicks"}});
  property(n, 28);
  property(n, 33);
  // Tag 1700 also lies in the range expressions scans, so the same property is listed there again,
  // by number only.
  NodePropLock file(n, 1700);
  if (file) std::printf("  file expression (tag 1700): %u bytes\n", unsigned(file.length()));
}

// A sound icon: its play options, its stored media holder (tag 54) and whether its sound is a
// linked file (tag 73).
void sound(NodeId n) {
  std::printf("sound:\n");
  options(n, {{0x2020430, "play mode"}, {0x20206C0, "concurrency"}, {0x2020308, "waits for the previous sound"}});
  if (NodePropLock h(n, 54); h) {
    std::printf("  stored holder (tag 54):");
    // Continues the current line, which is why the line break follows here. The bytes are read
    // straight from the lock, which must stay open during the call.
    holder_dump(h.data(), h.length());
    std::printf("\n");
  }
  if (NodePropLock l(n, 73); l) std::printf("  linked sound file (tag 73)\n");
}

void motion(NodeId n) {
  std::printf("motion:\n");
  options(n, {{0x20004F0, "kind"}, {0x200020c, "concurrency"}, {0x2000003, "range rule"}, {0x2010780, "by rate"}});
  property(n, 12);
}

// A video icon: its options, the display icon whose object shows the video (tag 32: the icon at
// byte 2, the object's kind at byte 6) and the control window's place (tag 8: x, y).
void video(NodeId n) {
  std::printf("video:\n");
  options(n, {{0x2010338, "speed"}, {0x2000001, "concurrency"}, {0x2000102, "click pauses"},
              {0x2000204, "pause condition watched"}, {0x2000308, "control window"}, {0x20106C0, "end behaviour"},
              {0x2000410, "player option"}, {0x2000640, "channel 1"}, {0x2000520, "channel 2"}, {0x2000780, "display"}});
  if (NodePropLock p(n, 32); p) {
    // The kind at byte 6 takes two bytes, so 8 is the least length that holds both fields.
    if (p.length() >= 8) std::printf("  shown in (tag 32): icon %u kind %u\n", le::u16(p.data() + 2), le::u16(p.data() + 6));
    else std::printf("  shown in (tag 32): %u bytes (damaged)\n", p.length());
  }
  if (NodePropLock p(n, 8); p && p.length() >= 4)
    std::printf("  control window at (tag 8): (%d, %d)\n", le::i16(p.data()), le::i16(p.data() + 2));
}

// A sprite icon: its asset type (74), place (5), size (75), whether it may be dragged, and what its
// asset saved: the created mark, its first data (76) and its data record.
void sprite(NodeId n) {
  std::printf("sprite:\n");
  if (NodePropLock p(n, 74); p) std::printf("  asset type (tag 74): %s\n", quoted(p.data(), p.length()).c_str());
  else std::printf("  asset type (tag 74): none\n");
  for (auto [tag, name] : {std::pair<uint16_t, const char*>{5, "at"}, {75, "size"}}) {
    NodePropLock p(n, tag);
    if (!p) continue;
    if (p.length() >= 4) std::printf("  %s (tag %u): (%d, %d)\n", name, tag, le::i16(p.data()), le::i16(p.data() + 2));
    else std::printf("  %s (tag %u): %u bytes (damaged)\n", name, tag, p.length());
  }
  options(n, {{0x20306C0, "movable"}, {0x2070780, "asset saved"}});
  if (NodePropLock p(n, 76); p) std::printf("  saved data (tag 76): %u bytes\n", p.length());
  if (const int32_t r = node_get_prop(n, 0x4040002)) std::printf("  data record: %d\n", r);
}

// The transitions an icon of its kind names (those that are set): the kind and, for a plug-in
// transition (255), its symbol name, display name and the size of its settings.
void transitions(NodeId n) {
  struct Named {
    uint32_t id;
    // The first of three tags in a row: the display name, then the symbol, then the settings. Base
    // 63 uses 63 to 65 and base 67 uses 67 to 69, so the two transitions of a kind 4 icon do not
    // collide.
    uint16_t base;
    const char* what;
  };
  std::vector<Named> list;
  switch (node_type(n)) {
    case 1: case 14: list = {{0x4020001, 63, "transition"}}; break;
    case 3: list = {{0x4000001, 63, "erase transition"}}; break;
    case 4: list = {{0x4020001, 63, "transition"}, {0x4060001, 67, "erase transition"}}; break;
    case 12: list = {{0x4040001, 63, "page transition"}}; break;
    default:
      // The exit transition is looked for only on icon 1 of the slot, and only when its kind is
      // none of those above.
      if (n == node_id(node_slot(n), 1)) list = {{0x4070001, 63, "exit transition"}};
      break;
  }
  for (const Named& t : list) {
    // Only the low byte is the transition kind: 0x1FF counts as 255, a plug-in, and 0x100 as 0,
    // which is skipped as not set.
    const int kind = int(node_get_prop(n, t.id) & 0xFF);
    if (!kind) continue;
    std::printf("%s (0x%X): %d\n", t.what, unsigned(t.id), kind);
    if (kind != 255) continue;
    NodePropLock symbol(n, uint16_t(t.base + 1)), name(n, t.base), settings(n, uint16_t(t.base + 2));
    std::printf("  plug-in symbol (tag %u): %s\n", t.base + 1, symbol ? quoted(symbol.data(), symbol.length()).c_str() : "none");
    if (name) std::printf("  plug-in name (tag %u): %s\n", t.base, quoted(name.data(), name.length()).c_str());
    if (settings) std::printf("  plug-in settings (tag %u): %u bytes\n", t.base + 2, settings.length());
  }
}

}  // namespace

// Returns false, with nothing printed, when the icon is not valid. Otherwise it returns true, even
// if the icon has none of the properties.
bool interact_dump(NodeId n) {
  if (!node_is_valid(n)) return false;
  std::printf("icon %x: kind %d subtype %d\n", unsigned(n), node_type(n), node_subtype(n));
  const NodeId parent = node_parent(n);
  // A response is recognised by its parent, not by its own kind, and the icon's subtype is read as
  // the response type. A motion icon attached to an interaction therefore prints both a response
  // and a motion section.
  if (parent && node_type(parent) == kKindInteraction) response(n, node_subtype(n));
  if (node_type(n) == kKindMotion) motion(n);
  if (node_type(n) == 11) video(n);
  if (node_type(n) == 14) sprite(n);
  if (node_type(n) == kKindMovie) movie(n);
  transitions(n);
  if (node_type(n) == 10) sound(n);
  // Points and paths: of motion icons, and of displays dragged on a path or in an area.
  property(n, 16);
  property(n, 15);
  expressions(n);
  return true;
}

// Decodes one property from its bytes. Unknown tags print nothing, and neither do tags 7, 12 and
// 16 when they are too short for their fields.
void interact_property_dump(uint16_t tag, const uint8_t* p, size_t n) {
  switch (tag) {
    case 10: std::printf("  keys (tag 10): %s\n", quoted(p, n).c_str()); break;
    case 7:
      if (n >= 4) std::printf("  clock at (tag 7): (%d, %d)\n", le::i16(p), le::i16(p + 2));
      break;
    case 30: object_list(p, n, tag, "hot objects"); break;
    case 39: object_list(p, n, tag, "target objects"); break;
    case 77:
    case 78: selections(p, n, tag, tag == 78); break;
    case 12:
      if (n >= 4) std::printf("  moves (tag 12): icon %u kind %d\n", le::u16(p), le::i16(p + 2));
      break;
    case 16:
      if (n >= 8)
        std::printf("  points (tag 16): (%d, %d) (%d, %d)\n", le::i16(p), le::i16(p + 2), le::i16(p + 4), le::i16(p + 6));
      break;
    case 15: motion_path(p, n); break;
    case 28:
      // The rate is the last field read, at bytes 34 and 35, hence the least length of 36. The
      // length is tested first, so the leading word is not read from a shorter block.
      if (n >= 36 && le::u16(p) == 4098)
        std::printf("  movie data (tag 28): internal, %d frames, %u x %u, rate %u\n", le::i32(p + 2), le::u16(p + 16),
                    le::u16(p + 18), le::u16(p + 34));
      else
        std::printf("  movie data (tag 28): not a frame movie (%zu bytes)\n", n);
      break;
    case 33:
      // The flags at bytes 12 and 13 end the part that is read, hence 14. A different leading word
      // leads to the size-only message.
      if (n >= 14 && le::u16(p) == 8192)
        std::printf("  movie data (tag 33): external, %d frames, rate %u, %u x %u, flags %u\n", le::i32(p + 2),
                    le::u16(p + 6), le::u16(p + 8), le::u16(p + 10), le::u16(p + 12));
      else
        std::printf("  movie data (tag 33): not an external movie (%zu bytes)\n", n);
      break;
    default: break;
  }
}
