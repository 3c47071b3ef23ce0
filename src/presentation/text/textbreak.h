// Line-break opportunities in double-byte text.
//
// Owns: the break-class tables (one class byte per single-byte character, one table per lead
// byte for double-byte characters, and the listed pairs), built once from the six break-class
// texts of the string table (strings 7792..7797), and the rule that says whether a line may break
// between two characters.
// Promises: a missing text leaves its part of the tables empty; digits and their full-width forms
// always carry the digit class; two adjacent word characters (single-byte ones, and in Japanese
// mode double-byte letters, digits, punctuation and spaces) never part; the tables are read once
// and every lookup stays inside them.
#pragma once

#include <cstdint>

// Class bits.
inline constexpr uint8_t kBreakNotBefore = 0x01;
inline constexpr uint8_t kBreakNotAfter = 0x02;
inline constexpr uint8_t kBreakPairFirst = 0x04;
inline constexpr uint8_t kBreakPairSecond = 0x08;
inline constexpr uint8_t kBreakDigit = 0x10;
inline constexpr uint8_t kBreakFollowsDigit = 0x20;
inline constexpr uint8_t kBreakPrecedesDigit = 0x40;

inline constexpr int kBreakTextBase = 7792;

// The class byte of the character at p (its one or two bytes); 0 for one the tables do not name.
uint8_t text_break_class(const char* p);
// Whether a line may break between the character at a and the one at b that follows it.
bool text_break_allowed(const char* a, const char* b);
// The two halves of that rule: whether the class tables keep a and b together (no break after a
// or before b, a digit and what may follow it, a listed pair), and whether a character is a word
// character (any single-byte one; in Japanese mode a double-byte letter, digit, punctuation mark
// or space).
bool text_break_classes_join(const char* a, const char* b);
bool text_break_word_char(const char* p);
// Reads the tables again from the string table (tests).
void text_break_reset();
