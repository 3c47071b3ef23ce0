// q5dump: packed texts as readable lines.
#include "text_dump.h"

#include <cstdio>

#include "foundation/le_bytes.h"
#include "presentation/text/packedtext.h"

// Prints the header line from the packed bytes themselves, then unpacks the text into an edit
// record and lists its runs, ranges and characters, so a text that fails to unpack still shows its
// header.
void packed_text_dump(const uint8_t* p, size_t n, const char* indent) {
  // The header line reads as far as byte 72 without further checks.
  if (n < kPackedHeaderSize) {
    std::printf("%spacked text: %zu bytes, shorter than its header (damaged)\n", indent, n);
    return;
  }
  std::printf("%spacked text: version %u, platform %u, draw mode %d, background #%06x, %s\n", indent, le::u32(p),
              unsigned(p[72]), le::i16(p + 24), unsigned(le::u32(p + 42) & 0xFFFFFF),
              le::i16(p + 52) ? "scroll bar" : "no scroll bar");
  // This function owns the record until edit_destroy below; a return added in between must destroy
  // it too.
  EditRecord* e = text_unpack_ptr(p, uint32_t(n), 0, nullptr);
  if (!e) {
    std::printf("%s  not readable (damaged)\n", indent);
    return;
  }
  std::printf("%s  runs:", indent);
  for (const TextRun& r : e->runs) std::printf(" %d:style %d%s", r.first, r.style, (r.flags & kRunHidden) ? " hidden" : "");
  std::printf("\n");
  for (const TextRange& r : e->ranges)
    std::printf("%s  range kind %u [%d, %d) value %u\n", indent, unsigned(r.kind), r.start, r.end, r.value);
  std::printf("%s  text (%d bytes): \"", indent, e->text_length());
  // Control and non-ASCII bytes are escaped, which keeps the text on one line.
  for (char c : e->text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') std::printf("\\r");
    else if (c == '\t') std::printf("\\t");
    else if (c == '"' || c == '\\') std::printf("\\%c", c);
    else if (u < 32 || u > 126) std::printf("\\x%02x", u);
    else std::printf("%c", c);
  }
  std::printf("\"\n");
  edit_destroy(e);
}
