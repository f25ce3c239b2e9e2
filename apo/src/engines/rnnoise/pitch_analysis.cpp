#include "apo/src/engines/rnnoise/pitch_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaron::rnnoise {
namespace pitch {
namespace {

float inner(const float* a, const float* b, std::size_t n) noexcept {
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Keeps the two lags with the largest normalised correlation xcorr^2 / energy(y window);
// only positive correlations count. The comparison runs in double: at the 16-bit sample scale
// the squared correlations overflow a float's range.
void best_two(const float* xcorr, const float* y, std::size_t len, std::size_t max_pitch, int best[2]) noexcept {
  double energy = 1.0;
  for (std::size_t j = 0; j < len; ++j) energy += static_cast<double>(y[j]) * y[j];
  double best_num[2] = {-1.0, -1.0};
  double best_den[2] = {0.0, 0.0};
  best[0] = 0;
  best[1] = 1;
  for (std::size_t i = 0; i < max_pitch; ++i) {
    if (xcorr[i] > 0.0f) {
      const double num = static_cast<double>(xcorr[i]) * xcorr[i];
      if (num * best_den[1] > best_num[1] * energy) {
        if (num * best_den[0] > best_num[0] * energy) {
          best_num[1] = best_num[0];
          best_den[1] = best_den[0];
          best[1] = best[0];
          best_num[0] = num;
          best_den[0] = energy;
          best[0] = static_cast<int>(i);
        } else {
          best_num[1] = num;
          best_den[1] = energy;
          best[1] = static_cast<int>(i);
        }
      }
    }
    energy += static_cast<double>(y[i + len]) * y[i + len] - static_cast<double>(y[i]) * y[i];
    energy = std::max(1.0, energy);
  }
}

// Half-step refinement from the three correlations around a peak: -1, 0 or +1.
int parabolic_step(float before, float at, float after) noexcept {
  if (after - before > 0.7f * (at - before)) return 1;
  if (before - after > 0.7f * (at - after)) return -1;
  return 0;
}

float pitch_gain(float xy, float xx, float yy) noexcept { return xy / std::sqrt(1.0f + xx * yy); }

// xcorr[i] = sum_j x[j] y[i + j] for i < lags. Walking j outside keeps each lag's sum in the
// plain order while the inner loop over lags vectorises.
void correlate(const float* x, const float* y, std::size_t len, std::size_t lags, float* xcorr) noexcept {
  for (std::size_t i = 0; i < lags; ++i) xcorr[i] = 0.0f;
  for (std::size_t j = 0; j < len; ++j) {
    const float xj = x[j];
    const float* yj = y + j;
    for (std::size_t i = 0; i < lags; ++i) xcorr[i] += xj * yj[i];
  }
}

}  // namespace

void decimate(const float* x, std::size_t n, float* out) noexcept {
  const std::size_t half = n / 2;
  out[0] = 0.5f * (0.5f * x[1] + x[0]);
  for (std::size_t i = 1; i < half; ++i) out[i] = 0.5f * (0.5f * (x[2 * i - 1] + x[2 * i + 1]) + x[2 * i]);
}

std::array<float, 5> whitening_filter(const float* x, std::size_t n) noexcept {
  constexpr std::size_t kOrder = 4;
  float ac[kOrder + 1];
  for (std::size_t k = 0; k <= kOrder; ++k) {
    float sum = 0.0f;
    for (std::size_t i = k; i < n; ++i) sum += x[i] * x[i - k];
    ac[k] = sum;
  }
  // A -40 dB noise floor and a Gaussian lag window keep the predictor well conditioned.
  ac[0] *= 1.0001f;
  for (std::size_t k = 1; k <= kOrder; ++k) {
    const float w = 0.008f * static_cast<float>(k);
    ac[k] -= ac[k] * w * w;
  }

  // Levinson-Durbin; stops early once the prediction gain reaches 30 dB.
  float lpc[kOrder] = {0.0f, 0.0f, 0.0f, 0.0f};
  float error = ac[0];
  if (ac[0] != 0.0f) {
    for (std::size_t i = 0; i < kOrder; ++i) {
      float acc = ac[i + 1];
      for (std::size_t j = 0; j < i; ++j) acc += lpc[j] * ac[i - j];
      const float r = -acc / error;
      lpc[i] = r;
      for (std::size_t j = 0; j < (i + 1) / 2; ++j) {
        const float a = lpc[j];
        const float b = lpc[i - 1 - j];
        lpc[j] = a + r * b;
        lpc[i - 1 - j] = b + r * a;
      }
      error -= r * r * error;
      if (error < 0.001f * ac[0]) break;
    }
  }

  float expansion = 1.0f;
  for (std::size_t i = 0; i < kOrder; ++i) {
    expansion *= 0.9f;
    lpc[i] *= expansion;
  }
  // Multiply A(z) by (1 + 0.8 z^-1): the extra zero flattens the low end further.
  constexpr float kZero = 0.8f;
  return {lpc[0] + kZero, lpc[1] + kZero * lpc[0], lpc[2] + kZero * lpc[1], lpc[3] + kZero * lpc[2],
          kZero * lpc[3]};
}

void apply_fir5(float* x, std::size_t n, const std::array<float, 5>& b) noexcept {
  float past[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // past[k] = x[n - 1 - k]
  for (std::size_t i = 0; i < n; ++i) {
    const float in = x[i];
    x[i] = in + b[0] * past[0] + b[1] * past[1] + b[2] * past[2] + b[3] * past[3] + b[4] * past[4];
    past[4] = past[3];
    past[3] = past[2];
    past[2] = past[1];
    past[1] = past[0];
    past[0] = in;
  }
}

int search(const float* x, const float* y, std::size_t len, std::size_t max_pitch, float* work) noexcept {
  // Coarse pass at a quarter of the rate: every other decimated sample.
  const std::size_t len4 = len / 4;
  const std::size_t lag4 = (len + max_pitch) / 4;
  const std::size_t pitch4 = max_pitch / 4;
  float x4[kPitchFrameSize / 4];
  float y4[(kPitchFrameSize + kSearchRange) / 4];
  for (std::size_t j = 0; j < len4; ++j) x4[j] = x[2 * j];
  for (std::size_t j = 0; j < lag4; ++j) y4[j] = y[2 * j];
  float* xcorr = work;
  correlate(x4, y4, len4, pitch4, xcorr);
  int best[2];
  best_two(xcorr, y4, len4, pitch4, best);

  // Fine pass at the decimated rate, only around the two coarse candidates.
  const std::size_t len2 = len / 2;
  const std::size_t pitch2 = max_pitch / 2;
  for (std::size_t i = 0; i < pitch2; ++i) {
    xcorr[i] = 0.0f;
    const int ii = static_cast<int>(i);
    if (std::abs(ii - 2 * best[0]) > 2 && std::abs(ii - 2 * best[1]) > 2) continue;
    xcorr[i] = std::max(-1.0f, inner(x, y + i, len2));
  }
  best_two(xcorr, y, len2, pitch2, best);

  int step = 0;
  if (best[0] > 0 && best[0] < static_cast<int>(pitch2) - 1) {
    const auto b = static_cast<std::size_t>(best[0]);
    step = parabolic_step(xcorr[b - 1], xcorr[b], xcorr[b + 1]);
  }
  return 2 * best[0] - step;
}

float remove_doubling(const float* x_all, std::size_t max_period, std::size_t min_period, std::size_t n,
                      int& period, int prev_period, float prev_gain, float* yy_lookup) noexcept {
  // Everything here runs at the decimated rate.
  const int max_p = static_cast<int>(max_period / 2);
  const int min_p = static_cast<int>(min_period / 2);
  const std::size_t len = n / 2;
  const int prev = prev_period / 2;
  const float* x = x_all + max_p;  // the newest len samples; the max_p before them are history

  int t0 = std::min(period / 2, max_p - 1);
  const auto lagged = [x, len](int lag) { return inner(x, x - lag, len); };

  const float xx = inner(x, x, len);
  float xy = lagged(t0);
  // yy_lookup[i]: energy of the window lagged by i, updated one sample at a time.
  float yy = xx;
  yy_lookup[0] = xx;
  for (int i = 1; i <= max_p; ++i) {
    const float enter = x[-i];
    const float leave = x[static_cast<int>(len) - i];
    yy = yy + enter * enter - leave * leave;
    yy_lookup[i] = std::max(0.0f, yy);
  }
  yy = yy_lookup[t0];
  float best_xy = xy;
  float best_yy = yy;
  const float g0 = pitch_gain(xy, xx, yy);
  float g = g0;
  int t = t0;

  // Which other multiple of T0/k to check beside T0/k itself (k = 2 checks T0 + T0/2).
  constexpr int kSecondCheck[16] = {0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2};
  for (int k = 2; k <= 15; ++k) {
    const int t1 = (2 * t0 + k) / (2 * k);
    if (t1 < min_p) break;
    int t1b;
    if (k == 2) {
      t1b = (t1 + t0 > max_p) ? t0 : t0 + t1;
    } else {
      t1b = (2 * kSecondCheck[k] * t0 + k) / (2 * k);
    }
    const float xy1 = 0.5f * (lagged(t1) + lagged(t1b));
    const float yy1 = 0.5f * (yy_lookup[t1] + yy_lookup[t1b]);
    const float g1 = pitch_gain(xy1, xx, yy1);
    // Continuity with the last frame's period lowers the bar.
    float cont = 0.0f;
    if (std::abs(t1 - prev) <= 1) {
      cont = prev_gain;
    } else if (std::abs(t1 - prev) <= 2 && 5 * k * k < t0) {
      cont = 0.5f * prev_gain;
    }
    float thresh = std::max(0.3f, 0.7f * g0 - cont);
    // Short periods need a clearly better match: short-term correlation alone is not pitch.
    // (The published analysis also names a 0.5 / 0.9 rule for periods under twice the
    // minimum, but tests it after this broader one, so it never applies; keeping that
    // behaviour keeps the features the network was trained on.)
    if (t1 < 3 * min_p) thresh = std::max(0.4f, 0.85f * g0 - cont);
    if (g1 > thresh) {
      best_xy = xy1;
      best_yy = yy1;
      t = t1;
      g = g1;
    }
  }

  best_xy = std::max(0.0f, best_xy);
  float gain = best_yy <= best_xy ? 1.0f : best_xy / (best_yy + 1.0f);
  const int step = parabolic_step(lagged(t - 1), lagged(t), lagged(t + 1));
  gain = std::min(gain, g);
  period = std::max(2 * t + step, static_cast<int>(min_period));
  return gain;
}

}  // namespace pitch

int PitchAnalyzer::analyze(const float* buffer) noexcept {
  float* lp = decimated_.data();
  pitch::decimate(buffer, kPitchBufSize, lp);
  pitch::apply_fir5(lp, pitch::kDecimatedSize, pitch::whitening_filter(lp, pitch::kDecimatedSize));

  const int lag = pitch::search(lp + kPitchMaxPeriod / 2, lp, kPitchFrameSize, pitch::kSearchRange, xcorr_.data());
  int period = static_cast<int>(kPitchMaxPeriod) - lag;
  const float gain = pitch::remove_doubling(lp, kPitchMaxPeriod, kPitchMinPeriod, kPitchFrameSize, period,
                                            last_period_, last_gain_, yy_lookup_.data());
  last_period_ = period;
  last_gain_ = gain;
  return period;
}

}  // namespace tessaron::rnnoise
