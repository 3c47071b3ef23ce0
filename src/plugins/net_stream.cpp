// The internet stream: a read-only stream over a download in progress, which media elements and
// asset plug-ins read while the data arrives. The service writes into a handle stream; reads
// wait (by the real clock, letting the service work) until the bytes they want have come.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/netprof.h"
#include "foundation/utils.h"
#include "plugins/host.h"
#include "plugins/net.h"
#include "ui/cursors.h"

namespace plux {

namespace {

// Declared ahead because InetStreamData holds a pointer to it; its body comes after the callbacks
// it forwards to.
struct StatusRelay;

// The bytes live in one of two places: in the handle stream behind control while a transfer is
// held, and in data once finish has taken the buffer over. inet_stream_init fills the struct with
// zero bytes, so a null pointer means "not there" throughout, and url is a pointer to a string for
// the same reason.
struct InetStreamData {
  int32_t access;
  int32_t second;
  uint8_t open;
  uint32_t position;
  // Stored by su_set_lookahead and handed back by in_lookahead; the waiting and reading code does
  // not use it.
  int32_t lookahead;
  std::string* url;
  int32_t timeout;
  MemHandle data;
  VuxStream* adapter;
  VuxHandleStreamControl* control;
  VuxInternetService* service;
  VuxInternetServiceWork* work;
  // Makes start() begin again instead of keeping the old result, even when the transfer later
  // ended with status 0.
  uint8_t timed_out;
  // last is the time from which wait_for measures its timeout.
  uint32_t start, last;
  int32_t status;
  uint8_t done;
  // Negative while the size is unknown; wait_for never counts a request as met in that state.
  int32_t total;
  int32_t bytes;
  StatusRelay* relay;
};

// Every interface of the stream leads back through its host object to the same instance data, so
// the stream, set-up, status and information calls all see one state.
InetStreamData* sd(void* iface) { return host_class_data<InetStreamData>(host_object_of(iface)->owner); }

// Clears the caller's pointer as well, so that releasing the same field again does nothing and
// tests such as `if (d->service)` stay true to what is held.
template <class T>
void release(T*& p) {
  if (p) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(p));
  p = nullptr;
}

// ---- the status callbacks --------------------------------------------------------------------------

void on_started(InetStreamData* d, int32_t status) {
  d->done = 0;
  d->status = status;
  d->start = d->last = net_ticks();
  d->bytes = 0;
  netprof_end(kNetprofUrlConnect, d, 1);
  netprof_begin(kNetprofUrlTransfer, d);
}
// Only marks the end. The service and the handle stream are still held here; wait_for sees done
// and calls finish after the callback has returned.
void on_finished(InetStreamData* d, int32_t status) {
  d->done = 1;
  d->status = status;
  d->last = net_ticks();
  netprof_end(kNetprofUrlTransfer, d, 0);
}
void on_progress(InetStreamData* d, int32_t status, int32_t total, int32_t bytes) {
  d->status = status;
  d->total = total;
  // The callback gives the bytes of this step and not a running sum: steps of 300 and 200 leave
  // 500 here.
  d->bytes += bytes;
  // A progress call without bytes does not push the timeout back.
  if (bytes != 0) d->last = net_ticks();
  netprof_progress(kNetprofUrlTransfer, d, bytes);
}

// The service holds this small object rather than the stream itself, so that a stream released
// while its transfer runs is not kept alive by the service.
struct StatusRelay {
  // Must stay the first field, since the relay is passed to the service cast to VuxNetStatus,
  // whose callbacks are found through it.
  const VuxNetStatusOps* ops;
  int32_t refs;
  // Null once the stream has let go; the callbacks then do nothing and still return VUX_OK.
  InetStreamData* target;
};
StatusRelay* relay_of(VuxNetStatus* s) { return reinterpret_cast<StatusRelay*>(s); }
VuxResult relay_query(VuxUnknown* self, const VuxGuid* iid, void** out) {
  const VuxGuid status = VUX_IID_INTERNET_STREAM_STATUS;
  const VuxGuid unknown = VUX_IID_UNKNOWN;
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!iid || (!guid_equal(*iid, status) && !guid_equal(*iid, unknown))) return VUX_E_NO_INTERFACE;
  // The caller gets its own reference and has to release it.
  ++reinterpret_cast<StatusRelay*>(self)->refs;
  *out = self;
  return VUX_OK;
}
uint32_t relay_addref(VuxUnknown* self) { return static_cast<uint32_t>(++reinterpret_cast<StatusRelay*>(self)->refs); }
// The last release deletes the relay, so r must not be touched after that; the count is copied to
// left beforehand.
uint32_t relay_release(VuxUnknown* self) {
  auto* r = reinterpret_cast<StatusRelay*>(self);
  const int32_t left = --r->refs;
  if (left <= 0) delete r;
  return static_cast<uint32_t>(left < 0 ? 0 : left);
}
VuxResult relay_started(VuxNetStatus* self, int32_t status, VuxStream*) {
  if (InetStreamData* d = relay_of(self)->target) on_started(d, status);
  return VUX_OK;
}
VuxResult relay_finished(VuxNetStatus* self, int32_t status, VuxStream*) {
  if (InetStreamData* d = relay_of(self)->target) on_finished(d, status);
  return VUX_OK;
}
VuxResult relay_progress(VuxNetStatus* self, int32_t status, VuxStream*, int32_t, int32_t total, int32_t, int32_t n) {
  if (InetStreamData* d = relay_of(self)->target) on_progress(d, status, total, n);
  return VUX_OK;
}
VuxResult relay_status(VuxNetStatus* self, int32_t status, int32_t) {
  if (InetStreamData* d = relay_of(self)->target) d->status = status;
  return VUX_OK;
}
constexpr VuxNetStatusOps kRelayOps = {relay_query,    relay_addref,   relay_release, relay_started,
                                       relay_finished, relay_progress, relay_status};

// The same callbacks on the stream's own status interface.
VuxResult st_started(VuxNetStatus* self, int32_t status, VuxStream*) {
  on_started(sd(self), status);
  return VUX_OK;
}
VuxResult st_finished(VuxNetStatus* self, int32_t status, VuxStream*) {
  on_finished(sd(self), status);
  return VUX_OK;
}
VuxResult st_progress(VuxNetStatus* self, int32_t status, VuxStream*, int32_t, int32_t total, int32_t, int32_t n) {
  on_progress(sd(self), status, total, n);
  return VUX_OK;
}
VuxResult st_status(VuxNetStatus* self, int32_t status, int32_t) {
  sd(self)->status = status;
  return VUX_OK;
}
constexpr VuxNetStatusOps kStatusOps = {HOST_COMMON_OPS(VuxNetStatus), st_started, st_finished, st_progress,
                                        st_status};

// ---- start, finish, wait ---------------------------------------------------------------------------

void drop_relay(InetStreamData* d) {
  if (!d->relay) return;
  d->relay->target = nullptr;
  relay_release(reinterpret_cast<VuxUnknown*>(d->relay));
  d->relay = nullptr;
}

// Lets go of the transfer without keeping its bytes: a buffer still in the handle stream is not
// moved to data, and a block already in data is left alone. finish is the variant that keeps them.
void release_transfer(InetStreamData* d) {
  release(d->work);
  release(d->adapter);
  release(d->control);
  release(d->service);
  drop_relay(d);
}

// Ends the transfer and keeps what has arrived, complete or not, by moving the buffer from the
// handle stream to data. With no transfer held it changes nothing and returns VUX_OK.
VuxResult finish(InetStreamData* d) {
  if (d->service && !d->done) {
    netprof_end(kNetprofUrlConnect, d, 0);
    netprof_end(kNetprofUrlTransfer, d, 0);
    // The relay is still attached here, so callbacks made during Stop or the DoWork round after it
    // reach d; it is dropped only at the end.
    d->service->ops->Stop(d->service, VUX_E_IO);
    if (d->work) d->work->ops->DoWork(d->work);
  }
  release(d->work);
  release(d->adapter);
  VuxResult r = VUX_OK;
  if (d->control) {
    VuxHandle h = 0;
    uint32_t n = 0;
    r = d->control->ops->TakeBuffer(d->control, &h, &n);
    if (r == VUX_OK) {
      // A block from an earlier transfer is freed before its handle is overwritten. From here on
      // data belongs to the stream, and bytes is the size the handle stream reported instead of
      // the sum of the progress steps.
      if (d->data) mem_free_handle(d->data);
      d->data = handle_of(h);
      d->bytes = static_cast<int32_t>(n);
    }
  }
  release(d->control);
  release(d->service);
  drop_relay(d);
  return r;
}

// Sets up service, handle stream and relay, then starts the download and returns without waiting
// for data. Any failure after the service was created goes through release_transfer, so no
// half-built transfer stays behind.
VuxResult start(InetStreamData* d) {
  if (d->service) {
    // A transfer that ended well is kept as it is; one that is running, failed or timed out is
    // closed by finish and begun anew.
    if (d->done && d->status == 0 && !d->timed_out) return VUX_OK;
    finish(d);
  }
  d->timed_out = 0;
  d->status = 0;
  void* p = nullptr;
  void* q = nullptr;
  Session* s = vux_host_session();
  VuxResult r = plugin_create_instance(s, VUX_CLSID_INTERNET_SERVICE, VUX_IID_INTERNET_SERVICE, &p);
  if (r != VUX_OK || !p) return r != VUX_OK ? r : VUX_E_NO_CLASS;
  d->service = static_cast<VuxInternetService*>(p);
  const VuxGuid work_iid = VUX_IID_INTERNET_SERVICE_WORK;
  // The work interface is optional: when the query fails, work stays null, which finish and
  // in_read_ahead test for.
  if (VUX_QUERY(reinterpret_cast<VuxUnknown*>(d->service), &work_iid, &q) == VUX_OK)
    d->work = static_cast<VuxInternetServiceWork*>(q);
  r = vux_create_with(VUX_CLSID_HANDLE_STREAM, VUX_IID_HANDLE_STREAM_CONTROL, &p, VUX_IID_HANDLE_STREAM_ADAPTER, &q);
  if (r == VUX_OK) {
    d->control = static_cast<VuxHandleStreamControl*>(p);
    d->adapter = static_cast<VuxStream*>(q);
    MemHandle block = mem_alloc_handle(512, kMemMoveZero);
    if (!block) {
      r = VUX_E_NO_MEMORY;
    } else if ((r = d->control->ops->SetBuffer(d->control, 0, 1, handle_value(block), 0, 1024)) != VUX_OK) {
      // The handle stream did not take the block, so it is still ours to free.
      mem_free_handle(block);
    }
  }
  if (r == VUX_OK && (!d->url || d->url->empty())) r = VUX_E_IO;
  if (r == VUX_OK) {
    // The count of 1 is the stream's own reference, given back by drop_relay.
    d->relay = new (std::nothrow) StatusRelay{&kRelayOps, 1, d};
    if (!d->relay) r = VUX_E_NO_MEMORY;
  }
  if (r == VUX_OK) {
    // All of this is set before Start, so that callbacks arriving during that call are not
    // overwritten. The timeout therefore runs from here until on_started or the first bytes move
    // last.
    d->last = net_ticks();
    d->done = 0;
    d->bytes = 0;
    d->total = -1;
    netprof_begin(kNetprofUrlConnect, d);
    r = d->service->ops->Start(d->service, d->url->c_str(), d->adapter, reinterpret_cast<VuxNetStatus*>(d->relay));
    if (r != VUX_OK) netprof_end(kNetprofUrlConnect, d, 0);
  }
  if (r != VUX_OK) release_transfer(d);  // the buffer goes with the handle stream
  return r;
}

// Waits until the first count bytes of the whole download are there; count is measured from the
// beginning of the data, not from position. A count of 0 waits just until the total is known. May
// call finish, which moves the bytes from the handle stream to data.
VuxResult wait_for(InetStreamData* d, uint32_t count) {
  VuxResult r = VUX_OK;
  bool first = true;
  uint16_t previous_cursor = 0;
  int32_t seen = d->bytes;
  while (!d->done && r == VUX_OK) {
    if (d->total >= 0 && static_cast<uint32_t>(d->bytes) >= count) break;
    if (!d->service) {
      r = VUX_E_IO;
      break;
    }
    // A true result ends the wait: the transfer is stopped and the caller gets VUX_E_IO.
    if (net_wait_round(d->work)) {
      d->service->ops->Stop(d->service, VUX_E_IO);
      r = VUX_E_IO;
      break;
    }
    // More was asked than the download will ever hold, for example 6000 bytes of a total of 5000,
    // so there is no point in waiting for the rest.
    if (d->total >= 0 && static_cast<uint32_t>(d->total) < count) {
      r = VUX_E_END_OF_FILE;
      break;
    }
    // The cursor changes only after a first round, so a request already met on entry leaves it
    // untouched; first also tells the end of the function whether there is a cursor to put back.
    if (first) {
      first = false;
      previous_cursor = set_cursor_by_id(5);
      wait_cursor_begin();
    }
    if (d->bytes > seen) {
      seen = d->bytes;
      wait_cursor_tick();
    }
    // Measured from the last arrival and not from the start, so a slow download that keeps
    // delivering may take longer than timeout in all.
    if (net_ticks() - d->last >= static_cast<uint32_t>(d->timeout)) {
      d->timed_out = 1;
      r = VUX_E_IO;
    }
  }
  // The loop also ends with VUX_OK when the transfer is done but too short. With 500 bytes come
  // and 800 wanted, the transfer's own status is returned, or VUX_E_IO if that is 0.
  if (r == VUX_OK && (d->total < 0 || static_cast<uint32_t>(d->bytes) < count))
    r = d->status ? static_cast<VuxResult>(d->status) : VUX_E_IO;
  if (!first) {
    wait_cursor_end();
    set_cursor_by_id(previous_cursor);
  }
  // The transfer is over, so the buffer is taken over now. An earlier error wins over the result
  // of finish.
  if (d->done && d->service) {
    const VuxResult f = finish(d);
    if (r == VUX_OK) r = f;
  }
  return r;
}

// Locks the bytes wherever they are at the moment. unlock_data chooses the place afresh, so the
// lock must be undone before finish moves the buffer, or the unlock would go to the wrong holder.
VuxResult lock_data(InetStreamData* d, void** address) {
  if (address) *address = nullptr;
  if (d->control) return d->control->ops->LockBuffer(d->control, address);
  if (!d->data) return VUX_E_STREAM_PARAM;
  void* a = GlobalLock(d->data);
  if (address) *address = a;
  return a ? VUX_OK : VUX_E_IO;
}
void unlock_data(InetStreamData* d) {
  if (d->control)
    d->control->ops->UnlockBuffer(d->control);
  else if (d->data)
    GlobalUnlock(d->data);
}

// ---- the stream interface ----------------------------------------------------------------------------

VuxResult is_open(VuxStream* self, int32_t access, int32_t second) {
  InetStreamData* d = sd(self);
  if (d->open) return VUX_E_STREAM_OPEN;
  if (!d->url || d->url->empty()) return VUX_E_IO;
  // Stored before the check, so is_params also reports the values of a refused open.
  d->access = access;
  d->second = second;
  if (access != 0) return VUX_E_ACCESS;
  if (!d->done && !d->service) {
    if (VuxResult r = start(d)) return r;
  }
  d->open = 1;
  d->position = 0;
  return VUX_OK;
}

// Leaves the transfer running and the data in place; su_take requires this state.
VuxResult is_close(VuxStream* self) {
  InetStreamData* d = sd(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  d->open = 0;
  return VUX_OK;
}

// May block until the service tells the total. An error from the wait is ignored if the total
// became known all the same.
VuxResult is_get_size(VuxStream* self, uint32_t* out) {
  InetStreamData* d = sd(self);
  if (!out) return VUX_E_STREAM_PARAM;
  if (!d->open) return VUX_E_STREAM_CLOSED;
  *out = 0;
  if (d->total < 0) {
    const VuxResult r = wait_for(d, 0);
    if (d->total < 0) return r ? r : VUX_E_IO;
  }
  *out = static_cast<uint32_t>(d->total);
  return VUX_OK;
}

// Reads at position and waits for the bytes if needed, cutting the request at the end of the data
// and, after a failed wait, at what has come. With position 400, size 1000 and count 800, n is
// 600; if the wait fails with 700 bytes there, n becomes 300.
VuxResult is_read(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  InetStreamData* d = sd(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  uint32_t size = 0;
  uint32_t n = 0;
  if (is_get_size(self, &size) == VUX_OK) {
    n = d->position < size ? std::min(count, size - d->position) : 0;
    if (n && wait_for(d, d->position + n) != VUX_OK)
      n = d->bytes > static_cast<int32_t>(d->position) ? std::min<uint32_t>(n, d->bytes - d->position) : 0;
  }
  if (n) {
    void* a = nullptr;
    if (lock_data(d, &a) != VUX_OK || !a) {
      unlock_data(d);
      return VUX_E_IO;
    }
    // A null buffer skips the copy but still moves position on.
    if (buffer) std::memcpy(buffer, static_cast<const uint8_t*>(a) + d->position, n);
    unlock_data(d);
    d->position += n;
  }
  // With done given, a short read succeeds and only an empty one is the end of the file, a count
  // of 0 included. Without it the caller cannot see a short read, so anything less than count is
  // reported as the end.
  if (done) {
    *done = n;
    return n ? VUX_OK : VUX_E_END_OF_FILE;
  }
  return n == count ? VUX_OK : VUX_E_END_OF_FILE;
}

// A full read, waiting included, after which the position is put back.
VuxResult is_peek(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  InetStreamData* d = sd(self);
  const uint32_t at = d->position;
  const VuxResult r = is_read(self, buffer, count, done);
  d->position = at;
  return r;
}
VuxResult is_write(VuxStream*, const void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return VUX_E_ACCESS;
}
VuxResult is_get_position(VuxStream* self, uint32_t* out) {
  InetStreamData* d = sd(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (out) *out = d->position;
  return VUX_OK;
}
VuxResult is_set_position(VuxStream* self, uint32_t p) {
  InetStreamData* d = sd(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  uint32_t size = 0;
  // The end itself is allowed: with a size of 1000, position 1000 is accepted and 1001 refused.
  // Asking for the size can wait, as in is_get_size.
  if (is_get_size(self, &size) != VUX_OK || p > size) return VUX_E_SEEK_RANGE;
  d->position = p;
  return VUX_OK;
}
VuxResult is_flush(VuxStream*) { return VUX_OK; }
VuxResult is_params(VuxStream* self, int32_t* access, int32_t* second) {
  InetStreamData* d = sd(self);
  if (access) *access = d->access;
  if (second) *second = d->second;
  return VUX_OK;
}
constexpr VuxStreamOps kStreamOps = {HOST_COMMON_OPS(VuxStream), is_open,         is_close,
                                     is_read,                    is_peek,         is_write,
                                     is_get_position,            is_set_position, is_get_size,
                                     is_flush,                   is_params};

// ---- the set-up interface ------------------------------------------------------------------------------

InetStreamData* su(VuxInternetStreamSetup* s) { return sd(s); }
VuxResult su_get_url(VuxInternetStreamSetup* self, VuxHandle* out) {
  InetStreamData* d = su(self);
  if (out) *out = 0;
  // A missing URL is not an error; the caller gets VUX_OK and a zero handle.
  if (!d->url || d->url->empty() || !out) return VUX_OK;
  MemHandle h = mem_handle_from_bytes(d->url->c_str(), static_cast<uint32_t>(d->url->size() + 1));
  if (!h) return VUX_E_NO_MEMORY;
  *out = handle_value(h);
  return VUX_OK;
}
VuxResult su_set_url(VuxInternetStreamSetup* self, const char* url) {
  InetStreamData* d = su(self);
  // The copy is made before the old string is deleted, so running out of memory leaves the former
  // URL in place. A null url is stored as empty, which is_open and start refuse.
  auto* copy = new (std::nothrow) std::string(url ? url : "");
  if (!copy) return VUX_E_NO_MEMORY;
  delete d->url;
  d->url = copy;
  return VUX_OK;
}
VuxResult su_set_lookahead(VuxInternetStreamSetup* self, int32_t bytes) {
  su(self)->lookahead = bytes;
  return VUX_OK;
}
// Needs a good end, bytes still held, and exactly as many of them as the total; a total that
// stayed at -1 never matches.
int32_t su_complete(VuxInternetStreamSetup* self) {
  InetStreamData* d = su(self);
  return d->done && d->status == 0 && (d->data || d->control) && d->bytes == d->total ? 1 : 0;
}
VuxResult su_start(VuxInternetStreamSetup* self) { return start(su(self)); }
VuxResult su_finish(VuxInternetStreamSetup* self) { return finish(su(self)); }
VuxResult su_status(VuxInternetStreamSetup* self, int32_t* bytes) {
  InetStreamData* d = su(self);
  if (bytes) *bytes = d->bytes;
  return static_cast<VuxResult>(d->status);
}
VuxResult su_wait(VuxInternetStreamSetup* self, uint32_t count) { return wait_for(su(self), count); }
VuxResult su_lock(VuxInternetStreamSetup* self, void** address) { return lock_data(su(self), address); }
VuxResult su_unlock(VuxInternetStreamSetup* self) {
  unlock_data(su(self));
  return VUX_OK;
}
// Hands the finished data to the caller, who then owns the handle. The stream must be closed and
// the download complete.
VuxResult su_take(VuxInternetStreamSetup* self, VuxHandle* handle, uint32_t* size) {
  InetStreamData* d = su(self);
  if (!handle || !size) return VUX_E_STREAM_PARAM;
  *handle = 0;
  *size = 0;
  if (d->open || !su_complete(self)) return VUX_E_IO;
  if (d->control) {
    if (d->control->ops->TakeBuffer(d->control, handle, size) != VUX_OK) return VUX_E_IO;
  } else {
    *handle = handle_value(d->data);
    *size = static_cast<uint32_t>(d->bytes);
    // Forgotten here so that neither finish nor inet_stream_term frees the caller's block; a
    // second take then fails in su_complete.
    d->data = MemHandle();
  }
  return VUX_OK;
}
constexpr VuxInternetStreamSetupOps kSetupOps = {HOST_COMMON_OPS(VuxInternetStreamSetup),
                                                 su_get_url,
                                                 su_set_url,
                                                 su_set_lookahead,
                                                 su_complete,
                                                 su_start,
                                                 su_finish,
                                                 su_status,
                                                 su_wait,
                                                 su_lock,
                                                 su_unlock,
                                                 su_take};

// ---- the information interface --------------------------------------------------------------------------

int32_t in_available(VuxPieceStreamInfo* self, uint32_t count) {
  InetStreamData* d = sd(self);
  // A finished or failed transfer counts as available, since waiting would bring nothing more and
  // the read itself reports the outcome.
  if (d->status != 0 || d->done) return 1;
  // More than count bytes must lie beyond position: at position 100 with 300 bytes come, a count
  // of 200 gives 0, and 301 bytes give 1. The test against position comes first because the
  // subtraction is unsigned.
  return d->bytes > 0 && static_cast<uint32_t>(d->bytes) > d->position &&
                 static_cast<uint32_t>(d->bytes) - d->position > count
             ? 1
             : 0;
}
int32_t in_lookahead(VuxPieceStreamInfo* self) { return sd(self)->lookahead; }
VuxResult in_read_ahead(VuxPieceStreamInfo* self) {
  InetStreamData* d = sd(self);
  if (d->work) d->work->ops->DoWork(d->work);
  return VUX_OK;
}
constexpr VuxPieceStreamInfoOps kInfoOps = {HOST_COMMON_OPS(VuxPieceStreamInfo), in_available, in_lookahead,
                                            in_read_ahead};

}  // namespace

uint32_t inet_stream_data_size() { return sizeof(InetStreamData); }
VuxResult inet_stream_init(VuxClassInstance* inst) {
  InetStreamData* d = host_class_data<InetStreamData>(inst);
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->second = 2;
  d->timeout = 10000;
  d->total = -1;
  return VUX_OK;
}
// Stops a running transfer and frees everything, without the buffer hand-over that finish does.
// release_transfer also detaches the relay, so a service that outlives the stream no longer
// reaches this memory.
void inet_stream_term(VuxClassInstance* inst) {
  InetStreamData* d = host_class_data<InetStreamData>(inst);
  if (d->service && !d->done) {
    netprof_end(kNetprofUrlConnect, d, 0);
    netprof_end(kNetprofUrlTransfer, d, 0);
    d->service->ops->Stop(d->service, VUX_E_IO);
  }
  release_transfer(d);
  if (d->data) mem_free_handle(d->data);
  delete d->url;
  std::memset(static_cast<void*>(d), 0, sizeof *d);
}
const void* inet_stream_ops() { return &kStreamOps; }
const void* inet_stream_setup_ops() { return &kSetupOps; }
const void* inet_stream_status_ops() { return &kStatusOps; }
const void* inet_stream_info_ops() { return &kInfoOps; }

}  // namespace plux
