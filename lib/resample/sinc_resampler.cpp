#include "lib/resample/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "lib/resample/filter_design.h"
#include "lib/simd/lanes.h"

namespace tessaron::resample {
namespace {

using simd::Lanes4;
using F4 = Lanes4::F;

// Largest denominator, and largest table of per-phase kernels (in floats), for exact steps.
constexpr std::uint64_t kMaxDenominator = 4096;
constexpr std::size_t kMaxPhaseTable = std::size_t{1} << 18;

// dot(x, k) over n taps, n a multiple of 8. Several accumulators keep the additions from
// waiting on each other.
float dot(const float* x, const float* k, std::size_t n) noexcept {
  F4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    s0 += Lanes4::load(x + i) * Lanes4::load(k + i);
    s1 += Lanes4::load(x + i + 4) * Lanes4::load(k + i + 4);
    s2 += Lanes4::load(x + i + 8) * Lanes4::load(k + i + 8);
    s3 += Lanes4::load(x + i + 12) * Lanes4::load(k + i + 12);
  }
  if (i < n) {
    s0 += Lanes4::load(x + i) * Lanes4::load(k + i);
    s1 += Lanes4::load(x + i + 4) * Lanes4::load(k + i + 4);
  }
  return Lanes4::sum((s0 + s1) + (s2 + s3));
}

// (1 - a) * dot(x, r0) + a * dot(x, r1) over n taps, n a multiple of 8.
float blend_dot(const float* x, const float* r0, const float* r1, std::size_t n, float a) noexcept {
  F4 s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {}, s6 = {}, s7 = {};
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const F4 x0 = Lanes4::load(x + k), x1 = Lanes4::load(x + k + 4), x2 = Lanes4::load(x + k + 8), x3 = Lanes4::load(x + k + 12);
    s0 += x0 * Lanes4::load(r0 + k);
    s1 += x0 * Lanes4::load(r1 + k);
    s2 += x1 * Lanes4::load(r0 + k + 4);
    s3 += x1 * Lanes4::load(r1 + k + 4);
    s4 += x2 * Lanes4::load(r0 + k + 8);
    s5 += x2 * Lanes4::load(r1 + k + 8);
    s6 += x3 * Lanes4::load(r0 + k + 12);
    s7 += x3 * Lanes4::load(r1 + k + 12);
  }
  if (k < n) {
    const F4 x0 = Lanes4::load(x + k), x1 = Lanes4::load(x + k + 4);
    s0 += x0 * Lanes4::load(r0 + k);
    s1 += x0 * Lanes4::load(r1 + k);
    s2 += x1 * Lanes4::load(r0 + k + 4);
    s3 += x1 * Lanes4::load(r1 + k + 4);
  }
  return Lanes4::sum(((s0 + s2) + (s4 + s6)) * (1.0f - a) + ((s1 + s3) + (s5 + s7)) * a);
}

// The smallest den <= kMaxDenominator with step == num/den to within rounding, if any.
bool exact_fraction(double step, std::uint64_t& num, std::uint64_t& den) {
  for (std::uint64_t d = 1; d <= kMaxDenominator; ++d) {
    const double n = std::round(step * static_cast<double>(d));
    if (n >= 1.0 && std::abs(n / static_cast<double>(d) - step) <= 1e-12 * step) {
      num = static_cast<std::uint64_t>(n);
      den = d;
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<SincResampler> SincResampler::create(double ratio, std::size_t fixed_output_chunk,
                                                     std::size_t fixed_input_chunk) {
  if (!std::isfinite(ratio) || ratio < kMinRatio || ratio > kMaxRatio) return nullptr;
  if ((fixed_output_chunk == 0) == (fixed_input_chunk == 0)) return nullptr;
  if (fixed_output_chunk > kMaxChunk || fixed_input_chunk > kMaxChunk) return nullptr;
  try {
    std::unique_ptr<SincResampler> r(new SincResampler());
    r->ratio_ = ratio;
    r->step_ = 1.0 / ratio;
    r->fixed_out_ = fixed_output_chunk;
    r->fixed_in_ = fixed_input_chunk;

    // Kernel in input frames: cutoff relative to the input Nyquist frequency, half-width of the
    // window, and enough taps (a multiple of 8) to cover it at every phase.
    const double down = std::min(1.0, ratio);
    const double cutoff = kCutoff * down;
    const double half_width = 0.5 * static_cast<double>(kSincLength) / down;
    const std::size_t taps = 8 * static_cast<std::size_t>(std::ceil(2.0 * half_width / 8.0));
    r->taps_ = taps;
    const double centre = static_cast<double>(taps / 2 - 1);
    // The tabulated phases: row q is the kernel at input frame k minus (centre + q / 64).
    std::vector<double> rows((kOversampling + 1) * taps);
    for (std::size_t q = 0; q <= kOversampling; ++q) {
      const double shift = static_cast<double>(q) / static_cast<double>(kOversampling);
      double* row = rows.data() + q * taps;
      double sum = 0.0;
      for (std::size_t k = 0; k < taps; ++k) {
        const double d = static_cast<double>(k) - centre - shift;  // input frame minus position
        const double w = design::blackman_harris((d + half_width) / (2.0 * half_width));
        row[k] = cutoff * design::sinc(cutoff * d) * w * w;
        sum += row[k];
      }
      // Unit gain at DC for every phase, so that a constant comes through without a ripple
      // at the phase rate.
      for (std::size_t k = 0; k < taps; ++k) row[k] /= sum;
    }

    r->exact_ = exact_fraction(r->step_, r->num_, r->den_) && r->den_ * taps <= kMaxPhaseTable;
    if (r->exact_) {
      // Phase r/den lies a fraction ((r * 64) mod den) / den of the way from tabulated phase
      // (r * 64) / den to the next one.
      r->table_.resize(r->den_ * taps);
      for (std::uint64_t ph = 0; ph < r->den_; ++ph) {
        const std::uint64_t q = ph * kOversampling / r->den_;
        const double a = static_cast<double>(ph * kOversampling % r->den_) / static_cast<double>(r->den_);
        const double* lo = rows.data() + q * taps;
        const double* hi = lo + taps;
        for (std::size_t k = 0; k < taps; ++k) {
          r->table_[ph * taps + k] = static_cast<float>((1.0 - a) * lo[k] + a * hi[k]);
        }
      }
    } else {
      r->num_ = 0;
      r->den_ = 1;
      r->table_.assign(rows.begin(), rows.end());  // narrowed to float
    }

    const std::size_t max_in =
        fixed_input_chunk != 0
            ? fixed_input_chunk
            : static_cast<std::size_t>(std::ceil(static_cast<double>(fixed_output_chunk) * r->step_)) + 2;
    r->history_.assign(taps + max_in + 8, 0.0f);
    r->history_len_ = taps - 1;
    r->history_start_ = -static_cast<std::int64_t>(taps - 1);
    return r;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::int64_t SincResampler::anchor(std::uint64_t o) const noexcept {
  if (exact_) {
    // floor(o * num / den) without overflowing o * num.
    return static_cast<std::int64_t>((o / den_) * num_ + (o % den_) * num_ / den_);
  }
  return static_cast<std::int64_t>(std::floor(static_cast<double>(o) * step_));
}

std::size_t SincResampler::outputs_before(std::int64_t end) const noexcept {
  // Output o needs input frames up to anchor(o); find the last o with anchor(o) < end. The
  // estimate from the ratio is corrected with anchor() itself, so that this count and the
  // frames process() computes can never disagree through rounding.
  const auto first = static_cast<std::int64_t>(next_out_);
  auto last = static_cast<std::int64_t>(std::ceil(static_cast<double>(end) * ratio_)) - 1;
  last = std::max(last, first - 1);
  while (anchor(static_cast<std::uint64_t>(last + 1)) < end) ++last;
  while (last >= first && anchor(static_cast<std::uint64_t>(last)) >= end) --last;
  return static_cast<std::size_t>(last + 1 - first);
}

std::size_t SincResampler::next_input_frames() const noexcept {
  if (fixed_in_ != 0) return fixed_in_;
  const std::int64_t needed = anchor(next_out_ + fixed_out_ - 1) + 1 - consumed_;
  return needed > 0 ? static_cast<std::size_t>(needed) : 0;
}

std::size_t SincResampler::next_output_frames() const noexcept {
  if (fixed_out_ != 0) return fixed_out_;
  return outputs_before(consumed_ + static_cast<std::int64_t>(fixed_in_));
}

double SincResampler::delay_output_frames() const noexcept {
  return static_cast<double>(taps_ / 2) * ratio_;
}

void SincResampler::convert_exact(float* out, std::size_t count) const noexcept {
  const std::size_t taps = taps_;
  const std::uint64_t whole = num_ / den_, rem = num_ % den_;
  const std::int64_t a = anchor(next_out_);
  std::uint64_t phase = (next_out_ % den_) * num_ % den_;  // o * num mod den
  // Index in history_ of output o's first tap.
  std::int64_t first = a - static_cast<std::int64_t>(taps) + 1 - history_start_;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = dot(history_.data() + first, table_.data() + phase * taps, taps);
    // Next output: o * num grows by num, that is by `whole` frames and `rem` den-ths.
    first += static_cast<std::int64_t>(whole);
    phase += rem;
    if (phase >= den_) {
      phase -= den_;
      ++first;
    }
  }
}

void SincResampler::convert_general(float* out, std::size_t count) const noexcept {
  const std::size_t taps = taps_;
  const float* table = table_.data();
  for (std::size_t i = 0; i < count; ++i) {
    const double pos = static_cast<double>(next_out_ + i) * step_;
    const double whole = std::floor(pos);
    const auto a = static_cast<std::int64_t>(whole);
    const double phase = (pos - whole) * static_cast<double>(kOversampling);
    auto q = static_cast<std::size_t>(phase);
    float frac = static_cast<float>(phase - static_cast<double>(q));
    if (q >= kOversampling) {  // a phase that rounds up to a whole frame
      q = kOversampling - 1;
      frac = 1.0f;
    }
    const float* x = history_.data() + (a - static_cast<std::int64_t>(taps) + 1 - history_start_);
    out[i] = blend_dot(x, table + q * taps, table + (q + 1) * taps, taps, frac);
  }
}

bool SincResampler::process(const float* in, std::size_t in_frames, float* out, std::size_t out_capacity,
                            std::size_t& consumed, std::size_t& produced) noexcept {
  consumed = 0;
  produced = 0;
  const std::size_t need_in = next_input_frames();
  const std::size_t need_out = next_output_frames();
  if ((need_in > 0 && in == nullptr) || (need_out > 0 && out == nullptr) || in_frames < need_in ||
      out_capacity < need_out || history_len_ + need_in > history_.size()) {
    return false;
  }
  std::memcpy(history_.data() + history_len_, in, need_in * sizeof(float));
  history_len_ += need_in;
  if (exact_) {
    convert_exact(out, need_out);
  } else {
    convert_general(out, need_out);
  }
  next_out_ += need_out;
  consumed_ += static_cast<std::int64_t>(need_in);

  // Keep what the next output frame reaches back to.
  const std::int64_t keep_from = anchor(next_out_) - static_cast<std::int64_t>(taps_) + 1;
  if (keep_from > history_start_) {
    const auto drop = std::min(static_cast<std::size_t>(keep_from - history_start_), history_len_);
    std::memmove(history_.data(), history_.data() + drop, (history_len_ - drop) * sizeof(float));
    history_len_ -= drop;
    history_start_ += static_cast<std::int64_t>(drop);
  }
  consumed = need_in;
  produced = need_out;
  return true;
}

std::unique_ptr<Resampler> make_sinc_resampler(double ratio, std::size_t fixed_output_chunk,
                                               std::size_t fixed_input_chunk) {
  return SincResampler::create(ratio, fixed_output_chunk, fixed_input_chunk);
}

}  // namespace tessaron::resample
