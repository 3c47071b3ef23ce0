// Fixture of the system-function tests: an in-memory piece with a few variables, and helpers that
// compile and run source text and give the result's text form and type.
#pragma once

#include <gtest/gtest.h>

#include "../support/value_text.h"

#include <string>

#include "foundation/locale.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "build/mempiece.h"

inline constexpr int32_t kFnCtx = kMemPieceContext | 1;

struct FnCase {
  const char* src;
  const char* want;
};

class FnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_set_separators('.', ',', ',');
    EXPECT_EQ(symdict_create(), 0);
    list_registry_init();
    sysfn_table_build();
    memvars_reset();
    expr_set_calc_icon_flag(1);
    for (const char* n : {"x", "y", "a", "b", "s", "n"}) memvars_declare(n, nullptr);
  }
  void TearDown() override {
    memvars_reset();
    EXPECT_EQ(list_registry_live_count(), 0) << "containers leaked";
    list_registry_free();
  }

  static std::string text_of(const ExprValue* v) {
    return value_text_form(v);
  }

  // Runs source text; the result's text form, or "<compile N>" / "<eval N>". *type gets its type.
  std::string run(const std::string& src, int mode, int* type = nullptr) {
    MemHandle block;
    uint32_t size = 0;
    int32_t pos = 0, len = 0;
    int err = expr_compile(kFnCtx, src.c_str(), &block, &size, mode, 0, 0, 0, &pos, &len);
    if (err) return "<compile " + std::to_string(err) + ">";
    ExprValue out;
    err = value_eval_code(kFnCtx, static_cast<const uint8_t*>(mem_addr(block)), size, &out, 1);
    mem_free_handle(block);
    if (type) *type = value_type(&out);
    std::string s = err ? "<eval " + std::to_string(err) + ">" : text_of(&out);
    value_free(&out);
    return s;
  }
  std::string eval(const std::string& src, int* type = nullptr) { return run(src, kModeExpression, type); }
  // Runs statements, then shows an expression.
  std::string calc(const std::string& src, const std::string& show) {
    std::string r = run(src, kModeCalculation);
    if (r.rfind("<", 0) == 0) return r;
    return eval(show);
  }
  void expect_cases(const FnCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(eval(cases[i].src), cases[i].want) << cases[i].src;
  }
  template <size_t N>
  void expect_cases(const FnCase (&cases)[N]) {
    expect_cases(cases, N);
  }
};
