// Boolean search expressions; see boolsrch.h for the code format and the promises.
//
// The scanner steps by characters (double-byte characters in DBCS mode) and reads each with the
// letter, digit and symbol folds, so full-width operator characters count as operators. The
// compiler writes through a bounded emitter; the evaluators walk code ranges instead of copying
// operands, so evaluation needs no memory.
#include "foundation/boolsrch.h"

#include "foundation/strings.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"

namespace {

constexpr int kFold = kFoldLetters | kFoldDigits | kFoldSymbols;

uint16_t code_at(const char* p) { return char_code_at(p, kFold); }

const char* step(const char* p) { return *p ? CharNextA(p) : p; }

bool ends_word(const char* p) {
  switch (*p) {
    case '&': case '|': case '!': case '(': case ')': case ' ':
      return true;
    default:
      return false;
  }
}

// Reads a word at s->pos (not a space, not an operator); returns its token.
int16_t scan_word(BoolSrchScanner* s) {
  const char* from = s->pos;  // where the length is measured from
  size_t offset = static_cast<size_t>(s->pos - s->start);
  size_t length = 0;
  s->quoted = 0;
  while (*s->pos) {
    uint16_t c = code_at(s->pos);
    if (c == '\\') {
      // A backslash and the character after it are passed as one, so an escaped operator, quote or
      // space does not end the word; step stops at the terminator if nothing follows.
      s->pos = step(step(s->pos));
    } else if (c == '"') {
      s->quoted = 1;
      s->pos = step(s->pos);
      offset += 1;
      from = s->pos;
      for (;;) {
        if (!*s->pos) {
          s->word_offset = static_cast<uint16_t>(offset);
          s->word_length = 0;
          return kSrchUnterminated;
        }
        uint16_t q = code_at(s->pos);
        if (q == '\\') {
          s->pos = step(step(s->pos));
        } else if (q == '"') {
          length = static_cast<size_t>(s->pos - from);
          s->pos = step(s->pos);
          break;
        } else {
          s->pos = step(s->pos);
        }
      }
    } else if (ends_word(s->pos)) {
      break;
    } else {
      s->pos = step(s->pos);
      length = static_cast<size_t>(s->pos - from);
    }
  }
  // The casts below cut these values to 16 bits. The flag stays set over later words, and
  // boolsrch_compile turns it into kSrchBadEnd after parsing.
  if (offset > 0xFFFF || length > 0xFFFF) s->too_long = true;
  s->word_offset = static_cast<uint16_t>(offset);
  s->word_length = static_cast<uint16_t>(length);
  return kSrchWord;
}

// ---- compiler ----------------------------------------------------------------------------------

struct Emitter {
  int16_t* code;
  uint32_t capacity;  // shorts, the terminating 0 included
  uint32_t pos = 0;
  bool overflow = false;
  // With a capacity of 512 the last index written here is 510, leaving 511 for the end item. After
  // a refusal pos stands still, so later calls fail too and overflow can be checked once per
  // operand.
  bool put(int16_t v) {
    if (pos + 1 >= capacity) {  // keep room for the end item
      overflow = true;
      return false;
    }
    code[pos++] = v;
    return true;
  }
};

struct Compiler {
  BoolSrchScanner sc;
  Emitter out;
  int depth = 0;
  bool too_deep = false;
};

int boolsrch_parse_expr(Compiler* c);

// Expects the operand's first token to be current and, on success, leaves the token after it
// current. A token that starts no operand emits nothing and still returns kSrchOk, so a blank
// expression compiles to a lone end item.
int boolsrch_parse_operand(Compiler* c) {
  bool negated = false;
  if (c->sc.token == kSrchNot) {
    negated = true;
    // A negated operand is bracketed: `!cat` becomes 7, 6, 1, 3, 0, 5. The leading 7 tells the
    // collecting evaluator about the negation before it meets the words.
    c->out.put(kSrchNotStart);
    boolsrch_next_token(&c->sc);
  }
  if (c->sc.token == kSrchWord) {
    c->out.put(kSrchWord);
    c->out.put(static_cast<int16_t>(c->sc.word_offset));
    c->out.put(static_cast<int16_t>(c->sc.word_length));
    c->out.put(static_cast<int16_t>(c->sc.quoted));
    boolsrch_next_token(&c->sc);
  } else if (c->sc.token == kSrchOpen) {
    // The limit bounds the recursion a typed expression can cause; the 65th open level is refused.
    if (++c->depth > kBoolSrchMaxDepth) {
      c->too_deep = true;
      return kSrchBadEnd;
    }
    boolsrch_next_token(&c->sc);
    if (int r = boolsrch_parse_expr(c)) return r;
    --c->depth;
    if (c->sc.token != kSrchClose) return kSrchMissingRight;
    boolsrch_next_token(&c->sc);
  }
  if (negated) c->out.put(kSrchNot);
  return c->out.overflow ? kSrchBadEnd : kSrchOk;
}

// One loop serves both operators, so `a | b & c` means (a | b) & c.
int boolsrch_parse_expr(Compiler* c) {
  if (int r = boolsrch_parse_operand(c)) return r;
  while (c->sc.token == kSrchAnd || c->sc.token == kSrchOr) {
    c->out.put(c->sc.token);
    uint32_t placeholder = c->out.pos;
    // Checked at once, because a refused placeholder is the slot kept for the end item, and the
    // skip written below must not land there.
    if (!c->out.put(0)) return kSrchBadEnd;
    boolsrch_next_token(&c->sc);
    if (int r = boolsrch_parse_operand(c)) return r;
    // The skip counts from its own slot. For `red & car` the placeholder is index 5 and the
    // operand ends at 10, so 5 is stored.
    c->out.code[placeholder] = static_cast<int16_t>(c->out.pos - placeholder);
  }
  return c->out.overflow ? kSrchBadEnd : kSrchOk;
}

// ---- evaluators --------------------------------------------------------------------------------

struct Evaluator {
  const char* text;
  BoolSrchMatchFn word;
  BoolSrchMatchFn phrase;
  void* user;
  DynArr* positions;
};

// The casts undo the signed storage: an offset of 40000 is kept as -25536 and reads back as 40000.
// A null matcher counts as no match.
int match_word(const Evaluator& e, const int16_t* item, int collecting_arg) {
  BoolSrchMatchFn fn = item[3] ? e.phrase : e.word;
  if (!fn) return 0;
  return fn(e.text, static_cast<uint16_t>(item[1]), static_cast<uint16_t>(item[2]), e.user, collecting_arg);
}

// Length in shorts of the code before its end item.
uint32_t code_length(const int16_t* code) {
  uint32_t n = 0;
  // Walks item by item, since a word's offset or quoted field may be 0 and must not be taken for
  // the end item.
  while (code[n] != kSrchEnd) {
    switch (code[n]) {
      case kSrchWord: n += 4; break;
      case kSrchAnd: case kSrchOr: n += 2; break;
      default: n += 1;
    }
  }
  return n;
}

// Shorts an and/or item's operand covers, kept inside [i + 2, end).
uint32_t operand_end(const int16_t* code, uint32_t i, uint32_t end) {
  // A skip below 2 still moves past the two-short item, and one that reaches too far stops at end.
  // With i = 4 and skip 5 the operand ends at 4 + 1 + 5 = 10.
  int32_t skip = code[i + 1];
  uint64_t e = static_cast<uint64_t>(i) + 1 + (skip > 1 ? static_cast<uint32_t>(skip) : 1);
  return e > end ? end : static_cast<uint32_t>(e);
}

void boolsrch_collect_word(const Evaluator& e, BoolSrchPos slot) { (void)dynarr_append(e.positions, &slot); }

// Evaluates both sides of an operator, without the jumps of boolsrch_eval, so that words on either
// side can be collected. The operand runs as its own range in a recursive call; collecting is
// passed by value, so a flip inside stays inside.
bool boolsrch_eval_collect_step(const Evaluator& e, const int16_t* code, uint32_t begin, uint32_t end,
                                bool collecting) {
  bool result = begin < end;
  bool filled = false;
  BoolSrchPos slot{};
  uint32_t i = begin;
  while (i < end) {
    int16_t op = code[i];
    if (op == kSrchWord) {
      if (i + 4 > end) break;
      result = match_word(e, code + i, 1) != 0;
      if (result && collecting) {
        // Held back until the next operator's operand has been evaluated. In `a | b` with both
        // matched, b is therefore appended before a, and the array does not follow text order.
        slot = {static_cast<uint16_t>(code[i + 1]), static_cast<uint16_t>(code[i + 2])};
        filled = true;
      }
      i += 4;
    } else if (op == kSrchAnd || op == kSrchOr) {
      if (i + 2 > end) break;
      uint32_t sub_end = operand_end(code, i, end);
      bool sub = boolsrch_eval_collect_step(e, code, i + 2, sub_end, collecting);
      result = op == kSrchAnd ? (sub && result) : (sub || result);
      if (filled && (op == kSrchOr || result) && collecting) {
        boolsrch_collect_word(e, slot);
        filled = false;
      }
      i = sub_end;
    } else if (op == kSrchNotStart) {
      // Words under one negation are not collected; a second negation nested inside it switches
      // collecting back on.
      collecting = !collecting;
      ++i;
    } else if (op == kSrchNot) {
      collecting = !collecting;
      result = !result;
      ++i;
    } else {
      break;
    }
  }
  if (collecting && filled) boolsrch_collect_word(e, slot);
  return result;
}

}  // namespace

void boolsrch_scanner_init(BoolSrchScanner* s, const char* text) {
  *s = BoolSrchScanner{text, text, kSrchEnd, 0, 0, 0, false};
}

int16_t boolsrch_next_token(BoolSrchScanner* s) {
  // The previous token matters because an and may be left out between words: `red car` gives word,
  // and, word, with no text consumed for the and.
  int16_t prev = s->token;
  while (*s->pos && char_is_space(s->pos)) s->pos = step(s->pos);
  uint16_t c = code_at(s->pos);
  int16_t t;
  if (*s->pos == 0) {
    t = kSrchEnd;
  } else if (c == '(' || c == ')' || c == '&' || c == '|') {
    t = c == '(' ? kSrchOpen : c == ')' ? kSrchClose : c == '&' ? kSrchAnd : kSrchOr;
    s->pos = step(s->pos);
  } else if (c == '!') {
    // After an operand the `!` also implies an and. It is left unread, so the next call, which
    // sees that and as its previous token, returns the not.
    if (prev == kSrchWord || prev == kSrchClose) {
      t = kSrchAnd;
    } else {
      t = kSrchNot;
      s->pos = step(s->pos);
    }
  } else if (prev == kSrchWord) {
    t = kSrchAnd;
  } else {
    t = scan_word(s);
  }
  s->token = t;
  return t;
}

int16_t boolsrch_token(const BoolSrchScanner* s) { return s->token; }
uint16_t boolsrch_word_offset(const BoolSrchScanner* s) { return s->word_offset; }
uint16_t boolsrch_word_length(const BoolSrchScanner* s) { return s->word_length; }
uint16_t boolsrch_word_quoted(const BoolSrchScanner* s) { return s->quoted; }

int boolsrch_compile(const char* text, int16_t* code, uint32_t capacity) {
  if (!code || capacity == 0) return kSrchBadEnd;
  code[0] = kSrchEnd;
  Compiler c{{}, {code, capacity}, 0, false};
  boolsrch_scanner_init(&c.sc, text ? text : "");
  boolsrch_next_token(&c.sc);
  int r = boolsrch_parse_expr(&c);
  if (r == kSrchOk && c.sc.too_long) r = kSrchBadEnd;
  if (r != kSrchOk) {
    code[0] = kSrchEnd;
    return r;
  }
  if (c.sc.token == kSrchClose) return kSrchMissingLeft;
  if (boolsrch_next_token(&c.sc) != kSrchEnd) return kSrchBadEnd;
  code[c.out.pos] = kSrchEnd;
  return kSrchOk;
}

bool boolsrch_eval(const char* text, const int16_t* code, BoolSrchMatchFn word, BoolSrchMatchFn phrase,
                   void* user) {
  Evaluator e{text, word, phrase, user, nullptr};
  uint32_t end = code_length(code);
  int result = end > 0;
  uint32_t i = 0;
  while (i < end) {
    int16_t op = code[i];
    if (op == kSrchWord) {
      result = match_word(e, code + i, 0);
      i += 4;
    } else if (op == kSrchAnd || op == kSrchOr) {
      // A false left side settles an and, a true one settles an or, and the operand is jumped over
      // without calling its matchers. Otherwise the operand's own result replaces the left value.
      // The or test relies on matchers returning exactly 1.
      bool jump = op == kSrchAnd ? result == 0 : result == 1;
      i = jump ? operand_end(code, i, end) : i + 2;
    } else if (op == kSrchNot) {
      result = !result;
      ++i;
    } else {
      ++i;
    }
  }
  return result != 0;
}

bool boolsrch_eval_collect(const char* text, const int16_t* code, BoolSrchMatchFn word,
                           BoolSrchMatchFn phrase, void* user, DynArr* positions) {
  Evaluator e{text, word, phrase, user, positions};
  return boolsrch_eval_collect_step(e, code, 0, code_length(code), true);
}
