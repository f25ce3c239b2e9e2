#pragma once
// Removes mains hum and buzz (a stationary harmonic series, fundamental 40-400 Hz) by
// subtracting an estimate of it, not by notching: speech harmonics that cross a hum line keep
// their energy because only what stays phase-locked to the series for a good part of a second
// is estimated. Part of noise suppression; the chain runs it after the input high-pass.
//
// How: HumDetector decides whether there is hum and names its fundamental. While a series is
// followed, one period of it is learned as a table indexed by the hum's phase (synchronous
// averaging by LMS, about 0.3 s, learning in the pauses and all but frozen while the input
// rises above the hum and floor, or, once learned, while the residual rises above what a
// pause leaves; both held for 50 ms, so that a pause after speech is learned from its start), a
// second-order phase-locked loop keeps the phase on the drifting fundamental (3 Hz wide,
// narrowed to 1 Hz while the detector's fundamental stays put for two seconds), and every
// 40 ms the table is turned into a band-limited playback table holding only the harmonics
// that stood above the noise floor in the pauses, up to about 4 kHz (a harmonic the detector
// stops naming fades out over 2 s, so that one it misses for a moment at a pause's start is
// not left in the output). The playback table is subtracted with a gain that ramps in and out
// over 200 ms, times a weight that follows the input itself: every 5 ms, the least-squares fit
// of the playback to the last 10 ms of input (the smaller of the last two, within 0..1), or,
// where that window holds more than the series (speech) and so leaves the fit too uncertain
// to tell, the whole series while the fits of the last 40 ms show it surely there. So the
// stage subtracts only what the input holds now: when the series falls away the removal falls
// with it within 20 ms, and digital silence comes out as digital silence. Where a weight step's
// input is the series alone, its fit with the playback's slope also says how far the phase is
// off, and half of that is put right at once: after speech the removal is back on the series
// within a few steps, where the loop alone would take a few tenths of a second.
//
// The learning and the loop see every D-th sample only (D = rate / 16 kHz, at least 1): the
// hum is periodic, so a table of up to a quarter of that rate per period is still learned
// from phases all round the cycle, and the loop's bandwidth of a few hertz needs no more.
// Only the playback (a 64-bit phase accumulator and linear interpolation in the playback
// table) and the subtraction run on every sample; the learning weight and the loop's
// corrections are updated once a millisecond from what the learning steps gathered.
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
#include <vector>

#include "apo/src/dsp/hum/detector.h"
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
  // The same over a block of n mono samples, in place.
  void process(float* samples, std::size_t n, bool enabled) noexcept;
  // Forgets everything: no series, gain 0 (the next sample passes unchanged).
  void reset() noexcept;

  // Observers.
  bool tracking() const noexcept { return tracking_; }
  bool engaged() const noexcept { return detector_.state() == HumDetector::State::Engaged; }
  float gain() const noexcept { return loop_.gain; }
  // The tracked fundamental (the loop's frequency), 0 when nothing is tracked.
  float fundamental_hz() const noexcept;
  const HumDetector& detector() const noexcept { return detector_; }

 private:
  // A weight step's sums of the input x, the playback h and the playback's slope s (per
  // playback table step) against each other: the least-squares fit of h and s to the input.
  struct WindowSums {
    float xh = 0.0f, hh = 0.0f, xs = 0.0f, ss = 0.0f, hs = 0.0f, xx = 0.0f;
    void add(float x, float h, float s) noexcept {
      xh += x * h;
      hh += h * h;
      xs += x * s;
      ss += s * s;
      hs += h * s;
      xx += x * x;
    }
  };

  // What the per-sample loop changes, kept in a local for the length of a block.
  struct Loop {
    std::uint64_t phase = 0;  // cycles of the fundamental, 2^64 per cycle
    std::uint64_t step = 0;   // the same per sample
    double step_cycles = 0.0; // the loop's frequency in cycles per sample
    double step_centre = 0.0;
    float gain = 0.0f;
    float input_power = 0.0f;
    float input_envelope = 0.0f;
    float weight = 0.0f;     // of the learning steps until the next control step
    float residual_power = 0.0f;     // the learning residual's, like the input's
    float residual_envelope = 0.0f;
    float residual_sum = 0.0f;
    std::uint32_t gated_steps = 0;  // control steps in a row the residual held the learning
    bool converged = false;  // the table has learned the series since the removal engaged
    float power_sum = 0.0f;  // the input's squares since the last control step
    float pd_sum = 0.0f;     // the phase detector's outputs since then
    std::uint32_t learn_count = 0;    // samples since the last learning step
    std::uint32_t control_count = 0;  // learning steps since the last control step
    std::uint32_t refresh_count = 0;  // samples since the last refresh
    std::uint32_t learned_steps = 0;  // learning steps since start, up to the loop's delay
    // The weight of the subtraction (see end_gate_block): where it stands, where it goes by
    // the end of this weight step and by how much each sample; the input's correlation with
    // the playback and the playback's energy in this step and in the one before.
    float gate = 0.0f;
    float gate_to = 0.0f;
    float gate_step = 0.0f;
    WindowSums sums;  // this weight step's
    WindowSums last;  // the one before
    float fit_last = 0.0f;  // the last weight step's least-squares weight
    float long_xh = 0.0f, long_hh = 0.0f, long_xx = 0.0f;  // the same sums, fading
    std::uint32_t gate_count = 0;  // samples in this weight step
  };

  void on_analysis() noexcept;
  void start(float f0_hz) noexcept;
  void refresh() noexcept;
  float track(Loop& t, float x) noexcept;
  // Tracks up to n samples in place; stops after the one on which the tracking ended and
  // returns how many it took.
  std::size_t track_run(float* x, std::size_t n) noexcept;
  void learn(Loop& t, float x, float hum) noexcept;

  float playback(std::uint64_t phase) const noexcept;
  float playback(std::uint64_t phase, float& slope) const noexcept;
  void control(Loop& t) noexcept;
  void end_gate_block(Loop& t) const noexcept;
  void relock(Loop& t) const noexcept;

  std::uint32_t rate_;
  float fs_;
  std::uint32_t learn_every_;  // D
  float learn_fs_;             // rate / D
  HumDetector detector_;

  std::array<std::shared_ptr<const fft::RealFft>, 7> period_ffts_;  // 16 .. 1024 points
  std::shared_ptr<const fft::RealFft> playback_fft_;
  std::vector<float> work_;
  std::vector<std::complex<float>> period_spectrum_;
  std::vector<std::complex<float>> playback_spectrum_;

  std::array<float, kMaxPeriodTable> period_{};  // learned period, indexed by phase
  std::array<float, 256> run_input_{};  // a run's input, for the detector after the tracking
  std::array<float, kPlaybackTable + 1> wave_{};  // band-limited series to subtract (+ wrap)
  std::array<float, HumDetector::kMaxHarmonics> harmonic_gain_{};
  // Per harmonic of the period table: what learning by linear interpolation does to a
  // harmonic's coefficient, undone in the refresh.
  std::array<float, HumDetector::kMaxHarmonics> table_correction_{};
  std::size_t period_size_ = kMinPeriodTable;
  unsigned period_bits_ = 4;
  std::size_t period_fft_index_ = 0;
  float learn_rate_ = 0.0f;

  Loop loop_;
  // The detector's fundamental over the last analyses: how steady the series has been.
  static constexpr std::size_t kSteadyHistory = 16;
  std::array<float, kSteadyHistory> f0_history_{};
  std::size_t f0_count_ = 0;
  std::size_t f0_index_ = 0;
  void set_loop_hz(double hz) noexcept;
  double step_span_ = 0.0;  // how far the loop may pull away from the detector's estimate
  double loop_p_ = 0.0;
  double loop_i_ = 0.0;
  float inv_slope_power_ = 0.0f;  // 1 / mean square of the series' slope per cycle; 0 = none
  float error_limit_ = 0.0f;
  float hum_power_ = 0.0f;

  std::uint32_t refresh_len_;
  std::uint32_t loop_delay_;  // learning steps
  std::uint32_t control_len_;  // learning steps per control step
  std::uint32_t max_gated_steps_;
  std::uint32_t gate_len_;  // samples per weight step

  float gain_step_;
  float power_coef_;
  float release_coef_;
  bool target_on_ = false;
  bool tracking_ = false;
  bool restart_pending_ = false;
  bool listening_ = false;
};

}  // namespace tessaron::dsp
