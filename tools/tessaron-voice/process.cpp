/*
 * Measures a recording, runs it through the voice chain and measures it again. process_audio
 * overwrites the samples in place, so the input levels must be taken before the first block goes
 * in. The same measure_levels call with the same block length serves both sides, which keeps the
 * two rows of format_report comparable.
 */
#include "tools/tessaron-voice/process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"
#include "common/voice_settings.h"

namespace tessaron::tool {
namespace {

// Zero has no logarithm, so silence is reported as -200, the same value Levels starts with. For
// example 0.5 gives about -6.02.
double to_dbfs(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -200.0; }

}  // namespace

Levels measure_levels(std::span<const float> samples, std::size_t channels, std::size_t block_frames) {
  double peak = 0.0;
  double sum_squares = 0.0;
  for (float x : samples) {
    peak = std::max(peak, static_cast<double>(std::fabs(x)));
    sum_squares += static_cast<double>(x) * x;
  }
  Levels levels;
  levels.peak_dbfs = to_dbfs(peak);
  if (samples.empty()) return levels;
  levels.rms_dbfs = to_dbfs(std::sqrt(sum_squares / static_cast<double>(samples.size())));

  // Both factors are raised to at least 1 so that the loop below always advances. 480 frames of
  // stereo make a block of 960 samples.
  const std::size_t block = std::max<std::size_t>(1, block_frames) * std::max<std::size_t>(1, channels);
  std::vector<double> block_rms;
  // A trailing partial block is left out. Audio shorter than one block keeps the default floor.
  for (std::size_t start = 0; start + block <= samples.size(); start += block) {
    double e = 0.0;
    for (std::size_t i = start; i < start + block; ++i) e += static_cast<double>(samples[i]) * samples[i];
    block_rms.push_back(std::sqrt(e / static_cast<double>(block)));
  }
  if (!block_rms.empty()) {
    // With 100 blocks this is index 10, the eleventh quietest; with fewer than 10 blocks it is the
    // quietest one.
    const auto tenth = block_rms.begin() + static_cast<std::ptrdiff_t>(block_rms.size() / 10);
    std::nth_element(block_rms.begin(), tenth, block_rms.end());
    levels.floor_dbfs = to_dbfs(*tenth);
  }
  return levels;
}

ProcessReport process_audio(WavAudio& audio, std::uint32_t word) {
  ProcessReport report;
  const WavFormat& f = audio.format;
  report.duration_s = static_cast<double>(audio.frames()) / f.rate;
  const std::size_t floor_block = std::max<std::size_t>(1, f.rate / 100);
  report.input = measure_levels(audio.samples, f.channels, floor_block);

  const auto start = std::chrono::steady_clock::now();
  // The chain is built after the clock starts, so its construction counts towards the processing
  // time.
  dsp::VoiceChain chain(f.rate, f.channels, false, denoise::make_tuning(is_economy(word)),
                        &protection::make_frame_processor);
  const VoiceParams params = decode_params(word);
  const std::size_t block = std::max<std::size_t>(1, f.rate / 100) * f.channels;
  // The step is a whole number of frames, so a call never starts in the middle of one; the last
  // block may be shorter.
  for (std::size_t pos = 0; pos < audio.samples.size(); pos += block) {
    const std::size_t n = std::min(block, audio.samples.size() - pos);
    chain.process(audio.samples.data() + pos, n, params);
  }
  const auto stop = std::chrono::steady_clock::now();

  report.processing_s = std::chrono::duration<double>(stop - start).count();
  report.real_time_factor = report.duration_s > 0.0 ? report.processing_s / report.duration_s : 0.0;
  report.output = measure_levels(audio.samples, f.channels, floor_block);
  return report;
}

std::string format_report(const ProcessReport& r) {
  char text[640];
  std::snprintf(text, sizeof text,
                "duration        %.3f s\n"
                "input           peak %7.2f dBFS   RMS %7.2f dBFS   floor %7.2f dBFS\n"
                "output          peak %7.2f dBFS   RMS %7.2f dBFS   floor %7.2f dBFS\n"
                "processing      %.3f s (real-time factor %.4f)\n",
                r.duration_s, r.input.peak_dbfs, r.input.rms_dbfs, r.input.floor_dbfs, r.output.peak_dbfs,
                r.output.rms_dbfs, r.output.floor_dbfs, r.processing_s, r.real_time_factor);
  return text;
}

}  // namespace tessaron::tool
