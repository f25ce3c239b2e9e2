#pragma once
// The model configuration the engine reads from the package's config.ini, and what follows
// from it: bin count, look-ahead, normalisation factor and the ERB band layout.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/archive/ini_file.h"
#include "lib/onnx/core/status.h"

namespace tessaron::deepfilter {

struct DfConfig {
  std::uint32_t sr = 0;
  std::uint32_t fft_size = 0;
  std::uint32_t hop_size = 0;
  std::uint32_t nb_erb = 0;
  std::uint32_t nb_df = 0;
  std::uint32_t min_nb_erb_freqs = 0;
  std::uint32_t df_order = 0;
  std::uint32_t df_lookahead = 0;
  std::uint32_t conv_lookahead = 0;
  std::uint32_t conv_ch = 0;
  float norm_alpha = 0.0f;

  // Derived.
  std::uint32_t freq_size = 0;  // fft_size / 2 + 1
  std::uint32_t lookahead = 0;  // max(conv_lookahead, df_lookahead)
  std::vector<std::uint32_t> erb_widths;
};

// Reads and checks the configuration. Errors carry the engine's own texts.
onnx::Status read_config(const archive::IniFile& ini, DfConfig& out);

// exp(-(hop / sr) / tau), rounded to the fewest decimals (three or more) that stay below 1.
float norm_alpha_from_tau(std::uint32_t hop_size, std::uint32_t sr, float tau);

// Widths of nb_erb bands on the ERB scale covering fft_size / 2 + 1 bins.
std::vector<std::uint32_t> erb_band_widths(std::uint32_t sr, std::uint32_t fft_size, std::uint32_t nb_erb,
                                           std::uint32_t min_nb_freqs);

}  // namespace tessaron::deepfilter
