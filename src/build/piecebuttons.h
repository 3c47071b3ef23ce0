// Button types and custom cursors of a piece description: the button group record (index word
// 31, record type 31: field 1 the header {version 6, 0}, field n the 154-byte type record of type
// number n >= 52) and the cursor group record (index word 24, record type 24: field k holds the
// k-th cursor after a 2-byte group prefix: hot spot, size, a zero word, the AND mask and the XOR
// mask of height x (width / 8) bytes each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PieceButtonState {
  uint8_t items = 0;
  uint8_t frame = 0;
  uint8_t align = 0;
  int16_t label[4] = {0, 0, 0, 0};
  int16_t graphic[2] = {0, 0};
  int16_t style = 0;
};

struct PieceButtonType {
  uint16_t number = 0;  // 52 .. 32767
  uint8_t flags = 0;
  int16_t width = 0, height = 0, look = 0;
  uint16_t media = 0;
  std::vector<PieceButtonState> states;  // states 0.. in order (at most 8)
  // A custom type's picture strip (a stored picture, frames one below the other with one row
  // between them); when given it is written as its own record and `look` names it.
  std::vector<uint8_t> strip;
  // The states' own sounds (state 0-7, its descriptor chunk and its data); when given they are
  // written as the type's media record (field s + 1 the descriptor, s + 8 the data) and `media`
  // names it.
  struct Sound {
    int state = 0;
    std::vector<uint8_t> descriptor, data;
  };
  std::vector<Sound> sounds;
  int line = 0;
};

struct PieceCursor {
  int16_t hot_x = 0, hot_y = 0, width = 16, height = 16;
  std::vector<uint8_t> and_mask, xor_mask;  // height x (width / 8) bytes each
  int line = 0;
};

// The 154-byte stored record of a type.
std::vector<uint8_t> piece_button_record(const PieceButtonType& t);
// Checks the types and cursors (numbers, sizes, mask lengths); an empty text when they are fine.
std::string piece_check_buttons(const std::vector<PieceButtonType>& types, const std::vector<PieceCursor>& cursors);
// The bodies of the two group records (tagged field lists); empty when there is nothing to write.
std::vector<uint8_t> piece_button_group_body(const std::vector<PieceButtonType>& types);
// Writes the picture strips of the types that have one through `write` (record type 52; it
// gives the record number or 0 on failure) and names them in the types' `look`; 0 or the
// first failure.
// The media record of a type's sounds (a tagged field list); empty when it has none.
std::vector<uint8_t> piece_button_media_body(const PieceButtonType& t);
// Also writes the media records of the types that have sounds (type -1) and names them in `media`.
int32_t piece_button_strips(std::vector<PieceButtonType>* types,
                            int32_t (*write)(const std::vector<uint8_t>& body, int16_t type, uint16_t* number, void* user),
                            void* user);
std::vector<uint8_t> piece_cursor_group_body(const std::vector<PieceCursor>& cursors);
inline constexpr int kPieceCursorWord = 24, kPieceButtonWord = 31;
inline constexpr int16_t kPieceCursorType = 24, kPieceButtonType = 31;
