// The chain's output, bit for bit, against digests recorded from the chain with the stages'
// own exp, log and pow and the frame sums in partial sums, as the product runs them. Every case
// runs the inline denoiser (as the meter and the preview do), so the result depends on nothing
// but the samples and the code. The engines still call the C library (glibc's here), whose
// last-bit rounding another C library would change: the digests hold natively only.
//
// The signal changes the settings word between blocks, ends on a partial block, and has
// clicks, peaks over the ceiling, a sibilant hiss and a pause, so that every stage, ramp and
// crossfade of the chain moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"
#include "common/voice_settings.h"

namespace tessaron::dsp {
namespace {

// A deterministic voice-like signal, `channels` interleaved (each channel slightly different).
std::vector<float> signal(std::uint32_t rate, std::uint32_t channels, double seconds) {
  const std::size_t frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> x(frames * channels);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 3.0 * t);
    double voiced = 0.0;
    for (int h = 1; h <= 10; ++h) voiced += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
    noise = noise * 1664525u + 1013904223u;
    const double white = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
    const bool pause = std::fmod(t, 1.0) > 0.7;
    double v = (pause ? 0.0 : 0.08 * syllable * voiced) + 0.004 * white;
    if (std::fmod(t, 0.5) > 0.42 && !pause) v += 0.05 * white;  // sibilant
    if (i % 7919 == 3000) v += 0.7;                            // key click
    if (i % 23993 == 12000) v += 1.6;                          // over the ceiling
    for (std::uint32_t c = 0; c < channels; ++c) x[i * channels + c] = static_cast<float>(v * (1.0 - 0.1 * c));
  }
  return x;
}

std::uint64_t digest(const std::vector<float>& x) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the samples' bit patterns
  for (float v : x) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFFu;
      h *= 1099511628211ull;
    }
  }
  return h;
}

struct Case {
  const char* name;
  std::uint32_t rate;
  std::uint32_t channels;
  std::size_t block_frames;
  std::uint32_t first_word;   // the engine follows this one
  std::uint32_t second_word;  // from the second third of the signal on
  std::uint64_t expected;
};

// The case's output.
std::vector<float> run_case(const Case& c) {
  std::vector<float> x = signal(c.rate, c.channels, 2.0);
  VoiceChain chain(c.rate, c.channels, false, denoise::make_tuning(is_economy(c.first_word)),
                   &protection::make_frame_processor);
  const std::size_t block = c.block_frames * c.channels;
  const std::size_t switch_at = x.size() / 3;
  for (std::size_t at = 0; at < x.size(); at += block) {
    const std::size_t n = std::min(block, x.size() - at);
    chain.process(x.data() + at, n, decode_params(at < switch_at ? c.first_word : c.second_word));
  }
  return x;
}

const Case kCases[] = {
    {"studio_all_on_48k_mono", 48000, 1, 480, 0x7FA, 0x7FA, 0x96116D87B4F2BD38ull},
    {"communication_economy_48k_options_off_later", 48000, 1, 480, 0x7F9, 0x5B9, 0x475E5376D151F406ull},
    {"weak_microphone_44k_stereo_odd_blocks", 44100, 2, 441, 0x7FC, 0x73C, 0xDAB2F9E0566D90BFull},
    {"noisy_room_16k_mono_small_blocks", 16000, 1, 137, 0x7FB, 0x7FB, 0x8C1C0253753415BDull},
    {"natural_22k_three_channels", 22050, 3, 256, 0x4F8, 0x7F8, 0x861B837CA0A4BE5Bull},
    {"high_quality_48k_mono", 48000, 1, 480, 0x7F1, 0x7F1, 0x6D4E1CDB20EB93ACull},
};

TEST(VoiceChainDigest, OutputIsBitExactWithTheRecording) {
  for (const Case& c : kCases) {
    const std::uint64_t got = digest(run_case(c));
    EXPECT_EQ(got, c.expected) << c.name << ": got 0x" << std::hex << std::uppercase << got;
  }
}

}  // namespace
}  // namespace tessaron::dsp
