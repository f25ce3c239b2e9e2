#pragma once
// Queue sizes of the threaded denoiser, all derived from the device rate.

#include <cstddef>
#include <cstdint>

namespace tessaron::denoise {

struct ThreadedSizes {
  std::size_t prime_samples;         // 20 ms queued before processed audio starts playing
  std::size_t max_backlog_samples;   // 50 ms; above this one queued sample is skipped per call
  std::uint64_t starve_limit_samples;  // 400 ms of calls without processed output: bypass
  std::size_t ring_capacity;         // 320 ms, and never less than prime + backlog
};

ThreadedSizes threaded_sizes(std::uint32_t rate) noexcept;

}  // namespace tessaron::denoise
