// Palettes read from files (see palette_file.h).
#include "presentation/image/palette_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "storage/files/fs_w.h"
#include "storage/files/fspops.h"

namespace {

// Turns the bytes of a palette file into a logical palette and makes it current for a script call.
// fn_set_palette first needs a presentation window, then set_palette_from resolves the path, reads
// at most kReadMax bytes and hands them to palette_file_read, which tries the RIFF form before the
// bitmap form. Whatever stops the chain early becomes a status number in the script's result.
constexpr uint32_t kMsgPiecePalette = 0x6006;  // the presentation window's "back to the piece's palette"
constexpr size_t kRiffHeader = 20, kBmpHeaders = 14 + 40;
// The most a palette file is read for: a bitmap's headers and a full colour table.
constexpr int32_t kReadMax = int32_t(kBmpHeaders + 256 * 4);

bool read_riff(const uint8_t* p, size_t size, LogPalette* out) {
  if (size < kRiffHeader + 8 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "PAL ", 4) != 0 ||
      std::memcmp(p + 12, "data", 4) != 0)
    return false;
  const uint16_t count = le::u16(p + kRiffHeader + 2);
  // The count is checked before any entry is copied: 256 entries need 20 + 4 + 1024 = 1048 bytes,
  // which kReadMax still covers.
  if (count > 256 || kRiffHeader + 4 + size_t(count) * 4 > size) return false;
  out->assign(p + kRiffHeader, p + kRiffHeader + 4 + size_t(count) * 4);
  return true;
}

bool read_bitmap(const uint8_t* p, size_t size, LogPalette* out) {
  if (size < kBmpHeaders || p[0] != 'B' || p[1] != 'M' || le::u32(p + 14) != 40) return false;
  const uint16_t bits = le::u16(p + 14 + 14);
  const uint32_t used = le::u32(p + 14 + 32);
  uint32_t n;
  if (bits == 1)
    n = 2;
  else if (bits >= 2 && bits <= 4)
    n = used >= 1 && used <= 15 ? used : 16;
  else if (bits >= 5 && bits <= 8)
    n = used >= 1 && used <= 255 ? used : 256;
  else
    return false;
  if (kBmpHeaders + size_t(n) * 4 > size) return false;
  out->assign(4 + size_t(n) * 4, 0);
  le::put16(out->data(), 0x300);
  le::put16(out->data() + 2, uint16_t(n));
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* q = p + kBmpHeaders + 4 * i;
    uint8_t* e = out->data() + 4 + 4 * i;
    // Bitmap tables hold blue, green, red; palette entries hold red, green, blue.
    e[0] = q[2];
    e[1] = q[1];
    e[2] = q[0];
    e[3] = q[3];
  }
  return true;
}

// SetPalette's steps after the presentation window is known: the status.
int32_t set_palette_from(const std::string& path, int32_t flags) {
  FileSpec* spec = nullptr;
  if (path.empty() || fsp_new_from_path(path.c_str(), &spec) != 0 || !spec || !fsp_is_valid(spec)) {
    fsp_dispose(spec);
    return 2;
  }
  if (fsp_exists(spec) != 1) {
    fsp_dispose(spec);
    return 3;
  }
  std::vector<uint8_t> bytes(size_t(kReadMax), 0);
  int32_t got = -1;
  if (OpenFileHandle f = fs_open(spec, kFsModeRead)) {
    got = fs_read(f, bytes.data(), kReadMax, 0, 0);
    fs_close(f);
  }
  fsp_dispose(spec);
  LogPalette log;
  // Passing the count actually read keeps the zeroed tail of the buffer from passing as colours.
  if (got <= 0 || !palette_file_read(bytes.data(), size_t(got), &log)) return 4;
  const HPALETTE h = palette_from_log(log);
  if (!h) return 2;
  const bool take = (flags & 2) != 0;
  // Bit 2 hands `h` itself over; otherwise palette_set_current deletes it, so `h` may afterwards
  // be compared but not used.
  palette_set_current(h, flags & 0xFF, take);
  // Without `take` the palette made current is a copy and `h` is gone already.
  if (get_current_palette() == HPALETTE{} || (take && get_current_palette() != h)) {
    if (take) DeleteObject(h);
    return 2;
  }
  return 0;
}

}  // namespace

bool palette_file_read(const uint8_t* p, size_t size, LogPalette* out) {
  if (!p || !out) return false;
  return read_riff(p, size, out) || read_bitmap(p, size, out);
}

void fn_set_palette(int argc, ExprValue* a, ExprValue* r) {
  const uint32_t window = engine_registers().presentation_window;
  int32_t status;
  if (!window) {
    status = 1;
  } else if (argc == 0) {
    SendMessageA(HWND(window), kMsgPiecePalette, 0, 0);
    status = 0;
  } else {
    // Flags that are absent or not an integer count as 0, so a copy is made current.
    status = set_palette_from(fn_text(&a[0]), fn_arg_is_int(argc, a, 3) ? value_int(&a[3]) : 0);
  }
  value_set_int(status, r);
}
