/* vdo.h: the interface between the q5w player and its video drivers.
 *
 * A video driver serves a frame-addressed video player (driven over a serial port) and a video
 * overlay device (which shows the player's picture inside the presentation window). It is a
 * native shared object whose file name ends in ".vdr", placed in the player's folder, and it
 * exports one entry point by name with C linkage:
 *
 *   int16_t vdo_entry(void* driver_data, int32_t command, intptr_t argument);
 *
 * `driver_data` points to the device's 10 bytes of driver data that the player keeps for it
 * (null while the player lists devices); the answer is 0 for success. The argument is a plain
 * value or a pointer to one of the records below, as each command says. One driver may offer
 * several player and overlay devices; devices are numbered from 1.
 *
 * Player commands: 0 list (VdoListRecord, kind 1), 1 open the port (pointer to its name,
 * "COM1" to "COM4"), 2 close, 3 list answer (VdoAnswer: word at 32 non-zero hides the device),
 * 4 play (VdoPlayRecord), 5 seek (frame), 6 step forward, 7 step back, 8 pause, 9 speed (1..5,
 * 3 normal), 10 display (0 off, 1 on), 11 player option (a 16-bit value), 12 sound channels
 * (bit 0 channel 1, bit 1 channel 2), 13 status (0 when the device responds), 14 current frame
 * (pointer to int32_t), 15 non-zero while playing, 16 length in frames (pointer to int32_t),
 * 17 information (VdoInfo), 18 show text (VdoTextRecord), 19 the piece is purged, 20 send a
 * command string (VdoSendRecord).
 *
 * Overlay commands: 0 list (kind 2), 17 information, 25 open, 26 close, 27 answer (VdoAnswer:
 * 32-bit word at 2 is 0 when the overlay has no chroma key; while listing, the word at 32 hides
 * the device), 28 chroma key (VdoChromaRecord), 29 placement (VdoPlaceRecord; an empty
 * rectangle detaches the overlay).
 */
#ifndef Q5W_VDO_H
#define Q5W_VDO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VDO_ENTRY_NAME "vdo_entry"
#define VDO_INFO_KIND 2
#define VDO_KIND_PLAYER 1
#define VDO_KIND_OVERLAY 2

typedef int16_t (*VdoEntry)(void* driver_data, int32_t command, intptr_t argument);

/* Command 0: the driver writes device `index`'s name (at most 21 characters and a NUL). */
typedef struct VdoListRecord {
  uint16_t index;
  uint16_t kind;
  char name[22];
} VdoListRecord;

/* Commands 3 and 27: an answer of 36 bytes; the driver writes within them. */
typedef struct VdoAnswer {
  uint8_t bytes[36];
} VdoAnswer;

/* Command 17. */
typedef struct VdoInfo {
  uint16_t kind; /* must be VDO_INFO_KIND */
  uint16_t reserved;
  uint16_t players;
  uint16_t overlays;
} VdoInfo;

/* Command 4: play to a frame (1..65535). */
typedef struct VdoPlayRecord {
  int32_t frame;
  int32_t normal_speed;
  int32_t reverse;
} VdoPlayRecord;

/* Command 18. */
typedef struct VdoTextRecord {
  const char* text;
  uint16_t value;
  int32_t option; /* the current video icon's player option, or 0 */
} VdoTextRecord;

/* Command 20: the reply (at most 255 characters and a NUL) goes into `reply`. */
typedef struct VdoSendRecord {
  char* reply;
  const char* text;
  int32_t value;
} VdoSendRecord;

/* Command 28. */
typedef struct VdoChromaRecord {
  uint16_t palette_index;
  uint32_t colour; /* 0x00BBGGRR */
} VdoChromaRecord;

/* Command 29: screen coordinates, the presentation window and the program instance. */
typedef struct VdoPlaceRecord {
  int32_t left, top, right, bottom;
  uintptr_t window;
  uintptr_t instance;
} VdoPlaceRecord;

#ifdef __cplusplus
}
#endif

#endif
