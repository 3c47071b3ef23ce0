/* A video driver of our own that stands in for a video player and a video overlay device: the
   player holds a disc of 300 frames and moves 10 frames for each status question (command 15)
   at speed 1, 30 at speed 3, 50 at speed 5, so that a run is the same on every machine. Every
   command received is kept in a log; `fakevideo_log` gives it (tests) and so does command 20 with
   the text "log" (pieces, through VideoSend).

   Devices: players 1 "Fake Player", 2 "Dead Player" (opens but never answers the status
   question) and 3 "Hidden Player" (listed as hidden); overlay 1 "Fake Overlay".
   Built with FAKE_NO_ENTRY it exports nothing (a driver without its entry point). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "q5w/vdo.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_NO_ENTRY
static char g_log[4096];
static int g_frame = 1, g_target = 1, g_playing = 0, g_reverse = 0, g_speed = 3;
static const int kLength = 300;

static void logf_(const char* text) {
  if (getenv("FAKEVIDEO_ECHO")) fprintf(stderr, "fakevideo: %s\n", text);
  size_t n = strlen(g_log), m = strlen(text);
  if (n + m + 2 >= sizeof g_log) return;
  if (n) g_log[n++] = ' ';
  memcpy(g_log + n, text, m + 1);
}

EXPORT const char* fakevideo_log(void) { return g_log; }
EXPORT void fakevideo_reset(void) {
  g_log[0] = 0;
  g_frame = g_target = 1;
  g_playing = g_reverse = 0;
  g_speed = 3;
}

static const char* const kPlayers[] = {"Fake Player", "Dead Player", "Hidden Player"};

static int device(const void* data) {
  uint16_t n = 0;
  if (data) memcpy(&n, data, 2);
  return n;
}

EXPORT int16_t vdo_entry(void* data, int32_t command, intptr_t argument) {
  char line[320];
  switch (command) {
    case 0: {
      VdoListRecord* r = (VdoListRecord*)argument;
      const char* name = r->kind == VDO_KIND_PLAYER ? (r->index >= 1 && r->index <= 3 ? kPlayers[r->index - 1] : 0)
                                                     : (r->index == 1 ? "Fake Overlay" : 0);
      if (!name) return 1;
      snprintf(r->name, sizeof r->name, "%s", name);
      return 0;
    }
    case 3:
    case 27: {
      VdoAnswer* a = (VdoAnswer*)argument;
      uint16_t index = 0;
      memcpy(&index, a->bytes, 2);
      uint32_t hidden = !data && command == 3 && index == 3, key = 1;
      memcpy(a->bytes + 32, &hidden, 4);
      if (command == 27 && data) {
        memcpy(a->bytes + 2, &key, 4);
        logf_("27");
      }
      return 0;
    }
    case 17: {
      VdoInfo* i = (VdoInfo*)argument;
      i->kind = VDO_INFO_KIND;
      i->players = 3;
      i->overlays = 1;
      return 0;
    }
    case 1:
      snprintf(line, sizeof line, "1(%s)", (const char*)argument);
      logf_(line);
      return 0;
    case 4: {
      const VdoPlayRecord* p = (const VdoPlayRecord*)argument;
      snprintf(line, sizeof line, "4(%d,%d,%d)", p->frame, p->normal_speed, p->reverse);
      logf_(line);
      g_target = p->frame > kLength ? kLength : p->frame;
      g_reverse = p->reverse;
      g_playing = g_target != g_frame;
      return 0;
    }
    case 13:
      return device(data) == 2 ? 1 : 0;
    case 14:
      memcpy((void*)argument, &g_frame, 4);
      return 0;
    case 15: {
      if (!g_playing) return 0;
      int step = g_speed * 10;
      if (g_target > g_frame) g_frame = g_frame + step >= g_target ? g_target : g_frame + step;
      else g_frame = g_frame - step <= g_target ? g_target : g_frame - step;
      g_playing = g_frame != g_target;
      return 1;
    }
    case 16:
      memcpy((void*)argument, &kLength, 4);
      return 0;
    case 18: {
      const VdoTextRecord* t = (const VdoTextRecord*)argument;
      snprintf(line, sizeof line, "18(%s,%d)", t->text, t->value);
      logf_(line);
      return 0;
    }
    case 20: {
      const VdoSendRecord* s = (const VdoSendRecord*)argument;
      if (strcmp(s->text, "log") == 0) {
        snprintf(s->reply, 256, "%s", g_log);
        g_log[0] = 0;
      } else {
        snprintf(s->reply, 256, "%s=%d", s->text, s->value);
      }
      return 0;
    }
    case 28: {
      const VdoChromaRecord* c = (const VdoChromaRecord*)argument;
      snprintf(line, sizeof line, "28(%06x)", (unsigned)c->colour);
      logf_(line);
      return 0;
    }
    case 29: {
      const VdoPlaceRecord* p = (const VdoPlaceRecord*)argument;
      snprintf(line, sizeof line, "29(%d,%d,%d,%d)", p->left, p->top, p->right, p->bottom);
      logf_(line);
      return 0;
    }
    default:
      if (command == 5) {
        g_frame = (int)argument > kLength ? kLength : (int)argument;
        g_playing = 0;
      }
      if (command == 6 && g_frame < kLength) ++g_frame;
      if (command == 7 && g_frame > 1) --g_frame;
      if (command == 8) g_playing = 0;
      if (command == 9) g_speed = (int)argument;
      snprintf(line, sizeof line, "%d(%ld)", command, (long)argument);
      logf_(line);
      return 0;
  }
}
#else
EXPORT int fakevideo_nothing(void) { return 0; }
#endif
