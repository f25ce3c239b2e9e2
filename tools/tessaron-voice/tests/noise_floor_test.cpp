// Suppression on the demo recording (speech with pink noise and mains hum): the tool's chain
// and the preview export, with suppression on (0x7F9) and off (0x7E9).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "apo/src/exports/meter_exports.h"
#include "tools/tessaron-voice/process.h"
#include "tools/tessaron-voice/wav_file.h"

namespace {

// Folder with the demo recording, set by main before the tests run.
std::string g_demo_dir;

// Loads a fresh copy for each test. EXPECT is used because ASSERT cannot return from a function
// with a result; after a failed read the caller goes on with empty audio.
tessaron::tool::WavAudio demo() {
  tessaron::tool::WavAudio audio;
  std::string error;
  EXPECT_TRUE(tessaron::tool::read_wav(g_demo_dir + "/noisy.wav", audio, error)) << error;
  return audio;
}

TEST(NoiseFloor, SuppressionLowersTheFloorInTheTool) {
  const tessaron::tool::WavAudio noisy = demo();
  ASSERT_EQ(noisy.format.rate, 48000u);
  // process_audio works in place, so each settings word needs its own copy of the recording.
  auto on = noisy;
  auto off = noisy;
  const auto r_on = tessaron::tool::process_audio(on, 0x7F9);
  const auto r_off = tessaron::tool::process_audio(off, 0x7E9);
  std::printf("floor: input %.1f dBFS, 0x7E9 %.1f dBFS, 0x7F9 %.1f dBFS\n", r_on.input.floor_dbfs,
              r_off.output.floor_dbfs, r_on.output.floor_dbfs);
  // The two words differ in bit 0x10 alone. 20 dB is a factor of ten in amplitude: if the floor is
  // -50 dBFS with it off, it must be below -70 with it on.
  EXPECT_LT(r_on.output.floor_dbfs, r_off.output.floor_dbfs - 20.0);
  // Without the gate, suppression alone still takes the floor well down.
  auto no_gate = noisy;
  // 0x5F9 is 0x7F9 with bit 0x200 cleared. The margin is smaller here, 12 dB or about a factor of
  // four.
  const auto r_no_gate = tessaron::tool::process_audio(no_gate, 0x5F9);
  std::printf("floor: 0x5F9 (no gate) %.1f dBFS\n", r_no_gate.output.floor_dbfs);
  EXPECT_LT(r_no_gate.output.floor_dbfs, r_off.output.floor_dbfs - 12.0);
}

TEST(NoiseFloor, SuppressionLowersTheFloorThroughThePreviewExport) {
  const tessaron::tool::WavAudio noisy = demo();
  // The export is given at most kPreviewMaxCount samples, so a longer recording is cut to its
  // beginning.
  const std::size_t n = std::min<std::size_t>(noisy.samples.size(), tessaron::kPreviewMaxCount);
  std::vector<float> on(noisy.samples.begin(), noisy.samples.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<float> off = on;
  ASSERT_TRUE(TessaronPreview(on.data(), static_cast<std::uint32_t>(n), 0x7F9));
  ASSERT_TRUE(TessaronPreview(off.data(), static_cast<std::uint32_t>(n), 0x7E9));
  // The default arguments treat the samples as one channel in blocks of 480.
  const double floor_on = tessaron::tool::measure_levels(on).floor_dbfs;
  const double floor_off = tessaron::tool::measure_levels(off).floor_dbfs;
  std::printf("preview floor: 0x7E9 %.1f dBFS, 0x7F9 %.1f dBFS\n", floor_off, floor_on);
  EXPECT_LT(floor_on, floor_off - 20.0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DEMO_DIR\n", argv[0]);
    return 2;
  }
  g_demo_dir = argv[1];
  return RUN_ALL_TESTS();
}
