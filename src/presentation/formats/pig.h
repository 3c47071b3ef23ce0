// Stored pictures: the op stream of a PIG picture and the one interpreter loop that walks it.
//
// Owns: the op size table, the reader state (`PigReader`), the handler tables (`PigHandlerTable`),
// the op loop and the walker that other modules use with private tables.
// Promises:
// - a picture is one movable block: a 42-byte header op, then ops of a 16-bit opcode and their data;
// - the loop never reads outside the picture's block: the total size of the header is cut to the
//   block's size, every op must end inside it, a variable op must hold at least its length
//   field and fixed part, and an op handed to a handler at least the fields every handler reads
//   (the OLE and media ops have none recorded), else the run answers 11 with the ops before it
//   handled;
// - handlers see the op's address and its length (`op_len`), and check their own inner counts and
//   offsets against that length (the helpers below do it);
// - ops without a handler and opcodes above the highest dispatched one are stepped over by length.
#pragma once

#include <cstdint>

#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"

struct GraphicStyle;

// Result codes of picture runs (private to pictures; 0 = done).
enum : int {
  kPigOk = 0,
  kPigNoPicture = 2,
  kPigCannotLock = 3,
  kPigNoMemory = 4,
  kPigDamaged = 11,
  kPigHit = 13,
  kPigMissingBitmap = 15,
  kPigTooManyColours = 18,
  kPigOverBudget = 20,
};

// The program's error number for a picture run's result, for the texts the user reads (a damaged
// picture 5000, a missing picture or bitmap record 5002, memory 8); any other value is already
// one of the program's numbers and passes unchanged.
int32_t pig_error_code(int result);

inline constexpr int kPigHeaderSize = 42;
inline constexpr int kPigHighestOp = 159;

// Opcodes by what they do.
enum : uint16_t {
  kOpHeader = 0, kOpFillOn = 1, kOpFillOff = 2, kOpData = 7, kOpFillColour = 6, kOpFillPattern = 10,
  kOpFillBack = 14, kOpPenOn = 33, kOpPenOff = 34, kOpPenSize = 35, kOpPenColour = 38,
  kOpPenPattern = 42, kOpPenBack = 46, kOpStyle2On = 66, kOpStyle2Off = 67, kOpArrows = 72,
  kOpArrowsOff = 73, kOpInk = 80, kOpStyle1 = 81, kOpPaletteMap = 84, kOpColourTable = 86,
  kOpBitmapRecord = 96, kOpBitmapInline = 101, kOpRect = 113, kOpLine = 117, kOpFrameOnly = 121,
  kOpOval = 125, kOpRoundRect = 129, kOpPie = 133, kOpArc = 137, kOpPolygon = 141, kOpText = 152,
  kOpOle = 153, kOpMedia = 154,
};

// The colour table a picture's op 86 sets up for the bitmaps after it: a 40-byte bitmap header
// and room for at least 256 four-byte colour entries.
struct PigColourTable {
  uint8_t* block = nullptr;       // null until first needed
  uint32_t size = 0;
  int palette_index = 0;          // 1 after op 84 rewrote the entries as palette indexes
  bool loaded = false;            // an op 86 ran
  ~PigColourTable();
  bool ensure(uint32_t entries);  // false without memory
};

struct PigReader;
using PigHandler = int (*)(PigReader* r);
struct PigHandlerTable {
  PigHandler h[256] = {};
};

// Callbacks of drawing runs.
using PigClipFn = int (*)(const RECT* op_rect, void* user, RECT* out);
using PigEndFn = void (*)(void* user);
using PigDataFn = void (*)(const uint8_t* op, uint16_t kind, void* user, PigClipFn clip);

struct PigReader {
  int32_t mode = 0;            // 1 while a picture is locked for reading
  MemHandle picture{};
  uint8_t* data = nullptr;     // the picture's bytes while locked
  int32_t slot = 0;            // record-file slot of the picture (for bitmap records)
  uint8_t* op = nullptr;       // the current op (set before each handler call)
  uint32_t op_len = 0;         // its total length in bytes
  GraphicStyle* style = nullptr;
  PigColourTable* colours = nullptr;
  PigDataFn data_cb = nullptr;
  HDC dc{};
  void* user = nullptr;
  PigClipFn clip = nullptr;
  PigEndFn end = nullptr;
  intptr_t value = 0;
  RECT frame{};                // frame rectangle of the header
  int32_t op_count = 0;
  int32_t op_index = 0;
  uint32_t total = 0;          // total size, never beyond the block
  uint32_t pos = 0;            // byte offset of the current op
};

// The fixed total length of an opcode (> 0), or minus the fixed part of a variable op (<= 0).
int pig_op_size(uint16_t opcode);

// Locks a picture for reading: 0, 2 when there is no picture, 11 when the block cannot hold a
// header.
int pig_lock(MemHandle picture, int slot, PigReader* r);
// Walks the ops with a table; see the loop's rules above. convert/from_foreign serve byte-order
// conversion: the opcode and length are swapped before use (from foreign) or after (to foreign).
int pig_exec_opcodes(PigReader* r, const PigHandlerTable* table, int highest, int convert, int from_foreign);
inline int pig_run(PigReader* r, const PigHandlerTable* table, int highest) {
  return pig_exec_opcodes(r, table, highest, 0, 0);
}
// Unlocks a read picture and gives back its handle.
MemHandle pig_close(PigReader* r);

// The bounds rectangle of the header; false when the picture cannot be locked.
bool pig_get_bounds(MemHandle picture, RECT* out);

// A self-contained walk with a private table (texts of a picture and the like).
struct PigWalker {
  PigReader reader;
  PigHandlerTable table;
  void* user = nullptr;
};
int pig_walker_open(PigWalker* w, MemHandle picture, int slot);
int pig_walker_run(PigWalker* w);
void pig_walker_close(PigWalker* w);

// ---- field helpers for handlers: reads inside the current op ---------------------------------
inline bool pig_has(const PigReader* r, uint32_t offset, uint32_t bytes) {
  return uint64_t(offset) + bytes <= r->op_len;
}
inline int16_t pig_i16(const PigReader* r, uint32_t off) { return le::i16(r->op + off); }
inline uint16_t pig_u16(const PigReader* r, uint32_t off) { return le::u16(r->op + off); }
inline int32_t pig_i32(const PigReader* r, uint32_t off) { return le::i32(r->op + off); }
inline uint32_t pig_u32(const PigReader* r, uint32_t off) { return le::u32(r->op + off); }
inline RECT pig_rect(const uint8_t* p) {
  return RECT{le::i16(p), le::i16(p + 2), le::i16(p + 4), le::i16(p + 6)};
}
inline RECT pig_op_rect(const PigReader* r, uint32_t off) { return pig_rect(r->op + off); }
inline COLORREF pig_colour(const uint8_t* p) { return COLORREF(p[0] | p[1] << 8 | p[2] << 16); }
