/*
 * Turns a device rate into queue lengths and the starve limit, rounding up so that no nonzero rate
 * yields zero.
 */
#include "apo/src/denoise/threaded_sizes.h"

#include <algorithm>

namespace tessaron::denoise {
namespace {

// 11025 / 50 is 220.5 and becomes 221.
std::uint64_t ceil_div(std::uint64_t num, std::uint64_t den) noexcept { return (num + den - 1) / den; }

}  // namespace

ThreadedSizes threaded_sizes(std::uint32_t rate) noexcept {
  ThreadedSizes sizes{};
  sizes.prime_samples = ceil_div(rate, 50);
  sizes.max_backlog_samples = ceil_div(rate, 20);
  sizes.starve_limit_samples = ceil_div(std::uint64_t{rate} * 400, 1000);
  // Rounding matters at tiny rates: at 1 Hz the sum, 2, beats 1.
  sizes.ring_capacity = std::max<std::size_t>(ceil_div(std::uint64_t{rate} * 320, 1000),
                                              sizes.prime_samples + sizes.max_backlog_samples);
  return sizes;
}

}  // namespace tessaron::denoise
