// The message queue of the program's one thread, timers and message dispatch.
//
// Retrieval order: posted messages (FIFO), then WM_QUIT once nothing posted matches, then input
// (FIFO), then WM_PAINT for a window with an invalid area, then WM_TIMER for the timer that is due
// first. WM_PAINT and WM_TIMER are generated when looked for, so neither is ever queued twice: a
// timer's next due time is set when its WM_TIMER is removed from the queue. Every look at the
// queue first lets the backend deliver the input that is due.
//
// Each queue counts the messages it holds by number, so a look for a range of messages the queue
// does not hold (a look for WM_CHAR behind a burst of key presses) passes it without a scan. The
// input queue holds at most kInputQueueMax events: past that the oldest are dropped, as they are
// retrieved (the key and button states follow them), and their number is told on standard error
// once the queue has emptied.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <unordered_map>

#include "platform/backend/backend.h"
#include "platform/window/input_internal.h"
#include "platform/window/wm_internal.h"

namespace wm {
namespace {

QueueWaitHook g_wait_hook = nullptr;

// The input events a queue holds at most (the system's own limit of a thread's queue).
constexpr unsigned kInputQueueMax = 10000;

// Every wait for input first lets the program answer what it serves outside the message queue.
// Every wait also wakes for what other programs send to this program's windows.
void queue_wait_input(uint32_t due_in) {
  if (g_wait_hook) g_wait_hook();
  if (remote_idle(&due_in)) return;
  backend().wait_input(due_in, input_sink());
}
void queue_wait_for(uint32_t ms) {
  if (g_wait_hook) g_wait_hook();
  if (remote_idle(&ms)) return;
  backend().wait_for(ms, input_sink());
}

}  // namespace


namespace {
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  uint32_t due;
  TIMERPROC proc;
};

// A queue of messages with a count of the messages of each number it holds.
struct CountedQueue {
  std::deque<QueueEntry> q;
  std::unordered_map<UINT, uint32_t> counts;
  void add(UINT m) { ++counts[m]; }
  void gone(UINT m) {
    auto it = counts.find(m);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
  }
  // False when no message of the range is held (then there is nothing to look through).
  bool may_hold(UINT first, UINT last) const {
    if (q.empty()) return false;
    if (first == 0 && last == 0) return true;
    if (uint64_t(last) - first < counts.size()) {
      for (uint64_t m = first; m <= last; ++m)
        if (counts.count(UINT(m))) return true;
      return false;
    }
    for (const auto& [m, n] : counts)
      if (m >= first && m <= last) return true;
    return false;
  }
  void push_back(QueueEntry e) {
    add(e.m.message);
    q.push_back(std::move(e));
  }
  void push_front(QueueEntry e) {
    add(e.m.message);
    q.push_front(std::move(e));
  }
  std::deque<QueueEntry>::iterator erase(std::deque<QueueEntry>::iterator it) {
    gone(it->m.message);
    return q.erase(it);
  }
  template <class Pred>
  void erase_if(Pred pred) {
    q.erase(std::remove_if(q.begin(), q.end(), [&](const QueueEntry& e) { return pred(e) && (gone(e.m.message), true); }),
            q.end());
  }
  void clear() {
    q.clear();
    counts.clear();
  }
};

CountedQueue g_posted;
CountedQueue g_input;
uint64_t g_input_dropped = 0, g_input_dropped_told = 0;
uint64_t g_examined = 0;  // queued messages looked at by retrievals
std::vector<Timer> g_timers;
bool g_quit = false;
int g_quit_code = 0;
LONG g_msg_time = 0;
POINT g_msg_pos{0, 0};
UINT_PTR g_next_thread_timer = 0x7FF0;
std::map<std::string, UINT> g_registered;
UINT g_next_registered = 0xC000;
int g_send_depth = 0;

const HWND kOnlyThreadMessages(0xFFFFFFFFu);

bool in_range(UINT m, UINT first, UINT last) {
  return (first == 0 && last == 0) || (m >= first && m <= last);
}

bool hwnd_matches(HWND filter, HWND h) {
  if (!filter) return true;
  if (filter == kOnlyThreadMessages) return !h;
  return h == filter;
}

bool due(const Timer& t, uint32_t now) { return static_cast<int32_t>(now - t.due) >= 0; }

MSG make_msg(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  MSG msg{h, m, wp, lp, now_ms(), cursor_pos()};
  return msg;
}

void tell_dropped() {
  if (g_input_dropped == g_input_dropped_told) return;
  std::fprintf(stderr, "q5w: the input queue was full: %llu oldest input events were dropped (it holds %u)\n",
               static_cast<unsigned long long>(g_input_dropped - g_input_dropped_told), kInputQueueMax);
  g_input_dropped_told = g_input_dropped;
}

bool retrieve(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  remote_serve();
  backend().poll_input(input_sink());
  if (g_posted.may_hold(first, last))
    for (auto it = g_posted.q.begin(); it != g_posted.q.end(); ++it) {
      ++g_examined;
      if (!hwnd_matches(filter, it->m.hwnd) || !in_range(it->m.message, first, last)) continue;
      *out = it->m;
      if (remove) g_posted.erase(it);
      return true;
    }
  if (g_quit && in_range(WM_QUIT, first, last)) {
    *out = make_msg(HWND(), WM_QUIT, static_cast<WPARAM>(g_quit_code), 0);
    if (remove) g_quit = false;
    return true;
  }
  if (g_input.may_hold(first, last))
    for (auto it = g_input.q.begin(); it != g_input.q.end(); ++it) {
      ++g_examined;
      if (!hwnd_matches(filter, it->m.hwnd) || !in_range(it->m.message, first, last)) continue;
      *out = it->m;
      QueueEntry e = *it;
      if (remove) {
        g_input.erase(it);
        input_retrieved(e);
        if (g_input.q.empty()) tell_dropped();
      }
      return true;
    }
  if (in_range(WM_PAINT, first, last) && filter != kOnlyThreadMessages) {
    HWND h = find_paint_window(filter);
    if (h) {
      *out = make_msg(h, WM_PAINT, 0, 0);
      return true;
    }
  }
  if (in_range(WM_TIMER, first, last)) {
    uint32_t now = now_ms();
    Timer* best = nullptr;
    for (Timer& t : g_timers)
      if (hwnd_matches(filter, t.hwnd) && due(t, now) &&
          (!best || static_cast<int32_t>(t.due - best->due) < 0))
        best = &t;
    if (best) {
      *out = make_msg(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
      if (remove) best->due = now + best->interval;
      return true;
    }
  }
  return false;
}

uint32_t timer_due_in(HWND filter) {
  uint32_t now = now_ms();
  uint32_t best = Backend::kNoDeadline;
  for (const Timer& t : g_timers) {
    if (!hwnd_matches(filter, t.hwnd)) continue;
    int32_t d = static_cast<int32_t>(t.due - now);
    uint32_t in = d <= 0 ? 0 : static_cast<uint32_t>(d);
    best = std::min(best, in);
  }
  return best;
}

void note_retrieved(const MSG& m) {
  g_msg_time = static_cast<LONG>(m.time);
  g_msg_pos = m.pt;
}
}  // namespace

uint32_t now_ms() { return backend().clock_ms(); }

LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = win(h);
  if (!w || !w->proc) return 0;
  WNDPROC proc = w->proc;
  ++g_send_depth;
  LRESULT r = proc(h, msg, wp, lp);
  --g_send_depth;
  return r;
}

void queue_input(QueueEntry e) {
  // Mouse moves to the same window with nothing else behind them are merged.
  if (e.m.message == WM_MOUSEMOVE && !g_input.q.empty()) {
    QueueEntry& b = g_input.q.back();
    if (b.m.message == WM_MOUSEMOVE && b.m.hwnd == e.m.hwnd) {
      b = std::move(e);
      return;
    }
  }
  // A full queue drops its oldest event as if it had been retrieved.
  while (g_input.q.size() >= kInputQueueMax) {
    const QueueEntry old = g_input.q.front();
    g_input.erase(g_input.q.begin());
    input_retrieved(old);
    ++g_input_dropped;
  }
  g_input.push_back(std::move(e));
}

uint64_t input_dropped_count() { return g_input_dropped; }
uint64_t queue_examined_count() { return g_examined; }

QueueEntry* last_queued_input() { return g_input.q.empty() ? nullptr : &g_input.q.back(); }

void queue_posted_front(const MSG& m) {
  QueueEntry e;
  e.m = m;
  g_posted.push_front(e);
}

void queue_posted_front(const std::vector<MSG>& ms) {
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) queue_posted_front(*it);
}

bool input_queued(bool (*pred)(const MSG&)) {
  for (const QueueEntry& e : g_input.q)
    if (pred(e.m)) return true;
  return false;
}

void drop_messages_for(HWND h) {
  auto gone = [h](const QueueEntry& e) { return e.m.hwnd == h; };
  g_posted.erase_if(gone);
  g_input.erase_if(gone);
}

void kill_timers_for(HWND h) {
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                 g_timers.end());
}

bool has_timer_proc(TIMERPROC proc, HWND h, UINT_PTR id) {
  for (const Timer& t : g_timers)
    if (t.proc == proc && t.hwnd == h && t.id == id) return true;
  return false;
}

void reset_queue_state() {
  g_posted.clear();
  g_input.clear();
  g_input_dropped = g_input_dropped_told = g_examined = 0;
  g_timers.clear();
  g_quit = false;
  g_quit_code = 0;
  g_msg_time = 0;
  g_msg_pos = POINT{0, 0};
  g_send_depth = 0;
}

}  // namespace wm

using namespace wm;

void queue_set_wait_hook(QueueWaitHook hook) { g_wait_hook = hook; }

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  ensure_init();
  if (!msg) return FALSE;
  if (hwnd && hwnd != kOnlyThreadMessages && !win(hwnd)) return FALSE;
  if (retrieve(msg, hwnd, first, last, (flags & PM_REMOVE) != 0)) {
    note_retrieved(*msg);
    return TRUE;
  }
  backend().present();
  backend().note_empty_poll();
  return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
  ensure_init();
  if (!msg) return -1;
  if (hwnd && hwnd != kOnlyThreadMessages && !win(hwnd)) return -1;
  for (;;) {
    if (retrieve(msg, hwnd, first, last, true)) {
      note_retrieved(*msg);
      return msg->message == WM_QUIT ? 0 : 1;
    }
    backend().present();
    queue_wait_input(timer_due_in(hwnd));
    if (hwnd && hwnd != kOnlyThreadMessages && !win(hwnd)) return -1;
  }
}

BOOL WaitMessage() {
  ensure_init();
  MSG m;
  if (retrieve(&m, HWND(), 0, 0, false)) return TRUE;
  backend().present();
  queue_wait_input(timer_due_in(HWND()));
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD ms, DWORD mask) {
  ensure_init();
  uint32_t start = now_ms();
  for (;;) {
    if (GetQueueStatus(mask) >> 16) return WAIT_OBJECT_0 + count;
    uint32_t waited = now_ms() - start;
    if (ms != INFINITE && waited >= ms) return WAIT_TIMEOUT;
    uint32_t left = ms == INFINITE ? Backend::kNoDeadline : ms - waited;
    backend().present();
    uint32_t timer = (mask & QS_TIMER) ? timer_due_in(HWND()) : Backend::kNoDeadline;
    if (ms == INFINITE)
      queue_wait_input(timer);
    else
      queue_wait_for(std::min(left, timer));
  }
}

DWORD GetQueueStatus(UINT flags) {
  ensure_init();
  backend().poll_input(input_sink());
  DWORD s = 0;
  if (!g_posted.q.empty() || g_quit) s |= QS_POSTMESSAGE;
  for (const auto& [m, n] : g_input.counts) {
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST) s |= QS_KEY;
    else if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE) s |= QS_MOUSEMOVE;
    else s |= QS_MOUSEBUTTON;
  }
  if (find_paint_window(HWND())) s |= QS_PAINT;
  if (timer_due_in(HWND()) == 0) s |= QS_TIMER;
  s &= flags;
  return (s << 16) | s;
}

BOOL PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ensure_init();
  if (h == HWND_BROADCAST) {
    for (HWND t : desktop().children) PostMessageA(t, msg, wp, lp);
    return TRUE;
  }
  if (h && !win(h)) return FALSE;
  QueueEntry e;
  e.m = make_msg(h, msg, wp, lp);
  g_posted.push_back(e);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD, UINT msg, WPARAM wp, LPARAM lp) { return PostMessageA(HWND(), msg, wp, lp); }

void PostQuitMessage(int code) {
  g_quit = true;
  g_quit_code = code;
}

LRESULT SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ensure_init();
  if (h == HWND_BROADCAST) {
    std::vector<HWND> tops = desktop().children;
    for (HWND t : tops) send(t, msg, wp, lp);
    return 0;
  }
  return send(h, msg, wp, lp);
}

LRESULT SendMessageTimeoutA(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT, UINT timeout, DWORD_PTR* result) {
  // A window of another program gets the message through its socket (remote.cpp).
  if (h != HWND_BROADCAST && !win(h)) return remote_send(h, msg, wp, lp, timeout, result) ? 1 : 0;
  LRESULT r = SendMessageA(h, msg, wp, lp);
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL SendNotifyMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (h != HWND_BROADCAST && !win(h)) return FALSE;
  SendMessageA(h, msg, wp, lp);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // Only a live timer's procedure is called: lParam is not trusted as a code address.
    if (!has_timer_proc(proc, msg->hwnd, msg->wParam)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, now_ms());
    return 0;
  }
  if (!msg->hwnd) return 0;
  return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LONG GetMessageTime() { return g_msg_time; }
DWORD GetMessagePos() {
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(g_msg_pos.x), static_cast<WORD>(g_msg_pos.y)));
}
BOOL InSendMessage() { return FALSE; }  // one thread: no message comes from another thread

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) return 0;
  std::string key(name);
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  auto it = g_registered.find(key);
  if (it != g_registered.end()) return it->second;
  if (g_next_registered == 0xFFFF) return 0;
  return g_registered[key] = g_next_registered++;
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc) {
  ensure_init();
  if (h && !win(h)) return 0;
  ms = std::clamp<UINT>(ms, 10, 0x7FFFFFFF);
  if (!h) {
    bool known = false;
    for (const Timer& t : g_timers) known |= (!t.hwnd && t.id == id);
    if (!known) id = ++g_next_thread_timer;
  }
  uint32_t now = now_ms();
  for (Timer& t : g_timers)
    if (t.hwnd == h && t.id == id) {
      t.interval = ms;
      t.proc = proc;
      t.due = now + ms;
      return id ? id : 1;
    }
  g_timers.push_back(Timer{h, id, ms, now + ms, proc});
  return id ? id : 1;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
    if (it->hwnd == h && it->id == id) {
      g_timers.erase(it);
      return TRUE;
    }
  return FALSE;
}
