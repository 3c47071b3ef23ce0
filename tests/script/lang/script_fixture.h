// Shared fixture of the script-language tests: an in-memory piece with a few variables, and
// helpers that compile and run source text and give the result's text form.
#pragma once

#include <gtest/gtest.h>

#include "../support/value_text.h"

#include <string>

#include "foundation/locale.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/functions/sysfn.h"
#include "script/lang/symdict.h"
#include "build/mempiece.h"

inline constexpr int32_t kCtx = 0x10001;

// The text form of a value: a text as it stands, a container in its list form.
inline std::string text_of(const ExprValue* v) {
  return value_text_form(v);
}

struct Compiled {
  int err = 0;
  int32_t pos = 0, len = 0;
  MemHandle block{};
  uint32_t size = 0;
  ~Compiled() {
    if (block) mem_free_handle(block);
  }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(mem_addr(block)); }
};

inline void compile(Compiled* c, const std::string& src, int mode) {
  c->err = expr_compile(kCtx, src.c_str(), &c->block, &c->size, mode, 0, 0, 0, &c->pos, &c->len);
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_set_separators('.', ',', ',');
    EXPECT_EQ(symdict_create(), 0);
    list_registry_init();
    sysfn_table_build();
    memvars_reset();
    expr_set_calc_icon_flag(1);
    for (const char* n : {"x", "y", "z", "i", "e", "s", "my score", "count", "lst", "other"}) memvars_declare(n, nullptr);
  }
  void TearDown() override {
    memvars_reset();
    EXPECT_EQ(list_registry_live_count(), 0) << "containers leaked";
    list_registry_free();
  }
  // Evaluates and returns the text form; err receives the error code.
  std::string run(const std::string& src, int mode, int* err = nullptr) {
    Compiled c;
    compile(&c, src, mode);
    if (err) *err = c.err;
    if (c.err) return "<compile " + std::to_string(c.err) + ">";
    ExprValue out;
    int e = value_eval_code(kCtx, c.bytes(), c.size, &out, 1);
    if (err) *err = e;
    std::string s = e ? "<eval " + std::to_string(e) + ">" : text_of(&out);
    value_free(&out);
    return s;
  }
  std::string eval(const std::string& src) { return run(src, kModeExpression); }
  std::string calc(const std::string& src, const char* show) {
    int err = 0;
    std::string r = run(src, kModeCalculation, &err);
    if (err) return r;
    return eval(show);
  }
  // The type code of an expression's result.
  int type_of(const std::string& src) {
    Compiled c;
    compile(&c, src, kModeExpression);
    if (c.err) return -1;
    ExprValue out;
    value_eval_code(kCtx, c.bytes(), c.size, &out, 1);
    int t = value_type(&out);
    value_free(&out);
    return t;
  }
};
