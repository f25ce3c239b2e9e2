/*
 * Computes the shared window, DCT matrix and transform plan in one initialiser, in double before
 * rounding to float, and applies the DCT.
 */
#include "apo/src/engines/rnnoise/rnnoise_tables.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tessaron::rnnoise {

const RnnoiseTables& rnnoise_tables() {
  static const RnnoiseTables tables = [] {
    RnnoiseTables t{};
    const double pi = std::numbers::pi;
    for (std::size_t i = 0; i < kWindowSize; ++i) {
      // The half-sample offset makes the window symmetric: entries 0 and 959 match.
      const double s = std::sin(pi * (static_cast<double>(i) + 0.5) / static_cast<double>(kWindowSize));
      t.window[i] = static_cast<float>(std::sin(0.5 * pi * s * s));
    }
    const double n = static_cast<double>(kBands);
    for (std::size_t j = 0; j < kBands; ++j) {
      for (std::size_t k = 0; k < kBands; ++k) {
        double c = std::sqrt(2.0 / n) * std::cos((static_cast<double>(j) + 0.5) * static_cast<double>(k) * pi / n);
        // Gives column 0 unit length: 22 entries of sqrt(1/22).
        if (k == 0) c *= std::sqrt(0.5);
        t.dct[j * kBands + k] = static_cast<float>(c);
      }
    }
    t.fft = fft::RealFft::plan(kWindowSize);
    // 960 = 2^6 * 3 * 5 always has a plan; without one the engine cannot run at all.
    if (!t.fft) std::abort();
    return t;
  }();
  return tables;
}

// in and out must not overlap, as out[0] is written before in is read again. n_out must not exceed
// kBands, or the index runs into the next row.
void dct_forward(const RnnoiseTables& tables, const float* in, float* out, std::size_t n_out) noexcept {
  for (std::size_t k = 0; k < n_out; ++k) {
    float sum = 0.0f;
    for (std::size_t j = 0; j < kBands; ++j) sum += in[j] * tables.dct[j * kBands + k];
    out[k] = sum;
  }
}

}  // namespace tessaron::rnnoise
