#include "apo/src/dsp/hum_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "apo/src/dsp/hum_sums.h"

namespace tessaron::dsp {
namespace {

constexpr float kAnalysisRateHz = 8000.0f;
// The decimation low-pass: taps per output phase, and its cut as a share of the analysis
// Nyquist frequency.
constexpr std::size_t kTapsPerPhase = 6;
// Listening, a quarter-rate look at the same half second decides whether the full analysis is
// worth running: same bin width, harmonics up to a tenth of the analysis rate, and a series
// counted from half the score a valid one needs, so that it passes whatever the full search
// could take.
constexpr std::size_t kScreenTapsPerPhase = 8;
constexpr float kScreenScore = 10.0f;
constexpr double kCutShare = 0.95;
// Harmonics above this share of the analysis rate are too close to the decimator's edge.
constexpr float kUsableShare = 0.45f;
// A spectral line is the five bins around its peak (the Hann main lobe, also off-centre); its
// floor is the quieter of the two neighbourhoods 5..12 bins away.
constexpr std::size_t kLineHalf = 2;
constexpr std::size_t kFloorNear = 5;
constexpr std::size_t kFloorFar = 12;
// -120 dBFS white noise in one bin of the windowed spectrum: keeps ratios finite on silence.
constexpr double kAbsoluteFloor = 1e-12;
// A harmonic is found when its line stands this far above the floor.
constexpr float kFoundDb = 8.0f;
constexpr float kFoundRatio = 6.3095734f * 0.999f;  // 10^(kFoundDb / 10), just under
using hum_sums::load4;
using hum_sums::V4;
inline float to_db(float ratio) { return 10.0f * std::log10(ratio); }
// The line-to-floor power ratio at bin c from the running sums of the bins' powers: the line's
// bins against as many of the quieter of its two floor neighbourhoods, plus the absolute floor.
// T is double, or D2 for bins c and c + 1 side by side (the same operations in each lane);
// sums(i) gives the running sums at i (and i + 1).
using D2 = double __attribute__((vector_size(16)));
template <class T, class Sums>
inline T salience_at(Sums sums, std::size_t c, double abs_floor) noexcept {
  const double side = static_cast<double>(kFloorFar - kFloorNear + 1);
  const T line = sums(c + kLineHalf + 1) - sums(c - kLineHalf);
  const T left = (sums(c - kFloorNear + 1) - sums(c - kFloorFar)) / side;
  const T right = (sums(c + kFloorFar + 1) - sums(c + kFloorNear)) / side;
  const T floor = (right < left ? right : left) + abs_floor;  // std::min(left, right)
  return line / (static_cast<double>(2 * kLineHalf + 1) * floor);
}
// out[i] = ring[(write + i) % n] * window[i]: the ring oldest first, windowed, in two
// stretches without the wrap.
inline void window_ring(const float* ring, std::size_t write, const float* window, std::size_t n, float* out) noexcept {
  const std::size_t head = n - write;
  for (std::size_t i = 0; i < head; ++i) out[i] = ring[write + i] * window[i];
  for (std::size_t i = head; i < n; ++i) out[i] = ring[i - head] * window[i];
}
// Salience counted per harmonic: dB above kFoundDb, capped so that one line cannot carry a
// series alone; the series is valid from kValidScore.
constexpr float kScoreCapDb = 20.0f;
// From 30 dB (2 dB past where the cap takes over) a line scores the cap whatever the
// logarithm's last bits: no need to take it.
constexpr float kCappedRatio = 1000.0f;
constexpr float kValidScore = 12.0f;
constexpr std::size_t kScoredHarmonics = 10;
constexpr float kSearchStepHz = 0.5f;
constexpr float kDetectTopHz = 2000.0f;
// About a second of agreement (the window plus four hops), with level and pitch this steady.
constexpr std::uint32_t kAgreeNeeded = 5;
constexpr float kAgreeHz = 0.75f;
constexpr float kAgreeDb = 4.0f;
// While engaged: lost after this many analyses without the series (about 3 s: a sentence can
// mask the lines); a harmonic leaves the removal after three pauses without it.
constexpr std::uint32_t kMissesToRelease = 24;
constexpr std::uint8_t kHarmonicOffRuns = 3;
constexpr float kEngagedHz = 1.0f;
// Pause: what is left besides the series is within 6 dB of the quietest such rest of the last
// six seconds (longer than a held note), or 13 dB below the series itself.
constexpr float kPauseFloorRatio = 4.0f;
constexpr float kPauseSeriesRatio = 0.05f;
constexpr std::size_t kFloorWarmup = 8;
// A pause also shows in one spectrum: everything outside the series' lines (this many bins
// either side) at the level of the quietest rest. That way a hum that starts in a pause is
// confirmed there, before the tracker's residual has settled.
constexpr std::size_t kOtherHalf = 5;
// A hum is there all the time: no 32 ms frame of the input falls this far under its power (a
// voice, a buzz that comes with it, a syllable's end all do). Judged before a series becomes a
// candidate, on each hop while it is one, and over the whole window before it engages.
constexpr float kUnderShare = 0.1f;
// Fundamentals near these multiples win over a slightly stronger series elsewhere.
constexpr float kMainsHz[] = {50.0f, 60.0f};
constexpr float kMainsToleranceHz = 1.5f;
constexpr float kMainsPreference = 0.7f;
constexpr float kSubharmonicShare = 0.8f;

// The best score so far of the search over fundamentals, and where (the first of equals).
struct Best {
  float score = 0.0f;
  float at = 0.0f;
};
// score_at() for the fundamentals from..to, which all have `count` harmonics under the top:
// their bins' pooled scores added in order of the harmonics, fully unrolled.
template <std::size_t count>
Best score_run(const float* pooled, const std::uint16_t* bins, std::size_t from, std::size_t to, const float* f0,
               float* scores, Best best) noexcept {
  for (std::size_t j = from; j < to; ++j) {
    const std::uint16_t* row = bins + j * kScoredHarmonics;
    float s = 0.0f;
    for (std::size_t k = 0; k < count; ++k) s += pooled[row[k]];
    scores[j] = s;
    if (s > best.score) best = {s, f0[j]};
  }
  return best;
}
constexpr auto kScoreRuns = []<std::size_t... count>(std::index_sequence<count...>) {
  return std::array{&score_run<count>...};
}(std::make_index_sequence<kScoredHarmonics + 1>{});

// Hann-windowed sinc low-pass ahead of a decimation by `factor`, cut just under the new
// Nyquist frequency: flat to about half of it, some 40 dB down where most aliases would land.
// Symmetric, so the same order serves as the convolution's. One tap of 1 without decimation.
std::vector<float> low_pass_taps(std::size_t factor, std::size_t per_phase) {
  if (factor <= 1) return {1.0f};
  const std::size_t count = per_phase * factor;
  const double n = static_cast<double>(count);
  const double cut = kCutShare * 0.5 / static_cast<double>(factor);  // cycles per input sample
  std::vector<double> h(count);
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) - 0.5 * (n - 1.0);
    const double x = 2.0 * std::numbers::pi * cut * t;
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 1.0) / (n + 1.0));
    h[i] = (t == 0.0 ? 1.0 : std::sin(x) / x) * w;
    sum += h[i];
  }
  std::vector<float> taps(count);
  for (std::size_t i = 0; i < count; ++i) taps[i] = static_cast<float>(h[i] / sum);
  return taps;
}

}  // namespace

HumDetector::HumDetector(std::uint32_t rate)
    : decimation_(std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::lround(static_cast<float>(rate) / kAnalysisRateHz)))),
      analysis_rate_(static_cast<float>(rate) / static_cast<float>(decimation_)),
      bin_hz_(analysis_rate_ / static_cast<float>(kWindow)),
      inv_bin_hz_(1.0f / bin_hz_),
      taps_(low_pass_taps(decimation_, kTapsPerPhase)),
      input_(taps_.size() - 1 + kHop * decimation_, 0.0f),
      fft_(fft::RealFft::plan(kWindow)),
      ring_(kWindow, 0.0f),
      frame_(kWindow, 0.0f),
      window_(kWindow, 0.0f),
      work_(fft_->work_size(), 0.0f),
      spectrum_(kWindow / 2 + 1),
      power_(kWindow / 2 + 1, 0.0f),
      prefix_(kWindow / 2 + 2, 0.0),
      salience_(kWindow / 2 + 1, 0.0f),
      pooled_(kWindow / 2 + 1, 0.0f),
      screen_fft_(fft::RealFft::plan(kScreenWindow)),
      screen_taps_(low_pass_taps(kScreenFactor, kScreenTapsPerPhase)),
      screen_input_(kWindow + screen_taps_.size(), 0.0f),
      screen_ring_(kScreenWindow, 0.0f),
      screen_window_(kScreenWindow, 0.0f) {
  work_.assign(std::max(fft_->work_size(), screen_fft_->work_size()), 0.0f);
  for (std::size_t i = 0; i < kScreenWindow; ++i) {
    screen_window_[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kScreenWindow));
  }
  double sum_sq = 0.0;
  for (std::size_t i = 0; i < kWindow; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kWindow);
    window_[i] = static_cast<float>(w);
    sum_sq += w * w;
  }
  window_sum_sq_ = static_cast<float>(sum_sq);
  for (float f0 = kMinFundamentalHz; f0 <= kMaxFundamentalHz; f0 += kSearchStepHz) fundamentals_.push_back(f0);
  scores_.assign(fundamentals_.size(), 0.0f);
  search_bins_ = harmonic_bins(std::min(kDetectTopHz, kUsableShare * analysis_rate_));
  screen_bins_ = harmonic_bins(kUsableShare * analysis_rate_ / kScreenFactor);
  reset();
}

void HumDetector::reset() noexcept {
  std::fill(input_.begin(), input_.end(), 0.0f);
  input_fill_ = taps_.size() - 1;
  hop_left_ = kHop * decimation_;
  own_from_ = kNoOwnRest;
  analysed_ = false;
  write_ = 0;
  filled_ = 0;
  fresh_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(screen_ring_.begin(), screen_ring_.end(), 0.0f);
  frame_power_.fill(0.0f);
  frame_write_ = 0;
  screen_write_ = 0;
  idle_turn_ = false;
  rest_history_.fill(std::numeric_limits<float>::infinity());
  rest_index_ = 0;
  rest_sum_ = 0.0;
  rest_count_ = 0;
  rest_floor_ = 0.0f;
  mask_.fill(0);
  off_runs_.fill(0);
  found_.fill(0);
  found_count_ = 0;
  harmonic_count_ = 0;
  state_ = State::Idle;
  fundamental_hz_ = 0.0f;
  tracked_hz_ = 0.0f;
  series_power_ = 0.0f;
  agree_ = 0;
  misses_ = 0;
  seen_pause_ = false;
  restarted_ = false;
}

bool HumDetector::finish_hop() noexcept {
  const std::size_t taps = taps_.size();
  const float* base = input_.data();
  if (own_from_ < input_fill_) {
    // The rest of the samples listen() took (a suffix of the hop: tracking only starts at an
    // analysis), summed here from the buffer however the input was split into calls.
    rest_sum_ += static_cast<double>(hum_sums::sum_squares(base + own_from_, input_fill_ - own_from_));
    rest_count_ += static_cast<std::uint32_t>(input_fill_ - own_from_);
  }
  own_from_ = kNoOwnRest;
  // The hop's analysis samples in one pass: the low-pass output at every decimation_-th input.
  // Four at a time; write_ moves in whole hops, so four never straddle the ring's end. The
  // filter of a decimation by 6 (44.1 and 48 kHz) is unrolled when compiled.
  static_assert(kHop % 4 == 0 && kWindow % kHop == 0);
  float* ring = ring_.data();
  const float* h = taps_.data();
  const std::size_t stride = decimation_;
  std::size_t w = write_;
  auto decimate = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
    for (std::size_t m = 0; m < kHop; m += 4) {
      simd::Lanes4::store(ring + w, hum_sums::dot4<N>(base + (m + 1) * stride - 1, stride, h, taps));
      w = (w + 4) % kWindow;
    }
  };
  if (taps == 6 * kTapsPerPhase) {
    decimate(std::integral_constant<std::size_t, 6 * kTapsPerPhase>{});
  } else {
    decimate(std::integral_constant<std::size_t, 0>{});
  }
  write_ = w;
  filled_ = std::min(filled_ + kHop, kWindow);
  fresh_ += kHop;
  // Only the filter's span of history stays for the next hop.
  std::copy(input_.end() - static_cast<std::ptrdiff_t>(taps - 1), input_.end(), input_.begin());
  input_fill_ = taps - 1;
  hop_left_ = kHop * decimation_;
  if (filled_ < kWindow) return false;
  analyse(fresh_);
  fresh_ = 0;
  return true;
}

std::size_t HumDetector::feed(const float* x, std::size_t n, bool own_rest) noexcept {
  analysed_ = false;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t take = std::min(n - i, hop_left_);
    if (own_rest) own_from_ = std::min(own_from_, input_fill_);
    std::copy(x + i, x + i + take, input_.begin() + static_cast<std::ptrdiff_t>(input_fill_));
    input_fill_ += take;
    hop_left_ -= take;
    i += take;
    if (hop_left_ == 0 && finish_hop()) {
      analysed_ = true;
      return i;
    }
  }
  return n;
}

std::size_t HumDetector::until_analysis() const noexcept {
  const std::size_t missing = kWindow - filled_;
  const std::size_t hops = missing > kHop ? (missing + kHop - 1) / kHop : 1;
  return (hops - 1) * kHop * decimation_ + hop_left_;
}

bool HumDetector::push(float x) noexcept {
  input_[input_fill_++] = x;
  return --hop_left_ == 0 && finish_hop();
}

void HumDetector::compute_salience(std::size_t bins) noexcept {
  // |X|^2 four bins at a time.
  const float* spectrum = reinterpret_cast<const float*>(spectrum_.data());
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    V4 re, im;
    simd::load_deinterleaved(spectrum + 2 * k, re, im);
    simd::Lanes4::store(power_.data() + k, re * re + im * im);
  }
  for (; k < bins; ++k) power_[k] = std::norm(spectrum_[k]);
  // The running sums of the powers, in order and in a register: each bin costs one addition
  // that waits for the one before (the floors are differences of these sums, so they must be
  // taken in this order). Each new sum completes the salience of the bin kFloorFar below it,
  // whose division then overlaps the additions. Bins without both floor neighbourhoods hold 0.
  const double abs_floor = kAbsoluteFloor * static_cast<double>(window_sum_sq_);
  const std::size_t inner_end = bins > 2 * kFloorFar ? bins - kFloorFar : kFloorFar;
  std::fill(salience_.begin(), salience_.begin() + static_cast<std::ptrdiff_t>(std::min(kFloorFar, bins)), 0.0f);
  if (inner_end < bins) std::fill(salience_.begin() + static_cast<std::ptrdiff_t>(inner_end), salience_.begin() + static_cast<std::ptrdiff_t>(bins), 0.0f);
  const float* power = power_.data();
  double* prefix = prefix_.data();
  double sum = 0.0;
  prefix[0] = sum;
  const std::size_t lead = std::min(bins, 2 * kFloorFar);
  for (k = 0; k < lead; ++k) {
    sum += static_cast<double>(power[k]);
    prefix[k + 1] = sum;
  }
  // Two bins a step: one division for both. Each pair of sums is read as two (as they were
  // written), the newest pair from the registers.
  for (; k + 2 <= bins; k += 2) {
    const double s0 = sum += static_cast<double>(power[k]);
    const double s1 = sum += static_cast<double>(power[k + 1]);
    prefix[k + 1] = s0;
    prefix[k + 2] = s1;
    auto pair = [&](std::size_t i) { return i == k + 1 ? D2{s0, s1} : D2{prefix[i], prefix[i + 1]}; };
    const D2 v = salience_at<D2>(pair, k - kFloorFar, abs_floor);
    salience_[k - kFloorFar] = static_cast<float>(v[0]);
    salience_[k - kFloorFar + 1] = static_cast<float>(v[1]);
  }
  for (; k < bins; ++k) {
    sum += static_cast<double>(power[k]);
    prefix[k + 1] = sum;
    auto one = [&](std::size_t i) { return prefix[i]; };
    salience_[k - kFloorFar] = static_cast<float>(salience_at<double>(one, k - kFloorFar, abs_floor));
  }
  // Most bins hold no line: the logarithm only for those that pass. The best of each bin and
  // its neighbours is found four bins at a time, as std::max({left, centre, right}) picks it
  // (a later one only when strictly greater). Bins outside first..end, and those that do not
  // pass, hold 0.
  pooled_sum_ = 0.0f;
  const std::size_t first = kFloorFar + 1, end = bins > kFloorFar + 1 ? bins - kFloorFar - 1 : first;
  const float* sal = salience_.data();
  float* pooled = pooled_.data();
  std::fill(pooled, pooled + std::min(first, bins), 0.0f);
  const V4 found = simd::Lanes4::set1(kFoundRatio);
  for (std::size_t c = first; c < end; c += 4) {
    const V4 left = load4(sal + c - 1), centre = load4(sal + c), right = load4(sal + c + 1);
    const V4 best_two = centre > left ? centre : left;
    const V4 ratio = right > best_two ? right : best_two;
    const auto pass = ratio > found;
    simd::Lanes4::store(pooled + c, V4{});  // the last four may reach past end, into bins
    if ((pass[0] | pass[1] | pass[2] | pass[3]) == 0) continue;
    for (std::size_t l = 0; l < 4 && c + l < end; ++l) {
      if (pass[l] == 0) continue;
      pooled[c + l] = ratio[l] >= kCappedRatio ? kScoreCapDb : std::min(to_db(ratio[l]) - kFoundDb, kScoreCapDb);
      pooled_sum_ += pooled[c + l];
    }
  }
  if (end < bins) std::fill(pooled + end, pooled + bins, 0.0f);
}

float HumDetector::line_power(std::size_t bin) const noexcept {
  // Line energy above the floor, as the mean power of the sinusoid in the time domain.
  const double line = prefix_[bin + kLineHalf + 1] - prefix_[bin - kLineHalf];
  const std::size_t side = kFloorFar - kFloorNear + 1;
  const double left = (prefix_[bin - kFloorNear + 1] - prefix_[bin - kFloorFar]) / side;
  const double right = (prefix_[bin + kFloorFar + 1] - prefix_[bin + kFloorNear]) / side;
  const double excess = std::max(line - (2 * kLineHalf + 1) * std::min(left, right), 0.0);
  return static_cast<float>(2.0 * excess / (static_cast<double>(kWindow) * window_sum_sq_));
}

float HumDetector::score_at(float f0_hz, float top) const noexcept {
  float score = 0.0f;
  for (std::size_t k = 1; k <= kScoredHarmonics; ++k) {
    const float f = f0_hz * static_cast<float>(k);
    if (f > top) break;
    score += pooled_[nearest_bin(f)];
  }
  return score;
}

HumDetector::HarmonicBins HumDetector::harmonic_bins(float top) const {
  // score_at's bins and where it stops, fixed by the rate, so that the search over all
  // fundamentals only adds. Fewer harmonics fit under the top as the fundamental rises, so
  // the fundamentals fall into a few runs with the same number each.
  HarmonicBins t;
  t.bins.assign(fundamentals_.size() * kScoredHarmonics, 0);
  for (std::size_t j = 0; j < fundamentals_.size(); ++j) {
    std::uint8_t count = 0;
    for (std::size_t k = 1; k <= kScoredHarmonics; ++k) {
      const float f = fundamentals_[j] * static_cast<float>(k);
      if (f > top) break;
      t.bins[j * kScoredHarmonics + k - 1] = static_cast<std::uint16_t>(nearest_bin(f));
      count = static_cast<std::uint8_t>(k);
    }
    if (t.runs.empty() || t.runs.back().count != count) t.runs.push_back({j, j + 1, count});
    t.runs.back().end = j + 1;
  }
  return t;
}

float HumDetector::searched_score(float f0_hz, float top) const noexcept {
  // The last best_score() scored every fundamental of its grid with the search's top.
  if (f0_hz >= kMinFundamentalHz && f0_hz <= kMaxFundamentalHz) {
    const auto j = static_cast<std::size_t>(std::lround((f0_hz - kMinFundamentalHz) / kSearchStepHz));
    if (j < fundamentals_.size() && fundamentals_[j] == f0_hz) return scores_[j];
  }
  return score_at(f0_hz, top);
}

void HumDetector::take_mask(bool engaged_pause) noexcept {
  if (state_ != State::Engaged) {
    mask_ = found_;
    off_runs_.fill(0);
    harmonic_count_ = found_count_;
    return;
  }
  // Engaged: which harmonics stand above the floor is judged in pauses only, where speech
  // lines cannot pose as hum; between pauses the set stays as it is.
  if (!engaged_pause) return;
  harmonic_count_ = found_count_;
  for (std::size_t k = 1; k < kMaxHarmonics; ++k) {
    if (k > found_count_) {
      mask_[k] = 0;
    } else if (found_[k]) {
      mask_[k] = 1;
      off_runs_[k] = 0;
    } else if (mask_[k] && ++off_runs_[k] >= kHarmonicOffRuns) {
      mask_[k] = 0;
      off_runs_[k] = 0;
    }
  }
}

HumDetector::Series HumDetector::refine(float f0_hz, bool fill_mask) noexcept {
  // Walks up the harmonics, re-estimating the fundamental from each line found so far, so
  // that high harmonics are looked for where the lower ones say they are.
  Series s;
  double wkf = 0.0, wkk = 0.0;
  double f0 = f0_hz;
  const float top = std::min(kTopHz, kUsableShare * analysis_rate_);
  std::size_t count = 0;
  std::array<std::uint8_t, kMaxHarmonics> found{};
  for (std::size_t k = 1; k < kMaxHarmonics; ++k) {
    const double f = f0 * static_cast<double>(k);
    if (f > top) break;
    count = k;
    const auto c = static_cast<std::size_t>(std::lround(f / bin_hz_));
    if (c < kFloorFar + 1 || c + kFloorFar + 1 >= salience_.size()) continue;
    std::size_t p = c;
    if (power_[c - 1] > power_[p]) p = c - 1;
    if (power_[c + 1] > power_[p]) p = c + 1;
    if (salience_[p] < kFoundRatio) continue;
    const float sal = to_db(salience_[p]);
    if (sal < kFoundDb) continue;
    found[k] = 1;
    ++s.found;
    s.power += line_power(p);
    if (k <= kScoredHarmonics) s.score += std::min(sal - kFoundDb, kScoreCapDb);
    // Peak position from a parabola through the log powers of the three bins.
    const double l0 = std::log(static_cast<double>(power_[p - 1]) + 1e-30);
    const double l1 = std::log(static_cast<double>(power_[p]) + 1e-30);
    const double l2 = std::log(static_cast<double>(power_[p + 1]) + 1e-30);
    const double den = l0 - 2.0 * l1 + l2;
    const double delta = den < 0.0 ? std::clamp(0.5 * (l0 - l2) / den, -0.5, 0.5) : 0.0;
    const double fk = (static_cast<double>(p) + delta) * bin_hz_;
    const double w = std::min(std::pow(10.0, sal / 10.0), 1e4);
    wkf += w * static_cast<double>(k) * fk;
    wkk += w * static_cast<double>(k) * static_cast<double>(k);
    f0 = wkf / wkk;
  }
  s.f0_hz = static_cast<float>(f0);
  if (fill_mask) {
    found_ = found;
    found_count_ = count;
  }
  return s;
}

float HumDetector::best_score(const HarmonicBins& table, float needed, float& at) noexcept {
  // A fundamental's score sums the pooled scores of distinct bins, so it cannot exceed their
  // total: with too little of it (noise, no line at all) no fundamental is worth trying.
  at = 0.0f;
  if (pooled_sum_ < needed) return 0.0f;
  Best best;
  for (const HarmonicBins::Run& run : table.runs) {
    best = kScoreRuns[run.count](pooled_.data(), table.bins.data(), run.begin, run.end, fundamentals_.data(),
                                 scores_.data(), best);
  }
  at = best.at;
  return best.score;
}

bool HumDetector::screen(std::size_t fresh) noexcept {
  // The quarter-rate copy of the analysis signal, brought up to date over the samples that
  // arrived since the last analysis (all of the window the first time).
  const std::size_t taps = screen_taps_.size();
  fresh = std::min(fresh, kWindow - taps);  // the first time: the oldest few stay silent
  const std::size_t span = fresh + taps - 1;
  const std::size_t from = (write_ + kWindow * 2 - span) % kWindow;
  const std::size_t head = std::min(span, kWindow - from);
  std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(from), head, screen_input_.begin());
  std::copy_n(ring_.begin(), span - head, screen_input_.begin() + static_cast<std::ptrdiff_t>(head));
  const std::size_t outputs = fresh / kScreenFactor;
  const float* in = screen_input_.data() + kScreenFactor - 1;
  std::size_t m = 0;
  for (; m + 4 <= outputs; m += 4) {
    // screen_taps_ always has kScreenTapsPerPhase taps per phase: unrolled when compiled.
    const V4 v = hum_sums::dot4<kScreenTapsPerPhase * kScreenFactor>(in + m * kScreenFactor, kScreenFactor, screen_taps_.data(), taps);
    for (std::size_t l = 0; l < 4; ++l) {
      screen_ring_[screen_write_] = v[l];
      screen_write_ = (screen_write_ + 1) % kScreenWindow;
    }
  }
  for (; m < outputs; ++m) {
    screen_ring_[screen_write_] = hum_sums::dot(in + m * kScreenFactor, screen_taps_.data(), taps);
    screen_write_ = (screen_write_ + 1) % kScreenWindow;
  }
  if (state_ != State::Idle) {
    idle_turn_ = false;
    return true;
  }
  // Listening, every other hop is enough: a new series is looked for every 256 ms (the window
  // still overlaps by half), and once one is found every hop is analysed again.
  idle_turn_ = !idle_turn_;
  if (!idle_turn_) return false;
  window_ring(screen_ring_.data(), screen_write_, screen_window_.data(), kScreenWindow, frame_.data());
  screen_fft_->forward(frame_.data(), spectrum_.data(), work_.data());
  compute_salience(kScreenWindow / 2 + 1);
  float at = 0.0f;
  return best_score(screen_bins_, kScreenScore, at) >= kScreenScore;
}

HumDetector::Series HumDetector::search() noexcept {
  float best_f0 = 0.0f;
  const float top = std::min(kDetectTopHz, kUsableShare * analysis_rate_);
  const float best = best_score(search_bins_, kValidScore, best_f0);
  if (best < kValidScore) return Series{};
  auto best_near = [&](float centre, float& at) {
    float score = 0.0f;
    for (float f = centre - kMainsToleranceHz; f <= centre + kMainsToleranceHz; f += kSearchStepHz) {
      const float s = searched_score(f, top);
      if (s > score) {
        score = s;
        at = f;
      }
    }
    return score;
  };
  // A series whose every line is also a harmonic of half its fundamental scores the same at
  // both; the higher fundamental is the one that explains the lines without gaps.
  for (int m = 3; m >= 2; --m) {
    const float up = best_f0 * static_cast<float>(m);
    if (up > kMaxFundamentalHz) continue;
    float at = up;
    if (best_near(up, at) >= kSubharmonicShare * best) {
      best_f0 = at;
      break;
    }
  }
  float chosen = best_f0;
  if (!std::any_of(std::begin(kMainsHz), std::end(kMainsHz), [&](float mains) {
        const float m = std::round(best_f0 / mains);
        return m >= 1.0f && std::fabs(best_f0 - m * mains) <= kMainsToleranceHz;
      })) {
    float mains_score = 0.0f;
    for (float mains : kMainsHz) {
      for (float m = 1.0f; m * mains <= kMaxFundamentalHz; m += 1.0f) {
        float at = m * mains;
        const float s = best_near(m * mains, at);
        if (s > mains_score) {
          mains_score = s;
          chosen = at;
        }
      }
    }
    if (mains_score < kMainsPreference * best) chosen = best_f0;
  }
  return refine(chosen, true);
}

float HumDetector::other_power(float f0_hz) const noexcept {
  // The window's power outside the series' lines (five bins either side of each harmonic
  // found, wide enough for the Hann window's leakage of a strong line), as the mean power of
  // the band it covers. Judged from one spectrum, it needs no tracker that has converged.
  const float top_hz = std::min(kTopHz, kUsableShare * analysis_rate_);
  const auto top = static_cast<std::size_t>(top_hz * inv_bin_hz_);
  const auto low = static_cast<std::size_t>(0.5f * kMinFundamentalHz * inv_bin_hz_);
  double sum = 0.0;
  std::size_t counted = 0, c = low;
  for (std::size_t k = 1; k <= found_count_ && c <= top; ++k) {
    if (!found_[k]) continue;
    const auto centre = static_cast<std::size_t>(std::lround(static_cast<double>(f0_hz) * static_cast<double>(k) / bin_hz_));
    const std::size_t from = centre > kOtherHalf ? centre - kOtherHalf : 0;
    for (; c < std::min(from, top + 1); ++c, ++counted) sum += static_cast<double>(power_[c]);
    c = std::max(c, centre + kOtherHalf + 1);
  }
  for (; c <= top; ++c, ++counted) sum += static_cast<double>(power_[c]);
  if (counted == 0) return std::numeric_limits<float>::infinity();
  const double band = static_cast<double>(top - low + 1);
  return static_cast<float>(2.0 * sum * band / static_cast<double>(counted) /
                            (static_cast<double>(kWindow) * window_sum_sq_));
}

bool HumDetector::quiet_besides(const Series& s) const noexcept {
  std::size_t known = 0;
  for (float r : rest_history_) known += std::isfinite(r) ? 1 : 0;
  return known >= kFloorWarmup && other_power(s.f0_hz) <= kPauseFloorRatio * rest_floor_;
}

bool HumDetector::is_pause(const Series& s, float rest) noexcept {
  float floor = std::numeric_limits<float>::infinity();
  std::size_t known = 0;
  for (float r : rest_history_) {
    if (std::isfinite(r)) {
      floor = std::min(floor, r);
      ++known;
    }
  }
  if (rest <= kPauseSeriesRatio * s.power) return true;
  return known >= kFloorWarmup && rest <= kPauseFloorRatio * floor;
}

void HumDetector::remember_rest(float rest) noexcept {
  rest_history_[rest_index_] = rest;
  rest_index_ = (rest_index_ + 1) % kFloorHistory;
  rest_floor_ = *std::min_element(rest_history_.begin(), rest_history_.end());
}

void HumDetector::update_frames(std::size_t fresh) noexcept {
  // Four frames at a time, each summed in its own order. write_ moves in whole hops, so no
  // frame straddles the ring's end.
  static_assert(kHop % kFrameLength == 0 && kFrameLength % 4 == 0);
  const std::size_t count = std::min(fresh, kWindow) / kFrameLength;
  auto frame = [&](std::size_t j) { return ring_.data() + (write_ + kWindow - (count - j) * kFrameLength) % kWindow; };
  auto note = [&](float sum) {
    frame_power_[frame_write_] = sum / static_cast<float>(kFrameLength);
    frame_write_ = (frame_write_ + 1) % kFrames;
  };
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const float* const frames[4] = {frame(j), frame(j + 1), frame(j + 2), frame(j + 3)};
    const V4 sums = hum_sums::serial_sum_squares4(frames, kFrameLength);
    for (std::size_t l = 0; l < 4; ++l) note(sums[l]);
  }
  for (; j < count; ++j) note(hum_sums::serial_sum_squares(frame(j), kFrameLength));
}

bool HumDetector::never_under(float power, std::size_t frames) const noexcept {
  for (std::size_t j = 0; j < frames; ++j) {
    if (frame_power_[(frame_write_ + kFrames - 1 - j) % kFrames] < kUnderShare * power) return false;
  }
  return true;
}

bool HumDetector::starts_like_hum(float power) const noexcept {
  // Oldest to newest: frames without the series may only come before all frames with it (a
  // hum that began inside the window), and the last hop must hold it throughout.
  bool seen = false;
  for (std::size_t j = 0; j < kFrames; ++j) {
    const bool holds = frame_power_[(frame_write_ + j) % kFrames] >= kUnderShare * power;
    if (seen && !holds) return false;
    seen = seen || holds;
  }
  return never_under(power, kHop / kFrameLength);
}

void HumDetector::analyse(std::size_t fresh) noexcept {
  float rest = 0.0f;
  if (rest_count_ > 0) {
    rest = static_cast<float>(rest_sum_ / rest_count_);
  } else {
    double sum = 0.0;
    for (std::size_t i = 0; i < kWindow; ++i) {
      const float v = ring_[i] * window_[(i + kWindow - write_) % kWindow];
      sum += static_cast<double>(v) * v;
    }
    rest = static_cast<float>(sum / window_sum_sq_);
  }
  rest_sum_ = 0.0;
  rest_count_ = 0;
  restarted_ = false;
  update_frames(fresh);
  // Listening: the full analysis only once the quarter-rate look finds a series worth it.
  if (!screen(fresh)) {
    mask_.fill(0);
    harmonic_count_ = 0;
    series_power_ = 0.0f;
    remember_rest(rest);
    return;
  }
  window_ring(ring_.data(), write_, window_.data(), kWindow, frame_.data());
  fft_->forward(frame_.data(), spectrum_.data(), work_.data());
  compute_salience(kWindow / 2 + 1);

  auto valid = [](const Series& s) { return s.found >= 1 && s.score >= kValidScore; };

  if (state_ == State::Engaged) {
    const float ref = tracked_hz_ > 0.0f ? tracked_hz_ : fundamental_hz_;
    const Series s = refine(ref, true);
    take_mask(is_pause(s, rest));
    if (valid(s) && std::fabs(s.f0_hz - ref) <= kEngagedHz) {
      misses_ = 0;
      fundamental_hz_ = s.f0_hz;
      series_power_ = s.power;
    } else if (++misses_ >= kMissesToRelease) {
      state_ = State::Idle;
      mask_.fill(0);
      harmonic_count_ = 0;
    }
    remember_rest(rest);
    return;
  }

  if (state_ == State::Candidate) {
    const float ref = tracked_hz_ > 0.0f ? tracked_hz_ : fundamental_hz_;
    const Series s = refine(ref, true);
    take_mask(false);
    const float level_db = 10.0f * std::log10((s.power + 1e-30f) / (series_power_ + 1e-30f));
    if (valid(s) && std::fabs(s.f0_hz - fundamental_hz_) <= kAgreeHz && std::fabs(level_db) <= kAgreeDb &&
        never_under(s.power, kHop / kFrameLength)) {
      seen_pause_ = seen_pause_ || is_pause(s, rest) || quiet_besides(s);
      remember_rest(rest);
      ++agree_;
      fundamental_hz_ = s.f0_hz;
      series_power_ = s.power;
      if (agree_ >= kAgreeNeeded && seen_pause_ && never_under(s.power, kFrames)) {
        state_ = State::Engaged;
        misses_ = 0;
        off_runs_.fill(0);
      }
      return;
    }
  }

  const Series s = search();
  take_mask(false);
  if (valid(s) && starts_like_hum(s.power)) {
    const bool same = state_ == State::Candidate && std::fabs(s.f0_hz - fundamental_hz_) <= kAgreeHz;
    seen_pause_ = is_pause(s, rest) || quiet_besides(s);
    state_ = State::Candidate;
    agree_ = 1;
    fundamental_hz_ = s.f0_hz;
    series_power_ = s.power;
    restarted_ = !same;
  } else {
    state_ = State::Idle;
    mask_.fill(0);
    harmonic_count_ = 0;
    series_power_ = 0.0f;
  }
  remember_rest(rest);
}

}  // namespace tessaron::dsp
