// The fatal internal error, the diagnostic log and the texts of error codes.
//
// Owns: `internal_error` and the one exception type it throws, `log_append` with its re-entry
// guard, and the two code-to-text tables with their 100-byte result buffers.
// Promises:
//  - `internal_error` formats its text (at most 255 characters), logs it as "Internal Error",
//    shows it in a task-modal stop box captioned "Internal Error" and throws `FatalInternalError`;
//    only the program entry catches it (shell/main2_w.cpp), runs the shutdown chain once and ends
//    with exit code 0. Nothing else may catch it;
//  - `log_append` writes only when [Debug] ShowErrors of the settings starts with Y, T or 1
//    (after upper-casing); the log is best-effort: a file that cannot be opened is skipped;
//  - `error_text_for_code` and `own_error_text` return a text that stays valid until the next call
//    of the same function; every code has a text ("unknown error (%d)" for codes in no table).
#pragma once

#include <cstdint>
#include <span>

#include "foundation/format.h"

// Thrown by `internal_error` only; carries the text that was shown.
struct FatalInternalError {
  char text[256];
};

[[noreturn]] void internal_error_args(const char* format, std::span<const FmtArg> args);

template <class... A>
[[noreturn]] void internal_error(const char* format, const A&... args) {
  const std::array<FmtArg, sizeof...(A)> v{FmtArg(args)...};
  internal_error_args(format, std::span<const FmtArg>(v.data(), v.size()));
}

// Appends one entry of the given kind; false when the log is switched off.
bool log_append(const char* kind, const char* text);

const char* error_text_for_code(int32_t code);
const char* own_error_text(int32_t code);

// String-table numbers of the log file name and of the unknown-error text.
inline constexpr int kStrLogFileName = 49;
inline constexpr int kStrUnknownError = 7052;

// ---- hooks for the log's optional lines (set by the subsystems that own the facts) --------------
// Each writes its text into `out` (size bytes) and returns false when there is nothing to write:
// the version text, the open piece's full path, the user records folder's full path.
using LogTextSource = bool (*)(char* out, int size);
struct LogSources {
  LogTextSource version_text;
  LogTextSource piece_path;
  LogTextSource records_path;
};
void log_set_sources(const LogSources& sources);
