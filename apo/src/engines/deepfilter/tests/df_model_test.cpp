// The built-in model end to end: package, graphs run by our runtime, engine.
#include "apo/src/engines/deepfilter/df_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cmath>
#include <random>

#include "apo/src/engines/deepfilter/df_package.h"
#include "apo/src/engines/deepfilter/tests/package_builder.h"

namespace tessaron::deepfilter {
namespace {

std::string g_config_path;

double rms(const float* x, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(n));
}

TEST(DfModel, EmbeddedModelLoadsAndSuppressesSteadyNoise) {
  auto loaded = load_embedded_model();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  auto& engine = *loaded;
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
    const auto lsnr = engine->process(in.data(), out.data());
    ASSERT_TRUE(lsnr.ok()) << lsnr.message();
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

// The product's half-float weights against full precision, on a signal that takes
// the engine through its stages: a voiced sound whose level falls over steady noise, then a
// pause of noise alone. Rounding the weights is a small fixed change of the model, which the
// recurrent state carries on: measured, the local SNR moves by 0.05 dB on average (0.44 at
// most) and the output stays at 34 dB SNR to the full-precision output (the speech-in-noise fixture's figures are the
// same to 0.01 dB). The bounds leave a modest margin over that.
TEST(DfModel, HalfWeightsStayCloseToFullPrecision) {
  auto half_loaded = load_model(embedded_package(), DfRuntime{}, {}, onnx::WeightPrecision::Half);
  ASSERT_TRUE(half_loaded.ok()) << half_loaded.message();
  auto full_loaded = load_model(embedded_package(), DfRuntime{}, {}, onnx::WeightPrecision::Full);
  ASSERT_TRUE(full_loaded.ok()) << full_loaded.message();
  auto& half = *half_loaded;
  auto& full = *full_loaded;
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  constexpr int kFrames = 400;
  std::vector<float> in(480), a(480), b(480);
  double signal = 0, difference = 0, lsnr_worst = 0, lsnr_sum = 0;
  int low = 0, mid = 0;  // frames below 20 dB local SNR, and from 20 to 30 dB
  std::size_t n = 0;
  for (int f = 0; f < kFrames; ++f) {
    const double level = f % 100 < 70 ? 0.3 * std::pow(10.0, -2.0 * (f % 100) / 70.0) : 0.0;
    for (float& v : in) {
      const double t = static_cast<double>(n++) / 48000.0;
      double voiced = 0;
      for (int h = 1; h <= 12; ++h) voiced += std::sin(2 * 3.14159265358979 * 140.0 * h * t) / h;
      v = static_cast<float>(level * voiced) + noise(rng);
    }
    const auto la = half->process(in.data(), a.data());
    ASSERT_TRUE(la.ok()) << la.message();
    const auto lb = full->process(in.data(), b.data());
    ASSERT_TRUE(lb.ok()) << lb.message();
    low += *lb < 20.0f;
    mid += *lb >= 20.0f && *lb <= 30.0f;
    lsnr_worst = std::max(lsnr_worst, std::fabs(static_cast<double>(*la) - *lb));
    lsnr_sum += std::fabs(static_cast<double>(*la) - *lb);
    for (std::size_t i = 0; i < 480; ++i) {
      signal += static_cast<double>(b[i]) * b[i];
      difference += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    }
  }
  const double snr_db = 10 * std::log10(signal / std::max(difference, 1e-30));
  const double lsnr_mean = lsnr_sum / kFrames;
  std::printf("half against full weights: output %.1f dB SNR; local SNR %.3f dB apart on average, %.3f at most; "
              "%d frames below 20 dB, %d up to 30 dB\n",
              snr_db, lsnr_mean, lsnr_worst, low, mid);
  EXPECT_GT(low, 100);  // the fixture reaches the stages it is meant to
  EXPECT_GT(mid, 10);
  EXPECT_GT(difference, 0.0);  // the half weights were used at all
  EXPECT_GT(snr_db, 28.0);
  EXPECT_LT(lsnr_mean, 0.3);
  EXPECT_LT(lsnr_worst, 1.0);
}

TEST(DfModel, BrokenPackagesLeaveNoModel) {
  // The real graphs repacked with another configuration.
  DfPackage real;
  const auto loaded = load_package(embedded_package(), real);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
  std::ifstream in(g_config_path);
  const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(config.empty()) << g_config_path;
  auto repack = [&](const std::string& cfg, bool with_config) {
    std::vector<std::pair<std::string, std::string>> entries = {{"tmp/export/enc.onnx", text(real.encoder)},
                                                                {"tmp/export/erb_dec.onnx", text(real.erb_decoder)},
                                                                {"tmp/export/df_dec.onnx", text(real.df_decoder)}};
    if (with_config) entries.emplace_back("tmp/export/config.ini", cfg);
    return make_package(entries);
  };
  std::string v2 = config;
  v2.replace(v2.find("model = deepfilternet3"), 22, "model = deepfilternet2");
  std::string no_hop = config;
  no_hop.erase(no_hop.find("hop_size = 480\n"), 15);
  const auto good = embedded_package();
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
  std::vector<std::uint8_t> corrupt(good.begin(), good.end());
  corrupt[corrupt.size() / 2] ^= 0x5A;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    const char* error;
  };
  const Case cases[] = {
      {"repacked as is", repack(config, true), nullptr},
      {"cut", cut, "Could not extract models from tar file."},
      {"corrupt", corrupt, "Could not extract models from tar file."},
      {"no config.ini", repack(config, false), "Could not load config from tar file."},
      {"deepfilternet2", repack(v2, true),
       "DeepFilterNet2 models are deprecated. Please use version v0.3.1 for these models."},
      {"no hop_size", repack(no_hop, true), "Missing config key df.hop_size"},
  };
  for (const Case& c : cases) {
    auto model = load_model(c.package, DfRuntime{});
    if (c.error == nullptr) {
      EXPECT_TRUE(model.ok() && *model != nullptr) << c.name << ": " << model.message();
    } else {
      EXPECT_FALSE(model.ok()) << c.name;
      EXPECT_EQ(model.message(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessaron::deepfilter

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CONFIG_INI\n", argv[0]);
    return 2;
  }
  tessaron::deepfilter::g_config_path = argv[1];
  return RUN_ALL_TESTS();
}
