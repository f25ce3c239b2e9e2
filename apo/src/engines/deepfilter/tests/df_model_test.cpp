// The built-in model end to end: package, graphs run by our runtime, engine.
#include "apo/src/engines/deepfilter/df_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "apo/src/engines/deepfilter/df_package.h"

namespace tessaron::deepfilter {
namespace {

double rms(const float* x, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(n));
}

TEST(DfModel, EmbeddedModelLoadsAndSuppressesSteadyNoise) {
  std::string error;
  auto engine = load_embedded_model(error);
  ASSERT_NE(engine, nullptr) << error;
  EXPECT_EQ(engine->sample_rate(), 48000u);
  EXPECT_EQ(engine->hop_size(), 480u);

  // Two seconds of white noise at about -30 dBFS: the model should take most of it away.
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 0.03f);
  std::vector<float> in(480), out(480);
  double in_energy = 0, out_energy = 0;
  double lsnr_sum = 0;
  int frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < 200; ++f) {
    for (float& v : in) v = noise(rng);
    const auto lsnr = engine->process(in.data(), out.data(), error);
    ASSERT_TRUE(lsnr.has_value()) << error;
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    if (f >= 50) {
      in_energy += rms(in.data(), 480);
      out_energy += rms(out.data(), 480);
      lsnr_sum += *lsnr;
      ++frames;
    }
  }
  const double per_frame_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 200;
  const double reduction_db = 20 * std::log10(in_energy / std::max(out_energy, 1e-12));
  std::printf("white noise: %.1f dB lower, mean lsnr %.1f dB, %.3f ms per frame\n", reduction_db,
              lsnr_sum / frames, per_frame_ms);
  EXPECT_GT(reduction_db, 15.0);
  EXPECT_LT(lsnr_sum / frames, 0.0);
}

TEST(DfModel, BrokenPackagesLeaveNoModel) {
  const auto good = embedded_package();
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
  std::string error;
  EXPECT_EQ(load_model(cut, DfRuntime{}, error), nullptr);
  EXPECT_EQ(error, "Could not extract models from tar file.");
}

}  // namespace
}  // namespace tessaron::deepfilter
