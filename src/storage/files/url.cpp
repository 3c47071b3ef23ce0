// URL tests (see url.h).
#include "storage/files/url.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {
bool ends_scheme_early(char c) { return c == '#' || c == '/' || c == ';' || c == '?'; }
}  // namespace

void url_get_scheme(const char* text, char* buffer, int32_t size) {
  // The buffer is emptied before the text is looked at, so each later early return leaves a
  // terminated, empty scheme.
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!text) return;
  const char* colon = nullptr;
  for (const char* p = text; *p; ++p) {
    if (*p == ':') {
      colon = p;
      break;
    }
    if (ends_scheme_early(*p)) return;
  }
  if (!colon) return;
  int32_t n = 0;
  for (const char* p = text; p < colon && n < size - 1; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Skipped bytes do not count towards `n`, so "java", a tab and "script:x" together give
    // "javascript", and the comparisons in the callers see the joined word.
    if (c < 32 || c >= 127) continue;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
}

bool url_is_file(const char* text) { return text && strncasecmp(text, "file:", 5) == 0; }

bool url_is_absolute(const char* text) {
  if (!text) return false;
  char scheme[32];
  url_get_scheme(text, scheme, sizeof scheme);
  // This comes before the tests on slashes because a javascript text has no host: "javascript:f()"
  // passes here, though "//" does not follow its colon.
  if (strcasecmp(scheme, "javascript") == 0) return true;
  const char* colon = std::strchr(text, ':');
  const char* slash = std::strchr(text, '/');
  // A slash before the colon makes the colon part of a path, as in "docs/a:b".
  if (!colon || (slash && slash < colon)) return false;
  const bool file = url_is_file(text);
  const bool two_slashes = colon[1] == '/' && colon[2] == '/';
  if (!file && !two_slashes) return false;
  // "file:C:\a" has no "//", so its host part starts right after the colon and ends at the "\".
  const char* host = two_slashes ? colon + 3 : colon + 1;
  const char* end = host + std::strcspn(host, "#/;?\\");
  return *end == 0 || *end == '/' || *end == '\\';
}

std::string url_key(const std::string& url) {
  std::string k = url;
  const size_t colon = k.find(':');
  // When none of the three characters occurs the search gives npos, which is never below `colon`,
  // so "mailto:x" goes on to the lower-casing.
  if (colon == std::string::npos || k.find_first_of("/?#") < colon) return k;
  for (size_t i = 0; i < colon; ++i) k[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[i])));
  if (k.compare(colon, 3, "://") != 0) return k;
  const size_t host_start = colon + 3;
  size_t host_end = k.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = k.size();
  // Credentials before an "@" keep their case; the host name loses it.
  const size_t at = host_end > host_start ? k.rfind('@', host_end - 1) : std::string::npos;
  const size_t from = at != std::string::npos && at >= host_start ? at + 1 : host_start;
  for (size_t i = from; i < host_end; ++i) k[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[i])));
  return k;
}

std::string url_masked(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || url.find_first_of("/?#") < colon || url.compare(colon, 3, "://") != 0) return url;
  const size_t host_start = colon + 3;
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  const size_t at = host_end > host_start ? url.rfind('@', host_end - 1) : std::string::npos;
  if (at == std::string::npos || at < host_start) return url;
  return url.substr(0, host_start) + "***" + url.substr(at);
}

bool inet_url_has_scheme(const char* text, int32_t flags) {
  if (!url_is_absolute(text)) return false;
  char scheme[32];
  url_get_scheme(text, scheme, sizeof scheme);
  return ((flags & kUrlHttp) && strcasecmp(scheme, "http") == 0) ||
         ((flags & kUrlFile) && strcasecmp(scheme, "file") == 0) ||
         ((flags & kUrlHttps) && strcasecmp(scheme, "https") == 0) ||
         ((flags & kUrlJavascript) && strcasecmp(scheme, "javascript") == 0);
}
