// The voice stages' code written over the vector width, compiled for AVX2's eight lanes, and
// the choice between the widths. Nothing here runs unless eight_lanes() says so.

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/leveler.h"
#include "apo/src/dsp/leveler_steps.h"
#include "apo/src/dsp/vector_lanes.h"

namespace tessaron::dsp {
namespace {

bool processor_has_avx2() noexcept {
  // Also false where the system does not save the wide registers (the check reads XCR0).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const bool kProcessorHasAvx2 = processor_has_avx2();
std::atomic<bool> four_only{false};

}  // namespace

bool eight_lanes() noexcept { return kProcessorHasAvx2 && !four_only.load(std::memory_order_relaxed); }
void use_four_lanes(bool on) noexcept { four_only.store(on, std::memory_order_relaxed); }

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace fast_math_detail {
namespace eight {
using L = Lanes8;
#include "apo/src/dsp/lane_math.inc"
}  // namespace eight

// Written out, not over a lambda: a lambda's call operator does not take the target above.
std::size_t exp_eight(const float* in, float* out, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) Lanes8::store(out + i, eight::exp_lanes(Lanes8::load(in + i)));
  return i;
}
std::size_t log_eight(const float* in, float* out, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) Lanes8::store(out + i, eight::log_lanes(Lanes8::load(in + i)));
  return i;
}
std::size_t pow_eight(const float* in, float y, float* out, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) Lanes8::store(out + i, eight::pow_lanes(Lanes8::load(in + i), y));
  return i;
}
}  // namespace fast_math_detail

namespace leveler_detail {
namespace eight {
using L = Lanes8;
using fast_math_detail::eight::exp_lanes;
using fast_math_detail::eight::log_lanes;
#include "apo/src/dsp/leveler_steps.inc"
}  // namespace eight

void own_steps_eight(const Steps& s) noexcept { eight::own_steps_lanes(s); }
}  // namespace leveler_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace tessaron::dsp
