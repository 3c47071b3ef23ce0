// The translated form of a code block: made once per block (the stored block stays what is run
// for everything not translated) and kept in a small cache keyed by the block's bytes.
//
// Owns: the translation of a block with a loop into one step per stored op, where runs of ops
// that make up a whole statement become one fused step:
//  - `x := <integer expression>` (a reference push, pure ops, assign, pop);
//  - `<expression> <compare> <expression>` followed by "replace, jump when false";
//  - the head of `repeat with v := a to b`: the counter's step, its store, the limit and the test;
//  - jumps.
// Pure ops are integer and variable pushes and the integer operators + - *. Every other op runs
// through the reference runner over its pc range.
//
// Promises: a fused step runs natively only when its guards hold (every variable read is a
// resolved user or run-time variable holding an integer, the target's old value owns nothing,
// assignments are allowed, the stack has room); a guard that fails runs the same ops through the
// reference runner, and no guard is checked after a side effect. Errors and "flow moved" are
// looked at after each reference range and at back edges, where outside code can have run;
// fused steps run no outside code. Runs with a step limit are left to the reference runner.
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "script/lang/interp_internal.h"
#include "script/lang/listval.h"
#include "script/functions/extfn.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "script/vars/varstore.h"

namespace interp {
namespace {

constexpr int kMaxTerms = 16;  // terms of one expression, values held at once, a call's arguments

enum Kind : uint8_t { K_REF, K_JUMP, K_ASSIGN_EXPR, K_CMP_JUMP, K_FOR_STEP, K_APPEND, K_IN_STEP, K_CALL, K_STMT };
enum TermKind : uint8_t {
  T_CONST, T_VAR, T_ADD, T_SUB, T_MUL, T_TEXT, T_REAL, T_SYSVAR, T_BIN, T_CALLFN,
  T_ADDK, T_SUBK, T_MULK,  // the operator with a constant right operand (the term's value)
};
inline int term_values(TermKind k) { return k == T_CONST || k == T_VAR ? 1 : k >= T_ADDK ? 0 : -1; }

struct Term {
  TermKind kind;
  int32_t value;     // T_CONST: the integer; T_VAR: the slot index; T_TEXT: the literal's offset
  uint32_t len = 0;  // T_TEXT: the literal's length
};

struct TOp {
  Kind kind = K_REF;
  uint8_t cmp = 0;         // K_CMP_JUMP, K_FOR_STEP: the compare token
  uint16_t len = 1;        // stored ops this step stands for
  uint32_t end = 0;        // K_REF: end of the run of reference ops starting here
  uint32_t target = 0;     // jump target
  int32_t dest = -1;       // slot index: K_ASSIGN_EXPR target, K_FOR_STEP counter
  int32_t step = 0;        // K_FOR_STEP: what the counter adds
  uint32_t first = 0;      // terms of the expression(s)
  uint16_t n_first = 0;    // terms of the first (or only) expression
  uint16_t n_second = 0;   // K_CMP_JUMP: terms of the right operand
  uint16_t depth = 0;      // most values the step's ops have above the stack top at its start
  uint32_t fn = 0;         // K_CALL: its call site
};

struct SlotRef {
  VarRef ref;
  VarSlot slot;
  SysVarDirect sys{};  // a system variable: its read resolved (see resolve_outside)
  VarSlot sys_slot{};  // ... and the slot of its stored value
  uint32_t checked = 0;  // a loop counter: the stack shape its reference was last checked at
};

// A call site: the function and its resolution.
struct FnSite {
  int id = 0;
  int argc = 0;
  bool direct = false;  // false: called by id
  bool list_add = false;  // AddLinear(list, value) with its standard handler
  bool pure_ints = false;  // a pure function that takes integer arguments as they are
  bool external = false;  // an external function (called by id without the general call's dispatch)
  SysFnDirect fn{};
};

// AddLinear's row; a call of it with two arguments adds the value to the list as its handler does.
int add_linear_id() {
  static const int id = sysfn_lookup("AddLinear");
  return id;
}

// The register form of the fused integer steps: each statement becomes a few register ops over
// 32-bit integer registers and variable slots (a variable operand names a slot), with a
// constant right operand folded in and the last operator fused with its store or jump. Every
// other step is one M_OTHER op, which runs the step as above and goes on through `entry`.
enum MCode : uint8_t {
  M_EXIT, M_OTHER, M_GOTO, M_JUMP,
  M_LDK, M_LDV,                 // r[dst] = k; r[dst] = variable a
  M_ADD, M_SUB, M_MUL,          // r[dst] = r[a] op r[b]
  M_ADDK, M_SUBK, M_MULK,       // r[dst] = r[a] op k
  M_ADDVK, M_SUBVK, M_MULVK,    // r[dst] = variable a op k
  M_ADDRV, M_SUBRV, M_MULRV,    // r[dst] = r[a] op variable b
  M_ST,                         // variable dst = r[a]
  M_ADDK_ST, M_SUBK_ST, M_MULK_ST,  // variable dst = r[a] op k
  M_ADDVR, M_SUBVR, M_MULVR,    // r[dst] = variable a op r[b]
  M_ADD_ST, M_SUB_ST, M_MUL_ST, // variable dst = r[a] op r[b]
  M_CMPJ, M_CMPJK, M_CMPJVK,    // r[a] cmp r[b]; r[a] cmp k; variable a cmp k; false: jump
  M_FOR, M_FORTEST, M_FORK,     // counting loop head: step the counter; store and test; both, limit k
  M_IN,                         // element loop step over the list in variable a into the variable below
  M_SYSV,                       // r[dst] = system variable a (statements only)
  M_CALLF,                      // r[dst] = function k of the b values from r[dst] (statements only)
  M_STS,                        // variable dst = r[0]: the end of a statement
  M_ADDVR_ST, M_SUBVR_ST, M_MULVR_ST,  // variable dst = variable a op r[b]
  M_ADDVV_ST, M_SUBVV_ST, M_MULVV_ST,  // variable dst = variable a op variable b
  M_CALLS,                      // a call statement (K_CALL)
  M_COUNT
};

struct MOp {
  uint8_t code = M_EXIT;
  uint8_t cmp = 0;
  uint16_t dst = 0, a = 0, b = 0;
  int32_t k = 0;
  int32_t step = 0;
  uint32_t pc = 0;      // the stored op its statement begins at
  uint32_t start = 0;   // the statement's first register op (where it restarts)
  uint32_t target = 0;  // M_JUMP, M_GOTO, compares and loop heads: the stored pc jumped to
  uint32_t jump = 0;    // ... and its register op
  // Ops of a statement with calls or system variables in it (`spill` set) that cannot go on in
  // registers hand the statement to the op-by-op runner: the registers below `depth` become the
  // stack's values and the statement goes on from its term `term`.
  uint8_t spill = 0;
  uint8_t depth = 0;
  uint16_t term = 0;
};

struct Translated {
  std::vector<uint8_t> bytes;
  bool loops = false;
  std::vector<TOp> ops;
  std::vector<Term> terms;
  std::vector<SlotRef> slots;
  std::vector<MOp> code;       // the register form; op 0 ends the run
  std::vector<uint32_t> entry; // stored pc (up to the op count) -> its register op
  int depth = 0;               // most stack values any fused step may need
  std::vector<FnSite> fns;     // call sites (K_CALL steps and M_CALLF ops name them)
  uint32_t fn_generation = 0;  // the function table's generation the sites were resolved at
  uint32_t sys_generation = 0; // the system-variable rules' generation
  bool sound = false;          // every literal and jump target in bounds (code_operands_sound)
};

// The call sites and system-variable reads resolved again when what they depend on changed.
void resolve_outside(Translated& t) {
  if (t.fn_generation != sysfn_generation()) {
    for (FnSite& f : t.fns) {
      f.direct = fn_id_kind(f.id) == 2 && sysfn_direct(f.id, f.argc, &f.fn);
      f.external = fn_id_kind(f.id) == 1;
      f.list_add = f.direct && f.id == add_linear_id() && f.argc == 2 && f.fn.conv[0] == kSysFnConvNone &&
                   f.fn.conv[1] == kSysFnConvNone && sysfn_is_standard_handler(f.id, f.fn.handler);
      f.pure_ints = f.direct && f.fn.valid && !f.fn.stub && f.fn.handler && f.argc <= kMaxTerms &&
                    sysfn_is_pure(f.id, f.fn.handler);
      for (int i = 0; f.pure_ints && i < f.argc; ++i) {
        const uint8_t c = f.fn.conv[i];
        if (c == kSysFnConvStop) break;
        f.pure_ints = c == kSysFnConvNone || c == VT_INT || c == VT_NUMBER;
      }
    }
    t.fn_generation = sysfn_generation();
  }
  if (t.sys_generation != sysvar_rules_generation()) {
    for (SlotRef& s : t.slots) {
      if (var_class(s.ref.id) == kVarSystem) {
        sysvar_direct(s.ref.id, &s.sys);
        s.sys_slot = VarSlot{};
      }
    }
    t.sys_generation = sysvar_rules_generation();
  }
}

uint32_t add_site(Translated* t, int id, int argc) {
  FnSite f;
  f.id = id;
  f.argc = argc;
  t->fns.push_back(f);
  return static_cast<uint32_t>(t->fns.size() - 1);
}

bool same_ref(const VarRef& a, const VarRef& b) { return a.id == b.id && a.dynamic == b.dynamic && a.icon == b.icon; }

class Translator {
 public:
  Translator(const CodeView& c, Translated* t) : c_(c), t_(t), count_(code_op_count(c)) {}

  void run() {
    t_->ops.assign(count_, TOp{});
    for (uint32_t pc = 0; pc < count_; ++pc) {
      TOp op;
      if (for_step(pc, &op) || in_step(pc, &op) || assign_expr(pc, &op) || append(pc, &op) || call(pc, &op) ||
          statement(pc, &op) || cmp_jump(pc, &op) || plain_jump(pc, &op))
        t_->ops[pc] = op;
    }
    uint32_t end = count_;
    for (uint32_t pc = count_; pc-- > 0;) {
      if (t_->ops[pc].kind == K_REF) {
        t_->ops[pc].end = end;
      } else {
        end = pc;
      }
    }
  }

 private:
  int op(uint32_t pc) const { return pc < count_ ? code_op(c_, pc) : -1; }
  int operand(uint32_t pc) const { return code_operand(c_, pc); }

  bool var_literal(int operand, VarRef* r) const {
    if (operand < 6 || static_cast<uint32_t>(operand) + 6 > c_.op_start) return false;
    const uint8_t* p = c_.base + operand;
    *r = VarRef{le::u16(p), le::u16(p + 2), le::u16(p + 4)};
    return true;
  }
  int slot_of(const VarRef& r) {
    for (size_t i = 0; i < t_->slots.size(); ++i)
      if (same_ref(t_->slots[i].ref, r)) return static_cast<int>(i);
    t_->slots.push_back(SlotRef{r, VarSlot{}});
    return static_cast<int>(t_->slots.size() - 1);
  }
  bool target_ok(int target) const { return target >= 0 && static_cast<uint32_t>(target) <= count_; }

  // Parses pure ops from pc into terms; stops at the first other op. Returns the pc reached, the
  // number of values left and the most values held at once.
  uint32_t pure(uint32_t pc, std::vector<Term>* out, int* values, int* depth) {
    int n = 0, most = 0;
    while (pc < count_) {
      const int o = op(pc), a = operand(pc);
      Term term;
      if (o == OP_PUSH_SMALL) {
        term = Term{T_CONST, a};
      } else if (o == OP_PUSH_INT) {
        if (a < 6 || static_cast<uint32_t>(a) + 4 > c_.op_start) break;
        term = Term{T_CONST, le::i32(c_.base + a)};
      } else if (o == OP_PUSH_VAR) {
        VarRef r;
        if (!var_literal(a, &r)) break;
        const int cls = var_class(r.id);
        if (cls != kVarUser && cls != kVarRuntime) break;
        term = Term{T_VAR, slot_of(r)};
      } else if (o == OP_BINARY && n >= 2 && (a == TK_PLUS || a == TK_MINUS || a == TK_MUL)) {
        term = Term{a == TK_PLUS ? T_ADD : a == TK_MINUS ? T_SUB : T_MUL, 0};
      } else {
        break;
      }
      if (term.kind == T_CONST || term.kind == T_VAR) {
        if (n + 1 > kMaxTerms) break;
        ++n;
        if (n > most) most = n;
        out->push_back(term);
      } else {
        --n;
        if (out->back().kind == T_CONST) {
          // A constant right operand folds into its operator.
          out->back() = Term{term.kind == T_ADD ? T_ADDK : term.kind == T_SUB ? T_SUBK : T_MULK, out->back().value};
        } else {
          out->push_back(term);
        }
      }
      ++pc;
    }
    *values = n;
    *depth = most;
    return pc;
  }

  bool commit(TOp* op, uint32_t pc, uint32_t end, const std::vector<Term>& terms, Kind kind, int depth) {
    if (end - pc > 0xFFFF) return false;
    op->kind = kind;
    op->len = static_cast<uint16_t>(end - pc);
    op->first = static_cast<uint32_t>(t_->terms.size());
    op->depth = static_cast<uint16_t>(depth);
    t_->terms.insert(t_->terms.end(), terms.begin(), terms.end());
    return true;
  }

  // push-ref x; pure ops leaving one value; assign; pop.
  bool assign_expr(uint32_t pc, TOp* out) {
    VarRef r;
    if (op(pc) != OP_PUSH_REF || !var_literal(operand(pc), &r)) return false;
    const int cls = var_class(r.id);
    if (cls != kVarUser && cls != kVarRuntime) return false;
    std::vector<Term> terms;
    int values = 0, depth = 0;
    uint32_t q = pure(pc + 1, &terms, &values, &depth);
    if (values != 1 || terms.empty() || op(q) != OP_ASSIGN || op(q + 1) != OP_POP) return false;
    const int dest = slot_of(r);
    if (!commit(out, pc, q + 2, terms, K_ASSIGN_EXPR, depth + 1)) return false;
    out->dest = dest;
    out->n_first = static_cast<uint16_t>(terms.size());
    return true;
  }

  // pure ops leaving two values; compare; replace; jump when false.
  bool cmp_jump(uint32_t pc, TOp* out) {
    std::vector<Term> terms;
    int values = 0, depth = 0;
    uint32_t q = pure(pc, &terms, &values, &depth);
    if (values != 2 || op(q) != OP_COMPARE || op(q + 1) != OP_REPLACE || op(q + 2) != OP_JUMP_FALSE) return false;
    const int cmp = operand(q), target = operand(q + 2);
    if (cmp < TK_EQ || cmp > TK_NE || !target_ok(target)) return false;
    // The left operand ends where one value stood for the last time: the right one only adds
    // to it until the end.
    size_t split = 0;
    int k = 0;
    for (size_t i = 0; i < terms.size(); ++i) {
      k += term_values(terms[i].kind);
      if (k == 1) split = i + 1;
    }
    if (split == 0 || split >= terms.size()) return false;
    if (!commit(out, pc, q + 3, terms, K_CMP_JUMP, depth)) return false;
    out->cmp = static_cast<uint8_t>(cmp);
    out->target = static_cast<uint32_t>(target);
    out->n_first = static_cast<uint16_t>(split);
    out->n_second = static_cast<uint16_t>(terms.size() - split);
    return true;
  }

  // dup 1; dup -1 (deref); push-small k; + or -; assign; pure ops leaving one value (the
  // limit); compare; replace; jump when false.
  bool for_step(uint32_t pc, TOp* out) {
    if (op(pc) != OP_DUP || operand(pc) != 1 || op(pc + 1) != OP_DUP || operand(pc + 1) != -1 ||
        op(pc + 2) != OP_PUSH_SMALL || op(pc + 3) != OP_BINARY || op(pc + 4) != OP_ASSIGN)
      return false;
    const int sign = operand(pc + 3);
    if (sign != TK_PLUS && sign != TK_MINUS) return false;
    std::vector<Term> terms;
    int values = 0, depth = 0;
    uint32_t q = pure(pc + 5, &terms, &values, &depth);
    if (values != 1 || op(q) != OP_COMPARE || op(q + 1) != OP_REPLACE || op(q + 2) != OP_JUMP_FALSE) return false;
    const int cmp = operand(q), target = operand(q + 2);
    if (cmp < TK_EQ || cmp > TK_NE || !target_ok(target)) return false;
    // The counter's slot is found at run time from the reference below the step.
    t_->slots.push_back(SlotRef{VarRef{0, 0, 0}, VarSlot{}});
    const int dest = static_cast<int>(t_->slots.size() - 1);
    if (!commit(out, pc, q + 3, terms, K_FOR_STEP, (depth + 2 > 3 ? depth + 2 : 3))) return false;
    const uint32_t k = static_cast<uint32_t>(operand(pc + 2));
    out->step = static_cast<int32_t>(sign == TK_PLUS ? k : 0u - k);
    out->dest = dest;
    out->cmp = static_cast<uint8_t>(cmp);
    out->target = static_cast<uint32_t>(target);
    out->n_first = static_cast<uint16_t>(terms.size());
    return true;
  }

  // push-ref t; push-var t; then one or more of (a variable, a text, an integer; concatenate);
  // assign; pop: `t := t ^ a ^ b ...`.
  bool append(uint32_t pc, TOp* out) {
    VarRef r, first;
    if (op(pc) != OP_PUSH_REF || !var_literal(operand(pc), &r) || op(pc + 1) != OP_PUSH_VAR ||
        !var_literal(operand(pc + 1), &first) || !same_ref(r, first))
      return false;
    const int cls = var_class(r.id);
    if (cls != kVarUser && cls != kVarRuntime) return false;
    std::vector<Term> pieces;
    uint32_t q = pc + 2;
    while (op(q + 1) == OP_BINARY && operand(q + 1) == TK_CONCAT && pieces.size() < kMaxTerms) {
      const int o = op(q), a = operand(q);
      if (o == OP_PUSH_SMALL) {
        pieces.push_back(Term{T_CONST, a});
      } else if (o == OP_PUSH_INT) {
        if (a < 6 || static_cast<uint32_t>(a) + 4 > c_.op_start) return false;
        pieces.push_back(Term{T_CONST, le::i32(c_.base + a)});
      } else if (o == OP_PUSH_VAR) {
        VarRef v;
        if (!var_literal(a, &v)) return false;
        const int vc = var_class(v.id);
        if (vc != kVarUser && vc != kVarRuntime) return false;
        pieces.push_back(Term{T_VAR, slot_of(v)});
      } else if (o == OP_PUSH_TEXT || o == OP_PUSH_TEXT_HIGH || o == OP_PUSH_TEXT_MAPPED) {
        const int n = code_literal_size(c_, OP_PUSH_TEXT, a);
        if (n < 1 || std::memchr(c_.base + a, 0, static_cast<size_t>(n - 1))) return false;
        pieces.push_back(Term{T_TEXT, a, static_cast<uint32_t>(n - 1)});
      } else {
        return false;
      }
      q += 2;
    }
    if (pieces.empty() || op(q) != OP_ASSIGN || op(q + 1) != OP_POP) return false;
    const int dest = slot_of(r);
    if (!commit(out, pc, q + 2, pieces, K_APPEND, 3)) return false;
    out->dest = dest;
    out->n_first = static_cast<uint16_t>(pieces.size());
    return true;
  }

  // The step of `repeat with e in l` over a list variable: push-small 1; +; dup 2; push-var l;
  // step into a variable; jump when false.
  bool in_step(uint32_t pc, TOp* out) {
    VarRef l;
    if (op(pc) != OP_PUSH_SMALL || operand(pc) != 1 || op(pc + 1) != OP_BINARY || operand(pc + 1) != TK_PLUS ||
        op(pc + 2) != OP_DUP || operand(pc + 2) != 2 || op(pc + 3) != OP_PUSH_VAR || !var_literal(operand(pc + 3), &l) ||
        op(pc + 4) != OP_STEP_VAR || op(pc + 5) != OP_JUMP_FALSE || !target_ok(operand(pc + 5)))
      return false;
    const int cls = var_class(l.id);
    if (cls != kVarUser && cls != kVarRuntime) return false;
    const int list = slot_of(l);
    t_->slots.push_back(SlotRef{VarRef{0, 0, 0}, VarSlot{}});  // the element variable, found at run time
    std::vector<Term> none;
    if (!commit(out, pc, pc + 6, none, K_IN_STEP, 3)) return false;
    out->first = static_cast<uint32_t>(list);
    out->dest = static_cast<int32_t>(t_->slots.size() - 1);
    out->target = static_cast<uint32_t>(operand(pc + 5));
    return true;
  }

  // A call statement whose arguments are variables and literals: the pushes; call; pop.
  bool call(uint32_t pc, TOp* out) {
    std::vector<Term> args;
    uint32_t q = pc;
    while (args.size() < kMaxTerms) {
      const int o = op(q), a = operand(q);
      if (o == OP_PUSH_SMALL) {
        args.push_back(Term{T_CONST, a});
      } else if (o == OP_PUSH_INT) {
        if (a < 6 || static_cast<uint32_t>(a) + 4 > c_.op_start) return false;
        args.push_back(Term{T_CONST, le::i32(c_.base + a)});
      } else if (o == OP_PUSH_VAR) {
        VarRef v;
        if (!var_literal(a, &v)) return false;
        const int vc = var_class(v.id);
        if (vc != kVarUser && vc != kVarRuntime) return false;
        args.push_back(Term{T_VAR, slot_of(v)});
      } else if (o == OP_PUSH_TEXT || o == OP_PUSH_TEXT_HIGH || o == OP_PUSH_TEXT_MAPPED) {
        const int n = code_literal_size(c_, OP_PUSH_TEXT, a);
        if (n < 1) return false;
        args.push_back(Term{T_TEXT, a, static_cast<uint32_t>(n - 1)});
      } else {
        break;
      }
      ++q;
    }
    if (op(q) != OP_CALL || op(q + 1) != OP_POP) return false;
    const int a = operand(q);
    if (a < 6 || static_cast<uint32_t>(a) + 4 > c_.op_start) return false;
    const int n = le::u16(c_.base + a), id = le::u16(c_.base + a + 2);
    if (n != static_cast<int>(args.size())) return false;
    // The container functions (lists, property lists, rects and points) take a container held
    // by a variable as the store's own record, without a reference of the call's own, at a
    // position they do not convert: none of them runs outside code, replaces or frees an
    // argument, or lets go of the variable's value.
    const SysFnEntry* row = fn_id_kind(id) == 2 ? sysfn_entry(id) : nullptr;
    if (row && row->category == kSysFnContainerCategory) {
      for (int k = 0; k < n; ++k)
        if (args[static_cast<size_t>(k)].kind == T_VAR && sysfn_arg_type(id, k) == VT_ANY) args[static_cast<size_t>(k)].len = 1;
    }
    if (!commit(out, pc, q + 2, args, K_CALL, n > 0 ? n : 1)) return false;
    out->n_first = static_cast<uint16_t>(n);
    out->step = id;
    out->fn = add_site(t_, id, n);
    return true;
  }

  // push-ref x; pushes, operators and calls leaving one value; assign; pop: `x := <expression>`
  // with system variables and function calls in it.
  bool statement(uint32_t pc, TOp* out) {
    VarRef r;
    if (op(pc) != OP_PUSH_REF || !var_literal(operand(pc), &r)) return false;
    std::vector<Term> terms;
    int n = 0, most = 0;
    uint32_t q = pc + 1;
    for (; q < count_ && terms.size() < 64; ++q) {
      const int o = op(q), a = operand(q);
      Term t{T_CONST, 0};
      int change = 1;
      if (o == OP_PUSH_SMALL) {
        t = Term{T_CONST, a};
      } else if (o == OP_PUSH_INT) {
        if (a < 6 || static_cast<uint32_t>(a) + 4 > c_.op_start) return false;
        t = Term{T_CONST, le::i32(c_.base + a)};
      } else if (o == OP_PUSH_REAL) {
        if (a < 6 || static_cast<uint32_t>(a) + 8 > c_.op_start) return false;
        t = Term{T_REAL, a};
      } else if (o == OP_PUSH_TEXT || o == OP_PUSH_TEXT_HIGH || o == OP_PUSH_TEXT_MAPPED) {
        const int len = code_literal_size(c_, OP_PUSH_TEXT, a);
        if (len < 1) return false;
        t = Term{T_TEXT, a, static_cast<uint32_t>(len - 1)};
      } else if (o == OP_PUSH_VAR) {
        VarRef v;
        if (!var_literal(a, &v)) return false;
        const int vc = var_class(v.id);
        t = Term{vc == kVarUser || vc == kVarRuntime ? T_VAR : T_SYSVAR, slot_of(v)};
      } else if (o == OP_BINARY) {
        if (n < 2) return false;
        t = Term{T_BIN, a};
        change = -1;
      } else if (o == OP_CALL) {
        if (a < 6 || static_cast<uint32_t>(a) + 4 > c_.op_start) return false;
        const int argc = le::u16(c_.base + a), id = le::u16(c_.base + a + 2);
        if (argc > n) return false;
        t = Term{T_CALLFN, id, static_cast<uint32_t>(argc)};
        change = 1 - argc;
      } else {
        break;
      }
      n += change;
      if (n > most) most = n;
      terms.push_back(t);
    }
    if (n != 1 || op(q) != OP_ASSIGN || op(q + 1) != OP_POP || most + 1 > kEvalStackSize) return false;
    const int dest = slot_of(r);
    if (!commit(out, pc, q + 2, terms, K_STMT, most + 1)) return false;
    out->dest = dest;
    out->n_first = static_cast<uint16_t>(terms.size());
    return true;
  }

  bool plain_jump(uint32_t pc, TOp* out) {
    if (op(pc) != OP_JUMP || !target_ok(operand(pc))) return false;
    out->kind = K_JUMP;
    out->target = static_cast<uint32_t>(operand(pc));
    return true;
  }

  CodeView c_;
  Translated* t_;
  uint32_t count_;
};

// Builds the register form from the fused steps. Every stored pc gets an entry; runs of steps
// that follow each other are laid out in order, a statement's register ops falling through to
// the next statement's.
class RegisterBuilder {
 public:
  RegisterBuilder(Translated* t, uint32_t count) : t_(t), count_(count) {}

  void run() {
    std::vector<MOp>& code = t_->code;
    t_->entry.assign(count_ + 1, kNone);
    code.push_back(MOp{});  // M_EXIT
    t_->entry[count_] = 0;
    for (uint32_t s = 0; s < count_; ++s) {
      uint32_t pc = s;
      while (pc < count_ && t_->entry[pc] == kNone) {
        t_->entry[pc] = static_cast<uint32_t>(code.size());
        pc = emit(pc);
      }
      if (pc != kNone) {
        MOp go;
        go.code = M_GOTO;
        go.pc = pc;
        go.target = pc < count_ ? pc : count_;
        code.push_back(go);
      }
    }
    for (MOp& m : code) {
      if (m.code == M_GOTO || m.code == M_JUMP || m.code == M_CMPJ || m.code == M_CMPJK || m.code == M_CMPJVK ||
          m.code == M_FORTEST || m.code == M_FORK || m.code == M_IN)
        m.jump = t_->entry[m.target <= count_ ? m.target : count_];
    }
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  MOp proto(uint8_t code) const {
    MOp m;
    m.code = code;
    m.pc = pc_;
    m.start = start_;
    m.spill = spill_;
    m.term = static_cast<uint16_t>(term_);
    m.depth = static_cast<uint8_t>(depth_);
    return m;
  }
  void push(const MOp& m) { t_->code.push_back(m); }
  MOp* last() { return t_->code.size() > expr_start_ ? &t_->code.back() : nullptr; }

  static uint8_t with_k(TermKind k) { return k == T_ADDK ? M_ADDK : k == T_SUBK ? M_SUBK : M_MULK; }
  static uint8_t plain(TermKind k) { return k == T_ADD ? M_ADD : k == T_SUB ? M_SUB : M_MUL; }

  // r[sp - 1] = r[sp - 1] op r[sp]; where the left operand is a variable read by itself just
  // before the right operand's ops (which only touch higher registers and run no outside code),
  // the operator reads it from its slot instead (a read moved past pure reads changes nothing).
  void binary(uint8_t code, int sp) {
    const size_t li = loaded_at_[sp - 1];
    std::vector<MOp>& c = t_->code;
    if (!spill_ && li >= expr_start_ && li < c.size() && c[li].code == M_LDV && c[li].dst == sp - 1) {
      const uint16_t slot = c[li].a;
      MOp m = c[li];  // keeps the read's place in the statement
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(li));
      m.code = static_cast<uint8_t>(code + (M_ADDVR - M_ADD));
      m.dst = static_cast<uint16_t>(sp - 1);
      m.a = slot;
      m.b = static_cast<uint16_t>(sp);
      push(m);
      return;
    }
    MOp m = proto(code);
    m.dst = m.a = static_cast<uint16_t>(sp - 1);
    m.b = static_cast<uint16_t>(sp);
    push(m);
  }

  // The postfix terms into registers from `base` up; the value is left in r[base].
  void expr(const Term* terms, int n, int base) {
    expr_start_ = t_->code.size();
    int sp = base;
    for (int i = 0; i < n; ++i) {
      const Term& t = terms[i];
      MOp* l = last();
      term_ = i;
      depth_ = sp;
      switch (t.kind) {
        case T_SYSVAR: {
          MOp m = proto(M_SYSV);
          m.dst = static_cast<uint16_t>(sp++);
          m.a = static_cast<uint16_t>(t.value);
          push(m);
          break;
        }
        case T_CALLFN: {
          const int argc = static_cast<int>(t.len);
          sp -= argc;
          MOp m = proto(M_CALLF);
          m.depth = static_cast<uint8_t>(sp);  // the arguments are values on the stack too
          m.dst = static_cast<uint16_t>(sp++);
          m.b = static_cast<uint16_t>(argc);
          m.k = t.value;
          m.step = static_cast<int32_t>(add_site(t_, t.value, argc));
          push(m);
          break;
        }
        case T_BIN: {
          --sp;
          const TermKind k = t.value == TK_PLUS ? T_ADD : t.value == TK_MINUS ? T_SUB : T_MUL;
          if (l && l->code == M_LDK && l->dst == sp) {
            // A constant right operand folds into the operator (and that into a read before it).
            const int32_t kv = l->k;
            t_->code.pop_back();
            MOp* l2 = last();
            const TermKind kk = k == T_ADD ? T_ADDK : k == T_SUB ? T_SUBK : T_MULK;
            if (l2 && l2->code == M_LDV && l2->dst == sp - 1) {
              l2->code = static_cast<uint8_t>(with_k(kk) + (M_ADDVK - M_ADDK));
              l2->k = kv;
            } else {
              MOp m = proto(with_k(kk));
              m.dst = m.a = static_cast<uint16_t>(sp - 1);
              m.k = kv;
              push(m);
            }
          } else if (l && l->code == M_LDV && l->dst == sp) {
            l->code = static_cast<uint8_t>(plain(k) + (M_ADDRV - M_ADD));
            l->b = l->a;
            l->a = l->dst = static_cast<uint16_t>(sp - 1);
          } else {
            binary(plain(k), sp);
          }
          break;
        }
        case T_CONST: {
          MOp m = proto(M_LDK);
          m.dst = static_cast<uint16_t>(sp++);
          m.k = t.value;
          push(m);
          break;
        }
        case T_VAR: {
          MOp m = proto(M_LDV);
          loaded_at_[sp] = t_->code.size();
          m.dst = static_cast<uint16_t>(sp++);
          m.a = static_cast<uint16_t>(t.value);
          push(m);
          break;
        }
        case T_ADD:
        case T_SUB:
        case T_MUL:
          --sp;
          if (l && l->code == M_LDV && l->dst == sp) {
            // The right operand was just read: the operator reads it from its slot.
            l->code = static_cast<uint8_t>(plain(t.kind) + (M_ADDRV - M_ADD));
            l->b = l->a;
            l->a = l->dst = static_cast<uint16_t>(sp - 1);
          } else {
            binary(plain(t.kind), sp);
          }
          break;
        case T_ADDK:
        case T_SUBK:
        case T_MULK:
          if (l && l->code == M_LDV && l->dst == sp - 1) {
            l->code = static_cast<uint8_t>(with_k(t.kind) + (M_ADDVK - M_ADDK));
            l->k = t.value;
          } else {
            MOp m = proto(with_k(t.kind));
            m.dst = m.a = static_cast<uint16_t>(sp - 1);
            m.k = t.value;
            push(m);
          }
          break;
        default: break;  // the translator makes no other terms for these steps
      }
    }
  }

  // Emits the step at pc; returns the pc that follows it in the layout (kNone: none).
  uint32_t emit(uint32_t pc) {
    const TOp& op = t_->ops[pc];
    pc_ = pc;
    start_ = static_cast<uint32_t>(t_->code.size());
    const Term* terms = t_->terms.data() + op.first;
    switch (op.kind) {
      case K_JUMP: {
        MOp m = proto(M_JUMP);
        m.target = op.target;
        push(m);
        return kNone;
      }
      case K_ASSIGN_EXPR: {
        note_depth(op);
        expr(terms, op.n_first, 0);
        MOp* l = last();
        if (l && (l->code == M_ADDK || l->code == M_SUBK || l->code == M_MULK) && l->dst == 0) {
          l->code = static_cast<uint8_t>(l->code + (M_ADDK_ST - M_ADDK));
          l->dst = static_cast<uint16_t>(op.dest);
        } else if (l && (l->code == M_ADD || l->code == M_SUB || l->code == M_MUL) && l->dst == 0) {
          l->code = static_cast<uint8_t>(l->code + (M_ADD_ST - M_ADD));
          l->dst = static_cast<uint16_t>(op.dest);
        } else if (l && (l->code == M_ADDVR || l->code == M_SUBVR || l->code == M_MULVR) && l->dst == 0) {
          l->code = static_cast<uint8_t>(l->code + (M_ADDVR_ST - M_ADDVR));
          l->dst = static_cast<uint16_t>(op.dest);
        } else if (l && (l->code == M_ADDRV || l->code == M_SUBRV || l->code == M_MULRV) && l->dst == 0 && l->a == 0 &&
                   t_->code.size() >= expr_start_ + 2 && t_->code[t_->code.size() - 2].code == M_LDV &&
                   t_->code[t_->code.size() - 2].dst == 0) {
          // `x := y op z` of two variables: one op reading both.
          MOp m = *l;
          t_->code.pop_back();
          MOp& ld = t_->code.back();
          m.code = static_cast<uint8_t>(m.code - M_ADDRV + M_ADDVV_ST);
          m.a = ld.a;
          m.dst = static_cast<uint16_t>(op.dest);
          ld = m;
        } else {
          MOp m = proto(M_ST);
          m.dst = static_cast<uint16_t>(op.dest);
          m.a = 0;
          push(m);
        }
        return pc + op.len;
      }
      case K_CMP_JUMP: {
        note_depth(op);
        const Term* right = terms + op.n_first;
        expr(terms, op.n_first, 0);
        const bool left_var = t_->code.size() - start_ == 1 && t_->code.back().code == M_LDV;
        if (op.n_second == 1 && right->kind == T_CONST) {
          MOp m = proto(M_CMPJK);
          if (left_var) {
            m.code = M_CMPJVK;
            m.a = t_->code.back().a;
            t_->code.pop_back();
          }
          m.k = right->value;
          m.cmp = op.cmp;
          m.target = op.target;
          push(m);
        } else {
          expr(right, op.n_second, 1);
          MOp m = proto(M_CMPJ);
          m.a = 0;
          m.b = 1;
          m.cmp = op.cmp;
          m.target = op.target;
          push(m);
        }
        return pc + op.len;
      }
      case K_FOR_STEP: {
        note_depth(op);
        MOp head = proto(M_FOR);
        head.dst = static_cast<uint16_t>(op.dest);
        head.step = op.step;
        head.cmp = op.cmp;
        head.target = op.target;
        if (op.n_first == 1 && terms[0].kind == T_CONST) {
          head.code = M_FORK;
          head.k = terms[0].value;
          push(head);
        } else {
          push(head);
          expr(terms, op.n_first, 1);
          MOp test = proto(M_FORTEST);
          test.dst = static_cast<uint16_t>(op.dest);
          test.a = 0;
          test.b = 1;
          test.cmp = op.cmp;
          test.target = op.target;
          push(test);
        }
        return pc + op.len;
      }
      case K_STMT: {
        if (!statement_fits(op, terms)) break;
        note_depth(op);
        spill_ = 1;
        expr(terms, op.n_first, 0);
        term_ = op.n_first;
        depth_ = 1;
        MOp m = proto(M_STS);
        m.dst = static_cast<uint16_t>(op.dest);
        push(m);
        spill_ = 0;
        return pc + op.len;
      }
      case K_IN_STEP: {
        note_depth(op);
        MOp m = proto(M_IN);
        m.a = static_cast<uint16_t>(op.first);
        m.dst = static_cast<uint16_t>(op.dest);
        m.target = op.target;
        push(m);
        return pc + op.len;
      }
      default: break;
    }
    push(proto(op.kind == K_CALL ? M_CALLS : M_OTHER));
    return op.kind == K_REF ? op.end : pc + op.len;
  }

  // A statement runs in registers when its terms are integers, variables, system variables,
  // calls and + - * (anything else may give no integer without a call to tell) and it stores
  // into a user or run-time variable.
  bool statement_fits(const TOp& op, const Term* terms) const {
    const int cls = var_class(t_->slots[static_cast<size_t>(op.dest)].ref.id);
    if ((cls != kVarUser && cls != kVarRuntime) || op.n_first > 255) return false;
    for (int i = 0; i < op.n_first; ++i) {
      const Term& t = terms[i];
      if (t.kind == T_REAL || t.kind == T_TEXT) return false;
      if (t.kind == T_BIN && t.value != TK_PLUS && t.value != TK_MINUS && t.value != TK_MUL) return false;
    }
    return true;
  }

  void note_depth(const TOp& op) {
    if (op.depth > t_->depth) t_->depth = op.depth;
  }

  Translated* t_;
  uint32_t count_;
  uint32_t pc_ = 0, start_ = 0;
  size_t expr_start_ = 0;
  int spill_ = 0, term_ = 0, depth_ = 0;  // what the ops being made carry (see MOp)
  size_t loaded_at_[kMaxTerms + 2] = {};   // per register: the op that last read a variable into it
};

bool has_back_edge(const CodeView& c) {
  const uint32_t n = code_op_count(c);
  for (uint32_t pc = 0; pc < n; ++pc) {
    const int o = code_op(c, pc);
    if ((o == OP_JUMP || o == OP_JUMP_FALSE) && code_operand(c, pc) >= 0 && static_cast<uint32_t>(code_operand(c, pc)) <= pc)
      return true;
  }
  return false;
}

// The cache: a few blocks, found by address and size and confirmed by their bytes.
constexpr int kCacheLines = 16;
struct CacheLine {
  const uint8_t* at = nullptr;
  std::shared_ptr<Translated> t;
};
CacheLine g_cache[kCacheLines];
int g_next_line = 0;

std::shared_ptr<Translated> translation_of(const CodeView& c) {
  for (CacheLine& line : g_cache) {
    if (line.t && line.at == c.base && line.t->bytes.size() == c.size &&
        std::memcmp(line.t->bytes.data(), c.base, c.size) == 0)
      return line.t;
  }
  // A block without a loop runs once through: it is neither translated nor kept.
  if (!has_back_edge(c)) return nullptr;
  auto t = std::make_shared<Translated>();
  t->bytes.assign(c.base, c.base + c.size);
  t->loops = true;
  {
    CodeView own = c;
    own.base = t->bytes.data();
    t->sound = code_operands_sound(own);
    Translator(own, t.get()).run();
    RegisterBuilder(t.get(), code_op_count(own)).run();
  }
  CacheLine& line = g_cache[g_next_line];
  g_next_line = (g_next_line + 1) % kCacheLines;
  line.at = c.base;
  line.t = t;
  return t;
}

// ---- running -----------------------------------------------------------------------------------
// The integer a store-form value reads as; false when it is no integer.
inline bool int_of(const ExprValue* v, int32_t* out) {
  if (value_type(v) == VT_INT) {
    *out = value_int(v);
    return true;
  }
  if (value_all_zero(v)) {  // never assigned: the integer 0
    *out = 0;
    return true;
  }
  return false;
}

inline ExprValue* slot_value(SlotRef& s, int32_t context) {
  if (!var_slot_current(s.slot, context) &&
      !var_slot_resolve(context, s.ref.id, ref_icon(context, s.ref), &s.slot))
    return nullptr;
  return var_slot_value(s.slot);
}

// An entry whose old value can be overwritten without releasing anything.
inline bool owns_nothing(const ExprValue* v) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t w;
    std::memcpy(&w, v->b, 8);  // type and text kind in one read
    const int t = static_cast<int>((w >> 8) & 0xFF);
    return !value_is_container_type(t) && !(t == VT_TEXT && ((w >> 16) & 0xFF) == TS_USERREC);
  }
  const int t = value_type(v);
  return !value_is_container_type(t) && !(t == VT_TEXT && value_text_kind(v) == TS_USERREC);
}

// A value written as two 8-byte words: the narrow reads of its type and integer that follow in
// the next ops take their bytes straight from the first word (a 16-byte store would make them
// wait for it to land).
inline void set_int_narrow(ExprValue* v, int32_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t lo = (static_cast<uint64_t>(VT_INT) << 8) | (static_cast<uint64_t>(static_cast<uint32_t>(n)) << 16);
    const uint64_t hi = 0;
    std::memcpy(v->b, &lo, 8);
    std::memcpy(v->b + 8, &hi, 8);
  } else {
    value_set_int(n, v);
  }
}
inline void copy_narrow(ExprValue* dst, const ExprValue* src) {
  uint64_t w[2];
  std::memcpy(w, src->b, 16);
  std::memcpy(dst->b, &w[0], 8);
  std::memcpy(dst->b + 8, &w[1], 8);
}

inline void store_int(SlotRef& s, ExprValue* e, int32_t n) {
  value_set_int(n, e);
  if (track_global_mask() & (1u << 1)) varchg_mark(s.slot.id);
}

class Runner {
 public:
  Runner(int32_t context, const CodeView& c, int entry, RunMarks& marks, Translated& t)
      : context_(context), c_(c), entry_(entry), marks_(marks), t_(t) {}

  void run() {
    marks_.stop_at_back_edge = true;
    ExprValue* small[32];
    std::vector<ExprValue*> big;
    if (t_.slots.size() <= 32) {
      vp_ = small;
    } else {
      big.resize(t_.slots.size());
      vp_ = big.data();
    }
    forget();
    if (!fast_ok()) {
      run_steps(0, 0, true);
      return;
    }
    run_registers();
  }

 private:
  static constexpr int kFallback = 1;

  // The register form may run while assignments are allowed and the stack has room for every
  // fused step; otherwise the steps run one by one, each checking for itself.
  bool fast_ok() const {
    return g.no_assign <= 0 && !g.error && g.top - entry_ >= 0 && g.top + t_.depth <= kEvalStackSize;
  }

  // Forgets every resolved slot address (the store moved or the world changed).
  void forget() {
    for (size_t i = 0; i < t_.slots.size(); ++i) vp_[i] = nullptr;
    seen_epoch_ = varstore_epoch();
    seen_world_ = world_generation();
  }
  [[gnu::always_inline]] bool store_moved() const { return varstore_epoch() != seen_epoch_ || world_generation() != seen_world_; }
  // The address of slot s's entry for a read used at once (before anything else is resolved);
  // null when it cannot be resolved.
  [[gnu::always_inline]] ExprValue* slot_fast(uint16_t s) {
    if (store_moved()) forget();
    if (ExprValue* p = vp_[s]) return p;
    ExprValue* e = slot_value(t_.slots[s], context_);
    if (store_moved()) forget();
    vp_[s] = e;
    return e;
  }

  // Resolves slot s; kFallback when it cannot be resolved. Resolving may move the store (a first
  // read creates the entry): every other address is forgotten then. No op holds an address
  // across a resolution, and registers hold values, so the statement goes on.
  int resolve(uint16_t s, ExprValue** out) {
    ExprValue* e = slot_value(t_.slots[s], context_);
    if (store_moved()) forget();
    if (!e) return kFallback;
    vp_[s] = e;
    *out = e;
    return 0;
  }
  [[gnu::always_inline]] int load(uint16_t s, int32_t* out) {
    ExprValue* p = vp_[s];
    if (__builtin_expect(p == nullptr, 0)) {
      if (int st = resolve(s, &p)) return st;
    }
    if constexpr (std::endian::native == std::endian::little) {
      // The first word in one read, the size the loop's own stores write it in.
      uint64_t w;
      std::memcpy(&w, p->b, 8);
      if (__builtin_expect(((w >> 8) & 0xFF) == VT_INT, 1)) {
        *out = static_cast<int32_t>(static_cast<uint32_t>(w >> 16));
        return 0;
      }
    } else if (value_type(p) == VT_INT) {
      *out = value_int(p);
      return 0;
    }
    if (value_all_zero(p)) {  // never assigned: the integer 0
      *out = 0;
      return 0;
    }
    return kFallback;
  }
  [[gnu::always_inline]] int target(uint16_t s, ExprValue** out) {
    ExprValue* p = vp_[s];
    if (__builtin_expect(p == nullptr, 0)) {
      if (int st = resolve(s, &p)) return st;
    }
    if (!owns_nothing(p)) return kFallback;
    *out = p;
    return 0;
  }
  [[gnu::always_inline]] void put(uint16_t s, ExprValue* p, int32_t v) {
    set_int_narrow(p, v);
    if (mask_ & (1u << 1)) varchg_mark(t_.slots[s].slot.id);
  }
  // The first n registers pushed as the stack's integer values.
  void spill(const int32_t* r, int n) {
    for (int j = 0; j < n; ++j) value_set_int(r[j], &g.stack[g.top++]);
  }
  // After a read or call that may have run outside code: false when the run stops; the store
  // and the watch mask are looked at again.
  bool outside_ran() {
    if (stopped()) return false;
    if (store_moved()) forget();
    mask_ = track_global_mask();
    return true;
  }
  bool back_edge() {
    if (g.loop_limit && ++loops_ > g.loop_limit) {
      set_error(kExprInternal);
      return true;
    }
    return false;
  }

  // The counting loop's counter: the reference below the step, checked against the slot it was
  // resolved to; false when the stored ops must run the step.
  bool counter_ref(const MOp& m) {
    // Only stored ops run by the reference runner change what lies on the stack; until one runs
    // again the reference checked last is still there.
    if (t_.slots[m.dst].checked == shape_) return true;
    if (g.top - entry_ < 1) return false;
    const ExprValue* ref = &g.stack[g.top - 1];
    if (value_type(ref) != VT_VARREF) return false;
    SlotRef& d = t_.slots[m.dst];
    const VarRef vr = value_varref(ref);
    if (!same_ref(d.ref, vr)) {
      const int cls = var_class(vr.id);
      if (cls != kVarUser && cls != kVarRuntime) return false;
      d.ref = vr;
      d.slot = VarSlot{};
      vp_[m.dst] = nullptr;
      // A limit that reads the counter must see it stored first: such loops keep the stored ops.
      const TOp& op = t_.ops[m.pc];
      for (int i = 0; i < op.n_first; ++i) {
        const Term& t = t_.terms[op.first + static_cast<uint32_t>(i)];
        if (t.kind == T_VAR && t_.slots[static_cast<size_t>(t.value)].ref.id == vr.id) d.ref.dynamic |= 0x8000;
      }
    }
    if (d.ref.dynamic & 0x8000) return false;
    d.checked = shape_;
    return true;
  }

  // Runs the register form from the start. A guard that fails runs the statement's stored ops;
  // after them, and after every other step, errors, "flow moved" and the store are looked at.
  void run_registers() {
    mask_ = track_global_mask();
    const MOp* const code = t_.code.data();
    const uint32_t* const entry = t_.entry.data();
    const uint32_t count = code_op_count(c_);
    int32_t r[20];
    const MOp* m = code + entry[0];
    uint32_t from = 0, pc = 0;
    static const void* const kOpCode[] = {
          &&L_M_EXIT,
          &&L_M_OTHER,
          &&L_M_GOTO,
          &&L_M_JUMP,
          &&L_M_LDK,
          &&L_M_LDV,
          &&L_M_ADD,
          &&L_M_SUB,
          &&L_M_MUL,
          &&L_M_ADDK,
          &&L_M_SUBK,
          &&L_M_MULK,
          &&L_M_ADDVK,
          &&L_M_SUBVK,
          &&L_M_MULVK,
          &&L_M_ADDRV,
          &&L_M_SUBRV,
          &&L_M_MULRV,
          &&L_M_ST,
          &&L_M_ADDK_ST,
          &&L_M_SUBK_ST,
          &&L_M_MULK_ST,
          &&L_M_ADDVR,
          &&L_M_SUBVR,
          &&L_M_MULVR,
          &&L_M_ADD_ST,
          &&L_M_SUB_ST,
          &&L_M_MUL_ST,
          &&L_M_CMPJ,
          &&L_M_CMPJK,
          &&L_M_CMPJVK,
          &&L_M_FOR,
          &&L_M_FORTEST,
          &&L_M_FORK,
          &&L_M_IN,
          &&L_M_SYSV,
          &&L_M_CALLF,
          &&L_M_STS,
          &&L_M_ADDVR_ST,
          &&L_M_SUBVR_ST,
          &&L_M_MULVR_ST,
          &&L_M_ADDVV_ST,
          &&L_M_SUBVV_ST,
          &&L_M_MULVV_ST,
          &&L_M_CALLS,
    };
    static_assert(sizeof kOpCode / sizeof kOpCode[0] == M_COUNT, "one label per register op");
#define Q5W_NEXT goto* kOpCode[m->code]
    // The variable these ops stored last and its value: a read of it right after takes the value
    // as stored instead of reading it back. Forgotten wherever anything else may have written a
    // variable (stored ops, outside code, an element loop's step).
    constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    uint32_t cs = kNoSlot;
    int32_t cv = 0;
    // The slot addresses and the watch mask as locals (the members are read again only where
    // they can have changed: after outside code or a resolution).
    ExprValue** const vp = vp_;
    uint32_t mask = mask_;
    auto load = [&](uint16_t s, int32_t* out) __attribute__((always_inline)) -> int {
      if (s == cs) {
        *out = cv;
        return 0;
      }
      if constexpr (std::endian::native == std::endian::little) {
        if (const ExprValue* p = vp[s]; __builtin_expect(p != nullptr, 1)) {
          uint64_t w;
          std::memcpy(&w, p->b, 8);
          if (__builtin_expect(((w >> 8) & 0xFF) == VT_INT, 1)) {
            *out = static_cast<int32_t>(static_cast<uint32_t>(w >> 16));
            return 0;
          }
        }
      }
      return this->load(s, out);
    };
    auto target = [&](uint16_t s, ExprValue** out) __attribute__((always_inline)) -> int {
      if (ExprValue* p = vp[s]; __builtin_expect(p != nullptr, 1) && owns_nothing(p)) {
        *out = p;
        return 0;
      }
      return this->target(s, out);
    };
    auto put = [&](uint16_t s, ExprValue* p, int32_t v) __attribute__((always_inline)) {
      set_int_narrow(p, v);
      if (mask & (1u << 1)) varchg_mark(t_.slots[s].slot.id);
      cs = s;
      cv = v;
    };
    for (;;) {
      int st = 0;
      (void)st;
      // Each op ends by going straight to the next op's code (a jump of its own per op).
      Q5W_NEXT;

        L_M_EXIT: return;
        L_M_GOTO: m = code + m->jump; Q5W_NEXT;
        L_M_JUMP:
          if (m->target <= m->pc && back_edge()) return;
          m = code + m->jump;
          Q5W_NEXT;
        L_M_OTHER:
          from = m->pc;
          pc = other(t_.ops[from], from);
          goto after;
        L_M_CALLS: {
          const TOp& op = t_.ops[m->pc];
          if (t_.fns[op.fn].list_add && !g.error) {
            // An unsorted list held by a variable whose address is known, and an integer or a
            // value that owns nothing: the value goes on at the end here; else as list_add does.
            const Term* a = &t_.terms[op.first];
            ExprValue* lv = a[0].kind == T_VAR ? vp[a[0].value] : nullptr;
            const ExprValue* e = a[1].kind == T_VAR ? vp[a[1].value] : nullptr;
            if (lv && (e || a[1].kind == T_CONST) && value_type(lv) == VT_LIST && (!e || value_is_plain(e))) {
              LinearList* l = as_linear_list(list_from_value(lv));
              if (l && l->sort_state == 0 && l->elems.size() < static_cast<size_t>(kListMaxElements)) {
                ExprValue v;
                if (!e || value_all_zero(e))
                  set_int_narrow(&v, e ? 0 : a[1].value);
                else
                  v = *e;
                l->elems.push_back(v);
                if (l->link_owners && l->number) list_notify_changed(l->number);
                cs = kNoSlot;
                ++m;
                Q5W_NEXT;
              }
            }
          }
          // A list addition runs no outside code and leaves the stack as it was: the next
          // statement follows at once.
          if (t_.fns[op.fn].list_add && !g.error && list_add(op)) {
            cs = kNoSlot;
            ++m;
            Q5W_NEXT;
          }
          from = m->pc;
          pc = call_frame(op) ? from + op.len : fallback(op, from);
          goto after;
        }
        L_M_LDK: r[m->dst] = m->k; ++m; Q5W_NEXT;
        L_M_LDV:
          if ((st = load(m->a, &r[m->dst]))) goto guard;
          ++m;
          Q5W_NEXT;
#define Q5W_ARITH(NAME, OPER)                                                                        \
  L_M_##NAME: r[m->dst] = static_cast<int32_t>(static_cast<uint32_t>(r[m->a]) OPER static_cast<uint32_t>(r[m->b])); ++m; Q5W_NEXT; \
  L_M_##NAME##K: r[m->dst] = static_cast<int32_t>(static_cast<uint32_t>(r[m->a]) OPER static_cast<uint32_t>(m->k)); ++m; Q5W_NEXT; \
  L_M_##NAME##VK: {                                                                               \
    int32_t x;                                                                                       \
    if ((st = load(m->a, &x))) goto guard;                                                                \
    r[m->dst] = static_cast<int32_t>(static_cast<uint32_t>(x) OPER static_cast<uint32_t>(m->k));     \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }                                                                                                  \
  L_M_##NAME##RV: {                                                                               \
    int32_t x;                                                                                       \
    if ((st = load(m->b, &x))) goto guard;                                                                \
    r[m->dst] = static_cast<int32_t>(static_cast<uint32_t>(r[m->a]) OPER static_cast<uint32_t>(x));  \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }                                                                                                  \
  L_M_##NAME##VR: {                                                                               \
    int32_t x;                                                                                       \
    if ((st = load(m->a, &x))) goto guard;                                                                \
    r[m->dst] = static_cast<int32_t>(static_cast<uint32_t>(x) OPER static_cast<uint32_t>(r[m->b]));  \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }                                                                                                  \
  L_M_##NAME##_ST: {                                                                              \
    ExprValue* p;                                                                                    \
    if ((st = target(m->dst, &p))) goto guard;                                                            \
    put(m->dst, p, static_cast<int32_t>(static_cast<uint32_t>(r[m->a]) OPER static_cast<uint32_t>(r[m->b]))); \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }                                                                                                  \
  L_M_##NAME##K_ST: {                                                                             \
    ExprValue* p;                                                                                    \
    if ((st = target(m->dst, &p))) goto guard;                                                            \
    put(m->dst, p, static_cast<int32_t>(static_cast<uint32_t>(r[m->a]) OPER static_cast<uint32_t>(m->k))); \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }
        Q5W_ARITH(ADD, +)
        Q5W_ARITH(SUB, -)
        Q5W_ARITH(MUL, *)
#undef Q5W_ARITH
#define Q5W_ARITH_ST(NAME, OPER)                                                                     \
  L_M_##NAME##VR_ST: {                                                                            \
    int32_t x;                                                                                       \
    ExprValue* p;                                                                                    \
    if ((st = load(m->a, &x)) || (st = target(m->dst, &p))) goto guard;                                   \
    put(m->dst, p, static_cast<int32_t>(static_cast<uint32_t>(x) OPER static_cast<uint32_t>(r[m->b]))); \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }                                                                                                  \
  L_M_##NAME##VV_ST: {                                                                            \
    int32_t x, y;                                                                                    \
    ExprValue* p;                                                                                    \
    if ((st = load(m->a, &x)) || (st = load(m->b, &y)) || (st = target(m->dst, &p))) goto guard;          \
    put(m->dst, p, static_cast<int32_t>(static_cast<uint32_t>(x) OPER static_cast<uint32_t>(y)));    \
    ++m;                                                                                             \
    Q5W_NEXT;                                                                                        \
  }
        Q5W_ARITH_ST(ADD, +)
        Q5W_ARITH_ST(SUB, -)
        Q5W_ARITH_ST(MUL, *)
#undef Q5W_ARITH_ST
        L_M_ST: {
          ExprValue* p;
          if ((st = target(m->dst, &p))) goto guard;
          put(m->dst, p, r[m->a]);
          ++m;
          Q5W_NEXT;
        }
        L_M_CMPJ:
          if (compare(m->cmp, r[m->a], r[m->b])) {
            ++m;
            Q5W_NEXT;
          }
          goto jump;
        L_M_CMPJK:
          if (compare(m->cmp, r[m->a], m->k)) {
            ++m;
            Q5W_NEXT;
          }
          goto jump;
        L_M_CMPJVK: {
          int32_t x;
          if ((st = load(m->a, &x))) goto guard;
          if (compare(m->cmp, x, m->k)) {
            ++m;
            Q5W_NEXT;
          }
          goto jump;
        }
        L_M_FOR:
        L_M_FORK: {
          int32_t i;
          if (!counter_ref(*m)) {
            st = kFallback;
            goto guard;
          }
          if ((st = load(m->dst, &i))) goto guard;
          const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(i) + static_cast<uint32_t>(m->step));
          if (m->code == M_FOR) {
            r[0] = next;
            ++m;
            Q5W_NEXT;
          }
          ExprValue* p;
          if ((st = target(m->dst, &p))) goto guard;
          put(m->dst, p, next);
          if (compare(m->cmp, next, m->k)) {
            ++m;
            Q5W_NEXT;
          }
          goto jump;
        }
        L_M_IN: {
          // The stack holds the loop variable's reference and the position reached.
          if (g.top - entry_ < 2) {
            st = kFallback;
            goto guard;
          }
          ExprValue* pos = &g.stack[g.top - 1];
          const ExprValue* ref = &g.stack[g.top - 2];
          if (value_type(pos) != VT_INT || value_type(ref) != VT_VARREF) {
            st = kFallback;
            goto guard;
          }
          SlotRef& d = t_.slots[m->dst];
          const VarRef vr = value_varref(ref);
          if (!same_ref(d.ref, vr)) {
            const int cls = var_class(vr.id);
            if (cls != kVarUser && cls != kVarRuntime) {
              st = kFallback;
              goto guard;
            }
            d.ref = vr;
            d.slot = VarSlot{};
            vp_[m->dst] = nullptr;
          }
          ExprValue* lv = vp_[m->a];
          if (!lv && (st = resolve(m->a, &lv))) goto guard;
          LinearList* list = value_type(lv) == VT_LIST ? as_linear_list(list_from_value(lv)) : nullptr;
          if (!list) {
            st = kFallback;
            goto guard;
          }
          const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(value_int(pos)) + 1u);
          if (next < 1 || next > list->count()) {
            value_set_int(next, pos);
            goto jump;
          }
          const ExprValue* el = &list->elems[static_cast<size_t>(next - 1)];
          const int et = value_type(el);
          if (!(et == VT_INT || et == VT_REAL || (et == VT_TEXT && value_is_plain(el) && !value_is_empty(el)))) {
            st = kFallback;
            goto guard;
          }
          ExprValue* p;
          if ((st = target(m->dst, &p))) goto guard;
          value_set_int(next, pos);
          copy_narrow(p, el);
          cs = kNoSlot;
          if (mask_ & (1u << 1)) varchg_mark(d.slot.id);
          ++m;
          Q5W_NEXT;
        }
        L_M_SYSV: {
          SlotRef& sv = t_.slots[m->a];
          if (sv.sys.direct && sv.sys.type == VT_INT) {
            // The stored value read where it lies (no outside code runs for it).
            if (!var_slot_current(sv.sys_slot, 0)) varstore_system_slot(sv.sys.id, &sv.sys_slot);
            if (!sv.sys_slot.pos) {
              r[m->dst] = 0;  // nothing stored: the row's empty value
              ++m;
              Q5W_NEXT;
            }
            const ExprValue* e = var_slot_value(sv.sys_slot);
            if (value_type(e) == VT_INT) {
              r[m->dst] = value_int(e);
              ++m;
              Q5W_NEXT;
            }
          }
          ExprValue v;
          expr_var_value(context_, sv.ref, &v);
          if (value_type(&v) == VT_INT) {
            r[m->dst] = value_int(&v);
            if (!outside_ran()) return;
            cs = kNoSlot;
            mask = mask_;
            ++m;
            Q5W_NEXT;
          }
          // No integer: the op-by-op runner goes on after the read with its value.
          from = m->pc;
          spill(r, m->depth);
          g.stack[g.top++] = v;
          if (stopped()) return;
          finish_statement(t_.ops[from], static_cast<uint16_t>(m->term + 1));
          pc = from + t_.ops[from].len;
          goto after;
        }
        L_M_CALLF: {
          const FnSite& f = t_.fns[static_cast<size_t>(m->step)];
          if (f.pure_ints) {
            // Integer arguments to a function that runs no outside code: called straight from
            // the registers. A result other than an integer goes on as the general call's does.
            ExprValue a[kMaxTerms];
            for (int i = 0; i < m->b; ++i) set_int_narrow(&a[i], r[m->dst + i]);
            ExprValue out;
            value_init(&out);
            f.fn.handler(m->b, a, &out);
            if (value_type(&out) == VT_INT) {
              r[m->dst] = value_int(&out);
              ++m;
              Q5W_NEXT;
            }
            spill(r, m->depth);
            g.stack[g.top++] = out;
            from = m->pc;
            finish_statement(t_.ops[from], static_cast<uint16_t>(m->term + 1));
            pc = from + t_.ops[from].len;
            goto after;
          }
          spill(r, m->depth + m->b);
          if (!f.direct && !f.external) {
            call_top(context_, m->k, m->b);
          } else {
            // As call_top with the handler and conversions resolved (or the external function
            // called at once): the arguments stay on the stack while the function runs, then the
            // result takes their place.
            ExprValue out;
            value_init(&out);
            if (f.direct)
              sysfn_call_direct(context_, f.fn, m->b, &g.stack[g.top - m->b], &out);
            else
              extfn_call(context_, m->k, m->b, &g.stack[g.top - m->b], &out);
            for (int i = 0; i < m->b; ++i) value_free(&g.stack[--g.top]);
            g.stack[g.top++] = out;
          }
          const ExprValue* v = &g.stack[g.top - 1];
          if (value_type(v) == VT_INT && !g.error) {
            r[m->dst] = value_int(v);
            g.top -= m->depth + 1;
            if (!outside_ran()) return;
            cs = kNoSlot;
            mask = mask_;
            ++m;
            Q5W_NEXT;
          }
          from = m->pc;
          if (stopped()) return;
          finish_statement(t_.ops[from], static_cast<uint16_t>(m->term + 1));
          pc = from + t_.ops[from].len;
          goto after;
        }
        L_M_STS: {
          ExprValue* p;
          if (target(m->dst, &p)) {
            // The target keeps something it must let go of: the general assignment.
            ExprValue v;
            value_set_int(r[0], &v);
            from = m->pc;
            assign_dropped(context_, t_.slots[m->dst].ref, &v);
            pc = from + t_.ops[from].len;
            goto after;
          }
          put(m->dst, p, r[0]);
          ++m;
          Q5W_NEXT;
        }
        L_M_FORTEST: {
          ExprValue* p;
          if ((st = target(m->dst, &p))) goto guard;
          put(m->dst, p, r[m->a]);
          if (compare(m->cmp, r[m->a], r[m->b])) {
            ++m;
            Q5W_NEXT;
          }
          goto jump;
        }
    guard:
      // A guard failed (st set by the op that broke out): the statement's stored ops run, or,
      // once a statement with calls has begun, the op-by-op runner goes on with it.
      from = m->pc;
      if (m->spill) {
        const TOp& op = t_.ops[from];
        spill(r, m->depth);
        finish_statement(op, m->term);
        pc = from + op.len;
      } else {
        pc = fallback(t_.ops[from], from);
      }
    after:
      cs = kNoSlot;
      shape_ = next_shape();
      if (stopped()) return;
      if (store_moved()) forget();
      mask_ = track_global_mask();
      mask = mask_;
      if (!fast_ok()) {
        run_steps(pc, from, false);
        return;
      }
      if (pc <= from && back_edge()) return;
      if (pc >= count) return;
      m = code + entry[pc];
      continue;
    jump:
      if (m->target <= m->pc && back_edge()) return;
      m = code + m->jump;
    }
  }

#undef Q5W_NEXT

  // The register form's other steps: run as the step-by-step runner runs them; the pc reached.
  uint32_t other(const TOp& op, uint32_t pc) {
    int r;
    switch (op.kind) {
      case K_REF: return reference_run(context_, c_, entry_, pc, pc, op.end, marks_);
      case K_APPEND: return append(op) ? pc + op.len : fallback(op, pc);
      case K_IN_STEP: return in_step(op, &r) ? (r ? pc + op.len : op.target) : fallback(op, pc);
      case K_CALL: return call(op) ? pc + op.len : fallback(op, pc);
      case K_STMT: return statement(op) ? pc + op.len : fallback(op, pc);
      default: return fallback(op, pc);
    }
  }

  // Runs the steps one by one from pc (`at`: the pc run last, for counting backward jumps).
  void run_steps(uint32_t pc, uint32_t at, bool first) {
    const uint32_t count = code_op_count(c_);
    while (pc < count) {
      // Every backward jump passes here (the reference runner returns after one).
      if (pc <= at && !first && back_edge()) return;
      at = pc;
      first = false;
      const TOp& op = t_.ops[pc];
      switch (op.kind) {
        case K_REF:
          pc = reference_run(context_, c_, entry_, pc, pc, op.end, marks_);
          if (stopped()) return;
          break;
        case K_JUMP:
          if (op.target <= pc && stopped()) return;
          pc = op.target;
          break;
        case K_ASSIGN_EXPR:
          if (!assign_expr(op)) {
            pc = fallback(op, pc);
            if (stopped()) return;
          } else {
            pc += op.len;
          }
          break;
        case K_CMP_JUMP: {
          int r;
          if (!cmp_jump(op, &r)) {
            pc = fallback(op, pc);
            if (stopped()) return;
          } else {
            pc = r ? pc + op.len : op.target;
          }
          break;
        }
        case K_APPEND:
          if (!append(op)) {
            pc = fallback(op, pc);
            if (stopped()) return;
          } else {
            pc += op.len;
          }
          break;
        case K_IN_STEP: {
          int r;
          if (!in_step(op, &r)) {
            pc = fallback(op, pc);
            if (stopped()) return;
          } else {
            pc = r ? pc + op.len : op.target;
          }
          break;
        }
        case K_STMT:
          if (!statement(op)) pc = fallback(op, pc);
          else pc += op.len;
          if (stopped()) return;
          break;
        case K_CALL:
          if (!call(op)) {
            pc = fallback(op, pc);
          } else {
            pc += op.len;
          }
          if (stopped()) return;
          break;
        case K_FOR_STEP: {
          int r;
          if (!for_step(op, &r)) {
            pc = fallback(op, pc);
            if (stopped()) return;
          } else {
            pc = r ? pc + op.len : op.target;
          }
          break;
        }
      }
    }
  }

  uint32_t fallback(const TOp& op, uint32_t pc) { return reference_run(context_, c_, entry_, pc, pc, pc + op.len, marks_); }

  // The check the reference runner makes before every op.
  bool stopped() {
    if (g.error) return true;
    const EngineRegisters& r = engine_registers();
    if (r.suspended != marks_.suspended || r.presentation_window != marks_.window) {
      set_error(kErrFlowMoved);
      return true;
    }
    return false;
  }

  bool room(const TOp& op) const { return g.top + op.depth <= kEvalStackSize; }

  // Evaluates the terms; false (nothing changed but entries a first read creates, as the stored
  // ops would create them) when a variable cannot be resolved or holds no integer.
  bool eval(const Term* terms, int n, int32_t* out) {
    int32_t st[16];
    int sp = 0;
    for (int i = 0; i < n; ++i) {
      const Term& t = terms[i];
      switch (t.kind) {
        case T_CONST: st[sp++] = t.value; break;
        case T_VAR: {
          const ExprValue* e = slot_value(t_.slots[static_cast<size_t>(t.value)], context_);
          if (!e || !int_of(e, &st[sp])) return false;
          ++sp;
          break;
        }
        case T_ADD:
          --sp;
          st[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(st[sp - 1]) + static_cast<uint32_t>(st[sp]));
          break;
        case T_SUB:
          --sp;
          st[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(st[sp - 1]) - static_cast<uint32_t>(st[sp]));
          break;
        case T_MUL:
          --sp;
          st[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(st[sp - 1]) * static_cast<uint32_t>(st[sp]));
          break;
        case T_ADDK: st[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(st[sp - 1]) + static_cast<uint32_t>(t.value)); break;
        case T_SUBK: st[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(st[sp - 1]) - static_cast<uint32_t>(t.value)); break;
        case T_MULK: st[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(st[sp - 1]) * static_cast<uint32_t>(t.value)); break;
        default: return false;  // only in appends and statements
      }
    }
    *out = st[0];
    return true;
  }

  // The target of a store, resolved after every read (a read may create entries and move it).
  ExprValue* store_target(SlotRef& d) {
    ExprValue* e = slot_value(d, context_);
    return e && owns_nothing(e) ? e : nullptr;
  }

  bool assign_expr(const TOp& op) {
    if (g.no_assign > 0 || !room(op)) return false;
    int32_t v;
    if (!eval(&t_.terms[op.first], op.n_first, &v)) return false;
    SlotRef& d = t_.slots[static_cast<size_t>(op.dest)];
    ExprValue* e = store_target(d);
    if (!e) return false;
    store_int(d, e, v);
    return true;
  }

  bool cmp_jump(const TOp& op, int* r) {
    if (!room(op)) return false;
    int32_t a, b;
    if (!eval(&t_.terms[op.first], op.n_first, &a) || !eval(&t_.terms[op.first + op.n_first], op.n_second, &b))
      return false;
    *r = compare(op.cmp, a, b);
    return true;
  }

  bool for_step(const TOp& op, int* r) {
    if (g.no_assign > 0 || !room(op) || g.top - entry_ < 1) return false;
    const ExprValue* ref = &g.stack[g.top - 1];
    if (value_type(ref) != VT_VARREF) return false;
    const VarRef vr = value_varref(ref);
    const int cls = var_class(vr.id);
    if (cls != kVarUser && cls != kVarRuntime) return false;
    SlotRef& d = t_.slots[static_cast<size_t>(op.dest)];
    if (!same_ref(d.ref, vr)) {
      d.ref = vr;
      d.slot = VarSlot{};
      // A limit that reads the counter must see it stored first: such loops keep the stored ops.
      for (int i = 0; i < op.n_first; ++i) {
        const Term& t = t_.terms[op.first + static_cast<uint32_t>(i)];
        if (t.kind == T_VAR && t_.slots[static_cast<size_t>(t.value)].ref.id == vr.id) d.ref.dynamic |= 0x8000;
      }
    }
    if (d.ref.dynamic & 0x8000) return false;
    const ExprValue* c = slot_value(d, context_);
    int32_t i, limit;
    if (!c || !int_of(c, &i) || !eval(&t_.terms[op.first], op.n_first, &limit)) return false;
    ExprValue* e = store_target(d);
    if (!e) return false;
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(i) + static_cast<uint32_t>(op.step));
    store_int(d, e, next);
    *r = compare(op.cmp, next, limit);
    return true;
  }

  // Appends the pieces' texts to the target's own block when the target keeps a long text there;
  // each piece is cut by the 30,000-character rule as the concatenation would cut it.
  bool append(const TOp& op) {
    if (g.no_assign > 0 || !room(op)) return false;
    SlotRef& d = t_.slots[static_cast<size_t>(op.dest)];
    const ExprValue* e = slot_value(d, context_);
    if (!e || value_type(e) != VT_TEXT || value_text_kind(e) != TS_USERREC) return false;
    const uint32_t size = value_text_size(e);
    if (size < 1 || size - 1 > kMaxTextChars) return false;
    uint32_t room_left = kMaxTextChars - (size - 1);
    buf_.clear();
    for (uint16_t k = 0; k < op.n_first; ++k) {
      const Term& t = t_.terms[op.first + k];
      if (t.kind == T_TEXT) {
        const uint32_t n = t.len < room_left ? t.len : room_left;
        buf_.append(reinterpret_cast<const char*>(t_.bytes.data() + t.value), n);
        room_left -= n;
        continue;
      }
      ExprValue piece;
      if (t.kind == T_CONST) {
        value_set_int(t.value, &piece);
      } else {
        const ExprValue* v = slot_value(t_.slots[static_cast<size_t>(t.value)], context_);
        if (!v) return false;
        const int vt = value_type(v);
        if (!(vt == VT_INT || vt == VT_REAL || (vt == VT_TEXT && value_is_plain(v)))) return false;
        if (value_all_zero(v)) {
          value_set_int(0, &piece);  // never assigned
        } else {
          piece = *v;
        }
      }
      value_convert(&piece, VT_TEXT);
      {
        TextLock text(&piece);
        const uint32_t len = value_text_length(&piece);
        const uint32_t n = len < room_left ? len : room_left;
        buf_.append(text.get(), n);
        room_left -= n;
      }
      value_free(&piece);
    }
    // A piece's first read may have created entries: the target is looked up again.
    if (!slot_value(d, context_) || !var_slot_append(d.slot, buf_.data(), static_cast<uint32_t>(buf_.size()))) return false;
    if (track_global_mask() & (1u << 1)) varchg_mark(d.slot.id);
    return true;
  }

  // One step of an element loop over a linear list held by a variable, when the element is a
  // number or a short text and the loop variable's old value owns nothing.
  bool in_step(const TOp& op, int* found) {
    if (g.no_assign > 0 || !room(op) || g.top - entry_ < 2) return false;
    ExprValue* pos = &g.stack[g.top - 1];
    const ExprValue* ref = &g.stack[g.top - 2];
    if (value_type(pos) != VT_INT || value_type(ref) != VT_VARREF) return false;
    const VarRef vr = value_varref(ref);
    const int cls = var_class(vr.id);
    if (cls != kVarUser && cls != kVarRuntime) return false;
    const ExprValue* lv = slot_value(t_.slots[op.first], context_);
    if (!lv || value_type(lv) != VT_LIST) return false;
    LinearList* list = as_linear_list(list_from_value(lv));
    if (!list) return false;
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(value_int(pos)) + 1u);
    if (next < 1 || next > list->count()) {
      value_set_int(next, pos);
      *found = 0;
      return true;
    }
    const ExprValue* el = &list->elems[static_cast<size_t>(next - 1)];
    const int et = value_type(el);
    if (!(et == VT_INT || et == VT_REAL || (et == VT_TEXT && value_is_plain(el) && !value_is_empty(el)))) return false;
    SlotRef& d = t_.slots[static_cast<size_t>(op.dest)];
    if (!same_ref(d.ref, vr)) {
      d.ref = vr;
      d.slot = VarSlot{};
    }
    ExprValue* e = store_target(d);
    // Resolving the loop variable may have created entries; the list's slot must still be current
    // (its entry holds the same list either way).
    if (!e) return false;
    value_set_int(next, pos);
    *e = *el;
    if (track_global_mask() & (1u << 1)) varchg_mark(d.slot.id);
    *found = 1;
    return true;
  }

  // A call statement: the arguments pushed as the stored ops push them, the function called,
  // the arguments and the result released.
  // AddLinear(l, v) with l a variable holding a linear list and v an integer or a variable holding
  // a value that owns nothing: the value added as the handler adds it (sorted into a sorted list,
  // else at the end); false (nothing done) otherwise.
  bool list_add(const TOp& op) {
    const Term* a = &t_.terms[op.first];
    if (a[0].kind != T_VAR || (a[1].kind != T_VAR && a[1].kind != T_CONST)) return false;
    const ExprValue* lv = slot_fast(static_cast<uint16_t>(a[0].value));
    if (!lv || value_type(lv) != VT_LIST) return false;
    LinearList* l = as_linear_list(list_from_value(lv));
    if (!l) return false;
    ExprValue v;
    if (a[1].kind == T_CONST) {
      value_set_int(a[1].value, &v);
    } else {
      const ExprValue* e = slot_fast(static_cast<uint16_t>(a[1].value));
      // Resolving the value's slot may have moved the store: the list is looked up again.
      if (!e || !value_is_plain(e) || vp_[a[0].value] != lv) return false;
      if (value_all_zero(e))
        value_set_int(0, &v);
      else
        v = *e;
    }
    if (l->sort_state == 0 && l->elems.size() < static_cast<size_t>(kListMaxElements)) {
      // An unsorted list takes the value at its end, as its handler's append of a plain value does.
      l->elems.push_back(v);
      if (l->link_owners && l->number) list_notify_changed(l->number);
      return true;
    }
    (void)l->add_sorted(&v);
    return true;
  }

  bool call(const TOp& op) { return (t_.fns[op.fn].list_add && !g.error && list_add(op)) || call_frame(op); }

  // The call through the calling frame: false (nothing done but first reads) when an argument
  // cannot be read or the stack has no room.
  bool call_frame(const TOp& op) {
    const int n = op.n_first;
    if (g.top + n > kEvalStackSize || g.top - entry_ < 0) return false;
    const int base = g.top;
    uint32_t borrowed = 0;
    for (int k = 0; k < n; ++k) {
      const Term& t = t_.terms[op.first + static_cast<uint32_t>(k)];
      ExprValue* v = &g.stack[g.top];
      if (t.kind == T_CONST) {
        value_set_int(t.value, v);
      } else if (t.kind == T_TEXT) {
        value_set_borrowed(v, reinterpret_cast<const char*>(c_.base + t.value), t.len);
      } else {
        const ExprValue* e = slot_fast(static_cast<uint16_t>(t.value));
        if (!e) {
          while (g.top > base) value_free(&g.stack[--g.top]);
          return false;
        }
        if (value_all_zero(e)) {
          value_set_int(0, v);
        } else if (t.len && value_is_container(e)) {
          *v = *e;  // the store's record, no reference taken (see the translation of calls)
          borrowed |= 1u << k;
        } else if ((value_type(e) == VT_TEXT && value_text_kind(e) == TS_USERREC) || value_is_container(e)) {
          // A view of the store's own text or container becomes a value of its own, as a read does.
          if (value_copy(v, e)) {
            value_init(v);
            set_error(kExprOutOfMemory);
          }
        } else {
          *v = *e;
        }
      }
      ++g.top;
    }
    ExprValue kept[kMaxTerms];
    for (int k = 0; k < n; ++k)
      if (borrowed & (1u << k)) kept[k] = g.stack[base + k];
    auto drop_args = [&] {
      while (g.top > base) {
        --g.top;
        const int k = g.top - base;
        // A record the call took as it stood was never the call's to release.
        if ((borrowed & (1u << k)) && value_same_record(&g.stack[g.top], &kept[k])) continue;
        value_free(&g.stack[g.top]);
      }
    };
    if (g.error) {  // the run stops here, as it would before the call
      drop_args();
      return true;
    }
    ExprValue out;
    value_init(&out);
    const FnSite& f = t_.fns[op.fn];
    if (f.direct)
      sysfn_call_direct(context_, f.fn, n, &g.stack[base], &out);
    else if (fn_id_kind(op.step) == 2)
      sysfn_call_by_id(context_, op.step, n, &g.stack[base], &out);
    else if (fn_id_kind(op.step) == 1)
      extfn_call(context_, op.step, n, &g.stack[base], &out);
    drop_args();
    value_free(&out);
    return true;
  }

  // A variable's value pushed as a read gives it: from its resolved slot, else by the general read.
  void push_var(SlotRef& s) {
    ExprValue* v = &g.stack[g.top++];
    const ExprValue* e = slot_value(s, context_);
    if (!e) {
      expr_var_value(context_, s.ref, v);
    } else if (value_all_zero(e)) {
      value_set_int(0, v);
    } else {
      *v = *e;
      own_stored_view(v);
    }
  }

  // `x := <expression>` run op by op on the stack as the stored ops run, with variables read
  // from their slots and integer operators inline; the run stops where outside code (a system
  // variable's read, a call) moved the flow or an error was set. False (nothing done) only when
  // assignments are refused or the stack has no room.
  bool statement(const TOp& op) {
    if (g.no_assign > 0 || !room(op)) return false;
    finish_statement(op, 0);
    return true;
  }

  // Runs the statement's terms from `from` on (the stack holding the values of those before)
  // and its assignment; an error or a moved flow ends it where it happens.
  void finish_statement(const TOp& op, uint16_t from) {
    for (uint16_t k = from; k < op.n_first; ++k) {
      const Term& t = t_.terms[op.first + k];
      switch (t.kind) {
        case T_CONST: value_set_int(t.value, &g.stack[g.top++]); break;
        case T_REAL: {
          const uint8_t* p = c_.base + t.value;
          value_set_real(le::u32(p), le::u32(p + 4), &g.stack[g.top++]);
          break;
        }
        case T_TEXT: value_set_borrowed(&g.stack[g.top++], reinterpret_cast<const char*>(c_.base + t.value), t.len); break;
        case T_VAR:
          push_var(t_.slots[static_cast<size_t>(t.value)]);
          if (g.error) return;
          break;
        case T_SYSVAR:
          expr_var_value(context_, t_.slots[static_cast<size_t>(t.value)].ref, &g.stack[g.top++]);
          if (stopped()) return;
          break;
        case T_BIN: {
          ExprValue* l = &g.stack[g.top - 2];
          const ExprValue* r = &g.stack[g.top - 1];
          if (value_type(l) == VT_INT && value_type(r) == VT_INT && (t.value == TK_PLUS || t.value == TK_MINUS || t.value == TK_MUL)) {
            const uint32_t a = static_cast<uint32_t>(value_int(l)), b = static_cast<uint32_t>(value_int(r));
            const uint32_t x = t.value == TK_PLUS ? a + b : t.value == TK_MINUS ? a - b : a * b;
            --g.top;
            value_set_int(static_cast<int32_t>(x), l);
          } else {
            binary_general(t.value);
            if (g.error) return;
          }
          break;
        }
        case T_CALLFN:
          call_top(context_, t.value, static_cast<int>(t.len));
          if (stopped()) return;
          break;
        default: break;
      }
    }
    ExprValue v = g.stack[--g.top];
    SlotRef& d = t_.slots[static_cast<size_t>(op.dest)];
    const int vt = value_type(&v), cls = var_class(d.ref.id);
    if ((vt == VT_INT || vt == VT_REAL) && (cls == kVarUser || cls == kVarRuntime)) {
      if (ExprValue* e = store_target(d)) {
        *e = v;
        if (track_global_mask() & (1u << 1)) varchg_mark(d.slot.id);
        return;
      }
    }
    assign_dropped(context_, d.ref, &v);
    return;
  }

  static int compare(int cmp, int32_t x, int32_t y) {
    switch (cmp) {
      case TK_EQ: return x == y;
      case TK_GT: return x > y;
      case TK_LT: return x < y;
      case TK_LE: return x <= y;
      case TK_GE: return x >= y;
      default: return x != y;
    }
  }

  int32_t context_;
  const CodeView& c_;
  int entry_;
  RunMarks& marks_;
  Translated& t_;
  std::string buf_;
  ExprValue** vp_ = nullptr;  // resolved slot addresses (null: not resolved since the store last moved)
  uint32_t seen_epoch_ = 0, seen_world_ = 0;
  uint32_t mask_ = 0;  // the watch mask, read again after outside code ran
  uint32_t loops_ = 0;
  // Changes whenever stored ops may have changed the stack (see counter_ref); never one another
  // run (a nested one included) has used.
  static uint32_t next_shape() {
    static uint32_t shapes = 0;
    if (++shapes == 0) shapes = 1;
    return shapes;
  }
  uint32_t shape_ = next_shape();
};

}  // namespace

bool translated_run(int32_t context, const CodeView& c, int entry, RunMarks& marks) {
  if (!g.translate || g.step_limit || g.error) return false;
  std::shared_ptr<Translated> t = translation_of(c);
  if (!t || !t->loops) return false;
  resolve_outside(*t);
  marks.sound = t->sound ? 1 : 0;
  Runner(context, c, entry, marks, *t).run();
  return true;
}

}  // namespace interp

void expr_set_translation(int on) { interp::g.translate = on != 0; }
void expr_set_loop_limit(uint32_t back_edges) { interp::g.loop_limit = back_edges; }
int expr_translation() { return interp::g.translate ? 1 : 0; }
