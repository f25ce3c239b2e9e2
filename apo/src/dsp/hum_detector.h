#pragma once
// The listening half of the hum remover: decides whether the input carries a stationary
// harmonic series (mains hum or buzz) and, if so, its fundamental and which harmonics stand
// above the noise floor. It never touches the signal.
//
// The input is low-passed and decimated to an analysis rate near 8 kHz. Every hop (1024
// analysis samples, about 128 ms) a 4096-point spectrum of the last half second is searched
// for the strongest harmonic series with a fundamental between 40 and 400 Hz, mains 50/60 Hz
// multiples first. A series counts as hum only when
//   - it is found with the same fundamental and level in consecutive analyses spanning about
//     a second (a voice's pitch and level move, a sung note has vibrato), and
//   - in at least one of those analyses' hops the tracker explained everything but the
//     usual floor: a pause with the series in it (a voice or a buzz that comes and goes with
//     the speech is absent there; a sung note's vibrato is not explained by a fixed period).
// Once engaged it stays so while the series is found near the tracked fundamental.
//
// Real-time contract: push() is per-sample arithmetic; every hop it runs one FFT and a search
// of fixed cost. No allocation after construction, no lock.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "apo/src/dsp/biquad.h"
#include "lib/fft/real_fft.h"

namespace tessaron::dsp {

class HumDetector {
 public:
  static constexpr std::size_t kWindow = 4096;  // analysis samples per spectrum
  static constexpr std::size_t kHop = 1024;     // analysis samples between spectra
  static constexpr std::size_t kMaxHarmonics = 128;
  static constexpr float kMinFundamentalHz = 40.0f;
  static constexpr float kMaxFundamentalHz = 400.0f;
  static constexpr float kTopHz = 4000.0f;  // highest harmonic worth removing

  enum class State : std::uint8_t { Idle, Candidate, Engaged };

  explicit HumDetector(std::uint32_t rate);

  // One input sample at the chain's rate. Returns true when an analysis ran on this sample
  // (state, fundamental or harmonic mask may have changed).
  bool push(float x) noexcept;
  void reset() noexcept;

  // What is left of one input sample besides the series (the tracker's residual, or the
  // sample itself while nothing is tracked), squared. The analysis compares its mean over the
  // hop with the quietest of the last seconds: a pause is where nothing but the series and
  // the usual floor remains.
  void note_rest(float e2) noexcept {
    rest_sum_ += e2;
    ++rest_count_;
  }

  // The tracker's current estimate of the fundamental, used while a series is followed so
  // that the search stays on it.
  void set_tracked_hz(float hz) noexcept { tracked_hz_ = hz; }

  State state() const noexcept { return state_; }
  float fundamental_hz() const noexcept { return fundamental_hz_; }
  // A new series was taken up by the last analysis (the tracker starts afresh).
  bool restarted() const noexcept { return restarted_; }
  // Harmonic k (1-based) stands above the floor; false above harmonic_count().
  bool harmonic_on(std::size_t k) const noexcept { return k < kMaxHarmonics && mask_[k] != 0; }
  std::size_t harmonic_count() const noexcept { return harmonic_count_; }
  // Mean power of the series in the last analysis window (full scale sine = 0.5).
  float series_power() const noexcept { return series_power_; }
  float analysis_rate() const noexcept { return analysis_rate_; }
  // The quietest rest of the last seconds (see note_rest): what a pause leaves over.
  float rest_floor() const noexcept { return rest_floor_; }

 private:
  struct Series {
    float f0_hz = 0.0f;
    float power = 0.0f;   // mean power of the harmonics found
    float score = 0.0f;   // summed harmonic salience (dB above the needed margin)
    std::size_t found = 0;
  };

  void analyse() noexcept;
  void compute_salience() noexcept;
  float score_at(float f0_hz) const noexcept;
  Series refine(float f0_hz, bool fill_mask) noexcept;
  void take_mask(bool engaged_pause) noexcept;
  Series search() noexcept;
  bool is_pause(const Series& s, float rest) noexcept;
  float line_power(std::size_t bin) const noexcept;

  std::uint32_t decimation_;
  float analysis_rate_;
  float bin_hz_;
  float inv_bin_hz_;
  Biquad low_pass_a_;
  Biquad low_pass_b_;
  std::uint32_t phase_ = 0;
  std::size_t write_ = 0;
  std::size_t hop_fill_ = 0;
  std::size_t filled_ = 0;

  std::shared_ptr<const fft::RealFft> fft_;
  std::vector<float> ring_;
  std::vector<float> frame_;
  std::vector<float> window_;
  std::vector<float> work_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> power_;     // |X|^2 per bin
  std::vector<double> prefix_;   // running sums of power_
  std::vector<float> salience_;  // line-to-floor power ratio per bin
  float window_sum_sq_ = 0.0f;

  static constexpr std::size_t kFloorHistory = 48;  // analyses, about 6 s
  std::array<float, kFloorHistory> rest_history_{};
  std::size_t rest_index_ = 0;
  float rest_floor_ = 0.0f;
  double rest_sum_ = 0.0;
  std::uint32_t rest_count_ = 0;

  std::array<std::uint8_t, kMaxHarmonics> mask_{};
  std::array<std::uint8_t, kMaxHarmonics> off_runs_{};
  std::array<std::uint8_t, kMaxHarmonics> found_{};
  std::size_t found_count_ = 0;
  std::size_t harmonic_count_ = 0;

  State state_ = State::Idle;
  float fundamental_hz_ = 0.0f;
  float tracked_hz_ = 0.0f;
  float series_power_ = 0.0f;
  std::uint32_t agree_ = 0;
  std::uint32_t misses_ = 0;
  bool seen_pause_ = false;
  bool restarted_ = false;
};

}  // namespace tessaron::dsp
