// Button types: how a button looks in each of its eight states, where its label goes and which
// sound each state plays; the built-in table, the types a file brings in its button group, the
// inheritance of state items, layout, bounds, hit testing and the byte-order conversion of stored
// type records.
//
// A `ButtonTypeId` is (world << 16 | type number). Numbers 0..51 name slots of the built-in table
// (valid in every world); 52..32767 name field group n of the world's button group record.
// Numbers of 32768 and more name no type: they are never valid and never index the table.
#pragma once
#include <cstdint>

#include "platform/win32/types.h"

using ButtonTypeId = uint32_t;
inline constexpr int kBuiltinButtonTypes = 52;
inline constexpr uint16_t kButtonTypeSize = 154;

#pragma pack(push, 1)
struct ButtonState {  // 18 bytes
  uint8_t items;      // 0x01 graphic inherited, 0x02 own graphic, 0x04/0x08 sound, 0x10/0x20 label, 0x40 viewer
  uint8_t frame;      // graphic frame number
  uint8_t align;      // label alignment: 0 centred, 1 left, 2 right
  uint8_t reserved;
  int16_t label[4];   // label area left, top, right, bottom (left == right: none given)
  int16_t gx, gy;     // graphic position
  int16_t style;      // label text style, 0 = the world's default
};
struct ButtonType {  // 154 bytes, also the stored form
  uint8_t flags;
  uint8_t reserved;
  int16_t width;
  int16_t height;
  int16_t look;       // look code, symbol picture id or picture strip record
  uint16_t media;     // record of the state sounds
  ButtonState states[8];
};
#pragma pack(pop)
static_assert(sizeof(ButtonState) == 18);
static_assert(sizeof(ButtonType) == 154);

// Type flags.
inline constexpr uint8_t kBtCustom = 0x01, kBtLook = 0x02, kBtSymbol = 0x04, kBtLabelMoves = 0x08,
                         kBtToggles = 0x10, kBtCheckLayout = 0x20, kBtPixelHit = 0x40, kBtCheckLike = 0x80;
// Item kinds.
inline constexpr int kItemGraphic = 0, kItemLabel = 1, kItemSound = 2;
// Draw options.
inline constexpr int kDrawResolve = 0x01, kDrawSizeFromLabel = 0x02, kDrawDefault = 0x10, kDrawThroughContext = 0x20;

bool button_init();
// Installs the button records' byte-order converters alone (button_init does it too).
bool button_swap_install();
void button_term();
// Reads the file's button data version (warning below 4 unless told to skip) and, for the current
// world, defines the look slots 0-11.
void button_types_load_world(int world, int skip_check);
int button_group_version(int world);  // 6 when the file has no header field
ButtonTypeId piece_default_button_type(int world);
int button_default_builtin();  // 6 on the new shell, else 0
int button_effective_look(int look);

bool button_type_valid(ButtonTypeId id);
ButtonType* button_type_lock(ButtonTypeId id);  // null when it cannot be had
void button_type_release(ButtonTypeId id, ButtonType* type, bool changed);

int button_resolve_state(const ButtonType* type, int state, int kind);
bool button_state_inherits(const ButtonType* type, int state, int kind);
bool button_state_has_own(const ButtonType* type, int state, int kind);
inline bool button_type_is_custom(const ButtonType* t) { return t && (t->flags & kBtCustom); }
inline bool button_type_bit1(const ButtonType* t) { return t && (t->flags & kBtLook); }
inline bool button_type_bit4(const ButtonType* t) { return t && (t->flags & kBtToggles); }
inline bool button_type_bit7(const ButtonType* t) { return t && (t->flags & kBtCheckLike); }
bool button_type_bit1_push(const ButtonType* t);     // the Macintosh push look
bool button_is_check_or_radio(const ButtonType* t);  // a check box or radio button of the new shell
inline bool store_if_changed(uint32_t* slot, uint32_t value) {
  bool changed = *slot != value;
  *slot = value;
  return changed;
}

struct ButtonItems {
  bool graphic = false, label = false, sound = false, viewer = false;
  int frame = 0;
  POINT graphic_pos{};
  RECT label_area{};
  int align = 0;
  int style = 0;
};
ButtonItems button_state_items(const ButtonType* type, int state, bool resolve);
POINT button_items_offset(const ButtonType* type);
// The source rectangle of frame v in a picture strip of frames w x h. Frames follow each other
// with one separating row: frame v covers rows v * (h + 1) .. v * (h + 1) + h; drawing and hit
// testing both use this.
RECT button_frame_rect(int frame, int width, int height);

struct ButtonLayout {
  bool graphic = false, label = false;
  RECT graphic_rect{};
  RECT label_area{};
  RECT text_rect{};
  int frame = 0;
  int style = 0;        // the label's text style (the world's default for 0)
  bool viewer = false;  // the label is drawn through the plug-in host's viewer service
};
// Lays out a state of a type in a button rect; false when there is nothing to draw. Labels are
// measured in their text style of `world`, or for world 0 (no file) in interface font `ui_font`
// (0: font 13).
bool button_layout(const ButtonType* type, int state, const RECT& button, const char* text, int options,
                   int ui_font, ButtonLayout* out, int world = 0);
bool button_get_layout(ButtonTypeId id, int state, bool resolve, RECT* frame_source, POINT* offset);
RECT button_draw_entry(ButtonTypeId id, const char* text, const RECT& button, bool fixed_size);
bool button_hit_test(ButtonTypeId id, int state, const RECT& button, POINT pt);
void button_play_state_sound(ButtonTypeId id, int state);

// Byte-order conversion of stored button records (field layouts 16 and 17): 0 when converted,
// else the damaged-data code after telling the user (message 117, 11: record size, 12: header).
int32_t button_rec_swap(uint16_t field, uint8_t* data, uint16_t size, int direction, uint16_t slot);
int32_t button_rec_swap2(uint16_t field, uint8_t* data, uint16_t size, int direction, uint16_t slot);

// The built-in table (tests and drawing).
const ButtonType* button_builtin(int number);
