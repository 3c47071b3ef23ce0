// Message tables of scripting plug-ins and event senders (see msgtable.h).
#include "plugins/msgtable.h"

#include <cctype>
#include <cstring>

namespace plux {

namespace {

// Turns the plain text of a message table into handler descriptions, each with a prototype line
// for authors. A Lexer walks the text with one pointer, and read_entry takes one entry at a time
// from it: prefix, name, arguments, then comment. msgtable_parse reads the plux header first and
// insists on a leading new handler, while msgtable_parse_events goes straight to the entries. Both
// hand the same Lexer to read_entry until it stops returning 1, so a call has to leave the pointer
// where the next entry can begin.
constexpr size_t kWordMax = 255;
constexpr size_t kTextMax = 4096;
constexpr size_t kArgsMax = 32;

struct TypeWord {
  const char* word;
  int code;
};
// type_word gives the first match for a code, so the order counts: code 0 is shown as integer
// because that stands before int.
constexpr TypeWord kTypes[] = {{"integer", 0}, {"int", 0},   {"float", 1}, {"string", 2}, {"symbol", 3}, {"object", 4},
                               {"any", 5},     {"*", 6},     {"boolean", 7}, {"rect", 8}, {"point", 9},  {"list", 10}};

bool same_nocase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const char* type_word(int code) {
  for (const TypeWord& t : kTypes)
    if (t.code == code) return t.word;
  return "any";
}

// A caller that looks ahead saves p and puts it back when the run is not the one it wants.
struct Lexer {
  const char* p;
  const char* end;
  bool at_end() const { return p >= end || *p == 0; }
  char peek() const { return at_end() ? 0 : *p; }
  static bool blank(char c) { return c == ' ' || c == '\t'; }
  // A * or + also counts as a word character, which lets a lone * be a type word. It is why
  // read_entry takes the prefix with punct() before the name: word() would read *foo as one word.
  static bool word_char(char c) {
    return c != 0 && c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != ',' && c != '-';
  }
  static bool punct_char(char c) { return c == '*' || c == '+' || c == ',' || c == '-'; }
  void skip_blanks() {
    while (!at_end() && blank(*p)) ++p;
  }
  bool comment_here() const { return p + 1 < end && p[0] == '-' && p[1] == '-'; }
  void skip_to_line_end() {
    while (!at_end() && *p != '\r' && *p != '\n') ++p;
  }
  void skip_line_ends() {
    while (!at_end() && (*p == '\r' || *p == '\n')) ++p;
  }
  // Repeats until a round moves nothing, so a mix of blank lines, indents and comment lines is
  // passed over in one call.
  void skip_space() {
    for (;;) {
      const char* before = p;
      skip_blanks();
      if (comment_here()) skip_to_line_end();
      skip_line_ends();
      if (p == before) return;
    }
  }
  std::string word() {
    std::string w;
    while (!at_end() && word_char(*p)) {
      // Characters past the limit are still consumed; otherwise the tail of a long word would be
      // read as the next word.
      if (w.size() < kWordMax) w.push_back(*p);
      ++p;
    }
    return w;
  }
  std::string punct() {
    std::string r;
    while (!at_end() && punct_char(*p)) r.push_back(*p++);
    return r;
  }
  std::string rest_of_line() {
    std::string r;
    while (!at_end() && *p != '\r' && *p != '\n') {
      if (r.size() < kTextMax) r.push_back(*p);
      ++p;
    }
    return r;
  }
};

void cut(std::string* s) {
  if (s->size() > kTextMax) s->resize(kTextMax);
}

// For plux Foo, the entry "new object me, string name" opens with the quoted plug-in name, skips
// the leading object and adds the second argument in quotes: NewObject("Foo", "name").
std::string prototype_of(const HandlerDesc& h, const std::string& plux, bool events) {
  std::string t;
  const bool is_new = same_nocase(h.name, "new"), is_forget = same_nocase(h.name, "forget");
  if (is_new)
    t = "NewObject(\"" + plux + "\"";
  else if (is_forget)
    t = "DeleteObject(object";
  else if (!events && h.kind == HandlerKind::kInstance)
    t = "CallObject(object, \"" + h.name + "\"";
  else if (!events && h.kind == HandlerKind::kPlux)
    t = "CallParentObject(\"" + plux + "\", \"" + h.name + "\"";
  else
    t = h.name + "(";
  const bool object_first = is_new || is_forget || (!events && h.kind != HandlerKind::kGlobal);
  for (size_t i = 0; i < h.args.size(); ++i) {
    const HandlerArg& a = h.args[i];
    if (a.type == 4 && i == 0) continue;
    // The bracket opens before the comma, so a * argument that follows another one comes out as [,
    // *].
    if (a.type == 6) t += "[";
    if (i > 0 || object_first) t += ", ";
    if (a.type == 4) {
      t += h.kind == HandlerKind::kInstance ? "object" : plux;
    } else if (a.type == 6) {
      t += "*]";
    } else {
      const std::string n = a.name.empty() ? type_word(a.type) : a.name;
      t += a.type == 2 ? "\"" + n + "\"" : n;
    }
  }
  return t + ")";
}

// One entry: 1 read, 0 no entry (the end), -1 failed (the error filled).
int read_entry(Lexer* lx, bool events, const std::string& plux, HandlerDesc* h, TableError* error) {
  lx->skip_space();
  if (lx->at_end()) return 0;
  const char* start = lx->p;
  lx->skip_blanks();
  h->kind = events ? HandlerKind::kEvent : HandlerKind::kInstance;
  if (!events) {
    // Only a run of exactly * or + is a prefix; another run is put back, and the entry stays an
    // instance handler.
    const char* mark = lx->p;
    const std::string run = lx->punct();
    if (run == "*")
      h->kind = HandlerKind::kGlobal;
    else if (run == "+")
      h->kind = HandlerKind::kPlux;
    else
      lx->p = mark;
  }
  lx->skip_blanks();
  if (lx->peek() == '/') ++lx->p;
  h->name = lx->word();
  if (h->name.empty()) {
    if (error) {
      error->sub = 9;
      error->a = plux;
      error->b.assign(start, std::min<size_t>(63, size_t(lx->end - start)));
      error->b = error->b.substr(0, strnlen(error->b.c_str(), error->b.size()));
    }
    return lx->at_end() ? 0 : -1;
  }
  size_t n = 0;
  for (;;) {
    lx->skip_blanks();
    std::string w = lx->word();
    if (w.empty()) break;
    HandlerArg a;
    // A known type word takes the next word as its name. In "integer, string s" the comma leaves
    // the first name empty, and the prototype then shows the type word.
    const int code = msgtable_type_code(w);
    if (code >= 0) {
      a.type = code;
      lx->skip_blanks();
      a.name = lx->word();
    } else {
      a.name = w;
      // A bare first word of an instance or plug-in level handler stands for the object, so "new
      // me" passes the check in msgtable_parse just as "new object me" does.
      a.type = (n == 0 && (h->kind == HandlerKind::kInstance || h->kind == HandlerKind::kPlux)) ? 4 : 5;
    }
    // n goes on counting past the kept arguments, which is how arg_count below learns of 32 or
    // more.
    if (h->args.size() < kArgsMax) h->args.push_back(a);
    ++n;
    const char* mark = lx->p;
    // Only a lone comma is consumed. A -- goes back, so the next word is empty, the loop ends and
    // the comment is still there to be read.
    if (lx->punct() != ",") lx->p = mark;
  }
  lx->skip_blanks();
  h->arg_count = n >= kArgsMax ? 0 : int(n);
  h->prototype = prototype_of(*h, plux, events);
  const char* mark = lx->p;
  if (lx->punct() == "--") {
    lx->skip_blanks();
    h->prototype += " -- " + lx->rest_of_line();
  } else {
    lx->p = mark;
    if (!events && same_nocase(h->name, "new"))
      h->prototype += "  -- create a new instance of Plux " + plux;
    else if (!events && same_nocase(h->name, "forget"))
      h->prototype += "  -- delete an instance of Plux " + plux;
  }
  // The comment alone can have 4096 characters, so the call text before it may push the whole over
  // the limit.
  cut(&h->prototype);
  lx->skip_line_ends();
  lx->skip_blanks();
  return 1;
}

}  // namespace

int msgtable_type_code(const std::string& word) {
  for (const TypeWord& t : kTypes)
    if (same_nocase(word, t.word)) return t.code;
  return -1;
}

// On failure, out keeps the name and the entries read up to then. error must not be null.
bool msgtable_parse(const char* text, uint32_t size, MessageTable* out, TableError* error) {
  Lexer lx{text, text + size};
  lx.skip_space();
  std::string w = lx.word();
  lx.skip_blanks();
  const std::string name = lx.word();
  if (!same_nocase(w, "plux") || name.empty()) {
    *error = TableError{13, "", ""};
    return false;
  }
  out->plux_name = name;
  lx.skip_blanks();
  if (lx.comment_here()) lx.skip_to_line_end();
  lx.skip_line_ends();
  int ordinal = 0;
  for (;;) {
    HandlerDesc h;
    const int r = read_entry(&lx, false, name, &h, error);
    if (r < 0) return false;
    if (r == 0) break;
    h.ordinal = ordinal++;
    // Tests the first entry only, as the list is still empty then.
    if (out->handlers.empty() && (!same_nocase(h.name, "new") || h.args.empty() || h.args[0].type != 4)) {
      *error = TableError{9, name, h.name};
      return false;
    }
    out->handlers.push_back(std::move(h));
  }
  if (out->handlers.empty()) {
    *error = TableError{9, name, ""};
    return false;
  }
  return true;
}

std::vector<HandlerDesc> msgtable_parse_events(const char* text, uint32_t size, const std::string& sender) {
  std::vector<HandlerDesc> out;
  Lexer lx{text, text + size};
  for (int ordinal = 0;; ++ordinal) {
    HandlerDesc h;
    // No error is asked for, so a malformed entry just ends the list and the events before it are
    // kept.
    if (read_entry(&lx, true, sender, &h, nullptr) != 1) break;
    h.ordinal = ordinal;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace plux
