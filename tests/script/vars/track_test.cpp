// Watches: registration, triggering once per settle and only on change, truth and held flags,
// deferred and immediate events, watches added and dropped while a walk runs, the block's save
// and restore (no last value survives) and damaged stored blocks.
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>

#include "foundation/services.h"
#include "storage/records/swap.h"
#include "vars_fixture.h"

using namespace vtest;

namespace {

// One dependency of a watch: the kind of event, the variable, icon or key it concerns, and a
// context that these tests leave 0.
struct Dep {
  uint16_t kind;
  int32_t item;
  int32_t context;
};
// Lays out a 12-byte head, with the interval at 4 and the kind mask at 8, then 10 bytes for each
// entry: kind, item, context. Kinds 1 and 12 give 32 bytes and the mask 0x1002. A kind has to stay
// below 32 to have a bit in the mask.
std::vector<uint8_t> dep_property(std::vector<Dep> deps, uint32_t interval = 0) {
  std::vector<uint8_t> p(12 + 10 * deps.size(), 0);
  uint32_t mask = 0;
  for (size_t i = 0; i < deps.size(); ++i) {
    le::put16(&p[12 + 10 * i], deps[i].kind);
    le::put32(&p[14 + 10 * i], uint32_t(deps[i].item));
    le::put32(&p[18 + 10 * i], uint32_t(deps[i].context));
    mask |= 1u << deps[i].kind;
  }
  le::put32(&p[4], interval);
  le::put32(&p[8], mask);
  return p;
}

struct Fired {
  int32_t icon;
  int property;
  std::string value;
};

// Keyed by icon and property number. The dependencies of an expression are filed 2000 above the
// expression itself, so those of 1001 stand under 3001.
std::map<std::pair<int32_t, int>, std::vector<uint8_t>> g_props;
std::map<std::pair<int32_t, int>, int> g_reads;  // the variable a watched expression reads
std::vector<Fired> g_fired;
// Called from inside the watch action, while the walk over the watches is still under way.
std::function<void(int32_t, int)> g_during;

class TrackTest : public VarsTest {
 protected:
  void SetUp() override {
    VarsTest::SetUp();
    // These globals outlive a test, so each test has to start by emptying them. A g_during left
    // over would also refer to locals of a finished test.
    g_props.clear();
    g_reads.clear();
    g_fired.clear();
    g_during = nullptr;
    EngineServices s = engine_services();
    // A property that was not set up gives an empty handle, which makes track_watch_property
    // refuse the watch.
    s.dependency_property = [](int32_t icon, int prop, MemHandle* out) {
      auto it = g_props.find({icon, prop});
      *out = it == g_props.end() ? MemHandle{} : mem_handle_from_bytes(it->second.data(), uint32_t(it->second.size()));
      return 1;
    };
    // Stands in for evaluating the watched expression: it copies the current value of one
    // variable, or fails with 1000 when no variable is assigned to the property.
    s.icon_expr_eval = [](int32_t icon, int prop, ExprValue* out) {
      value_init(out);
      auto it = g_reads.find({icon, prop});
      if (it == g_reads.end()) return 1000;
      ExprValue v;
      var_get(kPiece, it->second, 0, &v);
      return value_copy(out, &v);
    };
    // Watches registered with action 2 arrive at entry 0. The value is turned into text at once,
    // so the record does not depend on the value living on.
    s.watch_actions[0] = [](int32_t icon, int prop, ExprValue* v, int32_t) {
      g_fired.push_back({icon, prop, text_of(v)});
      if (g_during) g_during(icon, prop);
    };
    services_install(s);
  }
  // A watch with action 2 on (icon, 1000 + n) reading variable `var`.
  int watch(int32_t icon, int n, int var, uint16_t flags = 0, std::vector<Dep> deps = {}) {
    if (deps.empty()) deps = {{1, var, 0}};
    g_props[{icon, 1000 + n + 2000}] = dep_property(deps);
    g_reads[{icon, 1000 + n}] = var;
    return track_watch_property(2, icon, 1000 + n, flags, 0);
  }
  // Counts only what this settle triggers; actions that ran at once before the call are already in
  // the starting size.
  size_t settle() {
    size_t before = g_fired.size();
    track_settle();
    return g_fired.size() - before;
  }
};

// What counts at the settle is the difference from the last value seen, not the number of
// assignments. After "c" has triggered, the pair "x", "c" ends where it began and triggers
// nothing. The steps depend on the values left by earlier ones.
TEST_F(TrackTest, TriggersOncePerSettleAndOnlyOnChange) {
  ASSERT_EQ(watch(0x1000A, 1, kName), 1);
  ASSERT_EQ(watch(0x1000A, 1, kName), 1) << "registering twice keeps one record";
  EXPECT_EQ(track_live_count(), 1);
  EXPECT_EQ(track_watch_property(2, 0x1000A, 1005, 0, 0), 0) << "no dependency property: not watched";
  struct Step {
    std::vector<const char*> assign;
    size_t fired;
    const char* last;
  } steps[] = {
      {{"a", "b"}, 1, "b"},   // two assignments, one settle: one trigger with the final value
      {{}, 0, "b"},           // nothing changed
      {{"b"}, 0, "b"},        // assigned, but the value is the same
      {{"c"}, 1, "c"},
      {{"x", "c"}, 0, "c"},   // changed and changed back within one step
  };
  for (const auto& s : steps) {
    for (const char* t : s.assign) set_text(kName, t);
    EXPECT_EQ(settle(), s.fired);
    ASSERT_FALSE(g_fired.empty());
    EXPECT_EQ(g_fired.back().value, s.last);
  }
  set_text(kScore, "other");
  EXPECT_EQ(settle(), 0u) << "a variable the watch does not depend on";
}

// The truth watch compares only true with false: 5 triggers as the first value, 7 is still true, 0
// turns it false and triggers. The held watch stays quiet through both changes of kScore.
TEST_F(TrackTest, TruthAndHeldFlags) {
  ASSERT_EQ(watch(0x1000A, 1, kName, kWatchTruth), 1);
  ASSERT_EQ(watch(0x1000A, 2, kScore, kWatchHeld), 1);
  struct Step {
    int var;
    int32_t value;
    size_t fired;
  } steps[] = {{kName, 5, 1}, {kName, 7, 0}, {kName, 0, 1}, {kScore, 1, 0}, {kScore, 2, 0}};
  for (const auto& s : steps) {
    var_set_number(kPiece, s.var, 0, s.value);
    EXPECT_EQ(settle(), s.fired) << s.var << "=" << s.value;
  }
  // Writing flags 0 takes the hold off watch 1002; the change to 3 that follows is then reported.
  track_set_flags(0x1000A, 1002, 0);
  var_set_number(kPiece, kScore, 0, 3);
  EXPECT_EQ(settle(), 1u) << "released by its owner, the next change triggers";
  EXPECT_EQ(track_flags(0x1000A, 1002) & kWatchHasLast, kWatchHasLast);
}

// Neither watch depends on a variable, so the two assignments trigger nothing by themselves. They
// only make sure that the values differ from the last ones when the awaited event comes.
TEST_F(TrackTest, DeferredAndImmediateEvents) {
  ASSERT_EQ(watch(0x1000A, 1, kName, 0, {{12, 0x1000C, 0}}), 1);
  ASSERT_EQ(watch(0x1000A, 2, kScore, 0, {{8, 0x1005F, 0}}), 1);
  set_text(kName, "v");
  var_set_number(kPiece, kScore, 0, 9);
  track_notify(12, 0x1000B);
  EXPECT_EQ(settle(), 0u) << "another interaction";
  track_notify(12, 0x1000C);
  EXPECT_TRUE(g_fired.empty()) << "deferred to the settle";
  EXPECT_EQ(settle(), 1u);
  // Runs the action inside the call: the count reaches 2 with no settle in between, whereas kind
  // 12 above waited for one.
  track_notify_masked(8, 0x10011);
  EXPECT_EQ(g_fired.size(), 2u) << "Control wakes what depends on Command, at once";
  track_notify(20, 0);
  EXPECT_EQ(settle(), 0u) << "a kind no watch needs";
}

// The action of 1001 adds 60 watches and that of 1002 removes itself, leaving 2 + 60 - 1 = 61. The
// new ones depend on kScore, which has not changed, so this walk triggers just the original two.
TEST_F(TrackTest, WatchesAddedAndDroppedDuringAWalk) {
  ASSERT_EQ(watch(0x1000A, 1, kName), 1);
  ASSERT_EQ(watch(0x1000A, 2, kName), 1);
  int added = 0;
  g_during = [&](int32_t, int prop) {
    if (prop == 1001) {
      // Enough new watches to grow and move the block under the walker.
      for (int i = 0; i < 60; ++i) added += watch(0x1000A, 100 + i, kScore, 0, {{1, kScore, 0}, {12, 0, 0}, {16, 0, 0}});
    } else {
      track_unwatch_property(0x1000A, 1002);  // an action dropping its own watch
    }
  };
  set_text(kName, "go");
  EXPECT_EQ(settle(), 2u);
  EXPECT_EQ(added, 60);
  EXPECT_EQ(track_live_count(), 61);
  // Must be cleared before the next settle, or the later trigger of 1001 would register its
  // watches again.
  g_during = nullptr;
  set_text(kScore, "now");
  EXPECT_EQ(settle(), 60u) << "the watches added during the walk work";
  // Only 1001 still depends on kName, as 1002 dropped itself in the first walk.
  set_text(kName, "again");
  EXPECT_EQ(settle(), 1u);
}

TEST_F(TrackTest, RestoreKeepsWatchesButNoLastValue) {
  ASSERT_EQ(watch(0x1000A, 1, kName), 1);
  // The text is too long to be inline, so the watch's last value holds a handle, which is the case
  // the restore has to drop.
  set_text(kName, "a value long enough for a handle");
  EXPECT_EQ(settle(), 1u);
  ExprValue cached;
  track_cached_value(0x1000A, 1001, &cached);
  EXPECT_EQ(text_of(&cached), "a value long enough for a handle");
  ModuleRequest save{kModSave, kTrackModuleTag, track_resume};
  ASSERT_EQ(track_module_handler(&save), 0);
  ModuleRequest rel{kModRelease, 0, track_resume};
  ASSERT_EQ(track_module_handler(&rel), 0);
  // The tag of another module is refused, and the refusal leaves the resume data usable: the
  // restore with the right tag succeeds right after it.
  ModuleRequest wrong{kModRestore, kVarModuleTag, track_resume};
  EXPECT_EQ(track_module_handler(&wrong), kErrFormatOld);
  ModuleRequest res{kModRestore, kTrackModuleTag, track_resume};
  ASSERT_EQ(track_module_handler(&res), 0);
  EXPECT_EQ(track_live_count(), 1);
  track_cached_value(0x1000A, 1001, &cached);
  EXPECT_TRUE(value_is_empty(&cached)) << "no last value survives a restore";
  EXPECT_EQ(settle(), 0u) << "nothing changed yet";
  // The variable still has the value that was reported before the save. It triggers again because
  // there is no last value left to compare with.
  track_mark_changed(0x1000A, 1001);
  EXPECT_EQ(settle(), 1u) << "the first evaluation after a restore triggers";
}

TEST(TrackBlock, DamagedBlocksAreRefused) {
  // A record starts with its own length, followed by the action. The head takes 46 bytes and each
  // entry 10, so 56 is a watch with one entry and 50 is no whole number of entries. Action 1 marks
  // the terminator.
  auto record = [](uint16_t len, int32_t action) {
    std::vector<uint8_t> r(len, 0);
    le::put16(&r[0], len);
    le::put32(&r[2], uint32_t(action));
    return r;
  };
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"a terminator alone", record(46, 1), 0},
      {"a watch and the terminator", cat({record(56, 2), record(46, 1)}), 0},
      {"empty", {}, 5001},
      {"shorter than a head", std::vector<uint8_t>(20, 0), 5001},
      {"no terminator", record(56, 2), 5001},
      {"length below a head", cat({record(46, 2), record(46, 1)}), 0},
      {"length not a whole entry", cat({record(50, 2), record(46, 1)}), 5001},
      {"length past the block", cat({record(46, 2), record(46, 1)}), 0},
      {"an action out of range", cat({record(46, 12), record(46, 1)}), 5001},
      {"a terminator with entries", record(56, 1), 5001},
  };
  // Damages the length of the first record in two blocks that were built well formed: 40 is
  // shorter than a head and 200 runs past the end. The results written in the table for these two
  // rows are replaced with 5001 here.
  cases[5].bytes[0] = 40;
  cases[7].bytes[0] = 200;
  cases[5].result = cases[7].result = 5001;
  for (const auto& c : cases) EXPECT_EQ(track_load_block(c.bytes.data(), uint32_t(c.bytes.size())), c.result) << c.what;
  // The accepted blocks stay loaded, and no fixture clears them for the next test.
  track_reset();
}

}  // namespace

namespace {

// A dependency property from the other byte order: header and entries turned, and the key codes
// of key watches (kinds 8 and 9) renumbered both ways; other items keep their values.
TEST(TrackSwap, KeyWatchCodesAreTranslatedBothWays) {
  const EngineServices saved = engine_services();
  EngineServices e = saved;
  e.key_code_translate = [](int32_t code, int from, int to) -> int32_t {
    if (from == 1 && to == 2 && code == 0x1007A) return 0x10070;  // F1
    if (from == 2 && to == 1 && code == 0x10070) return 0x1007A;
    return code;
  };
  services_install(e);
  // The item 0x1007A appears under kind 1 as well, where it has to stay as it is, and a key item
  // of 0 passes through unchanged.
  const std::vector<uint8_t> native = dep_property({{1, 0x1007A, 0}, {8, 0x10070, 0}, {9, 0x10070, 0}, {9, 0, 0}});
  std::vector<uint8_t> stored = dep_property({{1, 0x1007A, 0}, {8, 0x1007A, 0}, {9, 0x1007A, 0}, {9, 0, 0}});
  // Turns the three 4-byte words of the head; the loop after it turns each entry's fields of 2, 4
  // and 4 bytes separately.
  for (size_t i = 0; i < 3; ++i) std::reverse(&stored[4 * i], &stored[4 * i + 4]);
  for (size_t i = 12; i < stored.size(); i += 10) {
    std::reverse(&stored[i], &stored[i + 2]);
    std::reverse(&stored[i + 2], &stored[i + 6]);
    std::reverse(&stored[i + 6], &stored[i + 10]);
  }
  const int was_on = swap_is_on();
  // The swap setting is global and this test has no fixture, so the old setting is kept and put
  // back at the end.
  swap_set_on(1);
  std::vector<uint8_t> b = stored;
  EXPECT_EQ(tracking_block_swap(b.data(), uint32_t(b.size()), 1), 0);
  EXPECT_EQ(b, native);
  // The same buffer goes back with the direction 0 and must match the stored bytes exactly, codes
  // included.
  EXPECT_EQ(tracking_block_swap(b.data(), uint32_t(b.size()), 0), 0);
  EXPECT_EQ(b, stored);
  swap_set_on(was_on);
  services_install(saved);
}

}  // namespace
