// Decoding of the external-function declaration lists (see extfn_lists_dump.h).
#include "extfn_lists_dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/le_bytes.h"
#include "jump_dump.h"
#include "script/functions/extfn.h"

namespace {

// Recognises the external-function declaration lists among a piece's records and prints their
// entries. extfn_lists_index_word tells which list a record number is, and that index word then
// tells extfn_lists_record how to read the entry data: as text, or as a file reference of which
// only the size is shown.
const char* list_name(int word) {
  switch (word) {
    case kExtFnWordName: return "names";
    case kExtFnWordEntry: return "entries";
    case kExtFnWordPrototype: return "prototypes";
    default: return "library references";
  }
}

std::string text_of(const uint8_t* p, size_t n) {
  // Stops at the first zero byte or after n bytes, so stored text needs no terminator.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

}  // namespace

int extfn_lists_index_word(int slot, uint32_t number) {
  // Numbers 0 and 1 are turned away before the lookup and are never reported as a list.
  if (number <= 1) return 0;
  for (int w : {kExtFnWordEntry, kExtFnWordPrototype, kExtFnWordLibrary, kExtFnWordName})
    if (jump_dump_record_of_index_word(slot, w) == number) return w;
  return 0;
}

void extfn_lists_record(int word, const uint8_t* p, size_t n) {
  std::printf("external function %s (index word %d):\n", list_name(word), word);
  // {u16 function number, u16 length, the data, a pad byte to even}, ended by number 0.
  size_t at = 0;
  for (;;) {
    if (at + 4 > n) {
      std::printf("  list without its end (damaged)\n");
      return;
    }
    const uint16_t tag = le::u16(p + at), len = le::u16(p + at + 2);
    if (!tag) return;
    // Checked before the data is touched. Entries already printed stay, and the walk stops because
    // the next entry can no longer be found.
    if (at + 4 + len > n) {
      std::printf("  function %u: %u bytes, past the record's end (damaged)\n", tag, len);
      return;
    }
    const uint8_t* d = p + at + 4;
    std::printf("  function %u: ", tag);
    if (word == kExtFnWordLibrary) {
      std::printf("a stored file reference of %u bytes\n", len);
    } else {
      const std::string t = text_of(d, len);
      std::printf("%s", dump_quoted(d, t.size()).c_str());
      // The marker alone does not count: at least one character must follow it, and that remainder
      // is what gets printed.
      if (word == kExtFnWordEntry && t.size() > 1 && t[0] == kExtFnPluxMarker)
        std::printf(" (a global handler of the scripting plug-in %s)",
                    dump_quoted(reinterpret_cast<const uint8_t*>(t.data()) + 1, t.size() - 1).c_str());
      if (word == kExtFnWordPrototype && !t.empty() && t[0] == 'X') std::printf(" (provided by a scripting plug-in)");
      std::printf("\n");
    }
    // Data of odd length has a pad byte: length 5 advances 4 + 5 + 1 = 10 bytes, length 4 advances
    // 8.
    at += 4 + len + (len & 1);
  }
}
