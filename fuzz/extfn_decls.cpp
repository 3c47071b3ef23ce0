// Fuzz target: a piece's external function declarations from arbitrary bytes. The input is cut
// into four record bodies (a length byte each, then its bytes), written as the name, entry,
// prototype and library lists of a small piece; the piece is opened and every query the compiler
// and the call ask is made for the numbers the lists hold and a few others. The rest of the input
// is read as a library's alias list and as prototype texts.
#include <cstdint>
#include <string>

#include "build/piecebuild.h"
#include "piece_file.h"
#include "script/functions/extfn.h"

namespace {

FuzzPieceFile g_file;
constexpr int kSlot = 1;
constexpr int kWords[4] = {kExtFnWordName, kExtFnWordEntry, kExtFnWordPrototype, kExtFnWordLibrary};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = fuzz_piece_file_start("extfn");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  PieceDescription d;
  d.root.title = "Main";
  size_t at = 0;
  for (int k = 0; k < 4 && at < size; ++k) {
    const size_t len = data[at];
    ++at;
    const size_t n = std::min<size_t>(len, size - at);
    d.records.push_back(PieceRecord{uint16_t(40010 + k), -1, std::vector<uint8_t>(data + at, data + at + n)});
    d.index_words.emplace_back(kWords[k], uint16_t(40010 + k));
    at += n;
  }
  const char* rest = reinterpret_cast<const char*>(data + at);
  const uint32_t rest_size = uint32_t(size - at);
  std::string entry;
  (void)extfn_alias_lookup(rest, rest_size, "Add", &entry);
  const std::string proto(rest, rest_size);
  (void)extfn_prototype_ok(proto.c_str());
  (void)extfn_prototype_args(proto.c_str());
  std::string error;
  if (piece_build(d, g_file.host.c_str(), &error) != 0) return 0;
  if (!fuzz_piece_file_open(g_file, kSlot)) return 0;
  if (world_attach(kSlot) == 0) {
    const int32_t context = kSlot << 16 | 1;
    int number = 0;
    (void)extfn_check_name(context, "Add", &number);
    int numbers[] = {0, 1, 2, 3, 0x2FFF, 0x3000, number};
    for (int n : numbers) {
      char name[41];
      (void)extfn_name(context, n, name);
      int count = 0;
      (void)extfn_min_args(context, n, &count);
      (void)extfn_has_library(context, n);
      for (int w : kWords) {
        std::string t;
        (void)extfn_list_text(context, w, n, &t);
      }
    }
    world_release(kSlot);
  }
  fuzz_piece_file_close(g_file, kSlot);
  return 0;
}
