// q5pack: builds a piece or library file from a YAML description.
//
// Owns: the YAML reading of a description (docs/q5pack.md) into the storage layer's piece
// description, refusing any key the format does not know; the file itself is written by the
// storage layer's own write paths, with compaction, so the same description always gives the
// same bytes. Calculations and expressions of icons are compiled by the script language's own
// compiler, which is started here for that.
//
// Promises about hostile input: the description is checked event by event before its tree is
// built (one document, no duplicate keys, bounded nesting, no alias that refers to the node
// that holds it, a bounded size with every alias expanded), icons and data bytes are counted
// while the tree is read, `file:` reads only regular files of bounded size, and every refusal
// names the key and the line. The output is written to a temporary file beside it and renamed
// into place only when complete; an output that is an input or a folder is refused, so a
// failed build never damages or loses a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/text.h"
#include "script/functions/sysvar.h"
#include "platform/file/host_path.h"
#include "shell/cli.h"
#include "script/script_init.h"
#include "build/moviebuild.h"
#include "media/mediaholder.h"
#include "media/sound_header.h"
#include "media/video.h"
#include "services/viewer_sound.h"
#include "presentation/display/graphfn.h"
#include "engine/engine_init.h"
#include "ui/cursors.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "storage/files/fsp.h"
#include "build/extfnbuild.h"
#include "build/librarylinks.h"
#include "build/piecebuild.h"
#include "fontmap_yaml.h"
#include "picture_yaml.h"
#include "text_yaml.h"
#include "interact_yaml.h"
#include "build/interactbuild.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/world.h"

namespace {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string where(const YAML::Node& n) {
  const YAML::Mark m = n.Mark();
  return m.line >= 0 ? " (line " + std::to_string(m.line + 1) + ")" : "";
}

// ---- limits of a description ------------------------------------------------------------------
constexpr size_t kMaxDescriptionBytes = size_t(64) << 20;  // the description file itself
constexpr size_t kMaxDepth = 200;                          // nesting of maps and lists
constexpr uint64_t kMaxNodes = 2'000'000;                  // nodes, with every alias expanded
constexpr uint64_t kMaxScalarBytes = uint64_t(256) << 20;  // scalar text, with every alias expanded
constexpr size_t kMaxIcons = 32767;                        // the node numbers a piece can hold
constexpr size_t kMaxPropertyBytes = 65498;                // the largest property a piece can hold
constexpr size_t kMaxRecordFileBytes = size_t(64) << 20;   // a raw record read from a file
constexpr uint64_t kMaxDataBytes = uint64_t(256) << 20;    // all data of the description together

// The files the build reads (device and inode), so that the output can never be one of them.
std::vector<std::pair<dev_t, ino_t>> g_inputs;

// A whole regular file of at most `limit` bytes; anything else is refused with `what` in the
// message. Opened without blocking, so a FIFO cannot stall the build.
std::string read_regular(const std::string& path, size_t limit, const std::string& what) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Error(what + "cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  std::string out;
  try {
    if (fstat(fd, &st) != 0) throw Error(what + "cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Error(what + path + " is a folder, not a file");
    if (!S_ISREG(st.st_mode)) throw Error(what + path + " is not a regular file");
    if (uint64_t(st.st_size) > limit)
      throw Error(what + path + " is larger than " + std::to_string(limit) + " bytes");
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
      if (got == out.size()) out.resize(std::min(limit + 1, got + 4096));
      const ssize_t n = read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error(what + "cannot read " + path + ": " + std::strerror(errno));
      if (n == 0) break;
      got += size_t(n);
      if (got > limit) throw Error(what + path + " is larger than " + std::to_string(limit) + " bytes");
    }
    out.resize(got);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  g_inputs.emplace_back(st.st_dev, st.st_ino);
  return out;
}

std::string line_of(const YAML::Mark& m) { return m.line >= 0 ? " (line " + std::to_string(m.line + 1) + ")" : ""; }

// Checks the description event by event before any tree is built: exactly one document, no
// key twice in a map, nesting of at most kMaxDepth, no alias to a node that is still open (it
// would make the tree hold itself), and at most kMaxNodes nodes and kMaxScalarBytes of text
// with every alias expanded (an alias counts the whole node it names).
class DescriptionGuard : public YAML::EventHandler {
 public:
  int documents = 0;

  void OnDocumentStart(const YAML::Mark& m) override {
    if (++documents > 1) throw Error("a description is one YAML document; a second one starts" + line_of(m));
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& m, YAML::anchor_t anchor) override { leaf(m, anchor, nullptr); }
  void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t anchor, const std::string& value) override {
    leaf(m, anchor, &value);
  }
  void OnAlias(const YAML::Mark& m, YAML::anchor_t anchor) override {
    if (open_anchors_.count(anchor)) throw Error("an alias refers to the node that holds it" + line_of(m));
    key_or_value(m, nullptr);
    auto it = sizes_.find(anchor);
    if (it == sizes_.end()) throw Error("an alias names no anchor" + line_of(m));
    grow(m, it->second.first, it->second.second);
  }
  void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(m, anchor, false);
  }
  void OnSequenceEnd() override { close_one(); }
  void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(m, anchor, true);
  }
  void OnMapEnd() override { close_one(); }

 private:
  struct Open {
    bool map;
    bool key_next;
    YAML::anchor_t anchor;
    uint64_t nodes_before, bytes_before;
    std::set<std::string> keys;
  };
  std::vector<Open> stack_;
  std::set<YAML::anchor_t> open_anchors_;
  std::map<YAML::anchor_t, std::pair<uint64_t, uint64_t>> sizes_;  // expanded nodes and bytes
  uint64_t nodes_ = 0, bytes_ = 0;

  void grow(const YAML::Mark& m, uint64_t nodes, uint64_t bytes) {
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ > kMaxNodes || bytes_ > kMaxScalarBytes)
      throw Error("the description is too large with its aliases expanded (more than " + std::to_string(kMaxNodes) +
                  " nodes or " + std::to_string(kMaxScalarBytes >> 20) + " MB of text)" + line_of(m));
  }
  // Keys and values of a map alternate; a scalar key must not repeat.
  void key_or_value(const YAML::Mark& m, const std::string* scalar) {
    if (stack_.empty() || !stack_.back().map) return;
    Open& o = stack_.back();
    if (o.key_next && scalar && !o.keys.insert(*scalar).second)
      throw Error("key \"" + *scalar + "\" is given twice in one map" + line_of(m));
    o.key_next = !o.key_next;
  }
  void leaf(const YAML::Mark& m, YAML::anchor_t anchor, const std::string* value) {
    key_or_value(m, value);
    const uint64_t bytes = value ? value->size() : 0;
    grow(m, 1, bytes);
    if (anchor) sizes_[anchor] = {1, bytes};
  }
  void open(const YAML::Mark& m, YAML::anchor_t anchor, bool map) {
    key_or_value(m, nullptr);
    if (stack_.size() >= kMaxDepth)
      throw Error("maps and lists are nested deeper than " + std::to_string(kMaxDepth) + " levels" + line_of(m));
    grow(m, 1, 0);
    stack_.push_back(Open{map, true, anchor, nodes_ - 1, bytes_, {}});
    if (anchor) open_anchors_.insert(anchor);
  }
  void close_one() {
    if (stack_.empty()) return;
    const Open& o = stack_.back();
    if (o.anchor) {
      open_anchors_.erase(o.anchor);
      sizes_[o.anchor] = {nodes_ - o.nodes_before, bytes_ - o.bytes_before};
    }
    stack_.pop_back();
  }
};

// The description's one document, checked by DescriptionGuard first.
YAML::Node load_description(const std::string& path) {
  const std::string text = read_regular(path, kMaxDescriptionBytes, "");
  {
    std::istringstream in(text);
    YAML::Parser parser(in);
    DescriptionGuard guard;
    while (parser.HandleNextDocument(guard)) {
    }
    if (guard.documents == 0) throw Error("the description is empty");
  }
  return YAML::Load(text);
}

// Icons and data bytes of the description read so far.
size_t g_icons = 0;
uint64_t g_data_bytes = 0;

void count_data(size_t n, const YAML::Node& at) {
  g_data_bytes += n;
  if (g_data_bytes > kMaxDataBytes)
    throw Error("the description's data is larger than " + std::to_string(kMaxDataBytes >> 20) + " MB" + where(at));
}

// A scalar of the description as text; anything else is refused naming the key.
std::string text_of(const YAML::Node& n, const char* key) {
  if (!n.IsScalar()) throw Error(std::string(key) + " must be a text" + where(n));
  return n.Scalar();
}

bool flag_of(const YAML::Node& n, const char* key) {
  bool b = false;
  if (!n.IsScalar() || !YAML::convert<bool>::decode(n, b)) throw Error(std::string(key) + " must be true or false" + where(n));
  return b;
}

// Refuses a node that is not a map or has a key outside `known`.
void check_keys(const YAML::Node& n, std::initializer_list<const char*> known, const char* what) {
  if (!n.IsMap()) throw Error(std::string(what) + " must be a map" + where(n));
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) throw Error("unknown key \"" + key + "\" in " + what + where(it->first));
  }
}

// A list of the description; a missing one is empty.
YAML::Node list_of(const YAML::Node& n, const char* what) {
  if (n && !n.IsSequence()) throw Error(std::string(what) + " must be a list" + where(n));
  return n;
}

std::string to_1252(const std::string& utf8, const YAML::Node& at);

// The piece's text styles and what reading texts shares (text_yaml.h).
std::vector<PieceTextStyle> g_styles;
TextYamlContext g_text{&g_styles, [](const std::string& s, const YAML::Node& at) { return to_1252(s, at); }, {}, {}};

// UTF-8 text of the description to the program's code page (1252, or 932 with Q5W_CODEPAGE=932).
std::string to_1252(const std::string& utf8, const YAML::Node& at) {
  if (utf8.empty()) return {};
  const int wn = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  std::u16string w(size_t(std::max(wn, 0)), u'\0');
  if (wn <= 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), w.data(), wn) != wn)
    throw Error("text is not UTF-8" + where(at));
  std::string out(w.size() * 2 + 1, '\0');
  BOOL lossy = FALSE;
  const UINT cp = GetACP();
  const int n = WideCharToMultiByte(cp, 0, w.data(), wn, out.data(), int(out.size()), nullptr, &lossy);
  if (n <= 0 || lossy) throw Error("text has a character outside code page " + std::to_string(cp) + where(at));
  out.resize(size_t(n));
  return out;
}

const std::map<std::string, int> kKinds = {
    {"display", 1}, {"motion", 2},  {"erase", 3},      {"interaction", 4}, {"decision", 5},
    {"map", 6},     {"wait", 7},    {"calc", 8},       {"movie", 9},       {"sound", 10},
    {"video", 11},  {"framework", 12}, {"navigate", 13}, {"sprite", 14},   {"knowledge", 15},
};

long number(const YAML::Node& n, long lo, long hi, const char* what) {
  long v;
  try {
    v = n.as<long>();
  } catch (const YAML::Exception&) {
    throw Error(std::string(what) + " must be a number" + where(n));
  }
  if (v < lo || v > hi) throw Error(std::string(what) + " out of range" + where(n));
  return v;
}

std::vector<uint8_t> hex_bytes(const YAML::Node& n) {
  if (n.IsSequence()) {
    std::vector<uint8_t> out;
    for (const auto& x : n) out.push_back(uint8_t(number(x, 0, 255, "byte")));
    return out;
  }
  const std::string s = text_of(n, "bytes");
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else throw Error("bad hex digit in \"" + s + "\"" + where(n));
    if (nibble < 0) nibble = v;
    else {
      out.push_back(uint8_t(nibble << 4 | v));
      nibble = -1;
    }
  }
  if (nibble >= 0) throw Error("odd number of hex digits" + where(n));
  return out;
}

std::string g_base_dir;
// The records of the frame movies described so far (numbered from 50000), written with the piece.
std::vector<PieceRecord> g_movie_records;

// The program's code page (texts of the piece and of the program's messages) to UTF-8 for the terminal.
std::string to_utf8(const std::string& text) {
  if (text.empty()) return text;
  const int wn = MultiByteToWideChar(GetACP(), 0, text.data(), int(text.size()), nullptr, 0);
  if (wn <= 0) return text;
  std::u16string w(size_t(wn), u'\0');
  MultiByteToWideChar(GetACP(), 0, text.data(), int(text.size()), w.data(), wn);
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return text;
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, out.data(), n, nullptr, nullptr);
  return out;
}

#define Q5PACK_DATA_KEYS "bytes", "text", "zero", "int16", "int32", "file"

// The data of a property or record: exactly one of bytes, text, int16, int32, file. A file is
// read only when it is a regular file of at most `file_limit` bytes.
std::vector<uint8_t> data_of(const YAML::Node& n, size_t file_limit) {
  std::vector<uint8_t> out;
  int kinds = 0;
  if (n["bytes"]) {
    ++kinds;
    out = hex_bytes(n["bytes"]);
  }
  if (n["text"]) {
    ++kinds;
    const std::string t = to_1252(text_of(n["text"], "text"), n["text"]);
    out.assign(t.begin(), t.end());
    if (!n["zero"] || flag_of(n["zero"], "zero")) out.push_back(0);
  }
  for (const char* key : {"int16", "int32"}) {
    if (!n[key]) continue;
    ++kinds;
    const bool wide = key[3] == '3';
    YAML::Node list = n[key];
    auto add = [&](const YAML::Node& x) {
      const long v = number(x, wide ? INT32_MIN : -32768, wide ? UINT32_MAX : 65535, key);
      for (int i = 0; i < (wide ? 4 : 2); ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    };
    if (list.IsSequence())
      for (const auto& x : list) add(x);
    else
      add(list);
  }
  if (n["file"]) {
    ++kinds;
    std::string path = text_of(n["file"], "file");
    if (!path.empty() && path[0] != '/') path = g_base_dir + path;
    std::string bytes;
    try {
      bytes = read_regular(path, file_limit, "file: ");
    } catch (const Error& e) {
      throw Error(e.what() + where(n["file"]));
    }
    out.assign(bytes.begin(), bytes.end());
  }
  if (kinds != 1) throw Error("give exactly one of bytes, text, int16, int32, file" + where(n));
  count_data(out.size(), n);
  return out;
}

// A plain (unquoted) number is an integer (32 bits) or a real; anything else is a text.
bool plain_number(const YAML::Node& n, PieceValue* v) {
  if (n.Tag() != "?") return false;
  const std::string s = n.Scalar();
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string::npos ||
      s.find_first_of("0123456789") == std::string::npos)
    return false;
  char* end = nullptr;
  errno = 0;
  const long long i = std::strtoll(s.c_str(), &end, 10);
  if (*end == 0 && errno == 0 && i >= INT32_MIN && i <= INT32_MAX) {
    v->kind = PieceValue::kInteger;
    v->integer = int32_t(i);
    return true;
  }
  const double r = std::strtod(s.c_str(), &end);
  if (*end != 0 || !std::isfinite(r)) return false;
  v->kind = PieceValue::kReal;
  v->real = r;
  return true;
}

// The value of a declaration: at most one of initial, expression, symbol (none: the integer 0).
PieceValue value_of(const YAML::Node& n) {
  PieceValue v;
  int kinds = 0;
  if (const YAML::Node x = n["initial"]) {
    ++kinds;
    if (!x.IsScalar()) throw Error("an initial value is a number or a text" + where(x));
    if (!plain_number(x, &v)) {
      v.kind = PieceValue::kText;
      v.text = to_1252(x.Scalar(), x);
    }
  }
  for (auto [key, kind] : {std::pair{"expression", PieceValue::kExpression}, std::pair{"symbol", PieceValue::kSymbol}}) {
    if (const YAML::Node x = n[key]) {
      ++kinds;
      if (!x.IsScalar()) throw Error(std::string(key) + " must be a text" + where(x));
      v.kind = kind;
      v.text = to_1252(x.Scalar(), x);
    }
  }
  if (kinds > 1) throw Error("give at most one of initial, expression, symbol" + where(n));
  return v;
}

std::string variable_name(const YAML::Node& n) {
  if (!n.IsMap() || !n["name"] || !n["name"].IsScalar()) throw Error("a variable needs a name" + where(n));
  return to_1252(n["name"].Scalar(), n["name"]);
}

// The property of an icon's attached calculation, which the icon runs when its header flag 20
// is set.
constexpr uint16_t kAttachedCalc = 1001;

PieceCode code_of(const YAML::Node& src, uint16_t tag, bool calculation) {
  if (!src.IsScalar())
    throw Error(std::string(calculation ? "a calculation" : "an expression") + " must be a text" + where(src));
  PieceCode c;
  c.tag = tag;
  c.calculation = calculation;
  c.source = to_1252(src.Scalar(), src);
  c.line = src.Mark().line >= 0 ? src.Mark().line + 1 : 0;
  return c;
}

// The named fields of an icon's stored areas: a map of field name to number (or true / false).
void fields_of(const YAML::Node& n, PieceIcon* icon) {
  if (!n) return;
  if (!n.IsMap()) throw Error("fields must be a map of names to numbers" + where(n));
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string key = it->first.as<std::string>();
    int32_t v = 0;
    const std::string text = it->second.IsScalar() ? it->second.Scalar() : "";
    if (text == "true") v = 1;
    else if (text == "false") v = 0;
    else v = int32_t(number(it->second, 0, 65535, key.c_str()));
    std::string err;
    if (!piece_icon_set_field(icon, key, v, &err)) throw Error(err + where(it->first));
  }
}

// A frame movie of a movie icon: its frames (8-bit BMP files, or {file, key}), its default rate;
// written as the icon's chunk records, node data 28 and chunk property 35.
// An external movie: the movie data (node data 33: format 8192, frame count, default rate, size,
// flags) and the file's name as expression 1700, a text literal.
void external_movie_of(const YAML::Node& n, PieceIcon* icon) {
  check_keys(n, {"external", "frames", "rate", "width", "height", "after_open"}, "an external movie");
  // The name stays UTF-8 here: the expression's text is converted with the rest of its source.
  const std::string name = text_of(n["external"], "external");
  if (to_1252(name, n["external"]).empty() || name.find('\0') != std::string::npos)
    throw Error("an external movie names its file" + where(n));
  std::vector<uint8_t> d(14, 0);
  auto put16 = [&](size_t at, uint32_t v) { d[at] = uint8_t(v), d[at + 1] = uint8_t(v >> 8); };
  const uint32_t frames = n["frames"] ? uint32_t(number(n["frames"], 0, 2147483647, "frames")) : 0;
  put16(0, 8192);
  put16(2, frames), put16(4, frames >> 16);
  put16(6, n["rate"] ? uint32_t(number(n["rate"], 0, 65535, "rate")) : 0);
  put16(8, n["width"] ? uint32_t(number(n["width"], 0, 65535, "width")) : 0);
  put16(10, n["height"] ? uint32_t(number(n["height"], 0, 65535, "height")) : 0);
  put16(12, n["after_open"] && flag_of(n["after_open"], "after_open") ? 1 : 0);
  icon->props.emplace_back(33, std::move(d));
  std::string literal = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  literal += '"';
  icon->code.push_back(code_of(YAML::Node(literal), 1700, false));
}

void movie_of(const YAML::Node& n, PieceIcon* icon) {
  if (n["external"]) return external_movie_of(n, icon);
  check_keys(n, {"frames", "rate"}, "a movie");
  std::vector<MovieFrameIn> frames;
  for (const auto& f : list_of(n["frames"], "frames")) {
    MovieFrameIn in;
    if (f.IsMap()) {
      check_keys(f, {"file", "key"}, "a movie frame");
      if (f["key"]) in.key = flag_of(f["key"], "key");
    }
    const YAML::Node file = f.IsMap() ? f["file"] : f;
    std::string path = text_of(file, "file");
    if (!path.empty() && path[0] != '/') path = g_base_dir + path;
    std::string bytes;
    try {
      bytes = read_regular(path, 1 << 24, "file: ");
    } catch (const Error& e) {
      throw Error(e.what() + where(file));
    }
    in.bmp.assign(bytes.begin(), bytes.end());
    frames.push_back(std::move(in));
  }
  const int rate = n["rate"] ? int(number(n["rate"], 0, 240, "rate")) : 10;
  MovieBuilt built;
  std::string why;
  if (!movie_build(frames, rate, &built, &why)) throw Error(why + where(n));
  const uint16_t first = uint16_t(50000 + g_movie_records.size());
  if (first > 65000) throw Error("too many movies" + where(n));
  g_movie_records.push_back(PieceRecord{first, -1, std::move(built.header)});
  g_movie_records.push_back(PieceRecord{uint16_t(first + 1), -1, std::move(built.pixels)});
  count_data(g_movie_records.back().body.size(), n);
  icon->props.emplace_back(28, std::move(built.movie_data));
  icon->props.emplace_back(35, movie_chunk_property({first, uint16_t(first + 1)}));
}

// A sprite icon's asset type (node property 74), its place (property 5) and its size (property
// 75; without it the sprite takes its asset's natural size).
void sprite_of(const YAML::Node& n, PieceIcon* icon) {
  check_keys(n, {"type", "x", "y", "width", "height"}, "a sprite");
  if (!n["type"]) throw Error("a sprite needs a type" + where(n));
  std::string type = to_1252(text_of(n["type"], "type"), n["type"]);
  if (type.empty() || type.size() > 31 || type.find('\0') != std::string::npos)
    throw Error("a sprite's type is 1 to 31 characters" + where(n["type"]));
  std::vector<uint8_t> name(type.begin(), type.end());
  name.push_back(0);
  icon->props.emplace_back(74, name);
  auto pair = [&](const char* a, const char* b, uint16_t tag) {
    if (!n[a] && !n[b]) return;
    if (!n[a] || !n[b]) throw Error(std::string("a sprite gives ") + a + " and " + b + " together" + where(n));
    const int32_t va = int32_t(number(n[a], -32768, 32767, a)), vb = int32_t(number(n[b], -32768, 32767, b));
    icon->props.emplace_back(tag, std::vector<uint8_t>{uint8_t(va), uint8_t(va >> 8), uint8_t(vb), uint8_t(vb >> 8)});
  };
  pair("x", "y", 5);
  pair("width", "height", 75);
}

// A transition plug-in named on an icon (`plugin_transition`, or an interaction's
// `plugin_erase_transition`): its display name, symbol name and settings under the transition's
// tags (63, 64, 65; 67, 68, 69 for the interaction's erase), and the icon's transition kind 255.
void plugin_transition_of(const YAML::Node& n, PieceIcon* icon, bool erase) {
  check_keys(n, {"symbol", "name", "settings"}, "a plug-in transition");
  int kind_byte = -1;
  switch (icon->type) {
    case 1: case 14: kind_byte = 2; break;
    case 3: kind_byte = 0; break;
    case 4: kind_byte = erase ? 6 : 2; break;
    case 12: kind_byte = 4; break;
    case 6: kind_byte = 7; break;  // the root's exit transition
    default: break;
  }
  if (kind_byte < 0 || (erase && icon->type != 4))
    throw Error(std::string("this kind of icon takes no ") + (erase ? "plugin_erase_transition" : "plugin_transition") + where(n));
  if (!n["symbol"]) throw Error("a plug-in transition needs a symbol" + where(n));
  const uint16_t base = erase ? 67 : 63;
  auto text = [&](const char* key, size_t max, uint16_t tag) {
    const YAML::Node t = n[key];
    if (!t) return;
    std::string v = to_1252(text_of(t, key), t);
    if (v.empty() || v.size() > max || v.find('\0') != std::string::npos)
      throw Error(std::string("a plug-in transition's ") + key + " is 1 to " + std::to_string(max) + " characters" + where(t));
    std::vector<uint8_t> bytes(v.begin(), v.end());
    bytes.push_back(0);
    icon->props.emplace_back(tag, bytes);
  };
  text("name", 63, base);
  text("symbol", 31, uint16_t(base + 1));
  if (const YAML::Node t = n["settings"]) {
    std::string v = to_1252(text_of(t, "settings"), t);
    count_data(v.size(), t);
    icon->props.emplace_back(uint16_t(base + 2), std::vector<uint8_t>(v.begin(), v.end()));
  }
  if (icon->type_area.size() <= size_t(kind_byte)) icon->type_area.resize(size_t(kind_byte) + 1, 0);
  icon->type_area[size_t(kind_byte)] = 255;
}

// The data of a sound icon's or a button state's sound: `file` a sound file made into the
// internal sound format (16-bit PCM at the file's rate), `tone` a generated one, or `raw` (or
// `bytes`) the sound data as they stand (a damaged or foreign sound).
std::vector<uint8_t> sound_data_of(const YAML::Node& n) {
  check_keys(n, {"file", "raw", "tone", "bytes", "holder"}, "a sound");
  if (int(bool(n["file"])) + int(bool(n["raw"])) + int(bool(n["tone"])) + int(bool(n["bytes"])) != 1)
    throw Error("a sound takes one of file, raw, tone and bytes" + where(n));
  std::vector<uint8_t> data;
  if (const YAML::Node t = n["tone"]) {
    check_keys(t, {"hz", "ms", "rate", "level"}, "a tone");
    const double hz = number(t["hz"], 0, 20000, "hz");
    const double ms = number(t["ms"], 1, 600000, "ms");
    const double rate = t["rate"] ? number(t["rate"], 1000, 96000, "rate") : 22050;
    const double level = (t["level"] ? number(t["level"], 0, 100, "level") : 50) / 100.0;
    const int32_t count = static_cast<int32_t>(rate * ms / 1000);
    data.assign(kSoundHeaderSize, 0);
    sound_header_write(data.data(), count, 1, 16, rate);
    for (int32_t i = 0; i < count; ++i) {
      const double x = hz > 0 ? std::sin(2 * M_PI * hz * i / rate) : 1.0;
      const auto v = static_cast<int16_t>(std::lround(32767 * level * x));
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  } else if (const YAML::Node b = n["bytes"]) {
    data = hex_bytes(b);
  } else {
    const YAML::Node f = n["file"] ? n["file"] : n["raw"];
    std::string path = text_of(f, "file");
    if (!path.empty() && path[0] != '/') path = g_base_dir + path;
    std::string bytes;
    try {
      bytes = read_regular(path, 1 << 26, "file: ");
    } catch (const Error& e) {
      throw Error(e.what() + where(f));
    }
    data.assign(bytes.begin(), bytes.end());
    if (n["file"]) {
      DecodedSound d;
      std::string why;
      if (!sound_decode(data.data(), data.size(), false, &d, &why)) throw Error("sound " + path + ": " + why + where(f));
      data.assign(kSoundHeaderSize, 0);
      sound_header_write(data.data(), static_cast<int32_t>(d.frames()), d.channels, 16, d.rate);
      for (int16_t v : d.pcm) {
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      }
    }
  }
  return data;
}

// Sound data as chunk records of at most 60,000 bytes (numbered from 50000 upward with the
// movies); the chunk that names them.
std::vector<uint8_t> sound_chunk_of(const std::vector<uint8_t>& data, const YAML::Node& n) {
  std::vector<uint16_t> numbers;
  for (size_t at = 0; at < data.size() || numbers.empty(); at += 60000) {
    const uint16_t number = uint16_t(50000 + g_movie_records.size());
    if (number > 65000) throw Error("too many sounds and movies" + where(n));
    const size_t end = std::min(data.size(), at + 60000);
    g_movie_records.push_back(PieceRecord{number, -1, std::vector<uint8_t>(data.begin() + long(at), data.begin() + long(end))});
    numbers.push_back(number);
    if (end >= data.size()) break;
  }
  return movie_chunk_property(numbers);
}

// A stored media holder (node property 54) of one element: the icon's own sound data (kind 3, the
// internal format) or a linked file named by an expression property (kind 1).
std::vector<uint8_t> sound_holder(int16_t kind, uint16_t property) {
  MediaHolder h;
  h.has_element = true;
  h.element.kind = kind;
  h.element.has_path = true;
  h.element.path_property = property;
  if (kind == kMediaChunk) media_element_set_format(&h.element, kSoundFormatInternal);
  return media_holder_write(h);
}

void sound_of(const YAML::Node& n, PieceIcon* icon) {
  if (const YAML::Node l = n["linked"]) {
    // A linked sound file: the holder names the file by the expression property given.
    if (n.size() != 1) throw Error("a linked sound takes no other key" + where(n));
    const uint16_t property = uint16_t(number(l, 1700, 1999, "linked"));
    icon->props.emplace_back(73, std::vector<uint8_t>{1, 0});
    icon->props.emplace_back(54, sound_holder(kMediaFile, property));
    return;
  }
  icon->props.emplace_back(35, sound_chunk_of(sound_data_of(n), n));
  if (n["holder"] && flag_of(n["holder"], "holder")) icon->props.emplace_back(54, sound_holder(kMediaChunk, 0));
}

// The library links of the icons described so far, in flowline order (link index i is entry i - 1).
std::vector<PieceLink> g_links;

// An icon's `link`: the icon stands for icon `icon` of library `library` (docs/q5pack.md).
void link_of(const YAML::Node& n, PieceIcon* i) {
  check_keys(n, {"library", "icon", "name"}, "a link");
  if (!n["library"] || !n["icon"]) throw Error("a link needs a library and an icon" + where(n));
  if (!piece_link_type_ok(i->type)) throw Error("an icon of this kind cannot be linked to a library" + where(n));
  PieceLink k;
  k.library = int(number(n["library"], 1, 20, "library"));
  k.icon = uint16_t(number(n["icon"], 1, 32767, "icon"));
  k.type = i->type;
  if (const YAML::Node t = n["name"]) k.name = to_1252(text_of(t, "name"), t);
  if (k.name.find('\0') != std::string::npos) throw Error("name holds a NUL character" + where(n["name"]));
  g_links.push_back(std::move(k));
  if (i->type_area.size() < 2) i->type_area.resize(2, 0);
  i->type_area[0] = uint8_t(g_links.size());
  i->type_area[1] = uint8_t(g_links.size() >> 8);
}

PieceIcon icon_of(const YAML::Node& n) {
  check_keys(n, {"kind", "title", "name", "number", "subtype", "flag20", "flag21", "subtype_area", "type_area",
                 "props", "children", "entry_pane", "exit_pane", "variables", "calc", "fields", "picture",
                 "keywords", "movie", "sound", "entry_style", "link", "events", "sprite", "plugin_transition",
                 "plugin_erase_transition"},
             "an icon");
  if (++g_icons > kMaxIcons) throw Error("more than " + std::to_string(kMaxIcons) + " icons" + where(n));
  PieceIcon i;
  if (const YAML::Node k = n["kind"]) {
    const std::string s = text_of(k, "kind");
    auto it = kKinds.find(s);
    if (it != kKinds.end())
      i.type = it->second;
    else if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
      i.type = int(number(k, 1, 15, "kind"));
    else
      throw Error("unknown kind \"" + s + "\"" + where(k));
  } else {
    throw Error("an icon needs a kind" + where(n));
  }
  for (auto [key, text] : {std::pair{"title", &i.title}, std::pair{"name", &i.name}}) {
    const YAML::Node t = n[key];
    if (!t) continue;
    *text = to_1252(text_of(t, key), t);
    if (text->find('\0') != std::string::npos) throw Error(std::string(key) + " holds a NUL character" + where(t));
    count_data(text->size(), t);
  }
  if (n["number"]) i.number = uint16_t(number(n["number"], 1, 32767, "number"));
  if (n["subtype"]) i.subtype = int(number(n["subtype"], 0, 15, "subtype"));
  if (n["flag20"]) i.flag20 = flag_of(n["flag20"], "flag20");
  if (n["flag21"]) i.flag21 = flag_of(n["flag21"], "flag21");
  if (n["subtype_area"]) i.subtype_area = hex_bytes(n["subtype_area"]);
  if (n["type_area"]) i.type_area = hex_bytes(n["type_area"]);
  fields_of(n["fields"], &i);
  if (const YAML::Node l = n["link"]) {
    link_of(l, &i);
    if (i.type == 8 && !n["flag20"]) i.flag20 = 1;  // a linked calculation runs its library icon's
  }
  for (const auto& p : list_of(n["props"], "props")) {
    check_keys(p, {"tag", "expr", "calc", Q5PACK_DATA_KEYS}, "a property");
    if (!p["tag"]) throw Error("a property needs a tag" + where(p));
    const uint16_t tag = uint16_t(number(p["tag"], 1, 65535, "tag"));
    if (p["expr"] || p["calc"]) {
      if (p.size() != 2) throw Error("a property gives its code alone" + where(p));
      const YAML::Node src = p["expr"] ? p["expr"] : p["calc"];
      i.code.push_back(code_of(src, tag, bool(p["calc"])));
    } else {
      i.props.emplace_back(tag, data_of(p, kMaxPropertyBytes));
    }
  }
  // A sound icon's rate, begin and until conditions are watched while it plays: their
  // dependencies go with them.
  if (i.type == 10)
    for (PieceCode& c : i.code)
      c.watched = c.watched || c.tag == 1020 || c.tag == 1021 || c.tag == 1023 || (c.tag >= 1700 && c.tag <= 1999);
  if (const YAML::Node calc = n["calc"]) {
    i.code.push_back(code_of(calc, kAttachedCalc, true));
    if (!n["flag20"]) i.flag20 = 1;  // the icon runs its attached calculation
  }
  for (const auto& v : list_of(n["variables"], "variables")) {
    check_keys(v, {"name", "initial", "expression", "symbol"}, "a variable of an icon");
    i.initials.emplace_back(variable_name(v), value_of(v));
  }
  for (const auto& k : list_of(n["keywords"], "keywords")) {
    std::string w = to_1252(text_of(k, "keywords"), k);
    if (w.empty() || w.find('\0') != std::string::npos) throw Error("a keyword is empty or holds a NUL character" + where(k));
    count_data(w.size(), k);
    i.keywords.push_back(std::move(w));
  }
  if (const YAML::Node ev = n["events"]) {
    try {
      event_selections_of_yaml(ev, &i, to_1252);
    } catch (const Error&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw Error(e.what());
    }
  }
  if (i.type == 2) piece_motion_dependencies(&i);  // perpetual motions follow their variables
  if (i.subtype >= 2 && i.subtype <= 12) piece_response_dependencies(&i);  // responses follow theirs
  if (const YAML::Node mv = n["movie"]) movie_of(mv, &i);
  if (i.type == 9) piece_movie_dependencies(&i);  // perpetual movies follow their variables
  // A display's linked pictures follow the variables that name their files.
  if (i.type == 1)
    for (PieceCode& c : i.code) c.watched = c.watched || (c.tag >= 1700 && c.tag <= 1999);
  if (const YAML::Node snd = n["sound"]) sound_of(snd, &i);
  if (const YAML::Node sp = n["sprite"]) {
    if (i.type != 14) throw Error("only a sprite icon takes sprite" + where(sp));
    sprite_of(sp, &i);
  }
  if (const YAML::Node t = n["plugin_transition"]) plugin_transition_of(t, &i, false);
  if (const YAML::Node t = n["plugin_erase_transition"]) plugin_transition_of(t, &i, true);
  if (const YAML::Node pic = n["picture"]) {
    std::string why;
    g_text.exprs.clear();
    g_text.expr_lines.clear();
    if (!picture_of_yaml(pic, g_base_dir, &i.picture, &why, &g_text, &i.picture_records)) throw Error(why);
    count_data(i.picture.size(), pic);
    // The texts' embedded expressions: compiled into the icon's properties, watched.
    for (size_t k = 0; k < g_text.exprs.size(); ++k) {
      PieceCode c;
      c.tag = g_text.exprs[k].first;
      c.source = g_text.exprs[k].second;
      c.line = g_text.expr_lines[k];
      c.watched = true;
      i.code.push_back(std::move(c));
    }
  }
  if (const YAML::Node es = n["entry_style"]) {
    const int style = int(number(es, 1, 32767, "entry_style"));
    if (!std::any_of(g_styles.begin(), g_styles.end(), [&](const PieceTextStyle& s) { return s.number == style; }))
      throw Error("entry_style names style " + std::to_string(style) + ", which the piece's styles do not give" + where(es));
    i.props.emplace_back(17, text_style_only(style));
  }
  for (auto [key, list] : {std::pair{"children", &i.children}, std::pair{"entry_pane", &i.entry_pane},
                           std::pair{"exit_pane", &i.exit_pane}}) {
    for (const auto& c : list_of(n[key], key)) list->push_back(icon_of(c));
  }
  return i;
}

// Button types and custom cursors (docs/q5pack.md, "Button types and cursors").
void buttons_of(const YAML::Node& doc, PieceDescription* d) {
  auto pair = [](const YAML::Node& n, const char* what, long lo, long hi, int16_t* a, int16_t* b) {
    if (!n) return;
    if (!n.IsSequence() || n.size() != 2) throw Error(std::string(what) + " must be a list of two numbers" + where(n));
    *a = int16_t(number(n[0], lo, hi, what));
    *b = int16_t(number(n[1], lo, hi, what));
  };
  for (const auto& b : list_of(doc["buttons"], "buttons")) {
    check_keys(b, {"number", "flags", "width", "height", "look", "media", "states", "strip", "sounds"}, "a button type");
    if (!b["number"]) throw Error("a button type needs a number" + where(b));
    PieceButtonType t;
    t.line = b.Mark().line + 1;
    t.number = uint16_t(number(b["number"], 52, 32767, "button type number"));
    if (b["flags"]) t.flags = uint8_t(number(b["flags"], 0, 255, "flags"));
    if (b["width"]) t.width = int16_t(number(b["width"], 0, 32767, "width"));
    if (b["height"]) t.height = int16_t(number(b["height"], 0, 32767, "height"));
    if (b["look"]) t.look = int16_t(number(b["look"], -32768, 32767, "look"));
    if (b["media"]) t.media = uint16_t(number(b["media"], 0, 65535, "media"));
    if (const YAML::Node strip = b["strip"]) {
      std::string why;
      if (!picture_of_yaml(strip, g_base_dir, &t.strip, &why)) throw Error(why);
    }
    for (const auto& snd : list_of(b["sounds"], "sounds")) {
      check_keys(snd, {"state", "descriptor", "data", "sound", "format"}, "a button sound");
      if (!snd["state"] || (snd["sound"] ? snd["descriptor"] || snd["data"] : !snd["descriptor"] || !snd["data"]))
        throw Error("a button sound needs its state and its sound, or its descriptor and data" + where(snd));
      PieceButtonType::Sound s;
      s.state = int(number(snd["state"], 0, 7, "state"));
      for (const auto& other : t.sounds)
        if (other.state == s.state) throw Error("a state has one sound" + where(snd));
      if (const YAML::Node sn = snd["sound"]) {
        // The sound's records, the chunk naming them, and a stored holder of the internal sound.
        s.descriptor = sound_chunk_of(sound_data_of(sn), sn);
        MediaHolder h;
        h.has_element = true;
        h.element.kind = kMediaChunk;
        // The format the player reads the data as: the internal one unless another is named.
        media_element_set_format(&h.element, snd["format"] ? text_of(snd["format"], "format") : kSoundFormatInternal);
        s.data = media_holder_write(h);
      } else {
        s.descriptor = data_of(snd["descriptor"], 65498);
        s.data = data_of(snd["data"], 65498);
      }
      if (s.descriptor.size() > 65498 || s.data.size() > 65498) throw Error("a button sound's part is at most 65,498 bytes" + where(snd));
      t.sounds.push_back(std::move(s));
    }
    for (const auto& st : list_of(b["states"], "states")) {
      check_keys(st, {"items", "frame", "align", "label", "graphic", "style"}, "a button state");
      if (t.states.size() == 8) throw Error("a button type has at most 8 states" + where(st));
      PieceButtonState s;
      if (st["items"]) s.items = uint8_t(number(st["items"], 0, 255, "items"));
      if (st["frame"]) s.frame = uint8_t(number(st["frame"], 0, 255, "frame"));
      if (st["align"]) s.align = uint8_t(number(st["align"], 0, 2, "align"));
      if (const YAML::Node l = st["label"]) {
        if (!l.IsSequence() || l.size() != 4) throw Error("label must be a list of four numbers" + where(l));
        for (size_t k = 0; k < 4; ++k) s.label[k] = int16_t(number(l[k], -32768, 32767, "label"));
      }
      pair(st["graphic"], "graphic", -32768, 32767, &s.graphic[0], &s.graphic[1]);
      if (st["style"]) s.style = int16_t(number(st["style"], 0, 32767, "style"));
      t.states.push_back(s);
    }
    d->buttons.push_back(std::move(t));
  }
  for (const auto& c : list_of(doc["cursors"], "cursors")) {
    check_keys(c, {"hot", "size", "and", "xor"}, "a cursor");
    PieceCursor pc;
    pc.line = c.Mark().line + 1;
    pair(c["hot"], "hot", -32768, 32767, &pc.hot_x, &pc.hot_y);
    pair(c["size"], "size", 1, 256, &pc.width, &pc.height);
    if (!c["and"] || !c["xor"]) throw Error("a cursor needs its and and xor masks" + where(c));
    pc.and_mask = hex_bytes(c["and"]);
    pc.xor_mask = hex_bytes(c["xor"]);
    d->cursors.push_back(std::move(pc));
  }
  const std::string bad = piece_check_buttons(d->buttons, d->cursors);
  if (!bad.empty()) throw Error(bad);
}

PieceDescription description_of(const YAML::Node& doc) {
  check_keys(doc, {"kind", "title_hashes", "root", "variables", "variable_index", "records", "index", "buttons", "cursors",
                   "styles", "default_style", "libraries", "link_by_name", "font_map", "external_functions"},
             "the description");
  PieceDescription d;
  const std::string kind = doc["kind"] ? text_of(doc["kind"], "kind") : "piece";
  if (kind == "library") d.library = true;
  else if (kind != "piece") throw Error("kind must be piece or library" + where(doc["kind"]));
  if (doc["title_hashes"]) d.title_hashes = flag_of(doc["title_hashes"], "title_hashes");
  if (!doc["root"]) throw Error("the description needs a root icon");
  g_movie_records.clear();
  g_links.clear();
  try {
    g_styles = text_styles_of_yaml(doc["styles"], g_text);
  } catch (const Error&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw Error(e.what());
  }
  d.root = icon_of(doc["root"]);
  if (!d.library) {
    const YAML::Node rf = doc["root"]["fields"];
    const bool map = rf && rf.IsMap();
    piece_window_defaults(&d.root, map && rf["window_size"], map && rf["title_bar"], map && rf["centre"]);
  }
  d.styles = g_styles;
  try {
    d.font_map = font_map_of_yaml(doc["font_map"]);
  } catch (const std::runtime_error& e) {
    throw Error(e.what());
  }
  if (const YAML::Node ds = doc["default_style"]) {
    d.default_style = int(number(ds, 1, 32767, "default_style"));
    if (!std::any_of(d.styles.begin(), d.styles.end(), [&](const PieceTextStyle& s) { return s.number == d.default_style; }))
      throw Error("default_style names a style the piece's styles do not give" + where(ds));
  }
  for (const auto& r : list_of(doc["records"], "records")) {
    check_keys(r, {"number", "type", "byte_order", Q5PACK_DATA_KEYS}, "a record");
    if (!r["number"]) throw Error("a record needs a number" + where(r));
    PieceRecord pr;
    pr.number = uint16_t(number(r["number"], 2, 65535, "record number"));
    pr.type = r["type"] ? int16_t(number(r["type"], -3, 32767, "record type")) : int16_t(-1);
    pr.body = data_of(r, kMaxRecordFileBytes);
    if (const YAML::Node o = r["byte_order"]) {
      const std::string order = text_of(o, "byte_order");
      if (order == "other") pr.other_order = true;
      else if (order != "native") throw Error("byte_order must be native or other" + where(o));
    }
    d.records.push_back(std::move(pr));
  }
  // The button types' sounds add records of their own to the sound icons' and movies'.
  buttons_of(doc, &d);
  d.records.insert(d.records.end(), g_movie_records.begin(), g_movie_records.end());
  for (const auto& v : list_of(doc["variables"], "variables")) {
    check_keys(v, {"name", "id", "initial", "expression", "symbol"}, "a variable");
    PieceVariable pv;
    pv.name = variable_name(v);
    // A declared variable takes its name from a system variable of the same name (names ignore
    // case) in every expression of the piece: the piece keeps it, the author is told.
    if (const int sys = sysvar_find(pv.name.c_str())) {
      char sys_name[48] = {};
      sysvar_name(sys, sys_name, sizeof sys_name);
      std::fprintf(stderr,
                   "q5pack: warning: variable \"%s\" (line %d) has the name of the system variable %s, which the "
                   "piece's expressions then cannot read\n",
                   pv.name.c_str(), v.Mark().line + 1, sys_name);
    }
    if (v["id"]) pv.id = uint16_t(number(v["id"], 1, 8192, "variable id"));
    pv.initial = value_of(v);
    d.variables.push_back(std::move(pv));
  }
  if (doc["variable_index"]) d.variable_index = flag_of(doc["variable_index"], "variable_index");
  for (const auto& w : list_of(doc["index"], "index")) {
    check_keys(w, {"word", "value"}, "an index word");
    if (!w["word"] || !w["value"]) throw Error("an index word needs a word and a value" + where(w));
    d.index_words.emplace_back(int(number(w["word"], 0, 605, "index word")),
                               uint16_t(number(w["value"], 0, 65535, "index value")));
  }
  std::vector<PieceLibrary> libraries;
  for (const auto& l : list_of(doc["libraries"], "libraries")) {
    check_keys(l, {"file"}, "a library");
    if (!l["file"]) throw Error("a library needs its file" + where(l));
    libraries.push_back(PieceLibrary{to_1252(text_of(l["file"], "file"), l["file"])});
  }
  const bool by_name = doc["link_by_name"] && flag_of(doc["link_by_name"], "link_by_name");
  if (by_name && d.library) throw Error("link_by_name is a setting of a piece" + where(doc["link_by_name"]));
  if (const std::string why = piece_add_library_links(&d, libraries, g_links, by_name); !why.empty()) throw Error(why);
  std::vector<PieceExternalFunction> fns;
  for (const auto& f : list_of(doc["external_functions"], "external_functions")) {
    check_keys(f, {"number", "name", "entry", "prototype", "library", "plux"}, "an external function");
    if (!f["number"] || !f["name"]) throw Error("an external function needs a number and a name" + where(f));
    PieceExternalFunction e;
    e.number = int(number(f["number"], 1, 0x2FFF, "external function number"));
    e.name = to_1252(text_of(f["name"], "name"), f["name"]);
    if (f["entry"]) e.entry = to_1252(text_of(f["entry"], "entry"), f["entry"]);
    if (f["prototype"]) e.prototype = text_of(f["prototype"], "prototype");
    if (f["library"]) e.library = to_1252(text_of(f["library"], "library"), f["library"]);
    // A scripting plug-in's global handler: the entry names its plug-in, the prototype is "X".
    if (f["plux"]) {
      if (f["entry"] || f["library"]) throw Error("an external function of a scripting plug-in has no entry or library" + where(f));
      const std::string plux = to_1252(text_of(f["plux"], "plux"), f["plux"]);
      if (plux.empty() || plux.size() > 39) throw Error("a scripting plug-in's name must be 1 to 39 characters" + where(f["plux"]));
      e.entry = "*" + plux;
      if (e.prototype.empty()) e.prototype = "X";
    }
    fns.push_back(std::move(e));
  }
  if (const std::string why = piece_add_external_functions(&d, fns); !why.empty()) throw Error(why + where(doc["external_functions"]));
  return d;
}

constexpr const char* kUsage =
    "usage: q5pack DESCRIPTION.yaml -o OUTPUT [--stub PROGRAM] [--other-byte-order]\n"
    "Builds a piece or library from a YAML description (-o - writes it to standard output);\n"
    "with --stub the piece is appended to a copy of the program file PROGRAM;\n"
    "with --other-byte-order it is written as a machine of the other byte order writes it.\n";

// The whole of a file into standard output.
bool copy_to_stdout(const std::string& path) {
  std::ifstream from(path, std::ios::binary);
  char buf[65536];
  while (from) {
    from.read(buf, sizeof buf);
    const size_t n = size_t(from.gcount());
    if (n && std::fwrite(buf, 1, n, stdout) != n) return false;
  }
  return from.eof();
}

// Refuses an output that is a folder, not a regular file, or one of the build's inputs.
void check_output(const std::string& out) {
  struct stat st {};
  if (stat(out.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw Error("cannot use the output " + out + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) throw Error("the output " + out + " is a folder");
  if (!S_ISREG(st.st_mode)) throw Error("the output " + out + " is not a regular file");
  for (const auto& [dev, ino] : g_inputs)
    if (st.st_dev == dev && st.st_ino == ino) throw Error("the output " + out + " is also an input of the build");
}

// A new temporary file beside `out` (its name in *temp), holding `initial`; open mode as a new
// file would get.
void make_temp_beside(const std::string& out, const std::string& initial, std::string* temp) {
  const size_t slash = out.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : out.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
  std::string name = dir + "." + base + ".q5pack-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw Error("cannot create a file beside " + out + ": " + std::strerror(errno));
  *temp = name;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; ok && done < initial.size();) {
    const ssize_t n = write(fd, initial.data() + done, initial.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  const int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(name.c_str());
    throw Error("cannot write " + name + ": " + std::strerror(saved));
  }
}

// Makes a complete file durable and moves it into place.
bool commit_temp(const std::string& temp, const std::string& out) {
  const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced && rename(temp.c_str(), out.c_str()) == 0;
}

}  // namespace

// Builds the description `in` into `out` (a copy of `stub` when one is given); messages about
// the output name it `shown_out`.
int pack(const std::string& in, const std::string& out, const std::string& stub, const std::string& shown_out,
         bool other_order) {
  // A write past the file-size limit fails with an error (and the temporary file is removed)
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const size_t slash = in.find_last_of('/');
  g_base_dir = slash == std::string::npos ? "" : in.substr(0, slash + 1);
  PieceDescription d;
  std::string program;
  try {
    d = description_of(load_description(in));
    d.other_order = other_order;
    for (const PieceRecord& r : d.records)
      if (r.other_order && !other_order)
        throw Error("record " + std::to_string(r.number) + " is given in the other byte order: pack with --other-byte-order");
    if (other_order && !stub.empty()) throw Error("--other-byte-order cannot be used with --stub");
    if (!stub.empty()) {
      program = read_regular(stub, size_t(INT32_MAX), "--stub: ");
      if (program.size() < 64 || program[0] != 'M' || program[1] != 'Z')
        throw Error("--stub: " + stub + " is not a program file");
    }
    check_output(out);
  } catch (const YAML::Exception& e) {
    std::fprintf(stderr, "q5pack: %s: %s\n", in.c_str(), e.what());
    return kCliFailed;
  } catch (const Error& e) {
    std::fprintf(stderr, "q5pack: %s: %s\n", in.c_str(), e.what());
    return kCliFailed;
  }
  if (!fsp_manager_exists() && !fsp_manager_create()) return kCliFailed;
  record_tables_alloc();
  // The script language, for compiling the description's code.
  if (!world_init() || !script_init()) return kCliFailed;
  // The functions whose handlers the presentation installs compile as the player knows them.
  graphics_functions_install();
  engine_functions_install();
  cursor_functions_install();
  video_functions_install();
  // The byte-order converters of every layer, as the player registers them at start-up.
  if (other_order) {
    if (!cli_converters_install()) return kCliFailed;
  }
  // The piece is built in a file of its own beside the output and replaces it only when
  // complete: a build that fails part-way leaves the output as it was.
  std::string temp;
  try {
    make_temp_beside(out, program, &temp);
  } catch (const Error& e) {
    std::fprintf(stderr, "q5pack: %s: %s\n", in.c_str(), e.what());
    return kCliFailed;
  }
  std::string err;
  const std::string wout = windows_path_for_host_argument(temp);
  int32_t r = piece_build(d, wout.c_str(), &err, !stub.empty());
  if (r == 0 && !commit_temp(temp, out)) {
    cli_error(shown_out, cli_host_reason(errno ? errno : EIO));
    unlink(temp.c_str());
    return kCliFailed;
  }
  if (r != 0) {
    unlink(temp.c_str());
    // A failure to write the output names the output with the reason; anything else is the
    // description's.
    if (err.empty() || err.find(wout) != std::string::npos)
      cli_error(shown_out, cli_error_text(r));
    else
      cli_error(in, to_utf8(err) + " (" + std::to_string(r) + ")");
    return kCliFailed;
  }
  return 0;
}

int pack_main(int argc, char** argv) {
  cli_init("q5pack", kUsage);
  std::string in, out, stub;
  bool other_order = false;
  CliArgs args(argc, argv);
  while (args.next()) {
    if (args.is("-h") || args.is("--help")) return cli_help();
    if (args.is("--version")) return cli_version();
    if (args.is("-o") || args.is("--output")) {
      if (!args.value(&out)) return kCliUsage;
    } else if (args.is("--stub")) {
      if (!args.value(&stub)) return kCliUsage;
    } else if (args.is("--other-byte-order")) {
      other_order = true;
    } else if (args.is_option()) {
      return cli_usage_error("unknown option " + args.arg());
    } else if (in.empty()) {
      in = args.arg();
    } else {
      return cli_usage_error("more than one description given");
    }
  }
  if (in.empty()) return cli_usage_error("no description given");
  if (out.empty()) return cli_usage_error("no output given (-o OUTPUT)");
  if (!cli_environment_ok(false)) return kCliUsage;
  if (const std::string why = cli_input_problem(in); !why.empty()) {
    cli_error(in, why);
    return kCliFailed;
  }
  if (!stub.empty()) {
    if (const std::string why = cli_input_problem(stub); !why.empty()) {
      cli_error(stub, why);
      return kCliFailed;
    }
    std::ifstream from(stub, std::ios::binary);
    char head[64] = {};
    if (!from.read(head, sizeof head) || head[0] != 'M' || head[1] != 'Z') {
      cli_error(stub, "not a program file (no \"MZ\" header of 64 bytes)");
      return kCliFailed;
    }
  }
  // "-o -": the piece is built in a temporary file and then copied to standard output.
  const bool to_stdout = out == "-";
  std::string temp_dir;
  if (to_stdout) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/q5pack-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      cli_error(tmpl, cli_host_reason(errno));
      return kCliFailed;
    }
    temp_dir = tmpl;
    out = temp_dir + "/piece";
  } else if (const std::string why = cli_output_problem(out); !why.empty()) {
    cli_error(out, why);
    return kCliFailed;
  }
  const int status = pack(in, out, stub, to_stdout ? "standard output" : out, other_order);
  if (to_stdout) {
    bool copied = status == 0 && copy_to_stdout(out);
    if (status == 0 && !copied) cli_error("standard output", cli_host_reason(errno ? errno : EIO));
    std::remove(out.c_str());
    rmdir(temp_dir.c_str());
    return status != 0 ? status : copied ? 0 : kCliFailed;
  }
  return status;
}

int main(int argc, char** argv) {
  platform_start_headless();  // the clock and any message go through the headless backend
  return cli_finish(pack_main(argc, argv));
}
