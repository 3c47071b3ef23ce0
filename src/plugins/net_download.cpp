// Internet access (see net.h): the download callback class, the waiting fetch of a URL and the
// downloaded-file list.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "foundation/netprof.h"
#include "foundation/services.h"
#include "foundation/timedtask.h"
#include "foundation/utils.h"
#include "platform/win32/system.h"
#include "plugins/host.h"
#include "plugins/net.h"
#include "storage/files/url.h"
#include "storage/records/recopen.h"
#include "ui/cursors.h"

namespace plux {

// Fetches a URL into memory while timed tasks and the screen go on, and keeps fetched documents in
// a list for reuse. net_fetch_url starts the internet service with a stream to fill and a callback
// object; the service reports to that object, and the fetch loop polls it between short wait
// rounds. The object's status and wait interfaces share one NetDownloadData, which is how reports
// reach the poll. net_fetch_cached asks the list first and otherwise fetches and adds. The list
// keeps its bytes as records in a slot file, so net_init has to succeed before anything can be
// added.
uint32_t net_ticks() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

int32_t g_idle_limit = 30000;
constexpr int32_t kNetErrArgs = 8004;
constexpr int32_t kNetErrNoMemory = 8;
constexpr int32_t kNetErrFailed = 2;
constexpr int32_t kNetErrList = 8006;
constexpr int kNetSlot = 22;
constexpr uint32_t kNetFileKind = 19;
constexpr uint16_t kWaitCursor = 5;

// ---- the download callback object ----------------------------------------------------------------

struct NetDownloadData {
  int32_t status;
  // Set by nd_finished and cleared only by net_download_init, so an object serves a single fetch.
  uint8_t done;
  int32_t timeout;  // ms of inactivity before the wait reports a time-out; 0: none
  uint32_t last;    // real-clock ms of the last activity
  // Running sum of the chunk sizes passed to nd_progress, whereas total is simply the last value
  // reported.
  int32_t bytes;
  int32_t total;
};

NetDownloadData* ddata(void* iface) { return host_class_data<NetDownloadData>(host_object_of(iface)->owner); }

VuxResult nd_started(VuxNetStatus* self, int32_t status, VuxStream*) {
  NetDownloadData* d = ddata(self);
  d->status = status;
  d->last = net_ticks();
  return VUX_OK;
}
VuxResult nd_finished(VuxNetStatus* self, int32_t status, VuxStream*) {
  NetDownloadData* d = ddata(self);
  d->status = status;
  d->last = net_ticks();
  d->done = 1;
  return VUX_OK;
}
// The unsigned subtraction stays right when the clock wraps: last 4294967290 and now 10 give 16
// ms.
bool nd_timed_out(const NetDownloadData* d) {
  return d->timeout > 0 && net_ticks() - d->last >= static_cast<uint32_t>(d->timeout);
}
VuxResult nd_progress(VuxNetStatus* self, int32_t status, VuxStream*, int32_t, int32_t total, int32_t, int32_t bytes) {
  NetDownloadData* d = ddata(self);
  d->status = status;
  d->total = total;
  d->bytes += bytes;
  // Once the limit has passed, late bytes no longer count as activity, so the time-out stays
  // visible to the next poll. A report without bytes does not count either.
  if (bytes != 0 && !nd_timed_out(d)) d->last = net_ticks();
  return VUX_OK;
}
// Leaves the last activity alone, so status reports do not put off the time-out.
VuxResult nd_status(VuxNetStatus* self, int32_t status, int32_t) {
  ddata(self)->status = status;
  return VUX_OK;
}
constexpr VuxNetStatusOps kDownloadStatusOps = {HOST_COMMON_OPS(VuxNetStatus), nd_started, nd_finished, nd_progress,
                                                nd_status};

VuxResult nd_set_timeout(VuxNetDownloadWait* self, int32_t ms) {
  NetDownloadData* d = ddata(self);
  d->timeout = ms;
  // The inactivity count starts afresh, so time spent before this call is not held against the new
  // limit.
  d->last = net_ticks();
  return VUX_OK;
}
// Each result pointer may be null. The time-out is worked out at the moment of the poll, not
// stored.
VuxResult nd_poll(VuxNetDownloadWait* self, int32_t* status, int32_t* bytes, int32_t* total, int32_t* timed_out,
                  int32_t* done) {
  NetDownloadData* d = ddata(self);
  if (status) *status = d->status;
  if (bytes) *bytes = d->bytes;
  if (total) *total = d->total;
  if (timed_out) *timed_out = nd_timed_out(d) ? 1 : 0;
  if (done) *done = d->done;
  return VUX_OK;
}
constexpr VuxNetDownloadWaitOps kDownloadWaitOps = {HOST_COMMON_OPS(VuxNetDownloadWait), nd_set_timeout, nd_poll};

// Accepts null, so the end of net_fetch_url can release everything whichever step failed.
template <class T>
void release(T*& p) {
  if (p) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(p));
  p = nullptr;
}

// The text after the last slash or backslash, cut to the buffer.
void file_name_from_path(const char* path, char* out, int32_t size) {
  if (!out || size <= 0) return;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  // One byte is kept for the NUL: a/b.txt with a size of 4 gives b.t. A path that ends in a slash
  // gives an empty name.
  const size_t n = std::min<size_t>(std::strlen(name), static_cast<size_t>(size - 1));
  std::memcpy(out, name, n);
  out[n] = 0;
}

}  // namespace

void net_set_idle_limit(int32_t ms) { g_idle_limit = ms; }
int32_t net_idle_limit() { return g_idle_limit; }

bool net_wait_round(VuxInternetServiceWork* work) {
  const uint32_t t0 = net_ticks();
  if (work)
    work->ops->DoWork(work);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a service that works by itself
  // The Escape test, which takes the key from the queue, runs only when there was no break.
  const bool cancel = user_break() || escape_key_pending(nullptr);
  // The headless clock follows the real time the round took (nothing moves it on a real screen).
  const uint32_t spent = net_ticks() - t0;
  if (spent) clock_advance_virtual(spent);
  return cancel;
}

// After the cursor change, every path runs to the one exit at the end, which releases the objects
// and restores the cursor; a return in between would skip both. A cancel flag already set on entry
// ends the wait before the first poll.
int32_t net_fetch_url(const char* url, int32_t timeout_ms, MemHandle* data, char* name, int32_t name_size,
                      int32_t* size, int32_t* cancel) {
  if (!url || !size || !cancel) return kNetErrArgs;
  *size = 0;
  if (data) *data = MemHandle();
  if (!*url) return kNetErrFailed;
  // Taken before the service is created, so set-up time counts against the caller's limit.
  const uint32_t start = net_ticks();
  const uint16_t previous_cursor = set_cursor_by_id(kWaitCursor);

  int32_t result = kNetErrFailed;
  VuxInternetService* service = nullptr;
  VuxInternetServiceWork* work = nullptr;
  VuxHandleStreamControl* control = nullptr;
  VuxStream* adapter = nullptr;
  VuxNetDownloadWait* wait = nullptr;
  VuxNetStatus* status_cb = nullptr;
  bool started = false;
  void* p = nullptr;
  void* q = nullptr;
  Session* s = vux_host_session();
  if (plugin_create_instance(s, VUX_CLSID_INTERNET_SERVICE, VUX_IID_INTERNET_SERVICE, &p) == VUX_OK && p) {
    service = static_cast<VuxInternetService*>(p);
    const VuxGuid work_iid = VUX_IID_INTERNET_SERVICE_WORK;
    // Without this interface work stays null, and net_wait_round sleeps instead of driving the
    // service.
    if (VUX_QUERY(reinterpret_cast<VuxUnknown*>(service), &work_iid, &q) == VUX_OK)
      work = static_cast<VuxInternetServiceWork*>(q);
  }
  if (service && vux_create_with(VUX_CLSID_HANDLE_STREAM, VUX_IID_HANDLE_STREAM_CONTROL, &p,
                                 VUX_IID_HANDLE_STREAM_ADAPTER, &q) == VUX_OK) {
    control = static_cast<VuxHandleStreamControl*>(p);
    adapter = static_cast<VuxStream*>(q);
    MemHandle block = mem_alloc_handle(512, kMemMoveZero);
    if (!block) {
      result = kNetErrNoMemory;
    } else if (control->ops->SetBuffer(control, 0, 1, handle_value(block), 0, 1024) != VUX_OK) {
      // The stream did not take the block, so it is freed here; after a successful SetBuffer it is
      // left to the stream until TakeBuffer.
      mem_free_handle(block);
      result = kNetErrNoMemory;
    } else if (vux_create_with(VUX_CLSID_NET_DOWNLOAD_CALLBACK, VUX_IID_NET_DOWNLOAD_WAIT, &p,
                               VUX_IID_NET_DOWNLOAD_STATUS, &q) == VUX_OK) {
      wait = static_cast<VuxNetDownloadWait*>(p);
      status_cb = static_cast<VuxNetStatus*>(q);
      netprof_begin(kNetprofUrlConnect, wait);
      started = service->ops->Start(service, url, adapter, status_cb) == VUX_OK;
    }
  }

  int32_t st = 0, bytes = 0, total = -1, timed_out = 0, done = 0;
  bool failed = !started;
  if (started) {
    // With a caller's limit, 0 turns the callback's inactivity test off. A negative timeout_ms
    // gets no time limit at all.
    wait->ops->SetTimeout(wait, timeout_ms == 0 ? g_idle_limit : 0);
    int32_t seen = 0;
    bool connected = false;
    for (;;) {
      if (*cancel || st != 0) break;
      wait->ops->Poll(wait, &st, &bytes, &total, &timed_out, &done);
      *cancel = timed_out;
      // Profiling gets only the increase: polls of 300 and then 800 bytes report 300 and 500. The
      // first bytes also end the connect phase and open the transfer phase.
      if (bytes > seen) {
        if (!connected) {
          connected = true;
          netprof_end(kNetprofUrlConnect, wait, 1);
          netprof_begin(kNetprofUrlTransfer, wait);
        }
        netprof_progress(kNetprofUrlTransfer, wait, bytes - seen);
        seen = bytes;
        wait_cursor_tick();
      }
      // Tested before the wait round, so a finished transfer does not sit through another one.
      if (done || st != 0) break;
      const bool user = net_wait_round(work);
      if (!data && (bytes > 0 || total > 0)) break;
      if (user) {
        *cancel = 1;
        break;
      }
      if (timeout_ms > 0 && net_ticks() - start > static_cast<uint32_t>(timeout_ms)) {
        *cancel = 1;
        break;
      }
      // Reached when the poll above found the transfer idle for too long; the service has had one
      // more round of work by then.
      if (*cancel && timeout_ms == 0) {
        failed = true;
        break;
      }
      timer_task_run(4);
      presentation_services().flush_transition(0);  // a window transition waiting to be shown
    }
    // Stops the service on each way out of the loop, before the stream and callback it was given
    // are released.
    service->ops->Stop(service, VUX_OK);
    wait_cursor_end();
    netprof_end(kNetprofUrlConnect, wait, 0);
    netprof_end(kNetprofUrlTransfer, wait, 0);
  }

  // With a data handle the transfer must be done, so part of a document is not handed out as the
  // whole. A transfer that ends without a byte fails too.
  if (!failed && !*cancel && st == 0 && bytes > 0 && (done || !data)) {
    if (!data) {
      result = 0;
    } else {
      VuxHandle h = 0;
      uint32_t n = 0;
      if (control->ops->TakeBuffer(control, &h, &n) == VUX_OK && h && n) {
        MemHandle block = handle_of(h);
        // The block may be larger than its content: 700 bytes in a block of 1024 are cut to 700.
        // If shrinking fails the larger block stays, and *size still tells the count.
        if (mem_handle_size(block) > static_cast<uint32_t>(bytes))
          (void)GlobalReAlloc(block, static_cast<SIZE_T>(bytes), GMEM_MOVEABLE);
        *data = block;
        *size = bytes;
        result = 0;
      } else if (h) {
        // A handle that came back without success or without bytes has no taker, so it is freed
        // here.
        mem_free_handle(handle_of(h));
      }
    }
  }
  release(status_cb);
  release(wait);
  release(adapter);
  release(control);
  release(work);
  release(service);
  set_cursor_by_id(previous_cursor);
  if (result == 0 && name) file_name_from_path(url, name, name_size);
  return result;
}

// ---- the downloaded-file list ---------------------------------------------------------------------

namespace {
struct NetList {
  bool made = false;
  std::vector<NetCacheEntry*> entries;  // sorted by key
};
NetList& net_list() {
  static NetList l;
  return l;
}
bool key_less(const NetCacheEntry* a, const NetCacheEntry* b) { return net_url_key(a->url) < net_url_key(b->url); }
// Compares keys from the front of the list. Among equal keys the entry added first is found, as
// the stable sort in net_cache_add keeps their order.
std::vector<NetCacheEntry*>::iterator locate(const std::string& key) {
  auto& v = net_list().entries;
  return std::find_if(v.begin(), v.end(), [&](const NetCacheEntry* e) { return net_url_key(e->url) == key; });
}
}  // namespace

std::string net_url_key(const std::string& url) { return url_key(url); }

namespace {
// The list's in-memory record file in its slot. Start-up makes it before the record tables are
// set up afresh (which empties every slot), so it is made again when it is found gone.
bool list_file_open() {
  if (rec_slot_open(kNetSlot)) return true;
  RecordOpenRequest req;
  req.spec = nullptr;
  req.slot = kNetSlot;
  req.flags = kOpenWritable;
  req.kind = kNetFileKind;
  return rec_file_open(req) == 0;
}
}  // namespace

int32_t net_init() {
  NetList& l = net_list();
  if (l.made) return 1;
  if (!list_file_open()) return 0;
  l.made = true;
  return 1;
}

// Frees what the entry still owns: the block before it was stored, the record afterwards. The
// entry must come from new, and the caller takes it off the list, which is not touched here.
void net_cache_entry_free(NetCacheEntry* e) {
  if (!e) return;
  if (e->data) mem_free_handle(e->data);
  if (e->stored) recref_delete(&e->record);
  delete e;
}

void net_term() {
  NetList& l = net_list();
  // Entries go before the file is closed, since freeing them deletes their records in it.
  for (NetCacheEntry* e : l.entries) net_cache_entry_free(e);
  l.entries.clear();
  if (l.made) rec_file_close(kNetSlot);
  l.made = false;
}

void net_cache_entry_init(NetCacheEntry* e, const char* url, const char* local_name, MemHandle data) {
  e->url = url ? url : "";
  e->local_name = local_name ? local_name : "";
  e->data = data;
  e->created = net_ticks();
  e->reserved = 0;
  e->stored = false;
}

// On 0 the entry belongs to the list; on an error it stays with the caller, who frees it as
// net_cache_store does. Duplicates are not looked for, so callers try net_cache_find first.
int32_t net_cache_add(NetCacheEntry* e) {
  NetList& l = net_list();
  if (!l.made || !e) return kNetErrList;
  // An entry without data is listed unstored, and the next net_cache_find that reaches it drops
  // it.
  if (e->data && !e->stored) {
    if (!list_file_open()) return kNetErrList;
    if (int32_t r = recref_alloc(&e->record, kNetSlot, 0)) return r;
    const uint32_t n = mem_handle_size(e->data);
    if (int32_t r = recref_write(&e->record, e->data, n)) return r;
    e->data = MemHandle();  // the record adopted it
    recref_release(&e->record, 0);
    e->stored = true;
  }
  l.entries.push_back(e);
  std::stable_sort(l.entries.begin(), l.entries.end(), key_less);
  return 0;
}

// The entry in *out remains the list's and is gone once removed or dropped, so callers copy what
// they need.
int32_t net_cache_find(const char* url, NetCacheEntry** out) {
  if (out) *out = nullptr;
  NetList& l = net_list();
  if (!l.made || !url) return kNetErrList;
  auto it = locate(net_url_key(url));
  if (it == l.entries.end()) return kNetErrList;
  NetCacheEntry* e = *it;
  // Loads the record only to prove that it can be had, then lets it go. A size of 0 counts as
  // gone, like a failed load.
  if (e->stored && recref_size(&e->record, 0) > 0) {
    MemHandle h = recref_load(&e->record);
    if (h) {
      recref_release(&e->record, 0);
      if (out) *out = e;
      return 0;
    }
  }
  l.entries.erase(it);
  net_cache_entry_free(e);
  return kNetErrList;
}

// A URL that is null or not listed gives 0, as there is nothing to remove.
int32_t net_cache_remove(const char* url) {
  NetList& l = net_list();
  if (!url) return 0;
  auto it = locate(net_url_key(url));
  if (it == l.entries.end()) return 0;
  NetCacheEntry* e = *it;
  if (e->stored) {
    // The record leaves the cache first; while someone still holds it loaded it cannot, and the
    // entry stays listed so that the holder's copy is not pulled from under it.
    (void)recref_discard(&e->record);
    RecordCacheEntry held{};
    if (rec_cache_get(e->record.id, &held) && held.uses > 0) return kNetErrList;
  }
  l.entries.erase(it);
  net_cache_entry_free(e);
  return 0;
}

int32_t net_cache_count() { return static_cast<int32_t>(net_list().entries.size()); }

int32_t net_fetch_cached(const char* url, MemHandle* data, int32_t* size) {
  if (!url || !data || !size) return kNetErrArgs;
  *data = MemHandle();
  *size = 0;
  NetCacheEntry* e = nullptr;
  if (net_cache_find(url, &e) == 0) {
    MemHandle h = recref_load(&e->record);
    const uint32_t n = recref_size(&e->record, 0);
    // Copied between load and release, so the record is held while its bytes are read.
    MemHandle copy = h && n ? mem_handle_from_bytes(mem_addr(h), n) : MemHandle();
    if (h) recref_release(&e->record, 0);
    if (!copy) return kNetErrNoMemory;
    *data = copy;
    *size = static_cast<int32_t>(n);
    return 0;
  }
  // This flag is not passed on; the caller sees a cancelled fetch only as the result 2.
  int32_t cancel = 0;
  MemHandle got;
  int32_t n = 0;
  const int32_t r = net_fetch_url(url, 0, &got, nullptr, 0, &n, &cancel);
  if (r != 0) return r;
  // The list keeps its own copy; the caller gets the fetched block.
  MemHandle keep = mem_dup_handle(got);
  // Keeping is optional: when the copy or the add fails, the caller still gets the document.
  if (keep) {
    auto* entry = new NetCacheEntry;
    net_cache_entry_init(entry, url, nullptr, keep);
    if (net_cache_add(entry) != 0) net_cache_entry_free(entry);
  }
  *data = got;
  *size = n;
  return 0;
}

int32_t net_cache_copy(const char* url, MemHandle* data, int32_t* size, char* local_name, int32_t name_size) {
  if (data) *data = MemHandle();
  if (size) *size = 0;
  if (local_name && name_size > 0) *local_name = 0;
  NetCacheEntry* e = nullptr;
  if (!data || !size || net_cache_find(url, &e) != 0) return kNetErrList;
  MemHandle h = recref_load(&e->record);
  const uint32_t n = recref_size(&e->record, 0);
  MemHandle copy = h ? mem_handle_from_bytes(mem_addr(h), n) : MemHandle();
  if (h) recref_release(&e->record, 0);
  // A loaded record without a copy means no memory; one that did not load counts as not listed.
  if (!copy) return h ? kNetErrNoMemory : kNetErrList;
  *data = copy;
  *size = static_cast<int32_t>(n);
  if (local_name && name_size > 0) {
    // With a name_size of 8, a name of 10 characters is cut to 7 and the NUL.
    const size_t k = std::min(e->local_name.size(), static_cast<size_t>(name_size - 1));
    std::memcpy(local_name, e->local_name.data(), k);
    local_name[k] = 0;
  }
  return 0;
}

int32_t net_cache_store(const char* url, const char* local_name, const void* data, uint32_t size) {
  if (!url || !*url || (!data && size)) return kNetErrList;
  // A document already listed for the URL stays as it is. The lookup also drops an entry whose
  // record is gone, which makes room for the new one.
  if (net_cache_find(url, nullptr) == 0) return 0;
  MemHandle keep = mem_handle_from_bytes(data, size);
  if (!keep) return kNetErrNoMemory;
  auto* entry = new (std::nothrow) NetCacheEntry;
  if (!entry) {
    mem_free_handle(keep);
    return kNetErrNoMemory;
  }
  net_cache_entry_init(entry, url, local_name, keep);
  const int32_t r = net_cache_add(entry);
  if (r != 0) net_cache_entry_free(entry);
  return r == 0 ? 0 : kNetErrList;
}

// Only the direct fetch can set *cancelled; with cached set it stays 0. The local flag lets
// cancelled be null, although net_fetch_url demands one.
int32_t net_fetch_for_script(const char* url, int cached, MemHandle* data, int32_t* size, int32_t* cancelled) {
  if (cancelled) *cancelled = 0;
  if (cached) return net_fetch_cached(url, data, size);
  int32_t flag = 0;
  const int32_t r = net_fetch_url(url, 0, data, nullptr, 0, size, &flag);
  if (cancelled) *cancelled = flag;
  return r;
}

// ---- class tables ----------------------------------------------------------------------------------
uint32_t net_download_data_size() { return sizeof(NetDownloadData); }
VuxResult net_download_init(VuxClassInstance* inst) {
  NetDownloadData* d = host_class_data<NetDownloadData>(inst);
  *d = NetDownloadData{};
  // Holds until SetTimeout replaces it, which net_fetch_url does before its first poll.
  d->timeout = 10000;
  d->last = net_ticks();
  // Stands for a size not yet known.
  d->total = -1;
  return VUX_OK;
}
const void* net_download_status_ops() { return &kDownloadStatusOps; }
const void* net_download_wait_ops() { return &kDownloadWaitOps; }

}  // namespace plux
