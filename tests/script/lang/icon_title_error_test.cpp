// An "@" title that names no usable icon is reported by the title itself, without its quotes:
// the error's position and length cover the characters between the quotes.
#include "script_fixture.h"

namespace {

TEST_F(ScriptTest, UnusableIconTitleIsTheErrorText) {
  memvars_add_icon(0x10010, "Twin");
  memvars_add_icon(0x10011, "Twin");
  const struct {
    const char* src;
    int err;
    const char* message;
  } cases[] = {
      {"x@\"Nope\"", 23, "The icon 'Nope' does not exist."},
      {"1 + x@\"Twin\"", 26, "More than one icon is titled 'Twin'."},
      {"x@\"Untitled\" + 1", 28, "The icon title 'Untitled' is reserved, and may not be referenced."},
  };
  for (const auto& c : cases) {
    Compiled k;
    compile(&k, c.src, kModeExpression);
    EXPECT_EQ(k.err, c.err) << c.src;
    MemHandle h = expr_error_text(k.err, c.src, k.pos, k.len);
    EXPECT_STREQ(static_cast<const char*>(mem_addr(h)), c.message) << c.src;
    mem_free_handle(h);
  }
}

}  // namespace
