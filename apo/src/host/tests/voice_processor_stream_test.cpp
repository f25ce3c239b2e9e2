// The processing object with the product's chains (threaded denoiser, real engines) on signals
// whose timing is known: the delay stays constant across digital silence, and GetLatency
// reports at least the delay an impulse measures. After every block the test waits until the
// worker has caught up, as an audio period gives it time to, so the result is the samples'.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "apo/src/host/processing_chain.h"
#include "apo/src/host/tests/host_fakes.h"
#include "apo/src/host/tests/watched_chain.h"
#include "apo/src/host/voice_processor.h"

namespace tessaron::host {
namespace {

using testing::lock_side;
using testing::MemorySettings;
using testing::TestConnection;
using testing::WatchedChain;

const Guid kMicrophoneClass{0xB53E643F, 0x598A, 0x4C71, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kBlock = 480;
// Natural profile, every option off, processing on: the chain is the denoiser at its 0.5 dB
// limit (no suppression) between the filters and look-aheads.
constexpr std::uint32_t kEconomyWord = 0x408;
constexpr std::uint32_t kHighQualityWord = 0x400;

// The product's chains, with the last one kept in sight.
class WatchedFactory final : public ChainFactory {
 public:
  std::unique_ptr<BlockChain> make_chain(std::uint32_t rate, std::uint64_t channels, bool economy) override {
    auto chain = std::make_unique<WatchedChain>(rate, channels, economy);
    last = chain.get();
    return chain;
  }
  WatchedChain* last = nullptr;
};

bool wait_settled(const WatchedChain& chain) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!chain.settled()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Streamed {
  std::vector<float> out;
  std::int64_t latency_100ns = 0;
  std::size_t chain_latency_frames = 0;
  denoise::FallbackCounts fallbacks;
};

// Locks a mono 48 kHz stream under `word`, waits for the worker's engine, streams `in` in
// 10 ms blocks and unlocks.
Streamed stream(const std::vector<float>& in, std::uint32_t word) {
  MemorySettings settings;
  settings.create_file(class_tail(kMicrophoneClass), word);
  WatchedFactory chains;
  VoiceProcessor processor(kMicrophoneClass, settings, chains);
  Streamed s;
  EXPECT_EQ(processor.initialize(), kOk);
  EXPECT_EQ(processor.lock(lock_side(1, kRate, kBlock), lock_side(1, kRate, kBlock)), kOk);
  if (chains.last == nullptr || !wait_settled(*chains.last)) {
    ADD_FAILURE() << "no chain, or its worker never started";
    return s;
  }
  EXPECT_EQ(processor.latency_100ns(&s.latency_100ns), kOk);
  s.chain_latency_frames = chains.last->latency_frames();
  s.out.resize(in.size());
  std::vector<float> block_in(kBlock);
  TestConnection input;
  TestConnection output;
  TestConnection* ins[] = {&input};
  TestConnection* outs[] = {&output};
  for (std::size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + kBlock),
              block_in.begin());
    input.pBuffer = reinterpret_cast<std::uintptr_t>(block_in.data());
    input.u32ValidFrameCount = kBlock;
    output.pBuffer = reinterpret_cast<std::uintptr_t>(s.out.data() + at);
    processor.process(1, ins, 1, outs);
    if (!wait_settled(*chains.last)) {
      ADD_FAILURE() << "the worker did not catch up";
      break;
    }
  }
  s.fallbacks = chains.last->fallbacks();
  EXPECT_EQ(processor.unlock(), kOk);
  return s;
}

std::vector<float> tone(std::size_t samples, double hz) {
  std::vector<float> x(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    x[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  }
  return x;
}

std::size_t first_above(const std::vector<float>& x, std::size_t from, float level) {
  while (from < x.size() && std::fabs(x[from]) <= level) ++from;
  return from;
}

struct EngineCase {
  const char* name;
  std::uint32_t word;
};
constexpr EngineCase kEngines[] = {{"Economy", kEconomyWord}, {"HighQuality", kHighQualityWord}};

// 440 Hz for 300 ms, 500 ms of zeros (a mute button, or BUFFER_SILENT blocks), 880 Hz for
// 300 ms: the second burst comes out after the first one's delay, with silence between.
TEST(ProcessingObjectStream, BurstSilenceBurstKeepsAConstantDelay) {
  constexpr std::size_t kBurst = 14400, kSilence = 24000;
  std::vector<float> in = tone(kBurst, 440.0);
  in.insert(in.end(), kSilence, 0.0f);
  const std::vector<float> second = tone(kBurst, 880.0);
  in.insert(in.end(), second.begin(), second.end());
  in.insert(in.end(), 9600, 0.0f);
  for (const EngineCase& e : kEngines) {
    SCOPED_TRACE(e.name);
    const Streamed s = stream(in, e.word);
    ASSERT_EQ(s.out.size(), in.size());
    EXPECT_EQ(s.fallbacks.underruns, 0u);
    const std::size_t delay = first_above(s.out, 0, 0.01f);
    ASSERT_LT(delay, s.out.size());
    // 20 ms after the first burst's delayed end only the input high-pass's ringing is left (50 dB
    // down); from then until the second burst's delayed start, nothing.
    for (std::size_t i = kBurst + delay + 960; i < kBurst + kSilence + delay; ++i) {
      ASSERT_LT(std::fabs(s.out[i]), 1e-3f) << "sample " << i << " (delay " << delay << ")";
    }
    EXPECT_EQ(first_above(s.out, kBurst + delay + 960, 0.01f), kBurst + kSilence + delay);
  }
}

// An impulse comes out after the chain's latency, and GetLatency reports the larger of 60 ms
// and that latency.
TEST(ProcessingObjectStream, LatencyCoversTheMeasuredImpulseDelay) {
  std::vector<float> in(kRate, 0.0f);
  constexpr std::size_t kAt = 24000 + 123;
  in[kAt] = 0.5f;
  for (const EngineCase& e : kEngines) {
    SCOPED_TRACE(e.name);
    const Streamed s = stream(in, e.word);
    ASSERT_EQ(s.out.size(), in.size());
    std::size_t peak = 0;
    for (std::size_t i = 0; i < s.out.size(); ++i) {
      if (std::fabs(s.out[i]) > std::fabs(s.out[peak])) peak = i;
    }
    ASSERT_GT(std::fabs(s.out[peak]), 0.3f);
    const std::size_t measured = peak - kAt;
    EXPECT_EQ(s.chain_latency_frames, measured) << "the chain's own account of its delay";
    const std::int64_t reported_frames = s.latency_100ns * kRate / 10'000'000;
    EXPECT_EQ(reported_frames, std::max<std::int64_t>(2880, static_cast<std::int64_t>(measured)));
    std::printf("%s: impulse delay %zu samples (%.2f ms), GetLatency %.2f ms\n", e.name, measured,
                1000.0 * static_cast<double>(measured) / kRate, static_cast<double>(s.latency_100ns) / 1e4);
  }
}

}  // namespace
}  // namespace tessaron::host
