#pragma once
// Removes rumble below about 70 Hz before anything else in the chain sees the signal.

#include <cstddef>
#include <cstdint>

#include "apo/src/dsp/biquad.h"

namespace tessaron::dsp {

class InputHighPass {
 public:
  static constexpr float kCornerHz = 70.0f;

  explicit InputHighPass(std::uint32_t rate) noexcept
      : filter_(static_cast<float>(rate), kCornerHz) {}

  float operator()(float x) noexcept { return filter_.run(x); }
  void process(float* x, std::size_t n) noexcept {
    SectionState s = filter_.state();
    for (std::size_t i = 0; i < n; ++i) x[i] = s.run(x[i]);
    filter_.set_history(s);
  }
  // Forgets the history (the chain's reset); the coefficients stay.
  void clear() noexcept { filter_.clear(); }

  const ButterworthHighPass& filter() const noexcept { return filter_; }

 private:
  ButterworthHighPass filter_;
};

}  // namespace tessaron::dsp
