#pragma once
// The two extra exports of TessaronVoiceProbe.dll, a test build of the product's COM server
// whose stream chains can be watched: the denoiser's fall-backs and whether its worker has
// caught up. They describe the chain of the most recently locked stream.

#include <cstdint>

struct TessaronProbeCounts {
  std::uint64_t priming_silence_samples;
  std::uint64_t underruns;
  std::uint64_t underrun_silence_samples;
  std::uint64_t skipped_samples;
  std::uint64_t lost_input_samples;
  std::uint64_t discarded_output_samples;
  std::uint32_t bypassed;
};

// False when no stream is locked.
using TessaronProbeFallbacksFn = int(__stdcall*)(TessaronProbeCounts* out);
// True when the worker sleeps on an empty input ring (or no longer runs); false while it is
// building its engine or has samples to process, and when no stream is locked.
using TessaronProbeSettledFn = int(__stdcall*)();
