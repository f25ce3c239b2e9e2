#pragma once
// The model's short-time Fourier transform: a sine-squared window over fft_size samples,
// hop_size new samples per frame, with the analysis and synthesis memories. Copyable, so other
// stages can run their own analysis or synthesis with the same layout.

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lib/fft/real_fft.h"

namespace tessaron::deepfilter {

using Complex = std::complex<float>;

class DfStft {
 public:
  // Null plan when fft_size has no FFT.
  DfStft(std::uint32_t fft_size, std::uint32_t hop_size, std::vector<std::uint32_t> erb_widths);

  bool valid() const noexcept { return plan_ != nullptr; }
  std::uint32_t fft_size() const noexcept { return fft_size_; }
  std::uint32_t hop_size() const noexcept { return hop_size_; }
  std::uint32_t freq_size() const noexcept { return fft_size_ / 2 + 1; }
  const std::vector<std::uint32_t>& erb_widths() const noexcept { return erb_widths_; }

  // hop_size samples in, freq_size bins out (scaled by wnorm).
  void analysis(const float* frame, Complex* bins) noexcept;
  // freq_size bins in, hop_size samples out (overlap-added).
  void synthesis(const Complex* bins, float* frame) noexcept;
  // Zeroes the synthesis overlap.
  void reset_synthesis() noexcept;

 private:
  std::uint32_t fft_size_;
  std::uint32_t hop_size_;
  float wnorm_;
  std::vector<std::uint32_t> erb_widths_;
  std::shared_ptr<const fft::RealFft> plan_;
  std::vector<float> window_;
  std::vector<float> analysis_memory_;   // fft_size - hop_size samples
  std::vector<float> synthesis_memory_;  // fft_size - hop_size samples
  std::vector<float> block_;
  std::vector<float> work_;
};

// Multiplies every bin of ERB band b by gains[b]; bins past the last band keep their value.
void apply_band_gain(std::span<Complex> bins, std::span<const std::uint32_t> widths, const float* gains) noexcept;

}  // namespace tessaron::deepfilter
