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
 *   0x6000  Q5wCreateRecord*               makes a display object drawn by a function of a library
 *                                          (below); its member id, or 0 (no library given, the
 *                                          library is not one the piece's external functions
 *                                          loaded, or the object could not be added), -1 (no
 *                                          function name, or the library has no such function),
 *                                          -2 (a bad record), -3 (data longer than 1024 bytes)
 *   0x6001  lParam member id               erases that object; 0
 *   0x6002  wParam request, Q5wObjectRequest*
 *                                          passes the request to the object's function; its answer
 *   0x6003  Q5wChangedRect*                marks a rectangle of the object changed (selector 2:
 *                                          redrawn by the object itself, else by everything under
 *                                          it); 0
 *   0x600A  wParam value, lParam icon      nonzero: the icon's function picture is erased with the
 *                                          icon's displays, 0: it is kept; 0, or -1 when the icon
 *                                          shows no function picture
 *
 * Library display objects. The object lives in the function picture of the icon whose expression
 * sends 0x6000 (else the piece's first icon) and is erased with it. The library named by the
 * record is matched by its file name against the libraries of the piece's own external-function
 * declarations that are loaded now: no message loads a library, and an object is never bound to
 * another one. When a saved piece resumes, the object binds again to the library of the same
 * declaration (loading it as a call of that function would). The object takes its own reference
 * to the library, released when the object goes away.
 *
 * The function (Q5wObjectProc) gets a request code and a Q5wObjectCall:
 *   0 created: 0, 0            1 destroyed: 0, 0          2 draw: the device context, 0 (the
 *   clip region is the changed part; answer 0)            3 save: 0, 0 (answer a NUL-terminated
 *   text the library keeps, or null: given back to request 4 when the piece resumes)
 *   4 restored: the saved text, 0   5 button down / 6 double click: 0, point (nonzero takes the
 *   pointer)                   7 button up: 0, point      8 window shown / 9 closing: 0, 0
 *   10 SetProperty: 0, const char* const[2] {property, value}
 *   11 GetProperty: 0, const char* const[2] {property, null} (answer a NUL-terminated text the
 *   library keeps, at most 30,000 characters are taken, or null)
 *   12 CloseWindow: 0, 0 (answer 0 erases the object)     13 pointer moved: 0, point
 *   14 hit test: 0, point (answer 0 when the point hits)  other codes: sent by 0x6002.
 * A point is (y << 16) | (x & 0xFFFF). SetProperty, GetProperty and CloseWindow of a script reach
 * the object whose name equals their first argument (case ignored). While an object's function
 * runs, 0x6000 answers 0 (the display list cannot grow under it).
 *
 * Entry points the player exports to such code (look them up with dlsym(RTLD_DEFAULT, name)):
 *   intptr_t q5w_send_message(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)
 *     sends a message to one of the player's windows (the environment record's window);
 *   int32_t q5w_fill_rect(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
 *                         uint32_t rgb)
 *     fills a rectangle of a device context the player gave (0x00BBGGRR), within its clip region.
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

/* 0x6000. `size` is sizeof(Q5wCreateRecord) when `name` is given; any other value means the
   object has no name. Layer: 1 middle, 2 front, anything else back. */
typedef struct Q5wCreateRecord {
  int32_t size;
  const char* library; /* its file name (a path: only the last part counts) */
  const char* function;
  int32_t left, top, right, bottom;
  int32_t layer;
  const void* data;     /* copied into the object, at most 1024 bytes */
  int32_t data_length;
  const char* name;     /* up to 254 characters are kept */
} Q5wCreateRecord;

/* 0x6002: `first` reaches the function cut to 16 bits and sign-extended, `second` whole. */
typedef struct Q5wObjectRequest {
  uint32_t member;
  intptr_t first;
  intptr_t second;
} Q5wObjectRequest;

/* 0x6003. */
typedef struct Q5wChangedRect {
  uint32_t member;
  int32_t selector;
  int32_t left, top, right, bottom;
} Q5wChangedRect;

/* What an object's function gets with each request. Pointers are valid during the call only. */
typedef struct Q5wObjectCall {
  uint32_t size; /* sizeof(Q5wObjectCall) */
  uint32_t member;
  int32_t icon;    /* the icon number of the object's context */
  uint32_t window; /* the presentation window */
  intptr_t first;
  intptr_t second;
  int32_t left, top, right, bottom;
  const void* data;
  uint32_t data_length;
  const char* name;
  uintptr_t reserved; /* 0 */
} Q5wObjectCall;

typedef intptr_t (*Q5wObjectProc)(int32_t request, const Q5wObjectCall* call);

#define Q5W_OBJECT_DATA_MAX 1024
#define Q5W_REQUEST_CHANGED 0x7000

#ifdef __cplusplus
}
#endif

#endif
