#include "apo/src/dsp/hum/remover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaron::dsp {
namespace {

constexpr float kLearnTimeS = 0.3f;      // the period table's averaging time
constexpr float kLearnRateHz = 16000.0f; // the learning and the loop run at about this rate
constexpr float kRefreshS = 0.04f;       // playback table rebuilt this often
constexpr float kLoopDelayS = 0.25f;     // the table learns this long before the loop steers
// Natural frequency of the phase-locked loop: wide enough for a drifting fundamental, and
// narrowed once the detector's fundamental has stayed put for a couple of seconds, so that a
// voice whose harmonics cross the lines cannot pull the phase.
constexpr double kLoopHz = 3.0;
constexpr double kSteadyLoopHz = 1.0;
constexpr float kSteadySpreadHz = 0.05f;  // fundamental within this over the history: steady
constexpr float kDriftSpreadHz = 0.15f;   // moved this much: drifting, the wide loop
constexpr double kLoopDamping = 0.8;
constexpr double kLoopSpanHz = 1.0;      // the loop stays this close to the detector
constexpr float kMaxPhaseError = 0.02f;  // cycles per learning step fed to the loop at most
// Per refresh: a harmonic fades in over 200 ms, and out over 2 s. The detector judges the
// harmonics in pauses over its last half second, which at a pause's start still holds speech;
// a line of a steady series that it misses there for a moment must not be left in the output.
constexpr float kHarmonicRampIn = 0.2f;
constexpr float kHarmonicRampOut = 0.02f;
// Speech far above the hum is clipped before it reaches the estimates.
constexpr float kErrorLimitFactor = 4.0f;
constexpr float kControlS = 0.001f;     // learning weight and loop corrections this often
constexpr float kPowerTimeS = 0.005f;   // the input's short-term power
constexpr float kReleaseTimeS = 0.05f;   // and how slowly its envelope falls
// Once the table has learned the series (the residual 10 dB under it), the learning also stops
// where the residual rises above what a pause leaves (four times the quietest rest, or 13 dB
// under the series): a voice as loud as the hum hardly raises the input, but it raises the
// residual by far more.
constexpr float kConvergedShare = 0.1f;
constexpr float kResidualFloorRatio = 4.0f;
constexpr float kResidualSeriesShare = 0.05f;
// Held by the residual for longer than a sentence: the table or the phase is off, not speech.
constexpr float kMaxGatedS = 4.0f;

// What is subtracted follows what the input holds now: every 5 ms the least-squares weight of
// the playback in the last 10 ms of input (their correlation over the playback's energy, kept
// within 0..1) becomes the next 5 ms' weight, reached along a straight line. When the series
// falls away, so does the removal, within 20 ms; digital silence comes out as such.
constexpr float kGateBlockS = 0.005f;
// The uncertainty of the weight's fit (see end_gate_block()): it counts where what else the
// window holds has at least the playback's energy; the degrees of freedom of that; how many
// standard deviations away still count; how much of the series the last 40 ms must surely
// hold.
constexpr float kFitSpeech = 1.0f;
constexpr float kFitFreedom = 16.0f;  // per weight step
constexpr float kFitSpread = 1.5f;
constexpr float kFitPresent = 0.5f;
constexpr float kFitMemory = 0.875f;  // per weight step: about 40 ms
// The re-locking of the phase from a weight step's input (see relock()): only where the
// playback and its slope explain all but this share of the input, with a fit of the playback
// between this and its inverse, the slope telling the playback's phase apart from its level,
// and the shift standing out over what is left; half the measured shift, and at most this
// much of a cycle, per step.
constexpr float kRelockRestShare = 0.1f;
constexpr float kRelockMinFit = 0.5f;
constexpr float kRelockConditioning = 0.01f;
constexpr float kRelockStandOut = 4.0f;
constexpr float kRelockGain = 0.5f;
constexpr float kRelockMaxShift = 0.01f;

constexpr double kCycle = 18446744073709551616.0;  // 2^64: one cycle of the phase accumulator
constexpr unsigned kPlaybackBits = 11;
static_assert(HumRemover::kPlaybackTable == std::size_t{1} << kPlaybackBits);

std::uint64_t to_phase(double cycles) noexcept {
  // Signed amounts wrap round the cycle like the accumulator itself.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(cycles * kCycle));
}

// The 24 bits below a table index of `bits` bits, as a fraction in [0, 1).
float fraction(std::uint64_t phase, unsigned bits) noexcept {
  return static_cast<float>((phase << bits) >> 40) * (1.0f / 16777216.0f);
}

// The period table for a fundamental: the largest power of two not above the learning steps
// per period, so that every entry is visited at least once a cycle.
std::size_t period_table_size(float learn_rate, float f0_hz) {
  const float period = learn_rate / f0_hz;
  std::size_t n = HumRemover::kMinPeriodTable;
  while (n * 2 <= HumRemover::kMaxPeriodTable && static_cast<float>(n * 2) <= period) n *= 2;
  return n;
}

}  // namespace

HumRemover::HumRemover(std::uint32_t rate)
    : rate_(rate),
      fs_(static_cast<float>(rate)),
      learn_every_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(fs_ / kLearnRateHz))),
      learn_fs_(fs_ / static_cast<float>(learn_every_)),
      detector_(rate),
      playback_fft_(fft::RealFft::plan(kPlaybackTable)),
      period_spectrum_(kMaxPeriodTable / 2 + 1),
      playback_spectrum_(kPlaybackTable / 2 + 1),
      refresh_len_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(fs_ * kRefreshS))),
      loop_delay_(static_cast<std::uint32_t>(learn_fs_ * kLoopDelayS)),
      control_len_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(learn_fs_ * kControlS))),
      max_gated_steps_(static_cast<std::uint32_t>(kMaxGatedS / kControlS)),
      gate_len_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(fs_ * kGateBlockS))),
      gain_step_(1.0f / std::max(fs_ * kRampS, 1.0f)),
      power_coef_(std::exp(-1.0f / (learn_fs_ * kPowerTimeS) * static_cast<float>(control_len_))),
      release_coef_(std::exp(-1.0f / (learn_fs_ * kReleaseTimeS) * static_cast<float>(control_len_))) {
  std::size_t work = playback_fft_->work_size();
  std::size_t n = kMinPeriodTable;
  for (auto& plan : period_ffts_) {
    plan = fft::RealFft::plan(n);
    work = std::max(work, plan->work_size());
    n *= 2;
  }
  work_.assign(work, 0.0f);
  // The loop is designed at the learning rate; its integrator moves the per-sample step.
  set_loop_hz(kLoopHz);
  step_span_ = kLoopSpanHz / static_cast<double>(fs_);
}

void HumRemover::set_loop_hz(double hz) noexcept {
  const double wn = 2.0 * std::numbers::pi * hz / static_cast<double>(learn_fs_);
  loop_i_ = wn * wn / static_cast<double>(learn_every_);
  loop_p_ = 2.0 * kLoopDamping * wn;
}

float HumRemover::fundamental_hz() const noexcept {
  return tracking_ ? static_cast<float>(loop_.step_cycles * static_cast<double>(fs_)) : 0.0f;
}

void HumRemover::reset() noexcept {
  detector_.reset();
  tracking_ = false;
  restart_pending_ = false;
  target_on_ = false;
  listening_ = false;
  loop_ = Loop{};
  period_.fill(0.0f);
  wave_.fill(0.0f);
  harmonic_gain_.fill(0.0f);
  inv_slope_power_ = 0.0f;
}

void HumRemover::start(float f0_hz) noexcept {
  period_size_ = period_table_size(learn_fs_, f0_hz);
  period_bits_ = 0;
  while ((std::size_t{1} << period_bits_) < period_size_) ++period_bits_;
  period_fft_index_ = 0;
  for (std::size_t n = kMinPeriodTable; n < period_size_; n *= 2) ++period_fft_index_;
  // Each table entry is visited about learning rate / size times per second with weights
  // whose squares average 2/3, which sets the step for the wanted averaging time.
  learn_rate_ = 1.5f * static_cast<float>(period_size_) / (learn_fs_ * kLearnTimeS);
  // LMS through linear interpolation converges to the least-squares fit by a piecewise-linear
  // curve, not to the samples of the period: harmonic k of a table of m entries comes out
  // scaled by sinc^2(w/2) / ((2 + cos w) / 3), w = 2 pi k / m (the hat function's spectrum
  // over the interpolation's Gram matrix). Undoing it keeps the higher harmonics exact on
  // small tables.
  table_correction_.fill(0.0f);
  for (std::size_t k = 1; k < HumDetector::kMaxHarmonics && 2 * k < period_size_; ++k) {
    const double w = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(period_size_);
    const double sinc = std::sin(0.5 * w) / (0.5 * w);
    table_correction_[k] = static_cast<float>((2.0 + std::cos(w)) / 3.0 / (sinc * sinc));
  }
  const double step = static_cast<double>(f0_hz) / static_cast<double>(fs_);
  const float gain = loop_.gain;
  loop_ = Loop{};
  loop_.gain = gain;
  loop_.weight = learn_rate_;
  loop_.step_cycles = step;
  loop_.step_centre = step;
  loop_.step = to_phase(step);
  period_.fill(0.0f);
  wave_.fill(0.0f);
  harmonic_gain_.fill(0.0f);
  inv_slope_power_ = 0.0f;
  error_limit_ = kErrorLimitFactor * std::sqrt(2.0f * detector_.series_power()) + 1e-6f;
  hum_power_ = detector_.series_power();
  tracking_ = true;
  restart_pending_ = false;
  f0_count_ = 0;
  f0_index_ = 0;
  set_loop_hz(kLoopHz);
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
    if (loop_.gain > 0.0f) {
      restart_pending_ = true;
    } else {
      start(detector_.fundamental_hz());
    }
  } else {
    loop_.step_centre = static_cast<double>(detector_.fundamental_hz()) / static_cast<double>(fs_);
    f0_history_[f0_index_] = detector_.fundamental_hz();
    f0_index_ = (f0_index_ + 1) % kSteadyHistory;
    f0_count_ = std::min(f0_count_ + 1, kSteadyHistory);
    double hz = kLoopHz;
    if (f0_count_ >= kSteadyHistory / 2) {
      const auto end = f0_history_.begin() + static_cast<std::ptrdiff_t>(f0_count_);
      const auto [low, high] = std::minmax_element(f0_history_.begin(), end);
      const float drift = std::clamp((*high - *low - kSteadySpreadHz) / (kDriftSpreadHz - kSteadySpreadHz), 0.0f, 1.0f);
      hz = kSteadyLoopHz + static_cast<double>(drift) * (kLoopHz - kSteadyLoopHz);
    }
    set_loop_hz(hz);
  }
  if (restart_pending_) target_on_ = false;
  detector_.set_tracked_hz(restart_pending_ ? 0.0f : fundamental_hz());
}

void HumRemover::refresh() noexcept {
  const std::size_t m = period_size_;
  period_ffts_[period_fft_index_]->forward(period_.data(), period_spectrum_.data(), work_.data());
  const double f0 = loop_.step_cycles * static_cast<double>(fs_);
  std::size_t top = std::min(detector_.harmonic_count(), m / 2 - 1);
  top = std::min(top, HumDetector::kMaxHarmonics - 1);
  std::fill(playback_spectrum_.begin(), playback_spectrum_.end(), std::complex<float>{});
  const float scale = 1.0f / static_cast<float>(m);
  for (std::size_t k = 1; k <= top; ++k) {
    if (f0 * static_cast<double>(k) > 0.45 * static_cast<double>(fs_)) break;
    const float target = detector_.harmonic_on(k) ? 1.0f : 0.0f;
    float& g = harmonic_gain_[k];
    g += std::clamp(target - g, -kHarmonicRampOut, kHarmonicRampIn);
    playback_spectrum_[k] = period_spectrum_[k] * (g * scale * table_correction_[k]);
  }
  for (std::size_t k = top + 1; k < HumDetector::kMaxHarmonics; ++k) harmonic_gain_[k] = 0.0f;
  playback_fft_->inverse(playback_spectrum_.data(), wave_.data(), work_.data());
  wave_[kPlaybackTable] = wave_[0];
  // Mean squares of the wave and of its slope per cycle from the spectrum (a harmonic of
  // coefficient c has amplitude 2|c|).
  double wave_power = 0.0, slope_power = 0.0;
  const double two_pi = 2.0 * std::numbers::pi;
  for (std::size_t k = 1; k <= top; ++k) {
    const double p = 2.0 * std::norm(playback_spectrum_[k]);
    const double w = two_pi * static_cast<double>(k);
    wave_power += p;
    slope_power += p * w * w;
  }
  inv_slope_power_ = slope_power > 1e-20 ? static_cast<float>(1.0 / slope_power) : 0.0f;
  hum_power_ = std::max(static_cast<float>(wave_power), detector_.series_power());
  const float level = std::sqrt(2.0f * hum_power_);
  error_limit_ = kErrorLimitFactor * level + 1e-6f;
}

inline void HumRemover::learn(Loop& t, float x, float hum) noexcept {
  const std::size_t mask = period_size_ - 1;
  const std::size_t i0 = static_cast<std::size_t>(t.phase >> (64 - period_bits_));
  const std::size_t i1 = (i0 + 1) & mask;
  const float f = fraction(t.phase, period_bits_);
  const float learned = period_[i0] + f * (period_[i1] - period_[i0]);
  const float residual = x - learned;
  detector_.note_rest(residual * residual);
  t.power_sum += x * x;
  t.residual_sum += residual * residual;

  // LMS on the two table entries around the phase.
  const float e = std::clamp(residual, -error_limit_, error_limit_) * t.weight;
  period_[i0] += (1.0f - f) * e;
  period_[i1] += f * e;

  // Phase detector: the residual's projection on the series' slope (the playback segment's),
  // in cycles; on every second learning step, which the loop's few hertz allow.
  if ((t.control_count & 1) == 0 && t.learned_steps >= loop_delay_) {
    const std::size_t j = static_cast<std::size_t>(t.phase >> (64 - kPlaybackBits));
    const float slope = (wave_[j + 1] - wave_[j]) * static_cast<float>(kPlaybackTable);
    const float err = std::clamp(x - hum, -error_limit_, error_limit_);
    t.pd_sum += std::clamp(err * slope * inv_slope_power_, -kMaxPhaseError, kMaxPhaseError);
  }
  if (++t.control_count >= control_len_) control(t);
}

void HumRemover::control(Loop& t) noexcept {
  // The hum is stationary, so it is learned in the pauses: the steps shrink with the square of
  // how far the input rises above what a pause holds (the hum and the floor). Speech 10 dB up
  // learns at 1/100 of the rate. Judged on the input first; on the residual only once the
  // table has learned the series (a residual that is large because nothing is learned yet, or
  // because the tracking slipped before that, must not stop the learning). Should the series
  // change after that, the quietest rest rises with it within the detector's memory of the
  // floor, and the learning resumes.
  const float mean = t.power_sum / static_cast<float>(t.control_count);
  t.input_power = power_coef_ * t.input_power + (1.0f - power_coef_) * mean;
  // Held for 50 ms after speech, so that its quiet ends still count as speech; longer, and the
  // first half second of a pause, where the table most needs it, would go unlearned.
  t.input_envelope = std::max(t.input_power, release_coef_ * t.input_envelope);
  const float expected = 2.0f * (hum_power_ + detector_.rest_floor());
  const float w = std::min(1.0f, expected / (t.input_envelope + 1e-20f));
  const float rmean = t.residual_sum / static_cast<float>(t.control_count);
  t.residual_power = power_coef_ * t.residual_power + (1.0f - power_coef_) * rmean;
  t.residual_envelope = std::max(t.residual_power, release_coef_ * t.residual_envelope);
  // Before the table has learned the series the residual is the series itself and says
  // nothing about speech; so too while the series is only a candidate (nothing is removed,
  // and the loop may have wandered through the speech).
  if (!target_on_) {
    t.converged = false;
  } else if (t.residual_envelope < kConvergedShare * hum_power_) {
    t.converged = true;
  }
  float w_residual = 1.0f;
  if (t.converged) {
    const float pause = kResidualFloorRatio * detector_.rest_floor() + kResidualSeriesShare * hum_power_;
    w_residual = std::min(1.0f, pause / (t.residual_envelope + 1e-20f));
    t.gated_steps = w_residual < 0.5f ? t.gated_steps + 1 : 0;
    if (t.gated_steps > max_gated_steps_) {
      t.converged = false;
      t.gated_steps = 0;
    }
  }
  const float weight = std::min(w, w_residual);
  t.weight = learn_rate_ * weight * weight;

  if (t.learned_steps >= loop_delay_) {
    // Scaled to what every learning step would have added.
    const double pd = static_cast<double>(t.pd_sum) * static_cast<double>(t.control_count) /
                      static_cast<double>((t.control_count + 1) / 2);
    t.phase += to_phase(loop_p_ * pd);
    t.step_cycles = std::clamp(t.step_cycles + loop_i_ * pd, t.step_centre - step_span_, t.step_centre + step_span_);
    t.step = to_phase(t.step_cycles);
  } else {
    t.learned_steps += t.control_count;
  }
  t.power_sum = 0.0f;
  t.residual_sum = 0.0f;
  t.pd_sum = 0.0f;
  t.control_count = 0;
}

void HumRemover::end_gate_block(Loop& t) const noexcept {
  const float xh = t.sums.xh + t.last.xh, hh = t.sums.hh + t.last.hh, xx = t.sums.xx + t.last.xx;
  const float fit = hh > 0.0f ? xh / hh : 0.0f;
  // Under speech the fit of a window this short wanders far either way, and its smaller half
  // would leave much of the series in the speech. So the window's fit is also weighed with the
  // fits of the last few tens of milliseconds (sums fading by kFitMemory a step): where those
  // show the series surely there (at least half of it, kFitSpread standard deviations over the
  // uncertainty that what else they hold leaves) and all of it as likely as not, and this
  // window's fit does not say the series has gone, the whole series is taken out. The
  // uncertainty is what the fit leaves over the playback's energy and a few degrees of freedom
  // a step (speech is far from white at the lines). Otherwise: subtracting w times the playback
  // from input whose fit is c adds energy unless 0 <= w <= 2c; the smaller of this fit and the
  // last one (windows 5 ms apart) keeps a sound that only happens to correlate with the table
  // for a moment from being written into. Digital silence has a fit of 0 and no uncertainty.
  t.long_xh = kFitMemory * t.long_xh + t.sums.xh;
  t.long_hh = kFitMemory * t.long_hh + t.sums.hh;
  t.long_xx = kFitMemory * t.long_xx + t.sums.xx;
  const float rest = std::max(xx - fit * xh, 0.0f);
  const float spread = kFitSpread * std::sqrt(rest / (2.0f * kFitFreedom * hh + 1e-30f));
  const float long_fit = t.long_hh > 0.0f ? t.long_xh / t.long_hh : 0.0f;
  const float long_rest = std::max(t.long_xx - long_fit * t.long_xh, 0.0f);
  const float long_spread =
      kFitSpread * std::sqrt(long_rest * (1.0f - kFitMemory) / (kFitFreedom * t.long_hh + 1e-30f));
  const bool whole = rest >= kFitSpeech * hh && fit + spread >= 1.0f && long_fit - long_spread >= kFitPresent &&
                     std::fabs(long_fit - 1.0f) <= long_spread;
  const float next = whole ? 1.0f : std::clamp(std::min(fit, t.fit_last), 0.0f, 1.0f);
  t.fit_last = fit;
  t.gate = t.gate_to;
  t.gate_to = next > 0.0f ? next : 0.0f;
  t.gate_step = (t.gate_to - t.gate) / static_cast<float>(gate_len_);
  relock(t);
  t.last = t.sums;
  t.sums = WindowSums{};
  t.gate_count = 0;
}

void HumRemover::relock(Loop& t) const noexcept {
  // Where this weight step's input is the series and little else, the fit of the playback and
  // its slope to it says how far the playback's phase is off: x ~ a h + b s is the series a
  // fraction b / (a N) of a cycle on (N playback table steps per cycle). Half of that is put
  // right at once, so the removal is back on the series within a few steps after the loop has
  // wandered through speech, where the loop's few hertz would take a few tenths of a second.
  const WindowSums& w = t.sums;
  const float det = w.hh * w.ss - w.hs * w.hs;
  if (!(det > kRelockConditioning * w.hh * w.ss) || w.xx <= 0.0f) return;
  const float a = (w.xh * w.ss - w.xs * w.hs) / det;
  const float b = (w.xs * w.hh - w.xh * w.hs) / det;
  const float rest = w.xx - a * w.xh - b * w.xs;
  if (a < kRelockMinFit || a > 1.0f / kRelockMinFit || rest > kRelockRestShare * w.xx) return;
  // Only a shift that stands out: what the slope takes on top of the playback alone is most of
  // what the playback leaves (otherwise the rest is the floor, and the loop does better).
  const float rest_level = w.xx - w.xh * w.xh / w.hh;
  if (rest_level - rest < kRelockStandOut * rest) return;
  const float shift = std::clamp(b / (a * static_cast<float>(kPlaybackTable)), -kRelockMaxShift, kRelockMaxShift);
  t.phase += to_phase(static_cast<double>(kRelockGain * shift));
}

inline float HumRemover::playback(std::uint64_t phase) const noexcept {
  const std::size_t j = static_cast<std::size_t>(phase >> (64 - kPlaybackBits));
  const float f = fraction(phase, kPlaybackBits);
  return wave_[j] + f * (wave_[j + 1] - wave_[j]);
}

inline float HumRemover::playback(std::uint64_t phase, float& slope) const noexcept {
  const std::size_t j = static_cast<std::size_t>(phase >> (64 - kPlaybackBits));
  const float f = fraction(phase, kPlaybackBits);
  slope = wave_[j + 1] - wave_[j];
  return wave_[j] + f * slope;
}

float HumRemover::track(Loop& t, float x) noexcept {
  float slope;
  const float hum = playback(t.phase, slope);
  if (++t.learn_count >= learn_every_) {
    t.learn_count = 0;
    learn(t, x, hum);
  }
  t.phase += t.step;

  if (++t.refresh_count >= refresh_len_) {
    t.refresh_count = 0;
    loop_ = t;
    refresh();
  }

  const float target = target_on_ ? 1.0f : 0.0f;
  t.gain += std::clamp(target - t.gain, -gain_step_, gain_step_);
  t.sums.add(x, hum, slope);
  t.gate += t.gate_step;
  const float weight = t.gain * t.gate;
  const float out = weight > 0.0f ? x - weight * hum : x;
  if (++t.gate_count >= gate_len_) end_gate_block(t);
  if (t.gain <= 0.0f) {
    t.gain = 0.0f;
    if (restart_pending_) {
      loop_ = t;
      start(detector_.fundamental_hz());
      t = loop_;
      detector_.set_tracked_hz(fundamental_hz());
      target_on_ = detector_.state() == HumDetector::State::Engaged;
    } else if (detector_.state() == HumDetector::State::Idle || !listening_) {
      tracking_ = false;
    }
  }
  return out;
}

std::size_t HumRemover::track_run(float* x, std::size_t n) noexcept {
  // The loop state lives in a local for the run: stores into the tables cannot alias it.
  Loop t = loop_;
  std::size_t i = 0;
  while (i < n) {
    // Fully in or fully out with nothing about to change: the phase runs straight on to the
    // next control step, refresh or weight step, so the stretch up to there is done in two
    // plain loops (the learning steps on the input first, then the subtraction), each sample
    // exactly as track() would do it.
    const bool on = target_on_ && t.gain == 1.0f;
    const bool off = !target_on_ && t.gain == 0.0f && !restart_pending_ && listening_ &&
                     detector_.state() != HumDetector::State::Idle;
    if (!on && !off) {
      x[i] = track(t, x[i]);
      ++i;
      if (!tracking_) {
        if (!listening_) detector_.reset();
        loop_ = t;
        return i;
      }
      continue;
    }
    const std::size_t to_learn = learn_every_ - t.learn_count;  // counting the learning sample
    const std::size_t to_control = to_learn + (control_len_ - 1 - t.control_count) * learn_every_;
    const std::size_t stretch = std::min({n - i, to_control, static_cast<std::size_t>(refresh_len_ - t.refresh_count),
                                          static_cast<std::size_t>(gate_len_ - t.gate_count)});
    const std::uint64_t base = t.phase;
    const std::uint64_t step = t.step;
    std::size_t steps = 0;
    for (std::size_t k = to_learn - 1; k < stretch; k += learn_every_, ++steps) {
      t.phase = base + k * step;
      learn(t, x[i + k], playback(t.phase));
    }
    t.learn_count = static_cast<std::uint32_t>(t.learn_count + stretch - steps * learn_every_);
    if (stretch == to_control) {
      t.phase += t.step;  // the control step moved the phase and the step at the last sample
    } else {
      t.phase = base + stretch * step;
    }
    WindowSums sums = t.sums;
    float gate = t.gate;
    const float gate_step = t.gate_step;
    std::uint64_t phase = base;
    if (on && (t.gate > 0.0f || t.gate_to > 0.0f)) {
      for (std::size_t k = 0; k < stretch; ++k, phase += step) {
        float slope;
        const float hum = playback(phase, slope);
        const float v = x[i + k];
        sums.add(v, hum, slope);
        gate += gate_step;
        if (gate > 0.0f) x[i + k] = v - gate * hum;
      }
    } else if (on) {
      for (std::size_t k = 0; k < stretch; ++k, phase += step) {
        float slope;
        const float hum = playback(phase, slope);
        sums.add(x[i + k], hum, slope);
      }
    }
    // Fully out, nothing is subtracted and the weight has nothing to follow: it starts from
    // nothing once the removal ramps in.
    t.sums = sums;
    t.gate = on ? gate : 0.0f;
    t.gate_count += static_cast<std::uint32_t>(stretch);
    if (t.gate_count >= gate_len_) end_gate_block(t);
    i += stretch;
    t.refresh_count += static_cast<std::uint32_t>(stretch);
    if (t.refresh_count >= refresh_len_) {
      t.refresh_count = 0;
      loop_ = t;
      refresh();
    }
  }
  loop_ = t;
  return n;
}

void HumRemover::process(float* s, std::size_t n, bool enabled) noexcept {
  std::size_t i = 0;
  if (!enabled) {
    if (listening_) {
      // Switched off: forget the series once the removal has faded out.
      listening_ = false;
      target_on_ = false;
      restart_pending_ = false;
      if (!tracking_) detector_.reset();
    }
    if (tracking_) track_run(s, n);
    return;
  }
  listening_ = true;
  while (i < n) {
    if (!tracking_) {
      // Listening: the output is the input; the detector takes the samples up to its next
      // analysis, and the one that started a series (if any) is tracked already.
      i += detector_.listen(s + i, n - i);
      if (detector_.analysed()) {
        on_analysis();
        if (tracking_) track_run(s + i - 1, 1);
      }
      continue;
    }
    // Tracking: a run up to the next analysis. The detector takes the input as it was; the
    // sample it analyses on goes last, after the rest of its predecessors has been noted.
    const std::size_t due = detector_.until_analysis();
    const std::size_t run = std::min({n - i, due, run_input_.size()});
    const std::size_t plain = run == due ? run - 1 : run;
    std::copy(s + i, s + i + plain, run_input_.begin());
    const std::size_t done = track_run(s + i, plain);
    if (done > 0) detector_.push_run(run_input_.data(), done);
    i += done;
    if (!tracking_) continue;
    if (plain < run) {
      if (detector_.push_run(s + i, 1)) on_analysis();
      track_run(s + i, 1);
      ++i;
    }
  }
}

float HumRemover::process(float x, bool enabled) noexcept {
  process(&x, 1, enabled);
  return x;
}

}  // namespace tessaron::dsp
