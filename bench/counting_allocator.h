#pragma once
// Replaces the global allocator with one that counts, so a benchmark can report how many heap
// allocations one call of the code it measures makes. Include it in exactly one file of a benchmark
// program (each benchmark is one file), then read AllocationCount() before and after.
#include <atomic>
#include <cstdlib>
#include <new>

namespace facereel::bench {
inline std::atomic<long> allocationCount{0};
inline long AllocationCount() {
  return allocationCount.load(std::memory_order_relaxed);
}
}  // namespace facereel::bench

// GCC takes free() on memory from operator new for a mismatch, although this pair is consistent.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  facereel::bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
