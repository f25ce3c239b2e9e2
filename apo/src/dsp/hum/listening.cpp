// The detector's listening half: the input's copy, the decimation to the analysis rate, the
// 32 ms frames' powers and the quarter-rate look that decides whether a full search is due.
#include "apo/src/dsp/hum/detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "apo/src/dsp/hum/detector_detail.h"

namespace tessaron::dsp {

using namespace hum_detail;

namespace {

// Sums of products and of squares in eight independent partial sums: plain code that the
// compiler turns into vector operations, and additions that do not each wait for the last.
constexpr std::size_t kPartials = 8;

float dot(const float* x, const float* h, std::size_t n) noexcept {
  float part[kPartials] = {};
  std::size_t i = 0;
  for (; i + kPartials <= n; i += kPartials) {
    for (std::size_t l = 0; l < kPartials; ++l) part[l] += x[i + l] * h[i + l];
  }
  // The partial sums pairwise, three additions deep rather than eight.
  for (std::size_t width = kPartials / 2; width > 0; width /= 2) {
    for (std::size_t l = 0; l < width; ++l) part[l] += part[l + width];
  }
  float sum = part[0];
  for (; i < n; ++i) sum += x[i] * h[i];
  return sum;
}

float sum_squares(const float* x, std::size_t n) noexcept { return dot(x, x, n); }

// The split into phases, one input row of d samples a step. Where the factor is known here
// (D, 0 when not) the loop over the row unrolls; a loop over each phase with a stride of d
// costs its overhead per sample.
template <std::size_t D>
void split_rows(const float* x, std::size_t rows, std::size_t d, float* phases, std::size_t stride) noexcept {
  const std::size_t n = D != 0 ? D : d;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t r = 0; r < n; ++r) phases[r * stride + i] = x[i * n + r];
  }
}

void split_phases(const float* x, std::size_t rows, std::size_t d, float* phases) noexcept {
  // Whole rows but the last, then the last row's first d - 1 samples (its final one is not
  // there: the last phase needs one sample less).
  const std::size_t whole = rows - 1;
  switch (d) {
    case 2: split_rows<2>(x, whole, d, phases, rows); break;
    case 6: split_rows<6>(x, whole, d, phases, rows); break;
    case 12: split_rows<12>(x, whole, d, phases, rows); break;
    default: split_rows<0>(x, whole, d, phases, rows); break;
  }
  for (std::size_t r = 0; r + 1 < d; ++r) phases[r * rows + whole] = x[whole * d + r];
}

// y[m] = sum over j < taps of h[j] x[(m + 1) d - 1 + j] for m < outputs: a low-pass at every
// d-th input. With j = q d + p the input splits into d contiguous phases (phase r holds
// x[i d + r], in `phases`, d (taps / d + outputs) floats), and each tap adds its phase, shifted,
// to all outputs at once. taps is a multiple of d; x holds (outputs + taps / d) d - 1 samples.
void decimate(const float* x, std::size_t outputs, std::size_t d, const float* h, std::size_t taps, float* phases,
              float* y) noexcept {
  const std::size_t rows = taps / d + outputs;  // samples per phase (the last phase needs one less)
  split_phases(x, rows, d, phases);
  // x[(m + 1) d - 1 + j] is phase (j + d - 1) mod d, row m + (j + d - 1) / d.
  auto tap_input = [&](std::size_t j) { return phases + (j + d - 1) % d * rows + (j + d - 1) / d; };
  std::fill(y, y + outputs, 0.0f);
  // Four taps a pass, so that each output is loaded and stored a quarter as often.
  std::size_t j = 0;
  for (; j + 4 <= taps; j += 4) {
    const float *x0 = tap_input(j), *x1 = tap_input(j + 1), *x2 = tap_input(j + 2), *x3 = tap_input(j + 3);
    const float h0 = h[j], h1 = h[j + 1], h2 = h[j + 2], h3 = h[j + 3];
    for (std::size_t m = 0; m < outputs; ++m) y[m] += (h0 * x0[m] + h1 * x1[m]) + (h2 * x2[m] + h3 * x3[m]);
  }
  for (; j < taps; ++j) {
    const float* xj = tap_input(j);
    for (std::size_t m = 0; m < outputs; ++m) y[m] += h[j] * xj[m];
  }
}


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
      phases_(std::max(taps_.size() + kHop * decimation_, kScreenTapsPerPhase * kScreenFactor + kWindow), 0.0f),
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

bool HumDetector::finish_hop() noexcept {
  const std::size_t taps = taps_.size();
  const float* base = input_.data();
  if (own_from_ < input_fill_) {
    // The rest of the samples listen() took (a suffix of the hop: tracking only starts at an
    // analysis), summed here from the buffer however the input was split into calls.
    rest_sum_ += static_cast<double>(sum_squares(base + own_from_, input_fill_ - own_from_));
    rest_count_ += static_cast<std::uint32_t>(input_fill_ - own_from_);
  }
  own_from_ = kNoOwnRest;
  // The hop's analysis samples in one pass: the low-pass output at every decimation_-th input.
  // write_ moves in whole hops, so the hop never straddles the ring's end.
  static_assert(kWindow % kHop == 0);
  const std::size_t d = decimation_;
  decimate(base, kHop, d, taps_.data(), taps, phases_.data(), ring_.data() + write_);
  write_ = (write_ + kHop) % kWindow;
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
  decimate(screen_input_.data(), outputs, kScreenFactor, screen_taps_.data(), taps, phases_.data(), frame_.data());
  for (std::size_t m = 0; m < outputs; ++m) {
    screen_ring_[screen_write_] = frame_[m];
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
  compute_salience(kScreenWindow / 2 + 1, kUsableShare * analysis_rate_ / kScreenFactor);
  float at = 0.0f;
  return best_score(screen_bins_, kScreenScore, at) >= kScreenScore;
}

void HumDetector::update_frames(std::size_t fresh) noexcept {
  // write_ moves in whole hops, so no frame straddles the ring's end.
  static_assert(kHop % kFrameLength == 0);
  const std::size_t count = std::min(fresh, kWindow) / kFrameLength;
  for (std::size_t j = 0; j < count; ++j) {
    const float* frame = ring_.data() + (write_ + kWindow - (count - j) * kFrameLength) % kWindow;
    frame_power_[frame_write_] = sum_squares(frame, kFrameLength) / static_cast<float>(kFrameLength);
    frame_write_ = (frame_write_ + 1) % kFrames;
  }
}

}  // namespace tessaron::dsp
