// The Win32 file spec (kind 5): parsing, parts, display texts, comparisons, relative and
// absolute folders, network names, long names, shortcuts and free space.
#include "storage/files/fsp_w.h"

#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"
#include "platform/win32/text.h"
#include "storage/files/fsp_text.h"

namespace {

using fsp_text::npos;

constexpr std::string_view kSeps = "\\/";

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The position of the last separator (either kind); a trail byte is never taken for one.
size_t last_separator(const std::string& s) { return fsp_text::find_last(s, kSeps); }

// Whether the character after the first is a colon (a drive); a double-byte first character is
// not a drive letter.
bool drive_colon(std::string_view s) { return fsp_text::has_drive(s); }

// Turns null into an empty text. The result may be 259 bytes when byte 260 would be the first half
// of a double-byte character.
std::string cut(const char* text) {
  std::string s = text ? text : "";
  fsp_text::cut_to(s, kFspPathMax);
  return s;
}

// Offset and count are clamped to the text, so stored offsets can be passed without checks; a
// start past the end copies an empty text.
int32_t copy_part(char* buf, int32_t length, const std::string& s, size_t off, size_t n) {
  if (off > s.size()) off = s.size();
  if (n > s.size() - off) n = s.size() - off;
  fsp_copy_out(buf, length, s.data() + off, n);
  return 0;
}

}  // namespace

// Length of the root, with its separator when there is one: 3 for "C:\x", 2 for "C:x", 12 for
// "\\srv\share\dir" and 11, the whole text, for "\\srv\share". It is 0 for "\\srv", which names no
// share, and for paths with neither a drive nor a double separator.
int win32_fsp_root_end(const char* text) {
  if (!text) return 0;
  std::string_view s(text);
  size_t n = s.size();
  if (drive_colon(s)) return (n >= 3 && is_sep(text[2])) ? 3 : 2;
  if (n >= 2 && is_sep(text[0]) && is_sep(text[1])) {
    size_t i = fsp_text::find_first(s, kSeps, 2);
    if (i == npos) return 0;
    i = fsp_text::find_first(s, kSeps, i + 1);
    return static_cast<int>(i != npos ? i + 1 : n);
  }
  return 0;
}

void Win32FileSpec::clear() {
  text_.text.clear();
  flags_ = 0;
  root_length_ = folder_end_ = name_offset_ = name_length_ = 0;
  // The network form is on by default. Since parse starts with clear, methods that parse a
  // rewritten text save this field first and put it back afterwards.
  network_form_ = 1;
}

void Win32FileSpec::copy_from(const Win32FileSpec& o) {
  if (&o == this) return;
  text_.text = o.text_.text;
  flags_ = o.flags_;
  root_length_ = o.root_length_;
  folder_end_ = o.folder_end_;
  name_offset_ = o.name_offset_;
  name_length_ = o.name_length_;
  network_form_ = o.network_form_;
}

// Covers network roots only: a drive is already described by kFspHasRoot and root_length_, so such
// a spec gives 0 here.
int Win32FileSpec::root_end() const {
  if (flags_ & kFspHasRoot) return 0;
  const std::string& s = text_.text;
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) return win32_fsp_root_end(s.c_str());
  return 0;
}

// Splits the text into offsets without touching the disk. "C:\a\b.txt" gives root_length_ 2,
// folder_end_ 5 (just past the last separator), name_offset_ 5 and name_length_ 5. The argument
// must not point into this spec's own text, because clear empties that before the argument is
// read.
int32_t Win32FileSpec::parse(const char* text) {
  clear();
  std::string s = cut(text);
  size_t last_sep = last_separator(s);
  size_t name_start = 0;
  if (last_sep != std::string::npos) {
    folder_end_ = static_cast<int>(last_sep + 1);
    flags_ |= kFspHasFolder;
    if (drive_colon(s)) {
      flags_ |= kFspHasRoot;
      // The root counts the drive letter and colon but not the separator, unlike
      // win32_fsp_root_end, which gives 3 for "C:\".
      root_length_ = 2;
    }
    name_start = last_sep + 1;
  } else if (drive_colon(s)) {
    flags_ |= kFspHasRoot;
    root_length_ = 2;
    // A drive without a separator, as in "C:x.txt", has a root and a name but no folder.
    name_start = 2;
  } else if (size_t colon = fsp_text::find_first(s, ":"); colon != npos) {
    // A colon path without separators: the part after the first colon is the name.
    s = s.substr(colon + 1);
    // What stood before the colon is dropped from the stored text: "abc:x.txt" is kept as "x.txt".
    name_start = 0;
  }
  // A text that ends in a separator has no name, and its name offset and length stay 0.
  if (name_start < s.size()) {
    name_offset_ = static_cast<int>(name_start);
    name_length_ = static_cast<int>(s.size() - name_start);
    flags_ |= kFspHasName;
    // The search starts at the name, so a dot in a folder such as "a.b\c" does not count as an
    // extension.
    if (fsp_text::find_first(s, ".", name_start) != npos) flags_ |= kFspHasExtension;
  }
  text_.text = s;
  return 0;
}

int32_t Win32FileSpec::set_full(const char* text) {
  int32_t err = parse(text);
  if (err) return err;
  // parse has just set network_form_ to 1, so each drive path with a folder is looked up among the
  // connections. This comes before long_names, which then works on the path in its final form.
  if ((flags_ & kFspHasRoot) && (flags_ & kFspHasFolder) && network_form_) drive_to_unc();
  if (flags_ & kFspHasName) long_names();
  return 0;
}

int32_t Win32FileSpec::set_folder(const char* text) {
  std::string folder = cut(text);
  // The folder must end in a separator, or its last component would run into the name. The second
  // cut is needed because the added byte can make 261.
  if (!folder.empty() && !fsp_text::ends_with_any(folder, kSeps)) {
    folder += '\\';
    fsp_text::cut_to(folder, kFspPathMax);
  }
  Win32FileSpec scratch;
  scratch.parse(folder.c_str());
  // The prefix is the part to be replaced: the old folder, else a bare drive, else nothing. It is
  // held to the name's offset so that the name survives.
  int prefix = (flags_ & kFspHasFolder) ? folder_end_ : ((flags_ & kFspHasRoot) ? root_length_ : 0);
  if (flags_ & kFspHasName) prefix = std::min(prefix, name_offset_);
  flags_ = static_cast<uint8_t>((flags_ & ~kFspHasRoot) | (scratch.flags_ & kFspHasRoot));
  root_length_ = scratch.root_length_;
  if (folder.empty()) flags_ = static_cast<uint8_t>(flags_ & ~kFspHasFolder);
  else flags_ |= kFspHasFolder;
  int32_t delta = 0;
  (void)path_text_splice(&text_, 0, prefix, folder.c_str(), static_cast<int32_t>(folder.size()), &delta);
  folder_end_ = static_cast<int>(folder.size());
  // The name moves by the change in length. For "C:\a\x.txt" the folder "D:\long" becomes 8
  // characters in place of 5, so the name offset goes from 5 to 8.
  if (flags_ & kFspHasName) name_offset_ += delta;
  // When the new folder and the old name together are too long, the end of the name is lost, and
  // offset and length are pulled back inside the text because other methods use them without
  // checks.
  if (text_.text.size() > static_cast<size_t>(kFspPathMax)) {
    fsp_text::cut_to(text_.text, kFspPathMax);
    const int size = static_cast<int>(text_.text.size());
    name_offset_ = std::min(name_offset_, size);
    if (name_offset_ + name_length_ > size) name_length_ = std::max(0, size - name_offset_);
  }
  if (network_form_ && (flags_ & kFspHasRoot) && (flags_ & kFspHasFolder)) drive_to_unc();
  return 0;
}

int32_t Win32FileSpec::set_name(const char* text) {
  // The scratch parse strips any folder or drive from the argument, so "a\b.txt" sets the name
  // "b.txt".
  Win32FileSpec scratch;
  scratch.parse(text ? text : "");
  std::string name;
  if (scratch.flags_ & kFspHasName)
    name = scratch.text_.text.substr(static_cast<size_t>(scratch.name_offset_), static_cast<size_t>(scratch.name_length_));
  // Without a name the offset is 0, so the insertion point has to be worked out: after the folder,
  // else after the drive, else at the start.
  if (!(flags_ & kFspHasName)) {
    name_offset_ = (flags_ & kFspHasFolder) ? folder_end_ : ((flags_ & kFspHasRoot) ? root_length_ : 0);
    name_length_ = 0;
  }
  // The folder is left whole and the name gives way: after a folder of 250 characters, 10 remain
  // for it.
  size_t room = kFspPathMax - static_cast<size_t>(name_offset_);
  fsp_text::cut_to(name, room);
  int32_t delta = 0;
  (void)path_text_splice(&text_, name_offset_, name_length_, name.c_str(), static_cast<int32_t>(name.size()), &delta);
  name_length_ = static_cast<int>(name.size());
  if (name.empty()) {
    flags_ = static_cast<uint8_t>(flags_ & ~(kFspHasName | kFspHasExtension));
    // A spec without a name keeps offset 0, as parse leaves it; equals compares the offsets and
    // would otherwise tell two such specs apart.
    name_offset_ = 0;
  } else {
    flags_ |= kFspHasName;
    flags_ = static_cast<uint8_t>((flags_ & ~kFspHasExtension) | (scratch.flags_ & kFspHasExtension));
  }
  return 0;
}

int32_t Win32FileSpec::set_extension(const char* text) {
  // The flag follows the argument; the base class takes care of the text.
  if (text && *text) flags_ |= kFspHasExtension;
  else flags_ = static_cast<uint8_t>(flags_ & ~kFspHasExtension);
  return FileSpec::set_extension(text);
}

int32_t Win32FileSpec::get_folder(char* buf, int32_t length) {
  if (!(flags_ & kFspHasFolder)) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  return copy_part(buf, length, text_.text, 0, static_cast<size_t>(folder_end_));
}

int32_t Win32FileSpec::get_root(char* buf, int32_t length) {
  if (flags_ & kFspHasRoot) {
    // The separator is added because root_length_ leaves it out and the Win32 volume calls want a
    // root such as "C:\".
    std::string r = text_.text.substr(0, static_cast<size_t>(root_length_)) + "\\";
    return copy_part(buf, length, r, 0, r.size());
  }
  if (!(flags_ & kFspHasFolder)) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  std::string folder = text_.text.substr(0, static_cast<size_t>(folder_end_));
  // A folder with neither a drive nor a double separator, such as "sub\", has no root: the buffer
  // gets an empty text and the result is still 0.
  int end = (folder.size() >= 2 && is_sep(folder[0]) && is_sep(folder[1])) ? win32_fsp_root_end(folder.c_str()) : 0;
  return copy_part(buf, length, folder, 0, static_cast<size_t>(end));
}

int32_t Win32FileSpec::get_name(char* buf, int32_t length) {
  if (!(flags_ & kFspHasName)) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  return copy_part(buf, length, text_.text, static_cast<size_t>(name_offset_), static_cast<size_t>(name_length_));
}

int32_t Win32FileSpec::get_text(char* buf, int32_t length, int selector) {
  if (selector < 0 || selector > 4) return 0;
  if (selector >= 2) return copy_part(buf, length, text_.text, 0, text_.text.size());
  if (empty()) {
    fsp_copy_out(buf, length, "Unknown", 7);
    return 0;
  }
  char work[kFspPathMax * 2 + 2];
  std::string src = selector == 0 ? text_.text.substr(static_cast<size_t>(name_offset_), static_cast<size_t>(name_length_))
                                  : text_.text;
  std::snprintf(work, sizeof work, "%s", src.c_str());
  // Shortening happens in place, to the caller's length, before ampersands are doubled; the final
  // copy cuts whatever the doubling adds.
  fsp_mgr_shorten_path(work, length);
  std::string out = work;
  // Windows menus and labels take a single "&" as a shortcut-key mark, so "a&b" is written as
  // "a&&b" to show one. Stepping by character width keeps double-byte characters whole.
  if (selector == 1) {
    std::string doubled;
    for (size_t i = 0; i < out.size();) {
      size_t w = fsp_text::width(out, i);
      doubled.append(out, i, w);
      if (w == 1 && out[i] == '&') doubled += '&';
      i += w;
    }
    out = doubled;
  }
  return copy_part(buf, length, out, 0, out.size());
}

int32_t Win32FileSpec::set_temp_name() {
  clear();
  char folder[kFspPathMax + 1];
  char name[kFspPathMax + 1];
  // GetTempPathA returns the needed size when the buffer is too small, so a result that reaches
  // the buffer size is a failure too. The spec was cleared beforehand and stays empty on failure.
  DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder) return kErrOperationFailed;
  // With 0 as the unique number, GetTempFileNameA picks a free name and also creates the empty
  // file, so a success leaves a file on disk.
  if (GetTempFileNameA(folder, "untit", 0, name) == 0) return kErrOperationFailed;
  return set_full(name);
}

// Flags and offsets must agree as well as the text. network_form_ is left out, since it says how a
// path is to be converted and not what it names. Null equals an empty spec.
bool Win32FileSpec::equals(const FileSpec* other) const {
  if (!other) return empty();
  if (other->kind() != kFspKindWin32) return false;
  auto* o = static_cast<const Win32FileSpec*>(other);
  return flags_ == o->flags_ && root_length_ == o->root_length_ && folder_end_ == o->folder_end_ &&
         name_offset_ == o->name_offset_ && name_length_ == o->name_length_ &&
         fsp_text::equal_nocase(text_.text, o->text_.text);
}

bool Win32FileSpec::same_folder(const FileSpec* other) const {
  if (!other) return !(flags_ & kFspHasFolder);
  if (other->kind() != kFspKindWin32) return false;
  auto* o = static_cast<const Win32FileSpec*>(other);
  // Equal folder ends are checked first, which lets both texts be compared over the same length.
  return (flags_ & kFspHasFolder) == (o->flags_ & kFspHasFolder) && root_length_ == o->root_length_ &&
         folder_end_ == o->folder_end_ &&
         text_.text.compare(0, static_cast<size_t>(folder_end_), o->text_.text, 0, static_cast<size_t>(folder_end_)) == 0;
}

bool Win32FileSpec::same_name(const FileSpec* other) const {
  if (!other) return !(flags_ & kFspHasName);
  if (other->kind() != kFspKindWin32) return false;
  auto* o = static_cast<const Win32FileSpec*>(other);
  // The lengths are compared but not the offsets, since equal names may follow folders of
  // different length.
  if ((flags_ & kFspHasName) != (o->flags_ & kFspHasName) || name_length_ != o->name_length_) return false;
  return fsp_text::equal_nocase(std::string_view(text_.text).substr(static_cast<size_t>(name_offset_), static_cast<size_t>(name_length_)),
                                std::string_view(o->text_.text).substr(static_cast<size_t>(o->name_offset_), static_cast<size_t>(o->name_length_)));
}

bool Win32FileSpec::same_extension(const FileSpec* other) const {
  if (!other) return !(flags_ & kFspHasExtension);
  if (other->kind() != kFspKindWin32) return false;
  auto* o = static_cast<const Win32FileSpec*>(other);
  if ((flags_ & kFspHasExtension) != (o->flags_ & kFspHasExtension)) return false;
  auto ext = [](const Win32FileSpec* s) {
    std::string n = s->text_.text.substr(static_cast<size_t>(s->name_offset_), static_cast<size_t>(s->name_length_));
    // Only the part after the last dot counts: "a.tar.gz" gives "gz".
    size_t d = fsp_text::find_last(n, ".");
    return d == npos ? std::string() : n.substr(d + 1);
  };
  return fsp_text::equal_nocase(ext(this), ext(o));
}

// Rewrites a drive path to its share: with "H:" connected to "\\srv\share", "H:\docs\a.txt"
// becomes "\\srv\share\docs\a.txt". Only the first character is matched, so set_full and
// set_folder test for a drive and a folder before calling. Without a matching connection the path
// stays as it is.
int32_t Win32FileSpec::drive_to_unc() {
  fsp_mgr_connections_refresh();
  if (text_.text.empty()) return 0;
  unsigned char letter = ansi_upper(static_cast<unsigned char>(text_.text[0]));
  const FspConnection* c = nullptr;
  const FspConnection* hit = nullptr;
  if (fsp_mgr_connections_begin(&c) != 0) return 0;
  while (fsp_mgr_connections_next(&c) == 0 && c) {
    if (!c->local.empty() && ansi_upper(static_cast<unsigned char>(c->local[0])) == letter) {
      hit = c;
      break;
    }
  }
  // The new text is built before the walk is ended because hit points at an entry of the
  // connection table; afterwards it is only tested for null.
  std::string replaced;
  if (hit) {
    size_t sep = fsp_text::find_first(text_.text, kSeps);
    replaced = hit->remote + "\\" + (sep == npos ? std::string() : text_.text.substr(sep + 1));
  }
  fsp_mgr_connections_end();
  if (hit) {
    int net = network_form_;
    parse(replaced.c_str());
    network_form_ = net;
  }
  return 0;
}

int32_t Win32FileSpec::unc_to_drive() {
  // A path that already has a drive returns here, before network_form_ is changed.
  if (flags_ & kFspHasRoot) return 0;
  fsp_mgr_connections_refresh();
  std::string folder = text_.text.substr(0, static_cast<size_t>(folder_end_));
  const FspConnection* c = nullptr;
  std::string drive_folder;
  bool found = false;
  if (fsp_mgr_connections_begin(&c) == 0) {
    while (fsp_mgr_connections_next(&c) == 0 && c) {
      const std::string& r = c->remote;
      if (r.empty() || r.size() > folder.size()) continue;
      // The share must match whole characters and whole components: "\\srv\share" matches the
      // folder "\\srv\share\docs\" but not "\\srv\share2\".
      if (!fsp_text::is_boundary(folder, r.size())) continue;
      if (!fsp_text::equal_nocase(std::string_view(folder).substr(0, r.size()), r)) continue;
      if (r.size() < folder.size() && !is_sep(folder[r.size()])) continue;
      // Skips the separator after the share, since the drive text brings its own:
      // "\\srv\share\docs\" becomes "H:\docs\".
      std::string rest = r.size() < folder.size() ? folder.substr(r.size() + 1) : std::string();
      drive_folder = c->local.substr(0, 1) + ":\\" + rest;
      found = true;
      break;
    }
    fsp_mgr_connections_end();
  }
  // This must come before set_folder, which would otherwise turn the new drive folder straight
  // back into the network path. It is cleared even when no drive was found.
  network_form_ = 0;
  // Without a connected drive the network path stays as it is: its folder is kept.
  if (found) set_folder(drive_folder.c_str());
  return 0;
}

// Rebuilds a path with the names the disk holds for its components, long or short. The path comes
// back unchanged when it has a folder but no root, when a bare name is not found, or when the
// result is over 260 characters.
std::string win32_fsp_components(const std::string& path, bool has_folder, bool long_form, bool keep) {
  auto lookup = [&](const std::string& prefix, std::string* out) {
    // A wildcard would make FindFirstFileA return some other file that matches, so such text is
    // not looked up.
    if (fsp_text::find_first(prefix, "*?") != npos) return false;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(prefix.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    *out = long_form ? fd.cFileName : fd.cAlternateFileName;
    return true;
  };
  std::string result;
  if (!has_folder) {
    std::string n;
    if (!lookup(path, &n)) return path;
    // The short name is empty when a file has none of its own; the given name is then kept. The
    // same holds for each component below.
    result = n.empty() ? path : n;
  } else {
    int root = win32_fsp_root_end(path.c_str());
    if (root == 0) return path;
    result = path.substr(0, static_cast<size_t>(root));
    size_t pos = static_cast<size_t>(root);
    bool stopped = false;
    while (pos < path.size()) {
      size_t e = fsp_text::find_first(path, kSeps, pos);
      std::string comp = path.substr(pos, e == npos ? npos : e - pos);
      std::string sep = e == npos ? std::string() : path.substr(e, 1);
      // Empty components from doubled separators, "." and ".." are copied as they stand, since a
      // lookup would not give back the same component.
      if (!stopped && !comp.empty() && comp != "." && comp != "..") {
        std::string n;
        // Each lookup uses the part already converted plus the next component, so the result grows
        // from the root downwards.
        if (lookup(result + comp, &n)) {
          if (!n.empty()) comp = n;
        } else {
          // Nothing below a missing folder can be found, so the remaining components are copied
          // without further lookups.
          stopped = true;
        }
      }
      result += comp + sep;
      if (e == npos) break;
      pos = e + 1;
    }
  }
  if (result.size() > static_cast<size_t>(kFspPathMax)) return path;
  // Without keep, a result that differs only in case is dropped: "C:\DOCS" stays so even if the
  // disk says "Docs". expand_long passes keep and takes the spelling of the disk.
  if (!keep && fsp_text::equal_nocase(result, path)) return path;
  return result;
}

int32_t Win32FileSpec::long_names() {
  std::string r = win32_fsp_components(text_.text, (flags_ & kFspHasFolder) != 0, true, false);
  if (r == text_.text) return 0;
  int net = network_form_;
  parse(r.c_str());
  network_form_ = net;
  return 0;
}

int32_t Win32FileSpec::short_names() {
  std::string r = win32_fsp_components(text_.text, (flags_ & kFspHasFolder) != 0, false, false);
  if (r == text_.text) return 0;
  int net = network_form_;
  parse(r.c_str());
  network_form_ = net;
  return 0;
}

int32_t Win32FileSpec::expand_long() {
  std::string r = win32_fsp_components(text_.text, (flags_ & kFspHasFolder) != 0, true, true);
  if (r == text_.text) return 0;
  int net = network_form_;
  parse(r.c_str());
  network_form_ = net;
  return 0;
}

int32_t Win32FileSpec::resolve_shortcut() {
  char ext[kFspPathMax + 1];
  if (get_extension(ext, sizeof ext) != 0) return 0;
  // Symbolic links are followed by the file system itself; shortcut files cannot be read here.
  return std::strcmp(ext, "lnk") == 0 ? kErrOperationFailed : 0;
}

int32_t Win32FileSpec::make_relative(const FileSpec* base) {
  const std::string& s = text_.text;
  // A path that starts with ".\" is already relative and is left alone, even when base is null.
  if (s.size() >= 2 && s[0] == '.' && s[1] == '\\') return 0;
  if (!base) return kErrOperationFailed;
  char bf[kFspPathMax + 1];
  // The cast is needed because get_folder is not a const method. A base without a folder leaves
  // this spec unchanged and is no error.
  if (const_cast<FileSpec*>(base)->get_folder(bf, sizeof bf) != 0 || !bf[0]) return 0;
  if (!(flags_ & kFspHasFolder)) return 0;
  std::string folder = s.substr(0, static_cast<size_t>(folder_end_));
  size_t bl = std::strlen(bf);
  if (folder.size() < bl || !fsp_text::is_boundary(folder, bl) ||
      !fsp_text::equal_nocase(std::string_view(folder).substr(0, bl), bf))
    return 0;
  // The base folder gives way to ".\": with base "C:\a\", the folder "C:\a\b\" becomes ".\b\". A
  // folder outside the base keeps its full path.
  std::string rel = ".\\" + folder.substr(bl);
  return set_folder(rel.c_str());
}

int32_t Win32FileSpec::make_absolute(const FileSpec* base) {
  // A bare name is not given a folder; only a relative folder is completed.
  if (!(flags_ & kFspHasFolder)) return 0;
  const std::string& s = text_.text;
  auto sepc = [](char c) { return c == '\\' || c == '/' || c == ':'; };
  if (s.size() >= 2 && sepc(s[0]) && sepc(s[1])) return 0;
  if (drive_colon(s)) return 0;
  if (!base) return kErrOperationFailed;
  char bf[kFspPathMax + 1];
  const_cast<FileSpec*>(base)->get_folder(bf, sizeof bf);
  std::string b = bf;
  std::string folder = s.substr(0, static_cast<size_t>(folder_end_));
  // A folder that starts at the root takes just the drive of the base: "\dir\" with base "D:\x\"
  // gives "D:\dir\". If the base has no drive, it stays as it is.
  if (!folder.empty() && is_sep(folder[0])) {
    if (!drive_colon(b)) return 0;
    b = b.substr(0, 2);
  }
  // The two texts are simply joined, so a leading ".\" stays inside the path: "C:\p\" and ".\b\"
  // give "C:\p\.\b\".
  return set_folder((b + folder).c_str());
}

bool Win32FileSpec::fits_volume() {
  if (!(flags_ & kFspHasName)) return true;
  char root[kFspPathMax + 1] = "";
  get_root(root, sizeof root);
  DWORD max_len = 0;
  // An empty root is passed as null, which means the volume of the current directory. If the
  // volume cannot be asked, the name counts as not fitting.
  if (!GetVolumeInformationA(root[0] ? root : nullptr, nullptr, 0, nullptr, &max_len, nullptr, nullptr, 0)) return false;
  return static_cast<DWORD>(name_length_) <= max_len;
}

int32_t Win32FileSpec::get_disk_space(uint32_t* free_clusters, uint32_t* sectors_per_cluster,
                                      uint32_t* bytes_per_sector) {
  char root[kFspPathMax + 1] = "";
  if (flags_ & kFspHasFolder) {
    get_root(root, sizeof root);
  } else {
    char sys[kFspPathMax + 1];
    // Without a folder there is no volume to ask about, so the root of the system directory is
    // used.
    UINT n = GetSystemDirectoryA(sys, sizeof sys);
    if (n > 0 && n < sizeof sys) {
      int end = win32_fsp_root_end(sys);
      std::snprintf(root, sizeof root, "%.*s", end, sys);
    }
  }
  char folder[kFspPathMax + 1] = "";
  if (get_folder(folder, sizeof folder) != 0) std::snprintf(folder, sizeof folder, "%s", root);
  uint64_t avail = 0;
  if (GetDiskFreeSpaceExA(folder[0] ? folder : nullptr, &avail, nullptr, nullptr)) {
    uint32_t bps, spc, clusters;
    // The free bytes are split into three factors whose product gives them back. Below 2 GB the
    // split is exact: 3000 gives 8 bytes per sector and 375 clusters, because 16 no longer divides
    // it.
    if (avail <= 2147483647ull) {
      // 0 and 1 have no factor of two to pull out, so the byte count itself goes into the sector
      // size, with one cluster.
      if (avail <= 1) {
        bps = static_cast<uint32_t>(avail);
        clusters = 1;
      } else {
        bps = 1;
        while (bps < 1024 && avail % (bps * 2) == 0) bps *= 2;
        clusters = static_cast<uint32_t>(avail / bps);
      }
      spc = 1;
    } else if (avail / 1024 <= 2147483647ull) {
      bps = 1024;
      spc = 1;
      clusters = static_cast<uint32_t>(avail / 1024);
    } else {
      bps = 1024;
      spc = 1024;
      clusters = static_cast<uint32_t>(std::min<uint64_t>(avail / 1048576, 2147483647ull));
    }
    *free_clusters = clusters;
    *sectors_per_cluster = spc;
    *bytes_per_sector = bps;
    return 0;
  }
  // The older call is the fallback; it works on the root and not on the folder.
  DWORD spc = 0, bps = 0, fc = 0, tc = 0;
  if (GetDiskFreeSpaceA(root[0] ? root : nullptr, &spc, &bps, &fc, &tc)) {
    *free_clusters = fc;
    *sectors_per_cluster = spc;
    *bytes_per_sector = bps;
    return 0;
  }
  // A network drive that supports neither call is reported with a fixed 262144 * 64 * 64 =
  // 1073741824 bytes free. GetLastError is read first, before GetDriveTypeA can change it.
  if (GetLastError() == ERROR_NOT_SUPPORTED && GetDriveTypeA(root[0] ? root : nullptr) == DRIVE_REMOTE) {
    *free_clusters = 262144;
    *sectors_per_cluster = 64;
    *bytes_per_sector = 64;
    return 0;
  }
  return kErrFileNotFound;
}

// These functions give callers the methods with a null check: a null spec returns kErrBadArgument,
// or false from the last one.
int32_t win32_fsp_parse(Win32FileSpec* spec, const char* text) { return spec ? spec->parse(text) : kErrBadArgument; }
int32_t win32_fsp_set_full(Win32FileSpec* spec, const char* text) { return spec ? spec->set_full(text) : kErrBadArgument; }
int32_t win32_fsp_unc_to_drive(Win32FileSpec* spec) { return spec ? spec->unc_to_drive() : kErrBadArgument; }
int32_t win32_fsp_drive_to_unc(Win32FileSpec* spec) { return spec ? spec->drive_to_unc() : kErrBadArgument; }
int32_t win32_fsp_short_names(Win32FileSpec* spec) { return spec ? spec->short_names() : kErrBadArgument; }
int32_t win32_fsp_long_names(Win32FileSpec* spec) { return spec ? spec->long_names() : kErrBadArgument; }
int32_t win32_fsp_expand_long(Win32FileSpec* spec) { return spec ? spec->expand_long() : kErrBadArgument; }
bool win32_fsp_fits_volume(Win32FileSpec* spec) { return spec && spec->fits_volume(); }
