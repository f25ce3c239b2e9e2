#pragma once
// Removes mains hum and buzz (a stationary harmonic series, fundamental 40-400 Hz) by
// subtracting an estimate of it, not by notching: speech harmonics that cross a hum line keep
// their energy because only what stays phase-locked to the series for a good part of a second
// is estimated. Part of noise suppression; the chain runs it after the input high-pass.
//
// How: HumDetector decides whether there is hum and names its fundamental. While a series is
// followed, one period of it is learned as a table indexed by the hum's phase (synchronous
// averaging by LMS, about 0.3 s, learning in the pauses and all but frozen while the input
// rises above the hum and floor), a second-order phase-locked loop keeps the phase on the
// drifting fundamental, and every 40 ms the table is turned into a band-limited playback table
// holding only the harmonics that stood above the noise floor in the pauses, up to about
// 4 kHz. The playback table is subtracted with a gain that ramps in and out over 200 ms.
//
// Idle (no series followed, or processing disabled and the ramp at 0): the output is the input,
// bit for bit. Real-time contract: process() allocates nothing and takes no lock; tables and
// transforms are sized at construction; the heavier work (one FFT every analysis hop and every
// 40 ms table refresh) is of fixed size.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "apo/src/dsp/hum_detector.h"
#include "lib/fft/real_fft.h"

namespace tessaron::dsp {

class HumRemover {
 public:
  static constexpr std::size_t kMaxPeriodTable = 1024;
  static constexpr std::size_t kMinPeriodTable = 16;
  static constexpr std::size_t kPlaybackTable = 2048;
  static constexpr float kRampS = 0.2f;

  explicit HumRemover(std::uint32_t rate);

  // One sample. With `enabled` false the stage stops listening and ramps any removal out.
  float process(float x, bool enabled) noexcept;
  // The same over a block of mono samples, in place.
  void process(std::span<float> samples, bool enabled) noexcept;
  // Forgets everything: no series, gain 0 (the next sample passes unchanged).
  void reset() noexcept;

  // Observers.
  bool tracking() const noexcept { return tracking_; }
  bool engaged() const noexcept { return detector_.state() == HumDetector::State::Engaged; }
  float gain() const noexcept { return gain_; }
  // The tracked fundamental (the loop's frequency), 0 when nothing is tracked.
  float fundamental_hz() const noexcept;
  const HumDetector& detector() const noexcept { return detector_; }

 private:
  void on_analysis() noexcept;
  void start(float f0_hz) noexcept;
  void refresh() noexcept;
  float track(float x) noexcept;

  std::uint32_t rate_;
  float fs_;
  HumDetector detector_;

  std::array<std::shared_ptr<const fft::RealFft>, 7> period_ffts_;  // 16 .. 1024 points
  std::shared_ptr<const fft::RealFft> playback_fft_;
  std::vector<float> work_;
  std::vector<std::complex<float>> period_spectrum_;
  std::vector<std::complex<float>> playback_spectrum_;

  std::array<float, kMaxPeriodTable> period_{};  // learned period, indexed by phase
  std::array<float, kPlaybackTable> wave_{};      // band-limited series to subtract
  std::array<float, kPlaybackTable> slope_{};     // its derivative per cycle, for the loop
  std::array<float, HumDetector::kMaxHarmonics> harmonic_gain_{};
  std::size_t period_size_ = kMinPeriodTable;
  std::size_t period_fft_index_ = 0;
  float learn_rate_ = 0.0f;

  double phase_ = 0.0;      // cycles of the fundamental, [0, 1)
  double step_ = 0.0;       // cycles per sample
  double step_centre_ = 0.0;
  double step_span_ = 0.0;  // how far the loop may pull away from the detector's estimate
  double loop_p_ = 0.0;
  double loop_i_ = 0.0;
  float slope_power_ = 0.0f;
  float error_limit_ = 0.0f;
  float hum_power_ = 0.0f;
  float input_power_ = 0.0f;
  float input_envelope_ = 0.0f;

  std::uint32_t refresh_len_;
  std::uint32_t refresh_count_ = 0;
  std::uint32_t loop_delay_;
  std::uint32_t tracked_samples_ = 0;

  float gain_ = 0.0f;
  float gain_step_;
  float power_coef_;
  float release_coef_;
  bool target_on_ = false;
  bool tracking_ = false;
  bool restart_pending_ = false;
  bool listening_ = false;
};

}  // namespace tessaron::dsp
