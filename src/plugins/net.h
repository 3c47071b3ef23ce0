// Internet access over the internet service: the whole fetch of a URL into memory
// (`net_fetch_url`), the downloaded-file list (an in-memory cache of fetched files kept in the
// memory record file of slot 22), the download callback class and the internet stream class.
//
// Owns: the downloaded-file list, the inactivity limit of fetches.
// Promises:
// - waits go by the real clock, also on the headless backend (whose virtual clock moves along
//   by the real time a wait took), and never block the message loop for more than 25 ms;
// - while a fetch waits, only Escape (or Ctrl+Break) cancels it: other keys stay in the queue;
// - the list tells URLs apart by scheme and host without regard to case, and by path and query
//   exactly;
// - nothing about a transfer is written to any log (network profiling counts bytes only).
#pragma once

#include <q5w/plux.h>

#include <cstdint>
#include <string>

#include "foundation/memhandle.h"
#include "storage/records/recmgr.h"

namespace plux {

// The real clock in milliseconds (wraps at 2^32).
uint32_t net_ticks();

// Fetches the URL. timeout_ms 0: an inactivity limit (30000 ms, see net_set_idle_limit); else a
// limit on the whole fetch. 0 for success (with *data the bytes, the caller's, and *size their
// count; the file-name buffer, when given, gets the URL's last part), 8004 when the URL, the size
// or the cancel flag is missing, 8 when the first buffer cannot be had, else 2; a cancel, a
// time-out and an inactivity time-out end it with 2 and the cancel flag set. Without a data handle
// asked for, the fetch ends with 0 as soon as the first bytes arrive.
int32_t net_fetch_url(const char* url, int32_t timeout_ms, MemHandle* data, char* name, int32_t name_size,
                      int32_t* size, int32_t* cancel);
// The inactivity limit of fetches without a caller's time-out (tests shorten it).
void net_set_idle_limit(int32_t ms);
int32_t net_idle_limit();

// One round of a network wait: lets the service work (null: none), moves the headless clock by
// the real time the round took; true when the user cancelled (Escape taken from the queue, or
// Ctrl+Break).
bool net_wait_round(VuxInternetServiceWork* work);

// ---- the downloaded-file list --------------------------------------------------------------------
struct NetCacheEntry {
  MemHandle data;          // until stored
  std::string url;         // as given
  std::string local_name;  // may be empty
  uint32_t created = 0;
  int32_t reserved = 0;
  RecordRef record;  // set when stored
  bool stored = false;
};
// The list's key of a URL: scheme and host lower-cased, the rest as it stands.
std::string net_url_key(const std::string& url);
// 1 when the list (and its record file in slot 22) was made.
int32_t net_init();
void net_term();
void net_cache_entry_init(NetCacheEntry* e, const char* url, const char* local_name, MemHandle data);
// Takes the entry: 0, 8006 without a list, or the record manager's error.
int32_t net_cache_add(NetCacheEntry* e);
// 0 with *out the entry when the URL's record is there; 8006 otherwise (an entry whose record
// is gone is dropped).
int32_t net_cache_find(const char* url, NetCacheEntry** out);
int32_t net_cache_remove(const char* url);
void net_cache_entry_free(NetCacheEntry* e);
int32_t net_cache_count();
// The document at the URL: from the list when it holds it, else fetched and added. 0 with *data
// (the caller's copy) and *size, else net_fetch_url's result.
int32_t net_fetch_cached(const char* url, MemHandle* data, int32_t* size);

// The entry of a URL copied out (net_cache_data of foundation/services.h): 0 with *data (the
// caller's), *size and the local name; 8006 when not listed (8 without memory).
int32_t net_cache_copy(const char* url, MemHandle* data, int32_t* size, char* local_name, int32_t name_size);
// A new entry holding a copy of the bytes, unless the URL is listed already: 0, 8006 without a
// list, 8 without memory.
int32_t net_cache_store(const char* url, const char* local_name, const void* data, uint32_t size);

// The plug-in services' URL fetch (`net_fetch` of foundation/services.h).
int32_t net_fetch_for_script(const char* url, int cached, MemHandle* data, int32_t* size, int32_t* cancelled);

// ---- built-in classes ------------------------------------------------------------------------------
uint32_t net_download_data_size();
VuxResult net_download_init(VuxClassInstance* inst);
const void* net_download_status_ops();
const void* net_download_wait_ops();
uint32_t inet_stream_data_size();
VuxResult inet_stream_init(VuxClassInstance* inst);
void inet_stream_term(VuxClassInstance* inst);
const void* inet_stream_ops();
const void* inet_stream_setup_ops();
const void* inet_stream_status_ops();
const void* inet_stream_info_ops();

}  // namespace plux
