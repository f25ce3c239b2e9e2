// A noisy recording streamed through the processing object in 10 ms buffers at the engine's
// pace must come out with the same noise reduction as the offline tool gives it with the same
// word. Run by noise_reduction_check.cmake, which makes the recording and the tool's result:
//   TESSARON_NOISY      the recording (mono or multichannel WAV)
//   TESSARON_REFERENCE  tessaron-voice's output for it
//   TESSARON_WORD       the settings word, hexadecimal
//   TESSARON_OUTPUT     where to leave the object's output (optional)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apo/src/host/tests/standin/standin_support.h"
#include "apo/src/host/tests/standin/wav_io.h"

namespace standin {
namespace {

constexpr std::uint64_t kTail = 0x00C0FFEE00C0FFEE;
// Levels below this count as silence: a speech gate may leave either output at any depth of
// digital silence.
constexpr double kFloorDb = -80.0;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// RMS level in dBFS of frames [from, to) over all channels.
double raw_level_db(const Recording& r, std::size_t from, std::size_t to) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from * r.channels; i < to * r.channels && i < r.samples.size(); ++i, ++n) {
    sum += static_cast<double>(r.samples[i]) * r.samples[i];
  }
  return n > 0 && sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(n)) : -200.0;
}

TEST(NoiseReduction, MatchesTheOfflineToolOnceTheDenoiserHasPrimed) {
  const std::string noisy_path = environment("TESSARON_NOISY");
  const std::string reference_path = environment("TESSARON_REFERENCE");
  const std::string word_text = environment("TESSARON_WORD");
  if (noisy_path.empty() || reference_path.empty() || word_text.empty()) {
    GTEST_SKIP() << "needs the recording and the tool's result: run the apo_noise_reduction_check test";
  }
  const auto word = static_cast<std::uint32_t>(std::strtoul(word_text.c_str(), nullptr, 16));
  Recording noisy;
  Recording reference;
  std::string error;
  ASSERT_TRUE(read_wav(noisy_path, noisy, error)) << error;
  ASSERT_TRUE(read_wav(reference_path, reference, error)) << error;
  ASSERT_EQ(reference.rate, noisy.rate);
  ASSERT_EQ(reference.channels, noisy.channels);
  ASSERT_EQ(reference.samples.size(), noisy.samples.size());
  const std::size_t total_frames = noisy.samples.size() / noisy.channels;
  ASSERT_GT(total_frames, static_cast<std::size_t>(noisy.rate) * 2) << "too short to have a noise-only tail";

  ProgramFilesSandbox sandbox;
  sandbox.write_word(tail_file_name(kTail), word);
  ApoObject object;
  ASSERT_TRUE(create_apo(voice_dll(), voice_class(kTail), object));
  ASSERT_EQ(object.apo->Initialize(0, nullptr), S_OK);
  const std::uint32_t period = noisy.rate / 100;
  Stream stream(object, noisy.channels, static_cast<float>(noisy.rate), period);
  ASSERT_EQ(stream.lock(), S_OK);

  Recording output{noisy.rate, noisy.channels, std::vector<float>(noisy.samples.size())};
  PeriodClock clock(0.01);
  for (std::size_t frame = 0; frame < total_frames; frame += period) {
    const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(period, total_frames - frame));
    const float* in = noisy.samples.data() + frame * noisy.channels;
    const APO_CONNECTION_PROPERTY out = stream.process(in, frames);
    ASSERT_EQ(out.u32ValidFrameCount, frames);
    std::copy(stream.output(), stream.output() + static_cast<std::size_t>(frames) * noisy.channels,
              output.samples.begin() + static_cast<std::ptrdiff_t>(frame * noisy.channels));
    clock.wait();
  }
  ASSERT_EQ(stream.unlock(), S_OK);
  const std::string output_path = environment("TESSARON_OUTPUT");
  if (!output_path.empty()) {
    EXPECT_TRUE(write_wav_float(output_path, output)) << output_path;
  }

  // The recording ends in a second of noise only; leave 150 ms for the speech's tail to pass
  // through both paths' latency and stop short of the end.
  const std::size_t from = total_frames - static_cast<std::size_t>(noisy.rate) * 85 / 100;
  const std::size_t to = total_frames - static_cast<std::size_t>(noisy.rate) * 5 / 100;
  const double input_db = raw_level_db(noisy, from, to);
  const double tool_db = raw_level_db(reference, from, to);
  const double object_db = raw_level_db(output, from, to);
  std::printf("word 0x%03X, noise-only level: input %.2f dBFS, tessaron-voice %.2f dBFS (%+.2f dB), "
              "processing object %.2f dBFS (%+.2f dB)\n",
              word, input_db, tool_db, tool_db - input_db, object_db, object_db - input_db);
  EXPECT_NEAR(std::max(object_db, kFloorDb), std::max(tool_db, kFloorDb), 1.0)
      << "noise-only level of the object against the offline tool";
}

}  // namespace
}  // namespace standin
