#pragma once
// Counts heap allocations for the real-time tests. Linking this library into a test program
// replaces every global allocation and release function with a counting one; only the thread
// that asked for counting is counted, so a worker may allocate at its own pace.

#include <cstddef>
#include <utility>

namespace tessaron::test_support {

struct AllocationCount {
  std::size_t allocations = 0;
  std::size_t deallocations = 0;
};

// Starts counting on the calling thread from zero.
void begin_counting() noexcept;
// Stops counting on the calling thread and returns what was seen since begin_counting().
AllocationCount end_counting() noexcept;

// Hands a pointer to code the compiler cannot see into, so that a new/delete pair in a
// self-check of the counter is not optimised away.
void* escape(void* p) noexcept;

template <typename T>
T* escape(T* p) noexcept {
  return static_cast<T*>(escape(static_cast<void*>(p)));
}

// The calling thread's heap traffic while `f` runs.
template <typename F>
AllocationCount count_allocations(F&& f) {
  begin_counting();
  std::forward<F>(f)();
  return end_counting();
}

}  // namespace tessaron::test_support
