// Display sequence numbers, erasing and the containers' run records (see erase.h).
#include "engine/kernel/erase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/clock.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/urec.h"

namespace {

// Hands out rising display sequence numbers, remembers which have been erased, and works out what
// a container must take down when it is left. An icon's number sits in its run word and is live
// only while it is nonzero and outside g_ranges. Each container record holds a mask of the erase
// modes it has outstanding and a sorted list of entries packed as number << 2 | mode; the erase
// functions turn these into ranges. When the counter runs high, seq_renumber compacts the numbers.
// The two module functions at the end save and restore the state, and a fresh or restore request
// must set the block numbers before a save.
int g_counter = 1;
// Inclusive ranges of erased numbers. They may overlap or touch, because a new range is merged
// only into the first one it overlaps.
std::vector<SeqRange> g_ranges;
uint16_t g_ranges_block = 0;
bool g_message58_shown = false;
std::map<int32_t, ContainerRecord> g_records;
uint16_t g_records_block = 0;
int32_t g_cached_icon = 0;  // the record the last access found (stored as the module's cache)

// A single postponed erase: setting a new one replaces the old, and an icon of 0 means that
// nothing is waiting.
struct PendingErase {
  int32_t icon = 0;
  int number = 0, end = 0;
} g_pending_erase;

constexpr uint32_t kPropEraseMode = 0x7;  // computed: the icon's erase mode
constexpr uint32_t kPropPageTransition = 0x4040001;  // a framework's page transition

bool is_container(int32_t icon) {
  const int k = node_type(NodeId(icon));
  return k == kKindInteraction || k == kKindDecision || k == kKindFramework;
}

// Keeps the list sorted and free of duplicates. The number is in the high bits, so entries sort by
// number and then by mode: number 5 with mode 2 is 22 and comes before number 7 with mode 0, which
// is 28. Searches for the next higher number rely on this order.
void add_pending(ContainerRecord& r, uint16_t entry) {
  auto it = std::lower_bound(r.pending.begin(), r.pending.end(), entry);
  if (it == r.pending.end() || *it != entry) r.pending.insert(it, entry);
}

// The icon numbers of slot 1.
template <class F>
void each_icon(F f) {
  // Numbers start at 1, and the second bound keeps them within 16 bits. Numbers whose node is not
  // valid are skipped.
  const uint32_t count = node_count(1);
  for (uint32_t n = 1; n <= count && n < 65536; ++n) {
    const int32_t icon = int32_t(node_id(1, n));
    if (node_is_valid(NodeId(icon))) f(icon);
  }
}

struct Renumber {
  std::vector<int> kept;
};

// Translates an old number by its place among the sorted kept values. With kept values 3, 4 and 9,
// old 4 and old 7 both become 2, 9 becomes 3, and 2 becomes 0 because nothing kept lies at or
// below it. A dropped number thus joins the kept one before it.
int map_number(int old, void* user) {
  const auto* k = static_cast<const std::vector<int>*>(user);
  if (old <= 0) return 0;
  const auto it = std::upper_bound(k->begin(), k->end(), old);
  return int(it - k->begin());  // 1-based position of the largest kept value not above old
}

}  // namespace

int seq_counter() { return g_counter; }
// The counter is the next number to hand out; kSeqMax + 1 means that the numbers have run out.
void seq_set_counter(int c) { g_counter = std::clamp(c, 1, kSeqMax + 1); }

// Renumbering may fail, and its result is not needed here: numbering then goes on up to kSeqMax.
// After that the counter stays at kSeqMax + 1 and each further call returns kSeqMax again, so
// numbers are not unique at the limit.
int seq_next() {
  if (g_counter > kSeqRenumberAbove) seq_renumber();
  const int s = std::min(g_counter, kSeqMax);
  if (g_counter <= kSeqMax) ++g_counter;
  return s;
}

void seq_erase_range(int first, int last) {
  // A last of 0 means everything up to the newest number handed out. If nothing has been numbered
  // from first on, the range is empty and the next test drops it.
  if (last == 0) last = g_counter - 1;
  if (last < first) return;
  for (SeqRange& r : g_ranges) {
    // Widening the first overlapping range is enough, as seq_is_erased looks through the whole
    // list. With ranges 1-4 and 8-12, erasing 3-10 gives 1-10 and leaves 8-12 beside it.
    if (first <= r.last && last >= r.first) {
      r.first = int16_t(std::min<int>(r.first, first));
      r.last = int16_t(std::max<int>(r.last, last));
      return;
    }
  }
  g_ranges.push_back(SeqRange{int16_t(first), int16_t(last)});
}

bool seq_is_erased(int s) {
  // Number 0 stands for an icon that has nothing displayed, so callers can treat it like an erased
  // one.
  if (s == 0) return true;
  for (const SeqRange& r : g_ranges)
    if (r.first <= s && s <= r.last) return true;
  return false;
}

const std::vector<SeqRange>& seq_ranges() { return g_ranges; }

// The raw number from the run word, which may already be erased. Use seq_of_icon where only a live
// number will do, as it gives 0 for an erased one.
int seq_bits(int32_t icon) { return int(runword(icon) & kRwSeqMask); }
void seq_set_bits(int32_t icon, int s) { runword_update(icon, kRwSeqMask, uint32_t(std::clamp(s, 0, kSeqMax))); }

int seq_of_icon(int32_t icon) {
  const int s = seq_bits(icon);
  return seq_is_erased(s) ? 0 : s;
}

// Works in two passes: first it collects the live numbers and picks the ones to keep, then it
// rewrites the users of those numbers through map_number. On failure it returns false before the
// second pass, so numbers, ranges and counter stay valid; only icons whose number was already
// erased have been set to 0.
bool seq_renumber() {
  std::vector<int> values;
  each_icon([&](int32_t icon) {
    const int s = seq_bits(icon);
    if (!s) return;
    if (seq_is_erased(s)) {
      seq_set_bits(icon, 0);
      return;
    }
    if (is_container(icon)) {
      // The minus sign marks a container's number, which needs the number after it as well:
      // erase_leaving clears a container's contents from its own number + 1, so that boundary must
      // survive.
      values.push_back(-s);
      if (ContainerRecord* r = container_record_find(icon))
        for (uint16_t e : r->pending)
          if (!seq_is_erased(e >> 2)) values.push_back(e >> 2);
    } else {
      values.push_back(s);
    }
  });
  // Sorts by size without the container sign.
  std::stable_sort(values.begin(), values.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
  const bool many = values.size() > 255;
  std::vector<int> kept;
  int k = 0;
  for (int v : values) {
    const int s = std::abs(v);
    // Up to 255 values are all kept. Above that, a value is dropped when no object lies between
    // the last kept one and it, since the two then need no separate numbers. The first value is
    // kept in either case, so no live icon maps to 0.
    if (k == 0 || !many || presentation_services().objects_in_seq_range(k, s - 1)) {
      kept.push_back(s);
      k = s;
    }
    if (v < 0) {
      kept.push_back(s + 1);
      k = s + 1;
    }
  }
  // The loop can leave repeats and steps back: a container at 5 followed by a plain icon at 5
  // gives 5, 6, 5 when all values are kept. map_number needs strictly rising values.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  // Too many distinct numbers remain for compaction to help. The message appears once until
  // seq_reset_program clears the flag, though the function may fail many times.
  if (kept.size() >= 506) {
    if (!g_message58_shown) {
      g_message58_shown = true;
      show_message(58, 500);
    }
    return false;
  }
  // The kept values become 1 to n, so numbering goes on at n + 1.
  g_counter = int(kept.size()) + 1;
  g_ranges.clear();
  each_icon([&](int32_t icon) {
    if (const int s = seq_bits(icon)) seq_set_bits(icon, map_number(s, &kept));
  });
  for (auto& [icon, r] : g_records) {
    std::vector<uint16_t> out;
    for (uint16_t e : r.pending) {
      if (seq_is_erased(e >> 2)) continue;
      const int n = map_number(e >> 2, &kept);
      if (n) out.push_back(uint16_t(n << 2 | (e & 3)));
    }
    // Mapping can upset the order and create repeats. If 5 and 7 both become 1, entries 5 with
    // mode 2 and 7 with mode 1 turn from 22 and 29 into 6 and 5.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    r.pending = out;
  }
  // The displayed objects must go through the same mapping as the run words, or later range erases
  // would hit the wrong ones. The kept list is local, so the pointer is good only during this
  // call.
  presentation_services().renumber_objects(map_number, &kept);
  return true;
}

// Gives a mode from 0 to 3; a lower mode is erased at an earlier level. Directly under a framework
// the property is not consulted: children in child list 2 get mode 1 and the others mode 2.
int icon_erase_mode(int32_t icon) {
  const NodeId p = node_parent(NodeId(icon));
  if (node_type(p) == kKindFramework) return node_child_list_of(p, NodeId(icon)) == 2 ? 1 : 2;
  return node_get_prop(NodeId(icon), kPropEraseMode) & 3;
}

// Erases the objects and records their numbers as erased, so that the two stay in step. A last of
// 0 reaches to the end in both.
void erase_objects_range(int first, int last) {
  presentation_services().erase_seq_range(first, last);
  seq_erase_range(first, last);
}

// Erases what the container owns whose mode is at most level and keeps the rest for a later,
// higher level. The container's record is created if it has none.
void erase_leaving(int32_t c, int level) {
  ContainerRecord& r = container_record(c);
  // The bits of modes 0 to level: level 1 gives binary 11. If none of them is set in the mask,
  // there is nothing to erase at this level.
  const int below = (1 << (level + 1)) - 1;
  int mask = r.erase_mask;
  if (mask & below) {
    const int live = seq_of_icon(c);
    // Shortcut for when nothing outstanding has a higher mode, no call is active and the container
    // itself has a live number: everything numbered after the container can go in one sweep.
    if (!(mask & ~below) && !r.call_active && live) {
      presentation_services().erase_seq_range(live + 1, 0);
      seq_erase_range(live + 1, g_counter - 1);
      mask = 0;
    } else {
      // Otherwise the erasable numbers are interleaved with ones that must stay, so both are
      // gathered from the direct children and the pending entries. The mask is rebuilt from the
      // kept ones.
      std::vector<uint16_t> erase, keep;
      int new_mask = 0;
      for (const NodeId ch : NodeChildren(NodeId(c))) {
        if (const int s = seq_of_icon(int32_t(ch))) {
          const int m = icon_erase_mode(int32_t(ch));
          (m <= level ? erase : keep).push_back(uint16_t(s << 2 | m));
          if (m > level) new_mask |= 1 << m;
        }
      }
      for (uint16_t e : r.pending) {
        if (seq_is_erased(e >> 2)) continue;
        const int m = e & 3;
        (m <= level ? erase : keep).push_back(e);
        if (m > level) new_mask |= 1 << m;
      }
      std::sort(erase.begin(), erase.end());
      std::sort(keep.begin(), keep.end());
      // What a framework erases goes with its page transition.
      const int transition = node_type(NodeId(c)) == kKindFramework ? int(node_get_prop(NodeId(c), kPropPageTransition)) : 0;
      // Each erasable number takes everything up to just before the next kept one. At level 1,
      // with 3 (mode 1) and 7 (mode 0) to erase and 5 (mode 2) to keep, 3-4 goes first, then 7 to
      // the end. Where a kept entry has the same number, end equals s and nothing is erased.
      for (uint16_t e : erase) {
        const int s = e >> 2;
        // An earlier step may have covered this number: with 3 and 4 to erase and 5 to keep, the
        // step for 3 already takes 3-4.
        if (seq_is_erased(s)) continue;
        if (transition) presentation_services().set_transition(transition, c, 63);
        int end = 0;
        for (uint16_t kv : keep)
          if ((kv >> 2) >= s) {
            end = kv >> 2;
            break;
          }
        if (end > s) {
          erase_objects_range(s, end - 1);
        } else if (end == 0) {
          presentation_services().erase_seq_range(s, 0);
          seq_erase_range(s, g_counter - 1);
        }
      }
      std::vector<uint16_t> left;
      for (uint16_t e : r.pending)
        if ((e & 3) > level) left.push_back(e);
      r.pending = left;
      mask = new_mask;
    }
  }
  r.erase_mask = mask;
  // Level 2 is the final leave, so nothing is carried over, not even entries with mode 3.
  if (level == 2) {
    r.erase_mask = 0;
    r.pending.clear();
  }
}

void erase_note_path(int32_t parent, int32_t path) {
  // A number that is erased, or not yet handed out by the current counter, is stale. It is cleared
  // rather than noted, so the parent's mask gains no bit for something not on display.
  const int s = seq_bits(path);
  if (seq_is_erased(s) || s >= g_counter) {
    seq_set_bits(path, 0);
    return;
  }
  container_record(parent).erase_mask |= 1 << icon_erase_mode(path);
}

// The entry and its mask bit go together: erase_leaving looks at the mask first and would pass
// over an entry whose bit is missing.
void erase_add_pending_entry(int32_t container, int number, int mode) {
  ContainerRecord& r = container_record(container);
  add_pending(r, uint16_t(number << 2 | (mode & 3)));
  r.erase_mask |= 1 << (mode & 3);
}

void erase_add_pending(int32_t n, int32_t path) {
  const int s = seq_of_icon(path);
  if (!s) return;
  int mode = icon_erase_mode(path);
  int32_t x = path;
  while (x && int32_t(node_parent(NodeId(x))) != n) x = int32_t(node_parent(NodeId(x)));
  if (x) mode = std::min(mode, icon_erase_mode(x));
  erase_add_pending_entry(n, s, mode);
}

// Climbs from the current flow icon to the nearest container, path icons included in the climb.
// Returns 0 when the flow has ended or the climb reaches icon number 1 without finding one.
int32_t innermost_container() {
  if (flow_regs().state == kStEnded) return 0;
  int32_t x = flow_context_icon();
  int n = 0;
  // Bounds the climb so that a loop in the parents or the call stack cannot hang the engine.
  int guard = 0;
  while (x && guard++ < 70000) {
    if (is_container(x)) return x;
    int32_t called = 0;
    const int32_t caller = flow_call_stack_at(n, &called);
    // When the icon reached was entered by a call, the climb goes on at its caller rather than its
    // parent, and n moves to the next call stack entry.
    if (caller && called == x) {
      x = caller;
      ++n;
      continue;
    }
    if (node_number(NodeId(x)) == 1) return 0;
    x = int32_t(node_parent(NodeId(x)));
  }
  return 0;
}

// Erases an icon's display ahead of the container's own leaving, but only if the innermost
// container, which must not be a framework, has a pending entry with mode 1 for it.
void erase_path_now(int32_t icon) {
  const int32_t c = innermost_container();
  if (!c || node_type(NodeId(c)) == kKindFramework) return;
  ContainerRecord* r = container_record_find(c);
  if (!r || r->pending.empty()) return;
  // Takes the highest live number among the icon and the nodes the walk visits; erased ones count
  // as 0 and so never win.
  int a = seq_of_icon(icon);
  node_walk(NodeId(icon), 1, [](NodeId n, void* arg) {
    int* best = static_cast<int*>(arg);
    *best = std::max(*best, seq_of_icon(int32_t(n)));
    return 1;
  }, &a);
  const uint16_t want = uint16_t(a << 2 | 1);
  auto it = std::find(r->pending.begin(), r->pending.end(), want);
  if (!a || it == r->pending.end()) return;
  // The list is sorted, so the first entry with a higher number marks where the erase must stop.
  // With pending numbers 4 and 9 and a equal to 4, numbers 4-8 go; without the 9 it runs to the
  // end.
  int end = 0;
  for (uint16_t e : r->pending)
    if ((e >> 2) > a) {
      end = e >> 2;
      break;
    }
  if (end)
    erase_objects_range(a, end - 1);
  else
    erase_objects_range(a, 0);
  r->pending.erase(std::find(r->pending.begin(), r->pending.end(), want));
}

void pending_erase_set(int32_t icon, int number, int end) { g_pending_erase = PendingErase{icon, number, end}; }

void pending_erase_apply() {
  PendingErase p = g_pending_erase;
  // The slot is emptied before any erasing, so a request is applied at most once.
  g_pending_erase = PendingErase{};
  if (!p.icon) return;
  if (p.number == 0) {
    p.number = seq_bits(p.icon);
    p.end = g_counter;
  }
  if (p.number && p.end >= p.number) erase_objects_range(p.number, p.end);
}

// Creates an empty record if there is none. References stay valid while other records are added,
// as std::map does not move its elements, but not once the records are cleared.
ContainerRecord& container_record(int32_t icon) {
  g_cached_icon = icon;
  return g_records[icon];
}

// Looks up without creating, so asking about a container does not add a record that would later be
// saved. A miss leaves the cached icon as it was.
ContainerRecord* container_record_find(int32_t icon) {
  auto it = g_records.find(icon);
  if (it != g_records.end()) g_cached_icon = icon;
  return it == g_records.end() ? nullptr : &it->second;
}

void seq_reset_program() { g_message58_shown = false; }

// ---- slot 10 --------------------------------------------------------------------------------------
int seq_module(ModuleRequest* req) {
  constexpr int kBlock = 12;
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
      g_counter = 1;
      g_ranges.clear();
      g_ranges_block = rec_block_new();
      req->tag = kBlock;
      if (b) std::memset(b, 0, kBlock);
      return ublock_write(g_ranges_block, nullptr, 0);
    case kModRestore: {
      if (req->tag != kBlock || !b) return kErrFormatOld;
      g_counter = std::clamp<int>(le::i16(b), 1, kSeqMax + 1);
      g_ranges_block = le::u16(b + 2);
      const uint32_t size = le::u32(b + 8);
      g_ranges.clear();
      if (size) {
        std::vector<uint8_t> bytes;
        // The stored block may be longer than the recorded size but not shorter, and the size must
        // be whole pairs of 4 bytes.
        if (!ublock_read(g_ranges_block, &bytes) || bytes.size() < size || size % 4) return 8;
        for (uint32_t i = 0; i < size; i += 4) {
          const SeqRange r{le::i16(bytes.data() + i), le::i16(bytes.data() + i + 2)};
          // Pairs that are reversed or outside 1 to kSeqMax are dropped without failing the
          // restore.
          if (r.first >= 1 && r.last >= r.first && r.last <= kSeqMax) g_ranges.push_back(r);
        }
      }
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::vector<uint8_t> bytes(g_ranges.size() * 4);
      for (size_t i = 0; i < g_ranges.size(); ++i) {
        le::put16(bytes.data() + i * 4, uint16_t(g_ranges[i].first));
        le::put16(bytes.data() + i * 4 + 2, uint16_t(g_ranges[i].last));
      }
      std::memset(b, 0, kBlock);
      le::put16(b, uint16_t(g_counter));
      le::put16(b + 2, g_ranges_block);
      le::put32(b + 4, 0);  // the ranges' handle has no meaning on disk
      le::put32(b + 8, uint32_t(bytes.size()));
      return ublock_write(g_ranges_block, bytes.data(), uint32_t(bytes.size()));
    }
    case kModRelease:
      g_ranges.clear();
      return 0;
    case kModPurge:
      if (g_ranges_block) rec_delete(rec_id(23, g_ranges_block));
      g_ranges_block = 0;
      g_ranges.clear();
      return 0;
    default:
      return 0;
  }
}

// ---- slot 8: the containers' run records ----------------------------------------------------------
namespace {

// The module block: the array's handle (meaningless on disk: 0), the array's block (u16 at 4),
// the set block (u16 at 6), the cached record (38 bytes at 8), the record count (u16 at 46).
constexpr int16_t kContainerBlock = 48;
constexpr int kCacheAt = 8, kCountAt = 46;
uint16_t g_sets_block = 0;

// Stopwatches as records store them (u32 value, hold bits, paused flag): a container's own
// watch is held while the engine is suspended, which is when records are saved.
void store_started(uint32_t start, uint8_t* at) {
  le::put32(at, clock_ms() - start);
  at[4] = 2;
  at[5] = 0;
}
uint32_t load_started(const uint8_t* at) {
  // The value counts only if the watch was stored as held or paused; otherwise the watch starts
  // from zero now.
  const bool stopped = at[4] != 0 || at[5] != 0;
  return clock_ms() - (stopped ? le::u32(at) : 0);
}

void record_store(int32_t icon, const ContainerRecord& r, uint8_t* q) {
  std::memset(q, 0, kQuesRecordBytes);
  le::put32(q + kQrIcon, uint32_t(icon));
  le::put32(q + kQrMatched, uint32_t(r.matched));
  // The field has 16 bits, so a larger count is limited rather than wrapped.
  le::put16(q + kQrTries, uint16_t(std::clamp<int32_t>(r.tries, -32768, 32767)));
  le::put16(q + kQrChildCount, r.child_count);
  uint16_t flags = uint16_t((r.erase_mask & 0xFF) << kQrEraseLevelShift);
  if (r.call_active) flags |= kQrCallActive;
  if (r.choose) flags |= kQrChoose;
  if (r.timed_out) flags |= kQrTimedOut;
  le::put16(q + kQrFlags, flags);
  store_started(r.watch_start, q + kQrInWatch);
  store_started(clock_ms(), q + kQrMatchWatch);
  // The set's handle only says that the set block holds a set for this record.
  if (!r.pending.empty()) le::put32(q + kQrSetHandle, 1);
  // Comes last, so the fields filled in above cannot overwrite what it stores.
  ques_state_store(icon, q);
}

ContainerRecord record_load(const uint8_t* q) {
  ContainerRecord r;
  r.matched = le::i32(q + kQrMatched);
  r.tries = le::i16(q + kQrTries);
  r.child_count = le::u16(q + kQrChildCount);
  const uint16_t flags = le::u16(q + kQrFlags);
  r.call_active = flags & kQrCallActive;
  r.choose = (flags & kQrChoose) != 0;
  r.timed_out = (flags & kQrTimedOut) != 0;
  // Four bits are enough, one for each mode from 0 to 3.
  r.erase_mask = (flags >> kQrEraseLevelShift) & 0xF;
  r.watch_start = load_started(q + kQrInWatch);
  return r;
}

bool icon_of_piece(int32_t icon) { return node_slot(NodeId(icon)) == 1 && node_is_valid(NodeId(icon)); }

// A pending list from the set stored for it: an IdSet block (i16 count, u16 items), trusted only
// as far as its bytes go.
std::vector<uint16_t> pending_from_set(const uint8_t* data, uint16_t length) {
  std::vector<uint16_t> out;
  if (length < 2) return out;
  // The count is cut to what the bytes can hold: a count of 7 in 10 bytes gives 4 entries. A
  // negative count gives none.
  const int n = std::min<int>(le::i16(data), (length - 2) / 2);
  for (int k = 0; k < n; ++k) out.push_back(le::u16(data + 2 + k * 2));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Records as written before the stored form above: the block number at 0 and the byte size at 4;
// records of 34 bytes {icon, tries, matched, choose, timed out, call active, erase mask, watch
// start (i32 each), u16 count of pending entries} each followed by its entries.
int restore_first_form(const uint8_t* b) {
  g_records_block = le::u16(b);
  const uint32_t size = le::u32(b + 4);
  // This form has no block for the sets, so one is made for the next save to write to.
  g_sets_block = rec_block_new();
  if (!size) return 0;
  constexpr int kRecordHead = 34;
  std::vector<uint8_t> bytes;
  if (!ublock_read(g_records_block, &bytes) || bytes.size() < size) return 8;
  uint32_t i = 0;
  while (i + kRecordHead <= size) {
    const uint8_t* q = bytes.data() + i;
    const int32_t icon = le::i32(q);
    const uint16_t count = le::u16(q + 32);
    // The head and all its entries must fit in the recorded size: 3 entries make a record of 40
    // bytes. Records read before a failure stay in g_records.
    if (i + kRecordHead + uint32_t(count) * 2 > size) return 5000;
    if (!icon_of_piece(icon)) return 5000;
    ContainerRecord r;
    r.tries = le::i32(q + 4);
    r.matched = le::i32(q + 8);
    r.choose = le::i32(q + 12);
    r.timed_out = le::i32(q + 16);
    r.call_active = le::i32(q + 20);
    r.erase_mask = le::i32(q + 24) & 0xF;
    r.watch_start = le::u32(q + 28);
    for (uint16_t k = 0; k < count; ++k) r.pending.push_back(le::u16(q + kRecordHead + k * 2));
    std::sort(r.pending.begin(), r.pending.end());
    g_records[icon] = r;
    i += kRecordHead + uint32_t(count) * 2;
  }
  return 0;
}

int restore_records(const uint8_t* b) {
  g_records_block = le::u16(b + 4);
  g_sets_block = le::u16(b + 6);
  std::vector<uint8_t> bytes, sets;
  if (!ublock_read(g_records_block, &bytes) || !ublock_read(g_sets_block, &sets)) return 8;
  // The count is limited to the whole records actually present in the block.
  const size_t count = std::min<size_t>(le::u16(b + kCountAt), bytes.size() / kQuesRecordBytes);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* q = bytes.data() + i * kQuesRecordBytes;
    const int32_t icon = le::i32(q + kQrIcon);
    if (!icon_of_piece(icon)) return 5000;
    ContainerRecord r = record_load(q);
    if (le::u32(q + kQrSetHandle) && !sets.empty()) {
      uint16_t length = 0;
      // Sets are filed under the icon's number, the same key that save_records uses. A record
      // whose set is not found keeps an empty pending list.
      const void* set = taglist_entry_data(sets.data(), node_number(NodeId(icon)), &length, uint32_t(sets.size()));
      if (set) r.pending = pending_from_set(static_cast<const uint8_t*>(set), length);
    }
    g_records[icon] = r;
    ques_state_load(icon, q);
  }
  return 0;
}

// Saves one record for each valid icon that has interaction state, a container record or both. The
// set block is written before the record block, and the first error stops further sets and both
// remaining writes, though the module block is still filled in.
int32_t save_records(uint8_t* b) {
  std::vector<int32_t> icons;
  ques_state_icons(&icons);
  for (const auto& [icon, r] : g_records) icons.push_back(icon);
  std::sort(icons.begin(), icons.end());
  // An icon known to both sources would otherwise be saved twice.
  icons.erase(std::unique(icons.begin(), icons.end()), icons.end());
  std::vector<uint8_t> bytes;
  MemHandle sets = taglist_new();
  if (!sets) return kErrOutOfMemory;
  int32_t err = 0;
  uint8_t cached[kQuesRecordBytes] = {};
  for (int32_t icon : icons) {
    if (!icon_of_piece(icon)) continue;
    // Stands in for an icon that has interaction state but no container record.
    static const ContainerRecord kNone;
    const auto it = g_records.find(icon);
    const ContainerRecord& r = it == g_records.end() ? kNone : it->second;
    const size_t at = bytes.size();
    bytes.resize(at + kQuesRecordBytes);
    record_store(icon, r, bytes.data() + at);
    // The first record saved serves as the cache until the one last accessed turns up, so the
    // block has a real record whenever any is saved.
    if (icon == g_cached_icon || at == 0) std::memcpy(cached, bytes.data() + at, kQuesRecordBytes);
    if (!r.pending.empty() && !err) {
      // The set as its block stands in memory: i16 count, the entries, zeros to 128-byte steps.
      std::vector<uint8_t> set((2 + r.pending.size() * 2 + 127) / 128 * 128, 0);
      le::put16(set.data(), uint16_t(r.pending.size()));
      for (size_t k = 0; k < r.pending.size(); ++k) le::put16(set.data() + 2 + k * 2, r.pending[k]);
      if (set.size() > kTagMaxEntry || !taglist_set(sets, node_number(NodeId(icon)), set.data(), uint16_t(set.size())))
        err = kErrOutOfMemory;
    }
  }
  if (!err) err = ublock_write(g_sets_block, mem_addr(sets), taglist_size(mem_addr(sets), mem_handle_size(sets)));
  taglist_free(sets);
  if (b) {
    std::memset(b, 0, kContainerBlock);
    le::put16(b + 4, g_records_block);
    le::put16(b + 6, g_sets_block);
    std::memcpy(b + kCacheAt, cached, kQuesRecordBytes);
    le::put16(b + kCountAt, uint16_t(bytes.size() / kQuesRecordBytes));
  }
  if (err) return err;
  return ublock_write(g_records_block, bytes.data(), uint32_t(bytes.size()));
}

}  // namespace

int container_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh: {
      g_records.clear();
      ques_reset();
      g_cached_icon = 0;
      // Both blocks need their numbers before save_records, which writes them at once, with no
      // container records in them.
      g_records_block = rec_block_new();
      g_sets_block = rec_block_new();
      req->tag = kContainerBlock;
      return save_records(b);
    }
    case kModRestore:
      if (req->tag != kContainerBlock || !b) return kErrFormatOld;
      g_records.clear();
      g_cached_icon = 0;
      // The set block is never 0 in the stored form; the first form kept the high half of its
      // byte size there.
      if (!le::u16(b + 6)) return restore_first_form(b);
      ques_reset();
      return restore_records(b);
    case kModSave:
      return save_records(b);
    case kModRelease:
      g_records.clear();
      ques_reset();
      return 0;
    case kModPurge:
      ques_reset();
      for (uint16_t n : {g_records_block, g_sets_block})
        if (n) rec_delete(rec_id(23, n));
      g_records_block = g_sets_block = 0;
      g_records.clear();
      return 0;
    case kModSuspend:
    case kModResume:
      ques_hold_watches(req->code == kModSuspend);
      return 0;
    default:
      return 0;
  }
}
