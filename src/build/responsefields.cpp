// The named fields of responses (children of interactions), of interaction icons, of movable
// displays and of motion icons: their option bits, rectangles, cursors and button types in the
// subtype and type areas.
#include <cstdint>
#include <string>

#include "build/piecebuild.h"

namespace {

// Byte length of the subtype area, indexed by subtype. It bounds the class 1 and 3 fields:
// button_type of subtype 7 is a word at offset 12 and ends exactly at 14. A length of 0 refuses
// each such field.
constexpr uint8_t kAreaLength[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 2, 0, 0, 0};

// A negative subtype is compared, with its sign removed, to the icon's type rather than its
// subtype, so -4 matches type 4.
struct ResponseField {
  int subtype;  // the response type; 0: every response type; -4: interaction icons (type area)
  const char* name;
  // From the top byte down: class, offset, shift, mask. 0x10b0640 is class 1, offset 11, shift 6,
  // mask 0x40. The mask is already in its place in the byte, not shifted down. For words the low
  // two bytes are not used.
  uint32_t id;  // class 1/2: bits (offset, shift, mask); class 3/4: a word at the offset (signed)
};

// One name may stand in several rows with different places: area_by_expressions is bit 2 of byte
// 11 for subtype 3, but bit 4 of byte 9 for subtype 4. A new row therefore has to carry the right
// subtype as well as the name.
constexpr ResponseField kFields[] = {
    {0, "judgement", 0x100020c},
    {3, "left", 0x3010002},           {3, "top", 0x3030002},          {3, "right", 0x3050002},
    {3, "bottom", 0x3070002},         {3, "cursor", 0x3090002},       {3, "area_by_expressions", 0x10b0204},
    {3, "mark", 0x10b0308},           {3, "rollover", 0x10b0520},     {3, "highlight", 0x10b0640},
    {3, "double_click", 0x10b0780},
    {11, "cursor", 0x3090002},        {11, "rollover", 0x10b0520},    {11, "highlight", 0x10b0640},
    {11, "double_click", 0x10b0780},
    {4, "left", 0x3010002},           {4, "top", 0x3030002},          {4, "right", 0x3050002},
    {4, "bottom", 0x3070002},         {4, "area_by_expressions", 0x1090410}, {4, "any_object", 0x1090520},
    {4, "on_match", 0x10906c0},
    {7, "left", 0x3010002},           {7, "top", 0x3030002},          {7, "right", 0x3050002},
    {7, "bottom", 0x3070002},         {7, "cursor", 0x3090002},       {7, "area_by_expressions", 0x10b0520},
    {7, "greyed", 0x10b0640},         {7, "default", 0x10b0780},      {7, "button_type", 0x30c0002},
    {8, "auto", 0x10106c0},
    {12, "suspend_events", 0x1010780},
    {9, "interruption", 0x1010430},   {9, "restart_each_try", 0x1010640}, {9, "show_clock", 0x1010780},
    {2, "any_entry", 0x1010102},      {2, "incremental", 0x1010204},  {2, "any_order", 0x1010308},
    {2, "extra_words", 0x1010410},    {2, "ignore_spaces", 0x1010520}, {2, "ignore_punct", 0x1010640},
    {2, "ignore_case", 0x1010780},
    {-4, "ignore_empty", 0x2070102},  {-4, "auto_judge", 0x2070001},  {-4, "erase_entry", 0x2070204},
    {-4, "entry_marker", 0x2070308},
    {-6, "menu_bar", 0x2000204},
    {-1, "movable", 0x20306c0},       {-14, "movable", 0x20306c0},
    {-2, "motion_kind", 0x20004f0},   {-2, "concurrency", 0x200020c}, {-2, "range", 0x2000003},
    {-2, "by_rate", 0x2010780},
};

}  // namespace

// Returns 1 when the value was stored, 0 when no row fits this name and icon, and -1 with a
// message when the field exists but the value or the area does not suit. On 0 the error text is
// left untouched, and on -1 the icon is unchanged.
int piece_response_set_field(PieceIcon* icon, const std::string& name, int32_t value, std::string* error) {
  for (const ResponseField& f : kFields) {
    if (name != f.name) continue;
    if (f.subtype < 0 ? icon->type != -f.subtype : (f.subtype != 0 && f.subtype != icon->subtype)) continue;
    // Rows for every response type count only for subtypes 2 to 12; with another subtype the
    // search goes on and ends in 0.
    if (f.subtype == 0 && (icon->subtype < 2 || icon->subtype > 12)) continue;
    const uint32_t cls = f.id >> 24, off = (f.id >> 16) & 0xFF, shift = (f.id >> 8) & 0xFF, low = f.id & 0xFF;
    // Odd classes live in the subtype area and even ones in the type area. Only the subtype area
    // has a length table to be checked against.
    std::vector<uint8_t>* area = (cls == 1 || cls == 3) ? &icon->subtype_area : &icon->type_area;
    if ((cls == 1 || cls == 3) && off + (cls == 3 ? 2u : 1u) > kAreaLength[icon->subtype & 0xF]) {
      *error = "the field \"" + name + "\" does not fit the icon's subtype";
      return -1;
    }
    if (cls <= 2) {
      // The mask shifted down is the largest value the bits hold: judgement has mask 0x0C and
      // shift 2, so it takes 0 to 3.
      const uint32_t max = low >> shift;
      if (value < 0 || uint32_t(value) > max) {
        *error = "the field \"" + name + "\" takes 0.." + std::to_string(max);
        return -1;
      }
      // Areas may be shorter than the field's offset, so the gap is filled with zeros. The write
      // then clears only the masked bits, because several options share one byte.
      if (area->size() <= off) area->resize(off + 1, 0);
      (*area)[off] = uint8_t(((*area)[off] & ~low) | ((uint32_t(value) << shift) & low));
      return 1;
    }
    // Both signed and unsigned readings of a word are accepted, so -1 and 65535 store the same two
    // bytes, FF FF.
    if (value < -32768 || value > 65535) {
      *error = "the field \"" + name + "\" takes -32768..65535";
      return -1;
    }
    // Room for both bytes is made first; the low byte then goes to the lower offset.
    if (area->size() < off + 2) area->resize(off + 2, 0);
    (*area)[off] = uint8_t(value);
    (*area)[off + 1] = uint8_t(uint32_t(value) >> 8);
    return 1;
  }
  return 0;
}
