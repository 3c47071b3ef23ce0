/* xmo.h: the interface between the q5w player and its external movie drivers.
 *
 * A movie driver is a native shared object whose file name ends in ".xmo", placed in the
 * player's folder (or, for one well-known driver, in a fixed sub-folder of it). It exports one
 * entry point, `xmo_entry`, by name with C linkage, and builds against this header and nothing
 * else of the player's. docs/movies.md describes how a driver is written, built and installed.
 *
 * The player calls the entry point with a selector number and one argument, which is a plain
 * value or a pointer to one of the records below, as the selector table says. The answer is 0
 * for success; any other value is a failure whose value the player does not interpret (except
 * where a selector says otherwise: XMO_SEL_PROBE answers its record, XMO_SEL_IS_STOPPED answers
 * non-zero while the movie is stopped).
 *
 * Records are plain C structs of fixed layout (the offsets are asserted at the end of the
 * file). The player zero-fills every answer record before the call and reads only within the
 * record's size: a text a driver leaves without its terminating zero is cut at the field's end.
 * Records and selectors only ever grow: new fields at the end of a record, new selector numbers.
 */
#ifndef Q5W_XMO_H
#define Q5W_XMO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ==== the entry point ======================================================================= */

/* Bytes of the driver's own data in each movie instance, aligned for a pointer. The player
 * zero-fills them before XMO_SEL_OPEN and never reads them; a driver usually keeps a pointer to
 * its own state there. While probing (selectors 1 to 3) the data pointer is null. */
#define XMO_DRIVER_DATA_SIZE 16

typedef uint16_t (*XmoEntryProc)(void* driver_data, uint32_t selector, intptr_t argument);

#if defined(__GNUC__)
#define XMO_EXPORT __attribute__((visibility("default")))
#else
#define XMO_EXPORT
#endif

/* Every driver defines this function:
 *   XMO_EXPORT uint16_t xmo_entry(void* driver_data, uint32_t selector, intptr_t argument); */
#define XMO_ENTRY_NAME "xmo_entry"

/* ==== result codes ========================================================================== */

#define XMO_OK 0
#define XMO_FAILED 1          /* any non-zero answer is a failure; drivers usually give this one */
#define XMO_DRIVER_KIND 3     /* XmoProbe.kind of a movie driver */
#define XMO_CALLBACK_FOCUS 0  /* XmoCallback code: move the input focus to the movie */

/* ==== selectors ============================================================================= */

enum {
  XMO_SEL_PROBE = 1,          /* XmoProbe*            driver kind and number of formats        */
  XMO_SEL_FORMAT = 2,         /* XmoFormat*           format n (n from the count down to 1)    */
  XMO_SEL_FILTER = 3,         /* XmoFilter*           file-dialog filter of that format        */
  XMO_SEL_OPEN = 4,           /* XmoOpen*             open an instance                         */
  XMO_SEL_CLOSE = 5,          /* 0                    close an instance: 5, then 6             */
  XMO_SEL_CLOSE_END = 6,      /* 0                                                             */
  XMO_SEL_INFO = 7,           /* XmoInfo*             the movie's information                  */
  XMO_SEL_CONTROLLER = 8,     /* XmoController*       controller mode; answers extra height    */
  XMO_SEL_CLICKS = 9,         /* value 0..65535       the icon's click setting                 */
  XMO_SEL_FILE = 10,          /* XmoFile*             give the instance its file               */
  XMO_SEL_STEP = 11,          /* XmoStep*             frame step and controller flag           */
  XMO_SEL_SHOW = 12,          /* 0 hide, 1 show                                                */
  XMO_SEL_DISPLAY_FLAGS = 13, /* flags (3 or 0)                                                */
  XMO_SEL_POSITION = 14,      /* int32_t*             answers the current frame (0-based)      */
  XMO_SEL_SET_RATE = 15,      /* double*              frames per second                        */
  XMO_SEL_PLAY = 16,          /* XmoPlay*             play to a frame                          */
  XMO_SEL_GOTO = 17,          /* frame (0-based)      go to a frame                            */
  XMO_SEL_STOP = 19,          /* 1 while the player is suspended, else 0                       */
  XMO_SEL_IS_STOPPED = 20,    /* 0                    answers non-zero while stopped           */
  XMO_SEL_PLACE = 22,         /* XmoPlace*            place (all zero: hide)                   */
  XMO_SEL_DRAW = 23,          /* XmoDraw*             draw into a device context               */
  XMO_SEL_KEY_COLOUR = 24,    /* XmoKeyColour*        the piece's key colour                   */
  XMO_SEL_PALETTE = 25,       /* 1 while the movie holds the palette's background count        */
  XMO_SEL_INSTANCE = 26,      /* XmoInstanceInfo*     the instance's own number                */
  XMO_SEL_LEFT_DOWN = 27,     /* XmoPoint*            left button pressed                      */
  XMO_SEL_LEFT_UP = 28,       /* XmoPoint*            left button released                     */
  XMO_SEL_RIGHT_DOWN = 29,    /* XmoPoint*            right button pressed                     */
  XMO_SEL_RIGHT_UP = 30,      /* XmoPoint*            right button released                    */
  XMO_SEL_MIDDLE_DOWN = 31,   /* XmoPoint*            middle button pressed                    */
  XMO_SEL_MIDDLE_UP = 32,     /* XmoPoint*            middle button released                   */
  XMO_SEL_DOUBLE_CLICK = 33,  /* XmoPoint*            left double-click                        */
  XMO_SEL_RIGHT_DOUBLE = 34,  /* XmoPoint*            right double-click                       */
  XMO_SEL_MIDDLE_DOUBLE = 35, /* XmoPoint*            middle double-click                      */
  XMO_SEL_MOUSE_OVER = 36,    /* XmoPoint*            mouse moves or is tested over the movie  */
  XMO_SEL_KEY_DOWN = 37,      /* int32_t*             key code                                 */
  XMO_SEL_FOCUS = 38,         /* int32_t*             1 focus gained, 0 lost                   */
  XMO_SEL_KEY_UP = 39,        /* int32_t*             key code                                 */
  XMO_SEL_CHAR = 40,          /* int32_t*             character                                */
  XMO_SEL_AFTER_OPEN = 41,    /* 0                    sent after opening when the piece asks   */
  XMO_SEL_SUSPEND = 42,       /* 1 while the player is suspended, else 0                       */
  XMO_SEL_WINDOW_MESSAGE = 43 /* XmoWindowMessage*    a window message for the focused movie   */
};

/* ==== records =============================================================================== */

#pragma pack(push, 4)

/* XMO_SEL_PROBE: the driver answers kind XMO_DRIVER_KIND and its number of formats. */
typedef struct XmoProbe {
  uint16_t kind;
  uint16_t reserved;
  uint16_t format_count;
  uint16_t reserved2;
} XmoProbe;

/* XMO_SEL_FORMAT: `number` is set by the player (the count down to 1); the driver answers the
 * format's name and a word of its own (kept with the format). */
typedef struct XmoFormat {
  uint16_t number;
  char name[22];
  int32_t word;
} XmoFormat;

/* XMO_SEL_FILTER (after XMO_SEL_FORMAT of the same format): file-dialog filter text, pairs of a
 * name and a pattern list each followed by a vertical bar: "Movies (*.mov)|*.mov;*.qt|". The
 * patterns are compared with a file's extension without regard to case. */
typedef struct XmoFilter {
  uint32_t reserved;
  char text[80];
} XmoFilter;

/* XMO_SEL_OPEN: the callback lets the driver ask the player for things (XMO_CALLBACK_...);
 * `driver_data` is the instance's own data pointer. `host` stays valid while the instance is
 * open. */
typedef int32_t (*XmoCallback)(void* driver_data, int32_t code, int32_t icon);
struct XmoHost;
typedef struct XmoOpen {
  uintptr_t program_instance;
  uintptr_t main_window;
  intptr_t icon;
  XmoCallback callback;
  intptr_t one;  /* 1 */
  intptr_t zero; /* 0 */
  const struct XmoHost* host;
} XmoOpen;

/* XMO_SEL_INFO. The natural size is right - left by bottom - top. */
typedef struct XmoInfo {
  int32_t left, top, right, bottom;
  int32_t frame_count;
  double rate;             /* frames per second */
  uint32_t flags;          /* XMO_INFO_... */
  uint8_t reserved[20];
  int32_t wants_key_colour; /* non-zero: send XMO_SEL_KEY_COLOUR */
  uint8_t reserved2[8];
  int32_t has_controller;
  int32_t reserved3;
  int32_t takes_clicks;     /* non-zero: send XMO_SEL_CLICKS */
  int32_t wants_mouse;      /* non-zero: forward mouse requests (selectors 27 to 36) */
  int32_t wants_keys;       /* non-zero: forward key and focus requests (37 to 40, 43) */
  int32_t middle_layer;     /* non-zero: the movie is drawn among the other displays, not in front */
} XmoInfo;
#define XMO_INFO_OPAQUE 0x1u /* the movie covers its rectangle */

/* XMO_SEL_CONTROLLER: mode 1 or 2 for the two perpetual kinds, 0 otherwise; the driver answers
 * the height its controller adds below the movie. */
typedef struct XmoController {
  uint16_t mode;
  uint16_t extra_height;
} XmoController;

/* XMO_SEL_FILE: the file's full path and the path as the piece names it, each at most 259
 * characters (host paths of this machine). */
typedef struct XmoFile {
  const char* path;
  const char* named_path;
} XmoFile;

/* XMO_SEL_STEP. */
typedef struct XmoStep {
  uint8_t reserved[16];
  int32_t frame_step;     /* frames the movie advances by; 1 when the selector fails */
  int32_t has_controller; /* refreshed when the movie starts */
} XmoStep;

/* XMO_SEL_PLAY: play towards `target` (0-based); `forward` is 1 when the range runs forward. */
typedef struct XmoPlay {
  int32_t target;
  int32_t forward;
} XmoPlay;

/* XMO_SEL_PLACE: the movie's rectangle in screen coordinates and the presentation window. */
typedef struct XmoPlace {
  int32_t left, top, right, bottom;
  uintptr_t window;
} XmoPlace;

/* XMO_SEL_DRAW: a device context of the player (draw with XmoHost.draw_pixels) and the movie's
 * rectangle in it. */
typedef struct XmoDraw {
  uintptr_t dc;
  int32_t left, top, right, bottom;
} XmoDraw;

/* XMO_SEL_KEY_COLOUR: `minus_one` is 0xFFFF; the colour is 0x00BBGGRR. */
typedef struct XmoKeyColour {
  uint16_t minus_one;
  uint16_t reserved;
  uint32_t colour;
} XmoKeyColour;

/* XMO_SEL_INSTANCE. */
typedef struct XmoInstanceInfo {
  uint8_t reserved[16];
  int32_t number;
} XmoInstanceInfo;

/* Selectors 27 to 36: the point, in the presentation window's coordinates. */
typedef struct XmoPoint {
  int32_t x, y;
} XmoPoint;

/* XMO_SEL_WINDOW_MESSAGE. */
typedef struct XmoWindowMessage {
  uint16_t message;
  uint16_t reserved;
  int32_t param;
  int32_t result;
} XmoWindowMessage;

#pragma pack(pop)

/* ==== what the player offers a driver (XmoOpen.host) ======================================= */

typedef struct XmoHost {
  uint32_t size; /* sizeof(XmoHost) as the player knows it: check before using a later field */
  /* Draws 32-bit pixels (bytes blue, green, red, unused in memory order; `stride` bytes a row,
   * top row first) of a width x height image into the rectangle of a device context given with
   * XMO_SEL_DRAW, stretched to it. 0 on success. */
  int32_t (*draw_pixels)(uintptr_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, const void* pixels,
                         int32_t width, int32_t height, int32_t stride);
  /* The player's clock in milliseconds. Headless it is the virtual clock: a driver that paces
   * its frames by it plays the same frames at the same moments on every run. */
  uint32_t (*time_ms)(void);
} XmoHost;

#define XMO_STATIC_ASSERT(c, m) typedef char xmo_assert_##m[(c) ? 1 : -1]
XMO_STATIC_ASSERT(sizeof(XmoProbe) == 8, probe);
XMO_STATIC_ASSERT(offsetof(XmoFormat, name) == 2 && offsetof(XmoFormat, word) == 24, format);
XMO_STATIC_ASSERT(offsetof(XmoFilter, text) == 4 && sizeof(XmoFilter) == 84, filter);
XMO_STATIC_ASSERT(offsetof(XmoInfo, frame_count) == 16 && offsetof(XmoInfo, rate) == 20, info_a);
XMO_STATIC_ASSERT(offsetof(XmoInfo, flags) == 28 && offsetof(XmoInfo, wants_key_colour) == 52, info_b);
XMO_STATIC_ASSERT(offsetof(XmoInfo, has_controller) == 64 && offsetof(XmoInfo, takes_clicks) == 72, info_c);
XMO_STATIC_ASSERT(offsetof(XmoInfo, wants_keys) == 80 && sizeof(XmoInfo) == 88, info_d);
XMO_STATIC_ASSERT(offsetof(XmoStep, frame_step) == 16 && offsetof(XmoStep, has_controller) == 20, step);
XMO_STATIC_ASSERT(offsetof(XmoInstanceInfo, number) == 16, instance);
#undef XMO_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* Q5W_XMO_H */
