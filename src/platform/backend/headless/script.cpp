// Parser of the headless input script (format in docs/input-script.md).
#include "platform/backend/headless/script.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

#include "platform/core/keys.h"

namespace {

// Works on views into the caller's buffer and copies nothing, so the result is valid only while
// that text is. Carriage return counts as blank, which lets files with CRLF line ends parse like
// any other once the line is split at the newline.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Takes the next blank-separated word.
std::string_view word(std::string_view* s) {
  *s = trim(*s);
  // Stops at the blank without consuming it; the next call trims it away. At the end of the line
  // the result is an empty word, which callers test for instead of a separate failure flag.
  size_t n = 0;
  while (n < s->size() && (*s)[n] != ' ' && (*s)[n] != '\t') ++n;
  std::string_view w = s->substr(0, n);
  s->remove_prefix(n);
  return w;
}

// Drops a trailing comment: `#` at the start or after a blank.
std::string_view strip_comment(std::string_view s) {
  // The blank before `#` is required so that a word may contain the character: "a#1 # note" keeps
  // "a#1 ".
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  return s;
}

template <class T>
bool number(std::string_view w, T* v) {
  if (w.empty()) return false;
  // from_chars skips no blanks, takes no plus sign and reports overflow of T. The pointer test
  // demands that the whole word was used, so "12px" is refused although 12 was read. A minus sign
  // is accepted only when T is signed.
  auto r = std::from_chars(w.data(), w.data() + w.size(), *v);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

bool iequal(std::string_view a, const char* b) {
  return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// A text argument: the rest of the line, or a "quoted" string with \\ \" \n \r \t escapes.
bool text_arg(std::string_view s, std::string* out, std::string* err) {
  s = trim(s);
  if (s.empty()) {
    *err = "text needs characters";
    return false;
  }
  // Only unquoted text loses a trailing comment. Inside quotes `#` is an ordinary character, and
  // `""` gives an empty text without an error, which the unquoted form cannot express.
  if (s.front() != '"') {
    *out = std::string(trim(strip_comment(s)));
    if (out->empty()) {
      *err = "text needs characters";
      return false;
    }
    return true;
  }
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      std::string_view rest = trim(s.substr(i + 1));
      if (!rest.empty() && rest.front() != '#') {
        *err = "unexpected text after the closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      switch (e) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        default: *err = std::string("unknown escape \\") + e; return false;
      }
    }
    out->push_back(c);
  }
  *err = "missing closing quote";
  return false;
}

// The next item of a list: a "quoted" string (escapes as for text) or a blank-separated word.
// False at the end of the line or on a bad string (err set then).
bool item(std::string_view* s, std::string* out, bool* quoted, std::string* err) {
  *s = trim(*s);
  *quoted = false;
  // Leaves err untouched, so a caller can tell the end of the line from a bad string, where err is
  // set.
  if (s->empty()) return false;
  if (s->front() != '"') {
    *out = std::string(word(s));
    return true;
  }
  *quoted = true;
  out->clear();
  for (size_t i = 1; i < s->size(); ++i) {
    char c = (*s)[i];
    if (c == '"') {
      // Drops the opening quote, the contents and the closing quote together, so the caller goes
      // on right behind the string.
      s->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < s->size()) {
      const char e = (*s)[++i];
      c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      if (e != 'n' && e != 'r' && e != 't' && e != '\\' && e != '"') {
        *err = std::string("unknown escape \\") + e;
        return false;
      }
    }
    out->push_back(c);
  }
  *err = "missing closing quote";
  return false;
}

// `event SENDER NAME [[ARG=]VALUE ...] [reply N]`.
bool event_line(std::string_view s, ScriptEvent* ev, std::string* err) {
  bool quoted = false;
  if (!item(&s, &ev->event.sender, &quoted, err) || ev->event.sender.empty() ||
      !item(&s, &ev->event.name, &quoted, err) || ev->event.name.empty()) {
    // A message already set by item, such as an unknown escape, is more exact and is kept.
    if (err->empty()) *err = "event needs a sender and an event name";
    return false;
  }
  for (;;) {
    s = trim(s);
    if (s.empty()) break;
    // NAME=VALUE names the argument; the value may be a quoted string.
    ScriptPluginArg a;
    // Looks ahead for NAME= without consuming anything. A quote ends the search, so the item
    // `"a=b"` is a plain value, while `a="b c"` is the argument a with the value b c. A leading
    // `=` has no name before it and stays part of the value.
    size_t k = 0;
    while (k < s.size() && s[k] != ' ' && s[k] != '\t' && s[k] != '=' && s[k] != '"') ++k;
    if (k > 0 && k < s.size() && s[k] == '=') {
      a.name = std::string(s.substr(0, k));
      s.remove_prefix(k + 1);
      // item would skip the blank and take the following word as the value, so `a= b` is refused
      // here. An empty value has to be written `a=""`.
      if (s.empty() || s.front() == ' ' || s.front() == '\t') {
        *err = "argument " + a.name + " needs a value";
        return false;
      }
    }
    if (!item(&s, &a.value, &quoted, err)) return false;
    // Only the bare word ends the list: `"reply"` in quotes and `x=reply` are ordinary arguments.
    if (a.name.empty() && !quoted && iequal(a.value, "reply")) {
      std::string n;
      if (!item(&s, &n, &quoted, err) || !number(std::string_view(n), &ev->event.refcon) || !trim(s).empty()) {
        *err = "reply needs a number and ends the line";
        return false;
      }
      ev->event.reply = true;
      return true;
    }
    int32_t n = 0;
    // The text of the value is always kept; the flag only records that it was unquoted and fits a
    // signed 32-bit whole number. Thus 5 is marked as a number, but "5" in quotes and 5.0 are not.
    a.number = !quoted && number(std::string_view(a.value), &n);
    ev->event.args.push_back(a);
  }
  return err->empty();
}

// Handles one trimmed line that is neither empty nor a comment. The first word selects the form,
// and nothing is added to the script until the whole line has been accepted, so a bad line leaves
// no partial entry behind.
bool parse_line(std::string_view line, InputScript* script, std::string* err) {
  std::string_view s = line;
  std::string_view first = word(&s);
  if (iequal(first, "answer") || iequal(first, "tail")) {
    s = strip_comment(s);
    std::string_view n = word(&s);
    long long v = 0;
    // Read as long long and then limited to 0x7FFFFFFF, so the casts to int and uint32_t below
    // cannot change the value. Answers count from 1, while a tail of 0 is allowed.
    if (!number(n, &v) || v < (iequal(first, "answer") ? 1 : 0) || v > 0x7FFFFFFF) {
      *err = std::string(first) + " needs a number" + (iequal(first, "answer") ? " from 1" : "");
      return false;
    }
    if (!trim(s).empty()) {
      *err = "unexpected text after the number";
      return false;
    }
    if (iequal(first, "answer")) script->answers.push_back(static_cast<int>(v));
    else script->tail_ms = static_cast<uint32_t>(v);
    return true;
  }
  if (iequal(first, "file")) {
    // A path (the rest of the line, or quoted as a text) or the word cancel.
    std::string path;
    if (!text_arg(s, &path, err)) {
      *err = "file needs a path or \"cancel\"";
      return false;
    }
    // An empty path stands for a cancelled dialog. The quote test looks at the original argument,
    // so a file really called cancel can be given as `"cancel"`.
    if (trim(s).front() != '"' && iequal(path, "cancel")) path.clear();
    script->files.push_back(path);
    return true;
  }
  if (!iequal(first, "at")) {
    *err = "expected \"at MS ...\", \"answer N\", \"file PATH\" or \"tail MS\"";
    return false;
  }
  ScriptEvent ev;
  uint32_t at = 0;
  // The unsigned type makes a negative time fail here.
  if (!number(word(&s), &at)) {
    *err = "bad time (milliseconds, 0 to 4294967295)";
    return false;
  }
  ev.at = at;
  std::string_view op = word(&s);
  // These two come before the comment is stripped, because text_arg must see the raw line to know
  // whether a `#` lies inside quotes.
  if (iequal(op, "text") || iequal(op, "ime")) {
    ev.op = iequal(op, "ime") ? ScriptOp::Ime : ScriptOp::Text;
    if (!text_arg(s, &ev.text, err)) return false;
    script->events.push_back(ev);
    return true;
  }
  s = strip_comment(s);
  // Captures s and ev by reference, so it checks and stores what they hold when it is called,
  // after the branch has filled them in.
  auto finish = [&]() {
    if (!trim(s).empty()) {
      *err = "unexpected text at the end of the line";
      return false;
    }
    script->events.push_back(ev);
    return true;
  };
  if (iequal(op, "key")) {
    std::string_view name = word(&s);
    ev.op = ScriptOp::KeyPress;
    // A first word of down or up is always taken as the direction, so `key down` with nothing
    // after it is an error and not a press of a key of that name.
    if (iequal(name, "down") || iequal(name, "up")) {
      ev.op = iequal(name, "down") ? ScriptOp::KeyDown : ScriptOp::KeyUp;
      name = word(&s);
    }
    if (name.empty()) {
      *err = "key needs a key name";
      return false;
    }
    if (!key_from_name(name, &ev.vk, &ev.scan, &ev.extended)) {
      *err = "unknown key name \"" + std::string(name) + "\"";
      return false;
    }
    return finish();
  }
  struct PointOp { const char* name; ScriptOp op; };
  static const PointOp kPointOps[] = {{"click", ScriptOp::Click}, {"down", ScriptOp::Down}, {"up", ScriptOp::Up},
                                      {"move", ScriptOp::Move}, {"dblclick", ScriptOp::DblClick}};
  for (const PointOp& p : kPointOps)
    if (iequal(op, p.name)) {
      ev.op = p.op;
      // The || chain runs left to right, so X is taken from the line before Y. Both must fit a
      // signed 16-bit value, -32768 to 32767.
      if (!number(word(&s), &ev.x) || !number(word(&s), &ev.y) || ev.x < -32768 || ev.x > 32767 || ev.y < -32768 ||
          ev.y > 32767) {
        *err = std::string(p.name) + " needs X and Y (whole numbers)";
        return false;
      }
      return finish();
    }
  if (iequal(op, "close")) {
    ev.op = ScriptOp::Close;
    return finish();
  }
  if (iequal(op, "event")) {
    ev.op = ScriptOp::PluginEvent;
    if (!event_line(s, &ev, err)) return false;
    script->events.push_back(ev);
    return true;
  }
  if (iequal(op, "activate") || iequal(op, "deactivate")) {
    ev.op = iequal(op, "activate") ? ScriptOp::Activate : ScriptOp::Deactivate;
    return finish();
  }
  if (iequal(op, "capture")) {
    ev.op = ScriptOp::Capture;
    ev.text = std::string(trim(s));
    // The rest of the line now lives in ev.text; emptying s lets finish accept the line.
    s = {};
    // "FILE.png window": only the main window; "cursor": with the cursor and caret as shown.
    // The two words may follow the name in either order.
    for (bool more = true; more;) {
      // Each pass removes option words from the end, and the loop repeats until a pass finds none,
      // which makes the order free. For "a.png window cursor" the first pass removes cursor and
      // the second window.
      more = false;
      for (const char* word : {"window", "cursor"}) {
        // One more than the word, for the blank before it. With "a.png window" the size is 12 and
        // n is 7: the tail from index 6 is the word and index 5 the blank. A text of just "window"
        // is too short to match and stays a file name.
        const size_t n = std::char_traits<char>::length(word) + 1;
        if (ev.text.size() > n && iequal(std::string_view(ev.text).substr(ev.text.size() - n + 1), word) &&
            ev.text[ev.text.size() - n] == ' ') {
          (word[0] == 'w' ? ev.window : ev.cursor) = true;
          ev.text = std::string(trim(std::string_view(ev.text).substr(0, ev.text.size() - n)));
          more = true;
        }
      }
    }
    if (ev.text.empty()) {
      *err = "capture needs a file name";
      return false;
    }
    return finish();
  }
  *err = op.empty() ? "missing event after the time" : "unknown event \"" + std::string(op) + "\"";
  return false;
}

}  // namespace

void parse_input_script(std::string_view text, InputScript* out, std::vector<std::string>* errors) {
  *out = InputScript{};
  int line_no = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline; then the whole rest is removed and the loop ends.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    std::string err;
    // Answer, file and tail lines succeed without adding an event. Comparing the count keeps them
    // from overwriting the line number of the event before them.
    size_t before = out->events.size();
    if (!parse_line(t, out, &err)) {
      if (errors) errors->push_back("line " + std::to_string(line_no) + ": " + err);
      continue;
    }
    if (out->events.size() > before) out->events.back().line = line_no;
  }
  // Events may be written in any time order. The sort must be stable so that events with equal
  // times, such as a down and an up both at 100, keep their file order.
  std::stable_sort(out->events.begin(), out->events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
}
