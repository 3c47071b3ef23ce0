// q5dump --extfn: the four declaration lists of external functions, joined by number.
#include "extfn_dump.h"

#include <cstdio>
#include <string>

#include "platform/win32/text.h"
#include "script/functions/extfn.h"

// Prints one line for each declared external function of a piece, looking its number up in the
// name, entry and prototype lists and asking separately for its library.
int extfn_dump(int slot) {
  // The slot goes in the upper 16 bits and 1 in the lower: slot 2 gives 0x20001.
  const int32_t context = slot << 16 | 1;
  const std::vector<int> numbers = extfn_declared(context);
  std::printf("external functions: %zu\n", numbers.size());
  for (const int n : numbers) {
    std::string name, entry, prototype, library;
    // The result is not tested, so a number without a name still gets its line, with the name left
    // empty.
    extfn_list_text(context, kExtFnWordName, n, &name);
    std::printf("  %d %s", n, text_to_utf8(name.c_str()).c_str());
    if (extfn_list_text(context, kExtFnWordEntry, n, &entry) && !entry.empty())
      std::printf(": entry \"%s\"", text_to_utf8(entry.c_str()).c_str());
    else
      std::printf(": no entry");
    if (extfn_list_text(context, kExtFnWordPrototype, n, &prototype) && !prototype.empty())
      std::printf(", prototype \"%s\"", text_to_utf8(prototype.c_str()).c_str());
    else
      std::printf(", no prototype");
    if (extfn_library_name(context, n, &library))
      std::printf(", library %s", text_to_utf8(library.c_str()).c_str());
    else
      std::printf(", no library");
    std::printf("\n");
  }
  return 0;
}
