// The expression language: token codes, op codes, the compiled code block and the entry points
// of the compiler and the interpreter.
//
// Owns: the one table of op codes (documented here), the token codes of the token stream, and the
// declarations of the compiler (scanner, parser and emitter), the code-block walkers, code to
// text and the interpreter. Promises:
//  - a code block is one contiguous byte block of at most 65,488 bytes, read and written byte by
//    byte in little-endian order; every offset, operand and payload read from a block is checked
//    against the block, and a damaged block gives 5000 or 5001, never a read outside it;
//  - the interpreter runs on one shared stack of 40 values, allocates nothing of its own per op,
//    and stops at the first error, unwinding what the run pushed;
//  - an evaluation abandoned because the flow of the piece moved (-6) reports success with an
//    empty result.
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

#include "foundation/memhandle.h"
#include "script/lang/value.h"

// ---- token codes (one byte each in the token stream) ----------------------------------------
enum TokenCode : uint8_t {
  TK_END = 0, TK_LPAREN = 1, TK_RPAREN = 2, TK_MUL = 3, TK_DIV = 4, TK_PLUS = 5, TK_MINUS = 6,
  TK_EQ = 7, TK_GT = 8, TK_LT = 9, TK_LE = 10, TK_GE = 11, TK_NE = 12, TK_AND = 13, TK_OR = 14,
  TK_NOT = 15, TK_ASSIGN = 16,
  TK_INT = 17, TK_TEXT = 18, TK_REAL = 19, TK_FALSE = 20, TK_TRUE = 21, TK_OLD4 = 22, TK_EOL = 23,
  TK_NAME = 24, TK_WHITE = 25, TK_BADOP = 26, TK_ERROR = 27, TK_TEXT_HIGH = 28, TK_TEXT_MAPPED = 29,
  TK_WHITE_HIGH = 30, TK_WHITE_MAPPED = 31, TK_NONE = 32, TK_FUNC = 33, TK_SYMBOL = 34,
  TK_CONCAT = 35, TK_TEST = 36, TK_POW = 37, TK_LISTSEP = 38, TK_COLON = 39,
  TK_ON = 40, TK_OFF = 41, TK_IF = 42, TK_THEN = 43, TK_ELSE = 44, TK_ENDKW = 45, TK_REPEAT = 46,
  TK_WHILE = 47, TK_EXIT = 48, TK_NEXT = 49, TK_WITH = 50, TK_TO = 51, TK_DOWN = 52,
  TK_LBRACKET = 53, TK_RBRACKET = 54, TK_IN = 55,
};
inline constexpr int kTokenCount = 56;

// Tokens whose payload is text running up to the repeated code byte.
inline bool token_has_text_payload(int t) {
  return t == TK_INT || t == TK_TEXT || t == TK_REAL || t == TK_WHITE || (t >= TK_TEXT_HIGH && t <= TK_WHITE_MAPPED) ||
         t == TK_SYMBOL;
}

// ---- op codes -----------------------------------------------------------------------------------
// Each op is {i16 code, i16 operand}. "pool" operands are byte offsets of a literal from the block
// start; jump operands are op indexes from the op stream's start.
//
//  code  name                  operand           effect
//   0    OP_END                -                 ends the run
//   1    OP_PUSH_REAL          pool: f64         push the real
//   2    OP_PUSH_TEXT          pool: text        push the text, borrowed from the block
//   3    OP_PUSH_SMALL         value             push the integer (sign-extended)
//   4-6  -                     -                 error -1, next op
//   7    OP_PUSH_INT           pool: i32         push the integer
//   8    OP_PUSH_VAR           pool: VarRef      push the variable's value
//   9    OP_PUSH_REF           pool: VarRef      push a variable reference
//  10    OP_ASSIGN_VAR         pool: VarRef      assign the top to the variable (it stays)
//  11    OP_UNARY              token 5, 6, 15    unary operator on the top
//  12    OP_BINARY             token 3-6, 35, 37 pop the right; the left becomes the result
//  13    OP_COMPARE            token 7-12        pop the right, push the comparison (left kept)
//  14    OP_CALL               pool: {n, id}     call with the top n values
//  15    OP_REPLACE            -                 pop a value into the place of the new top
//  16    OP_AND                op index          true: pop and go on; false: jump, keeping it
//  17    OP_OR                 op index          true: jump, keeping it; false: pop and go on
//  18    OP_JUMP_FALSE         op index          pop; jump when false
//  19    OP_JUMP               op index          jump
//  20    OP_POP                -                 pop and release
//  21    OP_PUSH_VAR_AT        pool: VarRef      the icon on top becomes the variable's value there
//  22    OP_PUSH_TEXT_HIGH     pool: text        as 2
//  23    OP_PUSH_TEXT_MAPPED   pool: text        as 2, translated by the character map
//  24    OP_PUSH_SYMBOL        pool: name        push the symbol (created when new)
//  25    OP_NEW_LIST           -                 push a new linear list
//  26    OP_NEW_PROPLIST       -                 push a new property list
//  27    OP_APPEND             -                 pop a value, append it to the list on top
//  28    OP_ADD_PROP           -                 pop value and property, add them to the top
//  29    OP_FETCH              -                 pop an index; the container on top -> element
//  30    OP_STORE              -                 pop value and index, store; the value replaces
//                                                the container
//  31    OP_PUSH_REF_AT        pool: VarRef      the icon on top becomes a reference at it
//  32    OP_ASSIGN             -                 pop the value; assign through the reference
//                                                below, which the value replaces
//  33    OP_STEP_VAR           -                 one step of "repeat with ... in" into a variable
//  34    OP_STEP_ELEMENT       -                 the same into an element
//  35    OP_DUP                n | 0x8000 deref  push copies of the top n values
enum OpCode : int16_t {
  OP_END = 0, OP_PUSH_REAL = 1, OP_PUSH_TEXT = 2, OP_PUSH_SMALL = 3, OP_PUSH_INT = 7, OP_PUSH_VAR = 8,
  OP_PUSH_REF = 9, OP_ASSIGN_VAR = 10, OP_UNARY = 11, OP_BINARY = 12, OP_COMPARE = 13, OP_CALL = 14,
  OP_REPLACE = 15, OP_AND = 16, OP_OR = 17, OP_JUMP_FALSE = 18, OP_JUMP = 19, OP_POP = 20,
  OP_PUSH_VAR_AT = 21, OP_PUSH_TEXT_HIGH = 22, OP_PUSH_TEXT_MAPPED = 23, OP_PUSH_SYMBOL = 24,
  OP_NEW_LIST = 25, OP_NEW_PROPLIST = 26, OP_APPEND = 27, OP_ADD_PROP = 28, OP_FETCH = 29,
  OP_STORE = 30, OP_PUSH_REF_AT = 31, OP_ASSIGN = 32, OP_STEP_VAR = 33, OP_STEP_ELEMENT = 34,
  OP_DUP = 35,
};
inline constexpr int kOpCount = 36;

// ---- error codes --------------------------------------------------------------------------------
inline constexpr uint32_t kCodeBlockMax = 65488;
inline constexpr int kEvalStackSize = 40;

// ---- code blocks ---------------------------------------------------------------------------------
// A checked view of one code block: header fields validated against the block's size.
struct CodeView {
  const uint8_t* base;
  uint32_t size;       // total size from the header (never more than the bytes held)
  uint32_t op_start;   // byte offset of the op stream
  uint32_t op_end;     // byte offset where the ops end (token stream start or size)
  uint32_t tok_start;  // 0: no token stream
};
// Validates the header of a block of `bytes` bytes; 0 or 5000.
[[nodiscard]] int code_view(const uint8_t* block, uint32_t bytes, CodeView* out);
inline uint32_t code_op_count(const CodeView& c) { return (c.op_end - c.op_start) / 4; }
inline int16_t code_op(const CodeView& c, uint32_t i) { return le::i16(c.base + c.op_start + i * 4); }
inline int16_t code_operand(const CodeView& c, uint32_t i) { return le::i16(c.base + c.op_start + i * 4 + 2); }

// Size of an op's pool literal (0 for ops without one); texts: their length + 1. -1 when the
// literal does not lie inside the pool.
int code_literal_size(const CodeView& c, int op, int operand);
// True when every op's pool literal lies inside the pool and every jump's target is an op index
// up to the op count: a runner may then skip those checks op by op (unknown ops are not judged).
bool code_operands_sound(const CodeView& c);

struct OpStep {
  uint32_t index;
  int op;
  int operand;
  const uint8_t* literal;  // null for ops without a pool literal
  int literal_size;
};
// Walks the ops up to the op stream's end; `next` answers false at the end or on a literal
// outside the pool (then `damaged` is set).
class CodeOpWalker {
 public:
  explicit CodeOpWalker(const CodeView& c) : c_(c) {}
  bool next(OpStep* step);
  bool damaged() const { return damaged_; }

 private:
  CodeView c_;
  uint32_t i_ = 0;
  bool damaged_ = false;
};

// For evaluations that refuse variables and calls (initial values, List of a text): 22 when the
// block reads or assigns a variable, 21 when it calls a function (whichever comes first), 5000
// when it is damaged, else 0.
int code_refused_use(const uint8_t* block, uint32_t bytes);

struct TokenStep {
  uint32_t offset;  // of the token's code byte, from the stream start
  int code;
  const uint8_t* payload;
  uint32_t payload_len;
};
// Walks a token stream; stops after token 0 or at the end of the bytes (then `damaged` is set).
class CodeTokenWalker {
 public:
  CodeTokenWalker(const uint8_t* stream, uint32_t len) : s_(stream), n_(len) {}
  bool next(TokenStep* step);
  void reset(uint32_t offset) {
    pos_ = offset;
    done_ = false;
  }
  bool damaged() const { return damaged_; }
  uint32_t position() const { return pos_; }

 private:
  const uint8_t* s_;
  uint32_t n_;
  uint32_t pos_ = 0;
  bool done_ = false;
  bool damaged_ = false;
};

// Checks the whole block: header, every op's literal and jump target, and the token stream; 0 or
// 5000.
[[nodiscard]] int code_check(const uint8_t* block, uint32_t bytes);
// Converts between byte orders in place; `from_foreign` true when the block was read in the
// other order. Returns 0 or 5000 (a damaged block is left as far as it was converted).
[[nodiscard]] int code_swap(uint8_t* block, uint32_t bytes, bool from_foreign);
// Lets `cb` rewrite variable ids (kind 0: 6-byte VarRef) and function ids (kind 1: u16). Returns
// 0 when the callback refused, else 1; sets *changed.
using CodeRemapFn = int (*)(int kind, uint8_t* data, void* user);
[[nodiscard]] int code_remap_ids(uint8_t* block, uint32_t bytes, CodeRemapFn cb, void* user, int* changed);
double code_real_literal(const char* text, uint32_t len);

// ---- compiler --------------------------------------------------------------------------------------
enum CompileMode { kModeExpression = 0, kModeCalculation = 1 };
// Compiles `source`; on success *out holds a new block and *out_size its length. On failure the
// error code is returned with the 0-based character position and length of the offending text.
[[nodiscard]] int expr_compile(int32_t context, const char* source, MemHandle* out, uint32_t* out_size, int mode, char decimal_char,
                 char list_char, int reserved, int32_t* err_pos, int32_t* err_len);
// Sets the calculation-icon flag read by each compile; returns the previous value.
int expr_set_calc_icon_flag(int on);
int expr_keyword_find(const char* word, int len);
int expr_is_comment(const char* text);
int expr_resolve_var_ref(int32_t context, const char* name, const char* title, int32_t icon, VarRef* out);
int expr_ref_is_assignable(const VarRef& r);

// ---- code to text and error messages ---------------------------------------------------------------
MemHandle expr_code_to_text(int32_t context, const uint8_t* block, uint32_t bytes);
int expr_token_text(int32_t context, int code, const uint8_t* payload, uint32_t len, char* buf, int size);
int expr_var_ref_text(int32_t context, char* buf, int size, const VarRef& r);
void expr_error_position(int32_t context, const char* source, const uint8_t* block, uint32_t bytes, int32_t* pos,
                         int32_t* len);
MemHandle expr_error_text(int code, const char* source, int32_t pos, int32_t len);
int expr_text_is_single_literal(const uint8_t* block, uint32_t bytes);
// 1 when the icon property holds a block that is not a single text literal; 0 when it is one or
// the property is absent.
int expr_prop_is_computed(int32_t icon, uint16_t property);
// The block's source text (context 0), as expr_code_to_text.
MemHandle expr_decompile(const uint8_t* block, uint32_t bytes);
// 1 when the token stream holds exactly one variable name and otherwise only white text.
int expr_text_is_single_name(const uint8_t* block, uint32_t bytes);
int expr_prop_is_single_name(int32_t icon, uint16_t property);

// ---- interpreter ---------------------------------------------------------------------------------
// Evaluates a block for a context icon into *out (owned by the caller). Returns the evaluation
// error: 0 on success (also when the flow moved), else an error code.
int value_eval_code(int32_t context, const uint8_t* block, uint32_t bytes, ExprValue* out, int assign_allowed);
// 1 while an evaluation that refuses assignments runs (Eval, initial values), else 0.
int expr_assignments_refused();
int expr_interpret(int32_t context, const uint8_t* block, uint32_t bytes);
int32_t expr_current_context();
int expr_eval_error();
void expr_set_eval_error(int code);
// Evaluations stop with error 18 after this many ops (0: no limit); for fuzzing and tools.
void expr_set_step_limit(uint32_t ops);
// Blocks with a loop run through their translated form unless this is turned off (0): then
// every op runs through the reference interpreter. The meaning is the same either way.
void expr_set_translation(int on);
int expr_translation();
// Translated runs stop with error 18 after this many backward jumps (0: no limit); for fuzzing,
// where a step limit would leave every run to the reference interpreter.
void expr_set_loop_limit(uint32_t back_edges);

ExprValue* expr_stack_push();
ExprValue* expr_stack_pop();
ExprValue* expr_stack_top();
int expr_stack_depth();
int expr_var_value(int32_t context, const VarRef& r, ExprValue* out);

// The two pieces of engine state an evaluation watches (the engine registers of foundation/services.h).
