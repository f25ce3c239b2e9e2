// The engine against the published RNNoise (a WebAssembly build by others that carries the same
// trained weights), run by Node.js over the speech-in-noise fixture.
// Arguments: node, the reference folder (run_reference.js with its package installed), the
// fixture folder, a scratch folder.
//
// Our analysis scales the spectrum by 1/480 where the published code scales by 1/960, so our
// features at a level equal the published ones at twice that level, with the same gains. The
// reference therefore gets twice our input, and its output halved must match ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apo/src/engines/rnnoise/rnnoise_engine.h"
#include "tests/support/raw_f32.h"

namespace {

std::string g_node, g_reference_dir, g_fixture_dir, g_scratch_dir;

constexpr std::size_t kN = tessaron::rnnoise::kFrameSize;

using tessaron::test::read_raw_f32;
using tessaron::test::write_raw_f32;

class AgainstPublishedRnnoise : public ::testing::TestWithParam<const char*> {};

TEST_P(AgainstPublishedRnnoise, SameProbabilitiesAndOutput) {
  const std::string name = GetParam();
  const auto mix = read_raw_f32(g_fixture_dir + "/" + name + ".f32");
  ASSERT_FALSE(mix.empty()) << "no fixture in " << g_fixture_dir;
  std::vector<float> s(mix.size()), doubled(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    s[i] = std::clamp(mix[i] * 32768.0f, -32768.0f, 32767.0f);
    doubled[i] = 2.0f * s[i];
  }
  const std::string in = g_scratch_dir + "/" + name + ".ref_in.f32";
  const std::string out = g_scratch_dir + "/" + name + ".ref_out.f32";
  const std::string vad = g_scratch_dir + "/" + name + ".ref_vad.f32";
  ASSERT_TRUE(write_raw_f32(in, doubled));
  const std::string cmd = "\"" + g_node + "\" \"" + g_reference_dir + "/run_reference.js\" \"" + in + "\" \"" + out +
                          "\" \"" + vad + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto ref_out = read_raw_f32(out);
  const auto ref_vad = read_raw_f32(vad);
  const std::size_t frames = s.size() / kN;
  ASSERT_EQ(ref_vad.size(), frames);
  ASSERT_EQ(ref_out.size(), frames * kN);

  auto engine = tessaron::rnnoise::RnnoiseEngine::create();
  std::vector<float> y(kN);
  double worst_vad = 0.0, err = 0.0, energy = 0.0;
  std::size_t close = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    const float p = engine->process_frame(y, std::span<const float>(s.data() + n * kN, kN));
    const double d = std::fabs(p - ref_vad[n]);
    worst_vad = std::max(worst_vad, d);
    if (d <= 0.01) ++close;
    for (std::size_t i = 0; i < kN; ++i) {
      const double r = 0.5 * ref_out[n * kN + i];
      err += (y[i] - r) * (y[i] - r);
      energy += r * r;
    }
  }
  const double snr_db = 10.0 * std::log10(energy / err);
  const double close_share = static_cast<double>(close) / static_cast<double>(frames);
  std::printf("%-12s voice probability within 0.01 on %.2f%% of frames (at most %.4f off), output %.1f dB above "
              "the difference\n",
              name.c_str(), 100.0 * close_share, worst_vad, snr_db);
  // Different FFTs and summation orders: small numerical differences, which now and then tip
  // a discrete choice (a pitch period one sample apart) and nudge a frame's probability.
  EXPECT_GT(close_share, 0.99);
  EXPECT_LT(worst_vad, 0.2);
  EXPECT_GT(snr_db, 40.0);
}

INSTANTIATE_TEST_SUITE_P(Fixture, AgainstPublishedRnnoise,
                         ::testing::Values("clean", "mix_white_0", "mix_white_10", "mix_pink_0", "mix_pink_5",
                                           "mix_hum_0", "mix_hum_10"));

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s NODE REFERENCE_DIR FIXTURE_DIR SCRATCH_DIR\n", argv[0]);
    return 2;
  }
  g_node = argv[1];
  g_reference_dir = argv[2];
  g_fixture_dir = argv[3];
  g_scratch_dir = argv[4];
  return RUN_ALL_TESTS();
}
