#include "lib/resample/fft_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <numeric>

#include "lib/fft/complex_dft.h"
#include "lib/resample/filter_design.h"

namespace tessaron::resample {
namespace {

constexpr std::uint32_t kRateStep = 100;      // rates this converter serves are multiples of this
constexpr std::uint32_t kMaxRate = 768000;    // the highest rate audio hardware offers
constexpr std::size_t kMaxChunk = 1u << 16;   // frames per chunk on either side
constexpr std::uint64_t kMaxOverlap = 128;    // largest window, in chunks
// The transition band may take up this share of the lower Nyquist frequency. A 10 ms chunk
// with a window of two chunks gives about 700 Hz, which is plenty at 16 kHz and above; lower
// rates get a longer window.
constexpr double kMaxTransitionShare = 0.1;

struct Layout {
  std::uint64_t n_in = 0, n_out = 0;
  std::uint64_t first_kept = 0;
  std::uint64_t half_support = 0;  // taps at |d| < half_support
  double transition_hz = 0.0;
};

// The window of j chunks and where in it the kept output lies. Output frame i of the inverse FFT
// sits at input position i * C_in / C_out; its filter reaches half_support frames to either
// side, and both ends must stay inside the window for the circular convolution to equal the
// linear one.
bool lay_out(std::uint64_t j, std::uint64_t c_in, std::uint64_t c_out, double in_rate, Layout& l) {
  l.n_in = j * c_in;
  l.n_out = j * c_out;
  if (l.n_in % 2 != 0 || l.n_out % 2 != 0) return false;  // real FFTs need even sizes
  // Centre the kept stretch: first_kept * r is about (N_in - C_in - 1 + r) / 2, r = C_in / C_out.
  l.first_kept = ((l.n_in - c_in - 1) * c_out + c_in) / (2 * c_in);
  // Room in front of the first kept frame and behind the last one, in input frames times C_out.
  const std::uint64_t front = l.first_kept * c_in;
  const std::uint64_t back_total = (l.n_in - 1 - c_in) * c_out + c_in;
  if (back_total < front) return false;
  const std::uint64_t back = back_total - front;
  l.half_support = std::min(front, back) / c_out;
  if (l.half_support < 2) return false;
  const double taps = static_cast<double>(2 * l.half_support - 1);
  l.transition_hz = design::kaiser_transition_rad(FftResampler::kAttenuationDb, taps) * in_rate /
                    (2.0 * std::numbers::pi);
  return true;
}

}  // namespace

std::unique_ptr<FftResampler> FftResampler::create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                   std::size_t requested_out) {
  if (in_rate == 0 || out_rate == 0 || in_rate % kRateStep != 0 || out_rate % kRateStep != 0 ||
      in_rate > kMaxRate || out_rate > kMaxRate || requested_out == 0 || requested_out > kMaxChunk) {
    return nullptr;
  }
  // Chunks hold whole periods of the rate pair: c units of in_rate/g and out_rate/g frames,
  // with c the fewest units that give at least the requested output.
  const std::uint64_t g = std::gcd(in_rate, out_rate);
  const std::uint64_t in_unit = in_rate / g, out_unit = out_rate / g;
  const std::uint64_t units = (requested_out + out_unit - 1) / out_unit;
  const std::uint64_t c_in = units * in_unit, c_out = units * out_unit;
  if (c_in > kMaxChunk || c_out > kMaxChunk) return nullptr;

  const double nyquist = 0.5 * static_cast<double>(std::min(in_rate, out_rate));
  Layout layout;
  bool found = false;
  for (std::uint64_t j = 2; j <= kMaxOverlap && !found; ++j) {
    // Only factors 2, 3 and 5 in the overlap keep the FFT sizes free of new large primes.
    if (!fft::detail::ComplexDft::is_5_smooth(j)) continue;
    found = lay_out(j, c_in, c_out, in_rate, layout) && layout.transition_hz <= kMaxTransitionShare * nyquist;
  }
  if (!found) return nullptr;

  try {
    std::unique_ptr<FftResampler> r(new FftResampler());
    r->chunk_in_ = c_in;
    r->chunk_out_ = c_out;
    r->n_in_ = layout.n_in;
    r->n_out_ = layout.n_out;
    r->first_kept_ = layout.first_kept;
    r->bins_ = std::min(layout.n_in, layout.n_out) / 2;  // the lower Nyquist bin itself is dropped
    r->taps_ = 2 * layout.half_support - 1;
    // Output frame o shows the input at position o * r - (N_in - C_in - first_kept * r).
    r->delay_out_ = static_cast<double>(layout.n_out - c_out) - static_cast<double>(layout.first_kept);
    r->stop_hz_ = nyquist;
    r->pass_hz_ = nyquist - layout.transition_hz;
    r->fft_in_ = fft::RealFft::plan_any(r->n_in_);
    r->fft_out_ = fft::RealFft::plan_any(r->n_out_);
    if (!r->fft_in_ || !r->fft_out_) return nullptr;
    r->work_.assign(std::max(r->fft_in_->work_size(), r->fft_out_->work_size()), 0.0f);

    // Zero-phase Kaiser-windowed sinc at the input rate, cut off half way through the
    // transition band, with unit gain at DC; placed circularly so that its spectrum is real.
    const std::size_t half = layout.half_support;
    const double cutoff = (r->pass_hz_ + r->stop_hz_) / (2.0 * static_cast<double>(in_rate));
    const double beta = design::kaiser_beta(kAttenuationDb);
    std::vector<double> taps(half);
    double sum = 0.0;
    for (std::size_t d = 0; d < half; ++d) {
      const double t = static_cast<double>(d) / static_cast<double>(half - 1);
      taps[d] = 2.0 * cutoff * design::sinc(2.0 * cutoff * static_cast<double>(d)) * design::kaiser(t, beta);
      sum += d == 0 ? taps[d] : 2.0 * taps[d];
    }
    std::vector<float> placed(r->n_in_, 0.0f);
    placed[0] = static_cast<float>(taps[0] / sum);
    for (std::size_t d = 1; d < half; ++d) {
      placed[d] = placed[r->n_in_ - d] = static_cast<float>(taps[d] / sum);
    }
    std::vector<std::complex<float>> response(r->n_in_ / 2 + 1);
    r->fft_in_->forward(placed.data(), response.data(), r->work_.data());
    r->gain_.resize(r->bins_);
    for (std::size_t k = 0; k < r->bins_; ++k) {
      r->gain_[k] = response[k].real() / static_cast<float>(r->n_in_);
    }

    r->window_.assign(r->n_in_, 0.0f);
    r->spec_in_.assign(r->n_in_ / 2 + 1, {0.0f, 0.0f});
    r->spec_out_.assign(r->n_out_ / 2 + 1, {0.0f, 0.0f});
    r->time_out_.assign(r->n_out_, 0.0f);
    return r;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool FftResampler::process(const float* in, std::size_t in_frames, float* out, std::size_t out_capacity,
                           std::size_t& consumed, std::size_t& produced) noexcept {
  consumed = 0;
  produced = 0;
  if (in == nullptr || out == nullptr || in_frames < chunk_in_ || out_capacity < chunk_out_) return false;
  const std::size_t history = n_in_ - chunk_in_;
  std::memcpy(window_.data() + history, in, chunk_in_ * sizeof(float));
  fft_in_->forward(window_.data(), spec_in_.data(), work_.data());
  // Bins above the carried range stay zero from construction.
  for (std::size_t k = 0; k < bins_; ++k) spec_out_[k] = spec_in_[k] * gain_[k];
  fft_out_->inverse(spec_out_.data(), time_out_.data(), work_.data());
  std::memcpy(out, time_out_.data() + first_kept_, chunk_out_ * sizeof(float));
  std::memmove(window_.data(), window_.data() + chunk_in_, history * sizeof(float));
  consumed = chunk_in_;
  produced = chunk_out_;
  return true;
}

std::unique_ptr<Resampler> make_fft_resampler(std::uint32_t in_rate, std::uint32_t out_rate,
                                              std::size_t requested_out) {
  return FftResampler::create(in_rate, out_rate, requested_out);
}

}  // namespace tessaron::resample
