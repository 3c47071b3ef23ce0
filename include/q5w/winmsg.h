/* winmsg.h: the private messages that code running inside the q5w player (an external function
 * library called by the piece) sends to the player's main window while a piece is shown.
 *
 * Only code in the player's own process reaches them: the player's windows take no messages from
 * other programs. Records are given by address in lParam; every address and handle field is
 * pointer-sized. Results are the window procedure's answer.
 *
 *   0x6004  none                           the current palette's handle (0 when none)
 *   0x6005  wParam palette, lParam flags   the palette becomes current (flags 1, 4, 8 as the
 *                                          player's palette settings; 2: the handle itself is
 *                                          taken, else a copy and the handle is deleted); 0
 *   0x6006  none                           the piece's default palette becomes current; 0
 *   0x6007  Q5wExprRecord*                 compiles the text: code, word, error offset and length
 *                                          are filled; the script error number (0 success)
 *   0x6008  Q5wExprRecord*                 evaluates the code 0x6007 gave into `value`; the error
 *                                          number (20 when the code is not one 0x6007 gave)
 *   0x6009  Q5wExprRecord*                 0x6007 then 0x6008; the code is freed and cleared
 *   0x600B  Q5wVarRecord*                  reads the variable into `value`; the error number
 *   0x600C  Q5wVarRecord*                  writes the variable from `value`; the error number
 *   0x600D  none                           the sound that plays stops at once; 0
 *
 * Display objects drawn by a library's function (0x6000 to 0x6003) and data attached to an
 * icon's function picture (0x600A) are not offered here: 0x6000 to 0x6003 answer 0 and 0x600A
 * answers -1. No message ever loads a library.
 *
 * Script error numbers: 11 out of memory, 12 the variable cannot be assigned, 20 a wrong kind or
 * no code, 22 no such variable, 23 no such icon.
 */
#ifndef Q5W_WINMSG_H
#define Q5W_WINMSG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define Q5W_MSG_FIRST 0x6000
#define Q5W_MSG_LAST 0x600D

/* A value: kind 0 text, 1 integer, 2 real; 3 (reading only) the variable's own kind, replaced by
   the kind given back. Text: `first` is the address of a NUL-terminated text when writing; when
   reading, a memory handle (GlobalLock, GlobalFree) holding the text and its NUL that the caller
   owns. Integer: the low 32 bits of `first`. Real: the 64-bit float, its low 32 bits in `first`
   and its high 32 bits in `second`. */
typedef struct Q5wTransfer {
  int32_t kind;
  uintptr_t first;
  uintptr_t second;
} Q5wTransfer;

typedef struct Q5wExprRecord {
  const char* text;
  uintptr_t code;       /* out of 0x6007, in for 0x6008 */
  int32_t word;         /* what the compiler gives back with the code (its length) */
  int32_t error_offset; /* in the text */
  int32_t error_length;
  Q5wTransfer value;
} Q5wExprRecord;

typedef struct Q5wVarRecord {
  const char* name;
  const char* icon_title; /* or null */
  int32_t icon;           /* an icon number of the piece, or 0 */
  int32_t flags;          /* bit 0: create a run-time variable when none of that name exists */
  Q5wTransfer value;
} Q5wVarRecord;

#ifdef __cplusplus
}
#endif

#endif
