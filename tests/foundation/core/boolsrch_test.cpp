// Boolean search expressions: compiled code, results, evaluation, collection, and the bounds.
#include "foundation/boolsrch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Returns the compiled code as a list, or an empty list when compiling fails. It steps by whole
// instructions, because a plain search for the ending 0 would stop at an operand: "a b" starts 6,
// 0, 1, 0, where the first 0 is the word's offset.
std::vector<int> compile(const char* text, int* result = nullptr) {
  int16_t code[kBoolSrchCodeShorts];
  int r = boolsrch_compile(text, code);
  if (result) *result = r;
  std::vector<int> v;
  if (r != 0) return v;
  for (int i = 0; code[i] != 0;) {
    // Code 6 is followed by a word's offset, length and quoted flag, codes 3 and 4 by a jump
    // distance, and the rest stand alone.
    int n = code[i] == 6 ? 4 : (code[i] == 3 || code[i] == 4) ? 2 : 1;
    for (int k = 0; k < n; ++k) v.push_back(code[i++]);
  }
  return v;
}

// The searched material: a set of words; matchers look up the expression's word.
struct Material {
  std::set<std::string> words;
  int calls = 0;
};

// The offset and length point into the expression, not the searched material, so the word is cut
// from the text and looked up. The call count shows which operands evaluation really visited.
int matcher(const char* text, uint16_t off, uint16_t len, void* user, int) {
  auto* m = static_cast<Material*>(user);
  ++m->calls;
  return m->words.count(std::string(text + off, len)) ? 1 : 0;
}

bool eval(const char* text, std::set<std::string> words, int* calls = nullptr) {
  int16_t code[kBoolSrchCodeShorts];
  EXPECT_EQ(boolsrch_compile(text, code), 0) << text;
  Material m{std::move(words)};
  bool r = boolsrch_eval(text, code, matcher, matcher, &m);
  if (calls) *calls = m.calls;
  return r;
}

// Collected positions also refer to the expression's text. They are turned into strings before the
// array is freed, and the array is read from position 1.
std::vector<std::string> collect(const char* text, std::set<std::string> words, bool* result) {
  int16_t code[kBoolSrchCodeShorts];
  EXPECT_EQ(boolsrch_compile(text, code), 0) << text;
  Material m{std::move(words)};
  DynArr pos;
  EXPECT_TRUE(dynarr_init(&pos, sizeof(BoolSrchPos), nullptr));
  *result = boolsrch_eval_collect(text, code, matcher, matcher, &m, &pos);
  std::vector<std::string> out;
  for (uint32_t i = 1; i <= dynarr_count(&pos); ++i) {
    auto* p = static_cast<BoolSrchPos*>(dynarr_item(&pos, i));
    out.emplace_back(text + p->offset, p->length);
  }
  dynarr_free(&pos);
  return out;
}

// A jump distance counts from its own slot to the end of the right operand. In "a b" the 5 sits at
// index 5 and leads to index 10, the end. In "a!b" the negated operand is two shorts longer, so
// the distance is 7.
TEST(BoolSrch, CompiledCode) {
  struct Case {
    const char* text;
    std::vector<int> code;
  };
  const Case cases[] = {
      {"a b", {6, 0, 1, 0, 3, 5, 6, 2, 1, 0}},
      {"!a", {7, 6, 1, 1, 0, 5}},
      {"ab|cd", {6, 0, 2, 0, 4, 5, 6, 3, 2, 0}},
      {"(a)&b", {6, 1, 1, 0, 3, 5, 6, 4, 1, 0}},
      {"a!b", {6, 0, 1, 0, 3, 7, 7, 6, 2, 1, 0, 5}},
      {"\"big cat\" x", {6, 1, 7, 1, 3, 5, 6, 10, 1, 0}},
      {"a \"open", {6, 0, 1, 0, 3, 1}},  // an unterminated phrase is ignored
      {"  ", {}},
      {"a\\&b", {6, 0, 4, 0}},  // escapes stay in the text for the matcher
      {"ab\\&", {6, 0, 2, 0}},  // an escape pair at the end of a word is not counted
  };
  for (const Case& c : cases) {
    int r = -9;
    EXPECT_EQ(compile(c.text, &r), c.code) << c.text;
    EXPECT_EQ(r, 0) << c.text;
  }
}

// Two words side by side are joined as an and, but two bracketed groups side by side are an error.
TEST(BoolSrch, CompileErrors) {
  struct Case {
    const char* text;
    int result;
  };
  for (const Case& c : {Case{"( a", 1}, Case{"a )", 6}, Case{"( a ) ( b )", 4}, Case{"((a)", 1}, Case{")", 6}}) {
    int r = -9;
    compile(c.text, &r);
    EXPECT_EQ(r, c.result) << c.text;
  }
}

TEST(BoolSrch, LongAndDeepInputIsRefusedNotOverrun) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "w ";
  int16_t code[kBoolSrchCodeShorts + 8];
  // The eight extra shorts hold a marker, so a write beyond the limit shows up.
  for (auto& v : code) v = 0x5555;
  EXPECT_EQ(boolsrch_compile(many.c_str(), code), 4);
  for (size_t i = kBoolSrchCodeShorts; i < kBoolSrchCodeShorts + 8; ++i) EXPECT_EQ(code[i], 0x5555);
  // "a" needs four shorts and the ending 0, which fits in six; "a b" needs ten and the ending 0.
  int16_t small[6];
  EXPECT_EQ(boolsrch_compile("a", small, 6), 0);
  EXPECT_EQ(boolsrch_compile("a b", small, 6), 4);
  std::string deep(100000, '(');
  deep += "a";
  deep += std::string(100000, ')');
  EXPECT_EQ(boolsrch_compile(deep.c_str(), code), 4);
  // Brackets add no code, so here the nesting depth is the limit being tested, and the maximum
  // itself is still accepted.
  std::string ok_depth(kBoolSrchMaxDepth, '(');
  ok_depth += "a" + std::string(kBoolSrchMaxDepth, ')');
  EXPECT_EQ(boolsrch_compile(ok_depth.c_str(), code), 0);
}

// Operators have equal rank and group from the left. With the usual precedence, "a | b & c" would
// be true for "a" alone.
TEST(BoolSrch, Evaluation) {
  struct Case {
    const char* text;
    std::set<std::string> words;
    bool want;
  };
  const Case cases[] = {
      {"a | b & c", {"a"}, false},  // (a | b) & c
      {"a | b & c", {"a", "c"}, true},
      {"a & !b", {"a"}, true},
      {"a & !b", {"a", "b"}, false},
      {"!(a | b)", {}, true},
      {"!(a | b)", {"b"}, false},
      {"\"big cat\"", {"big cat"}, true},
      {"x y", {"x"}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.text, c.words), c.want) << c.text;
  int calls = 0;
  EXPECT_TRUE(eval("a | b | c", {"a"}, &calls));
  EXPECT_EQ(calls, 1);  // or short-cuts past the other operands
}

// The list and the result are separate: "a & b" with "a" alone is false yet still yields "a", so a
// caller has to check the result before using the positions.
TEST(BoolSrch, CollectionSkipsNegatedWords) {
  struct Case {
    const char* text;
    std::set<std::string> words;
    bool want;
    std::vector<std::string> collected;
  };
  const Case cases[] = {
      {"a | !b", {"a", "b"}, true, {"a"}},
      {"!a", {"a"}, false, {}},
      {"!(a | b)", {"a", "b"}, false, {}},
      {"a & b", {"a", "b"}, true, {"b", "a"}},
      {"a & b", {"a"}, false, {"a"}},  // the left word's slot is still appended at the end
      {"a | b", {"b"}, true, {"b"}},
  };
  for (const Case& c : cases) {
    bool r = false;
    EXPECT_EQ(collect(c.text, c.words, &r), c.collected) << c.text;
    EXPECT_EQ(r, c.want) << c.text;
  }
}

TEST(BoolSrch, ScannerTokens) {
  BoolSrchScanner s;
  boolsrch_scanner_init(&s, "ab (c)");
  std::vector<int> tokens;
  while (boolsrch_next_token(&s) != 0) tokens.push_back(boolsrch_token(&s));
  EXPECT_EQ(tokens, (std::vector<int>{6, 1, 6, 2}));
  // Initialising again restarts the same scanner on new text. An unclosed quote gives -1, distinct
  // from the 0 at the end of the text.
  boolsrch_scanner_init(&s, "\"unclosed");
  EXPECT_EQ(boolsrch_next_token(&s), -1);
  boolsrch_scanner_init(&s, "x\"q\"");
  EXPECT_EQ(boolsrch_next_token(&s), 6);
  EXPECT_EQ(boolsrch_word_quoted(&s), 1);
  EXPECT_EQ(boolsrch_word_offset(&s), 1);
  EXPECT_EQ(boolsrch_word_length(&s), 1);
}

}  // namespace
