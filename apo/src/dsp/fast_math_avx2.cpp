// The block forms of fast_math.h's functions with AVX2's eight lanes. Nothing here runs unless
// the width asked for is eight.

#include <cstddef>

#include "apo/src/dsp/fast_math.h"
#include "lib/simd/lanes.h"

namespace tessaron::dsp::fast_math_detail {

TESSARON_BEGIN_AVX2

namespace eight {
using L = simd::Lanes8;
#include "apo/src/dsp/lane_math.inc"
}  // namespace eight

std::size_t exp_eight(const float* in, float* out, std::size_t n) noexcept {
  using L = simd::Lanes8;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) L::store(out + i, eight::exp_lanes(L::load(in + i)));
  return i;
}
std::size_t pow_eight(const float* in, float y, float* out, std::size_t n) noexcept {
  using L = simd::Lanes8;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) L::store(out + i, eight::pow_lanes(L::load(in + i), y));
  return i;
}

TESSARON_END_AVX2

}  // namespace tessaron::dsp::fast_math_detail
