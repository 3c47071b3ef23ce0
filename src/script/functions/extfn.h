// External functions: routines of native libraries that expressions call like system functions.
//
// Owns: the four declaration lists of a piece (index words 13 entry, 15 prototype, 16 library and
// 17 name; `TagList` records whose tag is the function's number 1..0x2fff), the name, count and
// prototype queries the compiler asks, the marshalling of the type letters into a native call
// (libffi) and of its result back into a value, the environment record for 'A', the check of a
// returned text, and the messages of the family (message 115; the second button silences them
// until the program starts again).
// Promises: a call checks its argument count and every type letter before anything is called; a
// prototype with a letter the marshaller does not know is never called (the result stays the
// empty text); a text argument is a copy, so what the routine writes into it is not seen; a
// returned text keeps at most 30,000 characters. Finding and loading the library is the shell's
// (ShellServices::extfn_entry), which reports its own failures through `extfn_report`.
// A resolved function keeps how its letters are called: a call of at most four parameters that
// are all 32-bit integers or pointers, with an integer, text or no result, goes straight through
// a function pointer of those C types; any other goes through libffi, with the call interface
// prepared once when its slots do not depend on the arguments (no 'P').
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/lang/value.h"

class FileSpec;

inline constexpr int kExtFnLast = 0x2FFF;
inline constexpr int kExtFnTextMax = 30000;

// The first character of an entry text that names the scripting plug-in providing the function
// (the rest of the text is the plug-in's name).
inline constexpr char kExtFnPluxMarker = '*';

// Index words of the declaration lists.
inline constexpr int kExtFnWordEntry = 13, kExtFnWordPrototype = 15, kExtFnWordLibrary = 16, kExtFnWordName = 17;

// 0 and the number of the first declared name equal to `name` without regard to case; 21 when none.
int extfn_check_name(int32_t context, const char* name, int* number);
// 0 and the name (at most 40 characters); 21 when none.
int extfn_name(int32_t context, int number, char* buf41);
// 0 and the declared argument count; 42 when the function has no prototype.
int extfn_min_args(int32_t context, int number, int* count);
// True when the function's library reference yields a file (the compiler then accepts fewer or
// more arguments than declared).
bool extfn_has_library(int32_t context, int number);
// The entry of one declaration list ("%" reads as empty); false when the entry is absent.
bool extfn_list_text(int32_t context, int word, int number, std::string* out);
// The numbers of the declared names in the order the name list holds them (tools).
std::vector<int> extfn_declared(int32_t context);
// The declared library's file name as its stored reference gives it; false when it has none.
bool extfn_library_name(int32_t context, int number, std::string* out);
// A new file spec of the function's declared library (the caller disposes of it); null when the
// function declares none.
FileSpec* extfn_library_spec(int32_t context, int number);
// Runs the call; `result` was cleared to the empty text by the caller and stays so on failure.
// A function whose routine was found is called again without reading its declaration or asking
// for its library (until extfn_forget_resolved); failures are looked up and reported anew.
void extfn_call(int32_t context, int number, int argc, ExprValue* args, ExprValue* result);
// Forgets the resolved functions (the libraries they live in are freed).
void extfn_forget_resolved();

// The declared argument count of a prototype text (result letter, argument letters); -1 when
// the text has no result letter.
int extfn_prototype_args(const char* prototype);
// True when every letter of the prototype is one the marshaller makes.
bool extfn_prototype_ok(const char* prototype);
// Calls `proc` with the prototype's letters, the arguments (padded with each letter's missing
// value, cut to the declared count) and, for a leading 'A', the environment record's address
// first; fills `result` by the result letter. Reports returned-text faults under `entry`.
void extfn_marshal_call(void* proc, const char* prototype, int argc, ExprValue* args, ExprValue* result,
                        const char* entry, uint32_t presentation_window);
// A returned text, bounded: at most `size` bytes are looked at (30,001 at most); without a NUL
// the text is cut and sub-message 9 or 10 is shown. Null gives the empty text.
void extfn_result_text(const char* text, uint32_t size, const char* entry, ExprValue* result);

// Shows message 115 with sub-message `sub`, a text and a number, unless the user asked for no
// further messages of the family.
void extfn_report(int sub, const char* text = "", int32_t number = 0);
// Sub-message 11: a number, then a text.
void extfn_report(int sub, int32_t number, const char* text);
void extfn_messages_reset();

// An alias list of a library's description (lines "name" or "name=entry", ended by an empty
// line), bounded by `size`: the entry of the first line whose name equals `name` without regard
// to case; false when none.
bool extfn_alias_lookup(const char* list, uint32_t size, const char* name, std::string* entry);
