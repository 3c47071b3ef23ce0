// Conversion between 8-bit text (code pages 1252 and 932), UTF-16 and UTF-8.
// Code page 1252 is table-driven; 932 goes through the C library's iconv ("CP932").
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/text.h"

namespace {

// Code page 1252, bytes 0x80-0x9F; the rest equal their Unicode code point. The five unassigned
// bytes map to the C1 control of the same value, both ways.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only the 0x80-0x9F block needs the table: 0x80 gives U+20AC and 0x91 gives U+2018.
char16_t from_1252(unsigned char c) { return (c >= 0x80 && c <= 0x9F) ? k1252High[c - 0x80] : char16_t(c); }

int to_1252(char32_t u) {
  // U+0080 to U+009F are left to the table search, because only some of them stand for themselves:
  // U+0081 returns 0x81, while U+0080 is not found and returns -1.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == u) return 0x80 + i;
  return -1;
}

UINT resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP) return GetACP();
  return cp;
}

// ---- UTF-8 -------------------------------------------------------------------------------------
// Decodes one code point; returns bytes used (at least 1), sets ok false for an invalid sequence.
size_t utf8_decode(const unsigned char* s, size_t n, char32_t* out, bool* ok) {
  // The first byte is read without a check, so n must be at least 1; the loop in decode calls this
  // only while bytes remain.
  unsigned char c = s[0];
  *ok = true;
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  // The lead byte gives the length; a stray continuation byte gives 0. Those, leads above 0xF4 and
  // sequences cut off by the end of input use up one byte, and the next byte is examined afresh.
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || c > 0xF4 || len > n) {
    *ok = false;
    *out = 0xFFFD;
    return 1;
  }
  // The shift leaves just the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for
  // three, 0x07 for four.
  char32_t u = c & (0x3F >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      *ok = false;
      *out = 0xFFFD;
      // Stops before the offending byte so that it is decoded on its own: in 0xE2 0x41 only 0xE2
      // is replaced and the 'A' survives.
      return i;
    }
    u = (u << 6) | (s[i] & 0x3F);
  }
  // Smallest value allowed for each length, which rejects overlong forms: 0xC0 0x80 decodes to 0,
  // below 0x80. Surrogates and values above 0x10FFFF are rejected as well.
  static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < kMin[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    *ok = false;
    *out = 0xFFFD;
    return len;
  }
  *out = u;
  return len;
}

void utf8_encode(char32_t u, std::string& out) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // U+20AC takes this branch and becomes 0xE2 0x82 0xAC.
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

void utf16_push(char32_t u, std::u16string& out) {
  if (u >= 0x10000) {
    // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600 and
    // becomes 0xD83D 0xDE00.
    u -= 0x10000;
    out += char16_t(0xD800 + (u >> 10));
    out += char16_t(0xDC00 + (u & 0x3FF));
  } else {
    out += char16_t(u);
  }
}

// ---- 932 through iconv ---------------------------------------------------------------------------
struct Iconv {
  iconv_t cd;
  // Owns the descriptor and closes it in the destructor, so pass the object by reference. Opening
  // can fail, and ok() must be asked before cd is used.
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd != iconv_t(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != iconv_t(-1); }
};

// Decodes 932 bytes to UTF-16; invalid or unmapped bytes become U+30FB (or fail when strict).
bool decode_932(const unsigned char* s, size_t n, std::u16string& out, bool strict) {
  // Naming the byte order keeps iconv from writing a byte order mark and fixes the order in which
  // buf is read below.
  Iconv ic("UTF-16LE", "CP932");
  if (!ic.ok()) return false;
  size_t i = 0;
  while (i < n) {
    // A lead byte at the end of the input gets length 1; iconv then reports an incomplete
    // character and it is handled as invalid.
    size_t len = (((s[i] >= 0x81 && s[i] <= 0x9F) || (s[i] >= 0xE0 && s[i] <= 0xFC)) && i + 1 < n) ? 2 : 1;
    if (s[i] < 0x80) {
      out += char16_t(s[i]);
      i += 1;
      continue;
    }
    char in[2] = {char(s[i]), len == 2 ? char(s[i + 1]) : '\0'};
    char buf[8];
    char* ip = in;
    size_t il = len;
    char* op = buf;
    size_t ol = sizeof buf;
    // Resets the descriptor to its initial state so that a failed character cannot affect this
    // one.
    iconv(ic.cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(ic.cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) {
      if (strict) return false;
      out += char16_t(0x30FB);
      // Only one byte is skipped after a failure, so the byte behind a bad lead byte gets its own
      // chance to be decoded.
      i += 1;
      continue;
    }
    for (char* q = buf; q + 1 < op; q += 2) out += char16_t(BYTE(q[0]) | (BYTE(q[1]) << 8));
    i += len;
  }
  return true;
}

// Encodes one code point to 932; false when it has no 932 form.
bool encode_932_one(Iconv& ic, char32_t u, std::string& out) {
  if (u < 0x80) {
    out += char(u);
    return true;
  }
  // Lays out the code point as UTF-32LE by hand, lowest byte first, to match the name given to
  // iconv_open in encode whatever the host's byte order.
  char in[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
  char buf[8];
  char* ip = in;
  size_t il = 4;
  char* op = buf;
  size_t ol = sizeof buf;
  iconv(ic.cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(ic.cd, &ip, &il, &op, &ol) == size_t(-1)) return false;
  out.append(buf, size_t(op - buf));
  return true;
}

// Bytes -> UTF-16 in the given code page.
bool decode(UINT cp, const unsigned char* s, size_t n, std::u16string& out, bool strict) {
  // strict matters only for 932 and UTF-8, since every byte has a meaning in the 1252 table. On
  // false, out may already hold the text decoded so far.
  switch (cp) {
    case 1252:
      for (size_t i = 0; i < n; ++i) out += from_1252(s[i]);
      return true;
    case 850:
    case 437:  // OEM pages are treated like the ANSI page of the same machine
      for (size_t i = 0; i < n; ++i) out += from_1252(s[i]);
      return true;
    case 932:
      return decode_932(s, n, out, strict);
    case CP_UTF8:
      for (size_t i = 0; i < n;) {
        char32_t u;
        bool ok;
        i += utf8_decode(s + i, n - i, &u, &ok);
        if (!ok && strict) return false;
        utf16_push(u, out);
      }
      return true;
    default:
      return false;
  }
}

// UTF-16 -> bytes; unmappable characters become the default character.
bool encode(UINT cp, const char16_t* s, size_t n, std::string& out, char def, BOOL* used_default) {
  // Surrogate pairs are joined first, so an unmappable character outside the basic plane yields
  // one default character and not two. A lone surrogate becomes U+FFFD, which 1252 in turn
  // replaces with the default character.
  std::vector<char32_t> cps;
  for (size_t i = 0; i < n; ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    cps.push_back(u);
  }
  switch (cp) {
    case 1252:
    case 850:
    case 437:
      for (char32_t u : cps) {
        int b = to_1252(u);
        if (b < 0) {
          out += def;
          if (used_default) *used_default = TRUE;
        } else {
          out += char(b);
        }
      }
      return true;
    case 932: {
      Iconv ic("CP932", "UTF-32LE");
      if (!ic.ok()) return false;
      for (char32_t u : cps)
        if (!encode_932_one(ic, u, out)) {
          out += def;
          if (used_default) *used_default = TRUE;
        }
      return true;
    }
    case CP_UTF8:
      for (char32_t u : cps) utf8_encode(u, out);
      return true;
    default:
      return false;
  }
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len) {
  if (!src || dst_len < 0 || (dst_len > 0 && !dst)) return 0;
  // A negative length means a zero-ended string and includes the terminator: "Hi" with -1 converts
  // 3 bytes. With an explicit length no terminator is added.
  size_t n = src_len < 0 ? std::strlen(src) + 1 : size_t(src_len);
  std::u16string wide;
  if (!decode(resolve(code_page), reinterpret_cast<const unsigned char*>(src), n, wide,
              (flags & MB_ERR_INVALID_CHARS) != 0))
    return 0;
  // A destination length of 0 asks for the needed size, in UTF-16 units; dst may be null then.
  if (dst_len == 0) return int(wide.size());
  // A buffer that is too small gets nothing written, not a truncated text.
  if (wide.size() > size_t(dst_len)) return 0;
  std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
  return int(wide.size());
}

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                        LPCSTR default_char, BOOL* used_default) {
  if (!src || dst_len < 0 || (dst_len > 0 && !dst)) return 0;
  size_t n = 0;
  if (src_len < 0) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = size_t(src_len);
  }
  // Must be cleared before encode runs, which only ever sets it to TRUE.
  if (used_default) *used_default = FALSE;
  std::string bytes;
  // Only the first byte of default_char is used; a null or empty string falls back to '?'.
  char def = default_char && *default_char ? *default_char : '?';
  if (!encode(resolve(code_page), src, n, bytes, def, used_default)) return 0;
  if (dst_len == 0) return int(bytes.size());
  if (bytes.size() > size_t(dst_len)) return 0;
  std::memcpy(dst, bytes.data(), bytes.size());
  return int(bytes.size());
}

std::string text_to_utf8(std::string_view ansi) {
  std::u16string wide;
  // Goes through UTF-16 and is not strict, so invalid bytes are replaced instead of ending the
  // conversion. The length comes from the view, so embedded zero bytes are kept.
  decode(GetACP(), reinterpret_cast<const unsigned char*>(ansi.data()), ansi.size(), wide, false);
  std::string out;
  encode(CP_UTF8, wide.data(), wide.size(), out, '?', nullptr);
  return out;
}

std::string text_from_utf8(std::string_view utf8) {
  std::u16string wide;
  decode(CP_UTF8, reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), wide, false);
  std::string out;
  // Characters that the active code page lacks come out as '?', so a round trip through this
  // function can lose text.
  encode(GetACP(), wide.data(), wide.size(), out, '?', nullptr);
  return out;
}
