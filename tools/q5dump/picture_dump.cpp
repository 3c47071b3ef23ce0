// q5dump's decoding of stored pictures (record type 52): the header, then one op a line.
#include "picture_dump.h"
#include "holder_dump.h"
#include "text_dump.h"

#include <cstdio>

#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "media/mediaholder.h"
#include "presentation/display/oleobj.h"
#include "services/viewer_image.h"
#include "presentation/formats/pig.h"

namespace {

// Lists a stored picture op by op from offset 0, where the header itself counts as the first op.
// The length of an op comes from pig_op_size or from the op's own bytes, and it moves the walk on,
// so a length that does not fit ends the listing. Text, media and OLE payloads go to their own
// readers. bitmap_record_dump works apart from this, on a record that holds a bitmap and perhaps a
// mask behind it.
const char* op_name(uint16_t op) {
  switch (op) {
    case 0: return "header";
    case 1: return "fill on";
    case 2: return "fill off";
    case 6: return "fill colour";
    case 7: return "data";
    case 10: return "fill pattern";
    case 14: return "fill background";
    case 33: return "pen on";
    case 34: return "pen off";
    case 35: return "pen size";
    case 38: return "pen colour";
    case 42: return "pen pattern";
    case 46: return "pen background";
    case 66: return "style 2 on";
    case 67: return "style 2 off";
    case 72: return "arrows";
    case 73: return "arrows off";
    case 80: return "ink";
    case 81: return "style 1";
    case 84: return "palette index map";
    case 86: return "colour table";
    case 96: return "bitmap in a record";
    case 101: return "bitmap";
    case 113: return "rectangle";
    case 117: return "line";
    case 121: return "frame";
    case 125: return "oval";
    case 129: return "rounded rectangle";
    case 133: return "pie";
    case 137: return "arc";
    case 141: return "polygon";
    case 152: return "text";
    case 153: return "OLE object";
    case 154: return "media object";
    default: return "";
  }
}

void rect_at(const uint8_t* p) {
  std::printf(" (%d, %d, %d, %d)", le::i16(p), le::i16(p + 2), le::i16(p + 4), le::i16(p + 6));
}

// A media op's stored holder (from byte 46), after the part of the picture it shows.
void holder_at(const uint8_t* op, uint64_t len) {
  if (le::u16(op + 14)) {
    std::printf(" part");
    rect_at(op + 16);
  }
  if (len < 46) {
    std::printf(" holder not readable (damaged)");
    return;
  }
  // The holder takes up the rest of the op, from byte 46 to its end.
  holder_dump(op + 46, size_t(len - 46));
}

void dib_at(const char* what, const uint8_t* op, uint64_t len, int64_t off) {
  // 40 bytes is the size of a standard Windows bitmap header, which has to lie wholly inside the
  // op. The offset comes from the file and may be negative, so the sign is tested before the cast.
  if (off < 0 || uint64_t(off) + 40 > len) {
    std::printf(" %s at %lld outside the op", what, static_cast<long long>(off));
    return;
  }
  const uint8_t* h = op + off;
  std::printf(" %s %dx%d %u bits compression %u", what, le::i32(h + 4), le::i32(h + 8),
              unsigned(le::u16(h + 14)), unsigned(le::u32(h + 16)));
}

}  // namespace

void picture_dump(const uint8_t* p, size_t n) {
  // The first word is the code of the first op, and 0 is the header op.
  if (n < size_t(kPigHeaderSize) || le::u16(p) != 0) {
    std::printf("not a picture (%zu bytes)\n", n);
    return;
  }
  const int32_t count = le::i32(p + 14);
  uint32_t total = le::u32(p + 18);
  std::printf("picture: %d ops, %u bytes, frame", count, total);
  rect_at(p + 26);
  std::printf(", bounds");
  rect_at(p + 34);
  std::printf("\n");
  // A total that is too large is cut to the record and the listing goes on; an op that crosses the
  // cut is then reported as damaged.
  if (total > n) {
    std::printf("  total size beyond the record's %zu bytes: read up to the record's end\n", n);
    total = uint32_t(n);
  }
  uint32_t pos = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (uint64_t(pos) + 2 > total) {
      std::printf("  op %d at %u: beyond the end (damaged)\n", i, pos);
      return;
    }
    const uint8_t* op = p + pos;
    const uint16_t code = le::u16(op);
    // A positive size is the op's full length. Zero or a negative size means that the op stores
    // its own length, and a negative one also gives the least it may be. Codes above the highest
    // are not looked up and count as zero.
    int size = code > kPigHighestOp ? 0 : pig_op_size(code);
    uint64_t len = uint64_t(size);
    if (size <= 0) {
      if (uint64_t(pos) + 6 > total) {
        std::printf("  op %d at %u: %u, length beyond the end (damaged)\n", i, pos, unsigned(code));
        return;
      }
      len = le::u32(op + 2);
      // With a size of -14, a stored length of 10 is refused. Where no minimum is known, 6 covers
      // the code and the length field, and it also makes sure the walk moves forward.
      if (len < (size < 0 ? uint64_t(-size) : 6u)) {
        std::printf("  op %d at %u: %u, length %llu shorter than its fixed part (damaged)\n", i, pos, unsigned(code),
                    static_cast<unsigned long long>(len));
        return;
      }
    }
    // Added in 64 bits, so a stored length near the 32-bit limit cannot wrap round and pass.
    if (pos + len > total) {
      std::printf("  op %d at %u: %u, %llu bytes, ends beyond the picture (damaged)\n", i, pos, unsigned(code),
                  static_cast<unsigned long long>(len));
      return;
    }
    std::printf("  op %d at %u: %u %s (%llu bytes)", i, pos, unsigned(code), op_name(code),
                static_cast<unsigned long long>(len));
    switch (code) {
      case 6: case 14: case 38: case 46:
        std::printf(" #%02x%02x%02x", op[2], op[3], op[4]);
        break;
      case 35: std::printf(" %d x %d", le::i16(op + 2), le::i16(op + 4)); break;
      case 72: case 80: case 81: std::printf(" %u", op[2]); break;
      case 86: std::printf(" %u colours", le::u32(op + 6)); break;
      case 84: std::printf(" %u indexes, palette %u", le::u32(op + 6), le::u32(op + 10)); break;
      case 113: case 121: case 125: rect_at(op + 2); break;
      case 129: rect_at(op + 2); std::printf(" corner %d x %d", le::i16(op + 10), le::i16(op + 12)); break;
      case 117: std::printf(" (%d, %d) to (%d, %d)", le::i16(op + 2), le::i16(op + 4), le::i16(op + 6), le::i16(op + 8)); break;
      case 133: case 137:
        rect_at(op + 2);
        std::printf(" from (%d, %d) to (%d, %d)", le::i16(op + 10), le::i16(op + 12), le::i16(op + 14), le::i16(op + 16));
        break;
      case 141: rect_at(op + 6); std::printf(" %d points", le::i16(op + 14)); break;
      case 152: case 153: case 154:
        if (len >= 14) rect_at(op + 6);
        if (code == 154) {
          holder_at(op, len);
          break;
        }
        if (code == 153 && len > 14) {
          // The stored OLE block: its bounds and settings, the storage and picture it keeps.
          OleBlock f;
          // The block starts at byte 14 of the op. The offsets it returns count from the block's
          // start, not from the op's, hence the 14 added again for the picture below.
          if (!ole_block_read(op + 14, uint32_t(len - 14), &f)) {
            std::printf(" block not readable (damaged)");
            break;
          }
          std::printf(" block %u bytes: bounds", le::u32(op + 14));
          std::printf(" (%d, %d, %d, %d)", int(f.bounds.left), int(f.bounds.top), int(f.bounds.right), int(f.bounds.bottom));
          std::printf(" activation %u verb %d option %u %s storage %u bytes at %u", f.activation, int(int16_t(f.verb)),
                      f.option, f.iconic ? "as icon" : "as content", f.data_length, f.data_offset);
          if (f.picture_length) {
            const uint8_t* pic = op + 14 + f.picture_offset;
            // Size and depth are read only when the picture is long enough for a 40-byte bitmap
            // header.
            if (f.picture_length >= 40)
              std::printf(" picture %u bytes at %u (%d x %d, %u bits)", f.picture_length, f.picture_offset,
                          le::i32(pic + 4), le::i32(pic + 8), le::u16(pic + 14));
            else
              std::printf(" picture %u bytes at %u", f.picture_length, f.picture_offset);
          } else {
            std::printf(" no picture");
          }
          break;
        }
        if (code == 152 && len > 14) {
          // Ends the op's line first, because the text decoder prints indented lines of its own.
          std::printf("\n");
          packed_text_dump(op + 14, size_t(len - 14), "    ");
          // The continue skips the shared newline and step at the foot of the loop, so the step to
          // the next op is made here.
          pos += uint32_t(len);
          continue;
        }
        break;
      case 96:
        std::printf(" record %u source", le::u32(op + 10) & 0xFFFF);
        rect_at(op + 14);
        std::printf(" destination");
        rect_at(op + 22);
        std::printf(" mask at %d bitmap at %d", le::i32(op + 42), le::i32(op + 46));
        break;
      case 101: {
        std::printf(" source");
        rect_at(op + 10);
        std::printf(" destination");
        rect_at(op + 18);
        // Each stored offset counts from the byte after its own field: the image's field at 34
        // ends at 38, the mask's at 30 ends at 34. A value of 10 at byte 34 puts the image header
        // at 48.
        dib_at("image", op, len, 38 + int64_t(le::i32(op + 34)));
        // A zero offset means that the bitmap has no mask.
        if (le::i32(op + 30)) dib_at("mask", op, len, 34 + int64_t(le::i32(op + 30)));
        break;
      }
      default: break;
    }
    std::printf("\n");
    pos += uint32_t(len);
  }
}

void bitmap_record_dump(const uint8_t* p, size_t n) {
  if (n < 40) {
    std::printf("bitmap record: %zu bytes, shorter than a bitmap header\n", n);
    return;
  }
  // Reads 40 bytes at the given offset without a check of its own, so both calls come after a test
  // that they fit.
  auto header = [&](const char* what, uint64_t at) {
    const uint8_t* h = p + at;
    std::printf("  %s at %llu: %dx%d, %u bits, compression %u, image %u bytes, %u colours used\n", what,
                static_cast<unsigned long long>(at), le::i32(h + 4), le::i32(h + 8), unsigned(le::u16(h + 14)),
                le::u32(h + 16), le::u32(h + 20), le::u32(h + 32));
  };
  std::printf("bitmap record: %zu bytes\n", n);
  header("bitmap", 0);
  // The mask follows the bitmap's header, colour table and rows (as the byte-order converter
  // finds it).
  const unsigned bits = le::u16(p + 14), used = le::u32(p + 32);
  // Colours in the table: none above 8 bits, two for 1 bit, otherwise the used count when it is
  // set and below the full number. With 8 bits, a used count of 0 gives 256 and one of 16 gives
  // 16.
  const uint64_t count = bits > 8 ? 0 : bits == 1 ? 2 : used && used < (1u << bits) ? used : 1u << bits;
  // Compression 3 is the bit-field form, whose header is followed by three 4-byte colour masks;
  // otherwise each colour takes 4 bytes.
  const uint64_t table = le::u32(p + 16) == 3 ? 12 : 4 * count;
  // The length of the rows comes from the header's image size field. A 40-byte header, 256 colours
  // and 1000 bytes of rows put the mask at 40 + 1024 + 1000 = 2064.
  const uint64_t mask_at = uint64_t(le::u32(p)) + table + le::u32(p + 20);
  // Without room for another header there, the record is taken to have no mask, and nothing is
  // reported.
  if (mask_at + 40 <= n) header("mask", mask_at);
}
