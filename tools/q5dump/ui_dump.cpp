// q5dump: the button group, the cursor group and a button type's media record as readable lines.
// The field names are those of the button types and cursors the player reads (src/ui/buttons.h,
// src/ui/cursors.h).
#include "ui_dump.h"

#include <cstdio>
#include <string>

#include "foundation/le_bytes.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"

namespace {

constexpr size_t kTypeSize = 154, kStateSize = 18, kStates = 8;

// Walks a field list {u16 tag, u16 length, the data, a pad byte when odd} ended by tag 0, within
// the record's n bytes. A field that runs past the record, or a list without its end tag, is
// shown as damaged and ends the walk.
template <typename Fn>
void for_each_field(const uint8_t* p, size_t n, Fn fn) {
  size_t pos = 0;
  while (true) {
    if (pos + 2 > n) {
      std::printf("  the field list has no end tag (damaged)\n");
      return;
    }
    const uint16_t tag = le::u16(p + pos);
    if (tag == 0) return;
    if (pos + 4 > n) {
      std::printf("  field %u: its header runs past the record (damaged)\n", tag);
      return;
    }
    const uint16_t len = le::u16(p + pos + 2);
    if (len > n - pos - 4) {
      std::printf("  field %u: %u bytes run past the record's end (damaged)\n", tag, len);
      return;
    }
    fn(tag, p + pos + 4, size_t(len));
    pos += 4 + ((size_t(len) + 1) & ~size_t(1));
  }
}

std::string flag_names(unsigned v, const char* const names[8]) {
  std::string s;
  for (int b = 0; b < 8; ++b)
    if ((v >> b) & 1) {
      if (!s.empty()) s += ", ";
      s += names[b];
    }
  return s.empty() ? "none" : s;
}

const char* const kTypeFlags[8] = {"custom", "look", "symbol", "label moves", "toggles", "check-box layout",
                                   "pixel hit", "check-like"};
const char* const kItemFlags[8] = {"graphic inherited", "own graphic", "sound inherited", "own sound",
                                   "label inherited", "own label", "label through viewer", "reserved 0x80"};
const char* const kStateNames[kStates] = {"normal", "pointer over", "pressed", "disabled",
                                          "checked", "checked, pointer over", "checked, pressed",
                                          "checked, disabled"};

std::string look_text(uint8_t flags, int16_t look) {
  if (look == 0) return "0 (none)";
  std::string s = std::to_string(look);
  if (flags & 0x01) return s + " (picture strip record " + s + ")";
  if (flags & 0x04) return s + " (symbol picture " + s + ")";
  if ((flags & 0x02) && look >= 1 && look <= 12) {
    char buf[80] = {};
    if (LoadStringA(platform_program_instance(), UINT(1136 + look), buf, sizeof buf) > 0)
      return s + " (\"" + text_to_utf8(buf) + "\")";
  }
  return s;
}

const char* align_name(uint8_t a) { return a == 0 ? "centred" : a == 1 ? "left" : a == 2 ? "right" : "unknown"; }

void button_type_dump(uint16_t number, const uint8_t* t, size_t n) {
  if (number >= 32768) {
    std::printf("  field %u: not a button type (numbers of 32768 and more name none), %zu bytes\n", unsigned(number), n);
    return;
  }
  if (number < 52) {
    std::printf("  field %u: not a file button type (numbers below 52 are built in), %zu bytes\n", unsigned(number), n);
    return;
  }
  if (n != kTypeSize) {
    std::printf("  button type %u: %zu bytes, not %zu (damaged)\n", unsigned(number), n, kTypeSize);
    return;
  }
  const uint8_t flags = t[0];
  std::printf("  button type %u: flags 0x%02x (%s), width %d, height %d, look %s, media record %u\n", unsigned(number),
              flags, flag_names(flags, kTypeFlags).c_str(), le::i16(t + 2), le::i16(t + 4),
              look_text(flags, le::i16(t + 6)).c_str(), unsigned(le::u16(t + 8)));
  for (size_t s = 0; s < kStates; ++s) {
    const uint8_t* st = t + 10 + s * kStateSize;
    bool empty = true;
    for (size_t i = 0; i < kStateSize; ++i) empty = empty && st[i] == 0;
    if (empty) {
      std::printf("    state %zu %s: empty\n", s, kStateNames[s]);
      continue;
    }
    std::printf("    state %zu %s: items 0x%02x (%s), frame %u, align %s, label area (%d, %d, %d, %d), graphic at (%d, %d), "
                "style %d\n",
                s, kStateNames[s], st[0], flag_names(st[0], kItemFlags).c_str(), unsigned(st[1]), align_name(st[2]),
                le::i16(st + 4), le::i16(st + 6), le::i16(st + 8), le::i16(st + 10), le::i16(st + 12),
                le::i16(st + 14), le::i16(st + 16));
  }
}

}  // namespace

void button_group_dump(const uint8_t* p, size_t n) {
  std::printf("button group:\n");
  bool header = false;
  for_each_field(p, n, [&](uint16_t tag, const uint8_t* d, size_t len) {
    if (tag != 1) {
      button_type_dump(tag, d, len);
      return;
    }
    header = true;
    if (len == 2) std::printf("  button data header: 2 bytes, version 1 (old button data)\n");
    else if (len == 4) std::printf("  button data header: version %u%s\n", le::u16(d), le::u16(d) < 4 ? " (old button data)" : "");
    else std::printf("  button data header: %zu bytes, not 4 (damaged)\n", len);
  });
  if (!header) std::printf("  no button data header (version 6)\n");
}

void cursor_group_dump(const uint8_t* p, size_t n) {
  std::printf("cursor group:\n");
  unsigned position = 0;
  for_each_field(p, n, [&](uint16_t tag, const uint8_t* d, size_t len) {
    ++position;  // a cursor's number is its place in the group
    std::printf("  field %u: cursor %u (id %u)", tag, position, position + 50);
    // The group's 2-byte prefix, then hot spot, size and a word not used.
    if (len < 12) {
      std::printf(": %zu bytes, shorter than its header (damaged)\n", len);
      return;
    }
    const uint8_t* c = d + 2;
    const int hx = le::i16(c), hy = le::i16(c + 2), w = le::i16(c + 4), h = le::i16(c + 6);
    std::printf(": hot spot (%d, %d), %d x %d", hx, hy, w, h);
    if (w <= 0 || h <= 0 || w > 256 || h > 256 || w / 8 == 0) {
      std::printf(", a size that makes no cursor (damaged)\n");
      return;
    }
    const size_t mask = size_t(h) * size_t(w / 8), have = len - 12;
    if (2 * mask > have) {
      std::printf(", masks of %zu bytes each but %zu bytes after the header (damaged)\n", mask, have);
      return;
    }
    std::printf(", AND and XOR masks of %zu bytes each\n", mask);
    // The cursor drawn a row a line: '.' transparent, '#' black, 'o' white, '~' inverted.
    if (w > 64) return;
    const uint8_t* a = c + 10;
    const uint8_t* x = a + mask;
    const size_t row = size_t(w / 8);
    for (int y = 0; y < h; ++y) {
      std::printf("    ");
      for (int i = 0; i < (w / 8) * 8; ++i) {
        const size_t byte = size_t(y) * row + size_t(i / 8);
        const int bit = 7 - (i & 7), and_bit = (a[byte] >> bit) & 1, xor_bit = (x[byte] >> bit) & 1;
        std::putchar(and_bit ? (xor_bit ? '~' : '.') : (xor_bit ? 'o' : '#'));
      }
      std::putchar('\n');
    }
  });
}

void button_media_dump(const uint8_t* p, size_t n) {
  std::printf("button media record:\n");
  for_each_field(p, n, [](uint16_t tag, const uint8_t*, size_t len) {
    // State s's descriptor is field s + 1 and its data field s + 8: field 8 is state 7's
    // descriptor or state 0's data, whichever of the two states has an own sound.
    if (tag >= 1 && tag <= 7) std::printf("  field %u: state %u's sound descriptor, %zu bytes\n", tag, tag - 1u, len);
    else if (tag == 8) std::printf("  field 8: state 0's sound data or state 7's sound descriptor, %zu bytes\n", len);
    else if (tag <= 15) std::printf("  field %u: state %u's sound data, %zu bytes\n", tag, tag - 8u, len);
    else std::printf("  field %u: not a state's sound, %zu bytes\n", tag, len);
  });
}
