#pragma once
// The converters between the device rate and the engines' 48 kHz, and the loop that feeds a
// converter from an accumulator.

#include <cstdint>
#include <memory>
#include <vector>

#include "apo/src/denoise/sample_queue.h"
#include "lib/resample/resampler.h"

namespace tessaron::denoise {

enum class Resampling : std::uint8_t {
  None,  // the device runs at 48 kHz
  Fft,   // multiples of 100 Hz: exact 10 ms chunks through the synchronous FFT converter
  Sinc,  // every other rate (11025, 22050 Hz...): the asynchronous windowed-sinc converter
};

Resampling resampling_for_rate(std::uint32_t rate) noexcept;

struct ResamplerPair {
  Resampling kind = Resampling::None;
  std::unique_ptr<resample::Resampler> to_engine;    // device rate -> 48 kHz
  std::unique_ptr<resample::Resampler> from_engine;  // 48 kHz -> device rate
  // False when the rate needs converters and one of them could not be built.
  bool built = true;
};

// Both converters or neither. May throw std::bad_alloc.
ResamplerPair make_resampler_pair(std::uint32_t rate);

// Device-rate samples by which a denoise engine delays its input: the frame processing's
// frames at 48 kHz and both converters' delays. Builds a converter pair to ask it, so it is
// for construction time only. May throw std::bad_alloc.
std::size_t engine_latency_samples(std::uint32_t rate, bool economy);

// While `source` holds the frames the converter asks for next, converts one chunk through
// `scratch` and moves it to `dest`, dropping the consumed frames from `source`. False when the
// converter reports an error or stops making progress. May throw std::bad_alloc.
bool feed_resampler(resample::Resampler& converter, SampleQueue& source, std::vector<float>& scratch,
                    SampleQueue& dest);
bool feed_resampler(resample::Resampler& converter, SampleQueue& source, std::vector<float>& scratch,
                    std::vector<float>& dest);

}  // namespace tessaron::denoise
