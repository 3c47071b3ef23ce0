// Character functions: substrings, case, wildcard search and replace, words, numbers inside text,
// lines, single characters and the character-set mapping.
//
// Promises: positions and counts are in characters (whole double-byte characters in double-byte
// mode) and are 32-bit, so a text of any length counts right; the wildcard matcher runs in time
// bounded by text length times pattern length per start position (no exponential backtracking);
// results that would exceed kFnTextResultMax bytes count as failed allocations (the empty text).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "foundation/locale.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"

namespace {

constexpr size_t kFnTextResultMax = size_t{64} << 20;

// ---- characters ----------------------------------------------------------------------------------
size_t char_len(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  if (str_dbcs_mode() && IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size() && s[i + 1]) return 2;
  return 1;
}

// Where each character of a text starts: st[i] is the byte offset of character i, and st[count()]
// the text's length. A text whose characters are all one byte long (every text in single-byte
// mode) keeps no table: the character index is the byte offset. Otherwise the table holds 4 bytes
// a character (texts stay below 4 GB).
class CharStarts {
 public:
  explicit CharStarts(std::string_view s) : size_(s.size()) {
    bool wide = false;
    if (str_dbcs_mode())
      for (size_t i = 0; i < s.size() && !wide; ++i) wide = char_len(s, i) == 2;
    if (!wide) return;
    for (size_t i = 0; i < s.size(); i += char_len(s, i)) starts_.push_back(uint32_t(i));
    starts_.push_back(uint32_t(s.size()));
  }
  size_t count() const { return starts_.empty() ? size_ : starts_.size() - 1; }
  size_t operator[](size_t i) const { return starts_.empty() ? i : starts_[i]; }

 private:
  size_t size_;
  std::vector<uint32_t> starts_;
};

// The number of characters of a text, without a table.
size_t char_count(std::string_view s) {
  if (!str_dbcs_mode()) return s.size();
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += char_len(s, i)) ++n;
  return n;
}

// A set of characters: a table of the 256 single-byte characters and the double-byte ones sorted,
// so that a test costs one look-up (or a binary search) whatever the set's length.
class CharSet {
 public:
  explicit CharSet(std::string_view set) {
    for (size_t i = 0; i < set.size(); i += char_len(set, i)) {
      if (char_len(set, i) == 2)
        wide_.push_back(uint16_t(uint8_t(set[i]) << 8 | uint8_t(set[i + 1])));
      else
        bytes_[uint8_t(set[i])] = true;
    }
    std::sort(wide_.begin(), wide_.end());
  }
  bool has(std::string_view c) const {
    if (c.size() == 1) return bytes_[uint8_t(c[0])];
    return c.size() == 2 &&
           std::binary_search(wide_.begin(), wide_.end(), uint16_t(uint8_t(c[0]) << 8 | uint8_t(c[1])));
  }

 private:
  bool bytes_[256] = {};
  std::vector<uint16_t> wide_;
};

std::string arg_text(int argc, const ExprValue* a, int i) { return i < argc ? fn_text(&a[i]) : std::string(); }
int32_t arg_int(int argc, const ExprValue* a, int i, int32_t def = 0) {
  if (i >= argc) return def;
  if (value_type(&a[i]) == VT_INT) return value_int(&a[i]);
  ExprValue c;
  if (value_copy(&c, &a[i])) return def;
  value_convert(&c, VT_INT);
  int32_t r = value_type(&c) == VT_INT ? value_int(&c) : def;
  value_free(&c);
  return r;
}

// ---- wildcard patterns ---------------------------------------------------------------------------
struct PatTok {
  enum Kind { kStar, kAny, kLit } kind;
  std::string_view lit;
};

// False for a pattern ending in an escape, which never matches.
bool parse_pattern(std::string_view p, std::vector<PatTok>* out) {
  for (size_t i = 0; i < p.size();) {
    size_t n = char_len(p, i);
    char c = p[i];
    if (n == 1 && c == '*') {
      out->push_back({PatTok::kStar, {}});
    } else if (n == 1 && c == '?') {
      out->push_back({PatTok::kAny, {}});
    } else if (n == 1 && c == '\\') {
      i += 1;
      if (i >= p.size()) return false;
      n = char_len(p, i);
      out->push_back({PatTok::kLit, p.substr(i, n)});
    } else {
      out->push_back({PatTok::kLit, p.substr(i, n)});
    }
    i += n;
  }
  return true;
}

// Matches the pattern from character ci against the characters before index `end`; gives the
// character index where the match ends, or -1. A used-up pattern has matched (a prefix match);
// "*" takes the shortest run that lets the rest match, and a final "*" everything up to `end`.
long wildcard_match(std::string_view text, const CharStarts& starts, const std::vector<PatTok>& pat, size_t ci,
                    size_t end) {
  const size_t n = end, np = pat.size();
  size_t ti = ci, pi = 0;
  long star_p = -1;
  size_t star_t = 0;
  for (;;) {
    if (pi == np) return static_cast<long>(ti);
    const PatTok& t = pat[pi];
    if (t.kind == PatTok::kStar) {
      if (pi == np - 1) return static_cast<long>(n);
      star_p = static_cast<long>(pi);
      star_t = ti;
      ++pi;
      continue;
    }
    if (ti < n) {
      std::string_view c = text.substr(starts[ti], starts[ti + 1] - starts[ti]);
      if (t.kind == PatTok::kAny || c == t.lit) {
        ++ti;
        ++pi;
        continue;
      }
    }
    if (star_p >= 0 && star_t < n) {
      ti = ++star_t;
      pi = static_cast<size_t>(star_p) + 1;
      continue;
    }
    return -1;
  }
}

bool leading_star(const std::vector<PatTok>& pat) { return !pat.empty() && pat[0].kind == PatTok::kStar; }

// The fewest characters a match of the pattern takes (its tokens other than "*").
size_t min_match_length(const std::vector<PatTok>& pat) {
  return size_t(std::count_if(pat.begin(), pat.end(), [](const PatTok& t) { return t.kind != PatTok::kStar; }));
}

bool all_literal(const std::vector<PatTok>& pat) {
  return std::all_of(pat.begin(), pat.end(), [](const PatTok& t) { return t.kind == PatTok::kLit; });
}

// The first (or, Reverse, the last) character index where a pattern of literal characters only
// occurs in the text's characters, or -1: a Knuth-Morris-Pratt search, linear in text and pattern.
template <bool Reverse>
long literal_find(std::string_view text, const CharStarts& st, const std::vector<PatTok>& pat) {
  const size_t n = st.count(), m = pat.size();
  if (m == 0) return n ? (Reverse ? long(n - 1) : 0) : -1;
  if (m > n) return -1;
  // Characters are compared in the direction of the search: pattern k is pattern character
  // k from its start (forward) or from its end (reverse).
  auto pc = [&](size_t k) { return pat[Reverse ? m - 1 - k : k].lit; };
  auto tc = [&](size_t i) {
    const size_t ci = Reverse ? n - 1 - i : i;
    return text.substr(st[ci], st[ci + 1] - st[ci]);
  };
  std::vector<uint32_t> fail(m, 0);
  for (size_t k = 1, j = 0; k < m; ++k) {
    while (j > 0 && pc(k) != pc(j)) j = fail[j - 1];
    if (pc(k) == pc(j)) ++j;
    fail[k] = uint32_t(j);
  }
  for (size_t i = 0, j = 0; i < n; ++i) {
    while (j > 0 && tc(i) != pc(j)) j = fail[j - 1];
    if (tc(i) == pc(j)) ++j;
    if (j == m) return Reverse ? long(n - 1 - i) : long(i + 1 - m);
  }
  return -1;
}

// ---- words ---------------------------------------------------------------------------------------
struct Span {
  size_t begin, end;  // byte offsets
};
bool is_space_at(const std::string& s, size_t i) { return char_is_space(s.c_str() + i); }
// Calls fn(word) for each word of the text in order until it answers false; the number of words
// it was called for. Nothing is kept: a text of many words costs no memory of its own.
template <class Fn>
size_t each_word(const std::string& s, Fn fn) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space_at(s, i)) i += char_len(s, i);
    if (i >= s.size()) break;
    size_t b = i;
    while (i < s.size() && !is_space_at(s, i)) i += char_len(s, i);
    ++count;
    if (!fn(Span{b, i})) break;
  }
  return count;
}

// ---- handlers ------------------------------------------------------------------------------------
void fn_substr(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  int64_t first = arg_int(argc, a, 1), last = arg_int(argc, a, 2);
  const CharStarts st(s);
  int64_t n = static_cast<int64_t>(st.count());
  if (first < 1) first = 1;
  if (last > n) last = n;
  if (last < first || first > n) return;
  fn_set_text(r, std::string_view(s).substr(st[first - 1], st[last] - st[first - 1]));
}

template <bool Upper>
void fn_case(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  if (Upper)
    CharUpperA(s.data());
  else
    CharLowerA(s.data());
  fn_set_text(r, s);
}

void fn_charcount(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  value_set_int(static_cast<int32_t>(char_count(s)), r);
}

void fn_strip(int argc, ExprValue* a, ExprValue* r) {
  const CharSet set(arg_text(argc, a, 0));
  std::string s = arg_text(argc, a, 1), out;
  for (size_t i = 0; i < s.size(); i += char_len(s, i)) {
    std::string_view c = std::string_view(s).substr(i, char_len(s, i));
    if (!set.has(c)) out.append(c);
  }
  fn_set_text(r, out);
}

void fn_reduce(int argc, ExprValue* a, ExprValue* r) {
  const CharSet set(arg_text(argc, a, 0));
  std::string s = arg_text(argc, a, 1), out;
  std::string_view prev;
  for (size_t i = 0; i < s.size(); i += char_len(s, i)) {
    std::string_view c = std::string_view(s).substr(i, char_len(s, i));
    if (!(c == prev && set.has(c))) out.append(c);
    prev = c;
  }
  fn_set_text(r, out);
}

void fn_repeat(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  int32_t n = arg_int(argc, a, 1);
  if (n < 1 || s.empty()) return;
  if (n > 32767) n = 32767;
  if (s.size() * static_cast<size_t>(n) > kFnTextResultMax) return;
  std::string out;
  out.reserve(s.size() * n);
  for (int32_t i = 0; i < n; ++i) out += s;
  fn_set_text(r, out);
}

template <bool Reverse>
void fn_find(int argc, ExprValue* a, ExprValue* r) {
  std::string p = arg_text(argc, a, 0), s = arg_text(argc, a, 1);
  value_set_int(0, r);
  std::vector<PatTok> pat;
  if (s.empty() || !parse_pattern(p, &pat)) return;
  const CharStarts st(s);
  const size_t n = st.count();
  if (all_literal(pat)) {
    const long at = literal_find<Reverse>(s, st, pat);
    if (at >= 0) value_set_int(static_cast<int32_t>(at + 1), r);
    return;
  }
  // No match can start where fewer characters are left than the pattern needs.
  const size_t need = min_match_length(pat);
  if (need > n) return;
  const size_t last_start = need == 0 ? n - 1 : n - need;
  for (size_t k = 0; k <= last_start; ++k) {
    size_t ci = Reverse ? last_start - k : k;
    if (wildcard_match(s, st, pat, ci, n) >= 0) {
      value_set_int(static_cast<int32_t>(ci + 1), r);
      return;
    }
    // A pattern that opens with "*" and fails here fails at every later position too.
    if (!Reverse && leading_star(pat)) return;
  }
}

void fn_replace(int argc, ExprValue* a, ExprValue* r) {
  std::string p = arg_text(argc, a, 0), rep = arg_text(argc, a, 1), s = arg_text(argc, a, 2);
  std::vector<PatTok> pat;
  if (p.empty() || !parse_pattern(p, &pat)) {
    fn_set_text(r, s);
    return;
  }
  const CharStarts st(s);
  size_t n = st.count(), ci = 0;
  std::string out;
  while (ci < n) {
    long e = wildcard_match(s, st, pat, ci, n);
    if (e > static_cast<long>(ci)) {
      out += rep;
      if (out.size() > kFnTextResultMax) return;
      ci = static_cast<size_t>(e);
    } else if (leading_star(pat)) {
      out.append(s, st[ci], std::string::npos);  // no later position can match either
      break;
    } else {
      out.append(s, st[ci], st[ci + 1] - st[ci]);
      ++ci;
    }
  }
  fn_set_text(r, out);
}

void fn_replace_word(int argc, ExprValue* a, ExprValue* r) {
  std::string p = arg_text(argc, a, 0), rep = arg_text(argc, a, 1), s = arg_text(argc, a, 2);
  std::vector<PatTok> pat;
  if (p.empty() || !parse_pattern(p, &pat)) {
    fn_set_text(r, s);
    return;
  }
  const CharStarts st(s);
  std::string out;
  size_t done = 0, ci = 0;
  bool too_long = false;
  // Each word is matched on its own: a final "*" takes the rest of the word.
  each_word(s, [&](const Span& w) {
    // Character indexes of the word's first character and of the one after it (words come in
    // order, so the index only moves on).
    while (st[ci] < w.begin) ++ci;
    const size_t wb = ci;
    while (st[ci] < w.end) ++ci;
    const size_t we = ci;
    if (wildcard_match(s, st, pat, wb, we) == static_cast<long>(we)) {
      out.append(s, done, w.begin - done);
      out += rep;
      if (out.size() > kFnTextResultMax) return !(too_long = true);
      done = w.end;
    }
    return true;
  });
  if (too_long) return;
  out.append(s, done, std::string::npos);
  fn_set_text(r, out);
}

void fn_wordcount(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(static_cast<int32_t>(each_word(arg_text(argc, a, 0), [](const Span&) { return true; })), r);
}

void fn_getword(int argc, ExprValue* a, ExprValue* r) {
  int32_t n = arg_int(argc, a, 0);
  std::string s = arg_text(argc, a, 1);
  if (n < 1) return;
  Span found{0, 0};
  int32_t k = 0;
  each_word(s, [&](const Span& w) {
    found = w;
    return ++k < n;
  });
  if (k < n) return;
  fn_set_text(r, std::string_view(s).substr(found.begin, found.end - found.begin));
}

void fn_capitalize(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  bool first_only = argc >= 2 && arg_int(argc, a, 1) == 1;
  each_word(s, [&](const Span& w) {
    std::string c = s.substr(w.begin, char_len(s, w.begin));
    CharUpperA(c.data());
    s.replace(w.begin, c.size(), c);
    return !first_only;
  });
  fn_set_text(r, s);
}

// ---- numbers inside text -------------------------------------------------------------------------
bool in_set(const std::string& s, size_t i, const char* set) { return i < s.size() && char_in_set(s.c_str() + i, set); }

// The numbers of the text as byte spans.
std::vector<Span> numbers_of(const std::string& s) {
  const char* signs = locale_sign_set();
  const char* digits = locale_digit_set();
  const char* seps = locale_decimal_set();
  auto digit = [&](size_t i) { return in_set(s, i, digits); };
  auto sep = [&](size_t i) { return in_set(s, i, seps); };
  auto next = [&](size_t i) { return i + char_len(s, i); };
  std::vector<Span> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t q = i;
    if (in_set(s, q, signs)) q = next(q);
    bool starts = digit(q) || (sep(q) && digit(next(q)));
    if (!starts) {
      i = next(i);
      continue;
    }
    if (sep(q)) {
      q = next(q);
      while (digit(q)) q = next(q);
    } else {
      while (digit(q)) q = next(q);
      if (sep(q)) {
        q = next(q);
        while (digit(q)) q = next(q);
      }
    }
    out.push_back({i, q});
    i = q;
  }
  return out;
}

void fn_numcount(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(static_cast<int32_t>(numbers_of(arg_text(argc, a, 0)).size()), r);
}

void fn_getnumber(int argc, ExprValue* a, ExprValue* r) {
  int32_t n = arg_int(argc, a, 0);
  std::string s = arg_text(argc, a, 1);
  auto nums = numbers_of(s);
  if (n >= 1 && static_cast<size_t>(n) <= nums.size())
    fn_set_text(r, std::string_view(s).substr(nums[n - 1].begin, nums[n - 1].end - nums[n - 1].begin));
  value_convert(r, VT_NUMBER);
}

// ---- single characters ---------------------------------------------------------------------------
void fn_char(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  if (!s.empty() && char_len(s, 0) == 2) return;
  unsigned b = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
  unsigned code = 0;
  if (b >= '0' && b <= '9') {
    code = static_cast<uint32_t>(str_parse_int(s.c_str())) & 0xFF;
  } else if (b < 0x20 || b == 0x7F) {
    code = b;
  } else {
    // A key name with its modifier prefixes; a virtual (non-character) key gives no character.
    const int32_t key = engine_services().key_parse_name(s.substr(0, 99).c_str());
    code = (key & 0x10000) ? 0 : static_cast<uint32_t>(key) & 0xFF;
  }
  if (!code) return;
  char c = static_cast<char>(code);
  fn_set_text(r, std::string_view(&c, 1));
}

void fn_code(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  value_set_int(s.empty() || char_len(s, 0) == 2 ? 0 : static_cast<unsigned char>(s[0]), r);
}

// Platforms 0 and 1 are both this one, 2 the other; "to" defaults to 1. A valid pair of two
// different platforms goes through the character map when one is loaded; every other text comes
// back as it was.
void fn_mapchars(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0);
  int32_t from = arg_int(argc, a, 1);
  int32_t to = argc >= 3 ? arg_int(argc, a, 2) : 1;
  if (from == 0) from = 1;
  if (to == 0) to = 1;
  const bool valid = (from == 1 || from == 2) && (to == 1 || to == 2);
  if (valid && from != to) (void)presentation_services().charmap_translate(s.data(), from, to);
  fn_set_text(r, s);
}

// ---- lines ---------------------------------------------------------------------------------------
struct Lines {
  std::string text;
  std::string delim;
  std::vector<size_t> ends;  // byte offset just after every delimiter, in order
};

Lines lines_of(std::string text, int argc, const ExprValue* a, int delim_arg) {
  Lines l;
  l.text = std::move(text);
  std::string d = arg_text(argc, a, delim_arg);
  l.delim = d.empty() ? std::string("\r") : d.substr(0, char_len(d, 0));
  for (size_t i = 0; i < l.text.size(); i += char_len(l.text, i))
    if (l.text.compare(i, l.delim.size(), l.delim) == 0 && char_len(l.text, i) == l.delim.size())
      l.ends.push_back(i + l.delim.size());
  return l;
}
// The start of line n (from 1); npos when the text has fewer lines.
size_t line_start(const Lines& l, int64_t n) {
  if (n <= 1) return 0;
  if (static_cast<size_t>(n - 1) > l.ends.size()) return std::string::npos;
  return l.ends[n - 2];
}
bool ends_with_delim(const Lines& l) {
  return !l.ends.empty() && l.ends.back() == l.text.size();
}

void order_range(int64_t* n, int64_t* m) {
  if (*m < *n) std::swap(*n, *m);
}

void fn_getline(int argc, ExprValue* a, ExprValue* r) {
  Lines l = lines_of(arg_text(argc, a, 0), argc, a, 3);
  int64_t n = arg_int(argc, a, 1), m = argc >= 3 ? arg_int(argc, a, 2) : n;
  order_range(&n, &m);
  if (m <= 0) return;
  size_t b = line_start(l, n);
  if (b == std::string::npos) return;
  size_t e = line_start(l, m + 1);
  if (e == std::string::npos) e = l.text.size();
  std::string out = l.text.substr(b, e - b);
  if (out.size() >= l.delim.size() && out.compare(out.size() - l.delim.size(), l.delim.size(), l.delim) == 0)
    out.resize(out.size() - l.delim.size());
  fn_set_text(r, out);
}

// The text without lines n..m (the range already ordered); empty when both are 0 or below.
std::string delete_lines(const Lines& l, int64_t n, int64_t m) {
  if (m <= 0) return std::string();
  size_t b = line_start(l, n);
  if (b == std::string::npos) return l.text;
  size_t e = line_start(l, m + 1);
  if (e == std::string::npos) e = l.text.size();
  return l.text.substr(0, b) + l.text.substr(e);
}

std::string insert_line(const Lines& l, int64_t n, const std::string& line) {
  if (n < 0) n = 0;
  std::string t = l.text;
  size_t at = line_start(l, n + 1);
  if (at == std::string::npos) {
    // Delimiters up to the n-th, so that line n + 1 begins at the end.
    size_t need = static_cast<size_t>(n) - l.ends.size();
    if (need > kFnTextResultMax) return std::string();
    for (size_t i = 0; i < need; ++i) t += l.delim;
    at = t.size();
  }
  t.insert(at, line + l.delim);
  return t;
}

void fn_deleteline(int argc, ExprValue* a, ExprValue* r) {
  Lines l = lines_of(arg_text(argc, a, 0), argc, a, 3);
  int64_t n = arg_int(argc, a, 1), m = argc >= 3 ? arg_int(argc, a, 2) : n;
  order_range(&n, &m);
  fn_set_text(r, delete_lines(l, n, m));
}

void fn_insertline(int argc, ExprValue* a, ExprValue* r) {
  Lines l = lines_of(arg_text(argc, a, 0), argc, a, 3);
  fn_set_text(r, insert_line(l, arg_int(argc, a, 1), arg_text(argc, a, 2)));
}

void fn_replaceline(int argc, ExprValue* a, ExprValue* r) {
  Lines l = lines_of(arg_text(argc, a, 0), argc, a, 3);
  int64_t n = arg_int(argc, a, 1);
  Lines after = lines_of(delete_lines(l, n, n), argc, a, 3);
  fn_set_text(r, insert_line(after, n - 1, arg_text(argc, a, 2)));
}

// Terminated lines, plus an unterminated last one; a run of further delimiters at the end adds
// nothing (the first character is never part of that run).
void fn_linecount(int argc, ExprValue* a, ExprValue* r) {
  Lines l = lines_of(arg_text(argc, a, 0), argc, a, 1);
  if (l.text.empty()) {
    value_set_int(0, r);
    return;
  }
  int64_t count = static_cast<int64_t>(l.ends.size()) + (ends_with_delim(l) ? 0 : 1);
  size_t run = 0;
  for (size_t k = l.ends.size(); k > 0; --k) {
    size_t start = l.ends[k - 1] - l.delim.size();
    if (start == 0 || l.ends[k - 1] != l.text.size() - run * l.delim.size()) break;
    ++run;
  }
  if (run > 1) count -= static_cast<int64_t>(run - 1);
  value_set_int(static_cast<int32_t>(count), r);
}

void fn_replacestring(int argc, ExprValue* a, ExprValue* r) {
  std::string s = arg_text(argc, a, 0), add = arg_text(argc, a, 3);
  int64_t start = arg_int(argc, a, 1), count = arg_int(argc, a, 2);
  if (count < 0) count = 0;
  const CharStarts st(s);
  int64_t n = static_cast<int64_t>(st.count());
  if (start < 1 || start > n) {
    fn_set_text(r, s + add);
    return;
  }
  size_t b = st[start - 1];
  size_t e = start + count > n ? s.size() : st[start + count - 1];
  fn_set_text(r, s.substr(0, b) + add + s.substr(e));
}

}  // namespace

void fn_char_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {12, fn_substr},       {19, fn_case<true>},     {20, fn_case<false>},   {21, fn_charcount},
      {22, fn_strip},        {23, fn_reduce},         {24, fn_repeat},        {25, fn_find<false>},
      {26, fn_find<true>},   {27, fn_replace},        {28, fn_replace_word},  {29, fn_wordcount},
      {30, fn_getword},      {31, fn_numcount},       {32, fn_getnumber},     {62, fn_char},
      {72, fn_capitalize},   {73, fn_getline},        {76, fn_deleteline},    {77, fn_replaceline},
      {78, fn_insertline},   {93, fn_linecount},      {118, fn_replacestring}, {171, fn_code},
      {196, fn_mapchars},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
