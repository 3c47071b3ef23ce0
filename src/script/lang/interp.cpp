// The stack interpreter: one dispatch loop over the op table of expr.h, on one shared stack of
// 40 values.
//
// Invariants: every evaluation removes everything it pushed above its entry top before it
// returns; a push beyond 40 values sets error 10 and writes into a scratch slot that is never
// read; every pool operand and jump target is checked against the block before it is used (a
// bad one is error 5000); nothing is allocated per op except the values the ops make.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/locale.h"
#include "foundation/services.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/functions/extfn.h"
#include "script/functions/sysfn.h"
#include "script/vars/vars.h"
#include "script/lang/interp_internal.h"

namespace interp {
EvalState g;
}  // namespace interp

using interp::g;
using interp::set_error;

namespace {

// The scratch slot absorbs writes that have no stack slot; whatever was left in it is released
// before it is handed out again.
inline void reset_scratch() {
  value_free(&g.scratch);
  value_init(&g.scratch);
}

inline ExprValue* push() {
  if (g.top >= kEvalStackSize) {
    set_error(kExprTooComplex);
    reset_scratch();
    return &g.scratch;
  }
  ExprValue* v = &g.stack[g.top++];
  value_init(v);
  return v;
}
inline ExprValue* pop() {
  if (g.top == 0) {
    reset_scratch();
    return &g.scratch;
  }
  return &g.stack[--g.top];
}
inline ExprValue* top() {
  if (g.top == 0) {
    set_error(kErrStackUnderflow);
    reset_scratch();
    return &g.scratch;
  }
  return &g.stack[g.top - 1];
}
void unwind(int entry) {
  while (g.top > entry) value_free(&g.stack[--g.top]);
  reset_scratch();
}

void oom() { set_error(kExprOutOfMemory); }

// A signed 16-bit word of the op stream (little-endian), in one load where the host allows it.
inline int op_word(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t w;
    std::memcpy(&w, p, 2);
    return w;
  } else {
    return le::i16(p);
  }
}

// ---- operators ---------------------------------------------------------------------------------
bool is_real(const ExprValue* v) { return value_type(v) == VT_REAL; }
double as_double(const ExprValue* v) { return is_real(v) ? value_real(v) : static_cast<double>(value_int(v)); }

void arith_scalar(int op, ExprValue* left, ExprValue* right) {
  value_convert(right, VT_NUMBER);
  value_convert(left, VT_NUMBER);
  bool real = is_real(left) || is_real(right) || op == TK_DIV || op == TK_POW;
  if (real) {
    double a = as_double(left), b = as_double(right), r;
    switch (op) {
      case TK_MUL: r = a * b; break;
      case TK_DIV: r = b == 0.0 ? HUGE_VAL : a / b; break;
      case TK_PLUS: r = a + b; break;
      case TK_MINUS: r = a - b; break;
      case TK_POW: r = std::pow(a, b); break;
      default: set_error(kErrInvalidOperator); return;
    }
    value_set_double(r, left);
  } else {
    uint32_t a = static_cast<uint32_t>(value_int(left)), b = static_cast<uint32_t>(value_int(right)), r;
    switch (op) {
      case TK_MUL: r = a * b; break;
      case TK_PLUS: r = a + b; break;
      case TK_MINUS: r = a - b; break;
      default: set_error(kErrInvalidOperator); return;
    }
    value_set_int(static_cast<int32_t>(r), left);
  }
}

void concat_scalar(ExprValue* left, ExprValue* right) {
  value_convert(left, VT_TEXT);
  value_convert(right, VT_TEXT);
  uint32_t ll = value_text_length(left);
  uint32_t rl = value_text_length(right);
  if (ll > kMaxTextChars) ll = kMaxTextChars;
  if (ll + rl > kMaxTextChars) rl = kMaxTextChars - ll;
  uint32_t n = ll + rl;
  if (n + 1 <= 8) {
    char buf[8];
    {
      TextLock a(left);
      std::memcpy(buf, a.get(), ll);
    }
    {
      TextLock b(right);
      std::memcpy(buf + ll, b.get(), rl);
    }
    value_free(left);
    value_set_text_n(left, buf, n);
    return;
  }
  MemHandle h{};
  const bool fresh = !(value_text_kind(left) == TS_HANDLE && mem_resize_handle(value_text_handle(left), n + 1, kMemMoveable));
  if (!fresh) {
    h = value_text_handle(left);
  } else {
    h = mem_alloc_handle(n + 1, kMemMoveable);
    if (!h) {
      oom();
      return;
    }
    {
      MemLock dst(h);
      TextLock a(left);
      if (!dst.get()) {
        mem_free_handle(h);
        oom();
        return;
      }
      std::memcpy(dst.get(), a.get(), ll);
    }
    value_free(left);
  }
  {
    MemLock dst(h);
    char* p = static_cast<char*>(dst.get());
    if (!p) {
      // A block that cannot be had: a new one is given back (the left was already released),
      // the left's own resized block stays the left's.
      if (fresh) {
        mem_free_handle(h);
        value_init(left);
      }
      oom();
      return;
    }
    TextLock b(right);
    std::memcpy(p + ll, b.get(), rl);
    p[n] = 0;
  }
  value_set_handle_text(left, h, n + 1);
}

void unary_scalar(int op, ExprValue* v) {
  if (op == TK_MINUS) {
    if (value_type(v) == VT_TEXT || value_type(v) == VT_SYMBOL) value_convert(v, VT_NUMBER);
    if (value_type(v) == VT_REAL)
      value_set_double(-value_real(v), v);
    else if (value_type(v) == VT_INT)
      value_set_int(static_cast<int32_t>(0u - static_cast<uint32_t>(value_int(v))), v);
    else {
      value_convert(v, VT_NUMBER);
      unary_scalar(op, v);
    }
  } else if (op == TK_NOT) {
    value_set_int(value_truth(v) ? 0 : 1, v);
  } else if (op != TK_PLUS) {
    set_error(kErrInvalidOperator);
  }
}

void operate(int kind, int op, ExprValue* left, ExprValue* right, int depth);

// Element-wise: the result is a new container of the left's type (the right's when the left is
// no container); for property lists the operation works on the values.
void elementwise(int kind, int op, ExprValue* left, ExprValue* right, int depth) {
  const ExprValue* shape = value_is_container(left) ? left : right;
  ValueObject* so = list_from_value(shape);
  ExprValue result;
  int type = value_type(shape);
  if (!so || depth > 100) {
    value_free(left);
    if (right) value_free(right);
    value_init(left);
    return;
  }
  ValueObject* ro = list_value_new(type, 0, nullptr, &result);
  if (!ro) {
    oom();
    return;
  }
  auto* sp = dynamic_cast<PropList*>(so);
  auto* rp = dynamic_cast<PropList*>(ro);
  int n = so->count();
  if (sp && rp) {
    ExprValue empty;
    value_init(&empty);
    for (int i = 1; i <= n; ++i) {
      ExprValue prop;
      value_init(&prop);
      sp->props.get_at(i, &prop);
      proplist_append(rp, &empty, &prop);
      value_free(&prop);
    }
  }
  auto element = [](const ExprValue* c, int i, ExprValue* out) -> bool {
    value_init(out);
    ValueObject* o = list_from_value(c);
    if (!o) return false;
    if (PropList* p = as_prop_list(o)) return p->values.get_at(i, out) == 0;
    return o->get_at(i, out) == 0;
  };
  bool lc = value_is_container(left), rc = right && value_is_container(right);
  int rn = rc ? list_value_count(right) : 0;
  for (int i = 1; i <= n; ++i) {
    ExprValue a, b;
    if (lc) {
      element(left, i, &a);
    } else if (value_copy(&a, left)) {
      oom();
      break;
    }
    if (rc && i > rn) {
      // Beyond a shorter right container the left element stays as it is.
    } else if (right) {
      if (rc)
        element(right, i, &b);
      else if (value_copy(&b, right)) {
        value_free(&a);
        oom();
        break;
      }
      operate(kind, op, &a, &b, depth + 1);
    } else {
      operate(kind, op, &a, nullptr, depth + 1);
    }
    if (rp)
      rp->values.set_at(i, &a);
    else
      ro->set_at(i, &a);
    value_free(&a);
  }
  value_free(left);
  if (right) value_free(right);
  *left = result;
}

// kind 0 unary (right is null), 1 binary. The result replaces left; right is released.
void operate(int kind, int op, ExprValue* left, ExprValue* right, int depth) {
  if (value_is_container(left) || (right && value_is_container(right))) {
    elementwise(kind, op, left, right, depth);
    return;
  }
  if (kind == 0) {
    unary_scalar(op, left);
    return;
  }
  if (op == TK_CONCAT)
    concat_scalar(left, right);
  else
    arith_scalar(op, left, right);
  value_free(right);
}

// The order of two operands of a comparison: negative, 0 or positive.
int compare_order(const ExprValue* l, const ExprValue* r) {
  int c = 0;
  bool lc = value_is_container(l), rc = value_is_container(r);
  if (lc || rc) {
    auto cls = [](const ExprValue* v) {
      int t = value_type(v);
      return !value_is_container_type(t) ? 0 : (t == VT_PROPLIST || t == VT_EVENT) ? 2 : 1;
    };
    int a = cls(l), b = cls(r);
    if (a != b) {
      c = a < b ? -1 : 1;
    } else {
      int x = list_value_count(l), y = list_value_count(r);
      if (x != y) {
        c = x < y ? -1 : 1;
      } else {
        std::string ta, tb;
        TextFormArgs args{1, 0, 0, 0};
        if (!list_value_text(l, &ta, args) || !list_value_text(r, &tb, args))
          c = -1;
        else
          c = text_order(ta.c_str(), tb.c_str());
      }
    }
  } else if ((value_type(l) == VT_TEXT && value_type(r) == VT_TEXT) || value_type(l) == VT_SYMBOL || value_type(r) == VT_SYMBOL) {
    ExprValue a, b;
    if (value_copy(&a, l) || value_copy(&b, r)) {
      oom();
      return 0;
    }
    value_convert(&a, VT_TEXT);
    value_convert(&b, VT_TEXT);
    c = value_text_compare(&a, &b);
    value_free(&a);
    value_free(&b);
  } else {
    ExprValue a, b;
    if (value_copy(&a, l) || value_copy(&b, r)) {
      oom();
      return 0;
    }
    value_convert(&a, VT_NUMBER);
    value_convert(&b, VT_NUMBER);
    if (is_real(&a) || is_real(&b)) {
      double d = as_double(&a) - as_double(&b);
      c = d > 0 ? 1 : d < 0 ? -1 : 0;
    } else {
      int32_t x = value_int(&a), y = value_int(&b);
      c = (x > y) - (x < y);
    }
    value_free(&a);
    value_free(&b);
  }
  return c;
}

// The comparison of two integers by operator code; other codes are error -3 and give 0.
inline int compare_ints(int op, int32_t x, int32_t y) {
  switch (op) {
    case TK_EQ: return x == y;
    case TK_GT: return x > y;
    case TK_LT: return x < y;
    case TK_LE: return x <= y;
    case TK_GE: return x >= y;
    case TK_NE: return x != y;
    default: set_error(kErrInvalidOperator); return 0;
  }
}

// value_truth with the integer case inline (the value becomes the integer truth in place).
inline int truth(ExprValue* v) {
  if (value_type(v) == VT_INT) {
    const int t = value_int(v) != 0;
    value_set_int(t, v);
    return t;
  }
  return value_truth(v);
}

int compare_values(int op, const ExprValue* l, const ExprValue* r) {
  int c;
  if (value_type(l) == VT_INT && value_type(r) == VT_INT) {
    int32_t x = value_int(l), y = value_int(r);
    c = (x > y) - (x < y);
  } else {
    c = compare_order(l, r);
  }
  switch (op) {
    case TK_EQ: return c == 0;
    case TK_GT: return c > 0;
    case TK_LT: return c < 0;
    case TK_LE: return c <= 0;
    case TK_GE: return c >= 0;
    case TK_NE: return c != 0;
    default: set_error(kErrInvalidOperator); return 0;
  }
}

// ---- variables ---------------------------------------------------------------------------------
using interp::ref_icon;

void own_view(ExprValue* v) {
  if ((value_type(v) == VT_TEXT && value_text_kind(v) == TS_USERREC) || value_is_container(v)) {
    ExprValue c;
    if (value_copy(&c, v)) {
      oom();
      value_init(v);
      return;
    }
    *v = c;
  }
}

void assign_var(int32_t context, const VarRef& r, int32_t icon, ExprValue* v) {
  if (g.no_assign > 0) {
    set_error(kExprBadAssignment);
    return;
  }
  // The store takes the value over in store form; the stack keeps its own copy. When nothing was
  // stored the value stays the stack's alone.
  if (var_set(context, r.id, icon, v)) own_view(v);
}

// As assign_var for a value nobody reads afterwards: the slot is left holding nothing (a value
// the store took over is only a view of it; one it did not take stays the slot's to release).
void assign_var_drop(int32_t context, const VarRef& r, int32_t icon, ExprValue* v) {
  if (g.no_assign > 0) {
    set_error(kExprBadAssignment);
  } else if (var_set(context, r.id, icon, v)) {
    value_init(v);
    return;
  }
  value_free(v);
  value_init(v);
}

void deref(ExprValue* v) {
  if (value_type(v) != VT_VARREF) return;
  VarRef r = value_varref(v);
  value_init(v);
  expr_var_value(g.context, r, v);
}

void fetch(ExprValue* c, ExprValue* index) {
  deref(c);
  ExprValue out;
  value_init(&out);
  int t = value_type(c);
  if (t == VT_LIST || t == VT_RECT || t == VT_POINT) {
    value_convert(index, VT_INT);
    list_value_get_at(c, value_int(index), &out);
  } else if (t == VT_PROPLIST || t == VT_EVENT) {
    proplist_value_get(c, index, &out);
  } else {
    value_free(index);
    return;
  }
  value_free(c);
  value_free(index);
  *c = out;
}

void store(ExprValue* c, ExprValue* index, ExprValue* v) {
  if (g.no_assign > 0) {
    // Where assignments are refused, an element of a list is no more assignable than a variable.
    set_error(kExprBadAssignment);
    value_free(index);
    value_free(c);
    *c = *v;
    return;
  }
  deref(c);
  int t = value_type(c);
  if (t == VT_LIST || t == VT_RECT || t == VT_POINT) {
    value_convert(index, VT_INT);
    list_value_set_at(c, value_int(index), v);
  } else if (t == VT_PROPLIST || t == VT_EVENT) {
    proplist_value_set(c, index, v);
  }
  value_free(index);
  value_free(c);
  *c = *v;
}

// The element at a 1-based position of a loop's list (the value at that position of a property
// list); false when there is none.
bool element_at(const ExprValue* list, ExprValue* pos, ExprValue* out) {
  value_init(out);
  value_convert(pos, VT_INT);
  ValueObject* o = list_from_value(list);
  if (!o) return false;
  if (PropList* p = as_prop_list(o)) return p->values.get_at(value_int(pos), out) == 0;
  return o->get_at(value_int(pos), out) == 0;
}

// Where a variable "@" an icon chosen at run time is read: the icon, the variable id (looked up
// again by name when the icon lies in another file) and the context to read it with.
struct AtTarget {
  int32_t icon;
  int id;
  int32_t context;
};

bool resolve_at(int32_t context, int id, ExprValue* v, AtTarget* t) {
  const bool in_library = script_icon_in_library(context);
  const int32_t link = in_library ? expr_context_icon() : 0;
  // An icon of the linking icon's file: the linking icon stands for the context; another icon
  // reads the user variable of the same name in that file.
  auto via_link = [&](int32_t icon) -> bool {
    if (icon == link) {
      *t = AtTarget{context, id, context};
      return true;
    }
    char name[64];
    if (!var_name(context, id, name, sizeof name)) return false;
    int other = var_id_by_name(icon, name);
    if (var_class(other) != kVarUser) return false;
    *t = AtTarget{icon, other, icon & ~0xFFFF};
    return true;
  };
  if (value_type(v) == VT_TEXT) {
    TextLock title(v);
    if (!*title.get()) return false;
    int32_t icon = 0;
    if (link) {
      if (expr_icon_by_title(link >> 16, title.get(), &icon)) return false;
      return via_link(icon);
    }
    if (expr_icon_by_title(context >> 16, title.get(), &icon)) return false;
    *t = AtTarget{icon, id, context};
    return true;
  }
  ExprValue c;
  if (value_copy(&c, v)) return false;
  value_convert(&c, VT_INT);
  int32_t icon = value_int(&c);
  if (!script_icon_valid(icon)) return false;
  if (in_library) {
    if (!script_icon_in_library(icon)) return link ? via_link(icon) : false;
    if (icon != context) return false;
  } else if ((icon >> 16) != (context >> 16)) {
    return false;
  }
  *t = AtTarget{icon, id, context};
  return true;
}

}  // namespace

void interp::binary_general(int op) {
  ExprValue right = *pop();
  operate(1, op, top(), &right, 0);
}

void interp::call_top(int32_t context, int id, int n) {
  ExprValue out;
  value_init(&out);
  ExprValue* args = &g.stack[g.top - n];
  const int kind = fn_id_kind(id);
  if (kind == 2)
    sysfn_call_by_id(context, id, n, args, &out);
  else if (kind == 1)
    extfn_call(context, id, n, args, &out);
  for (int i = 0; i < n; ++i) value_free(pop());
  *push() = out;
}

void interp::assign_dropped(int32_t context, const VarRef& r, ExprValue* v) {
  assign_var_drop(context, r, ref_icon(context, r), v);
}

void interp::own_stored_view(ExprValue* v) { own_view(v); }

int32_t expr_current_context() { return g.context; }
int expr_eval_error() { return g.error; }
void expr_set_eval_error(int code) { set_error(code); }
void expr_set_step_limit(uint32_t ops) { g.step_limit = ops; }
ExprValue* expr_stack_push() { return push(); }
ExprValue* expr_stack_pop() { return pop(); }
ExprValue* expr_stack_top() { return top(); }
int expr_stack_depth() { return g.top; }

int expr_var_value(int32_t context, const VarRef& r, ExprValue* out) {
  value_init(out);
  int rc = var_get(context, r.id, ref_icon(context, r), out);
  own_view(out);
  return rc;
}

namespace {

// The reference loop over [lo, hi). kSound: the block's literals and jump targets were checked
// once up front (code_operands_sound), so the ops use them without checking each again.
template <bool kSound>
uint32_t run_ops(int32_t context, const CodeView& c, int entry, uint32_t pc, uint32_t lo, uint32_t hi,
                 interp::RunMarks& marks) {
  {
    const int suspended = marks.suspended;
    const uint32_t window = marks.window;
    const uint32_t count = code_op_count(c);
    const uint8_t* base = c.base;
    // A pool literal of n bytes at the operand; null (and error 5000) when outside the pool.
    auto literal = [&](int operand, [[maybe_unused]] uint32_t n) -> const uint8_t* {
      if constexpr (!kSound) {
        if (operand < 6 || static_cast<uint32_t>(operand) + n > c.op_start) {
          set_error(err_damaged());
          return nullptr;
        }
      }
      return base + operand;
    };
    auto text_literal = [&](int operand, uint32_t* len) -> const char* {
      if constexpr (kSound) {
        // A NUL follows it inside the pool.
        const char* t = reinterpret_cast<const char*>(base + operand);
        *len = static_cast<uint32_t>(std::strlen(t));
        return t;
      }
      int n = code_literal_size(c, OP_PUSH_TEXT, operand);
      if (n < 0) {
        set_error(err_damaged());
        return nullptr;
      }
      *len = static_cast<uint32_t>(n - 1);
      return reinterpret_cast<const char*>(base + operand);
    };
    auto varref = [&](int operand, VarRef* r) -> bool {
      const uint8_t* p = literal(operand, 6);
      if (!p) return false;
      *r = VarRef{le::u16(p), le::u16(p + 2), le::u16(p + 4)};
      return true;
    };
    auto jump = [&](int operand) {
      if constexpr (kSound) {
        pc = static_cast<uint32_t>(operand);
      } else {
        if (operand < 0 || static_cast<uint32_t>(operand) > count)
          set_error(err_damaged());
        else
          pc = static_cast<uint32_t>(operand);
      }
    };
    // The ops run are those from lo up to hi and the op count, in one unsigned test.
    const uint32_t end = hi < count ? hi : count;
    const uint32_t span = end > lo ? end - lo : 0;
    const uint8_t* const ops = base + c.op_start;
    const uint32_t limit = g.step_limit;
    // The engine's registers, looked up again after every call (outside code may install
    // another engine).
    const EngineRegisters* regs = &engine_registers();
    int64_t last = -1;  // the op run last (none yet)
    while (true) {
      // One test for the three reasons to stop before an op: an error, and either piece of the
      // engine's state differing from what it was when the run began.
      if ((static_cast<uint32_t>(g.error) | static_cast<uint32_t>(regs->suspended ^ suspended) |
           (regs->presentation_window ^ window)) != 0) {
        if (!g.error) set_error(kErrFlowMoved);
        break;
      }
      if (pc - lo >= span || (marks.stop_at_back_edge && static_cast<int64_t>(pc) <= last)) break;
      if (limit && ++marks.steps > limit) {
        set_error(kExprInternal);
        break;
      }
      const uint8_t* o = ops + pc * 4;
      const int op = op_word(o);
      const int operand = op_word(o + 2);
      last = pc;
      ++pc;
      switch (op) {
        case OP_END: pc = count; break;
        case OP_PUSH_REAL:
          if (const uint8_t* p = literal(operand, 8)) {
            ExprValue* v = push();
            value_set_real(le::u32(p), le::u32(p + 4), v);
          }
          break;
        case OP_PUSH_TEXT:
        case OP_PUSH_TEXT_HIGH:
        case OP_PUSH_TEXT_MAPPED: {
          uint32_t len;
          if (const char* t = text_literal(operand, &len)) value_set_borrowed(push(), t, len);
          break;
        }
        case OP_PUSH_SMALL: value_set_int(operand, push()); break;
        case OP_PUSH_INT:
          if (const uint8_t* p = literal(operand, 4)) value_set_int(le::i32(p), push());
          break;
        case OP_PUSH_VAR: {
          VarRef r;
          if (varref(operand, &r)) expr_var_value(context, r, push());
          break;
        }
        case OP_PUSH_REF: {
          VarRef r;
          if (varref(operand, &r)) value_set_varref(r, push());
          break;
        }
        case OP_ASSIGN_VAR: {
          VarRef r;
          if (varref(operand, &r)) assign_var(context, r, ref_icon(context, r), top());
          break;
        }
        case OP_UNARY: operate(0, operand, top(), nullptr, 0); break;
        case OP_BINARY: {
          if (g.top - entry < 2) {
            set_error(kErrStackUnderflow);
            break;
          }
          ExprValue* l = &g.stack[g.top - 2];
          const ExprValue* rv = &g.stack[g.top - 1];
          if (value_type(l) == VT_INT && value_type(rv) == VT_INT && (operand == TK_PLUS || operand == TK_MINUS || operand == TK_MUL)) {
            // Two integers: 32-bit arithmetic that wraps, as the general path does.
            uint32_t a = static_cast<uint32_t>(value_int(l)), b = static_cast<uint32_t>(value_int(rv));
            uint32_t r = operand == TK_PLUS ? a + b : operand == TK_MINUS ? a - b : a * b;
            --g.top;
            value_set_int(static_cast<int32_t>(r), l);
            break;
          }
          interp::binary_general(operand);
          break;
        }
        case OP_COMPARE: {
          if (g.top - entry < 2) {
            set_error(kErrStackUnderflow);
            break;
          }
          ExprValue* rv = &g.stack[g.top - 1];
          const ExprValue* l = &g.stack[g.top - 2];
          if (value_type(l) == VT_INT && value_type(rv) == VT_INT) {
            const int32_t x = value_int(l), y = value_int(rv);
            const int r = compare_ints(operand, x, y);
            // The usual "compare, replace the kept left, jump when false" runs as one step when
            // nothing between its ops could notice: no error is set, nothing outside the
            // interpreter runs (the engine's state stays as the last check saw it), both
            // operands are plain integers and no op count is kept.
            if (!g.error && !limit && pc + 1 < count && op_word(ops + pc * 4) == OP_REPLACE &&
                op_word(ops + (pc + 1) * 4) == OP_JUMP_FALSE) {
              const int target = op_word(ops + (pc + 1) * 4 + 2);
              g.top -= 2;
              pc += 2;
              if (!r) jump(target);
              break;
            }
            // Otherwise the result takes the right operand's slot, as pop and push would.
            value_set_int(r, rv);
            break;
          }
          ExprValue right = *pop();
          int r = compare_values(operand, top(), &right);
          value_free(&right);
          value_set_int(r, push());
          break;
        }
        case OP_CALL: {
          const uint8_t* p = literal(operand, 4);
          if (!p) break;
          int n = le::u16(p), id = le::u16(p + 2);
          if (n > g.top - entry) {
            set_error(kErrStackUnderflow);
            break;
          }
          interp::call_top(context, id, n);
          regs = &engine_registers();
          break;
        }
        case OP_REPLACE: {
          ExprValue v = *pop();
          ExprValue* t = top();
          value_free(t);
          *t = v;
          break;
        }
        case OP_AND:
          if (truth(top()))
            value_free(pop());
          else
            jump(operand);
          break;
        case OP_OR:
          if (truth(top()))
            jump(operand);
          else
            value_free(pop());
          break;
        case OP_JUMP_FALSE: {
          ExprValue* v = pop();
          if (!truth(v)) jump(operand);
          break;
        }
        case OP_JUMP: jump(operand); break;
        case OP_POP: value_free(pop()); break;
        case OP_PUSH_VAR_AT:
        case OP_PUSH_REF_AT: {
          VarRef r;
          if (!varref(operand, &r)) break;
          ExprValue* t = top();
          AtTarget at;
          bool ok = resolve_at(context, r.id, t, &at);
          value_free(t);
          value_init(t);
          if (!ok) break;  // an icon that cannot be had reads as the empty text
          if (op == OP_PUSH_VAR_AT) {
            var_get(at.context, at.id, at.icon, t);
            own_view(t);
          } else if ((at.icon >> 16) == (context >> 16)) {
            value_set_varref(VarRef{static_cast<uint16_t>(at.id), 0, static_cast<uint16_t>(at.icon & 0xFFFF)}, t);
          }
          break;
        }
        case OP_PUSH_SYMBOL: {
          uint32_t len;
          if (const char* t = text_literal(operand, &len)) value_set_symbol(symbol_from_name(t, 0), push());
          break;
        }
        case OP_NEW_LIST:
        case OP_NEW_PROPLIST: {
          ExprValue* v = push();
          if (v != &g.scratch && !list_value_new(op == OP_NEW_LIST ? VT_LIST : VT_PROPLIST, 0, nullptr, v)) oom();
          break;
        }
        case OP_APPEND: {
          ExprValue v = *pop();
          list_value_append(top(), &v);
          value_free(&v);
          break;
        }
        case OP_ADD_PROP: {
          ExprValue v = *pop();
          ExprValue p = *pop();
          proplist_value_add(top(), &p, &v);
          value_free(&v);
          value_free(&p);
          break;
        }
        case OP_FETCH: {
          ExprValue index = *pop();
          fetch(top(), &index);
          break;
        }
        case OP_STORE: {
          ExprValue v = *pop();
          ExprValue index = *pop();
          store(top(), &index, &v);
          break;
        }
        case OP_ASSIGN: {
          ExprValue v = *pop();
          ExprValue* t = top();
          if (value_type(t) == VT_VARREF) {
            VarRef r = value_varref(t);
            *t = v;
            // A statement's assignment is popped at once: its value need not be owned again.
            if (pc < count && code_op(c, pc) == OP_POP)
              assign_var_drop(context, r, ref_icon(context, r), t);
            else
              assign_var(context, r, ref_icon(context, r), t);
          } else {
            value_free(t);
            *t = v;
          }
          break;
        }
        case OP_STEP_VAR:
        case OP_STEP_ELEMENT: {
          int need = op == OP_STEP_VAR ? 3 : 4;
          if (g.top - entry < need) {
            set_error(kErrStackUnderflow);
            break;
          }
          ExprValue list = *pop();
          ExprValue pos = *pop();
          ExprValue index;
          if (op == OP_STEP_ELEMENT) index = *pop();
          ExprValue e;
          bool found = element_at(&list, &pos, &e);
          value_free(&list);
          value_free(&pos);
          ExprValue* t = top();
          if (found) {
            if (op == OP_STEP_VAR) {
              if (value_type(t) == VT_VARREF) {
                VarRef r = value_varref(t);
                *t = e;
                assign_var_drop(context, r, ref_icon(context, r), t);
              } else {
                value_free(t);
                *t = e;
              }
            } else {
              store(t, &index, &e);
            }
            value_free(t);
            value_set_int(1, t);
          } else {
            if (op == OP_STEP_ELEMENT) value_free(&index);
            value_free(t);
            value_set_int(0, t);
          }
          break;
        }
        case OP_DUP: {
          int n = operand < 0 ? -operand : operand;
          bool deref_refs = operand < 0;
          if (n > g.top - entry) {
            set_error(kErrStackUnderflow);
            break;
          }
          if (g.top + n > kEvalStackSize) {
            set_error(kExprTooComplex);
            break;
          }
          int first = g.top - n;
          for (int i = 0; i < n; ++i) {
            ExprValue* d = push();
            if (value_copy(d, &g.stack[first + i])) oom();
            if (deref_refs) deref(d);
          }
          break;
        }
        default: set_error(kErrInvalidOp); break;
      }
    }
  }
  return pc;
}

}  // namespace

uint32_t interp::reference_run(int32_t context, const CodeView& c, int entry, uint32_t pc, uint32_t lo, uint32_t hi,
                               RunMarks& marks) {
  if (marks.sound < 0) marks.sound = code_operands_sound(c) ? 1 : 0;
  return marks.sound ? run_ops<true>(context, c, entry, pc, lo, hi, marks)
                     : run_ops<false>(context, c, entry, pc, lo, hi, marks);
}

int expr_interpret(int32_t context, const uint8_t* block, uint32_t bytes) {
  static bool hooked = false;
  if (!hooked) {
    value_set_oom_hook(oom);
    // Q5W_INTERP_REFERENCE=1 runs every op through the reference interpreter (the test suite
    // runs both ways).
    if (const char* e = std::getenv("Q5W_INTERP_REFERENCE"); e && *e == '1') g.translate = false;
    hooked = true;
  }
  const int entry = g.top;
  interp::RunMarks marks{engine_registers().suspended, engine_registers().presentation_window, 0};
  CodeView c;
  if (code_view(block, bytes, &c)) {
    set_error(err_damaged());
  } else if (!interp::translated_run(context, c, entry, marks)) {
    interp::reference_run(context, c, entry, 0, 0, code_op_count(c), marks);
  }
  if (g.error) unwind(entry);
  int n = g.top - entry;
  if (n != 1) {
    unwind(entry);
    push();
  }
  return g.error;
}

int expr_assignments_refused() { return g.no_assign > 0 ? 1 : 0; }

int value_eval_code(int32_t context, const uint8_t* block, uint32_t bytes, ExprValue* out, int assign_allowed) {
  int32_t saved_context = g.context;
  int saved_error = g.error;
  g.context = context;
  g.error = 0;
  if (!assign_allowed) ++g.no_assign;
  expr_interpret(context, block, bytes);
  ExprValue* r = pop();
  value_init(out);
  if (value_type(r) == VT_TEXT && value_text_kind(r) == TS_BORROWED) {
    if (value_copy(out, r)) set_error(kExprOutOfMemory);
  } else {
    *out = *r;
  }
  int err = g.error;
  if (err && err != kErrFlowMoved) {
    value_free(out);
    value_init(out);
  }
  if (!assign_allowed) --g.no_assign;
  g.context = saved_context;
  g.error = saved_error;
  if (err == kErrFlowMoved) {
    value_free(out);
    value_init(out);
    return 0;
  }
  return err;
}
