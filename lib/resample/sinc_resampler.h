#pragma once
// The asynchronous converter behind make_sinc_resampler: a windowed-sinc interpolator that works
// for any ratio, not only for ratios of small integers.
//
// Output frame o sits at input position o / ratio - T/2 (T taps), where a low-pass kernel
// centred on that position is summed over the surrounding input. The kernel is a sinc cut off at
// 0.95 of the lower rate's Nyquist frequency under a squared Blackman-Harris window spanning 128
// periods of the lower rate (128 input frames when converting up, 128 / ratio when converting
// down). It is tabulated at 64 phases per input frame; between two phases the result is
// interpolated linearly.
//
// The ratio is fixed for the converter's life (the largest relative change it allows is 1.0,
// that is none), so chunk lengths follow from the ratio alone: with a fixed output chunk the
// input each chunk needs varies by a frame or so, with a fixed input chunk the output does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/resample/resampler.h"

namespace tessaron::resample {

class SincResampler final : public Resampler {
 public:
  static constexpr std::size_t kSincLength = 128;   // periods of the lower rate the kernel spans
  static constexpr std::size_t kOversampling = 64;  // kernel phases per input frame
  static constexpr double kCutoff = 0.95;           // of the lower rate's Nyquist frequency
  static constexpr double kMaxRelativeRatio = 1.0;  // the ratio cannot be changed
  static constexpr double kMinRatio = 1.0 / 16.0, kMaxRatio = 16.0;
  static constexpr std::size_t kMaxChunk = 1u << 16;

  // Null on bad arguments (see make_sinc_resampler).
  static std::unique_ptr<SincResampler> create(double ratio, std::size_t fixed_output_chunk,
                                               std::size_t fixed_input_chunk);

  std::size_t next_input_frames() const noexcept override;
  std::size_t next_output_frames() const noexcept override;
  bool process(const float* in, std::size_t in_frames, float* out, std::size_t out_capacity,
               std::size_t& consumed, std::size_t& produced) noexcept override;
  double delay_output_frames() const noexcept override;

  std::size_t taps() const noexcept { return taps_; }
  // Whether the step was recognised as a small fraction (one kernel per phase, exact positions).
  bool exact_phases() const noexcept { return exact_; }

 private:
  SincResampler() = default;

  // Index of the input frame at or just before output frame o's position, plus T/2.
  std::int64_t anchor(std::uint64_t o) const noexcept;
  // Output frames whose taps all lie below input frame `end` (exclusive), counted from next_out_.
  std::size_t outputs_before(std::int64_t end) const noexcept;
  void convert_exact(float* out, std::size_t count) const noexcept;
  void convert_general(float* out, std::size_t count) const noexcept;

  double ratio_ = 1.0;  // output frames per input frame
  double step_ = 1.0;   // input frames per output frame
  std::size_t fixed_out_ = 0, fixed_in_ = 0;
  std::size_t taps_ = 0;

  // When the step is a fraction num_/den_ with a small denominator (as it is between the
  // standard rates: 22050/48000 = 147/320), positions are kept in exact integer arithmetic and
  // the output phases are the den_ fractions r/den_. Each of them then gets its own kernel,
  // blended once from the two bracketing tabulated phases, so that an output frame costs one
  // dot product instead of two. Other steps use the tabulated phases directly.
  bool exact_ = false;
  std::uint64_t num_ = 0, den_ = 1;
  // exact_: den_ kernels of taps_ coefficients, one per phase r/den_. Otherwise
  // (kOversampling + 1) of them, kernel q shifted by q / 64 of a frame, so that kernels q and
  // q + 1 bracket every phase.
  std::vector<float> table_;

  std::uint64_t next_out_ = 0;   // index of the next output frame
  std::int64_t consumed_ = 0;    // input frames taken so far
  // Input frames from index history_start_ up to consumed_ (exclusive); before the first input
  // it holds taps_ - 1 zeros, so that the first output frames see silence before the signal.
  std::vector<float> history_;
  std::size_t history_len_ = 0;
  std::int64_t history_start_ = 0;
};

}  // namespace tessaron::resample
