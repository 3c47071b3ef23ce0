// Pixel storage of surfaces: blocks that start on a 64-byte boundary, so that the rows of the
// surfaces a transfer reads and writes lie alike in cache lines and vector stores of a row whose
// width is a multiple of 16 pixels never straddle two lines. A PixelVector compares with and
// copies into a plain vector of pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

template <class T>
struct LineAlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  LineAlignedAllocator() = default;
  template <class U>
  LineAlignedAllocator(const LineAlignedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlign); }
  template <class U>
  bool operator==(const LineAlignedAllocator<U>&) const { return true; }
};

struct PixelVector : std::vector<uint32_t, LineAlignedAllocator<uint32_t>> {
  using std::vector<uint32_t, LineAlignedAllocator<uint32_t>>::vector;
  operator std::vector<uint32_t>() const { return std::vector<uint32_t>(begin(), end()); }
  friend bool operator==(const PixelVector& a, const PixelVector& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const PixelVector& a, const std::vector<uint32_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
};
