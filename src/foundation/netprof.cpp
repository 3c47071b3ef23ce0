// Network profiling (see netprof.h).
#include "foundation/netprof.h"

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include "platform/file/host_path.h"
#include "platform/win32/module.h"

namespace {

// Milliseconds of the monotonic clock cut to 32 bits, so the value wraps after about 49.7 days;
// the callers only subtract two readings, which stays right across one wrap.
uint32_t steady_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
// The clock behind the timers' start and elapsed readings; netprof_set_clock swaps it, and null
// there brings steady_ms back.
uint32_t (*g_now)() = steady_ms;

// One running operation's share of its kind's figures: progress takes the old share out of the
// record and puts the new one in.
struct Timer {
  // Compared by address only and never dereferenced here.
  const void* key;
  int32_t total = 0;
  uint32_t start = 0;
  int32_t elapsed = 0;
};
// Sums over the kind's timers, including those already ended: ending a timer erases it but leaves
// its share in total and ms.
struct KindRecord {
  int32_t kind = 0;
  int32_t total = 0;
  int32_t ms = 0;
  std::vector<Timer> timers;
};

// A list keeps references valid while other records are pushed to the front, so the reference that
// make returns survives later additions; it dies with netprof_flush.
std::list<KindRecord>& records() {
  static std::list<KindRecord> r;
  return r;
}
std::string& log_path() {
  static std::string p;
  return p;
}

KindRecord* find(int32_t kind) {
  for (KindRecord& r : records())
    if (r.kind == kind) return &r;
  return nullptr;
}
KindRecord& make(int32_t kind) {
  if (KindRecord* r = find(kind)) return *r;
  KindRecord r;
  r.kind = kind;
  records().push_front(std::move(r));
  return records().front();
}

// Host form of a path in the program's form (as given when it has none).
std::string host_of(const std::string& p) {
  std::string h;
  return host_path_from_windows(p.c_str(), &h) ? h : p;
}

bool readable(const std::string& path) {
  std::FILE* f = std::fopen(host_of(path).c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

void netprof_init(const char* folder) {
  log_path().clear();
  std::string dir;
  if (folder) {
    dir = folder;
  } else {
    char exe[261] = "";
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    dir = exe;
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  }
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  // 11 is the length of "NETPROF.txt", so the full path may have at most 260 characters; a longer
  // one returns with logging off, since the path was cleared first.
  if (dir.size() + 11 > 260) return;
  if (readable(dir + "NETPROF.on")) log_path() = dir + "NETPROF.txt";
}

void netprof_begin(int32_t kind, const void* key) {
  KindRecord& r = make(kind);
  for (Timer& t : r.timers)
    if (t.key == key) {
      // Restarting a key zeroes only the timer. What the earlier run added stays in the record,
      // because progress later subtracts the timer's share, now 0.
      t = Timer{key, 0, g_now(), 0};
      return;
    }
  r.timers.push_back(Timer{key, 0, g_now(), 0});
}

void netprof_progress(int32_t kind, const void* key, int32_t amount) {
  KindRecord* r = find(kind);
  if (!r) return;
  for (Timer& t : r->timers)
    if (t.key == key) {
      // With timer total 100 and record total 300, an amount of 50 gives 300 - 100 + 150 = 350.
      // After a reset the same steps give 0 - 100 + 150 = 50, so only the new amount counts.
      r->total -= t.total;
      r->ms -= t.elapsed;
      t.total += amount;
      t.elapsed = static_cast<int32_t>(g_now() - t.start);
      r->total += t.total;
      r->ms += t.elapsed;
      return;
    }
}

void netprof_end(int32_t kind, const void* key, int32_t amount) {
  // Books the last amount and the final elapsed time before the timer is erased; the other order
  // would find no timer and lose both.
  netprof_progress(kind, key, amount);
  KindRecord* r = find(kind);
  if (!r) return;
  for (size_t i = 0; i < r->timers.size(); ++i)
    if (r->timers[i].key == key) {
      r->timers.erase(r->timers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

int32_t netprof_query(int32_t kind, int32_t what) {
  const KindRecord& r = make(kind);
  switch (what) {
    // 5000 in 2000 ms gives 5000 / 2.0 = 2500; the test for 0 ms prevents a division by zero.
    case 0: return r.ms == 0 ? 0 : static_cast<int32_t>(r.total / (r.ms * 0.001));
    case 1: return r.total;
    case 2: return r.ms;
    default: return 0;
  }
}

void netprof_reset(int32_t kind) {
  KindRecord& r = make(kind);
  r.total = 0;
  r.ms = 0;
}

std::string netprof_line(int32_t kind, int32_t total, int32_t ms) {
  const double seconds = ms * 0.001;
  const double rate = seconds == 0 ? 0.0 : total / seconds;
  const char* format = nullptr;
  switch (kind) {
    // The formats take the same arguments in the same order (a long, then two doubles), which lets
    // one snprintf serve them; a new format must keep that order.
    case 0: format = "INET_READ_FILE        BytesRead = %ld    Seconds = %5.3lf  Bandwidth(bytes/sec) = %5.1lf"; break;
    case 1: format = "INET_URL_TRANSFER     BytesRead = %ld    Seconds = %5.3lf  Bandwidth(bytes/sec) = %5.1lf"; break;
    case 2: format = "NETPROF_INET_TRANSFER BytesRead = %ld    Seconds = %5.3lf  Bandwidth(bytes/sec) = %5.1lf"; break;
    case 4: format = "INET_URL_CONNECT      Connections = %ld  Seconds = %5.3lf  Connections/second = %5.1lf"; break;
    default: return std::string();
  }
  char line[200];
  std::snprintf(line, sizeof line, format, static_cast<long>(total), seconds, rate);
  return line;
}

void netprof_report_now() {
  if (log_path().empty()) return;
  const std::string host = host_of(log_path());
  for (const KindRecord& r : records()) {
    const std::string line = netprof_line(r.kind, r.total, r.ms);
    if (line.empty()) continue;
    // Opened, written and closed line by line; the line ends in CR LF on disk.
    std::FILE* f = std::fopen(host.c_str(), "ab");
    if (!f) continue;
    std::fputs(line.c_str(), f);
    std::fputs("\r\n", f);
    std::fclose(f);
  }
}

void netprof_flush() { records().clear(); }
const std::string& netprof_log_path() { return log_path(); }
void netprof_set_clock(uint32_t (*now_ms)()) { g_now = now_ms ? now_ms : steady_ms; }
