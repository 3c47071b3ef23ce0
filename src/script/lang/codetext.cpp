// Code back to text, error positions and error messages.
//
// The token stream of a block is written back token by token (an assignment's "=" comes back as
// ":=", a real's "." as the locale's decimal separator); an error offset in the stream maps back
// to the offending text in the source; messages are string 8720 + code with the quoted text.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "foundation/locale.h"
#include "script/lang/expr.h"
#include "script/lang/scan_internal.h"
#include "script/lang/script_strings.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/vars.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// Turns token streams back into source text and uses the same conversion to locate errors.
// append_token spells one token; expr_code_to_text joins these spellings over a stream, while
// expr_stream_error_position adds up their lengths to find where a token stands in the source. A
// change to a spelling therefore also moves reported error positions, unless the measuring loop
// has its own case for that token. The single-literal and single-name tests walk the same stream
// but only look at token codes.
constexpr const char* kTokenTexts[kTokenCount] = {
    "!", "(", ")", "*", "/", "+", "-", "=", ">", "<", "<=", ">=", "<>", "&", "|", "~", ":=", "!", "!", "!",
    "FALSE", "TRUE", "!", "\r\n", "!", "!", "!", "!", "!", "!", "!", "!", "!", "!", "!", "^", "Test", "**", ",",
    ":", "ON", "OFF", "if", "then", "else", "end", "repeat", "while", "exit", "next", "with", "to", "down", "[",
    "]", "in"};

void append_token(std::string& out, int32_t context, int code, const uint8_t* p, uint32_t len) {
  const char* s = reinterpret_cast<const char*>(p);
  switch (code) {
    case TK_END: return;
    case TK_INT: out.append(s, len); return;
    case TK_REAL:
      // Reals carry a point in the stream whatever the locale, so 1.5 comes back as 1,5 where the
      // decimal separator is a comma.
      for (uint32_t i = 0; i < len; ++i) out.push_back(s[i] == '.' ? locale_decimal_char() : s[i]);
      return;
    case TK_TEXT:
    case TK_TEXT_HIGH:
    case TK_TEXT_MAPPED:
      out.push_back('"');
      for (uint32_t i = 0; i < len; ++i) {
        // Both bytes must lie inside the payload; a lone lead byte at the very end goes through
        // the single-byte switch instead.
        if (str_dbcs_mode() && i + 1 < len && char_width(s + i) == 2) {
          // A double-byte character goes unchanged, after a backslash when it reads as a quote.
          if (char_code_at(s + i, kFoldSymbols) == '"') out.push_back('\\');
          out.append(s + i, 2);
          ++i;
          continue;
        }
        // Without the escapes a quote inside the text would end the literal early when the output
        // is read as source: a"b is written as "a\"b".
        switch (s[i]) {
          case '\t': out.append("\\t"); break;
          case '\n': out.append("\\n"); break;
          case '\r': out.append("\\r"); break;
          case '"': out.append("\\\""); break;
          case '\\': out.append("\\\\"); break;
          default: out.push_back(s[i]);
        }
      }
      out.push_back('"');
      return;
    case TK_NAME: {
      char buf[420];
      VarRef r{le::u16(p), le::u16(p + 2), le::u16(p + 4)};
      expr_var_ref_text(context, buf, sizeof buf, r);
      out.append(buf);
      return;
    }
    case TK_WHITE:
    case TK_WHITE_HIGH:
    case TK_WHITE_MAPPED:
      // A payload that starts with ';' is a comment. That one byte becomes two dashes, so ;note is
      // written as --note.
      if (len && s[0] == ';') {
        out.append("--");
        out.append(s + 1, len - 1);
      } else if (len == 1 && static_cast<unsigned char>(s[0]) == 0xAC) {
        // The token holds the continuation mark alone, so the line break after it is added here.
        out.append("\xAC\r\n");
      } else {
        out.append(s, len);
      }
      return;
    case TK_FUNC: {
      char name[41];
      int id = le::u16(p);
      // A result of 0 means success. A failed lookup or an empty name gives the placeholder text,
      // so the call does not vanish from the output.
      if (sysfn_name(id, name) == 0 && name[0])
        out.append(name);
      else
        out.append(script_string(kStrDeletedFunction));
      return;
    }
    case TK_SYMBOL:
      out.push_back('#');
      out.append(s, len);
      return;
    case TK_LISTSEP: out.push_back(locale_list_char()); return;
    default:
      // The table is indexed by token code, so its order must follow the code values: code 1 gives
      // "(" and code 16 gives ":=".
      if (code >= 0 && code < kTokenCount) out.append(kTokenTexts[code]);
      return;
  }
}

}  // namespace

// Writes the name, followed by @ for a dynamic reference or by @"title" for one tied to an icon;
// dynamic wins when both are set. The text is cut to size - 1 bytes and terminated, and its length
// is returned. A size of 0 or less leaves buf alone.
int expr_var_ref_text(int32_t context, char* buf, int size, const VarRef& r) {
  std::string out;
  char name[64];
  if (r.id == kSysVarNameless) {
    name[0] = 0;
  } else if (!var_name(context, r.id, name, sizeof name)) {
    std::strcpy(name, script_string(kStrDeletedVariable));
  }
  out = name;
  if (r.dynamic) {
    out.push_back('@');
  } else if (r.icon) {
    char title[260];
    // The upper 16 bits of the context are kept and the lower 16 replaced by the icon: context
    // 0x00030012 with icon 0x0045 gives 0x00030045.
    if (!script_icon_title((context & ~0xFFFF) | r.icon, title, sizeof title)) title[0] = 0;
    out += "@\"";
    out += title;
    out += "\"";
  }
  if (size <= 0) return 0;
  int n = static_cast<int>(out.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, out.data(), n);
  buf[n] = 0;
  return n;
}

// Follows the same cutting and return rules as expr_var_ref_text.
int expr_token_text(int32_t context, int code, const uint8_t* payload, uint32_t len, char* buf, int size) {
  std::string out;
  append_token(out, context, code, payload, len);
  if (size <= 0) return 0;
  int n = static_cast<int>(out.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, out.data(), n);
  buf[n] = 0;
  return n;
}

// A block that fails code_view or has no token stream gives an empty string, a single NUL byte. A
// damaged stream gives the text of the tokens before the damage.
MemHandle expr_code_to_text(int32_t context, const uint8_t* block, uint32_t bytes) {
  CodeView c;
  std::string out;
  if (code_view(block, bytes, &c) == 0 && c.tok_start) {
    CodeTokenWalker w(c.base + c.tok_start, c.size - c.tok_start);
    TokenStep s;
    while (w.next(&s)) append_token(out, context, s.code, s.payload, s.payload_len);
  }
  return mem_handle_from_bytes(out.c_str(), static_cast<uint32_t>(out.size() + 1));
}

// On entry *pos must hold the error's byte offset in the token stream, because it is handed on as
// input. Without a usable stream the whole source is marked.
void expr_error_position(int32_t context, const char* source, const uint8_t* block, uint32_t bytes, int32_t* pos,
                         int32_t* len) {
  CodeView c;
  if (code_view(block, bytes, &c) == 0 && c.tok_start) {
    expr_stream_error_position(context, source, c.base + c.tok_start, c.size - c.tok_start, pos, len);
  } else {
    *pos = 0;
    *len = static_cast<int32_t>(std::strlen(source));
  }
}

// Adds up token lengths until the stream offset in *pos is passed. For the source 1+2 the tokens
// start at stream offsets 0, 3 and 4, so an error offset of 3 stops at the third token and gives
// position 1, length 1.
void expr_stream_error_position(int32_t context, const char* source, const uint8_t* stream, uint32_t stream_len,
                                int32_t* pos, int32_t* len) {
  int32_t srclen = static_cast<int32_t>(std::strlen(source));
  // *pos is input and output at once, so the offset is saved before the default answer, the whole
  // source, overwrites it.
  int32_t err_off = *pos;
  *pos = 0;
  *len = srclen;
  CodeTokenWalker w(stream, stream_len);
  TokenStep s;
  int32_t at = 0, prev = 0, last_pos = 0, last_len = 0;
  bool stopped = false;
  while (w.next(&s)) {
    // Only a token starting beyond the error shows that the one before it holds the error. If none
    // follows, the whole source stays the answer.
    if (static_cast<int32_t>(s.offset) > err_off) {
      stopped = true;
      break;
    }
    // The previous length is added only now, so at is the start of the current token while it is
    // measured.
    at += prev;
    if (at > srclen) at = srclen;
    std::string t;
    append_token(t, context, s.code, s.payload, s.payload_len);
    int32_t n = static_cast<int32_t>(t.size());
    // The token is spelled := but the source may have a plain =, which is one byte shorter.
    if (s.code == TK_ASSIGN && source[at] != ':') {
      n -= 1;
    } else if ((s.code == TK_TEXT || s.code == TK_TEXT_HIGH || s.code == TK_TEXT_MAPPED) && source[at] == '"') {
      // Measure the literal as it stands in the source.
      int32_t q = at + 1;
      while (q < srclen && source[q] != '"') q += (source[q] == '\\' && q + 1 < srclen) ? 2 : 1;
      // Counts both quotes: for "a\"b" starting at 0, q stops at index 5 and n is 6.
      n = q + 1 - at;
    } else if (s.code == TK_WHITE && s.payload_len == 1 && s.payload[0] == 0xAC) {
      int32_t q = at + 1;
      while (q < srclen && source[q] != '\r') ++q;
      // Blanks after the continuation mark and the line break itself belong to this token: mark,
      // two blanks, CR, LF measure 5 bytes.
      n = q - at + (q + 1 < srclen && source[q + 1] == '\n' ? 2 : 1);
    } else if (s.code == TK_EOL) {
      while (at < srclen && source[at] != '\r') ++at;
      // at itself was moved to the carriage return, so source characters before it that no token
      // covered are skipped.
      n = (at + 1 < srclen && source[at + 1] == '\n') ? 2 : 1;
    }
    if (n < 0) n = 0;
    last_pos = at;
    last_len = n;
    prev = n;
  }
  if (stopped) {
    *pos = last_pos;
    *len = last_len;
  }
  if (*pos > srclen) *pos = srclen;
  if (*pos + *len > srclen) *len = srclen - *pos;
}

MemHandle expr_error_text(int code, const char* source, int32_t pos, int32_t len) {
  std::string quoted;
  // A code out of range is reported through message 18 with the number as its quoted text, so 99
  // quotes "99".
  if (code < 0 || code > 57) {
    quoted = std::to_string(code);
    code = 18;
  } else if (len > 0 && source) {
    int32_t srclen = static_cast<int32_t>(std::strlen(source));
    if (pos < 0) pos = 0;
    if (pos > srclen) pos = srclen;
    int32_t n = len < 409 ? len : 409;
    if (pos + n > srclen) n = srclen - pos;
    quoted.assign(source + pos, n);
  }
  std::string msg;
  if (code != 0) {
    const char* fmt = script_string(kStrExprErrors + code);
    // The message is spliced by hand, not used as a printf format, so percent signs in the quoted
    // source stay plain text. Only the first %s is filled.
    const char* hole = std::strstr(fmt, "%s");
    if (hole) {
      msg.assign(fmt, hole - fmt);
      msg += quoted;
      msg += hole + 2;
    } else {
      msg = fmt;
    }
  }
  if (msg.size() > 409) msg.resize(409);
  return mem_handle_from_bytes(msg.c_str(), static_cast<uint32_t>(msg.size() + 1));
}

// Returns 1 for exactly one text token with nothing but white tokens and the end beside it. "a" ^
// "b" fails at the ^, and a block without a token stream gives 0.
int expr_text_is_single_literal(const uint8_t* block, uint32_t bytes) {
  CodeView c;
  if (code_view(block, bytes, &c) || !c.tok_start) return 0;
  CodeTokenWalker w(c.base + c.tok_start, c.size - c.tok_start);
  TokenStep s;
  int texts = 0;
  while (w.next(&s)) {
    switch (s.code) {
      case TK_TEXT:
      case TK_TEXT_HIGH:
      case TK_TEXT_MAPPED: ++texts; break;
      case TK_END:
      case TK_WHITE:
      case TK_WHITE_HIGH:
      case TK_WHITE_MAPPED: break;
      default: return 0;
    }
  }
  return texts == 1 && !w.damaged();
}

// A property that cannot be locked counts as not computed; one whose block is anything but a lone
// text literal, an unreadable block included, counts as computed.
int expr_prop_is_computed(int32_t icon, uint16_t property) {
  NodePropLock prop(static_cast<NodeId>(icon), property);
  if (!prop) return 0;
  return expr_text_is_single_literal(prop.data(), prop.length()) ? 0 : 1;
}

MemHandle expr_decompile(const uint8_t* block, uint32_t bytes) { return expr_code_to_text(0, block, bytes); }

// Applies the test of expr_text_is_single_literal to a variable name: one TK_NAME, with only white
// tokens beside it.
int expr_text_is_single_name(const uint8_t* block, uint32_t bytes) {
  CodeView c;
  if (code_view(block, bytes, &c) || !c.tok_start) return 0;
  CodeTokenWalker w(c.base + c.tok_start, c.size - c.tok_start);
  TokenStep s;
  int names = 0;
  while (w.next(&s)) {
    if (s.code == TK_NAME)
      ++names;
    else if (s.code != TK_END && s.code != TK_WHITE && s.code != TK_WHITE_HIGH && s.code != TK_WHITE_MAPPED)
      return 0;
  }
  return names == 1 && !w.damaged();
}

// A property that cannot be locked and one that holds more than a lone name both give 0, so the
// result does not tell them apart.
int expr_prop_is_single_name(int32_t icon, uint16_t property) {
  NodePropLock prop(static_cast<NodeId>(icon), property);
  if (!prop) return 0;
  return expr_text_is_single_name(prop.data(), prop.length());
}
