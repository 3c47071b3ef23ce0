// Palettes and colours.
#include "presentation/image/palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/le_bytes.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"

namespace {

// Keeps one current palette for the program, fits logical palettes to the screen's static colours,
// and saves and restores the choice. palette_capture_system should run first, since
// palette_prepare works from the size and static colours it stores; with a size of 0 palettes pass
// through unchanged. New palettes go from a checked log through palette_prepare and CreatePalette
// to make_current, which owns the handle from then on. A piece's default palette is cached by slot
// until another slot is asked for or the cache is freed.
struct ScreenPalette {
  int system_size = 0;  // entries of the system palette, 0 on a screen without one
  std::vector<PALETTEENTRY> statics;
};

struct Current {
  // Owned here: make_current deletes it on replacement and palette_state_reset at the end. Others
  // may select it but must not delete it.
  HPALETTE handle{};
  uint32_t hash = 0;
  // When set, palette_save writes no entries, so a restore builds the default afresh.
  bool is_default = false;
  // 1 when all static colours were to be kept in the palette, 0 when only black and white were.
  int static_use = 1;
  bool switched = false;
  bool active = false;
  // A count rather than a flag, so that requests can nest.
  int force_background = 0;
} g_cur;

ScreenPalette g_screen;
bool g_have_default = false;
int g_default_slot = -1;
// The default as loaded, before fitting to the screen, so that it can be fitted again on each
// request.
LogPalette g_default;

// The slot goes in the high half and 1 in the low: slot 3 gives 0x00030001.
NodeId root_of(int slot) { return NodeId((uint32_t(slot) << 16) | 1); }

// The root's tagged entry as bytes; empty when absent.
std::vector<uint8_t> root_entry(int slot, uint16_t tag) {
  std::vector<uint8_t> out;
  if (slot <= 0) return out;
  NodePropLock lock(root_of(slot), tag);
  // Copied out because the bytes are used after the lock has gone.
  if (lock) out.assign(lock.data(), lock.data() + lock.length());
  return out;
}

// A logical palette whose count the bytes really hold; empty otherwise.
LogPalette checked_log(const uint8_t* p, size_t n) {
  // Length is tested before the version and count are read. The count then needs 4 bytes an entry,
  // so 16 entries need 68 bytes; anything beyond is cut off.
  if (!p || n < 4 || le::u16(p) != 0x300) return {};
  const size_t count = le::u16(p + 2);
  if (count == 0 || n < 4 + 4 * count) return {};
  return LogPalette(p, p + 4 + 4 * count);
}

// The program's own default palette: the 16 colours of the standard VGA set, a 6 x 6 x 6 colour
// cube and a ramp of greys (256 entries); the first 16 alone on shallow screens.
LogPalette program_default_palette(bool deep) {
  static const uint8_t vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                     {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                     {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  std::vector<PALETTEENTRY> e;
  for (auto& c : vga) e.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
  if (deep) {
    for (int r = 0; r < 6; ++r)
      for (int gch = 0; gch < 6; ++gch)
        for (int b = 0; b < 6; ++b) e.push_back(PALETTEENTRY{uint8_t(r * 51), uint8_t(gch * 51), uint8_t(b * 51), 0});
    // The 16 colours and the 216 of the cube make 232, leaving 24 greys from 8 to 238 in steps of
    // 10.
    for (int i = 0; e.size() < 256; ++i) {
      const uint8_t v = uint8_t(8 + i * 10);
      e.push_back(PALETTEENTRY{v, v, v, 0});
    }
  }
  return palette_log_from_entries(e);
}

int piece_static_setting(int slot) { return slot > 0 ? node_get_prop(root_of(slot), 0x02010520) : 0; }

HPALETTE create_from(const LogPalette& log) {
  // 8 bytes are a header and one entry. The cast works because the log has the layout of
  // LOGPALETTE; the count itself must have been checked by the caller.
  if (log.size() < 8) return HPALETTE{};
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(log.data()));
}

void make_current(HPALETTE h, uint32_t hash, bool is_default, int static_use) {
  // Passing the handle that is already current must not delete it, hence the comparison.
  if (g_cur.handle && g_cur.handle != h) DeleteObject(g_cur.handle);
  g_cur.handle = h;
  g_cur.hash = hash;
  g_cur.is_default = is_default;
  g_cur.static_use = static_use;
  g_cur.switched = false;
  // The switched mark was cleared just above, so a new palette takes the static colours again
  // while the program is active.
  if (g_cur.active) palette_take_static_colors();
}

}  // namespace

// White unless the piece says otherwise. A nonzero property puts the system window colour ahead of
// the stored one.
COLORREF piece_background_color(int slot) {
  if (slot <= 0) return 0xFFFFFF;
  if (node_get_prop(root_of(slot), 0x020A0410)) return GetSysColor(COLOR_WINDOW) & 0xFFFFFF;
  std::vector<uint8_t> e = root_entry(slot, 26);
  return e.size() >= 4 ? le::u32(e.data()) & 0xFFFFFF : 0xFFFFFF;
}

COLORREF piece_key_color(int slot) {
  std::vector<uint8_t> e = root_entry(slot, 31);
  // Magenta stands in when the entry is absent or shorter than 4 bytes.
  return e.size() >= 4 ? le::u32(e.data()) & 0xFFFFFF : 0xFF00FF;
}

int screen_color_bits() {
  HDC dc = GetDC(HWND{});
  // Without a DC the screen is taken to be true colour.
  if (!dc) return 32;
  const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  ReleaseDC(HWND{}, dc);
  return bits;
}

bool palette_capture_system() {
  HDC dc = GetDC(HWND{});
  if (!dc) return false;
  g_screen = ScreenPalette{};
  if (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) {
    g_screen.system_size = GetDeviceCaps(dc, SIZEPALETTE);
    const int n = std::min(GetDeviceCaps(dc, NUMCOLORS), 20);
    std::vector<PALETTEENTRY> sys(size_t(std::max(g_screen.system_size, 0)));
    if (!sys.empty()) GetSystemPaletteEntries(dc, 0, UINT(sys.size()), sys.data());
    // Static colours sit at both ends of the system palette. With n = 20 and 256 entries this
    // takes 0 to 9 and the next loop 246 to 255, both in ascending order, which palette_prepare
    // needs to put each half back in place.
    for (int i = 0; i < n / 2 && size_t(i) < sys.size(); ++i) g_screen.statics.push_back(sys[size_t(i)]);
    for (int i = n / 2; i > 0 && sys.size() >= size_t(i); --i) g_screen.statics.push_back(sys[sys.size() - size_t(i)]);
  }
  ReleaseDC(HWND{}, dc);
  return true;
}

// Drops the current palette and the cached default, but the captured screen data in g_screen
// stays.
void palette_release_system() { palette_state_reset(); }

uint32_t palette_log_hash(const LogPalette& log) {
  uint32_t h = 0;
  if (log.size() < 4) return 0;
  // Hashes only the bytes that the count covers, so trailing bytes do not matter.
  const size_t n = std::min(log.size(), size_t(4 + 4 * le::u16(log.data() + 2)));
  // Rotates right by 8 bits, then mixes in a byte: 1 followed by 2 gives 0x01000002.
  for (size_t i = 0; i < n; ++i) h = ((h >> 8) | (h << 24)) ^ log[i];
  return h;
}

LogPalette palette_log_from_entries(const std::vector<PALETTEENTRY>& entries) {
  // The count field has 16 bits, so further entries are dropped.
  const size_t n = std::min<size_t>(entries.size(), 0xFFFF);
  LogPalette log(4 + 4 * n);
  le::put16(log.data(), 0x300);
  le::put16(log.data() + 2, uint16_t(n));
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = log.data() + 4 + 4 * i;
    e[0] = entries[i].peRed;
    e[1] = entries[i].peGreen;
    e[2] = entries[i].peBlue;
    e[3] = entries[i].peFlags;
  }
  return log;
}

std::vector<PALETTEENTRY> palette_log_entries(const LogPalette& log) {
  std::vector<PALETTEENTRY> out;
  if (log.size() < 4) return out;
  // The smaller of the stated count and the entries really present, so a short log reads without
  // overrunning.
  const size_t n = std::min<size_t>(le::u16(log.data() + 2), (log.size() - 4) / 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = log.data() + 4 + 4 * i;
    out.push_back(PALETTEENTRY{e[0], e[1], e[2], e[3]});
  }
  return out;
}

// Rebuilds log with exactly system_size entries: half the static colours first, then the palette's
// own colours, then the other half. With 256 entries and 20 static colours, own colours start at
// 10 and have 236 places. Original positions are not kept, so indices into the old log no longer
// hold.
void palette_prepare(LogPalette* log, bool all_statics, int system_size, const std::vector<PALETTEENTRY>& statics) {
  if (!log || system_size <= 0) return;
  std::vector<PALETTEENTRY> st = all_statics ? statics
                                             : std::vector<PALETTEENTRY>{PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{255, 255, 255, 0}};
  const int k = int(st.size());
  auto same = [](const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
  };
  // Own colours: without duplicates (the first stays) and without the static colours.
  std::vector<PALETTEENTRY> own;
  for (const PALETTEENTRY& e : palette_log_entries(*log)) {
    bool drop = std::any_of(own.begin(), own.end(), [&](const PALETTEENTRY& o) { return same(o, e); }) ||
                std::any_of(st.begin(), st.end(), [&](const PALETTEENTRY& s) { return same(s, e); });
    if (!drop) own.push_back(e);
  }
  const int room = std::max(system_size - k, 0);
  // Too many: remove the entries nearest to the static colours, a batch at a time.
  while (int(own.size()) > room && k > 0) {
    std::vector<std::pair<int, size_t>> pairs;  // (distance, entry)
    for (const PALETTEENTRY& s : st)
      for (size_t i = 0; i < own.size(); ++i) {
        int d = std::abs(int(s.peRed) - own[i].peRed) + std::abs(int(s.peGreen) - own[i].peGreen) +
                std::abs(int(s.peBlue) - own[i].peBlue);
        pairs.emplace_back(d, i);
      }
    std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // No pass removes more than k entries, and each removes at least one: 300 colours for 236
    // places go in batches of 20, 20, 20 and 4.
    const int batch = std::min(int(own.size()) - room, k);
    std::vector<size_t> gone;
    for (auto& [d, i] : pairs) {
      if (int(gone.size()) == batch) break;
      // An entry is paired with every static colour and can come up again, but must be counted
      // once.
      if (std::find(gone.begin(), gone.end(), i) == gone.end()) gone.push_back(i);
    }
    // Highest index first, so that erasing one entry does not shift those still to be erased.
    std::sort(gone.rbegin(), gone.rend());
    for (size_t i : gone) own.erase(own.begin() + std::ptrdiff_t(i));
  }
  // Only reached with too many entries when there are no static colours to measure against; then
  // the tail is cut.
  if (int(own.size()) > room) own.resize(size_t(room));
  std::vector<PALETTEENTRY> out(size_t(system_size), PALETTEENTRY{0, 0, 0, 0});
  const int half = k / 2;
  for (size_t i = 0; i < own.size() && half + int(i) < system_size; ++i) out[size_t(half) + i] = own[i];
  // Covers the black filler behind the own colours too. The static colours at both ends are
  // written afterwards and keep their own flags.
  for (int i = half; i < system_size - half; ++i) out[size_t(i)].peFlags = kPalNoCollapse;
  for (int i = 0; i < half && i < system_size; ++i) out[size_t(i)] = st[size_t(i)];
  for (int i = 0; i < half; ++i) out[size_t(system_size - half + i)] = st[size_t(k - half + i)];
  *log = palette_log_from_entries(out);
}

HPALETTE get_current_palette() { return g_cur.handle; }
uint32_t palette_hash() { return g_cur.hash; }
bool palette_is_default() { return g_cur.is_default; }
int palette_static_use() { return g_cur.static_use; }

void select_current_palette(HDC dc) {
  if (!dc || !g_cur.handle) return;
  // TRUE selects it as a background palette, which realizes without displacing the foreground
  // window's colours.
  SelectPalette(dc, g_cur.handle, g_cur.force_background ? TRUE : FALSE);
  RealizePalette(dc);
}

// Each call with true needs a later one with false, or the palette stays in the background.
void palette_force_background_adjust(bool up) { g_cur.force_background += up ? 1 : -1; }
int palette_force_background() { return g_cur.force_background; }

// out may be null when only the hash is wanted. The hash is returned even if no palette could be
// created, so callers that need one must test the handle.
uint32_t palette_get_piece_default(int slot, HPALETTE* out) {
  if (!g_have_default || g_default_slot != slot) {
    g_default.clear();
    // The piece's own palette is tried from 8 bits up; a missing or malformed one falls back to
    // the program's.
    if (screen_color_bits() > 7) {
      std::vector<uint8_t> e = root_entry(slot, 36);
      g_default = checked_log(e.data(), e.size());
    }
    if (g_default.empty()) g_default = program_default_palette(screen_color_bits() > 7);
    g_have_default = true;
    g_default_slot = slot;
  }
  LogPalette log = g_default;
  // Fitted on a copy each time, so a changed static setting or newly captured screen takes effect
  // without reloading.
  palette_prepare(&log, piece_static_setting(slot) == 0, g_screen.system_size, g_screen.statics);
  if (out) *out = create_from(log);
  return palette_log_hash(log);
}

void palette_free_piece_palette() {
  g_default.clear();
  g_have_default = false;
  g_default_slot = -1;
}

void palette_reset_piece_default(int slot) {
  HPALETTE h{};
  const uint32_t hash = palette_get_piece_default(slot, &h);
  // The previous palette stays current when none could be made.
  if (!h) return;
  make_current(h, hash, true, piece_static_setting(slot) == 0 ? 1 : 0);
}

uint32_t palette_create_from_log(const LogPalette* log, bool all_statics, HPALETTE* out) {
  *out = HPALETTE{};
  // A null log asks for the default of the slot last cached. A log that fails its check gives 0
  // and a null handle instead.
  if (!log) return palette_get_piece_default(g_default_slot, out);
  LogPalette l = checked_log(log->data(), log->size());
  if (l.empty()) return 0;
  palette_prepare(&l, all_statics, g_screen.system_size, g_screen.statics);
  *out = create_from(l);
  return *out ? palette_log_hash(l) : 0;
}

// On success the handle passes to this module either way: with take it becomes the current palette
// as it is, otherwise a fitted copy does and the original is deleted.
void palette_set_current(HPALETTE h, int flags, bool take) {
  int use = g_cur.static_use;
  // The lowest set flag of the three wins. With none set, the present static use carries on.
  if (flags & 1) use = 0;
  else if (flags & 4) use = 1;
  else if (flags & 8) use = piece_static_setting(g_default_slot);
  if (!h) return;
  if (take) {
    make_current(h, palette_log_hash(palette_to_log(h)), false, use);
    return;
  }
  LogPalette log = palette_to_log(h);
  HPALETTE made{};
  const uint32_t hash = palette_create_from_log(&log, use == 1, &made);
  if (!made) return;  // the current palette stays; the caller keeps its handle
  make_current(made, hash, false, use);
  DeleteObject(h);
}

// The block is a zero word, the static use in 4 bytes, then a version and count with the entries
// after them, 10 bytes at least. From byte 6 on it is a logical palette, which palette_restore
// relies on.
MemHandle palette_save(uint32_t* size) {
  std::vector<uint8_t> b(10, 0);
  le::put32(b.data() + 2, uint32_t(g_cur.static_use));
  le::put16(b.data() + 6, 0x300);
  if (!g_cur.is_default && g_cur.handle) {
    LogPalette log = palette_to_log(g_cur.handle);
    const uint16_t n = log.size() >= 4 ? le::u16(log.data() + 2) : 0;
    le::put16(b.data() + 8, n);
    b.insert(b.end(), log.begin() + 4, log.begin() + 4 + 4 * n);
  }
  if (size) *size = uint32_t(b.size());
  return mem_handle_from_bytes(b.data(), uint32_t(b.size()));
}

void palette_restore(MemHandle block, uint32_t size, int slot) {
  const auto* p = block ? mem_addr_as<uint8_t>(block) : nullptr;
  // The smaller of the size passed in and the size of the block bounds all reads; 256 entries need
  // 1034 bytes.
  size = std::min(size, block ? mem_handle_size(block) : 0u);
  // The block must hold its header and every entry its count names.
  if (!p || size < 10 || le::u16(p) != 0 || le::u16(p + 6) != 0x300 || size < 10 + 4u * le::u16(p + 8)) {
    palette_reset_piece_default(slot);
    return;
  }
  const int use = le::i32(p + 2) ? 1 : 0;
  const uint16_t n = le::u16(p + 8);
  if (n == 0) {
    palette_reset_piece_default(slot);
    // Set after the reset, because the reset stores the piece's own setting over it.
    g_cur.static_use = use;
    return;
  }
  // Starts at byte 6 so that the stored version and count become the log's header.
  LogPalette log(p + 6, p + 10 + 4 * size_t(n));
  HPALETTE h{};
  const uint32_t hash = palette_create_from_log(&log, use == 1, &h);
  if (!h) {
    palette_reset_piece_default(slot);
    return;
  }
  make_current(h, hash, false, use);
}

// On a true-colour screen the system palette use never changes; only the state is kept.
void palette_take_static_colors() {
  // Set before the early return, so that a palette made current later still takes the static
  // colours.
  g_cur.active = true;
  if (!g_cur.handle || g_cur.switched) return;
  if (g_screen.system_size > 0) g_cur.switched = true;
}
void palette_give_static_colors() {
  g_cur.active = false;
  g_cur.switched = false;
}
void palette_on_palette_changed(HWND w) {
  HWND main = GetActiveWindow();
  // Realizing a palette sends this notice again; answering one's own would go round without end.
  if (w && w == main) return;
  if (main && g_cur.handle) {
    HDC dc = GetDC(main);
    select_current_palette(dc);
    ReleaseDC(main, dc);
  }
}

// With no buffer GetPaletteEntries returns just the count.
int palette_entry_count(HPALETTE h) { return h ? int(GetPaletteEntries(h, 0, 0, nullptr)) : 0; }

// A null palette gives a header with count 0, which checked_log refuses, so palette_copy of null
// is null.
LogPalette palette_to_log(HPALETTE h) {
  const int n = palette_entry_count(h);
  std::vector<PALETTEENTRY> e(size_t(std::max(n, 0)));
  if (n > 0) GetPaletteEntries(h, 0, UINT(n), e.data());
  return palette_log_from_entries(e);
}

HPALETTE palette_copy(HPALETTE h) { return palette_from_log(palette_to_log(h)); }

// A failed lookup gives 0, the same value as black.
COLORREF palette_entry_colorref(HPALETTE h, int index) {
  PALETTEENTRY e{};
  if (!h || index < 0 || GetPaletteEntries(h, UINT(index), 1, &e) != 1) return 0;
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

int system_palette_nearest_index(COLORREF) { return g_screen.system_size > 0 ? 0 : -1; }

HPALETTE palette_from_log(const LogPalette& log) {
  LogPalette l = checked_log(log.data(), log.size());
  return create_from(l);
}

LogPalette palette_log_from_quads(const RGBQUAD* quads, int count) {
  std::vector<PALETTEENTRY> e;
  // Quads keep blue first and palette entries red first, so fields are matched by name and not
  // copied as a block.
  for (int i = 0; quads && i < count; ++i) e.push_back(PALETTEENTRY{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue, 0});
  return palette_log_from_entries(e);
}

void palette_state_reset() {
  // Deleted before the state is overwritten, which would lose the handle. The background count and
  // active mark are cleared as well.
  if (g_cur.handle) DeleteObject(g_cur.handle);
  g_cur = Current{};
  palette_free_piece_palette();
}
