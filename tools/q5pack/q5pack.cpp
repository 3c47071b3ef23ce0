// q5pack: builds a piece or library file from a YAML description.
//
// Owns: the YAML reading of a description (docs/q5pack.md) into the storage layer's piece
// description, refusing any key the format does not know; the file itself is written by the
// storage layer's own write paths, with compaction, so the same description always gives the
// same bytes. Calculations and expressions of icons are compiled by the script language's own
// compiler, which is started here for that.
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/win32/text.h"
#include "platform/file/host_path.h"
#include "shell/cli.h"
#include "script/script_init.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "storage/files/fsp.h"
#include "build/piecebuild.h"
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

// UTF-8 text of the description to the program's code page 1252.
std::string to_1252(const std::string& utf8, const YAML::Node& at) {
  if (utf8.empty()) return {};
  const int wn = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  std::u16string w(size_t(std::max(wn, 0)), u'\0');
  if (wn <= 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), w.data(), wn) != wn)
    throw Error("text is not UTF-8" + where(at));
  std::string out(w.size() * 2 + 1, '\0');
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(1252, 0, w.data(), wn, out.data(), int(out.size()), nullptr, &lossy);
  if (n <= 0 || lossy) throw Error("text has a character outside code page 1252" + where(at));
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
  const std::string s = n.as<std::string>();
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

// Code page 1252 (texts of the piece and of the program's messages) to UTF-8 for the terminal.
std::string to_utf8(const std::string& text) {
  if (text.empty()) return text;
  const int wn = MultiByteToWideChar(1252, 0, text.data(), int(text.size()), nullptr, 0);
  if (wn <= 0) return text;
  std::u16string w(size_t(wn), u'\0');
  MultiByteToWideChar(1252, 0, text.data(), int(text.size()), w.data(), wn);
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return text;
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, out.data(), n, nullptr, nullptr);
  return out;
}

#define Q5PACK_DATA_KEYS "bytes", "text", "zero", "int16", "int32", "file"

// The data of a property or record: exactly one of bytes, text, int16, int32, file.
std::vector<uint8_t> data_of(const YAML::Node& n) {
  std::vector<uint8_t> out;
  int kinds = 0;
  if (n["bytes"]) {
    ++kinds;
    out = hex_bytes(n["bytes"]);
  }
  if (n["text"]) {
    ++kinds;
    const std::string t = to_1252(n["text"].as<std::string>(), n["text"]);
    out.assign(t.begin(), t.end());
    if (!n["zero"] || n["zero"].as<bool>()) out.push_back(0);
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
    std::string path = n["file"].as<std::string>();
    if (!path.empty() && path[0] != '/') path = g_base_dir + path;
    std::ifstream f(path, std::ios::binary);
    if (!f) throw Error("cannot read " + path + where(n["file"]));
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (kinds != 1) throw Error("give exactly one of bytes, text, int16, int32, file" + where(n));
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

PieceIcon icon_of(const YAML::Node& n) {
  check_keys(n, {"kind", "title", "name", "number", "subtype", "flag20", "flag21", "subtype_area", "type_area",
                 "props", "children", "entry_pane", "exit_pane", "variables", "calc"},
             "an icon");
  PieceIcon i;
  if (const YAML::Node k = n["kind"]) {
    const std::string s = k.IsScalar() ? k.Scalar() : std::string();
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
  if (n["title"]) i.title = to_1252(n["title"].as<std::string>(), n["title"]);
  if (n["name"]) i.name = to_1252(n["name"].as<std::string>(), n["name"]);
  if (n["number"]) i.number = uint16_t(number(n["number"], 1, 32767, "number"));
  if (n["subtype"]) i.subtype = int(number(n["subtype"], 0, 15, "subtype"));
  if (n["flag20"]) i.flag20 = n["flag20"].as<bool>();
  if (n["flag21"]) i.flag21 = n["flag21"].as<bool>();
  if (n["subtype_area"]) i.subtype_area = hex_bytes(n["subtype_area"]);
  if (n["type_area"]) i.type_area = hex_bytes(n["type_area"]);
  for (const auto& p : list_of(n["props"], "props")) {
    check_keys(p, {"tag", "expr", "calc", Q5PACK_DATA_KEYS}, "a property");
    if (!p["tag"]) throw Error("a property needs a tag" + where(p));
    const uint16_t tag = uint16_t(number(p["tag"], 1, 65535, "tag"));
    if (p["expr"] || p["calc"]) {
      if (p.size() != 2) throw Error("a property gives its code alone" + where(p));
      const YAML::Node src = p["expr"] ? p["expr"] : p["calc"];
      i.code.push_back(code_of(src, tag, bool(p["calc"])));
    } else {
      i.props.emplace_back(tag, data_of(p));
    }
  }
  if (const YAML::Node calc = n["calc"]) {
    i.code.push_back(code_of(calc, kAttachedCalc, true));
    if (!n["flag20"]) i.flag20 = 1;  // the icon runs its attached calculation
  }
  for (const auto& v : list_of(n["variables"], "variables")) {
    check_keys(v, {"name", "initial", "expression", "symbol"}, "a variable of an icon");
    i.initials.emplace_back(variable_name(v), value_of(v));
  }
  for (auto [key, list] : {std::pair{"children", &i.children}, std::pair{"entry_pane", &i.entry_pane},
                           std::pair{"exit_pane", &i.exit_pane}}) {
    for (const auto& c : list_of(n[key], key)) list->push_back(icon_of(c));
  }
  return i;
}

PieceDescription description_of(const YAML::Node& doc) {
  check_keys(doc, {"kind", "title_hashes", "root", "variables", "variable_index", "records", "index"},
             "the description");
  PieceDescription d;
  const std::string kind = doc["kind"] ? doc["kind"].as<std::string>() : "piece";
  if (kind == "library") d.library = true;
  else if (kind != "piece") throw Error("kind must be piece or library" + where(doc["kind"]));
  if (doc["title_hashes"]) d.title_hashes = doc["title_hashes"].as<bool>();
  if (!doc["root"]) throw Error("the description needs a root icon");
  d.root = icon_of(doc["root"]);
  for (const auto& r : list_of(doc["records"], "records")) {
    check_keys(r, {"number", "type", Q5PACK_DATA_KEYS}, "a record");
    if (!r["number"]) throw Error("a record needs a number" + where(r));
    PieceRecord pr;
    pr.number = uint16_t(number(r["number"], 2, 65535, "record number"));
    pr.type = r["type"] ? int16_t(number(r["type"], -3, 32767, "record type")) : int16_t(-1);
    pr.body = data_of(r);
    d.records.push_back(std::move(pr));
  }
  for (const auto& v : list_of(doc["variables"], "variables")) {
    check_keys(v, {"name", "id", "initial", "expression", "symbol"}, "a variable");
    PieceVariable pv;
    pv.name = variable_name(v);
    if (v["id"]) pv.id = uint16_t(number(v["id"], 1, 8192, "variable id"));
    pv.initial = value_of(v);
    d.variables.push_back(std::move(pv));
  }
  if (doc["variable_index"]) d.variable_index = doc["variable_index"].as<bool>();
  for (const auto& w : list_of(doc["index"], "index")) {
    check_keys(w, {"word", "value"}, "an index word");
    if (!w["word"] || !w["value"]) throw Error("an index word needs a word and a value" + where(w));
    d.index_words.emplace_back(int(number(w["word"], 0, 605, "index word")),
                               uint16_t(number(w["value"], 0, 65535, "index value")));
  }
  return d;
}

constexpr const char* kUsage =
    "usage: q5pack DESCRIPTION.yaml -o OUTPUT [--stub PROGRAM]\n"
    "Builds a piece or library from a YAML description (-o - writes it to standard output);\n"
    "with --stub the piece is appended to a copy of the program file PROGRAM.\n";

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

}  // namespace

// Builds the description `in` into `out` (a copy of `stub` when one is given).
int pack(const std::string& in, const std::string& out, const std::string& stub) {
  const size_t slash = in.find_last_of('/');
  g_base_dir = slash == std::string::npos ? "" : in.substr(0, slash + 1);
  PieceDescription d;
  try {
    d = description_of(YAML::LoadFile(in));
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
  if (!stub.empty()) {
    std::ifstream from(stub, std::ios::binary);
    if (!from) {
      cli_error(stub, cli_host_reason(errno ? errno : EIO));
      return kCliFailed;
    }
    std::ofstream to(out, std::ios::binary | std::ios::trunc);
    if (!to || !(to << from.rdbuf()) || !to.flush()) {
      cli_error(out, cli_host_reason(errno ? errno : EIO));
      return kCliFailed;
    }
  }
  std::string err;
  const std::string wout = windows_path_for_host_argument(out);
  const int32_t r = piece_build(d, wout.c_str(), &err, !stub.empty());
  if (r != 0) {
    if (!stub.empty()) std::remove(out.c_str());  // the copy of the program holds no piece
    // A failure to write the output names the output with the reason; anything else is the
    // description's.
    if (err.empty() || err.find(wout) != std::string::npos)
      cli_error(out, cli_error_text(r));
    else
      cli_error(in, to_utf8(err) + " (" + std::to_string(r) + ")");
    return kCliFailed;
  }
  return 0;
}

int pack_main(int argc, char** argv) {
  cli_init("q5pack", kUsage);
  std::string in, out, stub;
  CliArgs args(argc, argv);
  while (args.next()) {
    if (args.is("-h") || args.is("--help")) return cli_help();
    if (args.is("--version")) return cli_version();
    if (args.is("-o") || args.is("--output")) {
      if (!args.value(&out)) return kCliUsage;
    } else if (args.is("--stub")) {
      if (!args.value(&stub)) return kCliUsage;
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
  const int status = pack(in, out, stub);
  if (to_stdout) {
    bool copied = status == 0 && copy_to_stdout(out);
    if (status == 0 && !copied) cli_error("standard output", cli_host_reason(errno ? errno : EIO));
    std::remove(out.c_str());
    rmdir(temp_dir.c_str());
    return status != 0 ? status : copied ? 0 : kCliFailed;
  }
  return status;
}

int main(int argc, char** argv) { return cli_finish(pack_main(argc, argv)); }
