// Text-entry matching (see entrymatch.h).
#include "engine/interact/entrymatch.h"

#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/idset.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"

namespace {

size_t char_bytes(const char* p, const char* end) {
  if (p + 1 < end && IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) return 2;
  return 1;
}

// A pattern as units: literals (one character, escapes resolved), any-one and any-run.
struct Unit {
  enum Kind : uint8_t { kLit, kAny, kStar } kind;
  char c[2];
  uint8_t n;
};

// The units of the pattern [p, end) into out (room for end - p units); their count, or -1 when
// the pattern can never match.
int parse_pattern(const char* p, const char* end, Unit* out) {
  const bool dbcs = GetACP() == 932;
  Unit* const first = out;
  while (p < end) {
    Unit u{Unit::kLit, {0, 0}, 1};
    if (*p == '*') {
      u.kind = Unit::kStar;
      ++p;
    } else if (*p == '?') {
      u.kind = Unit::kAny;
      ++p;
    } else {
      if (*p == '\\') {
        ++p;
        if (p >= end) return -1;  // a final "\" never matches
      }
      u.n = static_cast<uint8_t>(dbcs ? char_bytes(p, end) : 1);
      u.c[0] = p[0];
      if (u.n == 2) u.c[1] = p[1];
      p += u.n;
    }
    *out++ = u;
  }
  return static_cast<int>(out - first);
}

bool same_char(const char* t, size_t tn, const Unit& u, bool ignore_case) {
  if (tn != u.n) return false;
  if (tn == 2) return t[0] == u.c[0] && t[1] == u.c[1];
  if (t[0] == u.c[0]) return true;
  return ignore_case && char_upper(static_cast<BYTE>(t[0])) == char_upper(static_cast<BYTE>(u.c[0]));
}

// The furthest (want_all) or first (shortest stars) end of a match of the units from a character
// position; -1 when none. A literal run is walked directly; at a star, the answer for every
// position is kept in a table of that star, filled once from the end of the text backwards, so
// the whole match costs the text length times the pattern length.
class Matcher {
 public:
  Matcher(const char* text, const char* end, const std::vector<Unit>& units, bool ignore_case, bool ignore_punct,
          bool want_all)
      : units_(units), ic_(ignore_case), ip_(ignore_punct), all_(want_all), tables_(units.size()) {
    for (const char* p = text; p < end; p += char_bytes(p, end)) starts_.push_back(p);
    starts_.push_back(end);
    chars_ = static_cast<int32_t>(starts_.size() - 1);
  }

  int32_t run() { return solve(0, 0); }
  const char* at(int32_t i) const { return starts_[static_cast<size_t>(i)]; }

 private:
  int32_t solve(int32_t ti, size_t pj) {
    for (;;) {
      if (pj == units_.size()) return ti;
      const Unit& u = units_[pj];
      if (u.kind == Unit::kStar) return star(ti, pj);
      if (ti >= chars_) return -1;
      const char* t = starts_[static_cast<size_t>(ti)];
      const size_t tn = static_cast<size_t>(starts_[static_cast<size_t>(ti) + 1] - t);
      if (u.kind == Unit::kAny || same_char(t, tn, u, ic_)) {
        ++ti;
        ++pj;
      } else if (ip_ && char_is_punct(t)) {
        ++ti;  // punctuation in the entry is passed over
      } else {
        return -1;
      }
    }
  }

  // The star at pj tried from every position k >= ti: the first k that matches (shortest), or
  // the furthest end of all of them.
  int32_t star(int32_t ti, size_t pj) {
    size_t rest = pj + 1;
    while (rest < units_.size() && units_[rest].kind == Unit::kStar) ++rest;  // "**" is "*"
    if (rest == units_.size()) return chars_;
    std::vector<int32_t>& tab = tables_[pj];
    if (tab.empty()) {
      tab.assign(static_cast<size_t>(chars_) + 2, -1);
      for (int32_t k = chars_; k >= 0; --k) {
        const int32_t here = solve(k, rest);
        const int32_t later = tab[static_cast<size_t>(k) + 1];
        tab[static_cast<size_t>(k)] = all_ ? (here > later ? here : later) : (here >= 0 ? here : later);
      }
    }
    return tab[static_cast<size_t>(ti)];
  }

  const std::vector<Unit>& units_;
  bool ic_, ip_, all_;
  std::vector<std::vector<int32_t>> tables_;  // per star unit, filled when first reached
  std::vector<const char*> starts_;
  int32_t chars_ = 0;
};

// Segments of fixed length (literals and "?") between stars. Without punctuation skipping each
// segment matches a fixed number of characters, so placing every segment at its first
// occurrence after the previous one is the way whose stars take the shortest runs, and leaves
// the most room for the last segment (whose last occurrence then reaches furthest). The walk
// costs the text length times the segment lengths, and needs no table.
struct Greedy {
  const char* end;
  bool ic;
  bool dbcs;
  const BYTE* fold;     // upper case of each byte (identity without ignore_case)
  const BYTE* partner;  // with ignore_case: the one other byte of the same upper case, itself
                        // when there is none, 0 when there are more (then no quick search)

  const char* step(const char* p) const { return dbcs ? p + char_bytes(p, end) : p + 1; }
  size_t len(const char* p) const { return dbcs ? char_bytes(p, end) : 1; }

  bool same(const char* p, size_t n, const Unit& u) const {
    if (n != u.n) return false;
    if (n == 2) return p[0] == u.c[0] && p[1] == u.c[1];
    return fold[static_cast<BYTE>(p[0])] == fold[static_cast<BYTE>(u.c[0])];
  }

  // The end of the segment [u, ue) matched at p, or null.
  const char* at(const char* p, const Unit* u, const Unit* ue) const {
    for (; u < ue; ++u) {
      if (p >= end) return nullptr;
      const size_t n = len(p);
      if (u->kind != Unit::kAny && !same(p, n, *u)) return nullptr;
      p += n;
    }
    return p;
  }

  // The first byte at or after p that is a or b (end when none): sixteen bytes a step.
  const char* find_either(const char* p, BYTE a, BYTE b) const {
    if (a == b) {
      const void* q = std::memchr(p, a, static_cast<size_t>(end - p));
      return q ? static_cast<const char*>(q) : end;
    }
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
    for (; end - p >= 16; p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
      if (hit) return p + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    while (p < end && static_cast<BYTE>(*p) != a && static_cast<BYTE>(*p) != b) ++p;
    return p;
  }

  // The first position q >= p where the segment matches; its end in *out. Null when none.
  const char* find(const char* p, const Unit* u, const Unit* ue, const char** out) const {
    const bool lead_lit = u < ue && u->kind == Unit::kLit && u->n == 1;
    const BYTE c0 = lead_lit ? fold[static_cast<BYTE>(u->c[0])] : 0;
    // Single-byte text: the first character's byte, and its other case, are searched for
    // directly when it has at most one other.
    const BYTE lit = lead_lit ? static_cast<BYTE>(u->c[0]) : 0;
    const BYTE other = !lead_lit ? 0 : ic ? partner[lit] : lit;
    const bool quick = lead_lit && !dbcs && other != 0;
    for (;; p = step(p)) {
      if (quick) {
        p = find_either(p, lit, other);
      } else if (lead_lit) {
        // Skip quickly to a possible first character.
        if (dbcs) {
          while (p < end && fold[static_cast<BYTE>(*p)] != c0) p = step(p);
        } else {
          while (p < end && fold[static_cast<BYTE>(*p)] != c0) ++p;
        }
      }
      if (const char* e = at(p, u, ue)) {
        *out = e;
        return p;
      }
      if (p >= end) return nullptr;
    }
  }

  const char* match(const char* text, const Unit* u, const Unit* ue, bool want_all) const {
    const Unit* seg_end = u;
    while (seg_end < ue && seg_end->kind != Unit::kStar) ++seg_end;
    const char* p = at(text, u, seg_end);  // the part before the first star is anchored
    if (!p) return nullptr;
    u = seg_end;
    while (u < ue) {
      while (u < ue && u->kind == Unit::kStar) ++u;
      if (u == ue) return end;  // a final star takes the rest
      seg_end = u;
      while (seg_end < ue && seg_end->kind != Unit::kStar) ++seg_end;
      const char* e = nullptr;
      const char* q = find(p, u, seg_end, &e);
      if (!q) return nullptr;
      if (want_all && seg_end == ue) {
        // The last segment: its last occurrence reaches furthest.
        for (const char* r = step(q); r < end; r = step(r))
          if (const char* e2 = at(r, u, seg_end)) e = e2;
      }
      p = e;
      u = seg_end;
    }
    return p;
  }
};

// The byte case tables of the active code page: identity, upper case, and each byte's one
// partner of the same upper case (itself when alone, 0 when it has several; byte 0 never
// matters, a pattern holds no NUL).
struct CaseTables {
  UINT cp = 0;
  BYTE same[256], upper[256], partner[256];
};
const CaseTables& case_tables() {
  thread_local CaseTables t;
  const UINT cp = GetACP();
  if (t.cp != cp) {
    for (int c = 0; c < 256; ++c) {
      t.same[c] = static_cast<BYTE>(c);
      t.upper[c] = char_upper(static_cast<BYTE>(c));
    }
    for (int c = 0; c < 256; ++c) {
      int found = 0, other = c;
      for (int d = 0; d < 256; ++d)
        if (d != c && t.upper[d] == t.upper[c]) ++found, other = d;
      t.partner[c] = static_cast<BYTE>(found <= 1 ? other : 0);
    }
    t.cp = cp;
  }
  return t;
}

bool only_punct(const char* p, const char* end) {
  for (; p < end; p += char_bytes(p, end))
    if (!char_is_punct(p)) return false;
  return true;
}

struct Word {
  const char* begin;
  const char* end;
};

std::vector<Word> split_words(const char* p, const char* end) {
  std::vector<Word> words;
  while (p < end) {
    while (p < end && char_is_space(p)) p += char_bytes(p, end);
    if (p >= end) break;
    const char* b = p;
    while (p < end && !char_is_space(p)) {
      if (*p == '\\' && p + 1 < end) ++p;  // an escaped character stays in its word
      p += char_bytes(p, end);
    }
    words.push_back({b, p});
  }
  return words;
}

// Cuts the title at "--" and splits it at "|", neither escaped by "\".
std::vector<std::string> alternatives_of(const char* title) {
  std::vector<std::string> alts(1);
  const char* end = title + std::strlen(title);
  for (const char* p = title; p < end;) {
    if (*p == '\\' && p + 1 < end) {
      const size_t n = 1 + char_bytes(p + 1, end);
      alts.back().append(p, n);
      p += n;
      continue;
    }
    if (p[0] == '-' && p + 1 < end && p[1] == '-') break;
    if (*p == '|') {
      alts.emplace_back();
      ++p;
      continue;
    }
    const size_t n = char_bytes(p, end);
    alts.back().append(p, n);
    p += n;
  }
  return alts;
}

int32_t count_for(MemHandle set, int alt) {
  int32_t n = 0;
  const int32_t total = set_count(set);
  for (int32_t k = 1; k <= total; ++k)
    if (set_get(set, static_cast<uint32_t>(k)) >> 10 == alt) ++n;
  return n;
}

// Matches the entry's words against one alternative's words; the number of pattern words matched,
// or -1 when the alternative fails.
int32_t match_words(const std::vector<Word>& entry, const std::vector<Word>& pattern, int alt,
                    const EntryMatchOptions& o, MemHandle set) {
  int32_t count = 0;
  int last = 0;
  for (const Word& w : entry) {
    bool accepted = false;
    for (size_t n = 1; n <= pattern.size() && n < 1024; ++n) {
      const uint16_t id = static_cast<uint16_t>(alt << 10 | static_cast<int>(n));
      if (set_contains(set, id)) continue;
      const std::string pw(pattern[n - 1].begin, pattern[n - 1].end);
      const char* reached = wildcard_match(w.begin, w.end, pw.c_str(), o.ignore_case, o.ignore_punct, true);
      if (!reached || (reached != w.end && !(o.ignore_punct && only_punct(reached, w.end)))) continue;
      if (static_cast<int>(n) > last || o.any_order) {
        if (set_add(set, id)) {
          ++count;
          last = static_cast<int>(n);
          accepted = true;
        }
      }
      break;
    }
    if (!accepted && !o.extra_words && !(o.ignore_punct && only_punct(w.begin, w.end))) return -1;
  }
  return count;
}

}  // namespace

bool char_is_punct(const char* p) {
  if (!p) return false;
  const auto c = static_cast<unsigned char>(*p);
  if (IsDBCSLeadByte(c)) return false;
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

EntryMatchOptions entry_options_from_byte(uint8_t b, int32_t words_needed) {
  EntryMatchOptions o;
  o.any_entry = b & 0x02;
  o.incremental = b & 0x04;
  o.any_order = b & 0x08;
  o.extra_words = b & 0x10;
  o.ignore_spaces = b & 0x20;
  o.ignore_punct = b & 0x40;
  o.ignore_case = b & 0x80;
  o.words_needed = words_needed;
  return o;
}

const char* wildcard_match(const char* text, const char* end, const char* pattern, bool ignore_case,
                           bool ignore_punct, bool want_all) {
  if (!text || !end || !pattern || end < text) return nullptr;
  // A pattern of a few words, as typed, is parsed on the stack.
  const size_t len = std::strlen(pattern);
  Unit small[256];
  std::vector<Unit> big(len > 256 ? len : 0);
  Unit* buf = len > 256 ? big.data() : small;
  const int n = parse_pattern(pattern, pattern + len, buf);
  if (n < 0) return nullptr;
  if (!ignore_punct) {
    const CaseTables& t = case_tables();
    return Greedy{end, ignore_case, t.cp == 932, ignore_case ? t.upper : t.same, t.partner}.match(text, buf, buf + n,
                                                                                                 want_all);
  }
  const std::vector<Unit> units(buf, buf + n);
  Matcher m(text, end, units, ignore_case, ignore_punct, want_all);
  const int32_t r = m.run();
  return r < 0 ? nullptr : m.at(r);
}

int entry_match_pattern(const char* pattern, const char* entry, const EntryMatchOptions& o, int tries,
                        MemHandle matched) {
  if (o.any_entry) return 1;
  if (!pattern || !entry) return 0;
  MemHandle fresh{};
  MemHandle set = matched;
  if (!o.incremental || !set) {
    fresh = set_new();
    if (!fresh) return 0;
    set = fresh;
  }
  std::string text(entry);
  if (o.ignore_spaces) std::erase(text, ' ');
  const std::vector<Word> words = split_words(text.data(), text.data() + text.size());

  int result = 0;
  const std::vector<std::string> alts = alternatives_of(pattern);
  for (size_t a = 0; a < alts.size() && a < 63 && !result; ++a) {
    const int alt = static_cast<int>(a) + 1;
    const char* p = alts[a].c_str();
    while (*p == ' ') ++p;
    bool negated = false;
    if (*p == '#') {
      ++p;
      if (*p >= '0' && *p <= '9') {
        const int d = *p - '0';
        while (*p >= '0' && *p <= '9') ++p;
        if (d != tries) continue;
      }
    } else if (*p == '~') {
      negated = true;
      ++p;
    }
    const std::vector<Word> pw = split_words(p, p + std::strlen(p));
    int32_t count = match_words(words, pw, alt, o, set);
    if (count < 0) continue;  // a failure never matches, negated or not
    if (o.incremental) count = count_for(set, alt);
    const int32_t needed = o.words_needed ? o.words_needed : static_cast<int32_t>(pw.size());
    if ((count >= needed) != negated) result = 1;
  }
  if (fresh) set_free(fresh);
  return result;
}
