#pragma once
// Signals, feeding loops and measurements shared by the converter tests. Reference signals are
// analytic (evaluated at any time), so a converter's output can be compared with the exact
// band-limited signal at its own sample times.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "lib/resample/resampler.h"

namespace tessaron::resample::testing {

// A signal as a function of time in seconds.
using Signal = std::function<double(double)>;

Signal sine(double freq_hz, double amplitude = 0.5, double phase = 0.0);
// Linear sweep from f0 to f1 over `seconds`, with 20 ms raised-cosine fades at both ends so that
// it has no broadband edges; zero outside [0, seconds].
Signal sweep(double f0_hz, double f1_hz, double seconds, double amplitude = 0.5);

std::vector<float> sample(const Signal& s, double rate, std::size_t frames);

// Feeds whole chunks while the converter's next demand is available; returns everything it
// produced. Stops (and fails the current test) on a converter error.
std::vector<float> convert(Resampler& r, const std::vector<float>& in);

// Delivers the input in random pieces of 1..max_piece frames to an accumulator and feeds the
// converter from it whenever the accumulator holds the next demand, as a streaming caller does.
std::vector<float> convert_streaming(Resampler& r, const std::vector<float>& in, std::size_t max_piece,
                                     std::uint32_t seed);

// The converters a device rate uses towards 48 kHz and back (FFT for multiples of 100 Hz, sinc
// otherwise), as the denoiser builds them.
struct Pair {
  std::unique_ptr<Resampler> up, down;  // rate -> 48000, 48000 -> rate
};
Pair make_pair_for_rate(std::uint32_t rate);

// Least-squares amplitude of a sinusoid of `freq_hz` in y[first, first + count) at `rate`,
// and the rms of what is left after it is removed.
struct ToneFit {
  double amplitude = 0.0;
  double residual_rms = 0.0;
};
ToneFit fit_tone(const std::vector<float>& y, double rate, double freq_hz, std::size_t first, std::size_t count);

double rms(const std::vector<float>& y, std::size_t first, std::size_t count);

// Energy of y[first, first + count) at `from_hz` and above relative to the energy below it, in
// dB, from a spectrum under a squared Blackman-Harris window (side lobes far below anything
// measured here, so a strong tone below `from_hz` does not leak across).
// Amplitude of the component at exactly `freq_hz` in y[first, first + count), from the
// spectrum under the same window: unlike a least-squares fit it is not disturbed by a much
// stronger tone a few hundred hertz away.
double windowed_amplitude(const std::vector<float>& y, double rate, double freq_hz, std::size_t first,
                          std::size_t count);

double level_above_db(const std::vector<float>& y, double rate, double from_hz, std::size_t first,
                      std::size_t count);

// Delay d (in frames at `rate`, fractional) at which y[i] best matches s((i - d) / rate), by
// normalised cross-correlation: whole frames first, over 0..max_delay on a stretch of the
// sampled reference, then refined on the analytic signal.
double find_delay(const std::vector<float>& y, const Signal& s, double rate, std::size_t max_delay);

// Signal-to-error ratio in dB of y[i] against s((i - delay) / rate) over [first, first + count).
double signal_to_error_db(const std::vector<float>& y, const Signal& s, double rate, double delay,
                          std::size_t first, std::size_t count);

// Largest |y[i] - s((i - delay) / rate)| over [first, first + count).
double max_error(const std::vector<float>& y, const Signal& s, double rate, double delay, std::size_t first,
                 std::size_t count);

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace tessaron::resample::testing
