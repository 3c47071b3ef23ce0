// Plug-in events against a plain queue: one event sent through the host's PostEvent path by a test
// sender (registered in the live senders as a plug-in's is), queued, taken by the engine's pass,
// judged by an armed event response, which is entered and runs back to the interaction; against
// a std::deque push and pop of one value. The last event matched is checked to be the last sent. Prints "RATIO event_dispatch_vs_queue <deque op / event>", and on standard
// error the time of one of each.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "built_piece.h"
#include "engine/engine_init.h"
#include "engine/icons/icons.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "foundation/timedtask.h"
#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "plugins/senders.h"
#include "q5w/plux.h"
#include "script/functions/sysvar.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "script/script_init.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"

#include "ratios.h"
#include "../tests/support/fake_sender.h"

namespace {

constexpr int kEvents = 20000;
constexpr int kQueueOps = 2000000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_events: %s\n", what.c_str());
  std::exit(1);
}

// The sender, as a plug-in's would be.
fake_sender::Sender g_sender = fake_sender::make("Bench", "Ping Count -- one ping\r\n");

// The piece: an interaction whose perpetual event response takes the sender's pings and tries again.
void open_piece(const std::string& path) {
  if (const char* why = bench_piece::start_layers()) fail(why);
  interact_install();
  interact_reset();
  std::string error;
  PieceIcon resp;
  resp.type = kKindCalc;
  resp.title = "Ping";
  resp.subtype = kRespEvent;
  if (!piece_icon_set_field(&resp, "branch", 0, &error) || !piece_icon_set_field(&resp, "perpetual", 1, &error) ||
      !piece_event_selections({{"Plux Bench", 0, {"Ping"}}}, &resp, &error))
    fail(error);
  PieceIcon inter;
  inter.type = kKindInteraction;
  inter.title = "Wait";
  inter.children.push_back(resp);
  PieceDescription d;
  d.root.type = kKindMap;
  d.root.title = "Main";
  d.root.children.push_back(inter);
  if (piece_build(d, path.c_str(), &error) != 0) fail(error);
  if (const char* why = bench_piece::open_built(path)) fail(why);
  for (int i = 0; i < 200 && !flow_step(); ++i) {
  }
  if (event_armed_count() != 1) fail("the response is not armed");
}

// Engine passes until the engine is idle: each takes one sent event and steps the flow.
void settle() {
  for (int i = 0; i < 200 && !ex_engine_pass(); ++i) {
  }
}

// The "Count" of EventLastMatched (0 when none).
int32_t last_matched_count() {
  ExprValue v, p, c;
  value_init(&v);
  sysvar_get(0, 8397, 0, &v);
  value_set_symbol(symbol_from_name("Count", 0), &p);
  int32_t n = 0;
  if (!proplist_value_get(&v, &p, &c)) {
    n = value_type(&c) == VT_INT ? value_int(&c) : 0;
    value_free(&c);
  }
  value_free(&v);
  return n;
}

}  // namespace

int main() {
  platform_start_headless();
  engine_services_install();  // the engine's entry for the host's PostEvent among them
  const std::string path = "/tmp/bench_events_" + std::to_string(getpid()) + ".q5r";
  open_piece(path);
  const int32_t ping = symbol_from_name("Ping", 0);
  VuxValue arg{VUX_VALUE_INT, 0, 7};
  std::vector<double> queue, events, queued, entered;
  // The armed response, as the user records keep it.
  uint32_t armed_size = 0;
  MemHandle armed = events_save_armed(&armed_size);
  if (!armed || armed_size < 4) fail("no armed response");
  const int32_t response = int32_t(le::u32(mem_addr(armed)));
  mem_free_handle(armed);
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    std::deque<int32_t> q;
    int64_t sum = 0;
    queue.push_back(bench_ratios::seconds([&] {
      for (int i = 0; i < kQueueOps; ++i) {
        q.push_back(i);
        benchmark::DoNotOptimize(q);
        sum += q.front();
        q.pop_front();
      }
    }) / kQueueOps);
    benchmark::DoNotOptimize(sum);
    int left = 0;
    events.push_back(bench_ratios::seconds([&] {
      for (int i = 0; i < kEvents; ++i) {
        arg.payload = uintptr_t(i + 1);
        if (plux::sender_post_event(ping, g_sender.unknown(), 1, &arg, false, 0) != 0)
          fail("the event was refused");
        settle();  // the engine's pass takes the event to the judge
        left += event_queue_count();
      }
    }) / kEvents);
    // Sent and queued only (the queue emptied again): what the sending side of an event costs.
    queued.push_back(bench_ratios::seconds([&] {
      for (int i = 0; i < kEvents; ++i) {
        if (plux::sender_post_event(ping, g_sender.unknown(), 1, &arg, false, 0) != 0)
          fail("the event was refused");
        event_queue_flush();
      }
    }) / kEvents);
    // The flow alone entering the response and running back to the interaction: what is left of
    // an event's time once it is judged.
    entered.push_back(bench_ratios::seconds([&] {
      for (int i = 0; i < kEvents; ++i) {
        ques_enter_response(response, 1);
        settle();
      }
    }) / kEvents);
    if (left) fail(std::to_string(left) + " events were left in the queue");
    if (last_matched_count() != kEvents)
      fail("the last event matched has Count " + std::to_string(last_matched_count()) + ", armed " + std::to_string(event_armed_count()));
  }
  std::fprintf(stderr,
               "deque push and pop %.1f ns, one event sent, judged and run %.1f ns, sent and queued only %.1f ns, "
               "the response entered and run back alone %.1f ns\n",
               bench_ratios::median(queue) * 1e9, bench_ratios::median(events) * 1e9, bench_ratios::median(queued) * 1e9,
               bench_ratios::median(entered) * 1e9);
  // Six places: the ratio is far below the three the other ratios print.
  std::printf("RATIO event_dispatch_vs_queue %.6f\n", bench_ratios::median_ratio(queue, events));
  plux::senders_clear();
  std::remove(path.c_str());
  return 0;
}
