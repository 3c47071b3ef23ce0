// The program's own error numbers, shared by every module that reports them. 0 is success;
// system error numbers (2 file not found, 5 access denied, 8 out of memory, 112 disk full, ...)
// pass through unchanged; the program's own codes start at 5000. Each maps to a text of the
// string table (7052 + n for system codes, 7552 + n for the program's own).
#pragma once

#include <cstdint>

inline constexpr int32_t kErrOutOfMemory = 8;
inline constexpr int32_t kErrDiskFull = 112;
inline constexpr int32_t kErrCancelled = 1223;      // the user cancelled; never reported
inline constexpr int32_t kErrDamaged = 5000;        // damaged or foreign file
inline constexpr int32_t kErrFormatOld = 5001;      // format too old
inline constexpr int32_t kErrMissingRecord = 5002;  // a record the caller needs is missing
inline constexpr int32_t kErrTooMany = 5003;        // no free record number / table full
inline constexpr int32_t kErrWrongKind = 5004;      // wrong file kind
inline constexpr int32_t kErrShortRead = 5006;      // short read without a system code
inline constexpr int32_t kErrFormatNew = 5009;      // format newer than this program
inline constexpr int32_t kErrCopyright = 5013;      // file starting with "Copyrigh"
inline constexpr int32_t kErrCompactDir = 5014;     // a compact directory cannot be changed
inline constexpr int32_t kErrNoSuchElement = 8004;  // no such element, or not supported
inline constexpr int32_t kErrOperationFailed = 8006;
