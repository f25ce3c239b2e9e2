#pragma once
// Runs a recording through the voice chain the way the voice check does: the inline denoiser,
// blocks of 10 ms, the settings word decoded once.

#include <cstdint>
#include <span>
#include <string>

#include "tools/tessaron-voice/wav_file.h"

namespace tessaron::tool {

struct Levels {
  double peak_dbfs = -200.0;
  double rms_dbfs = -200.0;
  // The 10th percentile of the 10 ms block levels: how loud the pauses are.
  double floor_dbfs = -200.0;
};

// Levels of interleaved audio; the floor uses blocks of `block_frames` frames.
Levels measure_levels(std::span<const float> samples, std::size_t channels = 1, std::size_t block_frames = 480);

struct ProcessReport {
  double duration_s = 0.0;
  Levels input;
  Levels output;
  double processing_s = 0.0;
  double real_time_factor = 0.0;  // processing time / duration
};

// Processes `audio` in place.
ProcessReport process_audio(WavAudio& audio, std::uint32_t word);

std::string format_report(const ProcessReport& report);

}  // namespace tessaron::tool
