// q5dump: shows a record file: its kind header, record-file header and directory, any record
// in hex (decoded where its layout is known), or the icon tree (docs/q5dump.md).
//
// Owns: nothing of the record layer; every read goes through it, so q5dump sees a file exactly
// as the program does, and a file the program refuses is refused here with the same error text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "foundation/errors.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "extfn_lists_dump.h"
#include "jump_dump.h"
#include "sound_dump.h"
#include "interact_dump.h"
#include "movie_dump.h"
#include "picture_dump.h"
#include "search_dump.h"
#include "style_dump.h"
#include "text_dump.h"
#include "window_dump.h"
#include "ui_dump.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"
#include "platform/file/host_path.h"
#include "shell/cli.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recopen.h"
#include "storage/records/recspace.h"
#include "storage/nodes/world.h"
#include "plugins/cache_describe.h"
#include "extfn_dump.h"

namespace {

constexpr int kSlot = 1;

constexpr const char* kUsage =
    "usage: q5dump FILE [--record N | --movie N | --sound N | --button-media N | --all] [--full]\n"
    "       q5dump --audio CAPTURE.wav\n"
    "       q5dump --tree FILE\n"
    "       q5dump --resume FILE\n"
    "       q5dump --plux-cache FILE\n"
    "       q5dump --window FILE\n"
    "       q5dump FILE --icon N\n"
    "       q5dump FILE --extfn\n"
    "Shows a record file: its headers and directory, record N or every record (--all), record N\n"
    "decoded as a frame movie's header (--movie), an internal sound's header (--sound) or a button\n"
    "type's sounds (--button-media), what an audio capture holds (--audio), the\n"
    "icon tree (--tree), the jump stack of a resume file (--resume), the plug-in registry cache\n"
    "file (--plux-cache), or what the interactions and\n"
    "motions read of icon N (--icon), the external functions a piece declares (--extfn); --window shows the window a piece gives, or the window state\n"
    "a user records file keeps. A record's bytes are shown up to 64 KB; --full shows them all.\n";

// The file as the user named it, for messages.
std::string g_file;
// --movie: the record is decoded as a frame movie's header (movie records are untyped).
bool g_as_movie = false;
// --button-media: the record is decoded as a button type's media record (also untyped).
bool g_as_button_media = false;
// --sound: the record is decoded as an internal sound (its header, then PCM; also untyped).
bool g_as_sound = false;
// The number of the record being decoded (records the index names are decoded by their word).
uint32_t g_number = 0;
// --full: every byte of a record in hex; otherwise the first kHexShown.
bool g_full = false;
constexpr size_t kHexShown = 64 * 1024;

// Texts of the program (code page 1252) as the terminal shows them.
std::string utf8(const char* text) { return text_to_utf8(text ? text : ""); }

std::string kind_text(uint32_t k) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = char(k >> (8 * i));
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

std::string kind_name(int type) {
  char buf[64] = {};
  if (type < 1 || type > 15 || LoadStringA(platform_program_instance(), UINT(6972 + type - 1), buf, sizeof buf) <= 0)
    return "Kind" + std::to_string(type);
  return utf8(buf);
}

void hex(const uint8_t* p, size_t n) {
  for (size_t row = 0; row < n; row += 16) {
    std::printf("  %06zx ", row);
    for (size_t i = row; i < row + 16; ++i) {
      if (i < n) std::printf(" %02x", p[i]);
      else std::printf("   ");
    }
    std::printf("  ");
    for (size_t i = row; i < row + 16 && i < n; ++i) std::putchar(p[i] >= 32 && p[i] < 127 ? p[i] : '.');
    std::putchar('\n');
  }
}

int fail(int32_t code) {
  cli_error(g_file, cli_error_text(code));
  return kCliFailed;
}

void show_headers() {
  RecordFileSlot* s = rec_slot_open(kSlot);
  uint8_t raw[16] = {};
  const int64_t k = int64_t(s->header_offset) - 32;
  if (s->has_file) (void)rec_file_read_at(s, &s->file, raw, 16, k);
  std::printf("kind header at %lld: kind \"%s\" check %08x version %d format %d\n", (long long)k,
              kind_text(le::u32(raw)).c_str(), le::u32(raw + 4), le::i32(raw + 8), le::i32(raw + 12));
  uint8_t h[74] = {};
  if (s->has_file) (void)rec_file_read_at(s, &s->file, h, 74, s->header_offset);
  const RecordFileHeader r = rec_header_decode(std::span<const uint8_t, 74>(h, 74));
  std::printf("record-file header at %d: version %d end %d data %d directory %d bytes at %d, %d entries, "
              "free %d live %d flags %04x order %d%s\n",
              s->header_offset, r.version, r.end, r.data_bytes, r.dir_length, r.dir_offset, r.entry_count,
              r.free_bytes, r.live_bytes, r.flags, r.order_mark, s->compact ? " (compact directory)" : "");
}

constexpr const char* kDirColumns = "  number   type  conv  stored unpacked pack order    offset flags\n";

void show_entry(uint32_t number, const RecordDirEntry& e) {
  std::printf("  %6u %6d %5x %7u %8u %4u %5u %9u %5x\n", unsigned(number), e.type, e.conversion_kind, e.stored_length,
              e.unpacked_length, e.packing, e.byte_order, e.offset, e.flags);
}

void show_directory() {
  std::printf("directory:\n%s", kDirColumns);
  rec_dir_for_each(kSlot, [](RecordId id, void*, const RecordDirEntry& e) { show_entry(rec_id_number(id), e); },
                   nullptr);
}

void decode(int16_t type, const uint8_t* p, size_t n) {
  if (const int word = jump_dump_index_word(kSlot, g_number)) return jump_dump_world_record(kSlot, word, p, n);
  if (const int word = search_dump_index_word(kSlot, g_number)) return search_dump_record(word, p, n);
  if (const int word = extfn_lists_index_word(kSlot, g_number)) return extfn_lists_record(word, p, n);
  if (type == 1) {
    std::printf("index record:");
    for (size_t w = 0; w * 2 + 2 <= n && w < 606; ++w) {
      const uint16_t v = le::u16(p + w * 2);
      if (v) std::printf(" [%zu]=%u", w, v);
    }
    std::printf("\n");
  } else if (type == 2) {
    // A pool's end lies between its 8-byte header and the record's end; anything else is not a
    // string pool, and its bytes are left to the hex above.
    const uint32_t stored_end = n >= 8 ? le::u32(p + 4) : 0;
    if (n < 8 || stored_end < 8 || stored_end > n) {
      std::printf("not a valid string pool (end %u, record of %zu bytes)\n", stored_end, n);
      return;
    }
    const uint32_t end = stored_end;
    std::printf("string pool (end %u):\n", end);
    for (uint32_t off = 8; off < end;) {
      const void* z = std::memchr(p + off, 0, end - off);
      const uint32_t len = z ? uint32_t(static_cast<const uint8_t*>(z) - (p + off)) : end - off;
      std::string s(reinterpret_cast<const char*>(p + off), len);
      std::printf("  %6u \"%s\"\n", off, utf8(s.c_str()).c_str());
      off += len + 1;
    }
  } else if (type == 36 && n >= 512) {
    std::printf("node headers:\n");
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t off = le::u16(p + i * 2);
      if (off < 2 || off + 10 > n) continue;
      const uint32_t w = le::u32(p + off);
      std::printf("  index %3u at %5u: type %u subtype %u title %u parent %u next %u child %u\n", i, off, w >> 28,
                  (w >> 24) & 15, title_offset_of(w), le::u16(p + off + 4), le::u16(p + off + 6), le::u16(p + off + 8));
    }
  } else if (type == 31) {
    button_group_dump(p, n);
  } else if (type == 24) {
    cursor_group_dump(p, n);
  } else if (type == 52) {
    picture_dump(p, n);
  } else if (type == 53) {
    bitmap_record_dump(p, n);
  } else if (type == -2) {
    user_block_dump(p, n);
  } else if (type == 19) {
    style_record_dump(p, n);
  } else if (type == 40) {
    font_map_dump(p, n);
  } else if (type == 37 && n >= 4) {
    const uint32_t table = le::u32(p);
    std::printf("property block (table %u bytes):\n", table);
    for (uint32_t i = 0; i + 1 < table / 4 && (i + 2) * 4 <= n; ++i) {
      uint32_t s = le::u32(p + i * 4), e = le::u32(p + (i + 1) * 4);
      if (s >= e || e > n) continue;
      std::printf("  index %3u:", i);
      std::vector<std::pair<uint32_t, uint16_t>> texts;  // packed texts (tag 17) in the list
      while (s + 4 <= e) {
        const uint16_t tag = le::u16(p + s), len = le::u16(p + s + 2);
        if (!tag) break;
        std::printf(" tag %u (%u bytes)", tag, len);
        if (tag == 17 && s + 4 + len <= e) texts.emplace_back(s + 4, len);
        s += 4 + ((len + 1u) & ~1u);
      }
      std::printf("\n");
      for (const auto& [at, len] : texts) packed_text_dump(p + at, len, "    tag 17: ");
    }
  }
}

int show_record(uint32_t number) {
  const RecordId id = rec_id(kSlot, number);
  RecordDirEntry e;
  if (!rec_dir_lookup(id, &e, nullptr)) {
    cli_error(g_file, "record " + std::to_string(number) + ": " + cli_error_text(kErrMissingRecord));
    return kCliFailed;
  }
  std::printf("record %u:\n%s", number, kDirColumns);
  show_entry(number, e);
  MemHandle h = rec_load(id);
  if (!h) {
    cli_error(g_file, "record " + std::to_string(number) + ": " +
                          cli_error_text(rec_last_error ? rec_last_error : kErrMissingRecord));
    return kCliFailed;
  }
  const size_t n = std::min<size_t>(mem_handle_size(h), e.unpacked_length);
  hex(mem_addr_as<uint8_t>(h), g_full ? n : std::min(n, kHexShown));
  if (!g_full && n > kHexShown) std::printf("  ... %zu more bytes (--full shows them)\n", n - kHexShown);
  g_number = number;
  if (g_as_movie) movie_dump(mem_addr_as<uint8_t>(h), n);
  else if (g_as_sound) sound_dump(mem_addr_as<uint8_t>(h), n);
  else if (g_as_button_media) button_media_dump(mem_addr_as<uint8_t>(h), n);
  else decode(e.type, mem_addr_as<uint8_t>(h), n);
  // Given back and dropped from the cache at once, so that --all holds one record at a time.
  rec_release(id, 0);
  (void)rec_discard(id);
  return 0;
}

int show_tree() {
  RecordFileSlot* s = rec_slot_open(kSlot);
  if (const int32_t r = world_attach(kSlot)) return fail(r);
  uint8_t raw[4] = {};
  if (s->has_file) (void)rec_file_read_at(nullptr, &s->file, raw, 4, int64_t(s->header_offset) - 32);
  if (le::u32(raw) == kKindLibrary) world_set_library(kSlot, 1);
  const NodeId root = node_id(kSlot, world_is_library(kSlot) ? 2 : 1);
  // Depth first in flowline order (the node, then its lists 2, 3 and 4), each node once. A node
  // whose header cannot be read (it lies outside its block) is shown at its depth with a note and
  // ends the list it is in, since its next-sibling link cannot be read either.
  const uint32_t count = node_count(kSlot);
  std::vector<bool> seen(size_t(count) + 1, false);
  struct Visit {
    NodeId node;
    int depth;
  };
  std::vector<Visit> stack{{root, 0}};
  std::vector<Visit> kids;
  if (node_number(root) < seen.size()) seen[node_number(root)] = true;
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    const NodeId n = v.node;
    if (node_header_view(n).available == 0) {
      std::printf("%*s%x (refused: its header lies outside its block)\n", v.depth * 2, "", n);
      continue;
    }
    char title[kTitleCompareMax + 2] = {};
    // The stored title, also for the fixed nodes below 7 (whose title the lookups leave out).
    if (const uint32_t off = node_title_offset(node_slot(n), node_header_word(n)); off && world_load_title_pool(node_slot(n)))
      node_title_text(n, &world_entry(node_slot(n))->title_pool, off, title, sizeof title);
    std::printf("%*s%x %s \"%s\"\n", v.depth * 2, "", n, kind_name(node_type(n)).c_str(), utf8(title).c_str());
    kids.clear();
    for (int list = 2; list <= 4; ++list) {
      uint32_t steps = 0;
      for (NodeId c = node_first_child_in_list(n, list); c && steps < count; c = node_next_sibling(c), ++steps) {
        if (node_number(c) < seen.size()) {
          if (seen[node_number(c)]) continue;
          seen[node_number(c)] = true;
        }
        kids.push_back({c, v.depth + 1});
        if (node_header_view(c).available == 0) break;
      }
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  world_release(kSlot);
  libraries_close_all();  // the libraries the piece's world registered when it opened
  return 0;
}

// A resume file is no record file: its bytes are the jump stack's tagged list.
int show_resume(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    cli_error(file, std::strerror(errno));
    return kCliFailed;
  }
  // One byte beyond the largest stack shows that the file is larger than any stack can be.
  std::vector<uint8_t> bytes(size_t(kTagBlockLimit) + 1);
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    cli_error(file, std::strerror(EIO));
    return kCliFailed;
  }
  (void)resume_dump(bytes.data(), n);
  return 0;
}

// The plug-in registry cache file: its folders, files, plug-ins and registrations.
int show_plux_cache(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    cli_error(file, std::strerror(errno));
    return kCliFailed;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    cli_error(file, std::strerror(EIO));
    return kCliFailed;
  }
  std::string text;
  if (const VuxResult r = plux::plux_cache_describe(bytes.data(), bytes.size(), &text)) {
    cli_error(file, plux::plux_cache_error_text(r));
    return kCliFailed;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

// --extfn: the external function declarations (extfn_dump.h).
int show_extfn() {
  if (const int32_t r = world_attach(kSlot)) return fail(r);
  const int status = extfn_dump(kSlot);
  world_release(kSlot);
  return status;
}

// --icon N: the interaction and motion fields of node N (interact_dump.h).
int show_icon(uint32_t number) {
  if (const int32_t r = world_attach(kSlot)) return fail(r);
  const bool shown = number <= node_count(kSlot) && interact_dump(node_id(kSlot, number));
  world_release(kSlot);
  if (shown) return 0;
  cli_error(g_file, "icon " + std::to_string(number) + ": no such icon");
  return kCliFailed;
}

}  // namespace

int dump_main(int argc, char** argv) {
  cli_init("q5dump", kUsage);
  std::string file;
  bool tree = false, all = false, resume = false, window = false, plux_cache = false, extfn = false;
  long record = -1, icon = -1;
  CliArgs args(argc, argv);
  while (args.next()) {
    std::string v;
    if (args.is("-h") || args.is("--help")) return cli_help();
    if (args.is("--version")) return cli_version();
    if (args.is("--tree")) {
      tree = true;
    } else if (args.is("--resume")) {
      resume = true;
    } else if (args.is("--plux-cache")) {
      plux_cache = true;
    } else if (args.is("--window")) {
      window = true;
    } else if (args.is("--extfn")) {
      extfn = true;
    } else if (args.is("--all")) {
      all = true;
    } else if (args.is("--full")) {
      g_full = true;
    } else if (args.is("--audio")) {
      if (!args.value(&v)) return kCliUsage;
      return audio_capture_dump(v) == 0 ? 0 : kCliFailed;
    } else if (args.is("--record") || args.is("--movie") || args.is("--button-media") || args.is("--sound")) {
      g_as_movie = args.is("--movie");
      g_as_sound = args.is("--sound");
      g_as_button_media = args.is("--button-media");
      if (!args.value(&v)) return kCliUsage;
      if (!cli_number(v.c_str(), 1, 65535, &record)) return cli_usage_error("--record " + v + ": not a record number (1 to 65535)");
    } else if (args.is("--icon")) {
      if (!args.value(&v)) return kCliUsage;
      if (!cli_number(v.c_str(), 1, 65535, &icon)) return cli_usage_error("--icon " + v + ": not an icon number (1 to 65535)");
    } else if (args.is_option()) {
      return cli_usage_error("unknown option " + args.arg());
    } else if (file.empty()) {
      file = args.arg();
    } else {
      return cli_usage_error("more than one file given");
    }
  }
  if (file.empty()) return cli_usage_error("no file given");
  if (int(tree) + int(all) + int(record > 0) + int(resume) + int(window) + int(icon > 0) + int(plux_cache) + int(extfn) > 1)
    return cli_usage_error("give one of --tree, --all, --record, --resume, --window, --icon, --plux-cache, --extfn");
  if (!cli_environment_ok(false)) return kCliUsage;
  g_file = file;
  if (const std::string why = cli_input_problem(cli_program_file(file)); !why.empty()) {
    cli_error(file, why);
    return kCliFailed;
  }
  if (!fsp_manager_exists() && !fsp_manager_create()) return kCliFailed;
  if (resume) return show_resume(file);
  if (plux_cache) return show_plux_cache(file);
  // The record cache keeps within the memory budget as in the player: records shown once are
  // given back instead of piling up.
  mem_budget_init();
  record_tables_alloc();
  world_init();
  // The byte-order converters of every layer, as the player registers them at start-up: a piece
  // stored in the other byte order reads as the player reads it.
  if (!cli_converters_install()) return kCliFailed;
  FileSpec* spec = nullptr;
  if (const int32_t r = fsp_new_from_path(windows_path_for_host_argument(file).c_str(), &spec)) return fail(r);
  RecordOpenRequest req;
  req.spec = spec;
  req.slot = kSlot;
  req.kind = kKindAny;
  const int32_t r = rec_file_open(req);
  if (r != 0) {
    fsp_dispose(spec);
    return fail(r);
  }
  int status = 0;
  if (tree) {
    status = show_tree();
  } else if (window) {
    status = window_dump(kSlot, file.c_str());
  } else if (icon > 0) {
    status = show_icon(uint32_t(icon));
  } else if (extfn) {
    status = show_extfn();
  } else if (record > 0) {
    status = show_record(uint32_t(record));
  } else {
    show_headers();
    show_directory();
    if (all)
      rec_dir_for_each(kSlot, [](RecordId id, void* st, const RecordDirEntry&) {
        *static_cast<int*>(st) |= show_record(rec_id_number(id));
      }, &status);
  }
  (void)rec_file_close(kSlot);
  fsp_dispose(spec);
  rec_files_close_all();
  world_term();
  return status;
}

int main(int argc, char** argv) {
  platform_start_headless();  // the clock and any message go through the headless backend
  return cli_finish(dump_main(argc, argv));
}
