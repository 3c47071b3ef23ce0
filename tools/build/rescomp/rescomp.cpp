// q5w_rescomp: compiles the resource sources under resources/ into one C++ source that holds the
// program's resource tables (the layout of src/platform/core/resource_data.h).
//
// Usage: q5w_rescomp -o OUT.cpp FILE.txt...
// The source format is described in docs/resources.md. Errors name the file and line and make
// the tool fail; a string id or resource (type, name) given twice with different contents, in
// any files, is an error (the same contents twice are accepted).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Failure {
  std::string text;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw Failure{where + ": " + what}; }

// ---- text: UTF-8 source to code page 1252 --------------------------------------------------------
const char32_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int to_1252(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == u) return 0x80 + i;
  return -1;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string starting at s[i] == '"'; returns the 1252 bytes, advances i past it.
std::string read_quoted(const std::string& s, size_t& i, const std::string& where) {
  std::string out;
  ++i;
  while (true) {
    if (i >= s.size()) fail(where, "unterminated string");
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) fail(where, "unterminated escape");
      char e = s[i + 1];
      i += 2;
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x': {
          if (i + 1 >= s.size() || hexval(s[i]) < 0 || hexval(s[i + 1]) < 0)
            fail(where, "\\x needs two hexadecimal digits");
          out += char(hexval(s[i]) * 16 + hexval(s[i + 1]));
          i += 2;
          break;
        }
        default: fail(where, std::string("unknown escape \\") + e);
      }
      continue;
    }
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    // A UTF-8 sequence: convert to its code page 1252 byte.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) fail(where, "invalid UTF-8");
    char32_t u = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) fail(where, "invalid UTF-8");
      u = (u << 6) | (cc & 0x3F);
    }
    int b = to_1252(u);
    if (b < 0) fail(where, "character not in code page 1252 (use a \\x escape)");
    out += char(b);
    i += len;
  }
}

// ---- tokens --------------------------------------------------------------------------------------
struct Token {
  bool quoted = false;
  std::string text;
};

std::vector<Token> tokenize(const std::string& line, const std::string& where) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      t.text = read_quoted(line, i, where);
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"') ++j;
      t.text = line.substr(i, j - i);
      i = j;
    }
    out.push_back(std::move(t));
  }
  return out;
}

bool parse_number(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    i = 1;
  }
  int base = 10;
  if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t r = 0;
  for (; i < s.size(); ++i) {
    int d = hexval(s[i]);
    if (d < 0 || d >= base) return false;
    r = r * base + d;
    if (r > 0xFFFFFFFFll) return false;
  }
  *v = neg ? -r : r;
  return true;
}

// ---- resources -------------------------------------------------------------------------------------
struct Id {
  uint32_t number = 0;
  std::string name;  // upper case; empty for a number
  bool operator<(const Id& o) const {
    if (name.empty() != o.name.empty()) return name.empty();  // numbers first
    if (name.empty()) return number < o.number;
    return name < o.name;
  }
  bool operator==(const Id& o) const { return number == o.number && name == o.name; }
  std::string show() const { return name.empty() ? std::to_string(number) : name; }
};

struct Resource {
  Id type, name;
  std::string data;
  std::string where;
};

struct StringRes {
  std::string text;
  std::string where;
};

const std::map<std::string, uint32_t> kTypeNames = {
    {"RT_CURSOR", 1},     {"RT_BITMAP", 2},         {"RT_ICON", 3},   {"RT_MENU", 4},
    {"RT_DIALOG", 5},     {"RT_STRING", 6},         {"RT_FONTDIR", 7}, {"RT_FONT", 8},
    {"RT_ACCELERATOR", 9}, {"RT_RCDATA", 10},       {"RT_MESSAGETABLE", 11},
    {"RT_GROUP_CURSOR", 12}, {"RT_GROUP_ICON", 14}, {"RT_VERSION", 16}, {"MESSAGE", 256},
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

Id parse_id(const Token& t, bool is_type, const std::string& where) {
  Id id;
  int64_t v;
  if (!t.quoted && parse_number(t.text, &v)) {
    if (v < 0 || v > 0xFFFF) fail(where, "resource number out of range 0..65535");
    id.number = uint32_t(v);
    return id;
  }
  if (is_type && !t.quoted) {
    auto it = kTypeNames.find(upper(t.text));
    if (it != kTypeNames.end()) {
      id.number = it->second;
      return id;
    }
  }
  if (t.text.empty()) fail(where, "empty resource name");
  id.name = upper(t.text);
  return id;
}

std::string read_file(const std::string& path, const std::string& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(where, "cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// One data item of a resource: "u8|u16|u32 n...", "bytes hh...", "text|textz \"...\"",
// "file path", "bitmap path".
void add_item(const std::vector<Token>& tok, size_t first, std::string& data, const std::string& file,
              const std::string& where) {
  if (first >= tok.size()) fail(where, "missing resource data");
  std::string kind = tok[first].text;
  if (tok[first].quoted) fail(where, "expected a data kind (u8, u16, u32, bytes, text, textz, file, bitmap)");
  if (kind == "u8" || kind == "u16" || kind == "u32") {
    int width = kind == "u8" ? 1 : kind == "u16" ? 2 : 4;
    if (first + 1 >= tok.size()) fail(where, "missing numbers");
    for (size_t i = first + 1; i < tok.size(); ++i) {
      int64_t v;
      if (tok[i].quoted || !parse_number(tok[i].text, &v)) fail(where, "bad number " + tok[i].text);
      int64_t lo = -(int64_t(1) << (8 * width - 1)), hi = (int64_t(1) << (8 * width)) - 1;
      if (v < lo || v > hi) fail(where, "number out of range: " + tok[i].text);
      put_le(data, uint64_t(v), width);
    }
  } else if (kind == "bytes") {
    for (size_t i = first + 1; i < tok.size(); ++i) {
      const std::string& h = tok[i].text;
      if (tok[i].quoted || h.size() % 2) fail(where, "bytes are pairs of hexadecimal digits");
      for (size_t k = 0; k < h.size(); k += 2) {
        int a = hexval(h[k]), b = hexval(h[k + 1]);
        if (a < 0 || b < 0) fail(where, "bad hexadecimal byte " + h.substr(k, 2));
        data += char(a * 16 + b);
      }
    }
  } else if (kind == "text" || kind == "textz") {
    for (size_t i = first + 1; i < tok.size(); ++i) {
      if (!tok[i].quoted) fail(where, "text needs quoted strings");
      data += tok[i].text;
    }
    if (kind == "textz") data += '\0';
  } else if (kind == "wtextz") {
    // UTF-16 little-endian text with a zero word, as window and dialog templates hold it.
    for (size_t i = first + 1; i < tok.size(); ++i) {
      if (!tok[i].quoted) fail(where, "wtextz needs quoted strings");
      for (unsigned char c : tok[i].text) {
        char32_t u = (c >= 0x80 && c < 0xA0) ? k1252High[c - 0x80] : char32_t(c);
        data += char(u & 0xFF);
        data += char((u >> 8) & 0xFF);
      }
    }
    data += std::string(2, '\0');
  } else if (kind == "align") {
    // Zero bytes up to the next multiple of N (from the resource's start).
    if (first + 2 != tok.size()) fail(where, "align takes one number");
    long n = std::strtol(tok[first + 1].text.c_str(), nullptr, 0);
    if (n < 1 || n > 16) fail(where, "bad alignment");
    while (data.size() % size_t(n)) data += '\0';
  } else if (kind == "file" || kind == "bitmap") {
    if (first + 2 != tok.size()) fail(where, kind + " takes one path");
    std::string path = tok[first + 1].text;
    if (path.empty() || path[0] != '/') path = folder_of(file) + "/" + path;
    std::string bytes = read_file(path, where);
    if (kind == "bitmap") {
      // A bitmap resource is the DIB without the 14-byte file header.
      if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') fail(where, path + " is not a BMP file");
      bytes.erase(0, 14);
    }
    data += bytes;
  } else {
    fail(where, "unknown data kind " + kind);
  }
}

struct Compiler {
  std::map<uint32_t, StringRes> strings;
  std::map<std::pair<Id, Id>, Resource> resources;

  void add_resource(Resource r) {
    auto key = std::make_pair(r.type, r.name);
    auto it = resources.find(key);
    if (it != resources.end()) {
      if (it->second.data == r.data) return;  // the same resource given twice
      fail(r.where, "resource " + r.type.show() + " " + r.name.show() + " already defined differently at " +
                        it->second.where);
    }
    resources.emplace(key, std::move(r));
  }

  void compile(const std::string& file) {
    std::string content = read_file(file, file);
    std::vector<std::string> lines;
    {
      std::string line;
      std::istringstream ss(content);
      while (std::getline(ss, line)) lines.push_back(line);
    }
    enum Mode { kTop, kMessage, kResource } mode = kTop;
    Resource current;
    std::vector<std::string> texts;  // message texts
    std::string* last_text = nullptr;
    uint32_t last_string = 0;
    bool have_string = false;
    std::string block_where;
    for (size_t n = 0; n < lines.size(); ++n) {
      std::string where = file + ":" + std::to_string(n + 1);
      std::string_view l(lines[n]);
      size_t s = l.find_first_not_of(" \t\r");
      if (s == std::string_view::npos || l[s] == '#') continue;
      std::vector<Token> tok = tokenize(lines[n], where);
      const Token& head = tok[0];
      if (!head.quoted && head.text == "+") {
        // Continuation of the previous text.
        std::string more;
        for (size_t i = 1; i < tok.size(); ++i) {
          if (!tok[i].quoted) fail(where, "'+' continues with quoted strings only");
          more += tok[i].text;
        }
        if (mode == kMessage && !texts.empty()) {
          texts.back() += more;
        } else if (mode == kTop && have_string) {
          strings[last_string].text += more;
        } else if (mode == kResource && last_text) {
          *last_text += more;
        } else {
          fail(where, "nothing to continue");
        }
        continue;
      }
      if (mode == kMessage) {
        if (!head.quoted && head.text == "end") {
          if (texts.size() < 4) fail(block_where, "a message needs three labels and a template");
          for (const std::string& t : texts) {
            current.data += t;
            current.data += '\0';
          }
          add_resource(std::move(current));
          current = Resource();
          texts.clear();
          mode = kTop;
          continue;
        }
        std::string t;
        for (const Token& k : tok) {
          if (!k.quoted) fail(where, "message lines are quoted texts (or 'end')");
          t += k.text;
        }
        texts.push_back(t);
        continue;
      }
      if (mode == kResource) {
        if (!head.quoted && head.text == "end") {
          add_resource(std::move(current));
          current = Resource();
          mode = kTop;
          last_text = nullptr;
          continue;
        }
        add_item(tok, 0, current.data, file, where);
        last_text = nullptr;
        continue;
      }
      have_string = false;
      if (head.quoted) fail(where, "expected 'string', 'message' or 'resource'");
      int64_t bare_id;
      if (head.text == "string" || parse_number(head.text, &bare_id)) {
        // "string <id> "text"", or the short form "<id> "text"".
        size_t first = head.text == "string" ? 1 : 0;
        int64_t id;
        if (tok.size() < first + 2 || tok[first].quoted || !parse_number(tok[first].text, &id) || id < 0 ||
            id > 0xFFFF)
          fail(where, "string <id 0..65535> \"text\"");
        std::string t;
        for (size_t i = first + 1; i < tok.size(); ++i) {
          if (!tok[i].quoted) fail(where, "string text must be quoted");
          t += tok[i].text;
        }
        auto it = strings.find(uint32_t(id));
        if (it != strings.end() && it->second.text != t)
          fail(where, "string " + std::to_string(id) + " already defined differently at " + it->second.where);
        if (it == strings.end()) strings[uint32_t(id)] = StringRes{t, where};
        last_string = uint32_t(id);
        have_string = true;
      } else if (head.text == "message") {
        int64_t id, kind = -1;
        if (tok.size() != 3 || !parse_number(tok[1].text, &id) || id < 0 || id > 0xFFFF)
          fail(where, "message <id> <kind>");
        static const char* kinds[] = {"info", "exclamation", "stop", "question"};
        for (int k = 0; k < 4; ++k)
          if (tok[2].text == kinds[k]) kind = k;
        if (kind < 0 && (!parse_number(tok[2].text, &kind) || kind < 0 || kind > 0xFFFF))
          fail(where, "message kind is info, exclamation, stop, question or a number");
        current = Resource();
        current.type.number = 256;
        current.name.number = uint32_t(id);
        current.where = where;
        put_le(current.data, uint64_t(kind), 2);
        block_where = where;
        mode = kMessage;
      } else if (head.text == "resource") {
        if (tok.size() < 3) fail(where, "resource <type> <name> [data]");
        current = Resource();
        current.type = parse_id(tok[1], true, where);
        current.name = parse_id(tok[2], false, where);
        current.where = where;
        if (tok.size() > 3) {
          add_item(tok, 3, current.data, file, where);
          add_resource(std::move(current));
          current = Resource();
        } else {
          block_where = where;
          mode = kResource;
        }
      } else {
        fail(where, "unknown statement " + head.text);
      }
    }
    if (mode != kTop) fail(block_where, "block is not closed with 'end'");
  }
};

std::string c_bytes(const std::string& data) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%u,", unsigned(static_cast<unsigned char>(data[i])));
    out += buf;
    if (i % 24 == 23) out += "\n";
  }
  return out;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string generate(const Compiler& c) {
  std::string o;
  o += "// Generated by q5w_rescomp from resources/. Do not edit.\n";
  o += "#include \"platform/core/resource_data.h\"\n\nnamespace q5w_res {\nnamespace {\n";
  size_t n = 0;
  for (const auto& [key, r] : c.resources) {
    o += "const unsigned char d" + std::to_string(n++) + "[] = {" + c_bytes(r.data) + "0};\n";
  }
  o += "}  // namespace\n\nextern const ResourceEntry kResources[] = {\n";
  n = 0;
  for (const auto& [key, r] : c.resources) {
    auto id = [](const Id& i) {
      return std::to_string(i.number) + "u, " + (i.name.empty() ? std::string("nullptr") : c_string(i.name));
    };
    o += "    {" + id(r.type) + ", " + id(r.name) + ", d" + std::to_string(n++) + ", " + std::to_string(r.data.size()) +
         "u},\n";
  }
  if (c.resources.empty()) o += "    {0u, nullptr, 0u, nullptr, nullptr, 0u},\n";
  o += "};\nextern const size_t kResourceCount = " + std::to_string(c.resources.size()) + ";\n\n";
  o += "extern const StringEntry kStrings[] = {\n";
  for (const auto& [id, s] : c.strings)
    o += "    {" + std::to_string(id) + "u, " + c_string(s.text) + ", " + std::to_string(s.text.size()) + "u},\n";
  if (c.strings.empty()) o += "    {0u, \"\", 0u},\n";
  o += "};\nextern const size_t kStringCount = " + std::to_string(c.strings.size()) + ";\n\n}  // namespace q5w_res\n";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      out = argv[++i];
    else
      files.push_back(argv[i]);
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: q5w_rescomp -o OUT.cpp FILE.txt...\n");
    return 2;
  }
  std::sort(files.begin(), files.end());
  Compiler c;
  try {
    for (const std::string& f : files) c.compile(f);
  } catch (const Failure& f) {
    std::fprintf(stderr, "q5w_rescomp: %s\n", f.text.c_str());
    return 1;
  }
  std::string text = generate(c);
  std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << text;
    if (!f) {
      std::fprintf(stderr, "q5w_rescomp: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "q5w_rescomp: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
