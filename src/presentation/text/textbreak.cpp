// Line-break opportunities in double-byte text.
#include "presentation/text/textbreak.h"

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "foundation/strings.h"
#include "platform/win32/text.h"

namespace {

// Decides whether a line may break between two adjacent characters, using a bit mask per character
// and a list of character pairs. Both are built from six loaded strings at the first class lookup
// and kept in one shared table. text_break_allowed lets the classes forbid a break first, then
// keeps runs of word characters whole. The table reflects the double-byte mode in force when it
// was built, so after a mode change it stays as it was until text_break_reset.
constexpr int kTextMax = 512;
constexpr int kFold = kFoldLetters | kFoldDigits | kFoldSymbols;

struct Tables {
  bool built = false;
  std::array<uint8_t, 256> single{};
  std::map<uint8_t, std::array<uint8_t, 256>> lead;  // double-byte characters by lead byte
  std::vector<std::pair<uint16_t, uint16_t>> pairs;   // listed pairs, in full-width form
};
Tables g;

// A lead byte directly before the terminator counts as a single byte, so stepping by two cannot
// jump over the end of the text.
bool two_bytes(const char* p) { return str_dbcs_mode() && p[0] && p[1] && IsDBCSLeadByte(BYTE(p[0])); }

uint8_t& slot(const char* p) {
  if (two_bytes(p)) return g.lead[uint8_t(p[0])][uint8_t(p[1])];
  return g.single[uint8_t(p[0])];
}

// The characters of a text, each as a pointer to its first byte.
std::vector<const char*> chars_of(const char* s) {
  std::vector<const char*> v;
  for (const char* p = s; *p; p += two_bytes(p) ? 2 : 1) v.push_back(p);
  return v;
}

void mark_digits(uint8_t bits) {
  for (char c = '0'; c <= '9'; ++c) g.single[uint8_t(c)] |= bits;
  // The full-width digits of code page 932 (0x824F..0x8258).
  if (str_dbcs_mode())
    for (int t = 0x4F; t <= 0x58; ++t) g.lead[0x82][size_t(t)] |= bits;
}

void build() {
  if (g.built) return;
  g.built = true;
  char text[6][kTextMax + 1] = {};
  for (int i = 0; i < 6; ++i) load_string(text[i], kTextMax + 1, kBreakTextBase, i);
  // Strings 0 and 1 list characters that may not start a line, 2 and 3 those that may not end one.
  for (int i = 0; i < 4; ++i)
    for (const char* p : chars_of(text[i])) slot(p) |= i < 2 ? kBreakNotBefore : kBreakNotAfter;
  // Strings 4 and 5 run in parallel: character k of one pairs with character k of the other, and a
  // surplus is ignored. A single-byte '0' means any digit, so '0' against '%' keeps "5%" together.
  const std::vector<const char*> a = chars_of(text[4]), b = chars_of(text[5]);
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
    const bool za = a[k][0] == '0' && !two_bytes(a[k]), zb = b[k][0] == '0' && !two_bytes(b[k]);
    if (za && zb) {
      mark_digits(kBreakFollowsDigit | kBreakPrecedesDigit);
    } else if (za) {
      slot(b[k]) |= kBreakFollowsDigit;
    } else if (zb) {
      slot(a[k]) |= kBreakPrecedesDigit;
    } else {
      slot(a[k]) |= kBreakPairFirst;
      slot(b[k]) |= kBreakPairSecond;
      g.pairs.emplace_back(char_widen(a[k], kFold), char_widen(b[k], kFold));
    }
  }
  mark_digits(kBreakDigit);
}

// A word character: any single-byte one; a double-byte letter, digit, punctuation or space in
// Japanese mode.
bool word_char(const char* p) {
  if (!two_bytes(p)) return true;
  if (!str_japanese_mode()) return false;
  const int c = char_class(p);
  return c == 129 || c == 131 || c == 135 || c == 193;
}

}  // namespace

uint8_t text_break_class(const char* p) {
  if (!p || !*p) return 0;
  build();
  if (two_bytes(p)) {
    // Uses find because operator[] would add an empty row for each lead byte queried.
    const auto it = g.lead.find(uint8_t(p[0]));
    return it == g.lead.end() ? 0 : it->second[uint8_t(p[1])];
  }
  return g.single[uint8_t(p[0])];
}

bool text_break_classes_join(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  const uint8_t ca = text_break_class(a), cb = text_break_class(b);
  if ((ca & kBreakNotAfter) || (cb & kBreakNotBefore)) return true;
  if ((ca & kBreakDigit) && (cb & kBreakFollowsDigit)) return true;
  if ((ca & kBreakPrecedesDigit) && (cb & kBreakDigit)) return true;
  if ((ca & kBreakPairFirst) && (cb & kBreakPairSecond)) {
    const std::pair<uint16_t, uint16_t> ab{char_widen(a, kFold), char_widen(b, kFold)};
    // The bits only show that each character occurs in some pair. With pairs AB and CD listed, A
    // before D passes the bit test but must fail here.
    for (const auto& p : g.pairs)
      if (p == ab) return true;
  }
  return false;
}

bool text_break_word_char(const char* p) { return p && *p && word_char(p); }

bool text_break_allowed(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return true;
  if (text_break_classes_join(a, b)) return false;
  return !(word_char(a) && word_char(b));
}

void text_break_reset() { g = Tables{}; }
