// Stored code blocks and the two tables: byte order, damage, id rewriting; function and
// variable rows.
#include <vector>

#include "script/functions/sysvar.h"
#include "script_fixture.h"

namespace {
// Compiles source into code blocks and alters their bytes by hand, to check how swapped, damaged,
// stripped and remapped blocks are handled, then looks up rows of the function and variable
// tables. Every block starts with three 16-bit words: the size in bytes, the start of the ops in
// units of four bytes, and the byte offset of the token stream, 0 for none. The literal pool lies
// between byte 6 and the ops. An op takes four bytes, with its operand in the last two. block_of
// returns a copy, so a test may change it freely.
std::vector<uint8_t> block_of(const std::string& src, int mode) {
  Compiled c;
  compile(&c, src, mode);
  EXPECT_EQ(c.err, 0) << src;
  return std::vector<uint8_t>(c.bytes(), c.bytes() + c.size);
}
}  // namespace

TEST_F(ScriptTest, SwapRoundTripKeepsTexts) {
  std::vector<uint8_t> b = block_of("x := 70000 + 2.5\r\ny := [\"text\", #sym, x]", kModeCalculation);
  std::vector<uint8_t> orig = b;
  // The last argument tells which order the block is in: false for native, true for one already
  // swapped. Swapping back must restore every byte, whatever the literals' widths.
  ASSERT_EQ(code_swap(b.data(), static_cast<uint32_t>(b.size()), false), 0);
  EXPECT_NE(b, orig);
  // The size word itself is swapped too: a size of 0x0123 reads as 0x2301 afterwards.
  EXPECT_EQ(le::u16(b.data()), static_cast<uint16_t>((orig.size() >> 8) | ((orig.size() & 0xFF) << 8)));
  ASSERT_EQ(code_swap(b.data(), static_cast<uint32_t>(b.size()), true), 0);
  EXPECT_EQ(b, orig);
}

TEST_F(ScriptTest, DamagedBlocksAreRefused) {
  std::vector<uint8_t> good = block_of("x := \"abc\" ^ 1", kModeCalculation);
  ExprValue out;
  struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>&);
  } cases[] = {
      {"size beyond the bytes", [](std::vector<uint8_t>& b) { le::put16(b.data(), static_cast<uint16_t>(b.size() + 1)); }},
      {"op offset beyond the size", [](std::vector<uint8_t>& b) { le::put16(b.data() + 2, 0x4000); }},
      {"literal outside the pool", [](std::vector<uint8_t>& b) {
         // The stored offset counts four-byte units, hence the multiplication; adding 2 skips the
         // opcode and reaches the first op's operand.
         uint32_t ops = le::u16(b.data() + 2) * 4u;
         le::put16(b.data() + ops + 2, 0x7FF0);
       }},
      {"jump beyond the ops", [](std::vector<uint8_t>& b) {
         uint32_t ops = le::u16(b.data() + 2) * 4u;
         le::put16(b.data() + ops, OP_JUMP);
         le::put16(b.data() + ops + 2, 0x7000);
       }},
      {"too short", [](std::vector<uint8_t>& b) { b.resize(4); }},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> b = good;
    d.apply(b);
    // The check and the evaluation must refuse the block with the same code, and a refused
    // evaluation leaves an empty result and nothing on the expression stack.
    EXPECT_EQ(code_check(b.data(), static_cast<uint32_t>(b.size())), kErrDamaged) << d.what;
    EXPECT_NE(std::string(err_damaged_last()).find("codeblock.cpp"), std::string::npos) << d.what;
    EXPECT_EQ(value_eval_code(kCtx, b.data(), static_cast<uint32_t>(b.size()), &out, 1), kErrDamaged) << d.what;
    EXPECT_TRUE(value_is_empty(&out));
    EXPECT_EQ(expr_stack_depth(), 0);
  }
}

// A damaged literal or jump is judged where its op runs, whether or not the block was found sound
// up front: an op never reached does no harm, the one reached stops the run after what went
// before it (also inside a loop, which the translated form takes).
TEST_F(ScriptTest, DamagedOpCountsWhereItRuns) {
  struct Case {
    const char* src;
    int op;          // the op whose operand is damaged (its first occurrence)
    uint16_t bad;    // the damaged operand
  } cases[] = {
      {"x := 1\r\nif y then z := 2.5\r\ns := 3", OP_PUSH_REAL, 0x7FF0},
      {"x := 1\r\nif y then z := \"abc\"\r\ns := 3", OP_PUSH_TEXT, 0x7FF0},
      {"x := 1\r\nif y then z := 70000\r\ns := 3", OP_PUSH_INT, 0x7FF0},
      {"x := 1\r\nrepeat with i := 1 to 3\r\nif y then z := 2.5\r\nend repeat\r\ns := 3", OP_PUSH_REAL, 0x7FF0},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> b = block_of(k.src, kModeCalculation);
    CodeView v;
    ASSERT_EQ(code_view(b.data(), static_cast<uint32_t>(b.size()), &v), 0);
    EXPECT_TRUE(code_operands_sound(v)) << k.src;
    bool damaged = false;
    // Only the first matching op is changed; the loop condition stops the search once it is.
    for (uint32_t pc = 0; pc < code_op_count(v) && !damaged; ++pc) {
      if (code_op(v, pc) == k.op) {
        // The view reads the bytes of b in place, so this write is what turns
        // code_operands_sound(v) false below. Resizing b while v is in use would leave the view
        // dangling.
        le::put16(b.data() + v.op_start + pc * 4 + 2, k.bad);
        damaged = true;
      }
    }
    // Without this, a source that compiled to no such op would go on undamaged and the case would
    // test nothing.
    ASSERT_TRUE(damaged) << k.src;
    EXPECT_FALSE(code_operands_sound(v)) << k.src;
    for (int y : {0, 1}) {
      // x and s are cleared before each run, so their values show how far it got. With y at 0 the
      // damaged op is jumped over and s becomes 3; with y at 1 the run stops there, with x already
      // 1 and s still 0.
      run(y ? "x := 0\r\ns := 0\r\ny := 1" : "x := 0\r\ns := 0\r\ny := 0", kModeCalculation);
      ExprValue out;
      int e = value_eval_code(kCtx, b.data(), static_cast<uint32_t>(b.size()), &out, 1);
      value_free(&out);
      EXPECT_EQ(e, y ? kErrDamaged : 0) << k.src << " y=" << y;
      EXPECT_EQ(eval("x"), "1") << k.src;
      EXPECT_EQ(eval("s"), y ? "0" : "3") << k.src << " y=" << y;
      EXPECT_EQ(expr_stack_depth(), 0);
    }
  }
  // A jump past the op count and a text literal without its NUL inside the pool are not sound.
  std::vector<uint8_t> b = block_of("x := \"abc\"", kModeCalculation);
  CodeView v;
  ASSERT_EQ(code_view(b.data(), static_cast<uint32_t>(b.size()), &v), 0);
  EXPECT_TRUE(code_operands_sound(v));
  std::vector<uint8_t> j = b;
  le::put16(j.data() + v.op_start, OP_JUMP);
  le::put16(j.data() + v.op_start + 2, static_cast<uint16_t>(code_op_count(v) + 1));
  CodeView vj;
  // code_view still accepts the block, since it does not judge operands; that is left to
  // code_operands_sound.
  ASSERT_EQ(code_view(j.data(), static_cast<uint32_t>(j.size()), &vj), 0);
  EXPECT_FALSE(code_operands_sound(vj));
  std::vector<uint8_t> t = b;
  // Overwrites the whole pool, so no NUL is left in it to end the text.
  for (uint32_t i = 6; i < v.op_start; ++i) t[i] = 'a';
  CodeView vt;
  ASSERT_EQ(code_view(t.data(), static_cast<uint32_t>(t.size()), &vt), 0);
  EXPECT_FALSE(code_operands_sound(vt));
}

TEST_F(ScriptTest, BlockWithoutTokensAndIdRemapping) {
  std::vector<uint8_t> b = block_of("x + 1", kModeExpression);
  uint16_t tok = le::u16(b.data() + 4);
  // Dropping the token stream takes three steps that belong together: cut the bytes, store the new
  // size, and clear the token offset. A size word larger than the bytes would make the block count
  // as damaged.
  b.resize(tok);
  le::put16(b.data(), static_cast<uint16_t>(b.size()));
  le::put16(b.data() + 4, 0);
  EXPECT_EQ(code_check(b.data(), static_cast<uint32_t>(b.size())), 0);
  EXPECT_EQ(eval("x := 4"), "4");
  ExprValue out;
  EXPECT_EQ(value_eval_code(kCtx, b.data(), static_cast<uint32_t>(b.size()), &out, 1), 0);
  EXPECT_EQ(text_of(&out), "5");
  // The source text is built from the token stream, so a block without one still evaluates but
  // gives an empty text.
  MemHandle t = expr_code_to_text(kCtx, b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_STREQ(static_cast<const char*>(mem_addr(t)), "");
  mem_free_handle(t);

  std::vector<uint8_t> c = block_of("y := x + 1", kModeCalculation);
  std::vector<uint8_t> orig = c;
  // Starts at 1 to prove that the call itself writes 0 when the callback changes nothing.
  int changed = 1;
  EXPECT_EQ(code_remap_ids(c.data(), static_cast<uint32_t>(c.size()), [](int, uint8_t*, void*) { return 1; }, nullptr, &changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(c, orig);
  // Swap x (id 1) for z (id 3): both the ops and the token stream follow.
  EXPECT_EQ(code_remap_ids(c.data(), static_cast<uint32_t>(c.size()),
                           [](int kind, uint8_t* d, void*) {
                             // The callback gets a pointer to the stored id and rewrites it in
                             // place; returning 1 lets the walk go on.
                             if (kind == 0 && le::u16(d) == 1) le::put16(d, 3);
                             return 1;
                           },
                           nullptr, &changed),
            1);
  EXPECT_EQ(changed, 1);
  t = expr_code_to_text(kCtx, c.data(), static_cast<uint32_t>(c.size()));
  EXPECT_STREQ(static_cast<const char*>(mem_addr(t)), "y := z + 1");
  mem_free_handle(t);
}

TEST_F(ScriptTest, FunctionTable) {
  EXPECT_EQ(sysfn_lookup("abs"), 31000);
  EXPECT_EQ(sysfn_lookup("ABS"), 31000);
  EXPECT_EQ(sysfn_lookup("Abs"), 31000);
  int id = 0;
  EXPECT_EQ(sysfn_check_name(std::string(41, 'a').c_str(), &id), 27);
  // The name is reported with error 21, yet its id is still filled in.
  EXPECT_EQ(sysfn_check_name("SetMoov", &id), 21);
  EXPECT_EQ(id, 31125);
  char name[41];
  EXPECT_EQ(sysfn_name(31190, name), 0);
  EXPECT_STREQ(name, "");  // row 190 has no name
  EXPECT_EQ(sysfn_name(31327, name), 0);
  EXPECT_STREQ(name, "SaveFile");
  const struct {
    int id, min, max;
  } counts[] = {{31199, 1, 0x7FFF}, {31069, 0, 10}, {31308, 8, 8}, {31051, 0, 0}};
  for (const auto& c : counts) {
    EXPECT_EQ(sysfn_min_args(c.id), c.min) << c.id;
    EXPECT_EQ(sysfn_max_args(c.id), c.max) << c.id;
  }
  EXPECT_EQ(sysfn_arg_type(31199, 0), VT_TEXT);
  EXPECT_EQ(sysfn_arg_type(31199, 5), VT_ANY);
  EXPECT_EQ(sysfn_arg_type(31069, 3), VT_VARREF);
  EXPECT_EQ(sysfn_arg_type(31011, 1), 255);
  EXPECT_EQ(sysfn_calc_only(31043), 1);  // Quit
  EXPECT_EQ(sysfn_has_flag(31054, 0x4), 1);  // Eval
  EXPECT_EQ(fn_id_kind(31328), 0);

  // The frame converts by the signature and restores the caller's context afterwards.
  static int seen[3];
  sysfn_set_handler(31012, [](int argc, ExprValue* a, ExprValue* r) {
    seen[0] = argc;
    seen[1] = value_type(&a[1]) == VT_INT ? value_int(&a[1]) : -1;
    seen[2] = value_type(&a[2]) == VT_INT ? value_int(&a[2]) : -1;
    value_set_int(sysfn_context(), r);
  });
  // The handler sees the text "2" as the integer 2 and 3.7 as 3. It returns the context it runs
  // in, which is how the test observes kCtx during the call and 0 after it.
  EXPECT_EQ(eval("SubStr(\"abc\", \"2\", 3.7)"), std::to_string(kCtx));
  EXPECT_EQ(seen[0], 3);
  EXPECT_EQ(seen[1], 2);
  EXPECT_EQ(seen[2], 3);
  EXPECT_EQ(sysfn_context(), 0);
  sysfn_set_handler(31012, nullptr);
}

TEST_F(ScriptTest, VariableTable) {
  EXPECT_EQ(sysvar_find("numentry"), 8193);
  EXPECT_EQ(sysvar_find("CMIObjectives"), 8432);
  EXPECT_EQ(sysvar_find("NoSuchVariable"), 0);
  char name[64];
  EXPECT_EQ(sysvar_name(8374, name, sizeof name), 0);
  SysVarEntry e;
  ASSERT_TRUE(sysvar_entry_copy(8273, &e));  // ShiftDown
  EXPECT_EQ(e.value_type, VT_LOGICAL);
  EXPECT_EQ(e.dep_kind, 8);
  EXPECT_EQ(e.dep_item, 0x10010);
  EXPECT_EQ(sysvar_assignable(8201), 1);  // EntryText
  EXPECT_EQ(sysvar_assignable(8205), 0);  // ChoiceNumber
  EXPECT_EQ(sysvar_restricted(8410, 1), 1);
  EXPECT_EQ(eval("Tries"), "0");
  EXPECT_EQ(eval("EntryText"), "");
  int err = 0;
  run("ChoiceNumber := 1", kModeCalculation, &err);
  EXPECT_EQ(err, 12);
  run("Random + 1", kModeExpression, &err);
  EXPECT_EQ(err, 31);  // obsolete names are reserved
  // With the flag at 0 this variable is refused with error 56; the flag goes back to 1 for the
  // tests that follow.
  expr_set_calc_icon_flag(0);
  run("CMIScore", kModeExpression, &err);
  EXPECT_EQ(err, 56);
  expr_set_calc_icon_flag(1);
}
