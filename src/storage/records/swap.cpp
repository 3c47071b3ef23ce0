// Byte-order conversion (see swap.h): primitives, the template interpreter, walkers, field
// layouts and the per-record-type converters.
#include "storage/records/swap.h"

#include <algorithm>
#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "storage/records/recpack.h"

namespace {

// Conversion state for one swap40_record call: the switch gates the templates and list walkers,
// and the direction is 1 for stored to native and 0 for native to stored. Being global, it must
// not be shared by two conversions running at once.
int g_on = 0;
int g_direction = 0;
uint16_t g_slot = 0;

SwapConverter g_types[63] = {};
SwapItemCallback g_event_item = nullptr;
SwapItemCallback g_font_desc = nullptr;
int (*g_node_count)(int32_t) = nullptr;
uint32_t (*g_dib_ct_size)(const uint8_t*) = nullptr;
bool g_hook_missing = false;  // set when a walk met a layout whose converter is not registered

inline void rev16(uint8_t* p) { std::swap(p[0], p[1]); }
inline void rev32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Template shorthands.
constexpr uint8_t U16 = 2, U32X2 = 3, U32 = 4, REAL = 5, SKIP = 1;

// Applies a template to the bytes [p, p + n).
void tmpl(uint8_t* p, uint32_t n, const uint8_t* t) { swap_record_bounded(p, n, t); }

// The count is cut to what fits: with 7 bytes and a count of 5, three words are reversed and the
// last byte stays as it is.
void u16s(uint8_t* p, uint32_t n, uint32_t count) {
  count = std::min(count, n / 2);
  for (uint32_t i = 0; i < count; ++i) rev16(p + 2 * i);
}
void u32s(uint8_t* p, uint32_t n, uint32_t count) {
  count = std::min(count, n / 4);
  for (uint32_t i = 0; i < count; ++i) rev32(p + 4 * i);
}

// Reads a stored u16 / u32 in native order given the direction: incoming values are converted
// first and read afterwards; outgoing values are read first.
uint16_t count16(uint8_t* p, int direction) {
  if (direction == 1) {
    rev16(p);
    return le::u16(p);
  }
  uint16_t v = le::u16(p);
  rev16(p);
  return v;
}

// Forwards an item to a converter that another module supplies. Callers inside a list walk cannot
// return a code, so an absent converter is noted in g_hook_missing and swap40_record turns that
// into its result.
int32_t call_hook(SwapHook h, uint16_t tag, uint8_t* data, uint16_t length, int direction) {
  SwapItemHook fn = nullptr;
  switch (h) {
    case SwapHook::kCodeBlock: fn = script_services().swap_code_block; break;
    case SwapHook::kTrackingBlock: fn = script_services().swap_tracking_block; break;
    case SwapHook::kMotionPath: fn = engine_services().swap_motion_path; break;
    case SwapHook::kTextObject: fn = presentation_services().swap_text_object; break;
    case SwapHook::kButtonRecord: fn = shell_services().swap_button_record; break;
    case SwapHook::kButtonRecord2: fn = shell_services().swap_button_record2; break;
    case SwapHook::kFontDescItem: fn = presentation_services().swap_font_desc_item; break;
    case SwapHook::kCount: break;
  }
  const int32_t r = fn ? fn(tag, data, length, direction, g_slot) : kErrNotConvertible;
  if (r == kErrNotConvertible) g_hook_missing = true;
  return r;
}

// ---- item conversions ----------------------------------------------------------------------------
constexpr uint8_t kLayout2[] = {U16, U16, U16, U32, 0};
constexpr uint8_t kLayout3[] = {U16, U16, U16, U16, 0};
// Adds up to 96 bytes, the only length for which swap_field_item applies it.
constexpr uint8_t kLayout4Tag1[] = {SKIP, 4, U16, U32, U32, U32, SKIP, 8, U16, U16, U16, U32, U32, SKIP, 8,
                                    U16, U16, U32, SKIP, 32, U16, U16, U16, U16, 0};
constexpr uint8_t kLayout12[] = {U16, U32, U16, U16, U16, SKIP, 2, 0};
constexpr uint8_t kLayout15Tag2[] = {SKIP, 4, U32, U32, U32, U32, U16, U32, SKIP, 32, SKIP, 1, SKIP, 1,
                                     U16, U16, U32, U16, 0};

// Converts the data of one property item; the tag selects the pattern. The list walk has already
// handled the item header and checked that `len` bytes exist, and the template and array helpers
// stop at `len`, so a short item is converted only as far as whole fields reach.
void property_item(uint16_t tag, uint8_t* d, uint16_t len, int direction) {
  static constexpr uint8_t k12[] = {U16, U16, U32, 0};
  static constexpr uint8_t k28[] = {U16, U32, U16, U32X2, U16, U16, U16, U16, U16, U16, U16, U32, U16, 0};
  static constexpr uint8_t k32[] = {U16, U32, U16, U16, 0};
  static constexpr uint8_t k33[] = {U16, U32, U16, U16, U16, U16, 0};
  static constexpr uint8_t k53[] = {U16, U32X2, 0};
  static constexpr uint8_t k84[] = {U32X2, U16, 0};
  auto t = static_cast<int16_t>(tag);
  if (t >= 1000 && t <= 2999) {
    call_hook(SwapHook::kCodeBlock, tag, d, len, direction);
    return;
  }
  if (t >= 3000 && t <= 4999) {
    call_hook(SwapHook::kTrackingBlock, tag, d, len, direction);
    return;
  }
  switch (t) {
    case 5: case 6: case 7: case 8: case 9: case 50: case 51: case 52: case 61: case 75:
      u32s(d, len, len / 4u);
      break;
    case 11: case 14: case 30: case 39:
      // Counts whole 4-byte pairs of words: 10 bytes give 2 pairs, so 4 words are reversed and the
      // last 2 bytes are left alone.
      u16s(d, len, (len / 4u) * 2);
      break;
    case 12: tmpl(d, len, k12); break;
    case 13: case 21: case 16: u32s(d, len, 2); break;
    case 15: call_hook(SwapHook::kMotionPath, tag, d, len, direction); break;
    case 17: call_hook(SwapHook::kTextObject, tag, d, len, direction); break;
    case 26: case 31: case 60: case 62: case 79: case 80: u32s(d, len, 1); break;
    case 28: tmpl(d, len, k28); break;
    case 32: tmpl(d, len, k32); break;
    case 33: tmpl(d, len, k33); break;
    case 35:
      u16s(d, len, 2);
      if (len >= 4) u32s(d + 4, len - 4u, (len - 4u) / 4u);
      break;
    case 36: case 59: u16s(d, len, 2); break;
    case 40: u16s(d, len, 1); break;
    case 53: tmpl(d, len, k53); break;
    case 77: case 78:
      // The item is itself a tagged list, walked in turn with the outer tag passed as the
      // callback's user value.
      if (!g_event_item) g_hook_missing = true;
      else swap_tagged_list(d, direction, g_event_item, tag, len);
      break;
    case 84: tmpl(d, len, k84); break;
    default: break;
  }
}

// Walks one tagged list of [list, list + size): items are handled by f(tag, data, length).
template <class F>
int32_t walk(uint8_t* list, uint32_t size, int direction, F&& f) {
  // An item is a 16-bit tag, a 16-bit length and the data, padded to an even size; a tag of 0 ends
  // the list. Data of 5 bytes in an item at position 0 ends at 9, so the next item starts at 10.
  // Items passed before damage is found stay converted.
  uint32_t pos = 0;
  for (;;) {
    if (pos + 2 > size) return err_damaged();
    // Zero reads the same in both byte orders, so the end mark can be tested before the header is
    // reversed.
    if (le::u16(list + pos) == 0) return 0;
    if (pos + 4 > size) return err_damaged();
    uint8_t* item = list + pos;
    if (direction == 1) {
      rev16(item);
      rev16(item + 2);
    }
    uint16_t tag = le::u16(item);
    uint16_t len = le::u16(item + 2);
    uint64_t end = static_cast<uint64_t>(pos) + 4 + len;
    if (end > size) {
      if (direction == 1) {  // leave the overrunning item as it was
        rev16(item);
        rev16(item + 2);
      }
      return err_damaged();
    }
    f(tag, item + 4, len);
    if (direction == 0) {
      rev16(item);
      rev16(item + 2);
    }
    pos = static_cast<uint32_t>((end + 1) & ~uint64_t(1));
    if (pos > size) return err_damaged();
  }
}

uint16_t take_slot_snapshot() {
  g_slot = engine_services().piece_slot();
  return g_slot;
}

// ---- record-type converters ------------------------------------------------------------------------
struct Body {
  uint8_t* p = nullptr;
  uint32_t n = 0;
};

// Runs f over the locked bytes of the record body.
template <class F>
int32_t with_body(RecordBody* b, F&& f) {
  // A missing body or a lock that fails counts as nothing to convert. The range given to `f` is
  // the smaller of the recorded length and the real block size, so a recorded length that is too
  // large does not lead past the block.
  if (!b->body) return 0;
  MemLock lock(b->body);
  if (!lock) return 0;
  Body body{lock.bytes(), std::min(b->unpacked_length, mem_handle_size(b->body))};
  return f(body);
}

int32_t conv_field_list(RecordBody* b, int direction, int layout) {
  return with_body(b, [&](Body body) { return swap_field_list(body.p, body.n, layout, direction); });
}

int layout_of_type(int16_t t) {
  switch (t) {
    case 10: return 5;
    case 11: return 6;
    case 12: return 11;
    case 13: return 7;
    case 14: return 8;
    case 15: return 9;
    case 16: return 13;
    case 17: return 10;
    case 18: return 15;
    case 19: return 0;
    case 20: return 1;
    case 21: return 2;
    case 22: return 3;
    case 23: return 4;
    case 24: case 26: return 12;
    case 27: return 14;
    case 31: return 16;
    case 33: return 17;
    case 35: return 9;
    default: return -1;
  }
}

int32_t conv_entries_per_node(RecordBody* b, int direction, int entry_size, const uint8_t* t) {
  // The entry count comes from the registered callback for the slot, not from the body, so the
  // loop also stops at the last entry that fits. `direction` is unused because bit groups read
  // g_direction.
  if (!g_node_count) return kErrNotConvertible;
  int count = g_node_count(b->slot);
  (void)direction;
  return with_body(b, [&](Body body) {
    for (int i = 0; i < count && static_cast<uint64_t>(i + 1) * entry_size <= body.n; ++i)
      swap_record(body.p + static_cast<size_t>(i) * entry_size, t);
    return 0;
  });
}

int32_t conv_header_and_entries(RecordBody* b, int direction, uint32_t first, uint32_t stride, const uint8_t* entry) {
  static constexpr uint8_t kHeader[] = {U16, U32, U32, U32, 0};
  return with_body(b, [&](Body body) {
    // The header takes 14 bytes: a 16-bit value and three 32-bit ones, with the entry count at
    // offset 6. A shorter body gets only the header fields that fit.
    if (body.n < 14) {
      tmpl(body.p, body.n, kHeader);
      return 0;
    }
    uint32_t count = 0;
    // The count has to be read in native order, hence after the swap coming in and before it going
    // out.
    if (direction == 1) {
      swap_record(body.p, kHeader);
      count = le::u32(body.p + 6);
    } else {
      count = le::u32(body.p + 6);
      swap_record(body.p, kHeader);
    }
    uint32_t esize = swap_template_size(entry);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t off = first + i * stride;
      if (off + esize > body.n) break;
      swap_record(body.p + off, entry);
    }
    return 0;
  });
}

int32_t conv_offset_entries(Body body, int direction, bool u32_form, uint32_t part_size,
                            void (*part)(uint8_t*, uint32_t, int)) {
  // The body opens with a table of offsets, and the first offset doubles as the table's size. In
  // the 16-bit form a first offset of 6 means 3 entries, which bound 2 parts; the last entry is
  // only an end mark. Clamping to the body length keeps the table reads inside the block.
  uint32_t es = u32_form ? 4 : 2;
  if (body.n < es) return 0;
  uint32_t first = 0;
  if (direction == 1) {
    if (u32_form) rev32(body.p); else rev16(body.p);
  }
  first = u32_form ? le::u32(body.p) : le::u16(body.p);
  uint32_t n = std::min(first, body.n) / es;
  if (direction == 1) {
    if (u32_form) u32s(body.p + 4, body.n - 4, n ? n - 1 : 0);
    else u16s(body.p + 2, body.n - 2, n ? n - 1 : 0);
  }
  auto entry = [&](uint32_t i) -> uint32_t { return u32_form ? le::u32(body.p + 4 * i) : le::u16(body.p + 2 * i); };
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t a = entry(i), z = entry(i + 1);
    bool nonempty = u32_form ? z != a : z > a;
    if (!nonempty || !part) continue;
    if (static_cast<uint64_t>(a) + part_size > body.n) continue;
    part(body.p + a, std::min<uint32_t>(body.n - a, u32_form && z > a ? z - a : part_size), direction);
  }
  // The table goes last on the way out, since the loop above still reads it in native order.
  if (direction == 0) {
    if (u32_form) u32s(body.p, body.n, n);
    else u16s(body.p, body.n, n);
  }
  return 0;
}

// Built-in conversion by record type, used when no converter is registered. Bodies with a fixed or
// counted shape are handled in the switch; the field lists known to layout_of_type come after it.
// In the templates a pair such as 32, 7 stands for a 7-bit field of a 32-bit word.
int32_t convert_type(RecordBody* b, int direction) {
  const int16_t t = b->type;
  static constexpr uint8_t k3[] = {U32, 32, 1, 32, 1, 32, 4, 32, 26, 0};
  static constexpr uint8_t k4[] = {32, 1, 32, 7, 32, 24, 0};
  static constexpr uint8_t k5e[] = {U16, U16, U16, U16, U16, U16, U32, 0};
  static constexpr uint8_t k7e[] = {U16, U16, U16, U16, U32, U32, U16, 0};
  static constexpr uint8_t k29[] = {16, 9, 16, 1, 16, 1, 16, 1, 16, 1, 16, 2, 16, 1, 16, 8, 16, 1, 16, 1, 16, 1, 16, 5, 0};
  static constexpr uint8_t k51h[] = {U16, U16, U16, U16, U32, U32, U32, U32, U16, U32X2, 0};
  static constexpr uint8_t k51e[] = {U16, U32X2, U16, U16, U32, U32, U16, U32, U32, 0};
  static constexpr uint8_t k51c[] = {U32, U32, U32, U16, U16, U32, U32, U32, U32, U32, U32, 0};
  static constexpr uint8_t kBmih[] = {U32, U32, U32, U16, U16, U32, U32, U32, U32, U32, U32, 0};
  static constexpr uint8_t k54[] = {U16, U32, U32, U16, U32, U32, SKIP, 2, U16, SKIP, 4, REAL, U16, U32, U16, U16, U16, 0};
  switch (t) {
    case 1: return with_body(b, [](Body body) { u16s(body.p, body.n, 606); return 0; });
    case 2: case 6: case 9: return with_body(b, [](Body body) { u32s(body.p, body.n, 2); return 0; });
    case 3: return conv_entries_per_node(b, direction, 8, k3);
    case 4: return conv_entries_per_node(b, direction, 4, k4);
    case 5: return conv_header_and_entries(b, direction, 16, 16, k5e);
    case 7: return conv_header_and_entries(b, direction, 512, 512, k7e);
    case 8: return with_body(b, [](Body body) { tmpl(body.p, body.n, k7e); return 0; });
    case 25: case 40: case 52: return kErrNotConvertible;  // need a registered converter
    case 28: case 34: return with_body(b, [](Body body) { u16s(body.p, body.n, body.n / 2); return 0; });
    case 29:
      return with_body(b, [](Body body) {
        u32s(body.p, body.n, 1);
        for (uint32_t off = 4; off + 4 <= body.n; off += 4) swap_record(body.p + off, k29);
        return 0;
      });
    case 30:
      return with_body(b, [&](Body body) {
        if (body.n < 16) return 0;
        for (uint32_t i = body.n / 16; i-- > 0;) swap_stored_value(body.p + 16 * i, direction);
        return 0;
      });
    case 32: return with_body(b, [](Body body) { u16s(body.p, body.n, (body.n / 4) * 2); return 0; });
    case 36:
      return with_body(b, [&](Body body) {
        // One 32-bit word of bit fields (20 + 1 + 1 + 2 + 4 + 4 = 32 bits) and three 16-bit values
        // make up the part size of 10 passed below.
        static constexpr uint8_t k36[] = {32, 20, 32, 1, 32, 1, 32, 2, 32, 4, 32, 4, U16, U16, U16, 0};
        return conv_offset_entries(body, direction, false, 10, [](uint8_t* p, uint32_t n, int) { tmpl(p, n, k36); });
      });
    case 37: return swap_property_block(b->body, direction);
    case 38:
      return with_body(b, [&](Body body) {
        return conv_offset_entries(body, direction, true, 2, [](uint8_t* p, uint32_t n, int) { u16s(p, n, 1); });
      });
    case 39: return with_body(b, [&](Body body) { return conv_offset_entries(body, direction, true, 0, nullptr); });
    case 41: case 42:
      return with_body(b, [&](Body body) {
        if (body.n < 2) return 0;
        uint16_t n = count16(body.p, direction);
        u16s(body.p + 2, body.n - 2, n);
        return 0;
      });
    case 50: return kErrNotConvertible;
    case 51:
      return with_body(b, [&](Body body) {
        if (body.n < 34) return 0;
        // The header supplies the counts and offsets used below, so it must be native during the
        // loops: reversed first coming in and last going out. The sums are done in 64 bits, so a
        // large offset cannot wrap past the length check.
        if (direction == 1) swap_record(body.p, k51h);
        uint32_t a = le::u16(body.p), bc = le::u16(body.p + 2);
        uint32_t oa = le::u32(body.p + 8), ob = le::u32(body.p + 12), oc = le::u32(body.p + 16);
        for (uint64_t i = 0; i < a && oa + (i + 1) * 32 <= body.n; ++i) swap_record(body.p + oa + i * 32, k51e);
        for (uint64_t i = 0; i < bc && ob + (i + 1) * 32 <= body.n; ++i) swap_record(body.p + ob + i * 32, k51e);
        if (static_cast<uint64_t>(oc) + 40 <= body.n) swap_record(body.p + oc, k51c);
        if (direction == 0) swap_record(body.p, k51h);
        return 0;
      });
    case 53:
      return with_body(b, [&](Body body) {
        if (body.n < 40) return 0;
        if (!g_dib_ct_size) return kErrNotConvertible;
        auto h_of = [&]() -> uint64_t {
          // Position of a second 40-byte header: the size in the first field, plus the colour
          // table, plus the image size at offset 20. With 40, 8 and 128 it lies at 176.
          return static_cast<uint64_t>(le::u32(body.p)) + g_dib_ct_size(body.p) + le::u32(body.p + 20);
        };
        uint64_t h = 0;
        if (direction == 1) {
          swap_record(body.p, kBmih);
          h = h_of();
        } else {
          h = h_of();
          swap_record(body.p, kBmih);
        }
        if (body.n > h + 40) swap_record(body.p + h, kBmih);
        return 0;
      });
    case 54: return with_body(b, [](Body body) { tmpl(body.p, body.n, k54); return 0; });
    case 57:
      return with_body(b, [&](Body body) {
        return walk(body.p, body.n, direction, [&](uint16_t tag, uint8_t* d, uint16_t len) {
          // Items with signed tags up to 7 hold a 16-bit count, two bytes that stay as they are,
          // and then that many 32-bit values.
          if (static_cast<int16_t>(tag) > 7 || len < 4) return;
          uint16_t n = count16(d, direction);
          u32s(d + 4, len - 4u, n);
        });
      });
    default: break;
  }
  int layout = layout_of_type(t);
  if (layout >= 0) return conv_field_list(b, direction, layout);
  return 0;  // 55, 56, 58..62: nothing to convert
}

}  // namespace

// ---- switch and direction -------------------------------------------------------------------------
void swap_set_on(int on) { g_on = on; }
int swap_is_on() { return g_on; }
void swap_set_direction(int direction) { g_direction = direction; }
int swap_direction() { return g_direction; }
uint16_t swap_slot_snapshot() { return g_slot; }

// ---- primitives -----------------------------------------------------------------------------------
void swap_u16(void* p) {
  if (g_on && p) rev16(static_cast<uint8_t*>(p));
}
void swap_u32(void* p) {
  if (g_on && p) rev32(static_cast<uint8_t*>(p));
}
void swap_u16_array(void* p, uint16_t count) {
  if (!g_on || !p) return;
  for (uint32_t i = 0; i < count; ++i) rev16(static_cast<uint8_t*>(p) + 2 * i);
}
void swap_u32_array(void* p, uint16_t count) {
  if (!g_on || !p) return;
  for (uint32_t i = 0; i < count; ++i) rev32(static_cast<uint8_t*>(p) + 4 * i);
}
void swap_real8(void* p) {
  auto* b = static_cast<uint8_t*>(p);
  std::reverse(b, b + 8);
}

// ---- templates ------------------------------------------------------------------------------------
namespace {
// The template bytes of the group starting at pairs, and its widths.
uint32_t group_extent(const uint8_t* pairs, uint32_t word_bits, uint8_t* widths, int* count) {
  // Reads the code and width pairs of one word. The group ends when the code changes or the widths
  // fill the word, so two words with the same code can follow each other in a template. For 32, 1,
  // 32, 7, 32, 24 the widths add to 32 and 6 bytes are used.
  uint8_t code = pairs[0];
  uint32_t sum = 0;
  uint32_t used = 0;
  *count = 0;
  while (pairs[used] == code && sum < word_bits && *count < 32) {
    uint8_t w = pairs[used + 1];
    widths[(*count)++] = w;
    sum += w;
    used += 2;
  }
  return used;
}

// Moves the bit fields of one word between the two layouts: the first listed field sits in the top
// bits when stored and in the lowest bits when native. With widths 4 and 12, the stored bytes 12
// 34 (hex) are read as 0x1234; the field 1 goes to bit 0 and 0x234 to bit 4, giving 0x2341. The
// outgoing direction runs the same steps backwards.
uint32_t bits_group(uint8_t* word, const uint8_t* pairs, uint32_t n) {
  uint8_t widths[32];
  int count = 0;
  uint32_t used = group_extent(pairs, n, widths, &count);
  uint32_t v = n == 16 ? le::u16(word) : le::u32(word);
  // All fields are zero in either layout, so only the pairs have to be skipped.
  if (v == 0) return used;
  auto reverse = [n](uint32_t x) {
    return n == 16 ? static_cast<uint32_t>(static_cast<uint16_t>((x >> 8) | (x << 8))) : __builtin_bswap32(x);
  };
  // The direction comes from the global state, so swap_set_direction has to be called before a
  // template with bit groups runs.
  int d_dir = g_direction;
  uint32_t s, d;
  if (d_dir == 1) {
    v = reverse(v);
    s = n;
    d = 0;
  } else {
    s = 0;
    d = n;
  }
  uint32_t result = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t w = widths[i];
    if (w == 0) continue;
    if (d_dir == 1) s = s >= w ? s - w : 0;
    else d = d >= w ? d - w : 0;
    // Shifting a 32-bit value by 32 is undefined in C++, so a field as wide as the word gets its
    // mask directly; the tests on s and d guard their shifts for the same reason.
    uint32_t mask = w >= 32 ? 0xFFFFFFFFu : ((1u << w) - 1);
    uint32_t field = s >= 32 ? 0 : (v >> s) & mask;
    if (d < 32) result |= field << d;
    if (d_dir == 1) d += w;
    else s += w;
  }
  if (d_dir == 0) result = reverse(result);
  if (n == 16) le::put16(word, static_cast<uint16_t>(result));
  else le::put32(word, result);
  return used;
}
}  // namespace

uint32_t swap_bits16(uint8_t* word, const uint8_t* pairs) { return bits_group(word, pairs, 16); }
uint32_t swap_bits32(uint8_t* word, const uint8_t* pairs) { return bits_group(word, pairs, 32); }

uint32_t swap_template_size(SwapTemplate t) {
  uint32_t size = 0;
  for (uint32_t i = 0; t[i] != 0;) {
    switch (t[i]) {
      case 1: size += t[i + 1]; i += 2; break;
      case 2: size += 2; ++i; break;
      case 3: size += 8; ++i; break;
      case 4: size += 4; ++i; break;
      case 5: size += 8; ++i; break;
      case 16:
      case 32: {
        uint8_t w[32];
        int c = 0;
        i += group_extent(t + i, t[i], w, &c);
        // `i` already points past the group, so t[i - 2] is the code of its last pair, 16 or 32,
        // and an eighth of it is the word's size in bytes.
        size += t[i - 2] / 8;
        break;
      }
      default: return size;
    }
  }
  return size;
}

namespace {
// The walk shared by the bounded and unbounded interpreters; limit UINT32_MAX means unbounded.
uint32_t run_template(uint8_t* rec, uint32_t limit, SwapTemplate t, bool* fit) {
  uint32_t pos = 0;
  *fit = true;
  for (uint32_t i = 0; t[i] != 0;) {
    uint8_t code = t[i];
    uint32_t need = 0;
    switch (code) {
      case 1: need = t[i + 1]; break;
      case 2: need = 2; break;
      case 3: case 5: need = 8; break;
      case 4: need = 4; break;
      case 16: need = 2; break;
      case 32: need = 4; break;
      default: return pos;
    }
    // Checked before a step touches memory, so a field is converted whole or not at all; the
    // fields before it remain converted.
    if (limit != UINT32_MAX && static_cast<uint64_t>(pos) + need > limit) {
      *fit = false;
      return pos;
    }
    uint8_t* p = rec + pos;
    switch (code) {
      case 1: i += 2; break;
      case 2: rev16(p); ++i; break;
      case 3: rev32(p); rev32(p + 4); ++i; break;
      case 4: rev32(p); ++i; break;
      case 5: swap_real8(p); ++i; break;
      default: i += bits_group(p, t + i, code); break;
    }
    pos += need;
  }
  return pos;
}
}  // namespace

uint8_t* swap_record(void* record, SwapTemplate t) {
  // Returns the address after the record, which lets swap_records chain them; null while the
  // switch is off, and that ends the chain.
  if (!g_on) return nullptr;
  auto* r = static_cast<uint8_t*>(record);
  if (t[0] == 0) return r;
  bool fit;
  return r + run_template(r, UINT32_MAX, t, &fit);
}

void swap_records(void* record, SwapTemplate t, int count) {
  auto* r = static_cast<uint8_t*>(record);
  for (int i = 0; i < count && r; ++i) r = swap_record(r, t);
}

uint32_t swap_record_bounded(void* record, uint32_t size, SwapTemplate t) {
  if (!g_on) return 0;
  bool fit;
  uint32_t n = run_template(static_cast<uint8_t*>(record), size, t, &fit);
  // A record that did not fit reports 0, although its leading fields may have been converted.
  return fit ? n : 0;
}

// ---- walkers --------------------------------------------------------------------------------------
int32_t swap_tagged_list(void* list, int direction, SwapItemCallback cb, intptr_t user, uint32_t size) {
  if (!g_on || !list) return 0;
  return walk(static_cast<uint8_t*>(list), size, direction, [&](uint16_t tag, uint8_t* d, uint16_t len) {
    if (cb) cb(tag, d, len, direction, user);
  });
}

int32_t swap_tagged_handle(MemHandle list, int direction, SwapItemCallback cb, intptr_t user) {
  MemLock lock(list);
  if (!lock) return 0;
  return swap_tagged_list(lock.get(), direction, cb, user, mem_handle_size(list));
}

void swap_field_item(uint8_t* d, uint16_t len, uint16_t tag, int layout, int direction) {
  // Converts the data of one field-list item by layout. Layouts with a fixed template or array are
  // cut to `len`; those that depend on the tag leave unknown tags alone.
  switch (layout) {
    case 0: case 1: case 14: u16s(d, len, (len / 4u) * 2); break;
    case 2: tmpl(d, len, kLayout2); break;
    case 3: tmpl(d, len, kLayout3); break;
    case 4:
      if (tag == 1 && len == 96) tmpl(d, len, kLayout4Tag1);
      else if (tag == 2 || tag == 5 || tag == 7 || tag == 9 || tag == 11 || tag == 13) u32s(d, len, len / 4u);
      else if (tag == 3) u16s(d, len, 1);
      break;
    // swap_stored_value takes no length and can reach byte 11, so a short item is skipped.
    case 11: if (len >= 16) swap_stored_value(d, direction); break;
    case 12: tmpl(d, len, kLayout12); break;
    case 15:
      if (tag == 1 || tag == 5) u16s(d, len, len / 2u);
      else if (tag == 2 && len == 96) tmpl(d, len, kLayout15Tag2);
      else if (tag == 3 || tag == 4 || tag == 6 || tag == 7) u16s(d, len, (len / 4u) * 2);
      else if (tag == 9) u16s(d, len, (len / 8u) * 4);
      break;
    case 16: call_hook(SwapHook::kButtonRecord, tag, d, len, direction); break;
    case 17: call_hook(SwapHook::kButtonRecord2, tag, d, len, direction); break;
    case 18: call_hook(SwapHook::kFontDescItem, tag, d, len, direction); break;
    default: break;  // 5..10, 13: only the item headers
  }
}

int32_t swap_field_list(void* list, uint32_t size, int layout, int direction) {
  if (!g_on || !list) return 0;
  // call_hook passes this slot number on to the converters, so it is refreshed before the walk.
  take_slot_snapshot();
  return walk(static_cast<uint8_t*>(list), size, direction, [&](uint16_t tag, uint8_t* d, uint16_t len) {
    if (len) swap_field_item(d, len, tag, layout, direction);
  });
}

int32_t swap_u16_offset_table(MemHandle block, int direction) {
  if (!g_on) return 0;
  MemLock lock(block);
  if (!lock) return 0;
  return conv_offset_entries(Body{lock.bytes(), mem_handle_size(block)}, direction, false, 0, nullptr);
}

int32_t swap_u32_offset_table(MemHandle block, int direction) {
  if (!g_on) return 0;
  MemLock lock(block);
  if (!lock) return 0;
  return conv_offset_entries(Body{lock.bytes(), mem_handle_size(block)}, direction, true, 0, nullptr);
}

// The block starts with a table of 32-bit offsets whose first entry gives the table's size; the
// range between two neighbouring offsets is one tagged property list. Offsets 12, 40 and 60 mean
// three entries and the lists 12 to 40 and 40 to 60.
int32_t swap_property_block(MemHandle block, int direction) {
  if (!g_on) return 0;
  MemLock lock(block);
  if (!lock) return 0;
  uint8_t* p = lock.bytes();
  uint32_t size = mem_handle_size(block);
  if (size < 4) return 0;
  if (direction == 1) rev32(p);
  uint32_t first = le::u32(p);
  uint32_t n = std::min(first, size) / 4;
  if (direction == 1) u32s(p + 4, size - 4, n ? n - 1 : 0);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t a = le::u32(p + 4 * i), z = le::u32(p + 4 * (i + 1));
    // Skips empty or reversed ranges and those that begin past the block; the limit then cuts a
    // range that runs over the end.
    if (z <= a || a >= size) continue;
    uint32_t limit = std::min(z, size) - a;
    walk(p + a, limit, direction, [&](uint16_t tag, uint8_t* d, uint16_t len) { property_item(tag, d, len, direction); });
  }
  if (direction == 0) u32s(p, size, n);
  return 0;
}

// `direction` makes no difference: the fields move by plain reversal and are chosen by the single
// bytes v[1] and v[2], which no byte order affects. The caller must provide at least 12 bytes.
void swap_stored_value(uint8_t* v, int direction) {
  (void)direction;
  uint8_t type = v[1];
  if (type == 0 || type == 19 || type == 20) {
    rev32(v + 4);
    if (v[2] == 2 || v[2] == 3) {
      rev16(v + 8);
      rev16(v + 10);
    }
  } else if (type == 1 || (type >= 4 && type <= 9)) {
    rev32(v + 2);
  } else if (type == 2) {
    swap_real8(v + 2);
  }
}

// ---- the per-record-type table --------------------------------------------------------------------
namespace {
bool converted_type(int16_t t) { return (t >= 1 && t <= 42) || (t >= 50 && t <= 62); }
}  // namespace

bool swap_register_type(int16_t type, SwapConverter converter) {
  if (!converted_type(type)) return false;
  g_types[type] = converter;
  return true;
}

uint16_t swap_type_conversion_kind(int16_t type) {
  return (converted_type(type) || type == -2 || type == -3) ? 0x4001 : 1;
}

// Entry point for one record body. It turns the global switch on and sets the direction, runs the
// registered converter or convert_type, and resets both, so a converter must not call it for
// another record while its own work is unfinished.
int32_t swap40_record(RecordBody* body, int direction) {
  if (!body) return kErrOperationFailed;
  if (body->type == -1) return kErrOperationFailed;
  if (!converted_type(body->type)) return 0;
  swap_set_on(1);
  swap_set_direction(direction);
  g_hook_missing = false;
  SwapConverter c = g_types[body->type];
  int32_t r = c ? c(body, direction) : convert_type(body, direction);
  // A missing hook becomes the result only if nothing else failed. Other items of the body may
  // have been converted by then.
  if (r == 0 && g_hook_missing) r = kErrNotConvertible;
  g_hook_missing = false;
  swap_set_direction(0);
  swap_set_on(0);
  return r;
}

void swap_register_event_item(SwapItemCallback fn) { g_event_item = fn; }
void swap_register_font_desc(SwapItemCallback fn) {
  g_font_desc = fn;
  if (fn) {
    // Type 40 has no built-in conversion and needs this registration. The converter reads
    // g_font_desc at each call, so a later registration takes effect.
    swap_register_type(40, [](RecordBody* b, int direction) {
      return with_body(b, [&](Body body) {
        return walk(body.p, body.n, direction, [&](uint16_t tag, uint8_t* d, uint16_t len) {
          g_font_desc(tag, d, len, direction, 0);
        });
      });
    });
  }
}
// Types 3 and 4 cannot be converted by convert_type until this is registered.
void swap_register_node_count(int (*fn)(int32_t slot)) { g_node_count = fn; }
void swap_register_dib_color_table_size(uint32_t (*fn)(const uint8_t*)) { g_dib_ct_size = fn; }
