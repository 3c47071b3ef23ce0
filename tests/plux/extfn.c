/* An external function library of our own: one routine for each type letter, the environment
   record, a routine that writes into its text argument, and texts returned too long or null. */
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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

/* A display object of the library: a square filled with the colour its data give (0x00BBGGRR),
   made, changed and erased through the player's private messages (q5w/winmsg.h). It takes the
   pointer when pressed, answers the properties "colour" (set and get) and "presses", keeps its
   colour over a saved run, and closes when asked. */
#include "q5w/winmsg.h"

typedef intptr_t (*SendFn)(uint32_t, uint32_t, uintptr_t, intptr_t);
typedef int32_t (*FillFn)(uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t);

static intptr_t send_to_player(uint32_t window, uint32_t message, uintptr_t wparam, const void* lparam) {
  SendFn send = (SendFn)dlsym(RTLD_DEFAULT, "q5w_send_message");
  return send ? send(window, message, wparam, (intptr_t)lparam) : -100;
}

/* Per object (by member id): a colour set by SetProperty or a restore, the presses seen, and the
   requests it was sent, in order (tests read them through ext_box_log). */
static struct {
  uint32_t member;
  uint32_t colour;
  int32_t coloured, presses;
} g_boxes[16];
static char g_box_log[512];
static char g_box_text[64];

static int box_of(uint32_t member) {
  for (int i = 0; i < 16; ++i)
    if (g_boxes[i].member == member) return i;
  for (int i = 0; i < 16; ++i)
    if (!g_boxes[i].member) {
      g_boxes[i].member = member;
      g_boxes[i].coloured = g_boxes[i].presses = 0;
      return i;
    }
  return 0;
}

static void box_note(int32_t request) {
  size_t n = strlen(g_box_log);
  if (n + 8 < sizeof g_box_log) snprintf(g_box_log + n, sizeof g_box_log - n, n ? " %d" : "%d", (int)request);
}

EXPORT intptr_t ext_box_proc(int32_t request, const Q5wObjectCall* c) {
  const int b = box_of(c->member);
  box_note(request);
  switch (request) {
    case 2: {
      FillFn fill = (FillFn)dlsym(RTLD_DEFAULT, "q5w_fill_rect");
      uint32_t colour = 0;
      if (c->data_length >= 4) memcpy(&colour, c->data, 4);
      if (g_boxes[b].coloured) colour = g_boxes[b].colour;
      if (fill) fill((uint32_t)c->first, c->left, c->top, c->right, c->bottom, colour);
      return 0;
    }
    case 3:
      if (!g_boxes[b].coloured) return 0;
      snprintf(g_box_text, sizeof g_box_text, "%u", (unsigned)g_boxes[b].colour);
      return (intptr_t)g_box_text;
    case 4:
      if (c->first) {
        g_boxes[b].colour = (uint32_t)strtoul((const char*)c->first, 0, 10);
        g_boxes[b].coloured = 1;
      }
      return 0;
    case 5: ++g_boxes[b].presses; return 1;
    case 10: {
      const char* const* pv = (const char* const*)c->second;
      if (pv && strcmp(pv[0], "colour") == 0) {
        g_boxes[b].colour = (uint32_t)strtoul(pv[1], 0, 0);
        g_boxes[b].coloured = 1;
        /* The square draws itself again. */
        Q5wChangedRect changed = {c->member, 2, c->left, c->top, c->right, c->bottom};
        send_to_player(c->window, 0x6003, 0, &changed);
      }
      return 0;
    }
    case 11: {
      const char* const* pv = (const char* const*)c->second;
      if (!pv) return 0;
      if (strcmp(pv[0], "presses") == 0) snprintf(g_box_text, sizeof g_box_text, "%d", (int)g_boxes[b].presses);
      else if (strcmp(pv[0], "name") == 0) snprintf(g_box_text, sizeof g_box_text, "%s", c->name);
      else return 0;
      return (intptr_t)g_box_text;
    }
    case 12: return 0; /* closes */
    case 14: return 0; /* every point of the square hits */
    case 99: return (intptr_t)c->second * 2 + (intptr_t)c->first;
    default: return 0;
  }
}

/* The object made by the calling icon: a square of `size` at (left, top) in the front layer. */
EXPORT int32_t ext_make_box(const int32_t* env, int32_t left, int32_t top, int32_t size, int32_t colour) {
  Q5wCreateRecord r;
  memset(&r, 0, sizeof r);
  r.size = sizeof r;
  r.library = "extfn.u32";
  r.function = "ext_box_proc";
  r.left = left, r.top = top, r.right = left + size, r.bottom = top + size;
  r.layer = 2;
  r.data = &colour;
  r.data_length = 4;
  r.name = "Box";
  return (int32_t)send_to_player((uint32_t)env[1], 0x6000, 0, &r);
}
/* The same with another library named (one the piece does not declare) or another function. */
EXPORT int32_t ext_make_other(const int32_t* env, const char* library, const char* function) {
  Q5wCreateRecord r;
  memset(&r, 0, sizeof r);
  r.size = sizeof r;
  r.library = library;
  r.function = function;
  r.right = r.bottom = 10;
  return (int32_t)send_to_player((uint32_t)env[1], 0x6000, 0, &r);
}
EXPORT int32_t ext_erase_box(const int32_t* env, int32_t member) {
  return (int32_t)send_to_player((uint32_t)env[1], 0x6001, 0, (const void*)(intptr_t)member);
}
EXPORT int32_t ext_box_request(const int32_t* env, int32_t member, int32_t request, int32_t first, int32_t second) {
  Q5wObjectRequest q;
  q.member = (uint32_t)member;
  q.first = first;
  q.second = second;
  return (int32_t)send_to_player((uint32_t)env[1], 0x6002, (uintptr_t)request, &q);
}
/* A bare message to the player's main window (no record): its answer. */
EXPORT int32_t ext_send(const int32_t* env, int32_t message, int32_t wparam) {
  return (int32_t)send_to_player((uint32_t)env[1], (uint32_t)message, (uintptr_t)(uint32_t)wparam, 0);
}
/* The requests the library's objects were sent, oldest first, and the log cleared. */
EXPORT const char* ext_box_log(void) {
  static char copy[512];
  strcpy(copy, g_box_log);
  g_box_log[0] = 0;
  return copy;
}
