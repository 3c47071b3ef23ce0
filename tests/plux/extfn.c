/* An external function library of our own: one routine for each type letter, the environment
   record, a routine that writes into its text argument, and texts returned too long or null. */
#include <stdint.h>
#include <string.h>

#include "q5w/dllheader.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int32_t ext_add(int32_t a, int32_t b) { return a + b; }
/* The same 32-bit value taken back by each integer letter. */
EXPORT int32_t ext_same(int32_t v) { return v; }
EXPORT double ext_half(double d) { return d / 2; }
EXPORT float ext_third(float f) { return f / 3; }
EXPORT int32_t ext_none(void) { return 42; }
EXPORT void ext_void(int32_t v) { (void)v; }
/* B and C arguments arrive as 32-bit slots, zero- and sign-extended. */
EXPORT int32_t ext_bytes(int32_t b, int32_t c) { return b * 1000 + c; }

static char g_text[256];
EXPORT const char* ext_greet(const char* who) {
  strcpy(g_text, "Hello, ");
  strncat(g_text, who, sizeof g_text - 8);
  return g_text;
}
/* Writes into its argument: the script's value must stay as it was. */
EXPORT int32_t ext_scribble(char* s) {
  size_t n = strlen(s);
  memset(s, '#', n);
  return (int32_t)n;
}
/* P: a text arrives as a pointer, anything else as a 32-bit integer. */
EXPORT int32_t ext_plen(const char* s) { return (int32_t)strlen(s); }
EXPORT int32_t ext_pint(int32_t v) { return v * 2; }
/* A leading A: the environment record's address comes first. */
EXPORT int32_t ext_env(const int32_t* env, const char* s, int32_t n) {
  return env[0] * 1000 + (env[2] | env[3] | env[4]) * 100 + (int32_t)strlen(s) * 10 + n;
}
static char g_long[40000];
EXPORT const char* ext_long(void) {
  memset(g_long, 'x', sizeof g_long);
  return g_long;
}
EXPORT const char* ext_null(void) { return 0; }

/* Functions the library describes itself: the alias list gives the exported names of "Double",
   "Triple" and "Near"; "Triple" has its prototype only here; "Near" and "Far" name a library file
   of their own (this one again, and one that does not exist). */
EXPORT int32_t ext_twice(int32_t v) { return v * 2; }
EXPORT int32_t ext_triple(int32_t v) { return v * 3; }
Q5W_DLL_HEADER(aliases, "#1", "Double=ext_twice\0Triple=  ext_triple\0Near=\text_twice\0");
Q5W_DLL_HEADER(triple, "triple", "\0L\0L");
Q5W_DLL_HEADER(near_, "Near", "extfn.u32\0L\0L");
Q5W_DLL_HEADER(far_, "Far", "nosuch.u32\0L\0L");
