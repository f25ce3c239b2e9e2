// The processing object's APOProcess path (flush-to-zero, copy, settings word read and decode,
// failure guard) around the voice chain, beside the chain called directly on the same blocks,
// measured in the same run. Both use the threaded denoiser the object builds; its worker runs
// beside the benchmark thread, which measures the real-time side only.
//
// BM_ChainAloneFlushed adds only the flush-to-zero guard, so the object's own overhead is its
// difference to that one. BM_PassThrough is the object with processing switched off in the
// settings word: the copy and the word read alone.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/host/denormal_guard.h"
#include "apo/src/host/processing_chain.h"
#include "apo/src/host/voice_processor.h"
#include "apo/src/protection/frame_processing.h"

namespace {

using namespace tessaron;
using namespace tessaron::host;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kFrames = 480;  // 10 ms, the audio engine's usual period
constexpr Guid kClass{kVoiceClassData1, kVoiceClassData2, kVoiceClassData3, {1, 2, 3, 4, 5, 6, 7, 8}};

struct Connection {
  std::uintptr_t pBuffer = 0;
  std::uint32_t u32ValidFrameCount = 0;
  std::uint32_t u32BufferFlags = kBufferValid;
};

class WordInMemory final : public SettingsOpener {
 public:
  explicit WordInMemory(std::uint32_t word) : word_(word) {}
  std::unique_ptr<SettingsMapping> open_settings(const ClassTail&) noexcept override {
    return std::make_unique<Mapping>(word_);
  }

 private:
  class Mapping final : public SettingsMapping {
   public:
    explicit Mapping(const std::atomic<std::uint32_t>& word) : word_(word) {}
    std::uint32_t read_word() const noexcept override { return word_.load(std::memory_order_relaxed); }

   private:
    const std::atomic<std::uint32_t>& word_;
  };
  std::atomic<std::uint32_t> word_;
};

std::vector<float> stereo_block(std::uint32_t block) {
  std::vector<float> x(kFrames * kChannels);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(block * kFrames + i) / kRate;
    x[2 * i] = static_cast<float>(0.2 * std::sin(2.0 * 3.14159265358979 * 180.0 * t));
    x[2 * i + 1] = 0.8f * x[2 * i];
  }
  return x;
}

LockSide side() {
  LockSide s;
  s.array_present = true;
  s.count = 1;
  s.first_present = true;
  s.format.state = FormatState::Readable;
  s.format.format.format_type = kFloatSubtype;
  s.format.format.samples_per_frame = kChannels;
  s.format.format.bytes_per_sample_container = 4;
  s.format.format.valid_bits_per_sample = 32;
  s.format.format.frames_per_second = static_cast<float>(kRate);
  s.max_frames = kFrames;
  return s;
}

void set_rtf(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(kFrames) / kRate,
                                             benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

// The chain called directly; `flush` sets flush-to-zero around each call as the object does.
void run_chain(benchmark::State& state, bool flush) {
  dsp::VoiceChain chain(kRate, kChannels, true, denoise::make_tuning(true), &protection::make_frame_processor);
  const VoiceParams params = decode_params(0x7F9);
  const std::vector<float> input = stereo_block(0);
  std::vector<float> buffer(input.size());
  for (auto _ : state) {
    buffer = input;  // the engine's buffer holds new samples every period
    if (flush) {
      const DenormalGuard guard;
      chain.process(buffer.data(), buffer.size(), params);
    } else {
      chain.process(buffer.data(), buffer.size(), params);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  set_rtf(state);
}

void BM_ChainAlone(benchmark::State& state) { run_chain(state, false); }
void BM_ChainAloneFlushed(benchmark::State& state) { run_chain(state, true); }

void run_object(benchmark::State& state, std::uint32_t word) {
  WordInMemory settings(word);
  VoiceProcessor processor(kClass, settings, voice_chain_factory());
  processor.initialize();
  if (processor.lock(side(), side()) != kOk) {
    state.SkipWithError("lock failed");
    return;
  }
  const std::vector<float> input = stereo_block(0);
  std::vector<float> output(input.size());
  Connection in{reinterpret_cast<std::uintptr_t>(input.data()), kFrames, kBufferValid};
  Connection out{reinterpret_cast<std::uintptr_t>(output.data()), 0, kBufferInvalid};
  Connection* ins[] = {&in};
  Connection* outs[] = {&out};
  for (auto _ : state) {
    processor.process(1, ins, 1, outs);
    benchmark::DoNotOptimize(output.data());
  }
  processor.unlock();
  set_rtf(state);
}

void BM_ProcessingObject(benchmark::State& state) { run_object(state, 0x7F9); }
void BM_PassThrough(benchmark::State& state) { run_object(state, 0x3F9); }

BENCHMARK(BM_ChainAlone);
BENCHMARK(BM_ChainAloneFlushed);
BENCHMARK(BM_ProcessingObject);
BENCHMARK(BM_PassThrough);

}  // namespace

BENCHMARK_MAIN();
