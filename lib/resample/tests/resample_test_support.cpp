/*
 * Builds test signals as functions of time, runs their samples through a converter and measures
 * what comes out. A signal is sampled at the input rate, convert() or convert_streaming() passes
 * the samples on chunk by chunk through step(), and the comparisons then evaluate the same signal
 * at the output rate, shifted by a delay counted in output frames. The measurements that take
 * `first` and `count` index y directly, so the caller must keep that range inside y.
 */
#include "lib/resample/tests/resample_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "lib/fft/real_fft.h"

namespace tessaron::resample::testing {

using std::numbers::pi;

Signal sine(double freq_hz, double amplitude, double phase) {
  return [=](double t) { return amplitude * std::sin(2.0 * pi * freq_hz * t + phase); };
}

Signal sweep(double f0_hz, double f1_hz, double seconds, double amplitude) {
  return [=](double t) {
    if (t < 0.0 || t > seconds) return 0.0;
    constexpr double kFade = 0.02;
    double env = 1.0;
    if (t < kFade) env = 0.5 - 0.5 * std::cos(pi * t / kFade);
    if (seconds - t < kFade) env = 0.5 - 0.5 * std::cos(pi * (seconds - t) / kFade);
    // The phase is the integral of the frequency f0 + k t, hence the factor 0.5. From 100 to 1100
    // Hz over 0.5 s, k is 2000 and the last sample lies 50 + 250 = 300 cycles in, the mean 600 Hz
    // times 0.5 s.
    const double k = (f1_hz - f0_hz) / seconds;
    return amplitude * env * std::sin(2.0 * pi * (f0_hz * t + 0.5 * k * t * t));
  };
}

std::vector<float> sample(const Signal& s, double rate, std::size_t frames) {
  std::vector<float> x(frames);
  for (std::size_t i = 0; i < frames; ++i) x[i] = static_cast<float>(s(static_cast<double>(i) / rate));
  return x;
}

namespace {

// One chunk from the front of `acc` into `out`; false on a converter error.
bool step(Resampler& r, std::vector<float>& acc, std::size_t& acc_start, std::vector<float>& out) {
  // Sized before process(), which moves the stream on and may change the next demand.
  std::vector<float> chunk(r.next_output_frames());
  std::size_t consumed = 0, produced = 0;
  const std::size_t avail = acc.size() - acc_start;
  if (!r.process(acc.data() + acc_start, avail, chunk.data(), chunk.size(), consumed, produced)) return false;
  // Checked before acc_start moves: a start beyond the end would make the unsigned `acc.size() -
  // start` in the callers wrap.
  if (consumed > avail || produced > chunk.size()) return false;
  out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
  acc_start += consumed;
  return true;
}

}  // namespace

std::vector<float> convert(Resampler& r, const std::vector<float>& in) {
  std::vector<float> acc = in;
  std::size_t start = 0;
  std::vector<float> out;
  // The demand is read again each round because it can differ between chunks. A tail shorter than
  // the demand is left unconverted.
  while (acc.size() - start >= r.next_input_frames()) {
    if (!step(r, acc, start, out)) {
      ADD_FAILURE() << "converter failed after " << start << " input frames";
      break;
    }
  }
  return out;
}

std::vector<float> convert_streaming(Resampler& r, const std::vector<float>& in, std::size_t max_piece,
                                     std::uint32_t seed) {
  // A given seed repeats the same sequence of pieces. max_piece must be at least 1, and no piece
  // is empty, so the outer loop always advances.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::size_t> piece(1, max_piece);
  std::vector<float> acc;
  std::size_t start = 0;
  std::vector<float> out;
  std::size_t delivered = 0;
  while (delivered < in.size()) {
    const std::size_t n = std::min(piece(gen), in.size() - delivered);
    acc.insert(acc.end(), in.begin() + static_cast<std::ptrdiff_t>(delivered),
               in.begin() + static_cast<std::ptrdiff_t>(delivered + n));
    delivered += n;
    while (acc.size() - start >= r.next_input_frames()) {
      if (!step(r, acc, start, out)) {
        ADD_FAILURE() << "converter failed after " << start << " input frames";
        return out;
      }
    }
    // Erasing moves everything that remains, so it waits until enough has built up. `start`
    // indexes acc and has to be reset with it.
    if (start > 65536) {  // drop what has been consumed, as a real accumulator would
      acc.erase(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(start));
      start = 0;
    }
  }
  return out;
}

Pair make_pair_for_rate(std::uint32_t rate) {
  Pair p;
  // One percent of the rate is a 10 ms chunk, 441 frames at 44100 Hz. A rate such as 22050 has no
  // whole number there, so the sinc pair fixes its chunk on the 48 kHz side and lets the other
  // side vary.
  if (rate % 100 == 0) {
    p.up = make_fft_resampler(rate, 48000, 480);
    p.down = make_fft_resampler(48000, rate, rate / 100);
  } else {
    const double up = 48000.0 / rate;
    p.up = make_sinc_resampler(up, 480, 0);
    p.down = make_sinc_resampler(1.0 / up, 0, 480);
  }
  return p;
}

ToneFit fit_tone(const std::vector<float>& y, double rate, double freq_hz, std::size_t first, std::size_t count) {
  // Normal equations of y ~ a cos + b sin.
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double w = 2.0 * pi * freq_hz * static_cast<double>(i) / rate;
    const double c = std::cos(w), s = std::sin(w);
    cc += c * c;
    ss += s * s;
    cs += c * s;
    yc += y[i] * c;
    ys += y[i] * s;
  }
  // Over whole periods cs vanishes and a is just 2 * yc / count; the cross term keeps the fit
  // right over partial periods. At 0 Hz every sine is zero, and so is det.
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det;
  const double b = (ys * cc - yc * cs) / det;
  double res = 0.0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double w = 2.0 * pi * freq_hz * static_cast<double>(i) / rate;
    const double e = y[i] - (a * std::cos(w) + b * std::sin(w));
    res += e * e;
  }
  // The amplitude does not depend on the phase: a = 0.3 and b = 0.4 give 0.5.
  return {std::hypot(a, b), std::sqrt(res / static_cast<double>(count))};
}

double rms(const std::vector<float>& y, std::size_t first, std::size_t count) {
  double acc = 0.0;
  for (std::size_t i = first; i < first + count; ++i) acc += static_cast<double>(y[i]) * y[i];
  return std::sqrt(acc / static_cast<double>(count));
}

namespace {

double squared_blackman_harris(std::size_t i, std::size_t count) {
  // Runs from 0 to 1 inclusive, so count must be at least 2. The window is 0.00006 at both ends
  // and 1 in the middle, before squaring.
  const double u = static_cast<double>(i) / static_cast<double>(count - 1);
  const double w = 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u) -
                   0.01168 * std::cos(6 * pi * u);
  return w * w;
}

}  // namespace

double windowed_amplitude(const std::vector<float>& y, double rate, double freq_hz, std::size_t first,
                          std::size_t count) {
  std::complex<double> acc = 0.0;
  double wsum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = squared_blackman_harris(i, count);
    acc += w * static_cast<double>(y[first + i]) * std::polar(1.0, -2.0 * pi * freq_hz * static_cast<double>(i) / rate);
    wsum += w;
  }
  // A real tone of amplitude A is two conjugate halves of A / 2, of which the sum picks up one;
  // wsum takes out the gain of the window.
  return 2.0 * std::abs(acc) / wsum;
}

double level_above_db(const std::vector<float>& y, double rate, double from_hz, std::size_t first,
                      std::size_t count) {
  // An odd count loses its last frame, so that the spectrum has exactly count / 2 + 1 bins.
  count -= count % 2;
  const auto fft = fft::RealFft::plan_any(count);
  if (!fft) {
    ADD_FAILURE() << "no FFT of " << count;
    return 0.0;
  }
  std::vector<float> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = static_cast<float>(y[first + i] * squared_blackman_harris(i, count));
  }
  std::vector<std::complex<float>> spec(count / 2 + 1);
  std::vector<float> work(fft->work_size());
  fft->forward(x.data(), spec.data(), work.data());
  double above = 0.0, below = 0.0;
  for (std::size_t k = 0; k < spec.size(); ++k) {
    const double f = rate * static_cast<double>(k) / static_cast<double>(count);
    (f >= from_hz ? above : below) += std::norm(std::complex<double>(spec[k]));
  }
  return 10.0 * std::log10(above / below);
}

namespace {

// Normalised by both energies, so a gain in the converter does not move the peak. Silence on
// either side gives 0 instead of a division by zero.
double ncc_at(const std::vector<float>& y, const Signal& s, double rate, double delay) {
  double yx = 0, xx = 0, yy = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double x = s((static_cast<double>(i) - delay) / rate);
    yx += y[i] * x;
    xx += x * x;
    yy += static_cast<double>(y[i]) * y[i];
  }
  return (xx > 0 && yy > 0) ? yx / std::sqrt(xx * yy) : 0.0;
}

}  // namespace

double find_delay(const std::vector<float>& y, const Signal& s, double rate, std::size_t max_delay) {
  // Whole frames on a sampled stretch of the reference (enough of it to make the peak unique).
  const std::size_t span = std::min<std::size_t>(y.size() > max_delay ? y.size() - max_delay : 0,
                                                 static_cast<std::size_t>(rate * 0.25));
  const std::vector<float> ref = sample(s, rate, span);
  double best = -2.0;
  std::size_t best_lag = 0;
  for (std::size_t lag = 0; lag <= max_delay; ++lag) {
    double yx = 0, yy = 0, xx = 0;
    for (std::size_t i = 0; i < span; ++i) {
      const double a = y[i + lag], b = ref[i];
      yx += a * b;
      yy += a * a;
      xx += b * b;
    }
    const double c = (yy > 0 && xx > 0) ? yx / std::sqrt(yy * xx) : 0.0;
    if (c > best) {
      best = c;
      best_lag = lag;
    }
  }
  // Golden-section search for the peak of the correlation with the analytic signal.
  double lo = static_cast<double>(best_lag) - 1.0, hi = static_cast<double>(best_lag) + 1.0;
  // g * g = 1 - g, so the probe that survives a round lands where the next round needs one, and
  // only one new correlation over all of y is computed. Shrinking 2 frames to 1e-6 takes 31
  // rounds.
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = ncc_at(y, s, rate, a), fb = ncc_at(y, s, rate, b);
  while (hi - lo > 1e-6) {
    if (fa > fb) {
      hi = b;
      b = a;
      fb = fa;
      a = hi - g * (hi - lo);
      fa = ncc_at(y, s, rate, a);
    } else {
      lo = a;
      a = b;
      fa = fb;
      b = lo + g * (hi - lo);
      fb = ncc_at(y, s, rate, b);
    }
  }
  return 0.5 * (lo + hi);
}

double signal_to_error_db(const std::vector<float>& y, const Signal& s, double rate, double delay,
                          std::size_t first, std::size_t count) {
  double sig = 0, err = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double x = s((static_cast<double>(i) - delay) / rate);
    sig += x * x;
    err += (y[i] - x) * (y[i] - x);
  }
  // An exact match has err = 0 and gives infinity.
  return 10.0 * std::log10(sig / err);
}

double max_error(const std::vector<float>& y, const Signal& s, double rate, double delay, std::size_t first,
                 std::size_t count) {
  double worst = 0.0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double e = std::abs(y[i] - s((static_cast<double>(i) - delay) / rate));
    // std::max(worst, e) would keep `worst` when e is NaN and so hide it; infinity fails any upper
    // limit.
    if (std::isnan(e)) return INFINITY;
    worst = std::max(worst, e);
  }
  return worst;
}

}  // namespace tessaron::resample::testing
