// The small tests that decide whether a text is a Web address and which scheme it has.
#pragma once

#include <cstdint>
#include <string>

// Schemes `inet_url_has_scheme` may allow.
inline constexpr int32_t kUrlHttp = 1;
inline constexpr int32_t kUrlFile = 2;
inline constexpr int32_t kUrlHttps = 4;
inline constexpr int32_t kUrlJavascript = 8;

// The characters before the first ":" (at most size - 1, control characters, 127 and bytes of 128
// and above left out); the empty text when "#", "/", ";", "?" or the end comes first.
void url_get_scheme(const char* text, char* buffer, int32_t size);
// "file:" at the start, ignoring case.
bool url_is_file(const char* text);
// A Web address: a javascript text; or a scheme whose ":" comes before any "/" and that begins
// "file:" or has "//" after its ":", and whose host part ends at the end, at "/" or at "\".
bool url_is_absolute(const char* text);
// The form two URLs of one document share: scheme and host lower-cased, credentials, path and
// query as they stand.
std::string url_key(const std::string& url);
// The address as it may be shown: credentials before the host ("user:password@") become "***@".
std::string url_masked(const std::string& url);
// An absolute address whose scheme (ignoring case) is one of those the flags allow.
bool inet_url_has_scheme(const char* text, int32_t flags);
