// The parser and code emitter: recursive descent over the token stream, emitting the op stream
// and the literal pool in one pass, with backtracking points (token position, op count).
//
// Precedence, lowest first: assignment (right-associative), logical & | (left, short-circuit),
// comparison (with abbreviated chains), concatenation ^, + -, * /, ** (left-associative), one
// unary prefix, primary. Jumps whose target is not yet known form chains through their operands
// (-1 ends a chain) and are patched when the target is reached.
#include <cstring>
#include <string>
#include <vector>

#include "script/lang/expr.h"
#include "script/lang/scan_internal.h"
#include "script/functions/extfn.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/vars.h"

namespace {

// Read once, when a Parser is constructed, so changing it during a parse has no effect on that
// parse.
int g_calc_icon_flag = 0;

// Every grammar method follows one contract. On entry tok is the first token of its construct, on
// true it is the first token after it, and on false err is set and the ops may be half written.
// Only callers that took a Mark may carry on after a false.
struct Parser {
  // Held by reference, and payload points into it, so the token vector must outlive the parser and
  // stay unchanged.
  const std::vector<uint8_t>& ts;
  int mode;
  int32_t context;
  bool calc_icon;
  // token walker
  uint32_t cur_pos = 0;   // offset of the current token
  uint32_t next_pos = 0;  // offset after it
  int tok = TK_END;
  const uint8_t* payload = nullptr;
  uint32_t payload_len = 0;
  // output
  std::vector<uint8_t> pool;
  std::vector<int32_t> ops;  // op | operand << 16
  int err = 0;
  uint32_t err_pos = 0;
  // loop targets
  int next_target = -1;
  // Index of the newest unpatched exit jump of the innermost loop, -1 while it has none. Together
  // with next_target (-1 outside loops) it is saved and put back around each nested loop.
  int exit_chain = -1;

  Parser(const std::vector<uint8_t>& t, int m, int32_t ctx) : ts(t), mode(m), context(ctx), calc_icon(g_calc_icon_flag != 0) {
    // Reserves the three 16-bit header words that expr_parse fills in last. Because they are part
    // of the pool, pool offsets are also offsets from the start of the finished block.
    pool.assign(6, 0);
  }

  // ---- token walker ----
  // Reads the token at p (white tokens skipped; several line ends count as one).
  void read_at(uint32_t p) {
    bool eol_seen = false;
    uint32_t eol_pos = 0;
    while (true) {
      if (p >= ts.size()) {
        tok = TK_END;
        cur_pos = next_pos = static_cast<uint32_t>(ts.size());
        payload_len = 0;
        break;
      }
      int c = ts[p];
      uint32_t q = p + 1;
      payload = ts.data() + q;
      payload_len = 0;
      if (c == TK_NAME || c == TK_FUNC || c == TK_OLD4) {
        // Fixed-size tokens: a name takes 1 + 6 + 1 = 8 bytes, a function 1 + 2 + 1 = 4, and
        // TK_OLD4 1 + 4 = 5 with no trailing byte.
        uint32_t n = c == TK_NAME ? 6 : c == TK_FUNC ? 2 : 4;
        payload_len = n;
        q += n + (c == TK_OLD4 ? 0 : 1);
      } else if (token_has_text_payload(c)) {
        while (q < ts.size() && ts[q] != c) ++q;
        // Text runs up to the next byte equal to its own token code. With p = 10 and the closing
        // byte at 14, the payload is the 3 bytes 11 to 13 and the next token starts at 15.
        payload_len = q - p - 1;
        ++q;
      }
      // Skipped without touching eol_seen, so line ends with only white between them still merge
      // into one.
      if (c == TK_WHITE || c == TK_WHITE_HIGH || c == TK_WHITE_MAPPED) {
        p = q;
        continue;
      }
      if (c == TK_EOL) {
        // The first line end of the run is the one reported, so a mark taken here re-reads the
        // whole run and yields the same merged token.
        if (!eol_seen) eol_pos = p;
        eol_seen = true;
        p = q;
        continue;
      }
      if (eol_seen) {
        // Report the line end; the next read starts after it.
        tok = TK_EOL;
        cur_pos = eol_pos;
        next_pos = p;
        payload_len = 0;
        return;
      }
      tok = c;
      cur_pos = p;
      next_pos = q;
      return;
    }
    // The stream ended inside a run of line ends. The line end is reported first, and the next
    // advance() then gives TK_END.
    if (eol_seen) {
      tok = TK_EOL;
      cur_pos = eol_pos;
      next_pos = p;
    }
  }
  void advance() { read_at(next_pos); }
  // Looks one token ahead by really advancing and then putting all five walker fields back; a
  // field added to the walker must be saved here too.
  int peek() {
    uint32_t a = cur_pos, b = next_pos;
    int t = tok;
    const uint8_t* pl = payload;
    uint32_t pll = payload_len;
    advance();
    int r = tok;
    cur_pos = a;
    next_pos = b;
    tok = t;
    payload = pl;
    payload_len = pll;
    return r;
  }
  // A backtracking point covers the token position and the op count only. The pool is not cut
  // back, so literals added by an abandoned attempt still count towards the block size, and err
  // must be put back by the caller.
  struct Mark {
    uint32_t pos;
    size_t ops;
  };
  Mark mark() const { return Mark{cur_pos, ops.size()}; }
  void restore(const Mark& m) {
    read_at(m.pos);
    ops.resize(m.ops);
  }

  // ---- errors ----
  bool fail(int code) {
    // The first error wins, so outer methods can report their own code on the way out without
    // hiding the inner one. A caller that wants to replace an error has to clear err first.
    if (!err) {
      err = code;
      err_pos = cur_pos;
    }
    return false;
  }
  bool fail_at(int code, uint32_t at) {
    if (!err) {
      err = code;
      err_pos = at;
    }
    return false;
  }

  // ---- emission ----
  int emit(int op, int operand = 0) {
    ops.push_back(static_cast<int32_t>(static_cast<uint16_t>(op) | (static_cast<uint32_t>(static_cast<uint16_t>(operand)) << 16)));
    return static_cast<int>(ops.size()) - 1;
  }
  int here() const { return static_cast<int>(ops.size()); }
  int op_at(int i) const { return static_cast<int16_t>(ops[i] & 0xFFFF); }
  int operand_at(int i) const { return static_cast<int16_t>(static_cast<uint32_t>(ops[i]) >> 16); }
  void set_operand(int i, int v) { ops[i] = (ops[i] & 0xFFFF) | static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16); }
  // Links a forward jump into a chain through its operand. Jumps emitted at 5 and then 9 give op 5
  // the operand -1, op 9 the operand 5, and a head of 9.
  int chain(int op, int* head) {
    int i = emit(op, *head);
    *head = i;
    return i;
  }
  // Walks the chain, reading each link before overwriting it: patch(9, 20) on the chain 9, 5, -1
  // sends both jumps to op 20. A head of -1 does nothing, so callers need no test for an empty
  // chain.
  void patch(int head, int target) {
    while (head >= 0 && head < here()) {
      int prev = operand_at(head);
      set_operand(head, target);
      head = prev;
    }
  }
  int pool_add(const void* data, uint32_t n) {
    uint32_t off = static_cast<uint32_t>(pool.size());
    const auto* b = static_cast<const uint8_t*>(data);
    pool.insert(pool.end(), b, b + n);
    return static_cast<int>(off);
  }
  // Adds a terminating zero after the text; the offset returned is that of the first character.
  int pool_text(const uint8_t* p, uint32_t n) {
    int off = pool_add(p, n);
    pool.push_back(0);
    return off;
  }

  // ---- grammar ----
  static bool starts_statement(int t) {
    return t == TK_NAME || t == TK_FUNC || t == TK_TEST || t == TK_IF || t == TK_REPEAT || t == TK_EXIT || t == TK_NEXT;
  }

  bool statement_list(bool* any) {
    *any = false;
    if (tok == TK_EOL) advance();
    while (starts_statement(tok)) {
      if (!statement()) return false;
      *any = true;
      // Statements must be separated by a line end. Anything else is left as the current token for
      // the caller to accept or reject.
      if (tok != TK_EOL) break;
      Mark m = mark();
      advance();
      if (!starts_statement(tok)) {
        // The line end did not lead to another statement, so it is put back. No op was emitted
        // since the mark, so moving the walker is enough.
        read_at(m.pos);
        break;
      }
    }
    return true;
  }

  bool statement() {
    switch (tok) {
      case TK_NAME: {
        bool element = false;
        if (!target(&element)) return false;
        if (tok != TK_ASSIGN) return fail(5);
        advance();
        if (!expression()) return false;
        emit(element ? OP_STORE : OP_ASSIGN);
        // The store leaves its value on the stack, which expression() needs for nested
        // assignments. As a statement nobody uses it, and without the pop the stack would grow
        // with each pass of a loop.
        emit(OP_POP);
        return true;
      }
      case TK_FUNC:
      case TK_TEST:
        if (!primary()) return false;
        emit(OP_POP);
        return true;
      case TK_IF: return if_statement();
      case TK_REPEAT: return repeat_statement();
      case TK_EXIT:
        advance();
        if (tok == TK_REPEAT) {
          // next_target is an op index and may be 0 for a loop at the very start, so "not in a
          // loop" is tested as negative.
          if (exit_chain == -1 && next_target < 0) return fail(41);
          chain(OP_JUMP, &exit_chain);
          advance();
        } else {
          emit(OP_END);
        }
        return true;
      case TK_NEXT:
        advance();
        if (tok != TK_REPEAT) return fail(5);
        if (next_target < 0) return fail(41);
        // The continuation point lies behind this op and is already known, so no chain is needed.
        emit(OP_JUMP, next_target);
        advance();
        return true;
      default: return fail(33);
    }
  }

  // The else part or the then part: a block after a line end, or one statement.
  bool branch(bool* was_block) {
    *was_block = tok == TK_EOL;
    // A block consumes its trailing line end, leaving else or end current. A single statement
    // leaves the line end in place, and if_statement() looks past it with peek().
    if (*was_block) {
      bool any;
      if (!statement_list(&any)) return false;
      if (tok == TK_EOL) advance();
      return true;
    }
    return statement();
  }

  bool end_if() {
    if (tok != TK_ENDKW) return fail(36);
    advance();
    if (tok != TK_IF) return fail(34);
    advance();
    return true;
  }

  bool if_statement() {
    advance();
    if (!expression()) return false;
    if (tok != TK_THEN) return fail(35);
    advance();
    int jf = emit(OP_JUMP_FALSE, -1);
    bool block;
    if (!branch(&block)) return false;
    bool has_else = tok == TK_ELSE;
    // A one-statement then part may have its else on the next line. The line end is consumed only
    // when else really follows; otherwise it separates this statement from the next one.
    if (!has_else && !block && tok == TK_EOL && peek() == TK_ELSE) {
      advance();
      has_else = true;
    }
    if (has_else) {
      advance();
      int j = emit(OP_JUMP, -1);
      // The false jump lands just past the jump that skips the else part. With jf at 3, the then
      // part at 4 to 6 and j at 7, jf goes to 8 and j goes to the op after the else part.
      set_operand(jf, here());
      bool else_block;
      if (!branch(&else_block)) return false;
      set_operand(j, here());
      // An end if is needed as soon as either part was a block; two one-statement parts take none.
      if (block || else_block) {
        if (else_block || tok == TK_ENDKW) return end_if();
        // A one-statement else of a block if may have closed the block itself.
        if (tok == TK_EOL && peek() == TK_ENDKW) {
          advance();
          return end_if();
        }
      }
      return true;
    }
    set_operand(jf, here());
    if (block) return end_if();
    return true;
  }

  bool end_repeat() {
    if (tok != TK_ENDKW) return fail(36);
    advance();
    if (tok != TK_REPEAT) return fail(39);
    advance();
    return true;
  }

  bool loop_body() {
    bool any;
    if (!statement_list(&any)) return false;
    if (tok == TK_EOL) advance();
    return true;
  }

  bool repeat_statement() {
    // Inner loops overwrite both targets, so every path out of here goes through restore_loop();
    // otherwise an exit or next after a nested loop would bind to the wrong loop.
    int saved_next = next_target, saved_exit = exit_chain;
    advance();
    bool ok;
    if (tok == TK_WHILE) {
      advance();
      // Taken before the condition is emitted, so that both the back jump and next repeat evaluate
      // it again.
      next_target = here();
      exit_chain = -1;
      if (!expression()) return restore_loop(saved_next, saved_exit, false);
      chain(OP_JUMP_FALSE, &exit_chain);
      if (tok != TK_EOL) return restore_loop(saved_next, saved_exit, fail(37));
      ok = loop_body() && end_repeat();
      if (ok) {
        emit(OP_JUMP, next_target);
        // Patched after the back jump is emitted, so the false condition and each exit repeat land
        // behind it. With the condition at 10 to 12, its jump at 13 and the back jump at 21, they
        // go to 22.
        patch(exit_chain, here());
      }
    } else if (tok == TK_WITH) {
      advance();
      ok = repeat_with();
    } else {
      ok = fail(38);
    }
    return restore_loop(saved_next, saved_exit, ok);
  }

  bool restore_loop(int n, int e, bool ok) {
    next_target = n;
    exit_chain = e;
    return ok;
  }

  bool repeat_with() {
    if (tok != TK_NAME) return fail(40);
    bool element = false;
    if (!target(&element)) return fail(40);
    // Stack values that make up the target: one reference for a plain variable, or a container and
    // a subscript for an element. They stay on the stack for the whole loop, so a subscript is
    // evaluated only once.
    int rn = element ? 2 : 1;
    exit_chain = -1;
    bool in_form = tok == TK_IN;
    if (tok == TK_ASSIGN) {
      advance();
      emit(OP_DUP, rn);
      if (!expression()) return fail(40);
      bool down = false;
      if (tok == TK_DOWN) {
        down = true;
        advance();
      }
      if (tok != TK_TO) return fail(40);
      advance();
      // The first pass skips the step and goes straight to the store with the start value. Later
      // passes enter at next_target, step the variable by 1 and fall into the same store.
      int first = emit(OP_JUMP, -1);
      next_target = here();
      emit(OP_DUP, rn);
      emit(OP_DUP, -rn);
      if (element) emit(OP_FETCH);
      emit(OP_PUSH_SMALL, 1);
      emit(OP_BINARY, down ? TK_MINUS : TK_PLUS);
      set_operand(first, here());
      emit(element ? OP_STORE : OP_ASSIGN);
      // The bound lies on the path of every pass, so it is evaluated again each time. For 1 to 3
      // the body runs with 1, 2 and 3; then 4 is stored, 4 <= 3 fails, and the variable keeps 4.
      if (!expression()) return fail(40);
      emit(OP_COMPARE, down ? TK_GE : TK_LE);
      emit(OP_REPLACE);
      chain(OP_JUMP_FALSE, &exit_chain);
    } else if (tok == TK_IN) {
      advance();
      // The position counter sits above the target on the stack. It starts at 0 and is raised
      // before use, so the first pass asks for position 1. The list expression is evaluated again
      // on each pass.
      emit(OP_PUSH_SMALL, 0);
      next_target = here();
      emit(OP_PUSH_SMALL, 1);
      emit(OP_BINARY, TK_PLUS);
      emit(OP_DUP, rn + 1);
      if (!expression()) return fail(40);
      emit(element ? OP_STEP_ELEMENT : OP_STEP_VAR);
      chain(OP_JUMP_FALSE, &exit_chain);
    } else {
      return fail(40);
    }
    if (tok != TK_EOL) return fail(37);
    if (!loop_body() || !end_repeat()) return false;
    emit(OP_JUMP, next_target);
    // Exits land on the pops below, not behind them, so leaving early also removes the target and
    // counter.
    patch(exit_chain, here());
    // An element target in the in form leaves 2 + 1 = 3 values to drop, a plain variable in the
    // counting form just 1.
    int pops = rn + (in_form ? 1 : 0);
    for (int i = 0; i < pops; ++i) emit(OP_POP);
    return true;
  }

  // An assignment target: a variable as a reference with its subscripts; the last fetch is left
  // out so that OP_STORE stores into the element.
  bool target(bool* element) {
    if (!variable(true)) return false;
    *element = !ops.empty() && op_at(here() - 1) == OP_FETCH && last_was_subscript;
    // For x[1][2] the ops become reference x, 1, fetch, 2, which leaves the inner container and
    // the last subscript for OP_STORE.
    if (*element) ops.pop_back();
    return true;
  }
  // Describes the variable that variable() finished last. Variables inside a subscript overwrite
  // it, so it is set again after the closing bracket.
  bool last_was_subscript = false;

  // Valid only while the name token is current, since advance() moves payload.
  VarRef payload_ref() const { return VarRef{le::u16(payload), le::u16(payload + 2), le::u16(payload + 4)}; }

  bool variable(bool as_ref) {
    VarRef r = payload_ref();
    if (var_class(r.id) == kVarSystem && !calc_icon && sysvar_restricted(r.id, 1)) return fail(56);
    uint8_t b[6];
    le::put16(b, r.id);
    le::put16(b + 2, r.dynamic);
    le::put16(b + 4, r.icon);
    int off = pool_add(b, 6);
    advance();
    if (r.dynamic) {
      // A dynamic name is followed by a primary, whose value is pushed before the op that needs
      // it.
      if (!primary()) return false;
      emit(as_ref ? OP_PUSH_REF_AT : OP_PUSH_VAR_AT, off);
    } else {
      emit(as_ref ? OP_PUSH_REF : OP_PUSH_VAR, off);
    }
    last_was_subscript = false;
    // Each subscript is followed by its own fetch, so x[1, 2] and x[1][2] produce the same ops.
    while (tok == TK_LBRACKET) {
      advance();
      if (tok == TK_RBRACKET) return fail(19);
      while (true) {
        int saved = err;
        if (!expression()) {
          // Any error inside a subscript is reported as 46, at the token where parsing stopped.
          // err is cleared first because fail() keeps an existing code.
          if (saved == 0) {
            err = 0;
            return fail(46);
          }
          return false;
        }
        emit(OP_FETCH);
        if (tok != TK_LISTSEP) break;
        advance();
      }
      if (tok != TK_RBRACKET) return fail(46);
      advance();
      last_was_subscript = true;
    }
    return true;
  }

  bool expression() {
    if (tok == TK_NAME) {
      // A leading name may be an assignment target or just an operand. It is first compiled as a
      // reference; if no assignment sign follows, the ops and any error are undone and logical()
      // compiles it again as a value. Once the sign has been seen there is no way back, so errors
      // on the right side stand.
      Mark m = mark();
      int saved_err = err;
      uint32_t saved_pos = err_pos;
      bool element = false;
      if (target(&element) && tok == TK_ASSIGN) {
        advance();
        if (!expression()) return false;
        emit(element ? OP_STORE : OP_ASSIGN);
        return true;
      }
      restore(m);
      err = saved_err;
      err_pos = saved_pos;
    }
    return logical();
  }

  // Turns "no operand here" (19) into 14 at the operator's position. The innermost operator gets
  // it: in 1 + 2 * the error lands on the *, and the + then sees 14 and leaves it alone.
  bool operand_missing(uint32_t op_pos) {
    if (err == 19) {
      err = 14;
      err_pos = op_pos;
    }
    return false;
  }

  bool logical() {
    if (!comparison()) return false;
    while (tok == TK_AND || tok == TK_OR) {
      uint32_t op_pos = cur_pos;
      int j = emit(tok == TK_AND ? OP_AND : OP_OR, -1);
      advance();
      if (!comparison()) return operand_missing(op_pos);
      // Each operator jumps just past its own right operand, where the next one tests the result.
      // With one-op operands, a or b and c puts or at 1 and and at 3; or jumps to 3, and to 5,
      // grouping as (a or b) and c.
      set_operand(j, here());
    }
    return true;
  }

  // Relies on the comparison tokens being numbered without gaps from TK_EQ to TK_NE.
  static bool is_cmp(int t) { return t >= TK_EQ && t <= TK_NE; }

  bool comparison() {
    if (!concatenation()) return false;
    if (!is_cmp(tok)) return true;
    int pending = -1;
    while (true) {
      int cmp = tok;
      uint32_t op_pos = cur_pos;
      advance();
      if (!concatenation()) return operand_missing(op_pos);
      emit(OP_COMPARE, cmp);
      // In x > 1 and < 5, x is pushed only once: x, 1, compare, and, 5, compare, replace at ops 0
      // to 6. The short-circuit jump at 3 is patched to 6, so both paths meet with the same stack
      // before OP_REPLACE.
      patch(pending, here());
      pending = -1;
      // Only a logical operator directly followed by a comparison continues the chain; otherwise
      // it is left to logical().
      if ((tok == TK_AND || tok == TK_OR) && is_cmp(peek())) {
        pending = emit(tok == TK_AND ? OP_AND : OP_OR, -1);
        advance();
        continue;
      }
      break;
    }
    emit(OP_REPLACE);
    // A direct second comparison such as 1 < 2 < 3 is refused.
    if (is_cmp(tok)) return fail(5);
    return true;
  }

  // Emitting the operator right after each right operand makes the level left-associative: 8 - 3 -
  // 2 becomes 8, 3, minus, 2, minus and gives 3. In the same way 2 ** 3 ** 2 is 8 ** 2 = 64.
  template <class Next>
  bool binary_level(bool (Parser::*next)(), Next is_op) {
    if (!(this->*next)()) return false;
    while (is_op(tok)) {
      int t = tok;
      uint32_t op_pos = cur_pos;
      advance();
      if (!(this->*next)()) return operand_missing(op_pos);
      emit(OP_BINARY, t);
    }
    return true;
  }
  bool concatenation() { return binary_level(&Parser::additive, [](int t) { return t == TK_CONCAT; }); }
  bool additive() { return binary_level(&Parser::multiplicative, [](int t) { return t == TK_PLUS || t == TK_MINUS; }); }
  bool multiplicative() { return binary_level(&Parser::power, [](int t) { return t == TK_MUL || t == TK_DIV; }); }
  bool power() { return binary_level(&Parser::unary, [](int t) { return t == TK_POW; }); }

  bool unary() {
    if (tok == TK_PLUS || tok == TK_MINUS || tok == TK_NOT) {
      int t = tok;
      advance();
      // Takes a primary, not another unary, so two prefixes in a row fail. The prefix also binds
      // tighter than power: -2 ** 2 is (-2) ** 2 = 4.
      if (!primary()) return false;
      emit(OP_UNARY, t);
      return true;
    }
    return primary();
  }

  bool primary() {
    switch (tok) {
      case TK_LPAREN:
        advance();
        if (!expression()) return false;
        if (tok != TK_RPAREN) return fail(8);
        advance();
        return true;
      case TK_INT: {
        int64_t v = 0;
        for (uint32_t i = 0; i < payload_len; ++i) v = v * 10 + (payload[i] - '0');
        int32_t n = static_cast<int32_t>(v);
        // Values that fit the 16-bit operand need no pool space: 32767 is a single op, while 32768
        // adds four pool bytes.
        if (n >= -32768 && n <= 32767) {
          emit(OP_PUSH_SMALL, n);
        } else {
          uint8_t b[4];
          le::put32(b, static_cast<uint32_t>(n));
          emit(OP_PUSH_INT, pool_add(b, 4));
        }
        advance();
        return true;
      }
      case TK_REAL: {
        double d = code_real_literal(reinterpret_cast<const char*>(payload), payload_len);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        uint8_t b[8];
        // Stored low half first through le::put32, so the bytes do not depend on the host's order.
        le::put32(b, static_cast<uint32_t>(bits));
        le::put32(b + 4, static_cast<uint32_t>(bits >> 32));
        emit(OP_PUSH_REAL, pool_add(b, 8));
        advance();
        return true;
      }
      case TK_TEXT:
      case TK_TEXT_HIGH:
      case TK_TEXT_MAPPED: {
        int op = tok == TK_TEXT ? OP_PUSH_TEXT : tok == TK_TEXT_HIGH ? OP_PUSH_TEXT_HIGH : OP_PUSH_TEXT_MAPPED;
        emit(op, pool_text(payload, payload_len));
        advance();
        return true;
      }
      case TK_TRUE:
      case TK_ON:
        emit(OP_PUSH_SMALL, 1);
        advance();
        return true;
      case TK_FALSE:
      case TK_OFF:
        emit(OP_PUSH_SMALL, 0);
        advance();
        return true;
      case TK_SYMBOL:
        emit(OP_PUSH_SYMBOL, pool_text(payload, payload_len));
        advance();
        return true;
      case TK_NAME: return variable(false);
      case TK_FUNC: return call();
      case TK_TEST: return test_form();
      case TK_LBRACKET: return list_literal();
      // operand_missing(), list_literal() and call() test for this exact code to recognise an
      // absent operand; changing it means changing them too.
      default: return fail(19);
    }
  }

  bool test_form() {
    advance();
    if (tok != TK_LPAREN) return fail(9);
    advance();
    if (!expression()) return false;
    if (tok != TK_LISTSEP) return fail(7);
    advance();
    int jf = emit(OP_JUMP_FALSE, -1);
    if (!expression()) return false;
    int j = emit(OP_JUMP, -1);
    set_operand(jf, here());
    if (tok == TK_LISTSEP) {
      advance();
      if (!expression()) return false;
    } else {
      // Without a third argument the false case yields 0, so both paths leave one value.
      emit(OP_PUSH_SMALL, 0);
    }
    set_operand(j, here());
    if (tok != TK_RPAREN) return fail(8);
    advance();
    return true;
  }

  bool list_literal() {
    advance();
    if (tok == TK_RBRACKET) {
      emit(OP_NEW_LIST);
      advance();
      return true;
    }
    if (tok == TK_COLON) {
      advance();
      if (tok != TK_RBRACKET) return fail(44);
      emit(OP_NEW_PROPLIST);
      advance();
      return true;
    }
    // The kind of list is not known until the first element has been parsed, so a linear list is
    // assumed and this op is overwritten below when a colon turned up.
    int start = emit(OP_NEW_LIST);
    int form = 0;  // 1 linear, 2 property
    while (true) {
      int saved = err;
      if (!expression()) {
        // A missing element, as in [1, ], is a malformed list (44); other errors pass through
        // unchanged.
        if (saved == 0 && err == 19) {
          err = 0;
          return fail(44);
        }
        return false;
      }
      int f = tok == TK_COLON ? 2 : 1;
      if (form && f != form) return fail(44);
      form = f;
      if (f == 2) {
        advance();
        if (!expression()) {
          if (err == 19) {
            err = 0;
            return fail(44);
          }
          return false;
        }
        emit(OP_ADD_PROP);
      } else {
        emit(OP_APPEND);
      }
      if (tok == TK_LISTSEP) {
        advance();
        continue;
      }
      break;
    }
    if (form == 2) ops[start] = OP_NEW_PROPLIST;
    if (tok != TK_RBRACKET) return fail(45);
    advance();
    return true;
  }

  bool call() {
    uint16_t id = le::u16(payload);
    advance();
    if (tok != TK_LPAREN) return fail(9);
    advance();
    int min = 0, max = 0x7FFF;
    bool system = fn_id_kind(id) == 2;
    if (system) {
      if (sysfn_calc_only(id) == 1 && !calc_icon) return fail(30);
      min = sysfn_min_args(id);
      max = sysfn_max_args(id);
    } else if (fn_id_kind(id) == 1) {
      // A nonzero result is itself the error code to report.
      if (int e = extfn_min_args(context, id, &min)) return fail(e);
      max = min;
      // With a library that resolves, fewer arguments are padded and surplus ones dropped.
      if (extfn_has_library(context, id)) {
        min = 0;
        max = 0x7FFF;
      }
    } else {
      return fail(42);
    }
    int n = 0;
    while (true) {
      int kind = system ? sysfn_arg_type(id, n) : 18;
      // A by-reference argument must be a name and is pushed as a bare reference, with no
      // subscripts. Anything else ends the argument list if the required ones are already there.
      if (kind == VT_VARREF) {
        if (tok != TK_NAME) {
          if (n < min) return fail(16);
          break;
        }
        VarRef r = payload_ref();
        uint8_t b[6];
        le::put16(b, r.id);
        le::put16(b + 2, r.dynamic);
        le::put16(b + 4, r.icon);
        emit(OP_PUSH_REF, pool_add(b, 6));
        advance();
        ++n;
      } else if (tok == TK_LISTSEP) {
        // A skipped argument counts and is passed as 0: f(, 3) has two arguments, 0 and 3.
        emit(OP_PUSH_SMALL, 0);
        ++n;
      } else {
        Mark m = mark();
        int saved = err;
        if (!expression()) {
          // Nothing was consumed, so there is simply no argument here, as in f() or after the last
          // separator in f(1, ). The count is left as it is. If the position had moved, the error
          // lies inside an argument and stands.
          if (saved == 0 && err == 19 && cur_pos == m.pos) {
            err = 0;
            restore(m);
            break;
          }
          return false;
        }
        ++n;
      }
      if (tok != TK_LISTSEP) break;
      advance();
    }
    if (n < min) return fail(29);
    if (n > max) return fail(15);
    if (tok != TK_RPAREN) return fail(8);
    // The call's pool record is the argument count followed by the function id, 16 bits each.
    uint8_t b[4];
    le::put16(b, static_cast<uint16_t>(n));
    le::put16(b + 2, id);
    emit(OP_CALL, pool_add(b, 4));
    advance();
    return true;
  }

  bool parse() {
    read_at(0);
    if (mode == kModeExpression) {
      // An empty expression is accepted and becomes a block holding just the end op.
      if (tok == TK_END) return true;
      if (!expression()) return false;
      if (tok == TK_EOL) advance();
      if (tok != TK_END) return fail(5);
      return true;
    }
    bool any;
    if (!statement_list(&any)) return false;
    if (tok == TK_EOL) advance();
    // Leftover tokens give 5 after at least one statement, and 33 when not even one could be
    // started.
    if (tok != TK_END) return fail(any ? 5 : 33);
    return true;
  }
};

}  // namespace

// Returns the previous setting so that the caller can put it back.
int expr_set_calc_icon_flag(int on) {
  int old = g_calc_icon_flag;
  g_calc_icon_flag = on;
  return old;
}

// Returns 0 or an error code. *block is written only on success, and *err_token only when parsing
// failed, not when the result is too large. tokens and *block must be different vectors, as the
// block is replaced before the tokens are copied into it.
int expr_parse(const std::vector<uint8_t>& tokens, int mode, int32_t context, std::vector<uint8_t>* block,
               uint32_t* err_token) {
  Parser p(tokens, mode, context);
  if (!p.parse()) {
    *err_token = p.err_pos;
    return p.err ? p.err : 5;
  }
  p.emit(OP_END);
  if (p.pool.size() > kCodeBlockMax) return 1;
  while (p.pool.size() % 4) p.pool.push_back(0);
  // Taken after padding, so the ops start on a four-byte boundary and their offset can be stored
  // in units of four.
  uint32_t op_units = static_cast<uint32_t>(p.pool.size() / 4);
  // Summed in 64 bits so that a large input cannot wrap round and pass the limit.
  uint64_t total = p.pool.size() + p.ops.size() * 4ull + tokens.size();
  if (total >= kCodeBlockMax + 1) return 1;
  std::vector<uint8_t>& b = *block;
  b = std::move(p.pool);
  uint32_t tok_off = static_cast<uint32_t>(b.size() + p.ops.size() * 4);
  for (int32_t op : p.ops) {
    uint8_t w[4];
    le::put32(w, static_cast<uint32_t>(op));
    b.insert(b.end(), w, w + 4);
  }
  b.insert(b.end(), tokens.begin(), tokens.end());
  // The header can be written only now that all sizes are known: total size, op start in units,
  // token offset. A 6-byte pool padded to 8, two ops and 10 token bytes give 26, 2 and 16.
  le::put16(b.data(), static_cast<uint16_t>(b.size()));
  le::put16(b.data() + 2, static_cast<uint16_t>(op_units));
  le::put16(b.data() + 4, static_cast<uint16_t>(tok_off));
  return 0;
}
