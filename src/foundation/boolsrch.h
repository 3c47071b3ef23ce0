// Boolean search expressions: words joined by & (and), | (or), ! (not) and parentheses, with
// quoted phrases, compiled into a list of 16-bit codes and evaluated through matcher callbacks.
//
// Owns: the scanner, the compiler and the two evaluators. `SearchCode` items (i16, ended by 0):
// {6, offset, length, quoted} a word; {3, skip} and, {4, skip} or, where skip is the shorts of the
// operand that follows + 1; 7 starts and 5 ends a negated operand. Operators bind left to right
// with equal precedence; parentheses leave no item.
// Promises:
//  - compile results: 0 success, 1 a '(' without its ')', 4 text left after a complete expression,
//    6 a ')' without its '('. The expression is typed by the user, so the compiler never writes
//    past the code buffer's capacity and never nests deeper than kBoolSrchMaxDepth: code that
//    would not fit, too deep a nesting, or a text beyond 16-bit offsets gives result 4;
//  - evaluation never reads past the code's end item and allocates nothing.
#pragma once

#include <cstdint>

#include "foundation/dynarr.h"

inline constexpr uint32_t kBoolSrchCodeShorts = 512;  // the find facility's buffer
inline constexpr int kBoolSrchMaxDepth = 64;

enum : int16_t {
  kSrchEnd = 0,
  kSrchOpen = 1,
  kSrchClose = 2,
  kSrchAnd = 3,
  kSrchOr = 4,
  kSrchNot = 5,
  kSrchWord = 6,
  kSrchNotStart = 7,  // code item only
  kSrchUnterminated = -1,
};

enum : int {
  kSrchOk = 0,
  kSrchMissingRight = 1,
  kSrchBadEnd = 4,
  kSrchMissingLeft = 6,
};

// matcher(text, word offset, word length, user, collecting) -> 1 when the material holds it.
using BoolSrchMatchFn = int (*)(const char* text, uint16_t offset, uint16_t length, void* user, int collecting);

struct BoolSrchScanner {
  const char* start;
  const char* pos;
  int16_t token;
  uint16_t word_offset;
  uint16_t word_length;
  uint16_t quoted;
  bool too_long;  // a word lies beyond what 16-bit offsets can name
};

// A matched word's place, the element of the positions array.
struct BoolSrchPos {
  uint16_t offset;
  uint16_t length;
};
static_assert(sizeof(BoolSrchPos) == 4);

int boolsrch_compile(const char* text, int16_t* code, uint32_t capacity = kBoolSrchCodeShorts);
bool boolsrch_eval(const char* text, const int16_t* code, BoolSrchMatchFn word, BoolSrchMatchFn phrase,
                   void* user);
// positions: a DynArr of BoolSrchPos (4-byte elements).
bool boolsrch_eval_collect(const char* text, const int16_t* code, BoolSrchMatchFn word,
                           BoolSrchMatchFn phrase, void* user, DynArr* positions);

void boolsrch_scanner_init(BoolSrchScanner* s, const char* text);
int16_t boolsrch_next_token(BoolSrchScanner* s);
int16_t boolsrch_token(const BoolSrchScanner* s);
uint16_t boolsrch_word_offset(const BoolSrchScanner* s);
uint16_t boolsrch_word_length(const BoolSrchScanner* s);
uint16_t boolsrch_word_quoted(const BoolSrchScanner* s);
