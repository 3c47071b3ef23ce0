// Fuzz target: a piece's external function declarations from arbitrary bytes. The input is cut
// into four record bodies (a length byte each, then its bytes), written as the name, entry,
// prototype and library lists of a small piece; the piece is opened and every query the compiler
// and the call ask is made for the numbers the lists hold and a few others. The rest of the input
// is read as a library's alias list and as prototype texts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "build/piecebuild.h"
#include "foundation/memhandle.h"
#include "script/functions/extfn.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/recspace.h"

namespace {

std::string g_host, g_win;
FileSpec* g_spec = nullptr;
constexpr int kSlot = 1;
constexpr int kWords[4] = {kExtFnWordName, kExtFnWordEntry, kExtFnWordPrototype, kExtFnWordLibrary};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  mem_budget_init();
  record_tables_alloc();
  world_init();
  g_host = "/tmp/q5w-fuzz-extfn-" + std::to_string(getpid()) + ".q5r";
  g_win = "C:" + g_host;
  for (char& c : g_win)
    if (c == '/') c = '\\';
  (void)fsp_new_from_path(g_win.c_str(), &g_spec);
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
  if (piece_build(d, g_host.c_str(), &error) != 0) return 0;
  RecordOpenRequest req;
  req.spec = g_spec;
  req.slot = kSlot;
  req.kind = kKindAny;
  if (rec_file_open(req) != 0) {
    std::remove(g_host.c_str());
    return 0;
  }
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
  (void)rec_file_close(kSlot);
  std::remove(g_host.c_str());
  return 0;
}
