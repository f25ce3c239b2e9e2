// A noisy recording streamed through the processing object in 10 ms buffers must come out with
// the same noise reduction as the offline tool gives it with the same word. Run by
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
#include <string>

#include "apo/src/host/tests/standin/probe_exports.h"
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
  Recording output;
  TessaronProbeCounts fallbacks{};
  double worker_start_ms = 0.0;  // from the lock until the worker had its engine
};

// Streams `noisy` through a new processing object of the probe DLL under `word`.
void stream_through_object(const Recording& noisy, std::uint32_t word, Pace pace, StreamRun& run) {
  ProgramFilesSandbox sandbox;
  sandbox.write_word(tail_file_name(kTail), word);
  ApoObject object;
  ASSERT_TRUE(create_apo(probe().dll, voice_class(kTail), object));
  ASSERT_EQ(object.apo->Initialize(0, nullptr), S_OK);
  const std::uint32_t period = noisy.rate / 100;
  Stream stream(object, noisy.channels, static_cast<float>(noisy.rate), period);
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

  const std::size_t total_frames = noisy.samples.size() / noisy.channels;
  run.output = Recording{noisy.rate, noisy.channels, std::vector<float>(noisy.samples.size())};
  PeriodClock clock(0.01);
  for (std::size_t frame = 0; frame < total_frames; frame += period) {
    const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(period, total_frames - frame));
    const float* in = noisy.samples.data() + frame * noisy.channels;
    const APO_CONNECTION_PROPERTY out = stream.process(in, frames);
    ASSERT_EQ(out.u32ValidFrameCount, frames);
    std::copy(stream.output(), stream.output() + static_cast<std::size_t>(frames) * noisy.channels,
              run.output.samples.begin() + static_cast<std::ptrdiff_t>(frame * noisy.channels));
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
double raw_level_db(const Recording& r, std::size_t from, std::size_t to) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from * r.channels; i < to * r.channels && i < r.samples.size(); ++i, ++n) {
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

  StreamRun kept_up;
  stream_through_object(noisy, word, Pace::WorkerKeepsUp, kept_up);
  if (HasFatalFailure()) return;
  StreamRun paced;
  stream_through_object(noisy, word, Pace::EnginePace, paced);
  if (HasFatalFailure()) return;

  const std::string output_path = environment("TESSARON_OUTPUT");
  if (!output_path.empty()) {
    EXPECT_TRUE(write_wav_float(output_path, kept_up.output)) << output_path;
  }

  // The recording ends in a second of noise only; leave 150 ms for the speech's tail to pass
  // through both paths' latency and stop short of the end.
  const std::size_t from = total_frames - static_cast<std::size_t>(noisy.rate) * 85 / 100;
  const std::size_t to = total_frames - static_cast<std::size_t>(noisy.rate) * 5 / 100;
  const double input_db = raw_level_db(noisy, from, to);
  const double tool_db = raw_level_db(reference, from, to);
  const double object_db = raw_level_db(kept_up.output, from, to);
  const double paced_db = raw_level_db(paced.output, from, to);
  std::printf("word 0x%03X, noise-only level: input %.2f dBFS, tessaron-voice %.2f dBFS (%+.2f dB), "
              "processing object %.2f dBFS (%+.2f dB), at the engine's pace %.2f dBFS (%+.2f dB)\n",
              word, input_db, tool_db, tool_db - input_db, object_db, object_db - input_db, paced_db,
              paced_db - input_db);
  std::printf("word 0x%03X, worker kept up: worker ready %.1f ms after the lock; %s\n", word,
              kept_up.worker_start_ms, describe(kept_up.fallbacks, noisy.rate).c_str());
  std::printf("word 0x%03X, engine's pace:  worker ready %.1f ms after the lock; %s\n", word, paced.worker_start_ms,
              describe(paced.fallbacks, noisy.rate).c_str());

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
