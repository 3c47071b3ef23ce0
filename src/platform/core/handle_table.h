// Typed handle tables: the one way the platform layer hands out 32-bit handles.
//
// Owns: the mapping from a 32-bit id to an entry of type T. An id is
//     generation << IndexBits | slot
// where slot (1 .. 2^IndexBits - 1) is the entry's place in the table and generation counts how
// often that slot has been reused. Every id stays at or below MaxId, so a table whose ids must
// fit in 15 bits (window handles kept in 16-bit stored fields) uses e.g. IndexBits = 10 and
// MaxId = 0x7FFF, giving 1023 slots and 32 generations; other tables use the full 32 bits.
//
// Promises:
// - id 0 is never issued (slot 0 is never used), so 0 stays the null handle;
// - lookup of a stale id (its entry was removed, or the slot now holds a newer entry), of a forged
//   id (slot out of range, free slot, wrong generation) or of an id above MaxId returns null;
//   an id is never followed blindly;
// - removed slots are reused first-in first-out with the next generation, so a freed id is issued
//   again only after every other free slot has been used and the generation has wrapped round;
// - entries never move: the address lookup() returns stays valid until that entry is removed;
// - insert() returns 0 when every slot is taken.
// Not thread-safe: the program has one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

template <class T, unsigned IndexBits = 20, uint32_t MaxId = 0xFFFFFFFFu>
class HandleTable {
  static_assert(IndexBits >= 1 && IndexBits < 32, "index bits must leave room for a generation");
  static_assert((MaxId >> IndexBits) >= 1, "MaxId must leave at least two generations");

 public:
  static constexpr uint32_t kIndexMask = (uint32_t(1) << IndexBits) - 1;
  // Slots usable under MaxId: the highest slot number that fits in generation 0.
  static constexpr uint32_t kMaxSlot = MaxId < kIndexMask ? MaxId : kIndexMask;
  // Generations run 0 .. kMaxGeneration; beyond it they wrap to 0.
  static constexpr uint32_t kMaxGeneration = MaxId >> IndexBits;

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Stores a value and returns its new id, 0 when the table is full.
  uint32_t insert(T value) {
    uint32_t slot = 0;
    if (free_head_ < free_.size()) {
      slot = free_[free_head_++];
      if (free_head_ > 1024 && free_head_ * 2 > free_.size()) {
        free_.erase(free_.begin(), free_.begin() + static_cast<std::ptrdiff_t>(free_head_));
        free_head_ = 0;
      }
    } else {
      if (used_ >= kMaxSlot) return 0;
      slot = ++used_;  // slot numbers start at 1
      if ((slot >> kChunkBits) >= chunks_.size()) chunks_.push_back(std::make_unique<Slot[]>(kChunk));
    }
    Slot& s = at(slot);
    s.value.emplace(std::move(value));
    ++count_;
    return make_id(slot, s.generation);
  }

  // The entry named by the id, or null when the id is 0, stale or forged.
  T* lookup(uint32_t id) {
    Slot* s = slot_of(id);
    return s ? &*s->value : nullptr;
  }
  const T* lookup(uint32_t id) const { return const_cast<HandleTable*>(this)->lookup(id); }
  bool contains(uint32_t id) const { return lookup(id) != nullptr; }

  // Removes the entry; false (nothing done) for a stale or forged id.
  bool remove(uint32_t id) {
    Slot* s = slot_of(id);
    if (!s) return false;
    s->value.reset();
    uint32_t slot = id & kIndexMask;
    uint32_t next = s->generation + 1;
    if (next > kMaxGeneration || make_id(slot, next) > MaxId) next = 0;  // wrap round
    s->generation = next;
    free_.push_back(slot);
    --count_;
    return true;
  }

  // Removes every entry (all ids become stale).
  void clear() {
    for (uint32_t slot = 1; slot <= used_; ++slot) {
      Slot& s = at(slot);
      if (s.value) remove(make_id(slot, s.generation));
    }
  }

  size_t size() const { return count_; }

  // Calls f(id, T&) for every live entry in slot order. f must not insert or remove.
  template <class F>
  void for_each(F&& f) {
    for (uint32_t slot = 1; slot <= used_; ++slot) {
      Slot& s = at(slot);
      if (s.value) f(make_id(slot, s.generation), *s.value);
    }
  }

  // The ids of all live entries, in slot order (safe to remove while walking the copy).
  template <class Out>
  void ids(Out& out) const {
    for (uint32_t slot = 1; slot <= used_; ++slot) {
      const Slot& s = const_cast<HandleTable*>(this)->at(slot);
      if (s.value) out.push_back(make_id(slot, s.generation));
    }
  }

 private:
  struct Slot {
    std::optional<T> value;
    uint32_t generation = 0;
  };

  static constexpr uint32_t make_id(uint32_t slot, uint32_t generation) {
    return (generation << IndexBits) | slot;
  }

  Slot* slot_of(uint32_t id) {
    if (id == 0 || id > MaxId) return nullptr;
    uint32_t slot = id & kIndexMask;
    uint32_t generation = id >> IndexBits;
    if (slot == 0 || slot > used_) return nullptr;
    Slot& s = at(slot);
    if (!s.value || s.generation != generation) return nullptr;
    return &s;
  }

  // Slots live in chunks of kChunk that never move (slot n at chunk n / kChunk), so entries keep
  // their address as the table grows; chunk 0's first place (slot 0) is never used.
  static constexpr unsigned kChunkBits = 6;
  static constexpr uint32_t kChunk = uint32_t(1) << kChunkBits;
  Slot& at(uint32_t slot) { return chunks_[slot >> kChunkBits][slot & (kChunk - 1)]; }

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::vector<uint32_t> free_;  // free slot numbers, oldest first from free_head_
  size_t free_head_ = 0;
  uint32_t used_ = 0;           // slots handed out so far (1 .. used_)
  size_t count_ = 0;
};
