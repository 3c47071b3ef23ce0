// Record loading: opening a large packed piece and loading every record through the record
// manager, against raw zlib inflate and raw libdeflate of the same bodies from memory in the same
// process. Prints "RATIO record_load_vs_zlib <zlib time / our time>" and
// "RATIO record_load_vs_libdeflate <libdeflate time / our time>" (1.0: as fast as the bare library),
// each the median of the rounds of ratios.h, a round running the three one after the other.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "build/piecebuild.h"
#include "storage/records/recopen.h"
#include "storage/records/recspace.h"
#include "storage/nodes/world.h"

#include "ratios.h"

namespace {

// setup() builds a piece file of generated records, then opens it once to copy the packed bodies
// and their unpacked sizes into g_packed and g_unpacked. The three timed functions depend on that:
// load_all() goes through the file and the record manager, while inflate_all() and
// libdeflate_all() unpack the copies from memory. main() first lets the benchmark library report
// them, then times its own interleaved rounds for the ratios.
constexpr int kRecords = 4000;
constexpr int kSlot = 1;
std::string g_win;
FileSpec* g_spec = nullptr;
std::vector<std::vector<uint8_t>> g_packed;
std::vector<uint32_t> g_unpacked;

std::vector<uint8_t> body(int n) {
  // Text-like bytes that pack to about a third.
  static const char* words[] = {"display ", "calc ", "the ", "flowline ", "icon ", "response ", "x := 1\r", "wait "};
  std::vector<uint8_t> b;
  uint32_t s = uint32_t(n) * 2654435761u;
  // The size is tested before each append of at most 10 bytes, so a body overshoots its target
  // slightly: n = 8 gives 8 % 7 = 1, a target of 3300 and a length of 3300 to 3309.
  while (b.size() < 3000 + size_t(n % 7) * 300) {
    s = s * 1103515245u + 12345u;
    // The picks use the upper bits of s because the low bits of a generator that wraps at a power
    // of two repeat after short cycles.
    const char* w = words[(s >> 16) & 7];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    b.push_back(uint8_t('0' + (s >> 24) % 10));
  }
  return b;
}

void setup() {
  if (!fsp_manager_exists()) (void)fsp_manager_create();
  mem_budget_init();
  record_tables_alloc();
  world_init();
  const std::string host = "/tmp/q5w-bench-records-" + std::to_string(getpid()) + ".q5r";
  // The piece functions take a Windows-style path, so /tmp/a.q5r becomes C:\tmp\a.q5r; main()
  // reverses this to delete the file.
  g_win = "C:" + host;
  std::replace(g_win.begin(), g_win.end(), '/', '\\');
  PieceDescription d;
  d.root.title = "Root";
  for (int i = 0; i < kRecords; ++i) d.records.push_back(PieceRecord{uint16_t(100 + i), 2, body(i)});
  std::string err;
  if (piece_build(d, g_win.c_str(), &err) != 0) {
    std::fprintf(stderr, "cannot build the bench piece: %s\n", err.c_str());
    std::exit(1);
  }
  (void)fsp_new_from_path(g_win.c_str(), &g_spec);
  RecordOpenRequest req;
  req.spec = g_spec;
  req.slot = kSlot;
  req.kind = kKindPiece;
  if (rec_file_open(req) != 0) std::exit(1);
  RecordFileSlot* s = rec_slot_open(kSlot);
  for (const auto& e : s->dir) {
    // Only entries with packing 2 are kept, since both baselines pass the bytes to zlib-format
    // decoders.
    if (e.packing != 2) continue;
    std::vector<uint8_t> p(e.stored_length);
    if (rec_file_read_at(s, &s->file, p.data(), e.stored_length, e.offset) != 0) std::exit(1);
    // Both vectors grow together, so index i names the same record in each.
    g_packed.push_back(std::move(p));
    g_unpacked.push_back(e.unpacked_length);
  }
  (void)rec_file_close(kSlot);
}

// Opens the piece, loads and releases every record, closes it.
void load_all() {
  RecordOpenRequest req;
  req.spec = g_spec;
  req.slot = kSlot;
  req.kind = kKindPiece;
  if (rec_file_open(req) != 0) std::exit(1);
  rec_dir_for_each(kSlot, [](RecordId id, void*, const RecordDirEntry&) {
    MemHandle h = rec_load(id);
    benchmark::DoNotOptimize(h);
    if (h) rec_release(id, 0);
  }, nullptr);
  (void)rec_file_close(kSlot);
}

void inflate_all() {
  for (size_t i = 0; i < g_packed.size(); ++i) {
    std::vector<uint8_t> out(g_unpacked[i]);
    // n carries the buffer's capacity in and the unpacked length out.
    uLongf n = out.size();
    if (uncompress(out.data(), &n, g_packed[i].data(), g_packed[i].size()) != Z_OK) std::exit(1);
    benchmark::DoNotOptimize(out.data());
  }
}

void libdeflate_all() {
  // Created on the first call and reused, so later calls pay only for decompression.
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (size_t i = 0; i < g_packed.size(); ++i) {
    std::vector<uint8_t> out(g_unpacked[i]);
    // With a null length pointer, libdeflate succeeds only if the output fills out exactly, so a
    // wrong unpacked size ends the run.
    if (libdeflate_zlib_decompress(d, g_packed[i].data(), g_packed[i].size(), out.data(), out.size(), nullptr) !=
        LIBDEFLATE_SUCCESS)
      std::exit(1);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_RecordLoad(benchmark::State& st) {
  for (auto _ : st) load_all();
}
void BM_ZlibInflate(benchmark::State& st) {
  for (auto _ : st) inflate_all();
}
BENCHMARK(BM_RecordLoad)->Unit(benchmark::kMillisecond);
void BM_LibdeflateInflate(benchmark::State& st) {
  for (auto _ : st) libdeflate_all();
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateInflate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  setup();
  benchmark::Initialize(&argc, argv);
  // A benchmark filter on the command line affects this pass only; the rounds below run
  // regardless.
  benchmark::RunSpecifiedBenchmarks();
  std::vector<double> ours, zlib, deflate;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    ours.push_back(bench_ratios::seconds(load_all));
    zlib.push_back(bench_ratios::seconds(inflate_all));
    deflate.push_back(bench_ratios::seconds(libdeflate_all));
  }
  // The reference goes first: 6 ms for zlib against 3 ms for ours prints 2.000.
  bench_ratios::print("record_load_vs_zlib", bench_ratios::median_ratio(zlib, ours));
  bench_ratios::print("record_load_vs_libdeflate", bench_ratios::median_ratio(deflate, ours));
  std::string host = g_win.substr(2);
  std::replace(host.begin(), host.end(), '\\', '/');
  std::remove(host.c_str());
  return 0;
}
