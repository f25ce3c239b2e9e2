/*
 * Replaces the global new and delete operators with versions built on the C heap that keep
 * per-thread tallies. Each operator forwards to one of four helpers, plain or aligned, allocating
 * or releasing, and these touch the tallies only while the calling thread's flag is set.
 * begin_counting() zeroes the tallies and raises the flag, and end_counting() lowers it and
 * returns them. The pair does not nest: an inner begin discards the outer count, and the inner end
 * stops it.
 */
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_deallocations = 0;

void* allocate(std::size_t size) {
  // Counted before the attempt, so a request that then fails is still included.
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which would be taken for exhaustion here; operator new must give a
  // non-null pointer even for size zero.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (t_counting) ++t_allocations;
  const std::size_t a = static_cast<std::size_t>(align);
  // Rounded up to a multiple of the alignment, as C11 asks of aligned_alloc: 100 bytes at 64
  // become 163 / 64 * 64 = 128. Size zero takes one whole unit.
  const std::size_t rounded = size == 0 ? a : (size + a - 1) / a * a;
#ifdef _WIN32
  void* p = _aligned_malloc(rounded, a);
#else
  void* p = std::aligned_alloc(a, rounded);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  // Deleting null is legal and frees nothing, so it leaves the tally alone.
  if (p == nullptr) return;
  if (t_counting) ++t_deallocations;
  std::free(p);
}

void release_aligned(void* p) noexcept {
  if (p == nullptr) return;
  if (t_counting) ++t_deallocations;
#ifdef _WIN32
  // Memory from _aligned_malloc must not go to free(), hence the separate release path for the
  // aligned deletes.
  _aligned_free(p);
#else
  std::free(p);
#endif
}

// Turns the throwing helpers' bad_alloc into the null that nothrow new must return.
template <typename F>
void* or_null(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace tessaron::test_support {

void begin_counting() noexcept {
  t_allocations = 0;
  t_deallocations = 0;
  t_counting = true;
}

void* escape(void* p) noexcept {
  thread_local void* volatile last;
  last = p;
  return last;
}

AllocationCount end_counting() noexcept {
  t_counting = false;
  return {t_allocations, t_deallocations};
}

}  // namespace tessaron::test_support

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return or_null([&] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return or_null([&] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return or_null([&] { return allocate_aligned(size, align); });
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return or_null([&] { return allocate_aligned(size, align); });
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release_aligned(p); }
