// The internet service (see internet.h): one libcurl multi handle and one easy handle per
// service object; the bytes go into the stream the caller gave, the news to its status callback.
// libcurl (and what it needs: TLS, Kerberos, LDAP ...) is loaded at the first transfer, so that a
// piece that never goes on the network never maps it.
#include "services/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/file/lazy_library.h"
#include "plugins/host.h"

namespace {

// Used at two points: svc_start hands it to libcurl, which refuses a body whose declared size is
// larger, and on_body checks it against the bytes that really arrive.
uint64_t g_cap = 512ull << 20;

// The libcurl entry points the service calls, named without their "curl_" prefix.
#define Q5W_CURL_ENTRIES(X)                                                                                \
  X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_cleanup) X(multi_init) X(multi_add_handle) \
  X(multi_remove_handle) X(multi_perform) X(multi_info_read) X(multi_timeout) X(multi_poll) X(multi_cleanup)
// Holds nothing but the entry pointers, in list order, because load_curl copies an array of
// addresses straight over it. A field added outside the list would break that layout.
struct Curl {
#define Q5W_CURL_FIELD(name) decltype(&::curl_##name) name;
  Q5W_CURL_ENTRIES(Q5W_CURL_FIELD)
#undef Q5W_CURL_FIELD
};

// libcurl, loaded and started at the first call; null when it cannot be (no transfer starts then).
const Curl* load_curl() {
  static Curl api;
  // Runs once per process, and a failure is remembered too: later calls return null without trying
  // the library again.
  static const bool ok = [] {
    const char* const names[] = {
#define Q5W_CURL_NAME(name) "curl_" #name,
        Q5W_CURL_ENTRIES(Q5W_CURL_NAME)
#undef Q5W_CURL_NAME
    };
    void* got[std::size(names)];
    static_assert(sizeof got == sizeof api, "one pointer per entry");
    std::string why;
    if (!system_library_symbols("libcurl.so.4", names, got, std::size(names), &why)) return false;
    std::memcpy(&api, got, sizeof api);
    return api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  return ok ? &api : nullptr;
}
// Set by the first transfer that starts: every transfer holds handles of it.
const Curl* g_curl = nullptr;

// Owns both libcurl handles and one reference each on the stream and the callback; drop gives them
// all back.
struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  VuxStream* stream = nullptr;
  VuxNetStatus* callback = nullptr;
  bool started = false;
  int64_t total = -1;
  uint64_t received = 0;
  int32_t write_failure = 0;  // the status a refused write ends the transfer with
};

struct ServiceData {
  Transfer* t;
};

// Both interfaces of an object reach the same ServiceData through its owner, so DoWork on one
// moves the transfer that Start on the other began.
ServiceData* sdata(void* iface) { return plux::host_class_data<ServiceData>(plux::host_object_of(iface)->owner); }

// A refused write reaches libcurl only as a short count and comes back as a general write error,
// so the reason kept in write_failure is looked at before the code. An http 404 (0x194) gives
// 0x800C0194; libcurl's code 6 gives 0x800C1006.
int32_t status_of(CURL* easy, CURLcode code, const Transfer& t) {
  if (code == CURLE_OK) return 0;
  if (t.write_failure) return t.write_failure;
  if (code == CURLE_FILESIZE_EXCEEDED) return static_cast<int32_t>(VUX_E_BUFFER_FULL);
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long http = 0;
    g_curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &http);
    return kInetStatusHttp | static_cast<int32_t>(http & 0xFFF);
  }
  return kInetStatusTransfer | static_cast<int32_t>(code & 0xFFF);
}

// Called for each body block but acts on the first only. By then the headers have been read, so a
// declared length is available; without one the total stays -1.
void mark_started(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  if (g_curl->easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t.total = length;
  if (t.callback) t.callback->ops->Started(t.callback, 0, t.stream);
}

// The callback takes 32 bits: a 3 GiB total is reported as 0x7FFFFFFF, an unknown one as -1.
int32_t total_for_report(const Transfer& t) {
  if (t.total < 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(t.total, 0x7FFFFFFF));
}

// Returning anything but the full block size makes libcurl end the transfer. With a cap of 100 and
// 90 bytes received, a block of 16 is refused whole, while one of 10 still fits. Progress carries
// the size of this block, not the running sum.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  mark_started(t);
  if (t.received + n > g_cap) {
    t.write_failure = static_cast<int32_t>(VUX_E_BUFFER_FULL);
    return 0;
  }
  uint32_t done = 0;
  const VuxResult r = t.stream->ops->Write(t.stream, data, static_cast<uint32_t>(n), &done);
  if (r != VUX_OK || done != n) {
    t.write_failure = static_cast<int32_t>(r == VUX_E_NO_MEMORY ? VUX_E_NO_MEMORY : VUX_E_BUFFER_FULL);
    return 0;
  }
  t.received += n;
  if (t.callback) t.callback->ops->Progress(t.callback, 0, t.stream, 0, total_for_report(t), 0, static_cast<int32_t>(n));
  return n;
}

// Also takes a half-built transfer, skipping what is null. The easy handle has to leave the multi
// handle before either is cleaned up. No Finished is sent, so a transfer dropped while running
// ends without a word to its callback.
void drop(Transfer*& t) {
  if (!t) return;
  if (t->easy) {
    g_curl->multi_remove_handle(t->multi, t->easy);
    g_curl->easy_cleanup(t->easy);
  }
  if (t->multi) g_curl->multi_cleanup(t->multi);
  if (t->stream) {
    t->stream->ops->Close(t->stream);
    VUX_RELEASE(reinterpret_cast<VuxUnknown*>(t->stream));
  }
  if (t->callback) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(t->callback));
  delete t;
  t = nullptr;
}

// Reports the end of a finished transfer and lets it go.
void finish(Transfer*& t, CURLcode code) {
  // The status is worked out first because it may query the easy handle, which drop destroys.
  // Moving the stream and callback out of the transfer keeps drop from closing and releasing them
  // a second time.
  const int32_t status = status_of(t->easy, code, *t);
  VuxNetStatus* cb = t->callback;
  VuxStream* stream = t->stream;
  t->callback = nullptr;
  t->stream = nullptr;
  if (cb && status == 0) {
    // An empty body never reaches on_body, so Started has not been sent yet.
    if (!t->started) cb->ops->Started(cb, 0, stream);
    t->total = static_cast<int64_t>(t->received);
    cb->ops->Progress(cb, 0, stream, 0, total_for_report(*t), 0, 0);  // the size is known now
  }
  if (stream) stream->ops->Close(stream);
  if (cb) cb->ops->Finished(cb, status, stream);
  if (stream) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(stream));
  if (cb) VUX_RELEASE(reinterpret_cast<VuxUnknown*>(cb));
  drop(t);
}

// One step: whatever the network has now; at most `wait_ms` of waiting when nothing came.
void step(ServiceData* d, int wait_ms) {
  // The first round takes what is ready; if no bytes came, it waits and the second round tries
  // once more. The transfer is tested again after each message because finish deletes it, along
  // with the multi handle being read.
  for (int round = 0; round < 2 && d->t; ++round) {
    int running = 0;
    const uint64_t before = d->t->received;
    g_curl->multi_perform(d->t->multi, &running);
    int left = 0;
    while (d->t) {
      CURLMsg* m = g_curl->multi_info_read(d->t->multi, &left);
      if (!m) break;
      if (m->msg == CURLMSG_DONE) finish(d->t, m->data.result);
    }
    if (!d->t || d->t->received != before || round == 1) return;
    long due = -1;
    g_curl->multi_timeout(d->t->multi, &due);
    // libcurl's own timer shortens the wait: due in 10 ms with wait_ms 25 waits 10, no timer (-1)
    // waits 25. Start passes 0 and never waits.
    const int ms = due < 0 ? wait_ms : static_cast<int>(std::min<long>(due, wait_ms));
    if (ms > 0) g_curl->multi_poll(d->t->multi, nullptr, 0, ms, nullptr);
  }
}

// ---- the service interface ---------------------------------------------------------------------

VuxResult svc_start(VuxInternetService* self, const char* url, VuxStream* stream, VuxNetStatus* callback) {
  ServiceData* d = sdata(self);
  // An earlier transfer is cancelled even when the new arguments are then refused.
  drop(d->t);
  if (!url || !*url || !stream) return VUX_E_NOT_FOUND;
  // A stream that the caller has already opened is accepted as it is.
  VuxResult r = stream->ops->Open(stream, 1, 1);
  if (r != VUX_OK && r != VUX_E_STREAM_OPEN) return r;
  if (!g_curl) g_curl = load_curl();
  if (!g_curl) return VUX_E_LOAD_FAILED;
  auto* t = new (std::nothrow) Transfer;
  if (!t) return VUX_E_NO_MEMORY;
  t->multi = g_curl->multi_init();
  t->easy = g_curl->easy_init();
  if (!t->multi || !t->easy) {
    drop(t);
    return VUX_E_NO_MEMORY;
  }
  CURL* e = t->easy;
  g_curl->easy_setopt(e, CURLOPT_URL, url);
  g_curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps,file");
  g_curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
  g_curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  g_curl->easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Turns answers of 400 and above into the error status_of decodes; otherwise the server's error
  // page would be written to the stream as the body.
  g_curl->easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  g_curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  g_curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  g_curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  g_curl->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(g_cap));
  g_curl->easy_setopt(e, CURLOPT_USERAGENT, "q5w");
  g_curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  g_curl->easy_setopt(e, CURLOPT_WRITEDATA, t);
  if (g_curl->multi_add_handle(t->multi, e) != CURLM_OK) {
    drop(t);
    return VUX_E_NO_MEMORY;
  }
  // References are taken only once nothing more can fail, so the drop calls above leave the
  // caller's stream and callback alone.
  VUX_ADDREF(reinterpret_cast<VuxUnknown*>(stream));
  t->stream = stream;
  if (callback) {
    VUX_ADDREF(reinterpret_cast<VuxUnknown*>(callback));
    t->callback = callback;
  }
  // Stored before the first step, which works through d->t. That step may already finish the
  // transfer, so callbacks can arrive before Start returns; later failures are told through
  // Finished, not through this result.
  d->t = t;
  step(d, 0);
  return VUX_OK;
}

VuxResult svc_reserved(VuxInternetService*) { return VUX_E_UNSUPPORTED; }

VuxResult svc_stop(VuxInternetService* self, VuxResult) {
  drop(sdata(self)->t);
  return VUX_OK;
}

const VuxInternetServiceOps kServiceOps = {plux::hio_query, plux::hio_addref, plux::hio_release, svc_start,
                                           svc_reserved,    svc_reserved,     svc_stop};
const void* service_ops() { return &kServiceOps; }

VuxResult work_reserved(VuxInternetServiceWork*) { return VUX_E_UNSUPPORTED; }
VuxResult work_do(VuxInternetServiceWork* self) {
  ServiceData* d = sdata(self);
  if (d->t) step(d, 25);
  return VUX_OK;
}
const VuxInternetServiceWorkOps kWorkOps = {plux::hio_query, plux::hio_addref, plux::hio_release, work_reserved,
                                            work_do};
const void* work_ops() { return &kWorkOps; }

// The null matters: the first Start and service_term both pass this pointer to drop.
VuxResult service_init(VuxClassInstance* inst) {
  plux::host_class_data<ServiceData>(inst)->t = nullptr;
  return VUX_OK;
}
void service_term(VuxClassInstance* inst) { drop(plux::host_class_data<ServiceData>(inst)->t); }

const plux::HostInterface kServiceInterfaces[] = {{VUX_IID_INTERNET_SERVICE, service_ops},
                                                  {VUX_IID_INTERNET_SERVICE_WORK, work_ops}};
const plux::HostClass kServiceClass = {"VuxInternetServiceClass", VUX_CLSID_INTERNET_SERVICE, sizeof(ServiceData),
                                       service_init, service_term, kServiceInterfaces, 2};

}  // namespace

void internet_service_register() {
  plux::builtin_add_class(&kServiceClass);
}

// A running transfer checks its next block against the new value, but libcurl keeps the limit
// given at Start for declared sizes.
void internet_set_size_cap(uint64_t bytes) { g_cap = bytes; }
uint64_t internet_size_cap() { return g_cap; }
