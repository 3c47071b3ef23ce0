// The named fields of a piece's window on its root icon: the size code, whether the menu bar
// overlays the content, centring and the classic window metrics; and the window a description
// gets when it names none (a centred client area of 640 x 480 with a title bar).
#include <cstdint>
#include <string>

#include "build/piecebuild.h"

namespace {

constexpr uint16_t kTagWindowRect = 21;  // the stored window rectangle {i16 x, y, width, height}

struct WindowField {
  const char* name;
  uint32_t id;  // class 2: bits of the type area (offset, shift, mask)
};

constexpr WindowField kFields[] = {
    {"window_size", 0x20004F0},
    {"menu_overlay", 0x2010640},
    {"centre", 0x2080780},
    {"classic_metrics", 0x20A0204},
};

void set_bits(PieceIcon* icon, uint32_t id, uint32_t value) {
  const uint32_t off = (id >> 16) & 0xFF, shift = (id >> 8) & 0xFF, mask = id & 0xFF;
  if (icon->type_area.size() <= off) icon->type_area.resize(off + 1, 0);
  icon->type_area[off] = uint8_t((icon->type_area[off] & ~mask) | ((value << shift) & mask));
}

}  // namespace

int piece_window_set_field(PieceIcon* icon, const std::string& name, int32_t value, std::string* error) {
  if (icon->type != 6) return 0;
  for (const WindowField& f : kFields) {
    if (name != f.name) continue;
    const uint32_t max = (f.id & 0xFF) >> ((f.id >> 8) & 0xFF);
    if (value < 0 || uint32_t(value) > max) {
      *error = "the field \"" + name + "\" takes 0.." + std::to_string(max);
      return -1;
    }
    set_bits(icon, f.id, uint32_t(value));
    return 1;
  }
  return 0;
}

void piece_window_defaults(PieceIcon* root, bool size_given, bool title_bar_given, bool centre_given) {
  if (root->type != 6) return;
  bool rect_given = false;
  for (const auto& p : root->props) rect_given |= p.first == kTagWindowRect;
  if (!size_given && !rect_given) {
    // The stored rectangle's size (code 2): a client area of exactly 640 x 480, centred.
    set_bits(root, 0x20004F0, 2);
    root->props.emplace_back(kTagWindowRect, std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01});
    if (!centre_given) set_bits(root, 0x2080780, 1);
  }
  if (!title_bar_given) set_bits(root, 0x2000102, 1);
}
