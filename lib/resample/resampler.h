#pragma once
// One-channel sample-rate converters that work chunk by chunk. The caller asks how many input
// frames the next chunk needs, supplies at least that many, and gets back how many frames were
// consumed and produced.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaron::resample {

class Resampler {
 public:
  virtual ~Resampler() = default;
  // Input frames the next chunk consumes (may vary from chunk to chunk for the sinc converter).
  virtual std::size_t next_input_frames() const noexcept = 0;
  // Output frames the next chunk produces (the size the caller's output buffer must have).
  virtual std::size_t next_output_frames() const noexcept = 0;
  // Processes one chunk: `in` holds at least next_input_frames() frames, `out` has room for
  // next_output_frames(). Returns false on an error (nothing consumed).
  virtual bool process(const float* in, std::size_t in_frames, float* out, std::size_t out_capacity,
                       std::size_t& consumed, std::size_t& produced) noexcept = 0;
  // Input-to-output delay in output frames, for aligning signals.
  virtual double delay_output_frames() const noexcept = 0;
};

// Synchronous FFT converter for rates that are multiples of 100 Hz, on exact chunks:
// `chunk_in` frames at `in_rate` become `chunk_out` frames at `out_rate` every call. Null when the
// pair is not supported.
std::unique_ptr<Resampler> make_fft_resampler(std::uint32_t in_rate, std::uint32_t out_rate,
                                              std::size_t requested_out);

// Asynchronous windowed-sinc converter (sinc length 128, cutoff 0.95, oversampling 64, linear
// interpolation, squared Blackman-Harris window). Exactly one of fixed_output_chunk and
// fixed_input_chunk is non-zero. Null on bad arguments.
std::unique_ptr<Resampler> make_sinc_resampler(double ratio, std::size_t fixed_output_chunk,
                                               std::size_t fixed_input_chunk);

}  // namespace tessaron::resample
