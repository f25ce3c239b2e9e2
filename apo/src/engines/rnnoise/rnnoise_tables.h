#pragma once
// Tables every RNNoise engine of the process shares: the analysis/synthesis window, the
// 22-point DCT and the 960-point transform plan. Built once, on first use, thread-safely.

#include <array>
#include <memory>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"
#include "lib/fft/real_fft.h"

namespace tessaron::rnnoise {

struct RnnoiseTables {
  // w[i] = sin(pi/2 sin^2(pi (i + 0.5) / 960)); w[i]^2 + w[i + 480]^2 = 1.
  std::array<float, kWindowSize> window;
  // dct[j * 22 + k]: orthonormal DCT-II, out[k] = sum_j in[j] dct[j * 22 + k].
  std::array<float, kBands * kBands> dct;
  std::shared_ptr<const fft::RealFft> fft;
};

const RnnoiseTables& rnnoise_tables();

// out[k] = sum_j in[j] dct[j * 22 + k], k < n_out.
void dct_forward(const RnnoiseTables& tables, const float* in, float* out, std::size_t n_out) noexcept;

}  // namespace tessaron::rnnoise
