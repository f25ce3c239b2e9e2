/*
 * Builds the tanh table once, on first use, and evaluates tanh from its nearest point plus a
 * correction, using odd symmetry for negative inputs.
 */
#include "apo/src/engines/rnnoise/rnn_activations.h"

#include <cmath>

namespace tessaron::rnnoise {

const TanhTable& tanh_table() {
  static const TanhTable table = [] {
    TanhTable t{};
    for (int k = 0; k < TanhTable::kPoints; ++k) {
      const double v = std::tanh(0.04 * k);
      t.values[static_cast<std::size_t>(k)] = static_cast<float>(std::round(v * 1e6) / 1e6);
    }
    return t;
  }();
  return table;
}

float tanh_approx(float x, const TanhTable& table) noexcept {
  if (x >= 8.0f) return 1.0f;
  if (x <= -8.0f) return -1.0f;
  // Must come before the integer conversion, which is undefined for NaN.
  if (std::isnan(x)) return 0.0f;
  const float sign = x < 0.0f ? -1.0f : 1.0f;
  const float a = std::fabs(x);
  // Nearest point: a = 0.05 gives k = 1 and d = 0.01. Below 8, k stays within 200.
  const int k = static_cast<int>(std::floor(25.0f * a + 0.5f));
  const float d = a - 0.04f * static_cast<float>(k);
  const float y = table.values[static_cast<std::size_t>(k)];
  return sign * (y + d * (1.0f - y * y) * (1.0f - y * d));
}

}  // namespace tessaron::rnnoise
