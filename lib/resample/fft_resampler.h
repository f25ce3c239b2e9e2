#pragma once
// The synchronous converter behind make_fft_resampler: overlap-save in the frequency domain.
//
// Every chunk, the last N_in input frames (the new chunk and the history before it) go through
// a real FFT of size N_in; the bins below the lower rate's Nyquist frequency are multiplied by a
// zero-phase low-pass and copied into a spectrum of size N_out = N_in * out_rate / in_rate,
// whose inverse FFT is the same stretch of signal at the output rate. Of those N_out frames the
// chunk keeps the C_out in the middle, where the filter's support lies wholly inside the window,
// so the circular wrap of the FFT never reaches the output and consecutive chunks join without a
// seam. N_in is a whole multiple j of the input chunk; j is picked per rate pair so that the
// transition band stays within 10 % of the lower Nyquist frequency.

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/fft/real_fft.h"
#include "lib/resample/resampler.h"

namespace tessaron::resample {

class FftResampler final : public Resampler {
 public:
  // Null when the rates or the chunk are not supported (see make_fft_resampler).
  static std::unique_ptr<FftResampler> create(std::uint32_t in_rate, std::uint32_t out_rate,
                                              std::size_t requested_out);

  std::size_t next_input_frames() const noexcept override { return chunk_in_; }
  std::size_t next_output_frames() const noexcept override { return chunk_out_; }
  bool process(const float* in, std::size_t in_frames, float* out, std::size_t out_capacity,
               std::size_t& consumed, std::size_t& produced) noexcept override;
  double delay_output_frames() const noexcept override { return delay_out_; }

  // Design figures, for tests and reports.
  std::size_t fft_in_size() const noexcept { return n_in_; }
  std::size_t fft_out_size() const noexcept { return n_out_; }
  std::size_t filter_taps() const noexcept { return taps_; }
  // Edges of the transition band in Hz: the design's passband edge and stopband edge.
  double passband_edge_hz() const noexcept { return pass_hz_; }
  double stopband_edge_hz() const noexcept { return stop_hz_; }

  // Stopband attenuation the filter is designed for.
  static constexpr double kAttenuationDb = 110.0;

 private:
  FftResampler() = default;

  std::size_t chunk_in_ = 0, chunk_out_ = 0;
  std::size_t n_in_ = 0, n_out_ = 0;
  std::size_t first_kept_ = 0;  // index in the N_out inverse-FFT frames of the first kept frame
  std::size_t bins_ = 0;        // bins carried over, 0..bins_-1
  std::size_t taps_ = 0;
  double delay_out_ = 0.0;
  double pass_hz_ = 0.0, stop_hz_ = 0.0;

  std::shared_ptr<const fft::RealFft> fft_in_, fft_out_;
  std::vector<float> gain_;   // filter response per carried bin, with the 1/N_in scale folded in
  std::vector<float> window_; // the last N_in input frames
  std::vector<std::complex<float>> spec_in_, spec_out_;
  std::vector<float> time_out_;
  std::vector<float> work_;
};

}  // namespace tessaron::resample
