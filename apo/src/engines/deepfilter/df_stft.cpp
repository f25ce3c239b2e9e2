/*
 * Converts between hops of samples and spectra with overlapping windowed blocks. analysis and
 * synthesis each keep their own overlap memory but share block_ and work_ as scratch space, so
 * calls on one object must not run at the same time.
 */
#include "apo/src/engines/deepfilter/df_stft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaron::deepfilter {

DfStft::DfStft(std::uint32_t fft_size, std::uint32_t hop_size, std::vector<std::uint32_t> erb_widths)
    : fft_size_(fft_size),
      hop_size_(hop_size),
      wnorm_(static_cast<float>(2.0 * hop_size / (static_cast<double>(fft_size) * fft_size))),
      erb_widths_(std::move(erb_widths)),
      plan_(fft::RealFft::plan(fft_size)),
      window_(fft_size),
      analysis_memory_(fft_size - hop_size, 0.0f),
      synthesis_memory_(fft_size - hop_size, 0.0f),
      block_(fft_size, 0.0f) {
  // The squares of window values half a block apart add up to 1, so windowing in both analysis and
  // synthesis keeps the level constant at a hop of half the block.
  for (std::uint32_t i = 0; i < fft_size; ++i) {
    const double s = std::sin(std::numbers::pi * (i + 0.5) / fft_size);
    window_[i] = static_cast<float>(std::sin(std::numbers::pi / 2 * s * s));
  }
  if (plan_) work_.assign(plan_->work_size(), 0.0f);
}

void DfStft::analysis(const float* frame, Complex* bins) noexcept {
  const std::size_t overlap = analysis_memory_.size();
  std::copy(analysis_memory_.begin(), analysis_memory_.end(), block_.begin());
  std::copy(frame, frame + hop_size_, block_.begin() + static_cast<std::ptrdiff_t>(overlap));
  // The memory keeps the newest samples before windowing.
  std::copy(block_.end() - static_cast<std::ptrdiff_t>(overlap), block_.end(), analysis_memory_.begin());
  // Windowed only after the memory is saved, since the next frame weights the same samples
  // differently.
  for (std::uint32_t i = 0; i < fft_size_; ++i) block_[i] *= window_[i];
  plan_->forward(block_.data(), bins, work_.data());
  for (std::uint32_t k = 0; k < freq_size(); ++k) bins[k] *= wnorm_;
}

void DfStft::synthesis(const Complex* bins, float* frame) noexcept {
  plan_->inverse(bins, block_.data(), work_.data());
  for (std::uint32_t i = 0; i < fft_size_; ++i) block_[i] *= window_[i];
  const std::size_t overlap = synthesis_memory_.size();
  for (std::uint32_t i = 0; i < hop_size_; ++i) frame[i] = block_[i] + (i < overlap ? synthesis_memory_[i] : 0.0f);
  // Shift the overlap by one hop and add the new tail.
  for (std::size_t i = 0; i < overlap; ++i) {
    // Reads run ahead of writes, so the shift works in place. With fft_size 960 and hop_size 240,
    // slot 0 takes old slot 240 plus block sample 240.
    const std::size_t from = i + hop_size_;
    synthesis_memory_[i] = (from < overlap ? synthesis_memory_[from] : 0.0f) + block_[hop_size_ + i];
  }
}

void DfStft::reset_synthesis() noexcept { std::fill(synthesis_memory_.begin(), synthesis_memory_.end(), 0.0f); }

void apply_band_gain(std::span<Complex> bins, std::span<const std::uint32_t> widths, const float* gains) noexcept {
  std::size_t k = 0;
  for (std::size_t b = 0; b < widths.size(); ++b) {
    // With widths 2 and 3, gains[1] scales bins 2 to 4; the bound on k stops widths that exceed
    // the spectrum.
    for (std::uint32_t j = 0; j < widths[b] && k < bins.size(); ++j, ++k) bins[k] *= gains[b];
  }
}

}  // namespace tessaron::deepfilter
