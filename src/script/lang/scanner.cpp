// The scanner: source text to token stream, with names resolved to variable references and
// function ids while scanning, and the statement rules of calculation mode.
//
// Promises: every payload written to the stream is free of its own token code byte (a source
// text that would put one there is refused), so every stream it makes can be walked; errors
// stop at the first offending token with its source offset and length.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/strings.h"
#include "foundation/locale.h"
#include "foundation/services.h"
#include "script/lang/expr.h"
#include "script/lang/scan_internal.h"
#include "script/functions/extfn.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/vars.h"

namespace {

// One keyword spelling with the token code it stands for. The table of these is searched by
// halving, so a new entry must go in its alphabetical place, ignoring case.
struct Keyword {
  const char* text;
  uint8_t code;
};
// Sorted for a binary search that ignores case.
constexpr Keyword kKeywords[] = {
    {"down", TK_DOWN}, {"else", TK_ELSE}, {"end", TK_ENDKW}, {"exit", TK_EXIT}, {"FALSE", TK_FALSE},
    {"if", TK_IF},     {"in", TK_IN},     {"next", TK_NEXT}, {"OFF", TK_OFF},   {"ON", TK_ON},
    {"repeat", TK_REPEAT}, {"Test", TK_TEST}, {"then", TK_THEN}, {"to", TK_TO}, {"TRUE", TK_TRUE},
    {"while", TK_WHILE}, {"with", TK_WITH},
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Compares alen characters of a, which needs no terminator, with the terminated b. A shorter text
// sorts before a longer one it begins: "en" against "end" gives -1, "ends" against "end" gives 1.
int compare_ci(const char* a, int alen, const char* b) {
  int i = 0;
  for (; i < alen && b[i]; ++i) {
    char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < alen) return 1;
  return b[i] ? -1 : 0;
}

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Leaves out '\r', which ends a line and gets its own token. A '\n' without a '\r' before it is
// plain white space.
bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// Returns 0 for no keyword. The length test rests on "repeat", the longest entry at six letters; a
// longer keyword needs a higher limit.
int expr_keyword_find(const char* word, int len) {
  if (len >= 7 || len <= 0) return 0;
  int lo = 0, hi = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = compare_ci(word, len, kKeywords[mid].text);
    if (c == 0) return kKeywords[mid].code;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

// Returns the length of the comment mark, or 0. The second character is read only after a first
// '-', so an empty text is fine.
int expr_is_comment(const char* text) { return text[0] == '-' && text[1] == '-' ? 2 : 0; }

int expr_ref_is_assignable(const VarRef& r) {
  switch (var_class(r.id)) {
    case kVarUser:
    case kVarRuntime: return 1;
    case kVarSystem: return sysvar_assignable(r.id);
    default: return 0;
  }
}

// Turns a name and optional title into a variable reference, returning 0 or an error code. A null
// title means no '@' was written, an empty one means a bare '@', and other text names an icon.
// Those three cases must stay distinct for callers.
int expr_resolve_var_ref(int32_t context, const char* name, const char* title, int32_t icon, VarRef* out) {
  (void)icon;
  *out = VarRef{0, 0, 0};
  size_t nlen = std::strlen(name);
  if (nlen > 40) return 27;
  bool has_at = title != nullptr;
  if (nlen == 0) {
    out->id = kSysVarNameless;
  } else {
    bool in_lib = script_icon_in_library(context);
    // Dynamic variables are tried first and so hide other variables of the same name. They are
    // skipped for a context in a library or while the engine is suspended, and cannot be combined
    // with '@'.
    if (!in_lib && !engine_registers().suspended) {
      int id = dynvar_find(context, name);
      if (id) {
        if (has_at) return 25;
        out->id = static_cast<uint16_t>(id);
        return 0;
      }
    }
  }
  int32_t titled = 0;
  if (title && *title) {
    int err = expr_icon_by_title(context >> 16, title, &titled);
    if (err) return err;
  }
  if (nlen) {
    // With a title, the name is looked up from the titled icon instead of from the icon being
    // compiled.
    int32_t where = titled ? titled : context;
    int id = var_id_by_name(where, name);
    if (id && var_class(id) == kVarSystem) {
      SysVarEntry e;
      if (sysvar_entry_copy(id, &e)) {
        if (e.category == 99) return 31;
        if (has_at && sysvar_scope_kind(e) == 0) return 24;
      }
    }
    // Tested before the unknown-name error, so a library icon naming another icon gets 32 whether
    // or not the name exists there.
    if (titled && titled != context && script_icon_in_library(context)) return 32;
    if (!id) return 22;
    out->id = static_cast<uint16_t>(id);
  }
  if (title && *title) {
    out->icon = static_cast<uint16_t>(titled & 0xFFFF);
  } else if (has_at) {
    // A bare '@' names no icon, so the reference is only marked dynamic and its icon stays 0.
    out->dynamic = 1;
  }
  return 0;
}

namespace {

// Holds the reading position and the result of the latest token. Each successful scan() moves pos
// past one token and fills text, ref or fn_id as its code requires; the caller must use them
// before scanning again and must test err first.
struct Scanner {
  int32_t context = 0;
  const char* src = "";
  char dec = '.';
  char sep = ',';
  int mode = 0;
  // error state
  int err = 0;
  int32_t err_pos = 0;
  int32_t err_len = 0;
  // current token
  uint32_t pos = 0;  // source offset
  std::string text;  // payload text of the current token
  // Meaningful only after TK_NAME, as fn_id is only after TK_FUNC; scan() clears text but not
  // these two.
  VarRef ref{};
  uint16_t fn_id = 0;

  int fail(int code, uint32_t at, uint32_t len) {
    err = code;
    err_pos = static_cast<int32_t>(at);
    err_len = static_cast<int32_t>(len);
    return TK_ERROR;
  }

  // Length of the multi-word name at p: words separated by spaces, ended by a keyword.
  uint32_t name_length(uint32_t p) {
    // end marks the last accepted word while q looks ahead, so trailing spaces and a following
    // keyword stay outside. "total sum then" gives 9, and a leading keyword gives 0.
    uint32_t end = p, q = p;
    while (true) {
      if (!is_alpha(src[q])) break;
      uint32_t w = q;
      while (is_alpha(src[q]) || is_digit(src[q])) ++q;
      if (expr_keyword_find(src + w, static_cast<int>(q - w))) {
        q = w;
        break;
      }
      end = q;
      uint32_t s = q;
      while (src[s] == ' ') ++s;
      // Each further word must begin with a letter: in "item 2" the name is "item" and 2 becomes a
      // separate number.
      if (s == q || !is_alpha(src[s])) break;
      q = s;
    }
    return end - p;
  }

  int scan() {
    uint32_t p = pos;
    unsigned char c = static_cast<unsigned char>(src[p]);
    text.clear();
    if (c == 0) return TK_END;
    if (c == '\r') {
      pos = p + 1 + (src[p + 1] == '\n');
      return TK_EOL;
    }
    if (is_white(c)) {
      uint32_t q = p;
      while (is_white(static_cast<unsigned char>(src[q]))) ++q;
      // White space that runs to the end of the source is dropped and gives TK_END directly.
      if (src[q] == 0) {
        pos = q;
        return TK_END;
      }
      text.assign(src + p, q - p);
      pos = q;
      return TK_WHITE;
    }
    // A 0xAC followed by optional white space and a line end continues the line. The break is
    // swallowed as white space, so no TK_EOL reaches the statement rules. Elsewhere the byte falls
    // through to the operator table and fails.
    if (c == 0xAC) {
      uint32_t q = p + 1;
      while (is_white(static_cast<unsigned char>(src[q]))) ++q;
      if (src[q] == '\r') {
        pos = q + 1 + (src[q + 1] == '\n');
        text = "\xAC";
        return TK_WHITE;
      }
    }
    if (c == '-' && src[p + 1] == '-') {
      uint32_t q = p + 2;
      while (src[q] && src[q] != '\r' && static_cast<unsigned char>(src[q]) != 0xAC) {
        if (src[q] == TK_WHITE) return fail(4, q, 1);
        // Steps by whole characters, so the second byte of a double-byte character is not taken
        // for a line end or a continuation mark.
        q += char_width(src + q);
      }
      // The ';' replaces the two dashes and tells a comment from other white space in the stream:
      // "-- hi" is stored as "; hi".
      text = ";";
      text.append(src + p + 2, q - p - 2);
      pos = q;
      return TK_WHITE;
    }
    if (is_alpha(c) || c == '@') return scan_name(p);
    // Tested before the list separator, so a decimal character directly before a digit starts a
    // number even if it is also the separator.
    if (is_digit(c) || (c == static_cast<unsigned char>(dec) && is_digit(src[p + 1]))) {
      uint32_t q = p;
      int digits = 0;
      bool point = false;
      while (is_digit(src[q])) {
        text.push_back(src[q++]);
        ++digits;
      }
      if (src[q] == dec && (is_digit(src[q + 1]) || digits)) {
        point = true;
        // The stream holds '.' whatever decimal character the source uses: with ',' as dec, "3,5"
        // is stored as "3.5". A trailing point as in "3." is accepted and makes a real.
        text.push_back('.');
        ++q;
        while (is_digit(src[q])) {
          text.push_back(src[q++]);
          ++digits;
        }
      }
      if (text.size() > kMaxTextChars) return fail(2, p, 410);
      pos = q;
      // Nine digits fit a 32-bit integer, while ten may not (2147483648 is too big), so longer
      // numbers become reals. Leading zeros count as digits too.
      return (point || digits > 9) ? TK_REAL : TK_INT;
    }
    if (c == '"') {
      uint32_t q = p + 1;
      const bool dbcs = str_dbcs_mode();
      while (true) {
        char ch = src[q];
        if (ch == 0 || ch == '\r') return fail(3, q, 1);
        // Double-byte characters are copied as a pair, so a second byte equal to a quote or
        // backslash is not treated as one.
        if (dbcs && char_width(src + q) == 2) {
          text.append(src + q, 2);
          q += 2;
          if (text.size() > kMaxTextChars) return fail(2, p, 410);
          continue;
        }
        // A backslash before a full-width double quote takes that character.
        if (dbcs && ch == '\\' && char_width(src + q + 1) == 2 && char_code_at(src + q + 1, kFoldSymbols) == '"') {
          text.append(src + q + 1, 2);
          q += 3;
          continue;
        }
        if (ch == '"') break;
        if (ch == '\\') {
          char n = src[q + 1];
          char out = 0;
          switch (n) {
            case '"': out = '"'; break;
            case '\\': out = '\\'; break;
            case 'r': out = '\r'; break;
            case 'n': out = '\n'; break;
            case 't': out = '\t'; break;
            default: break;
          }
          // An unknown escape leaves out at 0 and the backslash is kept as text, so \q is stored
          // as both characters.
          if (out) {
            text.push_back(out);
            q += 2;
            continue;
          }
        }
        // The stream ends a text payload at its own code byte: such a text cannot be stored.
        if (ch == TK_TEXT) return fail(4, q, 1);
        text.push_back(ch);
        ++q;
        if (text.size() > kMaxTextChars) return fail(2, p, 410);
      }
      pos = q + 1;
      return TK_TEXT;
    }
    if (c == '#') {
      uint32_t q = p + 1;
      if (!is_alpha(src[q])) return fail(43, p, 1);
      while (is_alpha(src[q]) || is_digit(src[q])) ++q;
      // Allows at most 255 characters after the '#', which itself is not stored.
      if (q - p - 1 >= 256) return fail(43, p, q - p);
      text.assign(src + p + 1, q - p - 1);
      pos = q;
      return TK_SYMBOL;
    }
    if (c == static_cast<unsigned char>(sep)) {
      pos = p + 1;
      return TK_LISTSEP;
    }
    struct Op {
      const char* t;
      uint8_t code;
    };
    // The first match wins, so a longer operator must stand before its own prefix: "<=" and "<>"
    // before "<", ":=" before ":".
    static constexpr Op kOps[] = {{"**", TK_POW}, {"*", TK_MUL}, {":=", TK_ASSIGN}, {":", TK_COLON}, {"<=", TK_LE},
                                  {"<>", TK_NE},  {"<", TK_LT},  {">=", TK_GE},     {">", TK_GT},    {"=", TK_EQ},
                                  {"+", TK_PLUS}, {"-", TK_MINUS}, {"/", TK_DIV},   {"&", TK_AND},   {"|", TK_OR},
                                  {"~", TK_NOT},  {"^", TK_CONCAT}, {"(", TK_LPAREN}, {")", TK_RPAREN},
                                  {"[", TK_LBRACKET}, {"]", TK_RBRACKET}};
    for (const Op& op : kOps) {
      size_t n = std::strlen(op.t);
      if (std::strncmp(src + p, op.t, n) == 0) {
        pos = p + static_cast<uint32_t>(n);
        return op.code;
      }
    }
    fail(4, p, 1);
    return TK_BADOP;
  }

  // Reads a keyword, a function name or a variable reference starting at p. It moves pos only past
  // the name and any '@' part, leaving what follows for the next scan.
  int scan_name(uint32_t p) {
    uint32_t nlen = src[p] == '@' ? 0 : name_length(p);
    uint32_t q = p + nlen;
    if (nlen >= 410) return fail(2, p, 410);
    if (nlen == 0 && src[p] != '@') {
      // A keyword stands where a name would start.
      uint32_t w = p;
      while (is_alpha(src[w]) || is_digit(src[w])) ++w;
      int kw = expr_keyword_find(src + p, static_cast<int>(w - p));
      pos = w;
      return kw ? kw : fail(4, p, 1);
    }
    std::string name(src + p, nlen);
    // The '@' must touch the name, because the name's length leaves out trailing spaces.
    bool at = src[q] == '@';
    std::string title;
    bool has_title = false;
    uint32_t title_pos = 0, title_len = 0;
    if (at) {
      ++q;
      if (src[q] == '"') {
        has_title = true;
        title_pos = q;
        uint32_t r = q + 1;
        while (src[r] && src[r] != '"' && src[r] != '\r') {
          // Skips the character after a backslash so that \" does not close the title. The title
          // is passed on with its backslashes still in it.
          if (src[r] == '\\' && src[r + 1]) ++r;
          ++r;
        }
        if (src[r] != '"') return fail(3, r, 1);
        title.assign(src + q + 1, r - q - 1);
        q = r + 1;
        title_len = q - title_pos;
      }
    }
    if (!at) {
      // Looks ahead over white space and line ends for a '(' that makes this a function call.
      // Nothing is consumed, so the gap and the bracket are scanned as tokens of their own.
      uint32_t s = q;
      while (is_white(static_cast<unsigned char>(src[s])) || src[s] == '\r') ++s;
      if (src[s] == '(') {
        if (nlen > 40) return fail(27, p, nlen);
        int id = 0;
        int e = sysfn_check_name(name.c_str(), &id);
        // External functions are tried only when the system lookup answers 21; a system function
        // of the same name therefore wins.
        if (e == 21) e = extfn_check_name(context, name.c_str(), &id);
        if (e) return fail(e, p, nlen);
        fn_id = static_cast<uint16_t>(id);
        pos = q;
        return TK_FUNC;
      }
    }
    int e = expr_resolve_var_ref(context, name.c_str(), at ? title.c_str() : nullptr, 0, &ref);
    if (e) {
      // An icon that cannot be had is reported by its title, without the quotes.
      if ((e == 23 || e == 26 || e == 28) && has_title) return fail(e, title_pos + 1, title_len - 2);
      return fail(e, p, nlen ? nlen : 1);
    }
    pos = q;
    return TK_NAME;
  }
};

// Writes a token as its code, payload and the code again, or as a lone code byte when there is no
// payload. A name takes 8 bytes: code, id, dynamic, icon, code.
void put_token(std::vector<uint8_t>& out, int code, const Scanner& s) {
  out.push_back(static_cast<uint8_t>(code));
  if (code == TK_NAME) {
    uint8_t b[6];
    le::put16(b, s.ref.id);
    le::put16(b + 2, s.ref.dynamic);
    le::put16(b + 4, s.ref.icon);
    out.insert(out.end(), b, b + 6);
  } else if (code == TK_FUNC) {
    out.push_back(static_cast<uint8_t>(s.fn_id));
    out.push_back(static_cast<uint8_t>(s.fn_id >> 8));
  } else if (token_has_text_payload(code)) {
    out.insert(out.end(), s.text.begin(), s.text.end());
  } else {
    return;
  }
  out.push_back(static_cast<uint8_t>(code));
}

}  // namespace

// Scans until TK_END, storing tokens while tracking statements. S means a statement may start
// here, L that the line has no token yet, and T that a Test statement is open. For each bracket
// level, A means a leading name awaits its assignment, and N and Npos give the possible target's
// stream and source offsets. On an error, out keeps the tokens stored so far.
int expr_tokenize(int32_t context, const char* src, int mode, char dec, char sep, std::vector<uint8_t>* out,
                  int32_t* err_pos, int32_t* err_len) {
  Scanner s;
  s.context = context;
  s.src = src;
  s.dec = dec;
  s.sep = sep;
  s.mode = mode;
  constexpr int kLevels = 16;
  bool A[kLevels] = {};
  int32_t N[kLevels];
  uint32_t Npos[kLevels];
  for (int i = 0; i < kLevels; ++i) N[i] = -1;
  int level = 0;
  bool S = mode != 0, L = true, T = false;
  bool measure = true;
  out->clear();
  auto error = [&](int code, uint32_t at, uint32_t len) {
    *err_pos = static_cast<int32_t>(at);
    *err_len = static_cast<int32_t>(len);
    return code;
  };
  while (true) {
    if (measure) {
      uint32_t e = s.pos;
      while (src[e] && src[e] != '\r') ++e;
      if (e - s.pos >= kMaxTextChars) return error(1, s.pos, e - s.pos);
      measure = false;
    }
    uint32_t start = s.pos;
    int code = s.scan();
    if (s.err) return error(s.err, s.err_pos, s.err_len);
    uint32_t offset = static_cast<uint32_t>(out->size());
    // Makes '=' an assignment only while a leading name awaits one. In calculation mode "x = y =
    // 3" assigns to x the result of comparing y with 3, as the first '=' clears A.
    if (code == TK_EQ && A[level]) code = TK_ASSIGN;
    put_token(*out, code, s);
    bool line_had_token = !L;
    if (code != TK_END && code != TK_EOL && code != TK_WHITE && code != TK_WHITE_HIGH) L = false;
    if (out->size() > 4u * kCodeBlockMax) return error(1, 0, static_cast<uint32_t>(std::strlen(src)));
    switch (code) {
      case TK_LPAREN:
      case TK_LBRACKET:
        // Level 0 is outside all brackets, so 15 may be open at once and the 16th fails. The outer
        // level keeps its A and N, which is why "list[i] = 5" still assigns to list.
        if (++level >= kLevels) return error(10, start, 1);
        A[level] = false;
        N[level] = -1;
        break;
      case TK_RPAREN:
      case TK_RBRACKET:
        if (--level < 0) return error(9, start, 1);
        break;
      case TK_ASSIGN:
      case TK_IN: {
        A[level] = false;
        bool ok = false;
        if (N[level] >= 0) {
          // Reads the id back from the stored name token, one byte past its code. Only the id
          // matters to the check.
          VarRef r{le::u16(out->data() + N[level] + 1), 0, 0};
          ok = expr_ref_is_assignable(r) != 0;
        }
        if (!ok) {
          uint32_t at = N[level] >= 0 ? Npos[level] : start;
          return error(12, at, s.pos - at);
        }
        break;
      }
      case TK_EOL:
        // A line may not end with a name still awaiting assignment or a statement still expected.
        // Blank and comment-only lines pass because they hold no counted token.
        if ((A[level] || S) && line_had_token) return error(13, start, 1);
        L = true;
        N[level] = -1;
        T = false;
        S = mode != 0;
        measure = true;
        break;
      case TK_FUNC:
        T = false;
        S = false;
        break;
      case TK_NAME:
        if (S) {
          S = false;
          A[level] = true;
        }
        // Keeps the first name only, so names later in the expression do not replace the target.
        if (N[level] < 0) {
          N[level] = static_cast<int32_t>(offset);
          Npos[level] = start;
        }
        break;
      case TK_INT:
      case TK_TEXT:
      case TK_REAL:
      case TK_TEXT_HIGH:
      case TK_TEXT_MAPPED:
      case TK_SYMBOL:
        if (S) return error(17, start, s.pos - start);
        break;
      case TK_TEST:
        if (S) {
          T = true;
          S = false;
        }
        break;
      case TK_LISTSEP:
        // Inside a Test statement the separator opens a new statement: in "Test x > 1, y = 2" the
        // '=' assigns to y.
        if (T)
          S = mode != 0;
        else if (level == 0 && A[0])
          return error(13, start, 1);
        else
          N[level] = -1;
        break;
      // These words begin a statement themselves, so a name after them is not a target: in "if x =
      // 3 then y = 4" the first '=' compares, and "then" sets S again so the second assigns.
      case TK_IF:
      case TK_ENDKW:
      case TK_REPEAT:
      case TK_WHILE:
      case TK_EXIT:
      case TK_NEXT: S = false; break;
      case TK_THEN:
      case TK_ELSE:
      case TK_WITH:
        S = true;
        N[level] = -1;
        // Treats the line as empty again, so a line break straight after "then", "else" or "with"
        // is allowed although a statement is expected.
        L = true;
        break;
      case TK_WHITE:
      case TK_WHITE_HIGH: break;
      default:
        // An operator outside brackets ends the possible target, so the statement "x + 1" fails at
        // the '+'. TK_END comes here too, which catches a source that ends right after a lone
        // leading name.
        if (level == 0) {
          N[0] = -1;
          if (A[0]) return error(13, start, 1);
        }
        break;
    }
    // Tested after the token is stored, so a finished stream ends with TK_END.
    if (code == TK_END) break;
  }
  return 0;
}
