// Watches and triggers (see track.h).
//
// Record layout (little-endian): i16 length (46 + 10 n), i32 action (2..9 live, 1 terminator, 0
// dropped), i32 evaluated icon, i16 property, u16 flags, 16-byte last value, i32 owner argument,
// i32 icon as given, i32 polling interval, i32 event mask, then n entries {u16 kind, i32 item,
// i32 context}. Invariants: records from offset 0 up to `used` chain exactly by their lengths and
// the last one is the terminator; nothing holds a pointer into the block across a call that can
// add a watch.
#include "script/vars/track.h"

#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "script/vars/var_module.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/recmgr.h"
#include "storage/records/swap.h"
#include "storage/records/urec.h"

namespace {

// Byte offsets of the fields in a record head. Some fields, such as the action at 2, are not
// aligned, so the le:: helpers read and write them. The mask at 42 ends at 46, which is
// kWatchHead, where the entries begin.
enum : uint32_t {
  kLen = 0, kAction = 2, kIcon = 6, kProp = 10, kFlags = 12, kLast = 14, kArg = 30, kGiven = 34, kInterval = 38,
  kMask = 42,
};

// One block serves all watches. `used` counts the terminator, and `mask` is the union of the live
// records' event masks, used to turn away reports early. `drops` says that dead records wait for
// compaction, which may run only while `walks` is 0. `number` names the saved copy in the user
// records, 0 for none.
struct TrackState {
  MemHandle block{};
  int16_t number = 0;
  uint32_t used = 0;
  uint32_t capacity = 0;
  uint32_t mask = 0;
  bool settle = false;
  bool drops = false;
  int walks = 0;
};
TrackState g_t;

// The address is fetched anew on each call because growing the block may move it. Keep offsets
// across calls that can add a watch, and not the pointers made from them.
uint8_t* base() { return static_cast<uint8_t*>(mem_addr(g_t.block)); }
uint8_t* rec(uint32_t off) { return base() + off; }
int32_t action_of(uint32_t off) { return le::i32(rec(off) + kAction); }
uint16_t flags_of(uint32_t off) { return le::u16(rec(off) + kFlags); }
void set_flags(uint32_t off, uint16_t f) { le::put16(rec(off) + kFlags, f); }
// The range must agree with `trigger`, which indexes the watch actions with action - 2.
bool live(uint32_t off) {
  int32_t a = action_of(off);
  return a >= 2 && a <= 9;
}
// A record of 66 bytes has (66 - 46) / 10 = 2 entries.
uint32_t dep_count(uint32_t off) { return (le::u16(rec(off) + kLen) - kWatchHead) / kWatchDepEntry; }
uint8_t* dep(uint32_t off, uint32_t i) { return rec(off) + kWatchHead + i * kWatchDepEntry; }

// Visits the records by offset, the terminator included; fn returns false to stop.
template <class Fn>
void walk(Fn fn) {
  if (!g_t.block) return;
  // While the count is above 0, `compact` does nothing, so offsets stay good in nested walks and
  // in actions.
  ++g_t.walks;
  uint32_t off = 0;
  // `used` is read again on each round, so a record appended by a callback, which takes the
  // terminator's old place, is visited in the same walk.
  while (off + kWatchHead <= g_t.used) {
    uint32_t len = le::u16(rec(off) + kLen);
    // A length below the head size would stall the walk or misread the next record, so the walk
    // ends there.
    if (len < kWatchHead || off + len > g_t.used) break;
    bool term = action_of(off) == 1;
    if (!fn(off) || term) break;
    off += len;
  }
  --g_t.walks;
}

// An item of 0 on either side matches any item, and for kind 1 a context of 0 on either side
// matches any context. For kinds 8 and 9 a reported 0x10011 also satisfies an entry of 0x1005F,
// but not the other way round.
bool entry_matches(const uint8_t* e, int kind, int32_t item, int32_t context) {
  if (le::u16(e) != kind) return false;
  int32_t ei = le::i32(e + 2), ec = le::i32(e + 6);
  if (kind == 1 && !(ec == context || ec == 0 || context == 0)) return false;
  if (ei == item || ei == 0 || item == 0) return true;
  return (kind == 8 || kind == 9) && item == 0x10011 && ei == 0x1005F;
}

bool record_matches(uint32_t off, int kind, int32_t item, int32_t context) {
  // The mask turns away most records without reading their entries. The range check comes first
  // because the shift is defined only for 0 to 31.
  if (kind < 0 || kind > 31 || !(le::u32(rec(off) + kMask) & (1u << kind))) return false;
  for (uint32_t i = 0, n = dep_count(off); i < n; ++i)
    if (entry_matches(dep(off, i), kind, item, context)) return true;
  return false;
}

// The record of (icon as given, property, owner argument); -1 when none.
int64_t find(int32_t icon, int property, int32_t arg) {
  // The wider signed type keeps -1 apart from every 32-bit offset.
  int64_t found = -1;
  walk([&](uint32_t off) {
    if (live(off) && le::i32(rec(off) + kGiven) == icon && le::i16(rec(off) + kProp) == property &&
        le::i32(rec(off) + kArg) == arg) {
      found = off;
      return false;
    }
    return true;
  });
  return found;
}

// `need` is the total size wanted, not the growth. Some slack is added to save later resizes: a
// need of 600 gives 600 + 528 = 1128, while 32000 would give 32528 and is cut to 32239. On failure
// the block and its capacity stay as they were.
bool make_room(uint32_t need) {
  if (!g_t.block) return false;
  if (need <= g_t.capacity) return true;
  if (need >= kWatchBlockLimit) return false;
  uint32_t cap = need + kWatchInitialSize;
  if (cap >= kWatchBlockLimit) cap = kWatchBlockLimit - 1;
  uint32_t old = g_t.capacity;
  if (!mem_resize_handle(g_t.block, cap, kMemMoveZero)) return false;
  std::memset(base() + old, 0, cap - old);
  g_t.capacity = cap;
  return true;
}

// kWatchHasLast tells whether the 16 bytes own a value. Bytes and bit are both cleared after the
// free, so a second call frees nothing.
void free_last(uint32_t off) {
  if (flags_of(off) & kWatchHasLast) {
    ExprValue v;
    std::memcpy(v.b, rec(off) + kLast, 16);
    value_free(&v);
  }
  std::memset(rec(off) + kLast, 0, 16);
  set_flags(off, flags_of(off) & ~kWatchHasLast);
}

bool other_watch_on_entry(uint32_t except, int32_t icon) {
  bool any = false;
  walk([&](uint32_t off) {
    if (off != except && live(off) && record_matches(off, 16, icon, 0)) {
      // `record_matches` also accepts entries with item 0, so the entries are checked again for
      // this very icon.
      for (uint32_t i = 0, n = dep_count(off); i < n; ++i)
        if (le::u16(dep(off, i)) == 16 && le::i32(dep(off, i) + 2) == icon) any = true;
    }
    return !any;
  });
  return any;
}

// Only marks the record dead: its length stays, so a walk in progress can step over it, and
// `compact` reclaims the space later. The global mask is left alone, so callers that keep the
// block must call `rebuild_mask` afterwards.
void drop(uint32_t off) {
  g_t.drops = true;
  free_last(off);
  le::put32(rec(off) + kAction, 0);
  set_flags(off, flags_of(off) & ~kWatchChanged);
  if (!(le::u32(rec(off) + kMask) & (1u << 16))) return;
  for (uint32_t i = 0, n = dep_count(off); i < n; ++i) {
    if (le::u16(dep(off, i)) != 16) continue;
    int32_t icon = le::i32(dep(off, i) + 2);
    // Several watches can share one icon's notify bit, so it is cleared only when no other live
    // record names that icon.
    if (icon && node_is_valid(static_cast<NodeId>(icon)) && !other_watch_on_entry(off, icon))
      engine_services().set_notify_bit(icon, 0);
  }
}

// Bits cannot simply be taken out when a watch goes, since other records may need them, so the
// union is built again from the live ones.
void rebuild_mask() {
  uint32_t m = 0;
  walk([&](uint32_t off) {
    if (live(off)) m |= le::u32(rec(off) + kMask);
    return true;
  });
  g_t.mask = m;
}

// Slides the kept records down over the dropped ones. With lengths 56 (dropped), 66 (live) and 46
// (terminator), the live record moves to 0, the terminator to 66, and `used` falls from 168 to
// 112. The capacity is kept.
void compact() {
  if (!g_t.block || g_t.walks) return;
  uint32_t to = 0, off = 0;
  while (off + kWatchHead <= g_t.used) {
    uint32_t len = le::u16(rec(off) + kLen);
    if (len < kWatchHead || off + len > g_t.used) break;
    int32_t a = action_of(off);
    if (a != 0) {
      if (to != off) std::memmove(rec(to), rec(off), len);
      to += len;
    }
    off += len;
    if (a == 1) break;
  }
  g_t.used = to;
  g_t.drops = false;
}

// The caller must have made room for kWatchHead bytes at this offset.
void write_terminator(uint32_t off) {
  std::memset(rec(off), 0, kWatchHead);
  le::put16(rec(off) + kLen, kWatchHead);
  le::put32(rec(off) + kAction, 1);
}

// Evaluates one watch and runs its action if the value differs from the last one. A watch without
// a last value runs its action whatever the result. A held watch, or one whose action is still
// running, is skipped, which stops an action from re-entering its own watch.
void trigger(uint32_t off) {
  uint16_t f = flags_of(off);
  int32_t action = action_of(off);
  if ((f & (kWatchRunning | kWatchHeld)) || action < 2 || action > 9) return;
  int32_t icon = le::i32(rec(off) + kIcon), given = le::i32(rec(off) + kGiven), arg = le::i32(rec(off) + kArg);
  int property = le::i16(rec(off) + kProp);
  ++g_t.walks;  // the record must stay where it is while its expression and action run
  ExprValue nv;
  value_init(&nv);
  // The expression belongs to `icon` but is evaluated in the context of the icon as given. The two
  // differ for linked icons. The earlier context is put back because triggers can nest.
  int32_t saved_context = varstore_rt().context_icon;
  expr_context_icon_set(given);
  engine_services().icon_expr_eval(icon, property, &nv);
  expr_context_icon_set(saved_context);
  // Only the truth counts here, so a change from 3 to 5 gives 1 both times and runs no action.
  if (f & kWatchTruth) {
    int t = value_truth(&nv);
    value_free(&nv);
    value_set_int(t ? 1 : 0, &nv);
  }
  if (flags_of(off) & kWatchHasLast) {
    ExprValue last;
    // This is a borrowed view of the record's value. It is not freed here, because the record
    // still owns it.
    std::memcpy(last.b, rec(off) + kLast, 16);
    if (value_equal(&last, &nv)) {
      value_free(&nv);
      --g_t.walks;
      return;
    }
  }
  // The action and the record get their own copy. If copying fails, an empty value stands in for
  // it.
  ExprValue copy;
  if (value_copy(&copy, &nv)) value_init(&copy);
  set_flags(off, flags_of(off) | kWatchRunning);
  engine_services().watch_actions[action - 2](given, property, &copy, arg);
  set_flags(off, flags_of(off) & ~kWatchRunning);
  value_free(&nv);
  // The action may have dropped this watch. The offset still holds because `walks` blocks
  // compaction, so the action field can be tested. A live record takes over `copy` without a
  // further copy; otherwise `copy` is freed here.
  if (live(off)) {
    free_last(off);
    std::memcpy(rec(off) + kLast, copy.b, 16);
    set_flags(off, flags_of(off) | kWatchHasLast);
  } else {
    value_free(&copy);
  }
  --g_t.walks;
}

// Leaves a block holding just a terminator, so `used` is 46 and the first watch goes in at offset
// 0.
bool fresh_block() {
  track_reset();
  g_t.block = mem_alloc_handle(kWatchInitialSize, kMemMoveZero);
  if (!g_t.block) return false;
  g_t.capacity = kWatchInitialSize;
  write_terminator(0);
  g_t.used = kWatchHead;
  return true;
}

// The used bytes as they are saved: no last value (its handles mean nothing later).
MemHandle saved_copy() {
  // The cleaning is done on a copy, so the running watches keep their last values. Those bytes are
  // zeroed and not freed, since the live records still own what they refer to.
  MemHandle h = mem_handle_from_bytes(base(), g_t.used);
  if (!h) return h;
  uint8_t* p = static_cast<uint8_t*>(mem_addr(h));
  uint32_t off = 0;
  while (off + kWatchHead <= g_t.used) {
    uint32_t len = le::u16(p + off);
    if (len < kWatchHead) break;
    std::memset(p + off + kLast, 0, 16);
    // The three run-time bits go, while settings such as kWatchHeld and kWatchTruth are saved.
    le::put16(p + off + kFlags, le::u16(p + off + kFlags) & ~(kWatchHasLast | kWatchChanged | kWatchRunning));
    off += len;
  }
  return h;
}

// Fills 14 bytes of the resume area. The 16-bit sizes are enough because the block stays below
// 32240 bytes. A restore reads back only the number at offset 4.
void write_state(uint8_t* out) {
  le::put32(out, g_t.block.id);
  le::put16(out + 4, static_cast<uint16_t>(g_t.number));
  le::put16(out + 6, static_cast<uint16_t>(g_t.used));
  le::put16(out + 8, static_cast<uint16_t>(g_t.capacity));
  le::put32(out + 10, g_t.mask);
}

}  // namespace

uint32_t track_global_mask() { return g_t.mask; }
void track_request_settle() { g_t.settle = true; }
int track_settle_requested() { return g_t.settle ? 1 : 0; }

int track_live_count() {
  int n = 0;
  walk([&](uint32_t off) {
    n += live(off);
    return true;
  });
  return n;
}

// Each live watch goes through `drop` first, so its last value is freed and its notify bits are
// given back before the block goes. The record number survives the reset, because a purge still
// needs it to delete the saved copy.
void track_reset() {
  if (g_t.block) {
    walk([](uint32_t off) {
      if (live(off)) drop(off);
      return true;
    });
    mem_free_handle(g_t.block);
  }
  int16_t number = g_t.number;
  g_t = TrackState{};
  g_t.number = number;
}

// Adds a watch from the icon's stored dependency property. The result is 1 when the watch is there
// afterwards and 0 when nothing could be added. The property has a 12-byte head, with the interval
// at 4 and the event mask at 8, followed by entries in the record's own layout.
int track_watch_property(int action, int32_t icon, int property, uint16_t flags, int32_t arg) {
  if (action < 2 || action > 9 || !g_t.block) return 0;
  bool linked_range = property >= 1600 && property <= 2998;
  const EngineServices& engine = engine_services();
  // For properties 1600 to 2998 the expression is that of the linked icon, `g`. The record keeps
  // both icons: `g` to evaluate, and the given one to be found by and passed to the action.
  int32_t g = linked_range ? engine.linked_icon(icon) : icon;
  if (!g) return 0;
  MemHandle prop{};
  // The dependencies of property p are stored under p + 2000, so 1600 uses 3600. The engine is
  // asked first, and the node's own property is the fallback.
  if (!engine.dependency_property(g, property + 2000, &prop))
    prop = node_prop_to_handle(static_cast<NodeId>(g), static_cast<uint16_t>(property + 2000));
  if (!prop || prop == kTagNoMemory) return 0;
  uint32_t plen = mem_handle_size(prop);
  if (plen < 12) {
    mem_free_handle(prop);
    return 0;
  }
  // A second request for the same icon, property and argument keeps the existing record, with its
  // action and flags unchanged.
  if (find(icon, property, arg) >= 0) {
    mem_free_handle(prop);
    return 1;
  }
  // A property of 32 bytes gives n = 2 and a record of 46 + 20 = 66 bytes. Bytes after the last
  // whole entry are ignored.
  uint32_t n = (plen - 12) / kWatchDepEntry;
  uint32_t len = kWatchHead + n * kWatchDepEntry;
  // Dead records are squeezed out before the block is made to grow. Inside a walk this has to
  // wait, as offsets are in use.
  if (!g_t.walks && g_t.drops) compact();
  if (len >= kWatchBlockLimit || !make_room(g_t.used + len)) {
    mem_free_handle(prop);
    return 0;
  }
  const uint8_t* pp = static_cast<const uint8_t*>(mem_addr(prop));
  uint32_t off = g_t.used - kWatchHead;  // the terminator's place
  std::memset(rec(off), 0, len);
  le::put16(rec(off) + kLen, static_cast<uint16_t>(len));
  le::put32(rec(off) + kAction, static_cast<uint32_t>(action));
  le::put32(rec(off) + kIcon, static_cast<uint32_t>(g));
  le::put16(rec(off) + kProp, static_cast<uint16_t>(property));
  // The low four bits are the record's own state, so a caller cannot set them here.
  le::put16(rec(off) + kFlags, flags & 0xFFF0);
  le::put32(rec(off) + kArg, static_cast<uint32_t>(arg));
  le::put32(rec(off) + kGiven, static_cast<uint32_t>(icon));
  int32_t interval = le::i32(pp + 4);
  uint32_t mask = le::u32(pp + 8);
  le::put32(rec(off) + kInterval, static_cast<uint32_t>(interval));
  le::put32(rec(off) + kMask, mask);
  std::memcpy(rec(off) + kWatchHead, pp + 12, n * kWatchDepEntry);
  mem_free_handle(prop);
  write_terminator(off + len);
  g_t.used += len;
  g_t.mask |= mask;
  // Stored references are moved to the icon in use by replacing their high half. With an icon of
  // 0x00030012, an item of 0x00010045 becomes 0x00030045. Variable contexts take the high half of
  // `g`, icon items that of the given icon.
  uint32_t gslot = static_cast<uint32_t>(g) & 0xFFFF0000u, islot = static_cast<uint32_t>(icon) & 0xFFFF0000u;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = dep(off, i);
    int kind = le::u16(e);
    int32_t item = le::i32(e + 2);
    if (kind == 1) {
      int32_t ctx = static_cast<int32_t>(gslot | (le::u32(e + 6) & 0xFFFF));
      int id = item;
      // When the expression comes from a linked icon, its variable is bound again by name, which
      // may change both the context and the id.
      if (g != icon) var_bind_by_name(&ctx, &id);
      e = dep(off, i);  // binding may declare a run-time variable, never a watch
      le::put32(e + 2, static_cast<uint32_t>(id));
      // In these kinds the item refers to an icon. An item of 0 stands for any and must stay 0, so
      // it is not moved.
      le::put32(e + 6, static_cast<uint32_t>(ctx));
    } else if ((kind == 2 || kind == 4 || kind == 5 || kind == 13 || kind == 16 || kind == 21 || kind == 22 ||
                kind == 24 || kind == 25) && item) {
      item = static_cast<int32_t>(islot | (static_cast<uint32_t>(item) & 0xFFFF));
      le::put32(e + 2, static_cast<uint32_t>(item));
      // `drop` clears this bit again when the last watch naming the icon goes.
      if (kind == 16 && node_is_valid(static_cast<NodeId>(item))) engine_services().set_notify_bit(item, 1);
    }
  }
  if (interval > 0) engine_services().task_add(0, icon, property, interval);
  return 1;
}

// Matches the icon as given, not the linked icon the expression is evaluated on.
void track_unwatch_icon(int32_t icon, int action) {
  walk([&](uint32_t off) {
    if (live(off) && le::i32(rec(off) + kGiven) == icon && action_of(off) == action) drop(off);
    return true;
  });
  rebuild_mask();
}

// Drops the watches on this property whatever their action or owner argument.
void track_unwatch_property(int32_t icon, int property) {
  walk([&](uint32_t off) {
    if (live(off) && le::i32(rec(off) + kGiven) == icon && le::i16(rec(off) + kProp) == property) drop(off);
    return true;
  });
  rebuild_mask();
}

// Looks only at the watch with owner argument 0; without one, or without a last value, *out is
// empty. The bytes are lent, since the record still owns the value, so the caller must not free it
// and should copy what has to outlast the watch's next change.
void track_cached_value(int32_t icon, int property, ExprValue* out) {
  value_init(out);
  int64_t off = find(icon, property, 0);
  if (off >= 0 && (flags_of(static_cast<uint32_t>(off)) & kWatchHasLast)) std::memcpy(out->b, rec(static_cast<uint32_t>(off)) + kLast, 16);
}

// The record takes the value over without copying it and frees it later, so the caller must not
// free it once a watch was found. The next trigger compares against it, and an equal result runs
// no action.
void track_cache_value(int32_t icon, int property, const ExprValue* value) {
  int64_t off = find(icon, property, 0);
  if (off < 0) return;
  free_last(static_cast<uint32_t>(off));
  std::memcpy(rec(static_cast<uint32_t>(off)) + kLast, value->b, 16);
  set_flags(static_cast<uint32_t>(off), flags_of(static_cast<uint32_t>(off)) | kWatchHasLast);
}

uint16_t track_flags(int32_t icon, int property) {
  int64_t off = find(icon, property, 0);
  return off < 0 ? 0 : flags_of(static_cast<uint32_t>(off));
}

void track_set_flags(int32_t icon, int property, uint16_t flags) {
  int64_t off = find(icon, property, 0);
  if (off < 0) return;
  uint32_t o = static_cast<uint32_t>(off);
  // The record's state bits stay and the rest is replaced: 0x0041 with new flags 0x0082 becomes
  // 0x0081.
  set_flags(o, static_cast<uint16_t>((flags_of(o) & 0x000F) | (flags & 0xFFF0)));
}

// Evaluates nothing by itself; `track_settle` does that later.
void track_mark_changed(int32_t icon, int property) {
  int64_t off = find(icon, property, 0);
  if (off < 0) return;
  set_flags(static_cast<uint32_t>(off), flags_of(static_cast<uint32_t>(off)) | kWatchChanged);
  g_t.settle = true;
}

// Evaluates at once, without waiting for a settle or needing the changed mark. The offset found
// stays good if making room moves the block.
void track_trigger_now(int32_t icon, int property) {
  int64_t off = find(icon, property, 0);
  if (off < 0) return;
  (void)make_room(g_t.used + kWatchWalkReserve);
  trigger(static_cast<uint32_t>(off));
}

// The deferred report: it marks the matching watches, so several reports before a settle lead to a
// single evaluation.
void track_notify(int kind, int32_t item) {
  if (kind < 0 || kind > 31 || !(g_t.mask & (1u << kind))) return;
  // Variable changes are noted per variable, and `track_settle` matches them to the watches in one
  // pass.
  if (kind == 1) {
    varchg_mark(item);
    return;
  }
  bool any = false;
  walk([&](uint32_t off) {
    if (live(off) && record_matches(off, kind, item, 0)) {
      set_flags(off, flags_of(off) | kWatchChanged);
      any = true;
    }
    return true;
  });
  if (any) g_t.settle = true;
}

// The immediate report: matching watches are triggered during the walk, and their changed marks
// are neither read nor cleared.
void track_notify_masked(int kind, int32_t item) {
  if (kind < 0 || kind > 31 || !(g_t.mask & (1u << kind))) return;
  (void)make_room(g_t.used + kWatchWalkReserve);
  walk([&](uint32_t off) {
    if (live(off) && record_matches(off, kind, item, 0)) trigger(off);
    return true;
  });
}

void track_settle() {
  if (!g_t.settle) return;
  // Cleared before the work starts, so a request made by an action below is kept for the next
  // settle.
  g_t.settle = false;
  if (!g_t.block) return;
  if (varchg_any()) {
    walk([&](uint32_t off) {
      if (!live(off) || (flags_of(off) & kWatchChanged)) return true;
      for (uint32_t i = 0, n = dep_count(off); i < n; ++i) {
        const uint8_t* e = dep(off, i);
        // Only the variable's id is compared, not its context. A watch marked without need
        // evaluates to an equal value and runs no action.
        if (le::u16(e) == 1 && varchg_test(le::i32(e + 2))) {
          set_flags(off, flags_of(off) | kWatchChanged);
          break;
        }
      }
      return true;
    });
    // The marks are cleared before any action runs, so variables changed by the actions are not
    // forgotten.
    varchg_clear();
  }
  (void)make_room(g_t.used + kWatchWalkReserve);
  walk([&](uint32_t off) {
    if (live(off) && (flags_of(off) & kWatchChanged)) {
      // The mark goes before the trigger, so a change the action reports on its own watch sets it
      // again and waits for a later settle. A watch further along that gets marked meanwhile is
      // still handled in this walk.
      set_flags(off, flags_of(off) & ~kWatchChanged);
      trigger(off);
    }
    return true;
  });
}

// The old block is dropped first, so after a failure there is no block at all.
int track_load_block(const uint8_t* data, uint32_t size) {
  track_reset();
  if (!data || size < kWatchHead || size >= kWatchBlockLimit) return err_damaged(kErrFormatOld);
  uint32_t off = 0, used = 0;
  bool drops = false;
  while (off + kWatchHead <= size) {
    uint32_t len = le::u16(data + off);
    int32_t a = le::i32(data + off + kAction);
    // A record must hold whole entries and end inside the data: length 66 passes, while 60 leaves
    // 14 % 10 = 4 and is refused. Actions outside 0 to 9 are refused too.
    if (len < kWatchHead || (len - kWatchHead) % kWatchDepEntry || off + len > size || a < 0 || a > 9) return err_damaged(kErrFormatOld);
    if (a == 1) {
      if (len != kWatchHead) return err_damaged(kErrFormatOld);
      used = off + len;
      break;
    }
    drops |= a == 0;
    off += len;
  }
  // Data without a terminator is refused, since `used` is set only when one is found. Bytes after
  // the terminator are not copied.
  if (!used) return err_damaged(kErrFormatOld);
  g_t.block = mem_alloc_handle(size, kMemMoveZero);
  if (!g_t.block) return kErrOutOfMemory;
  std::memcpy(base(), data, used);
  g_t.capacity = size;
  g_t.used = used;
  g_t.drops = drops;
  // No last value survives: the stored fields would name handles of another session.
  walk([](uint32_t o) {
    // Zeroed without freeing, because these bytes own nothing in this session.
    std::memset(rec(o) + kLast, 0, 16);
    set_flags(o, flags_of(o) & ~(kWatchHasLast | kWatchChanged | kWatchRunning));
    return true;
  });
  rebuild_mask();
  g_t.settle = true;
  return 0;
}

// Turns the three 32-bit head fields and then each entry in place. A length below 12 is refused
// before anything is changed, but leftover bytes at the end are reported only after the whole
// entries have been converted.
int32_t tracking_block_swap(uint8_t* data, uint32_t length, int direction) {
  if (length < 12) return err_damaged();
  for (uint32_t i = 0; i < 3; ++i) swap_u32(data + 4 * i);
  // The key codes of key watches (kinds 8 and 9) are numbered differently on the other platform:
  // coming in (direction 1) they are translated after the bytes are turned, going out before.
  const bool translate = swap_is_on() != 0;
  const bool incoming = direction == 1;
  const auto key_kind = [](const uint8_t* e) {
    const uint16_t kind = le::u16(e);
    return kind == 8 || kind == 9;
  };
  const auto translate_item = [&](uint8_t* e) {
    const int32_t item = le::i32(e + 2);
    if (item == 0) return;  // any key
    const int32_t code = incoming ? engine_services().key_code_translate(item, 1, 2)
                                  : engine_services().key_code_translate(item, 2, 1);
    le::put32(e + 2, uint32_t(code));
  };
  uint32_t n = (length - 12) / kWatchDepEntry;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = data + 12 + i * kWatchDepEntry;
    // `key_kind` and `translate_item` read the entry as little-endian, which it is before turning
    // on the way out and after turning on the way in.
    if (translate && !incoming && key_kind(e)) translate_item(e);
    swap_u16(e);
    swap_u32(e + 2);
    swap_u32(e + 6);
    if (translate && incoming && key_kind(e)) translate_item(e);
  }
  return (length - 12) % kWatchDepEntry ? err_damaged() : 0;
}

// Serves the module's life cycle. Each request returns 0 or an error code, and codes not handled
// here succeed without doing anything.
int track_module_handler(ModuleRequest* req) {
  switch (req->code) {
    case kModFresh: {
      if (!fresh_block()) return kErrOutOfMemory;
      req->tag = kTrackModuleTag;
      // Without a number the watches still work but have no saved copy. A failed first write does
      // not fail the request either.
      g_t.number = static_cast<int16_t>(rec_block_new());
      if (g_t.number) {
        MemHandle h = saved_copy();
        // After a successful write the record manager holds the handle, so it is released there.
        // Only a failed write leaves it to be freed here.
        if (h && rec_block_write(static_cast<uint16_t>(g_t.number), h, g_t.used) == 0)
          rec_release(rec_id(kUserRecordsSlot, static_cast<uint16_t>(g_t.number)), 0);
        else if (h)
          mem_free_handle(h);
      }
      if (req->resume) write_state(req->resume);
      return 0;
    }
    case kModRestore: {
      if (req->tag != kTrackModuleTag) return kErrFormatOld;
      track_reset();
      if (!req->resume) return kErrOutOfMemory;
      g_t.number = le::i16(req->resume + 4);
      MemHandle h = g_t.number > 0 ? rec_block_read(static_cast<uint16_t>(g_t.number)) : MemHandle{};
      if (!h) return kErrOutOfMemory;
      RecordId id = rec_id(kUserRecordsSlot, static_cast<uint16_t>(g_t.number));
      // The handle may be larger than the record, or the directory's size larger than the handle,
      // so the smaller of the two is used.
      uint32_t size = rec_dir_value(id, 1);
      if (size > mem_handle_size(h)) size = mem_handle_size(h);
      int r = track_load_block(static_cast<const uint8_t*>(mem_addr(h)), size);
      // The load made its own copy, so the record can be released whether or not the check passed.
      rec_release(id, 0);
      // The loaded block is only as large as its data, so a small one is grown to the usual
      // starting size. Failure does no harm, because adding a watch asks for room again.
      if (r == 0 && size < kWatchInitialSize) (void)make_room(kWatchInitialSize);
      return r;
    }
    case kModSave: {
      if (!g_t.block) return 0;
      // Compaction comes before `write_state` and the copy, so both describe the squeezed block.
      compact();
      if (req->resume) write_state(req->resume);
      if (!g_t.number) return 0;
      MemHandle h = saved_copy();
      if (!h) return kErrOutOfMemory;
      int32_t r = rec_block_write(static_cast<uint16_t>(g_t.number), h, g_t.used);
      if (r) {
        mem_free_handle(h);
        return r;
      }
      rec_release(rec_id(kUserRecordsSlot, static_cast<uint16_t>(g_t.number)), 0);
      return 0;
    }
    case kModRelease: track_reset(); return 0;
    case kModPurge:
      track_reset();
      // The number outlives the reset just made, so the saved record can still be named here. It
      // is set to 0 afterwards so that no later save writes to a deleted record.
      if (g_t.number) rec_delete(rec_id(kUserRecordsSlot, static_cast<uint16_t>(g_t.number)));
      g_t.number = 0;
      return 0;
    default: return 0;
  }
}
