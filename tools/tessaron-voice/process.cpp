#include "tools/tessaron-voice/process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "apo/src/dsp/voice_chain.h"
#include "common/voice_settings.h"

namespace tessaron::tool {
namespace {

double to_dbfs(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -200.0; }

}  // namespace

Levels measure_levels(std::span<const float> samples) {
  double peak = 0.0;
  double sum_squares = 0.0;
  for (float x : samples) {
    peak = std::max(peak, static_cast<double>(std::fabs(x)));
    sum_squares += static_cast<double>(x) * x;
  }
  Levels levels;
  levels.peak_dbfs = to_dbfs(peak);
  if (!samples.empty()) levels.rms_dbfs = to_dbfs(std::sqrt(sum_squares / static_cast<double>(samples.size())));
  return levels;
}

ProcessReport process_audio(WavAudio& audio, std::uint32_t word) {
  ProcessReport report;
  const WavFormat& f = audio.format;
  report.duration_s = static_cast<double>(audio.frames()) / f.rate;
  report.input = measure_levels(audio.samples);

  const auto start = std::chrono::steady_clock::now();
  dsp::VoiceChain chain(f.rate, f.channels, false, denoise::make_tuning(is_economy(word)));
  const VoiceParams params = decode_params(word);
  const std::size_t block = std::max<std::size_t>(1, f.rate / 100) * f.channels;
  for (std::size_t pos = 0; pos < audio.samples.size(); pos += block) {
    const std::size_t n = std::min(block, audio.samples.size() - pos);
    chain.process(audio.samples.data() + pos, n, params);
  }
  const auto stop = std::chrono::steady_clock::now();

  report.processing_s = std::chrono::duration<double>(stop - start).count();
  report.real_time_factor = report.duration_s > 0.0 ? report.processing_s / report.duration_s : 0.0;
  report.output = measure_levels(audio.samples);
  return report;
}

std::string format_report(const ProcessReport& r) {
  char text[512];
  std::snprintf(text, sizeof text,
                "duration        %.3f s\n"
                "input           peak %7.2f dBFS   RMS %7.2f dBFS\n"
                "output          peak %7.2f dBFS   RMS %7.2f dBFS\n"
                "processing      %.3f s (real-time factor %.4f)\n",
                r.duration_s, r.input.peak_dbfs, r.input.rms_dbfs, r.output.peak_dbfs, r.output.rms_dbfs,
                r.processing_s, r.real_time_factor);
  return text;
}

}  // namespace tessaron::tool
