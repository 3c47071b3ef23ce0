// The program's error numbers: one name for each number, shared by every module that reports it.
//
// Result codes: 0 is success; system error numbers (2 file not found, 5 access denied, 8 out of
// memory, 112 disk full, ...) pass through unchanged; the program's own codes start at 5000. Each
// maps to a text of the string table (errors.cpp). Expression errors (1..56) are a vocabulary of
// their own: the compiler and the interpreter report them, with their texts at string 8720 + n;
// the interpreter's internal codes are negative.
//
// Every "damaged" result passes through `err_damaged`, the one place to log or break on a file,
// block or record that does not describe itself.
#pragma once

#include <cstdint>

// ---- system codes ---------------------------------------------------------------------------------
inline constexpr int32_t kErrFileNotFound = 2;      // the file or the part asked for is absent
inline constexpr int32_t kErrAccessDenied = 5;      // also: the file is held by another instance
inline constexpr int32_t kErrOutOfMemory = 8;
inline constexpr int32_t kErrSharing = 32;          // the file is already open elsewhere
inline constexpr int32_t kErrDiskFull = 112;
inline constexpr int32_t kErrNotReady = 1005;       // the volume does not answer
inline constexpr int32_t kErrBadName = 1118;        // no usable path or name
inline constexpr int32_t kErrCancelled = 1223;      // the user cancelled; never reported

// ---- the program's own codes ------------------------------------------------------------------------
inline constexpr int32_t kErrDamaged = 5000;        // damaged or foreign file, block or record
inline constexpr int32_t kErrFormatOld = 5001;      // format too old, wrong module tag, bad saved block
inline constexpr int32_t kErrMissingRecord = 5002;  // a record the caller needs is missing
inline constexpr int32_t kErrTooMany = 5003;        // no free record or block number, table full
inline constexpr int32_t kErrWrongKind = 5004;      // wrong file kind
inline constexpr int32_t kErrShortRead = 5006;      // short read without a system code
inline constexpr int32_t kErrFormatNew = 5009;      // format newer than this program
inline constexpr int32_t kErrCopyright = 5013;      // file starting with "Copyrigh"
inline constexpr int32_t kErrCompactDir = 5014;     // a compact directory cannot be changed
inline constexpr int32_t kErrNoTable = 8003;        // the file-spec manager does not exist
inline constexpr int32_t kErrBadArgument = 8004;    // no such element, a null or unsupported argument
inline constexpr int32_t kErrNotConvertible = 8005; // no converter for a layout (byte order)
inline constexpr int32_t kErrOperationFailed = 8006;
inline constexpr int32_t kErrNoReference = 8010;    // no container reference can be taken

// ---- the interpreter's internal codes -------------------------------------------------------------
inline constexpr int kErrInvalidOp = -1;
inline constexpr int kErrInvalidLiteral = -2;
inline constexpr int kErrInvalidOperator = -3;
inline constexpr int kErrStackUnderflow = -4;
inline constexpr int kErrFlowMoved = -6;  // the flow moved: the evaluation stops, as a success

// ---- expression errors ------------------------------------------------------------------------------
inline constexpr int kExprTooComplex = 10;
inline constexpr int kExprOutOfMemory = 11;
inline constexpr int kExprBadAssignment = 12;
inline constexpr int kExprInternal = 18;
inline constexpr int kExprNoSuchFunction = 21;
inline constexpr int kExprNoSuchVariable = 22;
inline constexpr int kExprNoSuchIcon = 23;
inline constexpr int kExprTitleNotUnique = 26;
inline constexpr int kExprTitleReserved = 28;

// Returns `code` (5000 unless told) for a damaged input found at `where`; the place is kept for
// diagnostics.
[[nodiscard]] int32_t err_damaged(int32_t code = kErrDamaged, const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE());
// How many damaged results were reported, and where the last one was found ("file:line").
uint32_t err_damaged_count();
const char* err_damaged_last();
