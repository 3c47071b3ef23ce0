// Code-page text: the active code page, case tables, character classes, stepping over
// characters, the lstr* string functions and the word-sort collation of lstrcmpA/lstrcmpiA.
// See platform/win32/text.h for the promises.
#include "platform/win32/text.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- active code page ------------------------------------------------------------------------
UINT initial_codepage() {
  // Only the exact text "932" selects 932; an unset variable or another value gives 1252.
  const char* env = std::getenv("Q5W_CODEPAGE");
  if (env && std::strcmp(env, "932") == 0) return 932;
  return 1252;
}

// Returns a reference so that platform_set_codepage can write through it. The environment is read
// once, on the first call, and a later change of the variable has no effect.
UINT& active_cp() {
  static UINT cp = initial_codepage();
  return cp;
}

// The OEM pseudo page also resolves to the active page here, not to the 850 that GetOEMCP reports
// under 1252.
UINT resolve_cp(UINT cp) {
  if (cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP) return active_cp();
  return cp;
}

bool lead_932(BYTE c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool is_lead(UINT cp, BYTE c) { return cp == 932 && lead_932(c); }

// ---- code page 1252 case tables ---------------------------------------------------------------
struct CaseTables {
  std::array<BYTE, 256> upper{}, lower{};
  std::array<bool, 256> is_upper{}, is_lower{}, is_alpha{};
};

const CaseTables& tables_1252() {
  static const CaseTables t = [] {
    CaseTables c;
    // Every byte starts out mapping to itself, so bytes that get no pair below pass through both
    // tables unchanged.
    for (int i = 0; i < 256; ++i) c.upper[i] = c.lower[i] = BYTE(i);
    auto pair = [&c](int up, int low) {
      c.upper[low] = BYTE(up);
      c.lower[up] = BYTE(low);
      c.is_upper[up] = c.is_alpha[up] = true;
      c.is_lower[low] = c.is_alpha[low] = true;
    };
    for (int i = 'A'; i <= 'Z'; ++i) pair(i, i + 32);
    pair(0x8A, 0x9A);  // S caron
    pair(0x8C, 0x9C);  // OE
    pair(0x8E, 0x9E);  // Z caron
    pair(0x9F, 0xFF);  // Y diaeresis
    // 0xD7 is the multiplication sign and 0xD7 + 32 the division sign; pairing them would make two
    // symbols count as letters.
    for (int i = 0xC0; i <= 0xDE; ++i)
      if (i != 0xD7) pair(i, i + 32);
    // Lower-case letters without a single-byte capital: f hook, sharp s, micro sign, and the
    // feminine and masculine ordinals.
    for (int i : {0x83, 0xDF, 0xB5, 0xAA, 0xBA}) c.is_lower[i] = c.is_alpha[i] = true;
    return c;
  }();
  return t;
}

// A pointer whose bits above the low 16 are zero carries one character instead of a string.
bool single_char(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

bool ascii_upper(BYTE c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(BYTE c) { return c >= 'a' && c <= 'z'; }

// Case-maps a run of bytes in place; returns the bytes processed.
DWORD map_buffer(char* s, DWORD length, bool to_upper) {
  if (!s) return 0;
  UINT cp = active_cp();
  DWORD i = 0;
  while (i < length) {
    BYTE c = BYTE(s[i]);
    // A trail byte of 932 can have the value of an ASCII letter: in 0x83 0x61 the second byte
    // equals 'a', and mapping it would produce a different character. Both bytes are therefore
    // skipped. A lead byte at the very end of the run falls through and is left as it is by
    // char_upper and char_lower.
    if (is_lead(cp, c) && i + 1 < length) {
      i += 2;
      continue;
    }
    s[i] = char(to_upper ? char_upper(c) : char_lower(c));
    ++i;
  }
  return length;
}

}  // namespace

// ---- code pages --------------------------------------------------------------------------------
bool platform_set_codepage(UINT code_page) {
  // Other pages are refused and the active one stays, because the code here knows just two cases:
  // 932, and the 1252 tables for everything else.
  if (code_page != 1252 && code_page != 932) return false;
  active_cp() = code_page;
  return true;
}

UINT GetACP() { return active_cp(); }
UINT GetOEMCP() { return active_cp() == 932 ? 932 : 850; }

BOOL GetCPInfo(UINT code_page, LPCPINFO info) {
  if (!info) return FALSE;
  UINT cp = resolve_cp(code_page);
  // The structure is cleared before the page is checked, so it is overwritten even when the result
  // is FALSE. The clearing also supplies the zero pair that ends the LeadByte list.
  std::memset(info, 0, sizeof(*info));
  info->DefaultChar[0] = '?';
  switch (cp) {
    case 1252:
    case 850:
    case 437:
      info->MaxCharSize = 1;
      return TRUE;
    case 932:
      info->MaxCharSize = 2;
      info->DefaultChar[0] = 0x3F;
      // LeadByte holds inclusive first/last pairs, here 0x81-0x9F and 0xE0-0xFC, the same ranges
      // that lead_932 tests.
      info->LeadByte[0] = 0x81;
      info->LeadByte[1] = 0x9F;
      info->LeadByte[2] = 0xE0;
      info->LeadByte[3] = 0xFC;
      return TRUE;
    case CP_UTF8:
      info->MaxCharSize = 4;
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL IsDBCSLeadByte(BYTE c) { return is_lead(active_cp(), c); }
BOOL IsDBCSLeadByteEx(UINT code_page, BYTE c) { return is_lead(resolve_cp(code_page), c); }

// ---- case --------------------------------------------------------------------------------------
BYTE char_upper(BYTE c) {
  // Under 932 only ASCII letters have case; bytes from 0x80 up are lead bytes or single-byte kana
  // and must not go through the 1252 tables.
  if (active_cp() == 932) return ascii_lower(c) ? BYTE(c - 32) : c;
  return tables_1252().upper[c];
}

BYTE char_lower(BYTE c) {
  if (active_cp() == 932) return ascii_upper(c) ? BYTE(c + 32) : c;
  return tables_1252().lower[c];
}

LPSTR CharUpperA(LPSTR s) {
  // The argument may be a character in place of a pointer: 0x61 returns 0x41. A null pointer also
  // takes this branch and comes back as null, so strlen below does not see it.
  if (single_char(s)) return (LPSTR)(uintptr_t)char_upper(BYTE((uintptr_t)s & 0xFF));
  map_buffer(s, DWORD(std::strlen(s)), true);
  return s;
}

LPSTR CharLowerA(LPSTR s) {
  if (single_char(s)) return (LPSTR)(uintptr_t)char_lower(BYTE((uintptr_t)s & 0xFF));
  map_buffer(s, DWORD(std::strlen(s)), false);
  return s;
}

DWORD CharUpperBuffA(LPSTR s, DWORD length) { return map_buffer(s, length, true); }
DWORD CharLowerBuffA(LPSTR s, DWORD length) { return map_buffer(s, length, false); }

BOOL IsCharAlphaA(CHAR ch) {
  BYTE c = BYTE(ch);
  // 0xA6-0xDD are the half-width katakana; the sound marks 0xDE and 0xDF after them do not count
  // as letters.
  if (active_cp() == 932) return ascii_upper(c) || ascii_lower(c) || (c >= 0xA6 && c <= 0xDD);
  return tables_1252().is_alpha[c];
}

BOOL IsCharAlphaNumericA(CHAR ch) {
  BYTE c = BYTE(ch);
  return (c >= '0' && c <= '9') || IsCharAlphaA(ch);
}

BOOL IsCharUpperA(CHAR ch) {
  BYTE c = BYTE(ch);
  if (active_cp() == 932) return ascii_upper(c);
  return tables_1252().is_upper[c];
}

BOOL IsCharLowerA(CHAR ch) {
  BYTE c = BYTE(ch);
  if (active_cp() == 932) return ascii_lower(c);
  return tables_1252().is_lower[c];
}

// ---- stepping ----------------------------------------------------------------------------------
LPSTR CharNextExA(WORD code_page, LPCSTR s, DWORD) {
  if (!s) return nullptr;
  // At the terminator the pointer stays put, so a caller that keeps stepping cannot run past the
  // end of the string.
  if (*s == 0) return const_cast<LPSTR>(s);
  // A lead byte directly before the terminator counts as one byte; a step of two would jump over
  // the terminator.
  if (is_lead(resolve_cp(code_page), BYTE(*s)) && s[1] != 0) return const_cast<LPSTR>(s + 2);
  return const_cast<LPSTR>(s + 1);
}

LPSTR CharNextA(LPCSTR s) { return CharNextExA(CP_ACP, s, 0); }

LPSTR CharPrevExA(WORD code_page, LPCSTR start, LPCSTR current, DWORD) {
  // The result does not go below start: a current at or before it gives start itself.
  if (!start || !current || current <= start) return const_cast<LPSTR>(start);
  UINT cp = resolve_cp(code_page);
  if (cp != 932) return const_cast<LPSTR>(current - 1);
  // In 932 a byte cannot be classified by looking backwards, since a trail byte may look like a
  // lead byte or a letter, so the walk begins at start, which must be a character boundary. For
  // 0x83 0x41 0x42 and current = start + 3, p moves to start + 2, whose successor reaches current,
  // and start + 2 is returned. With current = start + 2 the first step already reaches it and the
  // result is start.
  LPCSTR p = start;
  for (;;) {
    LPCSTR q = (is_lead(cp, BYTE(*p)) && p + 1 < current && p[1] != 0) ? p + 2 : p + 1;
    if (q >= current) return const_cast<LPSTR>(p);
    p = q;
  }
}

LPSTR CharPrevA(LPCSTR start, LPCSTR current) { return CharPrevExA(CP_ACP, start, current, 0); }

// ---- lstr* -------------------------------------------------------------------------------------
int lstrlenA(LPCSTR s) { return s ? int(std::strlen(s)) : 0; }

LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  // The length is taken before the move and includes the terminator; memmove keeps overlapping
  // source and destination correct. The caller must provide the room, as no size is checked.
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max_count) {
  if (!dst) return nullptr;
  // Without room for even a terminator nothing is written, so dst keeps its old contents.
  if (max_count <= 0) return dst;
  int i = 0;
  if (src)
    for (; i < max_count - 1 && src[i]; ++i) dst[i] = src[i];
  // max_count includes the terminator: "hello" with 4 gives "hel". A null src leaves i at 0 and
  // produces an empty string.
  dst[i] = 0;
  return dst;
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
  return dst;
}

// ---- collation -----------------------------------------------------------------------------------
namespace {

// Primary weight bands.
constexpr uint32_t kSymbolBase = 0x100;
// The bands do not overlap, which is what sorts symbols before digits before letters. Symbol
// orders come from single bytes and stay below 0x100, so symbols end before 0x200; the highest
// letter, thorn, is 0x500 + 4 * 26 = 0x568.
constexpr uint32_t kDigitBase = 0x400;
constexpr uint32_t kLetterBase = 0x500;  // + 4 * letter index (0 = a ... 25 = z, 26 = thorn)
constexpr uint32_t kOtherSingle = 0x800;
constexpr uint32_t kDoubleByte = 0x10000;

// Accent codes (secondary level); 0 is the plain letter.
enum : uint8_t { kPlain, kAcute, kGrave, kCircumflex, kDiaeresis, kTilde, kRing, kCedilla, kStroke,
                 // The numeric order of these codes is the sort order among accents, so inserting
                 // or moving one changes how strings compare.
                 kCaron, kEth, kHook, kOrdinal };

// One sorting unit of a string. collate compares the primaries of the whole strings first, then
// all accents, then all capitals, so an early accent weighs less than a later letter.
struct Element {
  uint32_t primary;
  uint8_t accent;
  uint8_t upper;  // 1 for a capital
};

// What one byte of code page 1252 is for the collation.
struct ByteRule {
  enum Kind : uint8_t { kIgnorable, kSymbol, kDigit, kLetter, kTwoLetters } kind = kSymbol;
  char base = 0, base2 = 0;  // letters (lower case) for kLetter / kTwoLetters, digit for kDigit
  uint8_t accent = kPlain;
  uint8_t upper = 0;
  uint32_t symbol = 0;       // order among the symbols
};

const std::array<ByteRule, 256>& rules_1252() {
  static const std::array<ByteRule, 256> rules = [] {
    std::array<ByteRule, 256> r{};
    // Symbols in their sort order; unlisted symbols follow in byte order.
    static const unsigned char order[] =
        "\t\n\v\f\r \xA0!\"#$%&()*,./:;?@[\\]^_`{|}~\xA1\xA6\xA8\xAF\xB4\xB8\xBF\x88\x98\x91\x92\x82"
        "\x93\x94\x84\x8B\x9B+<=>\xB1\xAB\xBB\xD7\xF7\xA2\xA3\xA4\xA5\x80\xA7\xA9\xAC\xAE\xB0\xB5\xB6"
        "\xB7\x85\x86\x87\x89\x95\x99\xBC\xBD\xBE";
    uint32_t n = 0;
    // Numbering starts at 1, so 0 can mean "not listed" in the next loop: tab gets 1, line feed 2,
    // space 6 and the no-break space 7.
    for (const unsigned char* p = order; *p; ++p) r[*p].symbol = ++n;
    // Letters, digits and ignorable bytes get a number too. The kinds set below override it for
    // letters and digits, but keys_of still records it for ignorable bytes.
    for (int i = 1; i < 256; ++i)
      if (r[i].symbol == 0) r[i].symbol = ++n;
    auto ignorable = [&r](int c) { r[c].kind = ByteRule::kIgnorable; };
    for (int c = 0x01; c <= 0x08; ++c) ignorable(c);
    for (int c = 0x0E; c <= 0x1F; ++c) ignorable(c);
    // Apostrophe, hyphen, soft hyphen and the two dashes (0x96, 0x97) are ignorable, which is the
    // word sort: "co-op" lands beside "coop" and not among the symbols.
    for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x27, 0x2D, 0xAD, 0x96, 0x97}) ignorable(c);
    for (int c = '0'; c <= '9'; ++c) {
      r[c].kind = ByteRule::kDigit;
      r[c].base = char(c);
    }
    auto digit = [&r](int c, char d) {
      r[c].kind = ByteRule::kDigit;
      r[c].base = d;
      // A superscript digit has the primary weight of the plain digit and differs only at the
      // accent level, so 0xB2 sorts just after '2' but before '3'.
      r[c].accent = kOrdinal;
    };
    digit(0xB9, '1');
    digit(0xB2, '2');
    digit(0xB3, '3');
    auto letter = [&r](int c, char base, uint8_t accent, bool upper) {
      r[c].kind = ByteRule::kLetter;
      r[c].base = base;
      r[c].accent = accent;
      r[c].upper = upper;
    };
    auto two = [&r](int c, char a, char b, bool upper) {
      r[c].kind = ByteRule::kTwoLetters;
      r[c].base = a;
      r[c].base2 = b;
      r[c].upper = upper;
    };
    for (int c = 'a'; c <= 'z'; ++c) {
      letter(c, char(c), kPlain, false);
      letter(c - 32, char(c), kPlain, true);
    }
    // Accented capitals 0xC0-0xDE; the small letters are 0x20 above them.
    struct Acc {
      int code;
      char base;
      uint8_t accent;
    };
    // 0xC6, 0xD7 and 0xDE are left out on purpose: the first expands to two letters, the last is a
    // letter of its own, and 0xD7 must stay a symbol together with 0xF7, 0x20 above it.
    static const Acc acc[] = {
        {0xC0, 'a', kGrave},      {0xC1, 'a', kAcute},     {0xC2, 'a', kCircumflex}, {0xC3, 'a', kTilde},
        {0xC4, 'a', kDiaeresis},  {0xC5, 'a', kRing},      {0xC7, 'c', kCedilla},    {0xC8, 'e', kGrave},
        {0xC9, 'e', kAcute},      {0xCA, 'e', kCircumflex}, {0xCB, 'e', kDiaeresis}, {0xCC, 'i', kGrave},
        {0xCD, 'i', kAcute},      {0xCE, 'i', kCircumflex}, {0xCF, 'i', kDiaeresis}, {0xD0, 'd', kEth},
        {0xD1, 'n', kTilde},      {0xD2, 'o', kGrave},     {0xD3, 'o', kAcute},      {0xD4, 'o', kCircumflex},
        {0xD5, 'o', kTilde},      {0xD6, 'o', kDiaeresis}, {0xD8, 'o', kStroke},     {0xD9, 'u', kGrave},
        {0xDA, 'u', kAcute},      {0xDB, 'u', kCircumflex}, {0xDC, 'u', kDiaeresis}, {0xDD, 'y', kAcute},
    };
    for (const Acc& a : acc) {
      letter(a.code, a.base, a.accent, true);
      letter(a.code + 0x20, a.base, a.accent, false);
    }
    letter(0xDE, '{', kPlain, true);  // thorn: a letter of its own after z ('{' follows 'z')
    letter(0xFE, '{', kPlain, false);
    letter(0xFF, 'y', kDiaeresis, false);
    letter(0x9F, 'y', kDiaeresis, true);
    letter(0x8A, 's', kCaron, true);
    letter(0x9A, 's', kCaron, false);
    letter(0x8E, 'z', kCaron, true);
    letter(0x9E, 'z', kCaron, false);
    letter(0x83, 'f', kHook, false);
    letter(0xAA, 'a', kOrdinal, false);
    letter(0xBA, 'o', kOrdinal, false);
    two(0xC6, 'a', 'e', true);
    two(0xE6, 'a', 'e', false);
    two(0x8C, 'o', 'e', true);
    two(0x9C, 'o', 'e', false);
    // Sharp s weighs the same as "ss" at every level, so such strings are told apart only by the
    // byte comparison at the end of collate.
    two(0xDF, 's', 's', false);
    return r;
  }();
  return rules;
}

// Maps 'a' to 0x500 and 'c' to 0x508. '{' directly follows 'z' in ASCII and so gives the weight
// after it.
uint32_t letter_weight(char base) { return kLetterBase + 4 * uint32_t(BYTE(base) - 'a'); }

struct Keys {
  std::vector<Element> elements;
  // The position is the number of elements before the ignored character: "co-op" yields the
  // elements c, o, o, p and one entry at position 2.
  std::vector<std::pair<uint32_t, uint32_t>> ignored;  // (element position, symbol order)
};

Keys keys_of(const char* s) {
  Keys k;
  const auto& rules = rules_1252();
  bool dbcs = active_cp() == 932;
  for (const BYTE* p = reinterpret_cast<const BYTE*>(s); *p; ++p) {
    BYTE c = *p;
    // A lead byte needs a following byte that is not the terminator; otherwise it is weighed below
    // as a single byte and the loop still meets the terminator.
    if (dbcs && lead_932(c) && p[1]) {
      // The two bytes form the weight: 0x83 0x41 gives 0x10000 + 0x8341 = 0x18341, so double-byte
      // characters sort by code after everything else.
      k.elements.push_back({kDoubleByte + (uint32_t(c) << 8 | p[1]), kPlain, 0});
      ++p;
      continue;
    }
    if (dbcs && c >= 0x80) {
      k.elements.push_back({kOtherSingle + c, kPlain, 0});
      continue;
    }
    const ByteRule& r = rules[c];
    switch (r.kind) {
      case ByteRule::kIgnorable:
        k.ignored.push_back({uint32_t(k.elements.size()), r.symbol});
        break;
      case ByteRule::kSymbol:
        k.elements.push_back({kSymbolBase + r.symbol, kPlain, 0});
        break;
      case ByteRule::kDigit:
        k.elements.push_back({kDigitBase + uint32_t(r.base - '0'), r.accent, 0});
        break;
      case ByteRule::kLetter:
        k.elements.push_back({letter_weight(r.base), r.accent, r.upper});
        break;
      case ByteRule::kTwoLetters:
        // Both halves carry the capital flag, so AE as one character equals the two letters "AE"
        // in elements.
        k.elements.push_back({letter_weight(r.base), kPlain, r.upper});
        k.elements.push_back({letter_weight(r.base2), kPlain, r.upper});
        break;
    }
  }
  return k;
}

// Compares one level, chosen by get, from left to right; when one list is a prefix of the other,
// the shorter sorts first. Length can only decide at the primary level, since collate goes on to
// the next level only when the lists have equal size.
template <class Get>
int compare_level(const std::vector<Element>& a, const std::vector<Element>& b, Get get) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = get(a[i]), y = get(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int collate(const char* a, const char* b, bool ignore_case) {
  // Two null pointers are equal, and a null pointer sorts before any string, even an empty one.
  if (!a || !b) return (a == b) ? 0 : (a ? 1 : -1);
  Keys ka = keys_of(a), kb = keys_of(b);
  // The order of the levels is the sort order: "role" comes before "rôle" by accent, yet both come
  // before "roles" because the primary level is settled first. At the last level the small letter
  // wins, so "a" < "A" < "b".
  if (int r = compare_level(ka.elements, kb.elements, [](const Element& e) { return e.primary; })) return r;
  if (int r = compare_level(ka.elements, kb.elements, [](const Element& e) { return uint32_t(e.accent); }))
    return r;
  if (!ignore_case)
    if (int r = compare_level(ka.elements, kb.elements, [](const Element& e) { return uint32_t(e.upper); }))
      return r;
  if (ka.ignored != kb.ignored) {
    // A string without ignored characters goes first, so "coop" < "co-op". If both have some, the
    // pairs are compared by position and then by symbol order, which puts "co-op" before "coo-p".
    if (ka.ignored.empty() || kb.ignored.empty()) return ka.ignored.empty() ? -1 : 1;
    return ka.ignored < kb.ignored ? -1 : 1;
  }
  // Same at every level: decide by bytes (case-folded for the case-blind comparison).
  const BYTE* p = reinterpret_cast<const BYTE*>(a);
  const BYTE* q = reinterpret_cast<const BYTE*>(b);
  // Gives distinct strings a fixed order, so lstrcmpA returns 0 for two strings only when their
  // bytes are identical. The zero test after the inequality test ends the loop at the common
  // terminator.
  for (;; ++p, ++q) {
    BYTE x = ignore_case ? char_lower(*p) : *p;
    BYTE y = ignore_case ? char_lower(*q) : *q;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

int lstrcmpA(LPCSTR a, LPCSTR b) { return collate(a, b, false); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return collate(a, b, true); }
