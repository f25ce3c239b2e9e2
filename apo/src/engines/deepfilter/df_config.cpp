/*
 * Reads a model's INI configuration into a DfConfig and derives the values that follow from it.
 * read_config() checks the model family, reads the numbers through read_number(), rejects
 * inconsistent sizes, and then computes the normalisation coefficient, bin count, lookahead and
 * ERB band widths. Problems come back as a status whose text names the key or the fault.
 */
#include "apo/src/engines/deepfilter/df_config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>

namespace tessaron::deepfilter {
namespace {

// The ERB scale of the model's training code: erb(f) = 9.265 ln(1 + f / (24.7 * 9.265)).
constexpr double kErbScale = 9.265;
constexpr double kErbCorner = 24.7 * 9.265;

// Inverse of erb_to_hz(); 1000 Hz maps to about 15.6.
double hz_to_erb(double hz) { return kErbScale * std::log1p(hz / kErbCorner); }
double erb_to_hz(double erb) { return kErbCorner * std::expm1(erb / kErbScale); }

bool parse_unsigned(const std::string& text, std::uint32_t& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  // from_chars stops at the first character it can't use, so the end check rejects text such as
  // "12x". Empty, negative and overflowing values fail through the error code.
  return r.ec == std::errc() && r.ptr == end;
}

bool parse_float(const std::string& text, float& out) {
  // Without this check empty text would pass, since strtod would stop exactly at its end.
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

// The fallback section is tried only when the key is absent from the first one; a malformed value
// there is an error.
onnx::Status read_number(const archive::IniFile& ini, const char* section, const char* key, std::uint32_t& out,
                         const char* fallback = nullptr) {
  auto value = ini.get(section, key);
  if (!value && fallback != nullptr) value = ini.get(fallback, key);
  if (!value) return onnx::Status::error(std::string("Missing config key ") + section + "." + key);
  if (!parse_unsigned(*value, out)) {
    return onnx::Status::error(std::string("Config key ") + section + "." + key + " is not a number: " + *value);
  }
  return {};
}

}  // namespace

// Computes exp(-(hop_size / sr) / tau), rounded to three decimals, or to more when that would give
// 1. With a hop of 480 at 48000 Hz, a tau of 1 gives 0.99, while a tau of 30 gives 0.99967, which
// rounds to 1 at three decimals and so becomes 0.9997.
float norm_alpha_from_tau(std::uint32_t hop_size, std::uint32_t sr, float tau) {
  const double alpha = std::exp(-(static_cast<double>(hop_size) / sr) / tau);
  for (int decimals = 3; decimals < 10; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(alpha * scale) / scale;
    if (rounded < 1.0) return static_cast<float>(rounded);
  }
  return static_cast<float>(alpha);
}

// Splits the spectrum's bins into bands equally wide on the ERB scale, each edge rounded to a bin.
// Low bands can come out narrower than min_nb_freqs; they are widened and the debt passes to the
// next band.
std::vector<std::uint32_t> erb_band_widths(std::uint32_t sr, std::uint32_t fft_size, std::uint32_t nb_erb,
                                           std::uint32_t min_nb_freqs) {
  std::vector<std::uint32_t> widths(nb_erb, 0);
  if (nb_erb == 0 || fft_size == 0) return widths;
  const double bin_hz = static_cast<double>(sr) / fft_size;
  const double step = hz_to_erb(sr / 2.0) / nb_erb;
  long previous_edge = 0;
  long carried = 0;  // bins a widened band borrowed from the next one
  for (std::uint32_t i = 1; i <= nb_erb; ++i) {
    const long edge = std::lround(erb_to_hz(i * step) / bin_hz);
    // With a minimum of 2 and edges at 1 and 2, the first band grows from 1 to 2 bins and borrows
    // 1. The second then has 2 - 1 - 1 = 0, becomes 2 and carries 2 onward.
    long width = edge - previous_edge - carried;
    if (width < static_cast<long>(min_nb_freqs)) {
      carried = static_cast<long>(min_nb_freqs) - width;
      width = min_nb_freqs;
    } else {
      carried = 0;
    }
    widths[i - 1] = static_cast<std::uint32_t>(width);
    previous_edge = edge;
  }
  // The bands cover fft_size / 2 + 1 bins: one more for the last, then trim any excess.
  widths.back() += 1;
  long total = 0;
  for (auto w : widths) total += w;
  // For an fft_size of 960 the target is 481 bins. A debt still open after the last band shows up
  // here as excess.
  const long excess = total - static_cast<long>(fft_size / 2 + 1);
  if (excess > 0) widths.back() -= static_cast<std::uint32_t>(excess);
  return widths;
}

onnx::Status read_config(const archive::IniFile& ini, DfConfig& out) {
  const auto family = ini.get("train", "model");
  if (!family) {
    return onnx::Status::error("Missing config key train.model");
  }
  if (*family == "deepfilternet2") {
    return onnx::Status::error("DeepFilterNet2 models are deprecated. Please use version v0.3.1 for these models.");
  }
  if (*family != "deepfilternet3") {
    return onnx::Status::error("Unsupported model type " + *family);
  }
  DfConfig c;
  TESSARON_ONNX_TRY(read_number(ini, "df", "sr", c.sr));
  TESSARON_ONNX_TRY(read_number(ini, "df", "fft_size", c.fft_size));
  TESSARON_ONNX_TRY(read_number(ini, "df", "hop_size", c.hop_size));
  TESSARON_ONNX_TRY(read_number(ini, "df", "nb_erb", c.nb_erb));
  TESSARON_ONNX_TRY(read_number(ini, "df", "nb_df", c.nb_df));
  TESSARON_ONNX_TRY(read_number(ini, "df", "min_nb_erb_freqs", c.min_nb_erb_freqs));
  TESSARON_ONNX_TRY(read_number(ini, "df", "df_order", c.df_order, "deepfilternet"));
  TESSARON_ONNX_TRY(read_number(ini, "df", "df_lookahead", c.df_lookahead, "deepfilternet"));
  TESSARON_ONNX_TRY(read_number(ini, "deepfilternet", "conv_lookahead", c.conv_lookahead));
  TESSARON_ONNX_TRY(read_number(ini, "deepfilternet", "conv_ch", c.conv_ch));
  // Checked before the derivations below, which divide by sr. A window must span at least two
  // hops, and nb_df can't exceed the number of bins.
  if (c.sr == 0 || c.hop_size == 0 || c.fft_size < 2 * c.hop_size || c.nb_erb == 0 ||
      c.nb_df > c.fft_size / 2 + 1 || c.df_order == 0) {
    return onnx::Status::error("Inconsistent model configuration");
  }
  // An explicit norm_alpha wins; norm_tau is required only without it, and must be positive
  // because it is a divisor.
  if (const auto alpha = ini.get("df", "norm_alpha")) {
    if (!parse_float(*alpha, c.norm_alpha)) {
      return onnx::Status::error("Config key df.norm_alpha is not a number: " + *alpha);
    }
  } else {
    float tau = 0.0f;
    const auto text = ini.get("df", "norm_tau");
    if (!text) {
      return onnx::Status::error("Missing config key df.norm_tau");
    }
    if (!parse_float(*text, tau) || tau <= 0.0f) {
      return onnx::Status::error("Config key df.norm_tau is not a number: " + *text);
    }
    c.norm_alpha = norm_alpha_from_tau(c.hop_size, c.sr, tau);
  }
  c.freq_size = c.fft_size / 2 + 1;
  // The larger lookahead counts, not the sum: 2 and 1 give 2.
  c.lookahead = std::max(c.conv_lookahead, c.df_lookahead);
  c.erb_widths = erb_band_widths(c.sr, c.fft_size, c.nb_erb, c.min_nb_erb_freqs);
  // Assigned only once everything has succeeded, so a failed read leaves the caller's
  // configuration as it was.
  out = std::move(c);
  return {};
}

}  // namespace tessaron::deepfilter
