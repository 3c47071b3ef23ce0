// What the reference interpreter (interp.cpp) and the translated form (translated.cpp) share:
// the evaluation state, the runner of stored ops over a pc range, and the translated runner.
//
// Promises: both runners keep the same stack, error and step rules; the translated runner gives
// every op it does not run itself to the reference runner, so a run has one meaning whichever
// runner takes which op.
#pragma once

#include <cstdint>

#include "script/lang/expr.h"

namespace interp {

struct EvalState {
  ExprValue stack[kEvalStackSize];
  int top = 0;
  ExprValue scratch;
  int error = 0;
  int32_t context = 0;
  int no_assign = 0;
  uint32_t step_limit = 0;
  bool translate = true;  // false: every run takes the reference runner alone
  uint32_t loop_limit = 0;  // translated runs: backward jumps allowed (0: no limit)
};
extern EvalState g;

inline void set_error(int code) {
  if (!g.error) g.error = code;
}

// The engine's state when a run began and the ops counted so far against the step limit.
struct RunMarks {
  int32_t suspended;
  uint32_t window;
  uint32_t steps;
  bool stop_at_back_edge = false;  // the reference runner also returns after a backward jump
  int8_t sound = -1;  // the block's operands all checked sound (1), not (0), not looked at yet (-1)
};

inline int32_t ref_icon(int32_t context, const VarRef& r) {
  return (r.dynamic || !r.icon) ? 0 : ((context & ~0xFFFF) | r.icon);
}

// The general paths both runners share, as the ops of the same names run them:
// the binary operator on the top two values (the right popped, the left becomes the result);
void binary_general(int op);
// the call of function `id` with the top n values, replaced by its result;
void call_top(int32_t context, int id, int n);
// the assignment of a value nobody reads afterwards (the value is left holding nothing);
void assign_dropped(int32_t context, const VarRef& r, ExprValue* v);
// a value read from the store made the reader's own (texts in blocks, containers).
void own_stored_view(ExprValue* v);

// Runs the stored ops from `pc` while the pc stays inside [lo, hi) and below the op count, no
// error is set and the engine's state is as `marks` recorded; returns the pc reached.
uint32_t reference_run(int32_t context, const CodeView& c, int entry, uint32_t pc, uint32_t lo, uint32_t hi,
                       RunMarks& marks);

// Runs the whole block through its translated form; false (nothing run) when the block is not
// one the translated form takes (no loop, a step limit, translation turned off).
bool translated_run(int32_t context, const CodeView& c, int entry, RunMarks& marks);

}  // namespace interp
