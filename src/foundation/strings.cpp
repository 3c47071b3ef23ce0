// Strings, text mode and the string table (see strings.h).
//
// Character boundaries come from the platform's CharNextA/CharPrevA in the active code page; the
// locale order of comparisons from lstrcmpA/lstrcmpiA. Japanese folding uses the two tables below.
#include "foundation/strings.h"

#include <cstring>
#include <string>

#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"
#include "foundation/locale.h"

namespace {

// Text operations over zero-terminated 8-bit strings, steered by one shared mode. str_locale_init
// or str_mode_set fills the mode, and until then the defaults below apply. Searches, copies and
// transformations step with char_width, which asks CharNextA and not the mode. The dbcs flag
// decides whether folding, clipping and counting look at characters or plain bytes, while
// str_japanese_mode opens the Shift-JIS branches of char_class, char_widen and char_code_at.
struct TextMode {
  bool dbcs = false;
  char letter = 'E';
  bool sjis_font = false;
};
TextMode g_mode;

// Where the next str_tokenize(nullptr, ...) resumes. There is one position for the whole program,
// so two tokenizations cannot be interleaved, and the text being split must outlive its sequence
// of calls.
char* g_token_pos = nullptr;

using u8 = unsigned char;
inline u8 byte_at(const char* p, int i = 0) { return static_cast<u8>(p[i]); }

// Symbols: ASCII character and the second byte of its full-width form (first byte 0x81), in
// search order; the first match wins both ways.
struct SymbolPair {
  u8 ascii;
  u8 second;
};
// Order matters for the double quote, which has two full-width forms: widening 0x22 stops at 0x67,
// while narrowing accepts both 0x67 and 0x68. A symbol without an entry, such as the apostrophe,
// passes through unchanged.
constexpr SymbolPair kSymbols[32] = {
    {0x20, 0x40}, {0x21, 0x49}, {0x23, 0xF2}, {0x24, 0x90}, {0x25, 0x93}, {0x26, 0x95}, {0x28, 0x69},
    {0x29, 0x6A}, {0x2A, 0x96}, {0x2B, 0x7B}, {0x2C, 0x43}, {0x2D, 0x7C}, {0x2E, 0x44}, {0x2F, 0x5E},
    {0x3A, 0x46}, {0x3B, 0x47}, {0x3C, 0x83}, {0x3D, 0x81}, {0x3E, 0x84}, {0x3F, 0x48}, {0x40, 0x97},
    {0x5B, 0x6D}, {0x5C, 0x5F}, {0x5D, 0x6E}, {0x5E, 0x4F}, {0x5F, 0x51}, {0x7B, 0x6F}, {0x7C, 0x62},
    {0x7D, 0x70}, {0x7E, 0x60}, {0x22, 0x67}, {0x22, 0x68},
};

// Half-width katakana 0xA6..0xDD -> second byte of the full-width form (first byte 0x83); the
// entry 0x01 (the long-vowel mark) matches nothing.
constexpr u8 kKatakana[] = {
    0x92, 0x40, 0x42, 0x44, 0x46, 0x48, 0x83, 0x85, 0x87, 0x62, 0x01, 0x41, 0x43, 0x45,
    0x47, 0x49, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5A, 0x5C, 0x5E, 0x60,
    0x63, 0x65, 0x67, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x70, 0x74, 0x77, 0x7A, 0x7D,
    0x7E, 0x80, 0x81, 0x82, 0x84, 0x86, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F, 0x93,
};
// char_widen indexes the table with b - 0xA6 and char_code_at turns an index back into 0xA6 + i,
// so a missing or extra entry would break both directions.
static_assert(sizeof kKatakana == 0xDD - 0xA6 + 1);

inline const char* nz(const char* s) { return s ? s : ""; }

// The character as stored, without folding. The bytes 0x82 0x60 give 0x6082, so a high half of
// zero marks a single-byte character.
inline uint16_t own_code(const char* p) {
  if (char_width(p) == 2) return static_cast<uint16_t>(byte_at(p) | byte_at(p, 1) << 8);
  return byte_at(p);
}

inline bool is_ascii_letter(u8 b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
inline bool is_ascii_digit(u8 b) { return b >= '0' && b <= '9'; }

inline char* next_char(char* p) { return p + char_width(p); }
inline const char* next_char(const char* p) { return p + char_width(p); }

// True when the character at p has the code `code`.
bool char_matches(const char* p, uint16_t code) {
  if (!*p) return false;
  return own_code(p) == code;
}

// Shared body of the widening and narrowing copies; fn maps the character at p to its new code.
// Folding happens only in double-byte mode.
template <class Fold>
void fold_copy(const char* src, char* dst, int size, int fold, Fold fn) {
  if (!dst || size < 1) return;
  src = nz(src);
  if (!g_mode.dbcs) {
    if (src == dst) return;
    const size_t len = std::strlen(src);
    // Without double-byte mode the text is copied unfolded and at most size - 2 bytes are kept: a
    // size of 10 yields up to 8 bytes and the terminator. memmove allows the two buffers to
    // overlap.
    size_t n = size >= 2 ? static_cast<size_t>(size - 2) : 0;
    if (len < n) n = len;
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return;
  }
  std::string copy;
  // Folding in place needs a copy, because widening writes two bytes for one read and would
  // overwrite text not yet read.
  if (src == dst) {
    copy = src;
    src = copy.c_str();
  }
  int out = 0;
  const char* p = src;
  while (*p && size - out >= 2) {
    const uint16_t code = fn(p, fold);
    const int nb = (code >> 8) ? 2 : 1;
    // Room is needed for the whole character and the terminator, so a double-byte character that
    // does not fit is dropped rather than halved.
    if (out + nb + 1 > size) break;
    dst[out++] = static_cast<char>(code & 0xFF);
    if (nb == 2) dst[out++] = static_cast<char>(code >> 8);
    // The source advances by its own width, which can differ from the nb bytes just written.
    p = next_char(p);
  }
  dst[out] = '\0';
}

// Compares bytewise (with ASCII letters folded when asked) until a byte above 0x7F is met at the
// current position of either string; from there the locale comparison of the remainders decides.
int compare_impl(const char* a, const char* b, bool fold, bool locale) {
  a = nz(a);
  b = nz(b);
  for (;; ++a, ++b) {
    u8 x = byte_at(a);
    u8 y = byte_at(b);
    // Every byte passed so far was 0x7F or below in both strings, so a and b stand at character
    // starts here and the locale functions receive whole characters.
    if (locale && (x > 0x7F || y > 0x7F)) return fold ? lstrcmpiA(a, b) : lstrcmpA(a, b);
    if (fold) {
      // Folding goes to upper case, which places letters before the characters between 'Z' and
      // 'a': "a" against "_" gives 0x41 - 0x5F, a negative result.
      if (x >= 'a' && x <= 'z') x = static_cast<u8>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<u8>(y - 32);
    }
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    if (x == 0) return 0;
  }
}

}  // namespace

// ---- text mode ----------------------------------------------------------------------------------
void str_locale_init(int base, int index) {
  g_mode.dbcs = system_is_dbcs();
  g_mode.letter = 'E';
  if (base != 0 || index != 0) {
    char s[10];
    // A missing string leaves the letter at 'E'. With one character loaded, s[1] is the
    // terminator, so the test for '2' is still valid; it can switch double-byte mode on but not
    // off.
    if (load_string(s, sizeof s, base, index) > 0) {
      g_mode.letter = s[0];
      if (s[1] == '2') g_mode.dbcs = true;
    }
  }
  g_mode.sjis_font = system_charset_is_shiftjis();
}

void str_mode_set(bool dbcs, char language_letter, bool shiftjis_font) {
  g_mode.dbcs = dbcs;
  g_mode.letter = language_letter;
  g_mode.sjis_font = shiftjis_font;
}

bool str_dbcs_mode() { return g_mode.dbcs; }
char str_language_letter() { return g_mode.letter; }
bool str_japanese_mode() { return g_mode.letter == 'J' || g_mode.sjis_font; }

bool system_is_dbcs() {
  CPINFO info{};
  if (!GetCPInfo(GetACP(), &info)) return false;
  // Exactly 2 is required, so a code page with longer characters, such as UTF-8, counts as not
  // double-byte.
  return info.MaxCharSize == 2;
}

// Returns 0 when the font or its description cannot be had, which makes system_charset_is_shiftjis
// answer false.
uint8_t system_font_charset() {
  HGDIOBJ font = GetStockObject(SYSTEM_FONT);
  if (!font) return 0;
  LOGFONTA lf{};
  if (GetObjectA(font, sizeof lf, &lf) < static_cast<int>(sizeof lf)) return 0;
  return lf.lfCharSet;
}

bool system_charset_is_shiftjis() { return system_font_charset() == 128; }

// ---- the string table ---------------------------------------------------------------------------
int load_string(char* buffer, int size, int base, int index) {
  if (!buffer || size < 1) return 0;
  // The sum is cut to 16 bits, so base + index = 65537 asks for string 1.
  const uint16_t id = static_cast<uint16_t>(base + index);
  int n = LoadStringA(platform_program_instance(), id, buffer, size);
  if (n < 0) n = 0;
  if (n > size - 1) n = size - 1;
  buffer[n] = '\0';
  return n;
}

// ---- characters ---------------------------------------------------------------------------------
bool char_is_single_byte(const char* p) {
  if (!p || !*p) return true;
  return CharNextA(p) - p != 2;
}

// The terminator counts as width 1, so next_char would step past the end of the text. Loops must
// test *p before they advance.
int char_width(const char* p) {
  if (!p || !*p) return 1;
  return char_is_single_byte(p) ? 1 : 2;
}

// The terminator equals nothing, not even another terminator, so char_in_set is false at the end
// of a text.
bool char_equal(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  const int wa = char_width(a);
  const int wb = char_width(b);
  if (g_mode.dbcs && wa != wb) return false;
  return std::memcmp(a, b, static_cast<size_t>(wa)) == 0;
}

bool char_in_set(const char* c, const char* set) {
  for (const char* p = nz(set); *p; p = next_char(p))
    if (char_equal(c, p)) return true;
  return false;
}

// The double-byte classes are the single-byte ones with 0x80 added: an ASCII digit is 0x41 and the
// full-width digit 0x82 0x4F is 0xC1; a space is 0x07 and 0x81 0x40 is 0x87. The terminator and
// null give 0.
int char_class(const char* p) {
  if (!p || !*p) return 0;
  const u8 b = byte_at(p);
  if (b < 0x80) {
    if (is_ascii_letter(b)) return 0x01;
    if (is_ascii_digit(b)) return 0x41;
    if (b <= 0x20) return 0x07;
    return 0x03;
  }
  if (!str_japanese_mode()) return char_is_single_byte(p) ? 0x08 : 0x88;
  // The single-byte values above 0x7F have to be sorted out first, because everything below reads
  // the next byte as a trail byte.
  if ((b >= 0xA0 && b <= 0xA5) || b == 0xDE || b == 0xDF) return 0x03;
  if (b >= 0xA6 && b <= 0xDD) return 0x04;
  const u8 t = byte_at(p, 1);  // every other byte above 0x7F is a lead byte here
  // A lead byte directly before the terminator has no second half to classify.
  if (t == 0) return 0x08;
  switch (b) {
    case 0x80:
    case 0x85:
    case 0x86:
      return 0x88;
    case 0x81:
      return t == 0x40 ? 0x87 : 0x83;
    case 0x82:
      if ((t >= 0x60 && t <= 0x79) || (t >= 0x81 && t <= 0x9A)) return 0x81;
      if (t >= 0x4F && t <= 0x58) return 0xC1;
      return 0x85;
    case 0x83:
      return t >= 0x97 ? 0x83 : 0x84;
    case 0x84:
    case 0x87:
      return 0x83;
    default:
      return 0x86;  // 0x88 and above: kanji
  }
}

// Returns the code of the character at p, replaced by its full-width form where a fold flag asks
// for it. Outside Japanese mode, and for characters that are already double-byte, the flags have
// no effect.
uint16_t char_widen(const char* p, int fold) {
  if (!p || !*p) return 0;
  if (!str_japanese_mode()) return own_code(p);
  if (!char_is_single_byte(p)) return own_code(p);
  const u8 b = byte_at(p);
  if (b > 0x7F) {
    if ((fold & kFoldKatakana) && b >= 0xA6 && b <= 0xDD) {
      const u8 e = kKatakana[b - 0xA6];
      // 0xB1 reads entry 11, which is 0x41, and becomes the bytes 0x83 0x41. The 0x01 entry fails
      // this test, so 0xB0 stays as it is.
      if (e >= 0x40) return static_cast<uint16_t>(0x83 | e << 8);
    }
    return b;
  }
  if (fold & kFoldLetters) {
    if (b >= 'A' && b <= 'Z') return static_cast<uint16_t>(0x82 | (b + 0x1F) << 8);
    if (b >= 'a' && b <= 'z') return static_cast<uint16_t>(0x82 | (b - 1) << 8);
  }
  // '0' is 0x30, and 0x30 + 0x1F = 0x4F gives the bytes 0x82 0x4F.
  if ((fold & kFoldDigits) && is_ascii_digit(b)) return static_cast<uint16_t>(0x82 | (b + 0x1F) << 8);
  if ((fold & kFoldSymbols) && !is_ascii_letter(b) && !is_ascii_digit(b)) {
    for (const SymbolPair& s : kSymbols)
      if (s.ascii == b) return static_cast<uint16_t>(0x81 | s.second << 8);
  }
  return b;
}

// The narrowing counterpart of char_widen: returns a single-byte code where a fold flag applies,
// and otherwise the character's own code. Only Japanese mode folds.
uint16_t char_code_at(const char* p, int fold) {
  if (!p || !*p) return 0;
  if (!str_japanese_mode()) return own_code(p);
  const u8 b = byte_at(p);
  if (b <= 0x7F || (b >= 0xA1 && b <= 0xDF)) return b;
  const u8 t = byte_at(p, 1);
  // A trail byte is at least 0x40. Anything lower, the terminator included, means the lead byte
  // stands alone.
  if (t < 0x40) return b;
  const uint16_t code = static_cast<uint16_t>(b | t << 8);
  if (b == 0x81) {
    if (fold & kFoldSymbols)
      for (const SymbolPair& s : kSymbols)
        if (s.second == t) return s.ascii;
    return code;
  }
  if (b == 0x82) {
    if (fold & kFoldLetters) {
      // Both letter ranges map back by a fixed distance: 0x60 - 0x1F = 0x41 is 'A', and 0x81 -
      // 0x20 = 0x61 is 'a'.
      if (t >= 0x60 && t <= 0x79) return static_cast<uint16_t>(t - 0x1F);
      if (t >= 0x81 && t <= 0x9A) return static_cast<uint16_t>(t - 0x20);
    }
    if ((fold & kFoldDigits) && t >= 0x4F && t <= 0x58) return static_cast<uint16_t>(t - 0x1F);
    return code;
  }
  if (b == 0x83 && (fold & kFoldKatakana)) {
    for (size_t i = 0; i < sizeof kKatakana; ++i)
      if (kKatakana[i] == t) return static_cast<uint16_t>(0xA6 + i);
  }
  return code;
}

const char* str_prev_char(const char* start, const char* pos, int limit) {
  if (!start || !pos || pos <= start) return start;
  // Distances up to limit go to CharPrevA; longer ones are walked forward from start. Looking only
  // at the byte before pos would not do, since a trail byte can have the value of a lead byte.
  if (pos - start <= limit) return CharPrevA(start, pos);
  const char* p = start;
  for (;;) {
    const char* n = next_char(p);
    // Also stops at the terminator, so a pos beyond the end of the text yields the terminator's
    // position.
    if (n >= pos || !*p) return p;
    p = n;
  }
}

// ---- copies and blocks --------------------------------------------------------------------------
int str_copy_n(char* dst, const char* src, int size) {
  if (!dst || size <= 0) return 0;
  src = nz(src);
  int n = 0;
  const int room = size - 1;
  for (const char* p = src; *p;) {
    const int w = char_width(p);
    // With "ab", then a double-byte character, and size 4, room is 3 and the copy stops after
    // "ab", returning 2. The result excludes the terminator.
    if (n + w > room) break;
    for (int i = 0; i < w; ++i) dst[n++] = p[i];
    p += w;
  }
  dst[n] = '\0';
  return n;
}

char* str_append_n(char* dst, const char* src, int size) {
  if (!dst || size <= 0) return dst;
  const size_t len = strnlen(dst, static_cast<size_t>(size));
  // The buffer is full, or holds no terminator within size bytes; either way it is left untouched.
  if (len >= static_cast<size_t>(size) - 1) return dst;
  str_copy_n(dst + len, src, size - static_cast<int>(len));
  return dst;
}

int str_clip_length(const char* s, int n) {
  s = nz(s);
  const int len = static_cast<int>(std::strlen(s));
  if (n < 0) n = 0;
  if (len <= n) return len;
  if (!g_mode.dbcs) return n;
  // The largest character boundary at or below n.
  int at = 0;
  for (const char* p = s; *p;) {
    const int w = char_width(p);
    if (at + w > n) break;
    at += w;
    p += w;
  }
  return at;
}

MemHandle str_to_handle(const char* s) {
  s = nz(s);
  return mem_handle_from_bytes(s, static_cast<uint32_t>(std::strlen(s) + 1));
}

// Copies by count, so zero bytes inside the data are kept. A null p with a nonzero n gives n zero
// bytes. The added terminator lies beyond the n bytes.
MemHandle str_to_handle_n(const char* p, uint32_t n) {
  MemHandle h = mem_alloc_handle(n + 1, kMemMoveable);
  if (!h) return h;
  char* d = mem_addr_as<char>(h);
  if (n && p) std::memcpy(d, p, n);
  else if (n) std::memset(d, 0, n);
  d[n] = '\0';
  return h;
}

void str_widen_copy(const char* src, char* dst, int size, int fold) { fold_copy(src, dst, size, fold, char_widen); }

void str_narrow_copy(const char* src, char* dst, int size, int fold) {
  fold_copy(src, dst, size, fold, char_code_at);
}

// ---- comparisons --------------------------------------------------------------------------------
int str_compare_bytes(const char* a, const char* b) { return compare_impl(a, b, false, false); }
int str_compare(const char* a, const char* b) { return compare_impl(a, b, false, true); }
int str_compare_ex(const char* a, const char* b, int locale) { return compare_impl(a, b, false, locale != 0); }
int str_compare_nocase_ascii(const char* a, const char* b) { return compare_impl(a, b, true, false); }
int str_compare_nocase(const char* a, const char* b) { return compare_impl(a, b, true, true); }
int str_compare_nocase_ex(const char* a, const char* b, int locale) {
  return compare_impl(a, b, true, locale != 0);
}

// Unlike str_compare_bytes, this orders bytes as signed values, so 0x82 counts as -126 and sorts
// before every ASCII character. An n of 0 or less compares equal.
int str_ncompare(const char* a, const char* b, int n) {
  a = nz(a);
  b = nz(b);
  for (int i = 0; i < n; ++i) {
    const auto x = static_cast<signed char>(a[i]);
    const auto y = static_cast<signed char>(b[i]);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

// ---- searches -----------------------------------------------------------------------------------
const char* str_find_char(const char* s, uint16_t code) {
  // Stepping by characters keeps a trail byte from matching: in 0x95 0x5C the second byte is not
  // taken for a backslash.
  for (const char* p = nz(s); *p; p = next_char(p))
    if (char_matches(p, code)) return p;
  return nullptr;
}

// Scans forward and remembers the last hit, because character boundaries are only certain when
// walked from the start.
const char* str_find_last_char(const char* s, uint16_t code) {
  const char* found = nullptr;
  for (const char* p = nz(s); *p; p = next_char(p))
    if (char_matches(p, code)) found = p;
  return found;
}

const char* str_find_any_of(const char* s, const char* set) {
  for (const char* p = nz(s); *p; p = next_char(p))
    if (char_in_set(p, set)) return p;
  return nullptr;
}

const char* str_find_substr(const char* s, const char* sub) {
  s = nz(s);
  sub = nz(sub);
  const size_t n = std::strlen(sub);
  // An empty pattern matches at the start, even in an empty text.
  if (n == 0) return s;
  for (const char* p = s; *p; p = next_char(p))
    if (std::strncmp(p, sub, n) == 0) return p;
  return nullptr;
}

// Runs of separators are skipped before each token, so "a,,b" split at "," gives "a", "b" and then
// null; empty tokens do not occur.
char* str_tokenize(char* s, const char* separators) {
  char* p = s ? s : g_token_pos;
  if (!p) return nullptr;
  while (*p && char_in_set(p, separators)) p = next_char(p);
  if (!*p) {
    g_token_pos = nullptr;
    return nullptr;
  }
  char* token = p;
  while (*p && !char_in_set(p, separators)) p = next_char(p);
  if (*p) {
    char* after = next_char(p);
    // Clears both bytes of a double-byte separator, so no stray trail byte remains in the buffer.
    std::memset(p, 0, static_cast<size_t>(after - p));
    g_token_pos = after;
  } else {
    // The last token leaves the position on the terminator; the next call finds nothing there,
    // resets it and returns null.
    g_token_pos = p;
  }
  return token;
}

// ---- counting and positions ---------------------------------------------------------------------
int str_char_count(const char* s) {
  s = nz(s);
  if (!g_mode.dbcs) return static_cast<int>(std::strlen(s));
  int n = 0;
  for (const char* p = s; *p; p = next_char(p)) ++n;
  return n;
}

// Converts a count of characters to a byte offset; length 0 means the whole text. For a
// double-byte character followed by "a", index 1 gives 2 and index 2 gives 3. An n outside
// 0..length comes back unchanged.
int str_char_index_to_byte(const char* s, int length, int n) {
  s = nz(s);
  if (length == 0) length = static_cast<int>(std::strlen(s));
  if (n < 0 || n > length) return n;
  if (n == 0) return 0;
  int at = 0;
  const char* p = s;
  for (int i = 0; i < n && *p && at < length; ++i) {
    const int w = char_width(p);
    at += w;
    p += w;
  }
  return at;
}

int str_byte_index_to_char(const char* s, int length, int b) {
  s = nz(s);
  if (length == 0) length = static_cast<int>(std::strlen(s));
  if (b < 0 || b > length) return b;
  if (b == 0) return 0;
  int chars = 0;
  int at = 0;
  for (const char* p = s; *p;) {
    const int w = char_width(p);
    // An offset inside a character rounds down to that character: for the same text, offset 1
    // gives 0, 2 gives 1 and 3 gives 2.
    if (at + w > b) break;
    at += w;
    p += w;
    ++chars;
  }
  return chars;
}

int str_count_char_widths(const char* s, int n, bool single) {
  s = nz(s);
  int singles = 0;
  int doubles = 0;
  int at = 0;
  for (const char* p = s; *p;) {
    const int w = g_mode.dbcs ? char_width(p) : 1;
    // A character that straddles byte n is not counted.
    if (at + w > n) break;
    (w == 2 ? doubles : singles)++;
    at += w;
    p += w;
  }
  return single ? singles : doubles;
}

uint16_t str_count_cr(const char* s) {
  uint16_t n = 0;
  for (const char* p = nz(s); *p; ++p)
    if (*p == '\r') ++n;
  return n;
}

// ---- transformations ----------------------------------------------------------------------------
void str_quote(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::string out = "\"";
  for (const char* p = buffer; *p;) {
    const int w = char_width(p);
    const int left = size - static_cast<int>(out.size());
    if (w == 1 && (*p == '"' || *p == '\\')) {
      // Space for four bytes: the backslash, the character, the closing quote and the terminator.
      // For a"b in 6 bytes, the b no longer fits, and the result is the quoted a\" with its
      // terminator.
      if (left < 4) break;
      out += '\\';
      out += *p;
    } else {
      if (left < w + 2) break;
      out.append(p, static_cast<size_t>(w));
    }
    p += w;
  }
  out += '"';
  if (static_cast<int>(out.size()) + 1 > size) {
    buffer[0] = '\0';  // not even the two quotes fit
    return;
  }
  str_copy_n(buffer, out.c_str(), size);
}

void str_escape(char* s, int size, const char* characters, const char* partners, int* counter,
                bool add_quotes) {
  if (!s || size <= 0) return;
  characters = nz(characters);
  partners = nz(partners);
  const size_t partners_len = std::strlen(partners);
  const size_t limit = static_cast<size_t>(size) - 1;
  // Counting mode leaves s alone, so a caller can learn the growth before providing a larger
  // buffer.
  if (counter) {
    int n = 0;
    for (const char* p = s; *p && static_cast<size_t>(p - s) < limit; p = next_char(p))
      if (char_width(p) == 1 && std::strchr(characters, *p)) ++n;
    *counter += n + (add_quotes ? 2 : 0);
    return;
  }
  std::string out;
  for (const char* p = s; *p && static_cast<size_t>(p - s) < limit;) {
    const int w = char_width(p);
    const char* hit = w == 1 ? std::strchr(characters, *p) : nullptr;
    if (hit) {
      const size_t i = static_cast<size_t>(hit - characters);
      // An escape pair is written whole or not at all, so the text cannot end in a lone backslash.
      if (out.size() + 2 > limit) break;
      out += '\\';
      // A character whose position lies beyond the end of partners is escaped as itself.
      out += i < partners_len ? partners[i] : *p;
    } else {
      if (out.size() + static_cast<size_t>(w) > limit) break;
      out.append(p, static_cast<size_t>(w));
    }
    p += w;
  }
  // Quotes are added only when both fit along with the terminator; otherwise the escaped text
  // stays unquoted.
  if (add_quotes && out.size() + 3 <= static_cast<size_t>(size)) out = "\"" + out + "\"";
  std::memcpy(s, out.c_str(), out.size() + 1);
}

void str_cr_to_crlf(char* s, int size) {
  if (!s || size <= 0) return;
  size_t len = strnlen(s, static_cast<size_t>(size));
  // No terminator within size bytes, so the text has no known end and is left alone.
  if (len >= static_cast<size_t>(size)) return;
  for (size_t i = 0; i < len; ++i) {
    if (s[i] != '\r' || s[i + 1] == '\n') continue;
    // One more byte plus the terminator must fit. "a\rb" has length 3 and needs a size of 5; once
    // space runs out, the remaining returns stay single.
    if (len + 2 > static_cast<size_t>(size)) break;
    std::memmove(s + i + 2, s + i + 1, len - i);  // moves the terminator too
    s[i + 1] = '\n';
    ++len;
    ++i;
  }
}

// Works in place because the write position never passes the read position. Reading r[1] is valid,
// since it is at most the terminator.
void str_crlf_to_cr(char* s, bool lone_lf_too) {
  if (!s) return;
  char* w = s;
  for (const char* r = s; *r; ++r) {
    if (*r == '\r' && r[1] == '\n') {
      *w++ = '\r';
      ++r;
    } else if (*r == '\n' && lone_lf_too) {
      *w++ = '\r';
    } else {
      *w++ = *r;
    }
  }
  *w = '\0';
}

void str_replace_char(char* s, char from, char to) {
  if (!s) return;
  for (char* p = s; *p; p = next_char(p)) {
    if (char_width(p) != 1 || *p != from) continue;
    *p = to;
    // Writing a zero ends the text here; going on would step over the new terminator.
    if (to == '\0') return;
  }
}

int32_t str_parse_int(const char* s) {
  const char* p = nz(s);
  while (char_is_space(p)) p = next_char(p);
  bool negative = false;
  // In Japanese mode the folding lets full-width signs and digits count as ASCII ones.
  const uint16_t sign = char_code_at(p, kFoldDigits | kFoldSymbols);
  if (sign == '-' || sign == '+') {
    negative = sign == '-';
    p = next_char(p);
  }
  uint32_t value = 0;
  for (;;) {
    const uint16_t c = char_code_at(p, kFoldDigits | kFoldSymbols);
    if (c < '0' || c > '9') break;
    // Unsigned arithmetic wraps without undefined behaviour: "4294967297" gives 1. Text without
    // digits gives 0.
    value = value * 10u + (c - '0');
    p = next_char(p);
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// Reduces a localized number to ASCII digits, signs and '.', dropping everything else. With ',' in
// the decimal set and the space in none, "1 234,5" becomes "1234.5".
void str_filter_chars(char* dst, int size, const char* src) {
  if (!dst || size <= 0) return;
  const char* digits = locale_digit_set();
  const char* signs = locale_sign_set();
  const char* decimals = locale_decimal_set();
  int n = 0;
  for (const char* p = nz(src); *p && n < size - 1; p = next_char(p)) {
    if (char_in_set(p, digits) || char_in_set(p, signs)) {
      // Full-width forms read as their ASCII digit or sign (the long vowel mark as a minus); a
      // character that does not narrow to one is left out.
      uint16_t c = char_code_at(p, kFoldDigits | kFoldSymbols);
      // kSymbols has no entry with second byte 0x5B, so without this line the mark would keep its
      // double-byte code and be dropped by the next test.
      if (char_width(p) == 2 && byte_at(p) == 0x81 && byte_at(p, 1) == 0x5B) c = '-';
      if (c < 0x80) dst[n++] = static_cast<char>(c);
    }
    else if (char_in_set(p, decimals))
      dst[n++] = '.';
  }
  dst[n] = '\0';
}

// Tab, line feed, carriage return and space; in double-byte mode also the full-width space.
bool char_is_space(const char* p) {
  if (!p) return false;
  switch (*p) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
      return true;
    default:
      break;
  }
  // In double-byte mode the double-byte (ideographic) space, whatever the interface language.
  if (!str_dbcs_mode() || char_is_single_byte(p)) return false;
  if (static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == 0x40) return true;
  return char_code_at(p, 7) == ' ';
}
