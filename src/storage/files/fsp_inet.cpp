// Internet file specs (see fsp_inet.h).
#include "storage/files/fsp_inet.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "storage/files/url.h"

namespace {

// Where the name begins: after the last slash or backslash that lies before any "?" (0 when none).
size_t name_start(const std::string& url) {
  const size_t q = url.find('?');
  const std::string head = url.substr(0, q);
  const size_t slash = head.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// A null spec gives empty text, just as a spec without a URL does, so the comparisons below can
// pass their argument unchecked. This and name_of cut at the same position, so the two results
// joined give the whole URL back.
std::string folder_of(const FileSpec* spec) {
  if (!spec) return std::string();
  const std::string url = spec->text();
  const size_t n = name_start(url);
  return url.substr(0, n);
}
std::string name_of(const FileSpec* spec) {
  if (!spec) return std::string();
  const std::string url = spec->text();
  return url.substr(name_start(url));
}

}  // namespace

int32_t InternetFileSpec::copy_from(const InternetFileSpec& other) { return path_text_copy(&text_, other.text_); }

int32_t InternetFileSpec::set_url(const char* text) { return path_text_set(&text_, text ? text : ""); }

void InternetFileSpec::clear() { path_text_free(&text_); }

int32_t InternetFileSpec::get_text(char* buf, int32_t length, int selector) {
  if (!buf || length <= 0) return kErrBadArgument;
  std::string out;
  switch (selector) {
    case 0: out = empty() ? "Unknown" : name_of(this); break;
    // The scratch buffer has the caller's length, so the path is shortened to what the caller can
    // hold and the copy below cuts nothing more.
    case 1: {
      std::vector<char> b(static_cast<size_t>(length), '\0');
      fsp_shorten_for_display(text(), b.data(), length);
      out = b.data();
      break;
    }
    case 2:
    case 4: out = empty() ? "Unknown" : text(); break;
    case 3: out = "Internet"; break;
    default: return 0;
  }
  fsp_copy_out(buf, length, out.data(), out.size());
  buf[length - 1] = 0;
  return 0;
}

int32_t InternetFileSpec::set_folder(const char* text) {
  const std::string joined = std::string(text ? text : "") + name_of(this);
  if (joined.size() > static_cast<size_t>(kUrlMax)) return kErrBadArgument;
  return path_text_set(&text_, joined.c_str());
}

int32_t InternetFileSpec::get_folder(char* buf, int32_t length) {
  if (empty()) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  const std::string f = folder_of(this);
  fsp_copy_out(buf, length, f.data(), f.size());
  return 0;
}

int32_t InternetFileSpec::get_root(char* buf, int32_t length) {
  fsp_copy_out(buf, length, "Internet", 8);
  return 0;
}

// An empty spec has no folder to keep and is refused. The joined text is built and measured first,
// so a refusal leaves the old URL in place.
int32_t InternetFileSpec::set_name(const char* name) {
  if (empty()) return kErrFileNotFound;
  std::string url = text();
  const size_t n = name_start(url);
  // The name runs to the end, its query included.
  const std::string joined = url.substr(0, n) + (name ? name : "");
  if (joined.size() > static_cast<size_t>(kUrlMax)) return kErrFileNotFound;
  return path_text_set(&text_, joined.c_str());
}

int32_t InternetFileSpec::get_name(char* buf, int32_t length) {
  if (empty()) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  const std::string n = name_of(this);
  fsp_copy_out(buf, length, n.data(), n.size());
  return 0;
}

bool InternetFileSpec::equals(const FileSpec* other) const {
  return other && other->kind() == kFspKindInternet && url_key(text()) == url_key(other->text());
}
// The kind of the other spec is not checked: its text is split by the URL rules whatever it is.
bool InternetFileSpec::same_folder(const FileSpec* other) const {
  return strcasecmp(folder_of(this).c_str(), folder_of(other).c_str()) == 0;
}
bool InternetFileSpec::same_name(const FileSpec* other) const {
  return strcasecmp(name_of(this).c_str(), name_of(other).c_str()) == 0;
}
bool InternetFileSpec::same_extension(const FileSpec* other) const {
  // Both have a URL, or neither has.
  return !empty() == (other && !other->empty());
}

int32_t InternetFileSpec::get_disk_space(uint32_t* free_clusters, uint32_t* sectors_per_cluster,
                                         uint32_t* bytes_per_sector) {
  // The counts are zeroed before the error is returned, so a caller that ignores the result still
  // reads zeros. Null pointers are accepted.
  if (free_clusters) *free_clusters = 0;
  if (sectors_per_cluster) *sectors_per_cluster = 0;
  if (bytes_per_sector) *bytes_per_sector = 0;
  return kErrFileNotFound;
}

FileSpec* fsp_new_internet(const char* url) {
  auto* s = new (std::nothrow) InternetFileSpec;
  if (s && s->set_url(url) != 0) {
    delete s;
    return nullptr;
  }
  return s;
}

void fsp_shorten_for_display(const char* text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const std::string s = text ? text : "";
  const size_t limit = static_cast<size_t>(size - 1);
  if (s.size() <= limit) {
    fsp_copy_out(buffer, size, s.data(), s.size());
    return;
  }
  std::vector<std::string> comps;
  size_t pos = 0;
  for (;;) {
    const size_t e = s.find('\\', pos);
    comps.push_back(s.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  // Taken alternately from the end and the start: the last, the first, the one before the last...
  size_t from_end = 0, from_start = 0, cost = 0;
  const size_t n = comps.size();
  for (size_t taken = 0; from_end + from_start < n; ++taken) {
    const bool end_side = taken % 2 == 0;
    const std::string& c = end_side ? comps[n - 1 - from_end] : comps[from_start];
    // The first component costs its length, the second 3 more for the backslash, elision byte and
    // backslash between them, later ones 1 more for their backslash. With size 16,
    // "C:\docs\work\file.txt" takes 8, then 2 + 3 for 13; "work" would make 18, over 15, so the
    // result is the drive, the elision and "file.txt".
    const size_t add = c.size() + (taken == 0 ? 0 : taken == 1 ? 3 : 1);
    if (cost + add > limit) break;
    cost += add;
    if (end_side)
      ++from_end;
    else
      ++from_start;
  }
  std::string out;
  // More than one component taken means at least one from each side. Something is surely left out
  // here, because taking all would cost two more than the text, which is already too long.
  if (from_end + from_start > 1) {
    for (size_t i = 0; i < from_start; ++i) out += comps[i] + "\\";
    out += "\xC9\\";
    for (size_t i = n - from_end; i < n; ++i) out += comps[i] + (i + 1 < n ? "\\" : "");
  } else {
    out = comps.back();
  }
  fsp_copy_out(buffer, size, out.data(), out.size());
}
