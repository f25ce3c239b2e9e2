/*
 * Picks and builds the converters for a device rate, pumps accumulated samples through them chunk
 * by chunk, and computes the delay they add. The engine calls the pump twice per pass, into a
 * queue on the way in and into a plain vector on the way out, so one template serves both through
 * the append overloads.
 */
#include "apo/src/denoise/engine_resamplers.h"

#include <cmath>

#include "apo/src/denoise/frame_processor.h"

namespace tessaron::denoise {
namespace {

constexpr std::uint32_t kChunksPerSecond = 100;  // the FFT converter works on 10 ms chunks

void append(SampleQueue& dest, const float* samples, std::size_t count) { dest.append(samples, count); }

void append(std::vector<float>& dest, const float* samples, std::size_t count) {
  dest.insert(dest.end(), samples, samples + count);
}

template <typename Dest>
bool feed(resample::Resampler& converter, SampleQueue& source, std::vector<float>& scratch, Dest& dest) {
  // Both sizes are asked again on each pass, since a sinc converter's demand can change between
  // chunks.
  while (source.size() >= converter.next_input_frames()) {
    scratch.resize(converter.next_output_frames());
    std::size_t consumed = 0;
    std::size_t produced = 0;
    if (!converter.process(source.data(), source.size(), scratch.data(), scratch.size(), consumed,
                           produced)) {
      return false;
    }
    // Larger counts would read past scratch or consume more than the queue holds.
    if (consumed > source.size() || produced > scratch.size()) return false;
    // A converter that neither takes nor gives would keep this loop spinning forever.
    if (consumed == 0 && produced == 0) return false;
    append(dest, scratch.data(), produced);
    source.consume(consumed);
    // One that gives without taking is asked again on the next call, not in a loop here.
    if (consumed == 0) break;
  }
  return true;
}

}  // namespace

// 44100 % 100 is 0, so Fft; 11025 % 100 is 25, so Sinc. Rate 0 also lands on Fft, and
// make_resampler_pair then builds nothing for it.
Resampling resampling_for_rate(std::uint32_t rate) noexcept {
  if (rate == kEngineRate) return Resampling::None;
  return rate % kChunksPerSecond == 0 ? Resampling::Fft : Resampling::Sinc;
}

ResamplerPair make_resampler_pair(std::uint32_t rate) {
  ResamplerPair pair;
  pair.kind = resampling_for_rate(rate);
  if (pair.kind == Resampling::None) return pair;
  if (rate != 0) {
    if (pair.kind == Resampling::Fft) {
      pair.to_engine = resample::make_fft_resampler(rate, kEngineRate, kFrameSamples);
      // The division is exact because only multiples of 100 get here: 441 samples at 44100 Hz.
      pair.from_engine = resample::make_fft_resampler(kEngineRate, rate, rate / kChunksPerSecond);
    } else {
      const double engine_rate = kEngineRate;
      const double device_rate = rate;
      pair.to_engine = resample::make_sinc_resampler(engine_rate / device_rate, kFrameSamples, 0);
      pair.from_engine = resample::make_sinc_resampler(device_rate / engine_rate, 0, kFrameSamples);
    }
  }
  // A lone converter is discarded too; built = false then puts the engine in bypass.
  if (!pair.to_engine || !pair.from_engine) {
    pair.to_engine.reset();
    pair.from_engine.reset();
    pair.built = false;
  }
  return pair;
}

bool feed_resampler(resample::Resampler& converter, SampleQueue& source, std::vector<float>& scratch,
                    SampleQueue& dest) {
  return feed(converter, source, scratch, dest);
}

bool feed_resampler(resample::Resampler& converter, SampleQueue& source, std::vector<float>& scratch,
                    std::vector<float>& dest) {
  return feed(converter, source, scratch, dest);
}

// Economy at 44100 Hz: 2 * 480 * 44100 / 48000 = 882 samples before converter delays. The input
// converter's delay counts 48 kHz frames and is scaled to the device rate; the output converter's
// is already at that rate. A fractional sum rounds up.
std::size_t engine_latency_samples(std::uint32_t rate, bool economy) {
  const std::uint32_t frames = economy ? kEconomyDelayFrames : kHighQualityDelayFrames;
  double samples = static_cast<double>(frames * kFrameSamples) * rate / kEngineRate;
  const ResamplerPair pair = make_resampler_pair(rate);
  if (pair.to_engine) samples += pair.to_engine->delay_output_frames() * rate / kEngineRate;
  if (pair.from_engine) samples += pair.from_engine->delay_output_frames();
  return static_cast<std::size_t>(std::ceil(samples));
}

}  // namespace tessaron::denoise
