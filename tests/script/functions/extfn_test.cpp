// External functions: which prototypes the marshaller makes, the native call's parameter order
// and slot widths, and the bounded readers of returned texts and alias lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
