#include "apo/src/dsp/hum_remover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaron::dsp {
namespace {

constexpr float kLearnTimeS = 0.3f;      // the period table's averaging time
constexpr float kRefreshS = 0.04f;       // playback table rebuilt this often
constexpr float kLoopDelayS = 0.25f;     // the table learns this long before the loop steers
constexpr double kLoopHz = 3.0;          // natural frequency of the phase-locked loop
constexpr double kLoopDamping = 0.8;
constexpr double kLoopSpanHz = 1.0;      // the loop stays this close to the detector
constexpr float kMaxPhaseError = 0.02f;  // cycles per sample fed to the loop at most
constexpr float kHarmonicRamp = 0.2f;    // per refresh: a harmonic fades in or out in 200 ms
// Speech far above the hum is clipped before it reaches the estimates.
constexpr float kErrorLimitFactor = 4.0f;
constexpr float kPowerTimeS = 0.005f;   // the input's short-term power
constexpr float kReleaseTimeS = 0.2f;   // and how slowly its envelope falls

std::size_t period_table_size(float rate, float f0_hz) {
  const float period = rate / f0_hz;
  std::size_t n = HumRemover::kMinPeriodTable;
  while (n * 2 <= HumRemover::kMaxPeriodTable && static_cast<float>(n * 2) <= period) n *= 2;
  return n;
}

float interpolate(const float* table, std::size_t size, double phase) noexcept {
  const double u = phase * static_cast<double>(size);
  const auto i0 = static_cast<std::size_t>(u);
  const float f = static_cast<float>(u - static_cast<double>(i0));
  const std::size_t a = i0 & (size - 1);
  const std::size_t b = (i0 + 1) & (size - 1);
  return table[a] + f * (table[b] - table[a]);
}

}  // namespace

HumRemover::HumRemover(std::uint32_t rate)
    : rate_(rate),
      fs_(static_cast<float>(rate)),
      detector_(rate),
      playback_fft_(fft::RealFft::plan(kPlaybackTable)),
      period_spectrum_(kMaxPeriodTable / 2 + 1),
      playback_spectrum_(kPlaybackTable / 2 + 1),
      refresh_len_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(fs_ * kRefreshS))),
      loop_delay_(static_cast<std::uint32_t>(fs_ * kLoopDelayS)),
      gain_step_(1.0f / std::max(fs_ * kRampS, 1.0f)),
      power_coef_(std::exp(-1.0f / (fs_ * kPowerTimeS))),
      release_coef_(std::exp(-1.0f / (fs_ * kReleaseTimeS))) {
  std::size_t work = playback_fft_->work_size();
  std::size_t n = kMinPeriodTable;
  for (auto& plan : period_ffts_) {
    plan = fft::RealFft::plan(n);
    work = std::max(work, plan->work_size());
    n *= 2;
  }
  work_.assign(work, 0.0f);
  const double wn = 2.0 * std::numbers::pi * kLoopHz / static_cast<double>(fs_);
  loop_i_ = wn * wn;
  loop_p_ = 2.0 * kLoopDamping * wn;
  step_span_ = kLoopSpanHz / static_cast<double>(fs_);
}

float HumRemover::fundamental_hz() const noexcept {
  return tracking_ ? static_cast<float>(step_ * static_cast<double>(fs_)) : 0.0f;
}

void HumRemover::reset() noexcept {
  detector_.reset();
  tracking_ = false;
  restart_pending_ = false;
  target_on_ = false;
  listening_ = false;
  gain_ = 0.0f;
  period_.fill(0.0f);
  wave_.fill(0.0f);
  slope_.fill(0.0f);
  harmonic_gain_.fill(0.0f);
  slope_power_ = 0.0f;
}

void HumRemover::start(float f0_hz) noexcept {
  period_size_ = period_table_size(fs_, f0_hz);
  period_fft_index_ = 0;
  for (std::size_t n = kMinPeriodTable; n < period_size_; n *= 2) ++period_fft_index_;
  // Each table entry is visited about rate / size times per second with weights whose squares
  // average 2/3, which sets the step for the wanted averaging time.
  learn_rate_ = 1.5f * static_cast<float>(period_size_) / (fs_ * kLearnTimeS);
  phase_ = 0.0;
  step_ = static_cast<double>(f0_hz) / static_cast<double>(fs_);
  step_centre_ = step_;
  period_.fill(0.0f);
  wave_.fill(0.0f);
  slope_.fill(0.0f);
  harmonic_gain_.fill(0.0f);
  slope_power_ = 0.0f;
  error_limit_ = kErrorLimitFactor * std::sqrt(2.0f * detector_.series_power()) + 1e-6f;
  hum_power_ = detector_.series_power();
  input_power_ = 0.0f;
  input_envelope_ = 0.0f;
  refresh_count_ = 0;
  tracked_samples_ = 0;
  tracking_ = true;
  restart_pending_ = false;
}

void HumRemover::on_analysis() noexcept {
  const HumDetector::State state = detector_.state();
  if (state == HumDetector::State::Idle) {
    target_on_ = false;
    restart_pending_ = false;
    return;
  }
  target_on_ = state == HumDetector::State::Engaged;
  if (!tracking_) {
    start(detector_.fundamental_hz());
  } else if (detector_.restarted()) {
    // A different series: let the old one fade out first.
    if (gain_ > 0.0f) {
      restart_pending_ = true;
    } else {
      start(detector_.fundamental_hz());
    }
  } else {
    step_centre_ = static_cast<double>(detector_.fundamental_hz()) / static_cast<double>(fs_);
  }
  if (restart_pending_) target_on_ = false;
  detector_.set_tracked_hz(restart_pending_ ? 0.0f : fundamental_hz());
}

void HumRemover::refresh() noexcept {
  const std::size_t m = period_size_;
  period_ffts_[period_fft_index_]->forward(period_.data(), period_spectrum_.data(), work_.data());
  const double f0 = step_ * static_cast<double>(fs_);
  std::size_t top = std::min(detector_.harmonic_count(), m / 2 - 1);
  top = std::min(top, HumDetector::kMaxHarmonics - 1);
  std::fill(playback_spectrum_.begin(), playback_spectrum_.end(), std::complex<float>{});
  const float scale = 1.0f / static_cast<float>(m);
  for (std::size_t k = 1; k <= top; ++k) {
    if (f0 * static_cast<double>(k) > 0.45 * static_cast<double>(fs_)) break;
    const float target = detector_.harmonic_on(k) ? 1.0f : 0.0f;
    float& g = harmonic_gain_[k];
    g += std::clamp(target - g, -kHarmonicRamp, kHarmonicRamp);
    playback_spectrum_[k] = period_spectrum_[k] * (g * scale);
  }
  for (std::size_t k = top + 1; k < HumDetector::kMaxHarmonics; ++k) harmonic_gain_[k] = 0.0f;
  playback_fft_->inverse(playback_spectrum_.data(), wave_.data(), work_.data());
  // The slope per cycle by central differences: at 2048 points per period the error stays
  // under half a percent up to harmonic 100, and it saves a second transform.
  const float half_step = 0.5f * static_cast<float>(kPlaybackTable);
  for (std::size_t i = 0; i < kPlaybackTable; ++i) {
    const float next = wave_[(i + 1) & (kPlaybackTable - 1)];
    const float prev = wave_[(i + kPlaybackTable - 1) & (kPlaybackTable - 1)];
    slope_[i] = (next - prev) * half_step;
  }
  // Mean squares of the wave and of its slope from the spectrum (a harmonic of coefficient c
  // has amplitude 2|c|).
  double wave_power = 0.0, slope_power = 0.0;
  const double two_pi = 2.0 * std::numbers::pi;
  for (std::size_t k = 1; k <= top; ++k) {
    const double p = 2.0 * std::norm(playback_spectrum_[k]);
    const double w = two_pi * static_cast<double>(k);
    wave_power += p;
    slope_power += p * w * w;
  }
  slope_power_ = static_cast<float>(slope_power);
  hum_power_ = std::max(static_cast<float>(wave_power), detector_.series_power());
  const float level = std::sqrt(2.0f * hum_power_);
  error_limit_ = kErrorLimitFactor * level + 1e-6f;
}

float HumRemover::track(float x) noexcept {
  const float learned = interpolate(period_.data(), period_size_, phase_);
  const float hum = interpolate(wave_.data(), kPlaybackTable, phase_);
  const float slope = interpolate(slope_.data(), kPlaybackTable, phase_);

  // The hum is stationary, so it is learned in the pauses: the steps shrink with the square of
  // how far the input rises above what a pause holds (the hum and the floor). Speech 10 dB up
  // learns at 1/100 of the rate and cannot drag the phase. (Judged on the input, not on the
  // residual: a residual that grew because the tracking slipped must not stop the learning.)
  const float residual = x - learned;
  detector_.note_rest(residual * residual);
  input_power_ = power_coef_ * input_power_ + (1.0f - power_coef_) * x * x;
  // Held for a while after speech: its quiet ends and the gaps between words are still speech.
  input_envelope_ = std::max(input_power_, release_coef_ * input_envelope_);
  const float expected = 2.0f * (hum_power_ + detector_.rest_floor());
  float weight = std::min(1.0f, expected / (input_envelope_ + 1e-20f));
  weight *= weight;

  // LMS on the two table entries around the phase.
  {
    const double u = phase_ * static_cast<double>(period_size_);
    const auto i0 = static_cast<std::size_t>(u);
    const float f = static_cast<float>(u - static_cast<double>(i0));
    const float e = std::clamp(residual, -error_limit_, error_limit_) * (learn_rate_ * weight);
    period_[i0 & (period_size_ - 1)] += (1.0f - f) * e;
    period_[(i0 + 1) & (period_size_ - 1)] += f * e;
  }

  // Phase detector: the residual's projection on the series' slope, in cycles.
  if (tracked_samples_ >= loop_delay_ && slope_power_ > 1e-20f) {
    const float e = std::clamp(x - hum, -error_limit_, error_limit_);
    const double pd = std::clamp(e * slope / slope_power_, -kMaxPhaseError, kMaxPhaseError);
    phase_ += loop_p_ * pd;
    step_ = std::clamp(step_ + loop_i_ * pd, step_centre_ - step_span_, step_centre_ + step_span_);
  } else {
    ++tracked_samples_;
  }
  phase_ += step_;
  phase_ -= std::floor(phase_);

  if (++refresh_count_ >= refresh_len_) {
    refresh_count_ = 0;
    refresh();
  }

  const float target = target_on_ ? 1.0f : 0.0f;
  gain_ += std::clamp(target - gain_, -gain_step_, gain_step_);
  const float out = gain_ > 0.0f ? x - gain_ * hum : x;
  if (gain_ <= 0.0f) {
    gain_ = 0.0f;
    if (restart_pending_) {
      start(detector_.fundamental_hz());
      detector_.set_tracked_hz(fundamental_hz());
      target_on_ = detector_.state() == HumDetector::State::Engaged;
    } else if (detector_.state() == HumDetector::State::Idle || !listening_) {
      tracking_ = false;
    }
  }
  return out;
}

float HumRemover::process(float x, bool enabled) noexcept {
  if (enabled) {
    listening_ = true;
    if (!tracking_) {
      detector_.listen(&x, 1);
      if (detector_.analysed()) on_analysis();
    } else if (detector_.push(x)) {
      on_analysis();
    }
  } else if (listening_) {
    // Switched off: forget the series once the removal has faded out.
    listening_ = false;
    target_on_ = false;
    restart_pending_ = false;
    if (!tracking_) detector_.reset();
  }
  if (!tracking_) return x;
  const float y = track(x);
  if (!tracking_ && !listening_) detector_.reset();
  return y;
}

void HumRemover::process(std::span<float> samples, bool enabled) noexcept {
  std::size_t i = 0;
  while (i < samples.size()) {
    if (enabled && !tracking_) {
      // Listening: the output is the input; the detector takes the samples in one go up to
      // its next analysis, and the one that started tracking (if any) is tracked as in the
      // per-sample form.
      listening_ = true;
      i += detector_.listen(samples.data() + i, samples.size() - i);
      if (detector_.analysed()) {
        on_analysis();
        if (tracking_) samples[i - 1] = track(samples[i - 1]);
      }
      continue;
    }
    samples[i] = process(samples[i], enabled);
    ++i;
  }
}

}  // namespace tessaron::dsp
