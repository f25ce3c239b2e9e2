// The detector's spectrum search: line saliences, the best harmonic series over all
// fundamentals, and the walk up a series' harmonics that names its lines.
#include "apo/src/dsp/hum/detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "apo/src/dsp/hum/detector_detail.h"

namespace tessaron::dsp {

using namespace hum_detail;

void HumDetector::compute_salience(std::size_t bins, float top_hz) noexcept {
  // |X|^2 from the spectrum's real and imaginary parts side by side, and the strongest bin in
  // four running maxima.
  const float* re_im = reinterpret_cast<const float*>(spectrum_.data());
  for (std::size_t k = 0; k < bins; ++k) {
    power_[k] = re_im[2 * k] * re_im[2 * k] + re_im[2 * k + 1] * re_im[2 * k + 1];
  }
  // Saliences are needed up to the highest harmonic looked for (and a bin over, for the peak
  // search); the strongest bin is taken over the same range.
  const std::size_t used = std::min(bins, nearest_bin(top_hz) + 2 + kFloorFar + 1);
  float most[4] = {};
  std::size_t k = kFloorFar;
  for (; k + 4 <= used; k += 4) {
    for (std::size_t l = 0; l < 4; ++l) most[l] = std::max(most[l], power_[k + l]);
  }
  for (; k < used; ++k) most[0] = std::max(most[0], power_[k]);
  const float strongest = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
  // The running sums of the powers (the floors and lines are differences of these sums), two
  // bins a step so that the chain of additions is half as long (3 % of the listening stage in
  // BM_HumStage); bins without both floor neighbourhoods hold 0.
  double sum = 0.0;
  prefix_[0] = sum;
  for (k = 0; k + 2 <= bins; k += 2) {
    const double first = static_cast<double>(power_[k]);
    prefix_[k + 1] = sum + first;
    sum += first + static_cast<double>(power_[k + 1]);
    prefix_[k + 2] = sum;
  }
  for (; k < bins; ++k) {
    sum += static_cast<double>(power_[k]);
    prefix_[k + 1] = sum;
  }
  const double abs_floor =
      std::max(kAbsoluteFloor * static_cast<double>(window_sum_sq_), kLeakageShare * static_cast<double>(strongest));
  std::fill(salience_.begin(), salience_.begin() + static_cast<std::ptrdiff_t>(bins), 0.0f);
  for (std::size_t c = kFloorFar; c + kFloorFar < used; ++c) {
    salience_[c] = static_cast<float>(salience_at(prefix_.data(), c, abs_floor));
  }
  // What a harmonic landing on each bin adds to a score: the best of the bin and its
  // neighbours, in dB above the found margin and capped; the logarithm only for the few bins
  // that pass.
  pooled_sum_ = 0.0f;
  std::fill(pooled_.begin(), pooled_.begin() + static_cast<std::ptrdiff_t>(bins), 0.0f);
  for (std::size_t c = kFloorFar + 1; c + kFloorFar + 1 < used; ++c) {
    const float ratio = std::max({salience_[c - 1], salience_[c], salience_[c + 1]});
    if (ratio <= kFoundRatio) continue;
    pooled_[c] = std::min(to_db(ratio) - kFoundDb, kScoreCapDb);
    pooled_sum_ += pooled_[c];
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
  float best = 0.0f;
  for (const HarmonicBins::Run& run : table.runs) {
    for (std::size_t j = run.begin; j < run.end; ++j) {
      const std::uint16_t* row = table.bins.data() + j * kScoredHarmonics;
      float s = 0.0f;
      for (std::size_t k = 0; k < run.count; ++k) s += pooled_[row[k]];
      scores_[j] = s;
      if (s > best) {
        best = s;
        at = fundamentals_[j];
      }
    }
  }
  return best;
}

HumDetector::Series HumDetector::search() noexcept {
  float best_f0 = 0.0f;
  const float top = std::min(kDetectTopHz, kUsableShare * analysis_rate_);
  const float best = best_score(search_bins_, kValidScore, best_f0);
  if (best < kValidScore) return Series{};
  auto best_near = [&](float centre, float& at, float tolerance = kMainsToleranceHz) {
    float score = 0.0f;
    for (float f = centre - tolerance; f <= centre + tolerance; f += kSearchStepHz) {
      const float s = searched_score(f, top);
      if (s > score) {
        score = s;
        at = f;
      }
    }
    return score;
  };
  // A series whose every line is also a harmonic of a half or a third of its fundamental
  // scores the same at both; the higher fundamental is the one that explains the lines without
  // gaps. Every line takes in a bin or two either side, so the search's best may sit up to
  // that far off the true fundamental, and m times as far off at m times the fundamental.
  for (int m = 3; m >= 2; --m) {
    const float up = best_f0 * static_cast<float>(m);
    if (up > kMaxFundamentalHz) continue;
    float at = up;
    if (best_near(up, at, kMainsToleranceHz * static_cast<float>(m)) >= kSubharmonicShare * best) {
      best_f0 = at;
      break;
    }
  }
  float chosen = best_f0;
  if (!std::any_of(std::begin(kMainsHz), std::end(kMainsHz), [&](float mains) {
        const float m = std::round(best_f0 / mains);
        return m >= 1.0f && std::fabs(best_f0 - m * mains) <= kMainsToleranceHz;
      })) {
    // Of mains multiples that score alike, the highest, for the same reason; and none far
    // under the series found, which would explain its lines as every second or third
    // harmonic of something lower.
    float mains_score = 0.0f;
    for (float mains : kMainsHz) {
      for (float m = 1.0f; m * mains <= kMaxFundamentalHz; m += 1.0f) {
        if (m * mains < kMainsLowestShare * best_f0) continue;
        float at = m * mains;
        const float s = best_near(m * mains, at);
        if (s > 0.0f && s >= mains_score) {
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

}  // namespace tessaron::dsp
