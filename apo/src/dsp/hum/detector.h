#pragma once
// The listening half of the hum remover: decides whether the input carries a stationary
// harmonic series (mains hum or buzz) and, if so, its fundamental and which harmonics stand
// above the noise floor. It never touches the signal.
//
// The input is low-passed and decimated to an analysis rate near 8 kHz by an FIR evaluated
// only at the analysis samples, a hop at a time. Every hop (1024 analysis samples, about
// 128 ms) the last half second is searched for the strongest harmonic series with a
// fundamental between 40 and 400 Hz, mains 50/60 Hz multiples first; while nothing is
// followed, a quarter-rate spectrum of the same half second decides first whether the full
// 4096-point search is worth running. A series counts as hum only when
//   - it is found with the same fundamental and level in consecutive analyses spanning about
//     a second (a voice's pitch and level move, a sung note has vibrato),
//   - no 32 ms frame of the input falls far under its power (a hum is there all the time; a
//     voice on one pitch falls away between syllables), and
//   - in at least one of those analyses there was a pause with the series in it: the
//     tracker explained everything but the usual floor, or the spectrum outside the series'
//     lines was at that floor (a voice or a buzz that comes and goes with the speech is
//     absent there; a sung note's vibrato is neither explained by a fixed period nor held
//     inside the lines).
// Once engaged it stays so while the series is found near the tracked fundamental.
//
// Real-time contract: listen() and push() copy samples; at the end of each hop the decimation
// filter runs over them in one pass, then one or two FFTs and a search of fixed cost. No
// allocation after construction, no lock.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/fft/real_fft.h"

namespace tessaron::dsp {

class HumDetector {
 public:
  static constexpr std::size_t kWindow = 4096;  // analysis samples per spectrum
  static constexpr std::size_t kHop = 1024;     // analysis samples between spectra
  static constexpr std::size_t kMaxHarmonics = 128;
  static constexpr std::size_t kScreenFactor = 4;  // the listening look's rate: a quarter
  static constexpr std::size_t kScreenWindow = kWindow / kScreenFactor;
  static constexpr float kMinFundamentalHz = 40.0f;
  static constexpr float kMaxFundamentalHz = 400.0f;
  static constexpr float kTopHz = 4000.0f;  // highest harmonic worth removing

  enum class State : std::uint8_t { Idle, Candidate, Engaged };

  explicit HumDetector(std::uint32_t rate);

  // Input samples at the chain's rate while nothing is tracked: their own power counts as the
  // rest (see note_rest). Stops right after a sample on which an analysis ran and returns how
  // many samples it took; analysed() then says whether the last one ran an analysis.
  std::size_t listen(const float* x, std::size_t n) noexcept { return feed(x, n, true); }
  bool analysed() const noexcept { return analysed_; }
  // A run of samples while a series is tracked (the tracker reports the rest itself), at most
  // until_analysis() of them. Returns true when an analysis ran on the last one.
  bool push_run(const float* x, std::size_t n) noexcept {
    feed(x, n, false);
    return analysed_;
  }
  // How many more samples until the next analysis, counting the one it runs on (>= 1).
  std::size_t until_analysis() const noexcept;
  // One input sample while a series is tracked (the tracker reports the rest itself). Returns
  // true when an analysis ran on this sample (state, fundamental or harmonic mask may have
  // changed).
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

  void analyse(std::size_t fresh) noexcept;
  std::size_t feed(const float* x, std::size_t n, bool own_rest) noexcept;
  bool finish_hop() noexcept;
  bool screen(std::size_t fresh) noexcept;
  void update_frames(std::size_t fresh) noexcept;
  bool never_under(float power, std::size_t frames) const noexcept;
  bool starts_like_hum(float power) const noexcept;
  void remember_rest(float rest) noexcept;
  // Line saliences and pooled scores of the first `bins` bins of spectrum_, up to top_hz.
  void compute_salience(std::size_t bins, float top_hz) noexcept;
  // The spectrum bin a frequency falls in (score_at and its tables must agree on it).
  std::size_t nearest_bin(float hz) const noexcept { return static_cast<std::size_t>(hz * inv_bin_hz_ + 0.5f); }
  float score_at(float f0_hz, float top) const noexcept;
  // For each fundamental the search tries, the bins of its scored harmonics up to a top.
  struct HarmonicBins {
    struct Run {
      std::size_t begin, end;  // fundamentals with
      std::uint8_t count;      // this many harmonics under the top
    };
    std::vector<std::uint16_t> bins;  // a row of kScoredHarmonics per fundamental
    std::vector<Run> runs;
  };
  HarmonicBins harmonic_bins(float top) const;
  // score_at(), taken from scores_ where the fundamental is one the search tried: valid right
  // after best_score(search_bins_) has scored them with the same top.
  float searched_score(float f0_hz, float top) const noexcept;
  float best_score(const HarmonicBins& table, float needed, float& at) noexcept;
  Series refine(float f0_hz, bool fill_mask) noexcept;
  void take_mask(bool engaged_pause) noexcept;
  Series search() noexcept;
  bool is_pause(const Series& s, float rest) noexcept;
  float other_power(float f0_hz) const noexcept;
  bool quiet_besides(const Series& s) const noexcept;
  float line_power(std::size_t bin) const noexcept;

  std::uint32_t decimation_;
  float analysis_rate_;
  float bin_hz_;
  float inv_bin_hz_;
  // Decimation: the hop's input samples after the filter's span of history, and the low-pass
  // taps applied at every decimation_-th of them when the hop is complete.
  std::vector<float> taps_;
  std::vector<float> input_;
  std::vector<float> phases_;  // the hop's input split into its decimation_ phases
  std::size_t input_fill_ = 0;
  std::size_t hop_left_ = 0;  // input samples until the hop is complete
  static constexpr std::size_t kNoOwnRest = static_cast<std::size_t>(-1);
  std::size_t own_from_ = kNoOwnRest;  // where listen() took over in this hop's samples
  std::size_t fresh_ = 0;              // analysis samples since the last analysis
  std::size_t write_ = 0;
  std::size_t filled_ = 0;
  bool analysed_ = false;

  std::shared_ptr<const fft::RealFft> fft_;
  std::vector<float> ring_;
  std::vector<float> frame_;
  std::vector<float> window_;
  std::vector<float> work_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> power_;     // |X|^2 per bin
  std::vector<double> prefix_;   // running sums of power_
  std::vector<float> salience_;  // line-to-floor power ratio per bin
  // What a harmonic landing on each bin adds to a series' score (the best of the bin and its
  // neighbours, dB above the found margin, capped; 0 for no line), so that the search over all
  // fundamentals only sums.
  std::vector<float> pooled_;
  float pooled_sum_ = 0.0f;
  // The fundamentals the search tries, and their harmonics' bins (see harmonic_bins): one
  // table for the full search, one for the listening look. scores_ holds each fundamental's
  // score from the last best_score().
  std::vector<float> fundamentals_;
  HarmonicBins search_bins_;
  HarmonicBins screen_bins_;
  std::vector<float> scores_;

  std::shared_ptr<const fft::RealFft> screen_fft_;
  std::vector<float> screen_taps_;
  std::vector<float> screen_input_;  // the analysis samples it is made from, in order
  std::vector<float> screen_ring_;   // the last half second at a quarter of the analysis rate
  std::vector<float> screen_window_;
  std::size_t screen_write_ = 0;
  bool idle_turn_ = false;  // whether this idle hop gets the screen (every other one)

  // Mean power of the window's 32 ms frames, oldest first from frame_write_.
  static constexpr std::size_t kFrameLength = 256;
  static constexpr std::size_t kFrames = kWindow / kFrameLength;
  std::array<float, kFrames> frame_power_{};
  std::size_t frame_write_ = 0;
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
