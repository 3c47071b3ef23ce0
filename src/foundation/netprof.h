// Network profiling: how many bytes (or connections) each kind of network operation moved, and in
// how many milliseconds, over a run; `Bandwidth` and `ResetBandwidth` read and clear the figures,
// and when "NETPROF.on" lies beside the program one line per kind is appended to "NETPROF.txt"
// when the piece quits.
//
// Owns: the kind records (newest first), their running timers (one per operation, keyed by the
// operation's object) and the log path (empty: logging off).
// Promises: timers measure real time (a steady clock), also on the headless backend; a kind that
// was never measured answers 0; a log that cannot be opened loses its line and nothing else.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kNetprofReadFile = 0;      // INET_READ_FILE
inline constexpr int32_t kNetprofUrlTransfer = 1;   // INET_URL_TRANSFER
inline constexpr int32_t kNetprofInetTransfer = 2;  // NETPROF_INET_TRANSFER
inline constexpr int32_t kNetprofUrlConnect = 4;    // INET_URL_CONNECT

// With a folder (its final separator included or not): logging goes to folder "NETPROF.txt" when
// folder "NETPROF.on" exists; without one, the program's folder is looked at. Host paths.
void netprof_init(const char* folder);
void netprof_begin(int32_t kind, const void* key);
void netprof_progress(int32_t kind, const void* key, int32_t amount);
void netprof_end(int32_t kind, const void* key, int32_t amount);
// what 0: the rate (total per second, truncated; 0 without time), 1 the total, 2 the milliseconds.
int32_t netprof_query(int32_t kind, int32_t what);
void netprof_reset(int32_t kind);
// Appends the report's lines to the log (nothing while logging is off).
void netprof_report_now();
// Drops every kind record (a restart).
void netprof_flush();
// The report's line of one kind's figures ("" for a kind that has none).
std::string netprof_line(int32_t kind, int32_t total, int32_t ms);
// The log path in force ("" when off).
const std::string& netprof_log_path();
// Tests: the clock the timers read (null: the steady clock).
void netprof_set_clock(uint32_t (*now_ms)());
