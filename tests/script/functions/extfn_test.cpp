// External functions: which prototypes the marshaller makes, the native call's parameter order
// and slot widths, and the bounded readers of returned texts and alias lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/value_text.h"
#include "script/functions/extfn.h"

namespace {

int32_t g_env_size, g_env_window, g_env_rest;
std::string g_seen;
int32_t env_fn(const int32_t* env, const char* s, int32_t n) {
  g_env_size = env[0];
  g_env_window = env[1];
  g_env_rest = env[2] | env[3] | env[4];
  g_seen = s;
  return n * 2;
}
double mixed_fn(int32_t b, double d, float f, int32_t c) { return b + d + f + c; }

// Each shows what arrived where: texts by their characters, integers by their digits.
std::string g_args;
int32_t texts_and_ints(const char* a, int32_t b, const char* c, int32_t d) {
  g_args = std::string(a) + "|" + std::to_string(b) + "|" + c + "|" + std::to_string(d);
  return b + d;
}
int32_t ints_and_texts(int32_t a, const char* b, int32_t c, const char* d) {
  g_args = std::to_string(a) + "|" + b + "|" + std::to_string(c) + "|" + d;
  return a - c;
}
int32_t four_texts(const char* a, const char* b, const char* c, const char* d) {
  g_args = std::string(a) + "|" + b + "|" + c + "|" + d;
  return static_cast<int32_t>(g_args.size());
}
int32_t bytes_fn(int32_t b, int32_t c) { return b * 1000 + c; }
const char* echo_fn(const char* s) {
  g_args = s;
  return s;
}
void note_fn(int32_t a) { g_args = "note " + std::to_string(a); }
int32_t weighted(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i,
                 int32_t j, int32_t k, int32_t l, int32_t m) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k + 12 * l + 13 * m;
}
int32_t long_texts(const char* a, const char* b, const char* c) {
  g_args = std::to_string(std::strlen(a)) + a[0] + "|" + std::to_string(std::strlen(b)) + b[0] + "|" +
           std::to_string(std::strlen(c)) + c[0];
  return 0;
}

}  // namespace

TEST(ExtFn, PrototypesTheMarshallerMakes) {
  const struct {
    const char* prototype;
    bool ok;
    int args;
  } cases[] = {
      {"LV", true, 0},    {"LASL", true, 2}, {"SBCDFIWLUPS", true, 10}, {"VL", true, 1},
      {"LQ", false, 1},   {"QL", false, 1},  {"L", true, 0},            {"", false, -1},
      {"LVL", false, 0},  {"LAV", false, 1}, {"LLV", false, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extfn_prototype_ok(c.prototype), c.ok) << c.prototype;
    EXPECT_EQ(extfn_prototype_args(c.prototype), c.args) << c.prototype;
  }
}

TEST(ExtFn, EnvironmentRecordComesFirstAndTextsAreCopies) {
  ExprValue args[2], r;
  value_set_text(&args[0], "abc");
  value_set_int(21, &args[1]);
  value_init(&r);
  extfn_marshal_call(reinterpret_cast<void*>(&env_fn), "LASL", 2, args, &r, "env_fn", 77);
  EXPECT_EQ(value_text_form(&r), "42");
  EXPECT_EQ(g_env_size, 20);
  EXPECT_EQ(g_env_window, 77);
  EXPECT_EQ(g_env_rest, 0);
  EXPECT_EQ(g_seen, "abc");
  // A missing argument passes its letter's zero: an empty text, 0.
  value_init(&r);
  extfn_marshal_call(reinterpret_cast<void*>(&env_fn), "LASL", 0, args, &r, "env_fn", 0);
  EXPECT_EQ(value_text_form(&r), "0");
  EXPECT_EQ(g_seen, "");
  for (auto& a : args) value_free(&a);
}

TEST(ExtFn, SlotWidthsAndResults) {
  ExprValue args[4], r;
  value_set_int(0x1FF, &args[0]);  // B: 255
  value_set_double(0.5, &args[1]);
  value_set_double(0.25, &args[2]);
  value_set_int(0x80, &args[3]);  // C: -128
  value_init(&r);
  extfn_marshal_call(reinterpret_cast<void*>(&mixed_fn), "DBDFC", 4, args, &r, "mixed_fn", 0);
  EXPECT_EQ(value_text_form(&r), "127.75");
  // An unknown letter is never called: the result stays the empty text.
  value_init(&r);
  extfn_marshal_call(reinterpret_cast<void*>(&mixed_fn), "DBDFQ", 4, args, &r, "mixed_fn", 0);
  EXPECT_EQ(value_text_form(&r), "");
}

TEST(ExtFn, ReturnedTextsAreBounded) {
  extfn_messages_reset();
  std::string block(100, 'y');
  ExprValue r;
  value_init(&r);
  extfn_result_text(block.data(), 100, "f", &r);  // no NUL in 100 bytes: 99 characters
  EXPECT_EQ(value_text_form(&r).size(), 99u);
  value_free(&r);
  value_init(&r);
  extfn_result_text(nullptr, 100, "f", &r);
  EXPECT_EQ(value_text_form(&r), "");
  value_init(&r);
  extfn_result_text("ok", 100, "f", &r);
  EXPECT_EQ(value_text_form(&r), "ok");
  value_free(&r);
}

TEST(ExtFn, AliasLists) {
  // The name is all before "=" (its blanks too); the entry skips leading blanks and tabs.
  const char list[] = "Plain\0Add = \tadd_two\0LONGNAME=entry\0\0Late=never";
  const uint32_t size = sizeof list;
  const struct {
    const char* name;
    bool found;
    const char* entry;
  } cases[] = {{"plain", true, "Plain"}, {"ADD", false, ""}, {"longname", true, "entry"},
               {"Late", false, ""},      {"ADD ", true, "add_two"}, {"nosuch", false, ""}};
  for (const auto& c : cases) {
    std::string e;
    EXPECT_EQ(extfn_alias_lookup(list, size, c.name, &e), c.found) << c.name;
    if (c.found) EXPECT_EQ(e, c.entry) << c.name;
  }
  // A list cut short of its end is read only as far as it goes.
  std::string e;
  EXPECT_FALSE(extfn_alias_lookup("Abc", 2, "Abc", &e));
}

TEST(ExtFn, EachParameterArrivesInItsPlace) {
  // Texts and integers in every order, a result of each kind, bytes narrowed, arguments missing
  // (an empty text, 0) and left over (dropped).
  const struct {
    void* fn;
    const char* prototype;
    std::vector<std::string> args;  // "#n" is the integer n, anything else a text
    std::string seen, result;
  } cases[] = {
      {reinterpret_cast<void*>(&texts_and_ints), "LSLSL", {"a", "#1", "bc", "#2"}, "a|1|bc|2", "3"},
      {reinterpret_cast<void*>(&ints_and_texts), "LLSLS", {"#9", "x", "#4", "yz"}, "9|x|4|yz", "5"},
      {reinterpret_cast<void*>(&ints_and_texts), "LLSLS", {"#9"}, "9||0|", "9"},
      {reinterpret_cast<void*>(&four_texts), "LSSSS", {"p", "q", "r", "s"}, "p|q|r|s", "7"},
      {reinterpret_cast<void*>(&four_texts), "LSSSS", {"#12", "q", "#-3", "s"}, "12|q|-3|s", "9"},
      {reinterpret_cast<void*>(&bytes_fn), "LBC", {"#511", "#128"}, "", "254872"},
      {reinterpret_cast<void*>(&bytes_fn), "WBC", {"#511", "#255"}, "", "58391"},
      {reinterpret_cast<void*>(&bytes_fn), "ILL", {"#40", "#5"}, "", "-25531"},
      {reinterpret_cast<void*>(&echo_fn), "SS", {"hello", "extra"}, "hello", "hello"},
      {reinterpret_cast<void*>(&note_fn), "VL", {"#6"}, "note 6", "0"},
      // 'P': a text goes as its characters, anything else as an integer, chosen per call.
      {reinterpret_cast<void*>(&texts_and_ints), "LPLPL", {"m", "#1", "n", "#2"}, "m|1|n|2", "3"},
      {reinterpret_cast<void*>(&ints_and_texts), "LPPPP", {"#3", "u", "#1", "v"}, "3|u|1|v", "2"},
  };
  for (const auto& c : cases) {
    ExprValue args[4], r;
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (c.args[i][0] == '#')
        value_set_int(std::stoi(c.args[i].substr(1)), &args[i]);
      else
        value_set_text(&args[i], c.args[i].c_str());
    }
    value_init(&r);
    g_args.clear();
    extfn_marshal_call(c.fn, c.prototype, static_cast<int>(c.args.size()), args, &r, "f", 0);
    EXPECT_EQ(g_args, c.seen) << c.prototype;
    EXPECT_EQ(value_text_form(&r), c.result) << c.prototype;
    value_free(&r);
    for (size_t i = 0; i < c.args.size(); ++i) value_free(&args[i]);
  }
}

TEST(ExtFn, ManyParametersAndLongTexts) {
  // More parameters than a call keeps beside it.
  ExprValue args[13], r;
  for (int i = 0; i < 13; ++i) value_set_int(i + 1, &args[i]);
  value_init(&r);
  extfn_marshal_call(reinterpret_cast<void*>(&weighted), "LLLLLLLLLLLLLL", 13, args, &r, "weighted", 0);
  EXPECT_EQ(value_text_form(&r), "819");  // the sum of i * i for 1..13
  // Texts longer than a call's own room for copies each arrive whole.
  const std::string a(200, 'a'), b(300, 'b'), c(40, 'c');
  ExprValue texts[3];
  value_set_text(&texts[0], a.c_str());
  value_set_text(&texts[1], b.c_str());
  value_set_text(&texts[2], c.c_str());
  value_init(&r);
  extfn_marshal_call(reinterpret_cast<void*>(&long_texts), "LSSS", 3, texts, &r, "long_texts", 0);
  EXPECT_EQ(g_args, "200a|300b|40c");
  EXPECT_EQ(value_text_form(&texts[1]), b);  // the script's values stay as they were
  for (auto& t : texts) value_free(&t);
}
