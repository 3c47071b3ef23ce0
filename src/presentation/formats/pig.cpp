// The op size table, locking a picture and the op loop.
#include "presentation/formats/pig.h"

#include <cstdlib>
#include <cstring>

#include "foundation/errcodes.h"
#include "platform/win32/memory.h"
#include "presentation/formats/pigutil.h"

namespace {

// Sizes are looked up by opcode. A positive entry is the whole length of a fixed op; a negative
// one marks an op that stores its own length, with the magnitude as the least length allowed.
// Opcodes left at 0 also store their length. Entries must fit in an int8_t, -128 to 127.
struct SizeTable {
  int8_t v[256] = {};
  SizeTable() {
    static const int16_t pairs[][2] = {
        {0, 42}, {1, 2}, {2, 2}, {3, 6}, {4, 2}, {5, -6}, {6, 8}, {7, -8}, {10, 10}, {12, -7},
        {14, 8}, {16, 2}, {33, 2}, {34, 2}, {35, 6}, {38, 8}, {42, 10}, {44, -7}, {46, 8},
        {48, 2}, {49, 2}, {64, 2}, {65, 2}, {66, 2}, {67, 2}, {72, 4}, {73, 2}, {80, 4}, {81, 4},
        {82, 2}, {84, -14}, {86, -10}, {96, -74}, {101, -58}, {113, 10}, {117, 10}, {121, 10},
        {125, 10}, {129, 14}, {133, 18}, {137, 18}, {141, -16}, {152, -14}};
    for (const auto& p : pairs) v[p[0]] = int8_t(p[1]);
  }
};

// The length the fields of an op with no recorded fixed part need before any handler reads them:
// the OLE op's bounds rectangle, the media op's placement, flag and second rectangle.
uint32_t fields_length(uint16_t opcode) {
  switch (opcode) {
    case kOpOle: return 14;
    case kOpMedia: return 24;
    default: return 0;
  }
}

// Built on the first call, so the table is ready even when another static initialiser asks for a
// size.
const SizeTable& sizes() {
  static const SizeTable t;
  return t;
}

inline uint16_t bswap16(uint16_t v) { return uint16_t(v >> 8 | v << 8); }
inline uint32_t bswap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

}  // namespace

PigColourTable::~PigColourTable() { std::free(block); }

// Grows the block and never shrinks it; old contents are kept and the new tail is zero. Growth
// moves the block, so pointers into it must be fetched again. On failure the old block stays
// valid.
bool PigColourTable::ensure(uint32_t entries) {
  if (entries < 256) entries = 256;
  // Asking for 100 entries gives 256, so 40 + 256 * 4 = 1064 bytes.
  uint32_t need = 40 + entries * 4;
  if (block && size >= need) return true;
  auto* b = static_cast<uint8_t*>(std::calloc(need, 1));
  if (!b) return false;
  if (block) std::memcpy(b, block, size);
  std::free(block);
  block = b;
  size = need;
  return true;
}

// Several reader results share one engine error; a result not listed, kPigOk included, passes
// through unchanged.
int32_t pig_error_code(int result) {
  switch (result) {
    case kPigNoPicture:
    case kPigCannotLock:
    case kPigMissingBitmap:
    case kPigMediaMissing:
      return kErrMissingRecord;
    case kPigNoMemory:
    case kPigTooManyColours:
    case kPigOverBudget:
    case kPigMediaNoMemory:
      return kErrOutOfMemory;
    case kPigDamaged:
    case kPigMediaDamaged:
      return kErrDamaged;
    case kPigMediaNoFile:
      return kErrFileNotFound;
    default: return result;
  }
}

int pig_op_size(uint16_t opcode) { return opcode > 255 ? 0 : sizes().v[opcode]; }

// On any failure the picture is left unlocked and the reader untouched, so pig_close is due only
// after kPigOk.
int pig_lock(MemHandle picture, int slot, PigReader* r) {
  if (!picture) return kPigNoPicture;
  uint32_t size = uint32_t(GlobalSize(picture));
  if (size < uint32_t(kPigHeaderSize)) return kPigDamaged;
  auto* p = static_cast<uint8_t*>(GlobalLock(picture));
  if (!p) return kPigNoPicture;
  r->mode = 1;
  r->picture = picture;
  r->data = p;
  r->slot = slot;
  r->op = p;
  r->op_len = kPigHeaderSize;
  r->op_count = le::i32(p + 14);
  r->total = le::u32(p + 18);
  // The stored total may claim more than the memory block holds; the smaller value bounds every
  // later read.
  if (r->total > size) r->total = size;
  r->frame = pig_rect(p + 26);
  r->op_index = 0;
  r->pos = 0;
  return kPigOk;
}

// Unlocks but does not free: the handle goes back to the caller. A second close finds mode 0 and
// returns a null handle.
MemHandle pig_close(PigReader* r) {
  MemHandle h = r->picture;
  if (r->mode == 1 && h) GlobalUnlock(h);
  r->mode = 0;
  r->data = nullptr;
  r->op = nullptr;
  r->picture = MemHandle{};
  return h;
}

// Walks from r->pos, which pig_lock sets to 0 and this loop does not rewind. The first handler
// result other than kPigOk ends the walk.
int pig_exec_opcodes(PigReader* r, const PigHandlerTable* table, int highest, int convert, int from_foreign) {
  (void)sizes();
  r->op_index = 0;
  if (r->op_count <= 0) return kPigOk;
  int result = kPigOk;
  const bool swap_in = convert && from_foreign;
  const bool swap_out = convert && !from_foreign;
  while (r->op_index < r->op_count) {
    uint8_t* at = r->data + r->pos;
    if (uint64_t(r->pos) + 2 > r->total) return kPigDamaged;
    uint16_t opcode = le::u16(at);
    if (swap_in) opcode = bswap16(opcode);
    // An opcode above the highest known one is treated as storing its length, so it can be stepped
    // over.
    int size = opcode > uint16_t(highest) ? 0 : pig_op_size(opcode);
    bool has_length = size <= 0;
    uint32_t length;
    if (has_length) {
      if (uint64_t(r->pos) + 6 > r->total) return kPigDamaged;
      length = le::u32(at + 2);
      if (swap_in) length = bswap32(length);
      // A variable op holds at least its opcode, its length and its fixed part.
      uint32_t fixed = size < 0 ? uint32_t(-size) : 6u;
      if (length < fixed) return kPigDamaged;
    } else {
      length = uint32_t(size);
    }
    // The sum is 64-bit because a damaged length could wrap: at pos 100, length 0xFFFFFFF0 would
    // give 84 in 32 bits and pass.
    if (uint64_t(r->pos) + length > r->total) return kPigDamaged;
    // Opcode and length are put in native order before the handler runs, and swapped out only
    // after it, so handlers see them native both ways.
    if (swap_in) {
      le::put16(at, opcode);
      if (has_length) le::put32(at + 2, length);
    }
    if (opcode <= uint16_t(highest) && table->h[opcode]) {
      // An op too short for its own fields is damaged for every handler (drawing, hit testing,
      // conversion): none reads or writes past its end.
      if (length < fields_length(opcode)) return kPigDamaged;
      r->op = at;
      r->op_len = length;
      result = table->h[opcode](r);
      if (result != kPigOk) return result;
    }
    if (swap_out) {
      if (has_length) le::put32(at + 2, bswap32(length));
      le::put16(at, bswap16(opcode));
    }
    // Length is at least 2 here, so the walk always moves forward.
    r->pos += length;
    ++r->op_index;
  }
  return result;
}

bool pig_get_bounds(MemHandle picture, RECT* out) {
  PigReader r;
  if (pig_lock(picture, 0, &r) != kPigOk) return false;
  *out = pig_rect(r.data + 34);
  pig_close(&r);
  return true;
}

int pig_walker_open(PigWalker* w, MemHandle picture, int slot) {
  w->reader = PigReader{};
  return pig_lock(picture, slot, &w->reader);
}

// The user pointer is copied at run time, so it may be set after opening, which resets the reader.
int pig_walker_run(PigWalker* w) {
  w->reader.user = w->user;
  return pig_run(&w->reader, &w->table, kPigHighestOp);
}

void pig_walker_close(PigWalker* w) { pig_close(&w->reader); }
