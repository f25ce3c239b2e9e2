#pragma once
// A converter with fixed chunk sizes for testing the feeding loop without real filters:
// output frame j of a chunk is input frame j * in / out of that chunk (nearest below). It can
// be told to fail on a chosen chunk, or to stop making progress.

#include <cstddef>
#include <cstdint>

#include "lib/resample/resampler.h"

namespace tessaron::denoise::testing {

class FakeResampler final : public resample::Resampler {
 public:
  FakeResampler(std::size_t in_chunk, std::size_t out_chunk, std::int64_t fail_at_chunk = -1,
                bool stuck = false)
      : in_(in_chunk), out_(out_chunk), fail_at_(fail_at_chunk), stuck_(stuck) {}

  std::size_t next_input_frames() const noexcept override { return in_; }
  std::size_t next_output_frames() const noexcept override { return out_; }
  bool process(const float* in, std::size_t in_frames, float* out, std::size_t out_capacity,
               std::size_t& consumed, std::size_t& produced) noexcept override {
    consumed = 0;
    produced = 0;
    if (chunks_++ == fail_at_ || in_frames < in_ || out_capacity < out_) return false;
    if (stuck_) return true;
    for (std::size_t j = 0; j < out_; ++j) out[j] = in[j * in_ / out_];
    consumed = in_;
    produced = out_;
    return true;
  }
  double delay_output_frames() const noexcept override { return 0.0; }

  std::int64_t chunks() const noexcept { return chunks_; }

 private:
  std::size_t in_;
  std::size_t out_;
  std::int64_t fail_at_;
  bool stuck_;
  std::int64_t chunks_ = 0;
};

}  // namespace tessaron::denoise::testing
