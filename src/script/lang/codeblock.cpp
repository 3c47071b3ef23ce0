// Compiled code blocks: the checked view, the two walkers, the byte-order conversion and the id
// rewriting.
//
// Layout, all offsets from the block's first byte: u16 total size, u16 op-stream offset in 4-byte
// units, u16 token-stream offset (0 = none), the literal pool from byte 6, zero padding, the ops
// ({i16 code, i16 operand}, op 0 ends them), the token stream up to the total size. Nothing here
// reads outside [0, total size), and the total size is never more than the bytes held.
#include <cstdlib>
#include <cstring>

#include "script/lang/expr.h"

// Turns raw block bytes into a checked view and steps through the ops and tokens without leaving
// the block. The functions that take a whole block go through code_view, which fixes the bounds of
// pool, ops and tokens; code_literal_size then checks an operand against the pool, and the op
// walker builds on both. The walkers return false at the end and on damage alike, so a caller has
// to ask damaged() to tell the two apart. code_swap and code_remap_ids rewrite bytes in place and
// keep all lengths and offsets.
int code_view(const uint8_t* block, uint32_t bytes, CodeView* out) {
  if (!block || bytes < 6) return err_damaged();
  uint32_t size = le::u16(block);
  uint32_t ops = le::u16(block + 2) * 4u;
  uint32_t tok = le::u16(block + 4);
  if (size < 6 || size > bytes || ops < 6 || ops > size) return err_damaged();
  if (tok && (tok < ops || tok > size)) return err_damaged();
  *out = CodeView{block, size, ops, tok ? tok : size, tok};
  return 0;
}

// Returns the byte length of the pool literal an op names, 0 for an op without one, and -1 when
// the literal would leave the pool. Text lengths count the closing NUL, so "ab" gives 3.
int code_literal_size(const CodeView& c, int op, int operand) {
  int fixed;
  switch (op) {
    case OP_PUSH_REAL: fixed = 8; break;
    case OP_PUSH_INT:
    case OP_CALL: fixed = 4; break;
    case OP_PUSH_VAR:
    case OP_PUSH_REF:
    case OP_ASSIGN_VAR:
    case OP_PUSH_VAR_AT:
    case OP_PUSH_REF_AT: fixed = 6; break;
    case OP_PUSH_TEXT:
    case OP_PUSH_TEXT_HIGH:
    case OP_PUSH_TEXT_MAPPED:
    case OP_PUSH_SYMBOL: {
      // Testing for less than 6 first also rejects negative operands, so neither the cast nor the
      // length given to memchr can wrap.
      if (operand < 6 || static_cast<uint32_t>(operand) >= c.op_start) return -1;
      const void* nul = std::memchr(c.base + operand, 0, c.op_start - operand);
      if (!nul) return -1;
      return static_cast<int>(static_cast<const uint8_t*>(nul) - (c.base + operand)) + 1;
    }
    default: return 0;
  }
  // The literal must end at or before the first op: with op_start 16, an 8-byte real may start at
  // 8 but not at 9.
  if (operand < 6 || static_cast<uint32_t>(operand) + fixed > c.op_start) return -1;
  return fixed;
}

bool code_operands_sound(const CodeView& c) {
  // A text literal is sound when a NUL follows it inside the pool: when it starts no later than
  // the pool's last NUL.
  int64_t last_nul = -1;
  // Scans back from the ops to byte 6. With no NUL in the pool last_nul stays -1, and any text
  // operand is refused.
  for (uint32_t i = c.op_start; i > 6; --i) {
    if (c.base[i - 1] == 0) {
      last_nul = i - 1;
      break;
    }
  }
  const uint32_t n = code_op_count(c);
  for (uint32_t pc = 0; pc < n; ++pc) {
    const int op = code_op(c, pc), operand = code_operand(c, pc);
    switch (op) {
      case OP_AND:
      case OP_OR:
      case OP_JUMP_FALSE:
      case OP_JUMP:
        // A target equal to n is allowed: it is the position just after the last op.
        if (operand < 0 || static_cast<uint32_t>(operand) > n) return false;
        break;
      case OP_PUSH_TEXT:
      case OP_PUSH_TEXT_HIGH:
      case OP_PUSH_TEXT_MAPPED:
      case OP_PUSH_SYMBOL:
        if (operand < 6 || operand > last_nul) return false;
        break;
      default:
        if (code_literal_size(c, op, operand) < 0) return false;
        break;
    }
  }
  return true;
}

bool CodeOpWalker::next(OpStep* step) {
  if (damaged_ || i_ >= code_op_count(c_)) return false;
  int op = code_op(c_, i_), operand = code_operand(c_, i_);
  int n = code_literal_size(c_, op, operand);
  // The position does not advance on damage, and the flag makes later calls return false at once.
  if (n < 0) {
    damaged_ = true;
    return false;
  }
  *step = OpStep{i_, op, operand, n ? c_.base + operand : nullptr, n};
  ++i_;
  return true;
}

bool CodeTokenWalker::next(TokenStep* step) {
  if (done_ || pos_ >= n_) {
    // Running out of bytes before a TK_END is damage. After a TK_END done_ is already set, so the
    // normal end is not marked.
    if (!done_) damaged_ = true;
    done_ = true;
    return false;
  }
  uint32_t p = pos_;
  int c = s_[p];
  uint32_t q = p + 1, len = 0;
  if (c == TK_NAME || c == TK_FUNC) {
    len = c == TK_NAME ? 6 : 2;
    // The payload is framed by the token code on both sides: a TK_FUNC at p has its two bytes at
    // p+1 and p+2 and its code again at p+3, which must still lie inside the stream.
    if (q + len >= n_ || s_[q + len] != c) {
      damaged_ = done_ = true;
      return false;
    }
    q += len + 1;
  } else if (c == TK_OLD4) {
    len = 4;
    // This token has no closing code, so its payload may end exactly at n_.
    if (q + len > n_) {
      damaged_ = done_ = true;
      return false;
    }
    q += len;
  } else if (token_has_text_payload(c)) {
    // The payload runs to the next byte equal to the token's own code: code, 'a', 'b', code gives
    // len 2 and moves on by 4 bytes.
    const void* end = std::memchr(s_ + q, c, n_ - q);
    if (!end) {
      damaged_ = done_ = true;
      return false;
    }
    len = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (s_ + q));
    q += len + 1;
  } else if (c >= kTokenCount) {
    damaged_ = done_ = true;
    return false;
  }
  *step = TokenStep{p, c, s_ + p + 1, len};
  pos_ = q;
  if (c == TK_END) done_ = true;
  return true;
}

int code_check(const uint8_t* block, uint32_t bytes) {
  CodeView c;
  if (code_view(block, bytes, &c)) return err_damaged();
  CodeOpWalker w(c);
  OpStep s;
  uint32_t count = code_op_count(c);
  while (w.next(&s)) {
    // The jump ops are tested as a range of enum values, so an op placed between OP_AND and
    // OP_JUMP has its operand checked as a jump target too.
    if (s.op >= OP_AND && s.op <= OP_JUMP && (s.operand < 0 || static_cast<uint32_t>(s.operand) > count))
      return err_damaged();
  }
  if (w.damaged()) return err_damaged();
  if (c.tok_start) {
    CodeTokenWalker t(c.base + c.tok_start, c.size - c.tok_start);
    TokenStep ts;
    while (t.next(&ts)) {
    }
    if (t.damaged()) return err_damaged();
  }
  return 0;
}

namespace {
void swap16(uint8_t* p) { std::swap(p[0], p[1]); }
void swap32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
void swap64(uint8_t* p) {
  for (int i = 0; i < 4; ++i) std::swap(p[i], p[7 - i]);
}
void swap_header(uint8_t* b) {
  swap16(b);
  swap16(b + 2);
  swap16(b + 4);
}
void swap_op_words(uint8_t* b, const CodeView& c) {
  uint32_t words = (c.op_end - c.op_start) / 2;
  // Rounds down to whole ops of two words: a 10-byte op area has 5 words, of which 4 are swapped.
  words &= ~1u;
  for (uint32_t i = 0; i < words; ++i) swap16(b + c.op_start + i * 2);
}
}  // namespace

// Converts a block in place between the two byte orders. Offsets must be in native order while
// they are read, so a foreign block is swapped header first, then ops, then literals, and a native
// one the other way round, header last.
int code_swap(uint8_t* block, uint32_t bytes, bool from_foreign) {
  if (!block || bytes < 6) return err_damaged();
  if (from_foreign) swap_header(block);
  CodeView c;
  if (code_view(block, bytes, &c)) {
    // Undoes the header swap, so that a block refused here goes back to the caller unchanged.
    if (from_foreign) swap_header(block);
    return err_damaged();
  }
  if (from_foreign) swap_op_words(block, c);
  uint32_t count = code_op_count(c);
  for (uint32_t i = 0; i < count; ++i) {
    int op = code_op(c, i), operand = code_operand(c, i);
    int n = code_literal_size(c, op, operand);
    if (n < 0) return err_damaged();
    uint8_t* lit = block + operand;
    switch (op) {
      case OP_PUSH_REAL: swap64(lit); break;
      case OP_PUSH_INT: swap32(lit); break;
      case OP_PUSH_VAR:
      case OP_PUSH_REF:
      case OP_ASSIGN_VAR:
      case OP_PUSH_VAR_AT:
      case OP_PUSH_REF_AT:
        swap16(lit);
        swap16(lit + 2);
        swap16(lit + 4);
        break;
      case OP_CALL:
        swap16(lit);
        swap16(lit + 2);
        break;
      default: break;
    }
  }
  // The loop above needed the ops in native order, so they can be swapped only now.
  if (!from_foreign) swap_op_words(block, c);
  int result = 0;
  if (c.tok_start) {
    CodeTokenWalker t(block + c.tok_start, c.size - c.tok_start);
    TokenStep s;
    while (t.next(&s)) {
      // Writing into the payload does not disturb the walker: it has already moved past this
      // token, whose end it found by fixed length.
      uint8_t* p = const_cast<uint8_t*>(s.payload);
      if (s.code == TK_NAME) {
        swap16(p);
        swap16(p + 2);
        swap16(p + 4);
      } else if (s.code == TK_FUNC) {
        swap16(p);
      }
    }
    if (t.damaged()) result = err_damaged();
  }
  if (!from_foreign) swap_header(block);
  return result;
}

// Offers each variable reference (kind 0, 6 bytes) and function id (kind 1, 2 bytes) to cb, which
// edits a copy. A false from cb stops the walk and returns 0 with *changed still 0; a block that
// fails code_view returns 1 untouched.
int code_remap_ids(uint8_t* block, uint32_t bytes, CodeRemapFn cb, void* user, int* changed) {
  *changed = 0;
  CodeView c;
  if (code_view(block, bytes, &c)) return 1;
  bool any = false;
  CodeOpWalker w(c);
  OpStep s;
  while (w.next(&s)) {
    uint8_t copy[6];
    int kind = -1;
    uint32_t n = 0;
    if (s.op == OP_PUSH_VAR || s.op == OP_PUSH_REF || s.op == OP_ASSIGN_VAR || s.op == OP_PUSH_VAR_AT || s.op == OP_PUSH_REF_AT) {
      kind = 0;
      n = 6;
    } else if (s.op == OP_CALL) {
      kind = 1;
      n = 2;
    }
    if (kind < 0) continue;
    // A call literal keeps its function id in the second 16-bit half, hence the offset of 2.
    uint8_t* lit = block + s.operand + (kind == 1 ? 2 : 0);
    std::memcpy(copy, lit, n);
    if (!cb(kind, copy, user)) return 0;
    if (std::memcmp(copy, lit, n)) {
      std::memcpy(lit, copy, n);
      any = true;
    }
  }
  // The tokens are visited only when an op literal changed. cb meets the same ids again here, so
  // it must give equal answers for equal input, or the ops and the token stream would name
  // different things.
  if (any && c.tok_start) {
    CodeTokenWalker t(block + c.tok_start, c.size - c.tok_start);
    TokenStep ts;
    while (t.next(&ts)) {
      if (ts.code != TK_NAME && ts.code != TK_FUNC) continue;
      uint8_t copy[6];
      uint32_t n = ts.code == TK_NAME ? 6 : 2;
      std::memcpy(copy, ts.payload, n);
      if (!cb(ts.code == TK_NAME ? 0 : 1, copy, user)) return 0;
      std::memcpy(const_cast<uint8_t*>(ts.payload), copy, n);
    }
  }
  *changed = any;
  return 1;
}

double code_real_literal(const char* text, uint32_t len) {
  char buf[100];
  // strtod needs a terminated string, which a pointer and length do not promise. Characters past
  // the 99th are dropped.
  if (len > 99) len = 99;
  std::memcpy(buf, text, len);
  buf[len] = 0;
  return std::strtod(buf, nullptr);
}

// The first matching op decides the result: 22 for the variable and assignment ops, 21 for a call,
// and 0 when the walk meets neither.
int code_refused_use(const uint8_t* block, uint32_t bytes) {
  CodeView cv;
  if (int err = code_view(block, bytes, &cv)) return err;
  CodeOpWalker w(cv);
  OpStep s;
  while (w.next(&s)) {
    switch (s.op) {
      case OP_PUSH_VAR: case OP_PUSH_REF: case OP_ASSIGN_VAR: case OP_PUSH_VAR_AT: case OP_PUSH_REF_AT:
      case OP_ASSIGN: case OP_STEP_VAR: case OP_STEP_ELEMENT:
        return 22;
      case OP_CALL:
        return 21;
      default:
        break;
    }
  }
  return w.damaged() ? err_damaged() : 0;
}
