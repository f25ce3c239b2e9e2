// A noisy recording streamed through the processing object in 10 ms buffers must come out with
// the same noise reduction as the offline tool gives it with the same word; and a stream of
// noise that a steady voiced buzz joins and leaves must keep its noise-only stretches low. Run by
// noise_reduction_check.cmake, which makes the recording and the tool's result:
//   TESSARON_NOISY      the recording (mono or multichannel WAV)
//   TESSARON_REFERENCE  tessaron-voice's output for it
//   TESSARON_WORD       the settings word, hexadecimal
//   TESSARON_OUTPUT     where to leave the object's output when its worker kept up (optional)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>

#include "apo/src/host/tests/standin/probe_exports.h"
#include "apo/src/host/tests/standin/standin_support.h"
#include "tools/tessaron-voice/wav_file.h"

namespace standin {
namespace {

using tessaron::tool::WavAudio;

constexpr std::uint64_t kTail = 0x00C0FFEE00C0FFEE;
// Levels below this count as silence: a speech gate may leave either output at any depth of
// digital silence.
constexpr double kFloorDb = -80.0;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The product's COM server with its chains watched (probe_dll.cpp).
struct Probe {
  Probe() : dll(L"TessaronVoiceProbe.dll") {
    if (dll.module == nullptr) return;
    fallbacks = reinterpret_cast<TessaronProbeFallbacksFn>(
        reinterpret_cast<void*>(GetProcAddress(dll.module, "TessaronProbeFallbacks")));
    settled = reinterpret_cast<TessaronProbeSettledFn>(
        reinterpret_cast<void*>(GetProcAddress(dll.module, "TessaronProbeSettled")));
  }
  bool loaded() const { return dll.get_class_object != nullptr && fallbacks != nullptr && settled != nullptr; }
  // Polls until the worker has caught up; false after `limit_ms`.
  bool wait_settled(DWORD limit_ms) const {
    const DWORD start = GetTickCount();
    while (settled() == 0) {
      if (GetTickCount() - start > limit_ms) return false;
      Sleep(0);
    }
    return true;
  }
  VoiceDll dll;
  TessaronProbeFallbacksFn fallbacks = nullptr;
  TessaronProbeSettledFn settled = nullptr;
};

Probe& probe() {
  static Probe p;
  return p;
}

std::string describe(const TessaronProbeCounts& f, std::uint32_t rate) {
  char text[320];
  std::snprintf(text, sizeof text,
                "%.1f ms of priming silence, %llu underrun(s) with %.1f ms of silence, %llu sample(s) skipped, "
                "%llu input sample(s) lost, %llu output sample(s) discarded, %s",
                1000.0 * static_cast<double>(f.priming_silence_samples) / rate,
                static_cast<unsigned long long>(f.underruns),
                1000.0 * static_cast<double>(f.underrun_silence_samples) / rate,
                static_cast<unsigned long long>(f.skipped_samples),
                static_cast<unsigned long long>(f.lost_input_samples),
                static_cast<unsigned long long>(f.discarded_output_samples),
                f.bypassed != 0 ? "bypassed to the dry signal" : "never bypassed");
  return text;
}

enum class Pace {
  // After every buffer the stand-in waits until the worker has processed it, as an audio
  // period gives it time to: the result depends on nothing but the samples.
  WorkerKeepsUp,
  // Buffers every 10 ms of wall-clock time, whatever the worker does: what a loaded machine
  // does to the threaded denoiser shows in its fall-back counts.
  EnginePace,
};

struct StreamRun {
  WavAudio output;
  TessaronProbeCounts fallbacks{};
  double worker_start_ms = 0.0;  // from the lock until the worker had its engine
};

// Streams `noisy` through a new processing object of the probe DLL under `word`.
void stream_through_object(const WavAudio& noisy, std::uint32_t word, Pace pace, StreamRun& run) {
  ProgramFilesSandbox sandbox;
  sandbox.write_word(tail_file_name(kTail), word);
  ApoObject object;
  ASSERT_TRUE(create_apo(probe().dll, voice_class(kTail), object));
  ASSERT_EQ(object.apo->Initialize(0, nullptr), S_OK);
  const std::uint32_t period = noisy.format.rate / 100;
  Stream stream(object, noisy.format.channels, static_cast<float>(noisy.format.rate), period);
  ASSERT_EQ(stream.lock(), S_OK);
  // Either way processing starts once the worker has its engine. Until then the object passes
  // the dry signal, so a stream that started at once would carry as much dry audio as the
  // worker took to start: under a busy wineserver that can be seconds, and the result would
  // depend on it.
  LARGE_INTEGER frequency, locked, ready;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&locked);
  ASSERT_TRUE(probe().wait_settled(60000)) << "the denoiser worker did not start";
  QueryPerformanceCounter(&ready);
  run.worker_start_ms = 1000.0 * static_cast<double>(ready.QuadPart - locked.QuadPart) /
                        static_cast<double>(frequency.QuadPart);

  const std::size_t total_frames = noisy.samples.size() / noisy.format.channels;
  run.output = WavAudio{noisy.format, std::vector<float>(noisy.samples.size())};
  PeriodClock clock(0.01);
  for (std::size_t frame = 0; frame < total_frames; frame += period) {
    const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(period, total_frames - frame));
    const float* in = noisy.samples.data() + frame * noisy.format.channels;
    const APO_CONNECTION_PROPERTY out = stream.process(in, frames);
    ASSERT_EQ(out.u32ValidFrameCount, frames);
    std::copy(stream.output(), stream.output() + static_cast<std::size_t>(frames) * noisy.format.channels,
              run.output.samples.begin() + static_cast<std::ptrdiff_t>(frame * noisy.format.channels));
    if (pace == Pace::WorkerKeepsUp) {
      ASSERT_TRUE(probe().wait_settled(10000)) << "the worker did not finish a buffer within 10 s";
    } else {
      clock.wait();
    }
  }
  ASSERT_EQ(probe().fallbacks(&run.fallbacks), 1);
  ASSERT_EQ(stream.unlock(), S_OK);
}

// RMS level in dBFS of frames [from, to) over all channels.
double raw_level_db(const WavAudio& r, std::size_t from, std::size_t to) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from * r.format.channels; i < to * r.format.channels && i < r.samples.size(); ++i, ++n) {
    sum += static_cast<double>(r.samples[i]) * r.samples[i];
  }
  return n > 0 && sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(n)) : -200.0;
}

TEST(NoiseReduction, MatchesTheOfflineToolWhenTheWorkerKeepsUp) {
  const std::string noisy_path = environment("TESSARON_NOISY");
  const std::string reference_path = environment("TESSARON_REFERENCE");
  const std::string word_text = environment("TESSARON_WORD");
  if (noisy_path.empty() || reference_path.empty() || word_text.empty()) {
    GTEST_SKIP() << "needs the recording and the tool's result: run the apo_noise_reduction_check test";
  }
  ASSERT_TRUE(probe().loaded()) << "TessaronVoiceProbe.dll";
  const auto word = static_cast<std::uint32_t>(std::strtoul(word_text.c_str(), nullptr, 16));
  WavAudio noisy;
  WavAudio reference;
  std::string error;
  ASSERT_TRUE(tessaron::tool::read_wav(noisy_path, noisy, error)) << error;
  ASSERT_TRUE(tessaron::tool::read_wav(reference_path, reference, error)) << error;
  ASSERT_EQ(reference.format.rate, noisy.format.rate);
  ASSERT_EQ(reference.format.channels, noisy.format.channels);
  ASSERT_EQ(reference.samples.size(), noisy.samples.size());
  const std::size_t total_frames = noisy.samples.size() / noisy.format.channels;
  ASSERT_GT(total_frames, static_cast<std::size_t>(noisy.format.rate) * 2) << "too short to have a noise-only tail";

  StreamRun kept_up;
  stream_through_object(noisy, word, Pace::WorkerKeepsUp, kept_up);
  if (HasFatalFailure()) return;
  StreamRun paced;
  stream_through_object(noisy, word, Pace::EnginePace, paced);
  if (HasFatalFailure()) return;

  const std::string output_path = environment("TESSARON_OUTPUT");
  if (!output_path.empty()) {
    const std::vector<std::uint8_t> image =
        tessaron::tool::encode_wav(kept_up.output, tessaron::tool::SampleEncoding::Float32);
    std::ofstream file(output_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    EXPECT_TRUE(file.good()) << output_path;
  }

  // The recording ends in a second of noise only; leave 150 ms for the speech's tail to pass
  // through both paths' latency and stop short of the end.
  const std::size_t from = total_frames - static_cast<std::size_t>(noisy.format.rate) * 85 / 100;
  const std::size_t to = total_frames - static_cast<std::size_t>(noisy.format.rate) * 5 / 100;
  const double input_db = raw_level_db(noisy, from, to);
  const double tool_db = raw_level_db(reference, from, to);
  const double object_db = raw_level_db(kept_up.output, from, to);
  const double paced_db = raw_level_db(paced.output, from, to);
  std::printf("word 0x%03X, noise-only level: input %.2f dBFS, tessaron-voice %.2f dBFS (%+.2f dB), "
              "processing object %.2f dBFS (%+.2f dB), at the engine's pace %.2f dBFS (%+.2f dB)\n",
              word, input_db, tool_db, tool_db - input_db, object_db, object_db - input_db, paced_db,
              paced_db - input_db);
  std::printf("word 0x%03X, worker kept up: worker ready %.1f ms after the lock; %s\n", word,
              kept_up.worker_start_ms, describe(kept_up.fallbacks, noisy.format.rate).c_str());
  std::printf("word 0x%03X, engine's pace:  worker ready %.1f ms after the lock; %s\n", word, paced.worker_start_ms,
              describe(paced.fallbacks, noisy.format.rate).c_str());

  // With the worker given its time nothing may fall back, and the result is the samples' alone
  // (the check script compares the outputs of two runs). The paced run comes second: it starts
  // from the leveler gain that the first one reached, as a second stream of one process does.
  EXPECT_EQ(kept_up.fallbacks.underruns, 0u);
  EXPECT_EQ(kept_up.fallbacks.skipped_samples, 0u);
  EXPECT_EQ(kept_up.fallbacks.lost_input_samples, 0u);
  EXPECT_EQ(kept_up.fallbacks.discarded_output_samples, 0u);
  EXPECT_EQ(kept_up.fallbacks.bypassed, 0u);
  EXPECT_NEAR(std::max(object_db, kFloorDb), std::max(tool_db, kFloorDb), 1.0)
      << "noise-only level of the object against the offline tool";
}

}  // namespace
}  // namespace standin

namespace standin {
namespace {

// 2 s of noise, then 2 s of the same noise with a steady 140 Hz voiced buzz (14 harmonics at
// 1/k), four times over, 48 kHz stereo, made here from a fixed seed. Through the object in
// 10 ms buffers with word 0x7F9, every noise-only stretch after the first (the chain primes on
// the first) comes out at least 10 dB under the input: the buzz, steady though it is, leaves
// nothing behind in the noise.
TEST(NoiseReduction, NoiseStaysLowBetweenStretchesOfAVoicedBuzz) {
  ASSERT_TRUE(probe().loaded()) << "TessaronVoiceProbe.dll";
  constexpr std::uint32_t kRate = 48000;
  constexpr std::size_t kStretch = 2 * kRate, kCycles = 4;
  WavAudio stream;
  stream.format.encoding = tessaron::tool::SampleEncoding::Float32;
  stream.format.channels = 2;
  stream.format.rate = kRate;
  const std::size_t frames = 2 * kStretch * kCycles;
  stream.samples.resize(frames * 2);
  std::uint32_t seed = 12345u;
  auto uniform = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  };
  for (std::size_t i = 0; i < frames; ++i) {
    // Near-Gaussian noise at -40 dBFS RMS: the sum of four uniforms.
    const double noise = 0.01 * std::sqrt(3.0) * (uniform() + uniform() + uniform() + uniform());
    double buzz = 0.0;
    if ((i / kStretch) % 2 == 1) {
      for (int k = 1; k <= 14; ++k) {
        buzz += std::sin(2.0 * std::numbers::pi * 140.0 * k * static_cast<double>(i) / kRate) / k;
      }
    }
    const auto v = static_cast<float>(noise + 0.2 * buzz);
    stream.samples[2 * i] = v;
    stream.samples[2 * i + 1] = v;
  }
  StreamRun run;
  stream_through_object(stream, 0x7F9, Pace::WorkerKeepsUp, run);
  if (HasFatalFailure()) return;
  EXPECT_EQ(run.fallbacks.bypassed, 0u);
  for (std::size_t cycle = 1; cycle < kCycles; ++cycle) {
    // The noise-only stretch, from 300 ms after the buzz stopped (the chain's latency and the
    // buzz's tail) to 50 ms before it returns.
    const std::size_t from = 2 * kStretch * cycle + kRate * 3 / 10, to = 2 * kStretch * cycle + kStretch - kRate / 20;
    const double in_db = raw_level_db(stream, from, to), out_db = raw_level_db(run.output, from, to);
    std::printf("noise-only stretch %zu: input %.2f dBFS, output %.2f dBFS (%+.2f dB)\n", cycle, in_db, out_db,
                out_db - in_db);
    EXPECT_LE(out_db, in_db - 10.0) << "noise-only stretch " << cycle;
  }
}

}  // namespace
}  // namespace standin
