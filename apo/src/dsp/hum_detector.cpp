#include "apo/src/dsp/hum_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaron::dsp {
namespace {

constexpr float kAnalysisRateHz = 8000.0f;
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
inline float to_db(float ratio) { return 10.0f * std::log10(ratio); }
// Salience counted per harmonic: dB above kFoundDb, capped so that one line cannot carry a
// series alone; the series is valid from kValidScore.
constexpr float kScoreCapDb = 20.0f;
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
// Fundamentals near these multiples win over a slightly stronger series elsewhere.
constexpr float kMainsHz[] = {50.0f, 60.0f};
constexpr float kMainsToleranceHz = 1.5f;
constexpr float kMainsPreference = 0.7f;
constexpr float kSubharmonicShare = 0.8f;

}  // namespace

HumDetector::HumDetector(std::uint32_t rate)
    : decimation_(std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::lround(static_cast<float>(rate) / kAnalysisRateHz)))),
      analysis_rate_(static_cast<float>(rate) / static_cast<float>(decimation_)),
      bin_hz_(analysis_rate_ / static_cast<float>(kWindow)),
      inv_bin_hz_(1.0f / bin_hz_),
      // Fourth-order Butterworth low-pass (Q of its two sections) ahead of the decimation.
      low_pass_a_(FilterKind::LowPass, static_cast<float>(rate), 0.42f * analysis_rate_, 0.5411961f),
      low_pass_b_(FilterKind::LowPass, static_cast<float>(rate), 0.42f * analysis_rate_, 1.3065630f),
      fft_(fft::RealFft::plan(kWindow)),
      ring_(kWindow, 0.0f),
      frame_(kWindow, 0.0f),
      window_(kWindow, 0.0f),
      work_(fft_->work_size(), 0.0f),
      spectrum_(kWindow / 2 + 1),
      power_(kWindow / 2 + 1, 0.0f),
      prefix_(kWindow / 2 + 2, 0.0),
      salience_(kWindow / 2 + 1, 0.0f) {
  low_pass_a_.design(0.0f);
  low_pass_b_.design(0.0f);
  double sum_sq = 0.0;
  for (std::size_t i = 0; i < kWindow; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kWindow);
    window_[i] = static_cast<float>(w);
    sum_sq += w * w;
  }
  window_sum_sq_ = static_cast<float>(sum_sq);
  reset();
}

void HumDetector::reset() noexcept {
  low_pass_a_.clear();
  low_pass_b_.clear();
  phase_ = 0;
  write_ = 0;
  hop_fill_ = 0;
  filled_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0.0f);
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

bool HumDetector::push(float x) noexcept {
  float v = x;
  if (decimation_ > 1) v = low_pass_b_.run(low_pass_a_.run(x));
  if (++phase_ < decimation_) return false;
  phase_ = 0;
  ring_[write_] = v;
  write_ = (write_ + 1) % kWindow;
  filled_ = std::min(filled_ + 1, kWindow);
  if (++hop_fill_ < kHop || filled_ < kWindow) return false;
  hop_fill_ = 0;
  analyse();
  return true;
}

void HumDetector::compute_salience() noexcept {
  const std::size_t bins = kWindow / 2 + 1;
  prefix_[0] = 0.0;
  for (std::size_t k = 0; k < bins; ++k) {
    power_[k] = std::norm(spectrum_[k]);
    prefix_[k + 1] = prefix_[k] + static_cast<double>(power_[k]);
  }
  const double abs_floor = kAbsoluteFloor * static_cast<double>(window_sum_sq_);
  const std::size_t side = kFloorFar - kFloorNear + 1;
  std::fill(salience_.begin(), salience_.end(), 0.0f);
  for (std::size_t c = kFloorFar; c + kFloorFar < bins; ++c) {
    const double line = prefix_[c + kLineHalf + 1] - prefix_[c - kLineHalf];
    const double left = (prefix_[c - kFloorNear + 1] - prefix_[c - kFloorFar]) / side;
    const double right = (prefix_[c + kFloorFar + 1] - prefix_[c + kFloorNear]) / side;
    const double floor = std::min(left, right) + abs_floor;
    salience_[c] = static_cast<float>(line / ((2 * kLineHalf + 1) * floor));
  }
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

float HumDetector::score_at(float f0_hz) const noexcept {
  const float top = std::min(kDetectTopHz, kUsableShare * analysis_rate_);
  float score = 0.0f;
  for (std::size_t k = 1; k <= kScoredHarmonics; ++k) {
    const float f = f0_hz * static_cast<float>(k);
    if (f > top) break;
    const auto c = static_cast<std::size_t>(f * inv_bin_hz_ + 0.5f);
    if (c < kFloorFar + 1 || c + kFloorFar + 1 >= salience_.size()) continue;
    const float ratio = std::max({salience_[c - 1], salience_[c], salience_[c + 1]});
    // Most bins hold no line: the logarithm only for those that pass.
    if (ratio > kFoundRatio) score += std::min(to_db(ratio) - kFoundDb, kScoreCapDb);
  }
  return score;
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

HumDetector::Series HumDetector::search() noexcept {
  float best_f0 = 0.0f, best = 0.0f;
  for (float f0 = kMinFundamentalHz; f0 <= kMaxFundamentalHz; f0 += kSearchStepHz) {
    const float s = score_at(f0);
    if (s > best) {
      best = s;
      best_f0 = f0;
    }
  }
  if (best < kValidScore) return Series{};
  auto best_near = [&](float centre, float& at) {
    float score = 0.0f;
    for (float f = centre - kMainsToleranceHz; f <= centre + kMainsToleranceHz; f += kSearchStepHz) {
      const float s = score_at(f);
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

void HumDetector::analyse() noexcept {
  double sum = 0.0;
  for (std::size_t i = 0; i < kWindow; ++i) {
    const float v = ring_[(write_ + i) % kWindow] * window_[i];
    frame_[i] = v;
    sum += static_cast<double>(v) * v;
  }
  const float window_power = static_cast<float>(sum / window_sum_sq_);
  const float rest = rest_count_ > 0 ? static_cast<float>(rest_sum_ / rest_count_) : window_power;
  rest_sum_ = 0.0;
  rest_count_ = 0;
  fft_->forward(frame_.data(), spectrum_.data(), work_.data());
  compute_salience();
  restarted_ = false;

  auto valid = [](const Series& s) { return s.found >= 1 && s.score >= kValidScore; };
  auto remember_rest = [&]() {
    rest_history_[rest_index_] = rest;
    rest_index_ = (rest_index_ + 1) % kFloorHistory;
    rest_floor_ = *std::min_element(rest_history_.begin(), rest_history_.end());
  };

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
    remember_rest();
    return;
  }

  if (state_ == State::Candidate) {
    const float ref = tracked_hz_ > 0.0f ? tracked_hz_ : fundamental_hz_;
    const Series s = refine(ref, true);
    take_mask(false);
    const float level_db = 10.0f * std::log10((s.power + 1e-30f) / (series_power_ + 1e-30f));
    if (valid(s) && std::fabs(s.f0_hz - fundamental_hz_) <= kAgreeHz && std::fabs(level_db) <= kAgreeDb) {
      seen_pause_ = seen_pause_ || is_pause(s, rest);
      remember_rest();
      ++agree_;
      fundamental_hz_ = s.f0_hz;
      series_power_ = s.power;
      if (agree_ >= kAgreeNeeded && seen_pause_) {
        state_ = State::Engaged;
        misses_ = 0;
        off_runs_.fill(0);
      }
      return;
    }
  }

  const Series s = search();
  take_mask(false);
  if (valid(s)) {
    const bool same = state_ == State::Candidate && std::fabs(s.f0_hz - fundamental_hz_) <= kAgreeHz;
    seen_pause_ = is_pause(s, rest);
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
  remember_rest();
}

}  // namespace tessaron::dsp
