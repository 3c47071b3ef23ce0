// The description of an external function library, read from its file's "q5w_dll_header"
// section (dllheader.h).
#include "shell/dllheader.h"

#include <elf.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/file/host_path.h"
#include "q5w/dllheader.h"

namespace {

// Finds named entries in the description section of a library's ELF file without loading or
// running it. A lookup goes from the module to its host path, then to the section bytes kept for
// that path, and last to a scan of those bytes for the name. The file is read only on the first
// lookup of a path; the kept bytes serve later ones until they are forgotten.
constexpr size_t kMaxSection = 1u << 20;
constexpr size_t kEntryHead = 60;  // magic 8, name 48, byte count 4

std::map<std::string, std::vector<uint8_t>> g_sections;  // by the library's host path

// The offset is tested first so that the subtraction cannot wrap: with a 100-byte file, offset 90
// and n 20, 20 > 10 fails.
bool read_at(FILE* f, uint64_t offset, void* out, size_t n, uint64_t file_size) {
  if (offset > file_size || n > file_size - offset) return false;
  if (std::fseek(f, long(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f) == n;
}

}  // namespace

// Steps 4 bytes at a time until the magic matches, so padding between entries is skipped. `out` is
// written only on a match.
bool dll_header_find(const uint8_t* s, size_t size, const char* name, std::vector<uint8_t>* out) {
  if (!s || !name) return false;
  for (size_t at = 0; at + kEntryHead <= size;) {
    if (std::memcmp(s + at, Q5W_DLL_HEADER_MAGIC, 8) != 0) {
      at += 4;
      continue;
    }
    // The 49th byte stays 0 and ends a name that fills all 48.
    char entry[49] = {};
    std::memcpy(entry, s + at + 8, 48);
    uint32_t n = 0;
    std::memcpy(&n, s + at + 56, 4);
    if (n > size - at - kEntryHead) return false;  // runs past the section: damaged
    if (strcasecmp(entry, name) == 0) {
      out->assign(s + at + kEntryHead, s + at + kEntryHead + n);
      return true;
    }
    // Rounds the entry up to a multiple of 4, which keeps `at` aligned: n = 5 gives 65, so the
    // step is 68.
    at += (kEntryHead + n + 3) & ~size_t(3);
  }
  return false;
}

bool dll_header_read_file(const std::string& host_path, std::vector<uint8_t>* out) {
  out->clear();
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  do {
    if (std::fseek(f, 0, SEEK_END) != 0) break;
    const long end = std::ftell(f);
    if (end <= 0) break;
    const uint64_t file_size = uint64_t(end);
    Elf64_Ehdr eh;
    if (!read_at(f, 0, &eh, sizeof eh, file_size)) break;
    // The entry size must equal the struct because the table is read straight into an array, and
    // the name table's index must lie inside it.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
        eh.e_shstrndx >= eh.e_shnum)
      break;
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    if (!read_at(f, eh.e_shoff, sh.data(), sh.size() * sizeof(Elf64_Shdr), file_size)) break;
    const Elf64_Shdr& names = sh[eh.e_shstrndx];
    if (names.sh_type == SHT_NOBITS || names.sh_size > kMaxSection) break;
    // The extra zero byte stops strcmp when the table's last name is unterminated.
    std::vector<char> strtab(size_t(names.sh_size) + 1, 0);
    if (!read_at(f, names.sh_offset, strtab.data(), size_t(names.sh_size), file_size)) break;
    for (const Elf64_Shdr& s : sh) {
      if (s.sh_name >= names.sh_size || std::strcmp(strtab.data() + s.sh_name, Q5W_DLL_HEADER_SECTION) != 0) continue;
      if (s.sh_type == SHT_NOBITS || s.sh_size > kMaxSection) break;
      out->resize(size_t(s.sh_size));
      ok = read_at(f, s.sh_offset, out->data(), out->size(), file_size);
      break;
    }
  } while (false);
  std::fclose(f);
  if (!ok) out->clear();
  return ok;
}

bool dll_header_entry(HMODULE module, const char* name, std::vector<uint8_t>* out) {
  char win[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(module, win, sizeof win);
  if (n == 0 || n >= sizeof win) return false;
  std::string host;
  if (host_path_resolve(win, &host) != 0) return false;
  auto it = g_sections.find(host);
  if (it == g_sections.end()) {
    std::vector<uint8_t> bytes;
    // A failed read leaves `bytes` empty, and that is kept too, so the file is not tried again
    // before `dll_header_forget`.
    dll_header_read_file(host, &bytes);
    it = g_sections.emplace(host, std::move(bytes)).first;
  }
  return dll_header_find(it->second.data(), it->second.size(), name, out);
}

void dll_header_forget() { g_sections.clear(); }
