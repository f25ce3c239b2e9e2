// The real FFT against a direct DFT evaluated in double precision, which needs no library and
// so runs in both builds.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "lib/fft/real_fft.h"
#include "lib/fft/tests/fft_test_support.h"

namespace tessaron::fft {
namespace {

using testing::max_abs_error;
using testing::poisoned_work;
using testing::random_signal;
using testing::relative_rms_error;

// Evaluates the defining sum term by term, at a cost of O(n^2), which keeps the sizes in this
// suite small.
std::vector<std::complex<double>> direct_forward(const std::vector<float>& x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    std::complex<double> acc = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing j*k modulo n in integers keeps the angle within one turn, so large products cost
      // no precision. For n = 960, j = 959, k = 480 the product 460320 reduces to 480, an angle of
      // exactly half a turn.
      const double a = -2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      acc += static_cast<double>(x[j]) * std::polar(1.0, a);
    }
    out[k] = acc;
  }
  return out;
}

// Unnormalised inverse of the Hermitian spectrum that `spec` (n/2+1 bins) stands for.
std::vector<double> direct_inverse(const std::vector<std::complex<float>>& spec, std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    // Bins 0 and n/2 are their own mirror images, so they count once and only with their real
    // parts. The factor at n/2 is e^{i pi j}, which is +1 for even j and -1 for odd j.
    double acc = spec[0].real() + ((j % 2 == 0) ? 1.0 : -1.0) * spec[n / 2].real();
    for (std::size_t k = 1; k < n / 2; ++k) {
      const double a = 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      // Bin n-k is the conjugate of bin k, so the pair adds up to twice the real part of one term.
      // For n = 2 there are no such pairs and the loop does not run.
      acc += 2.0 * (std::complex<double>(spec[k]) * std::polar(1.0, a)).real();
    }
    out[j] = acc;
  }
  return out;
}

// Fills every bin with random values, including imaginary parts at bins 0 and n/2 that a true
// Hermitian spectrum would not have.
std::vector<std::complex<float>> random_spectrum(std::size_t n, unsigned seed) {
  const auto v = random_signal(n + 2, seed);
  std::vector<std::complex<float>> spec(n / 2 + 1);
  for (std::size_t k = 0; k < spec.size(); ++k) spec[k] = {v[2 * k], v[2 * k + 1]};
  return spec;
}

struct SizeCase {
  std::size_t n;
  bool smooth;  // 2^a 3^b 5^c: served by plan(), otherwise only by plan_any()
};

class RealFftDirect : public ::testing::TestWithParam<SizeCase> {
 protected:
  // Smooth sizes go through plan(), which also checks that it accepts them; the others would get
  // null there.
  std::shared_ptr<const RealFft> make() const {
    return GetParam().smooth ? RealFft::plan(GetParam().n) : RealFft::plan_any(GetParam().n);
  }
};

TEST_P(RealFftDirect, ForwardMatchesDirectDft) {
  const std::size_t n = GetParam().n;
  const auto fft = make();
  ASSERT_NE(fft, nullptr);
  ASSERT_EQ(fft->size(), n);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const auto x = random_signal(n, seed);
    // The output starts as NaN, so a bin that forward() fails to write spoils the error measure
    // instead of passing as a plausible number.
    std::vector<std::complex<float>> out(n / 2 + 1, {NAN, NAN});
    auto work = poisoned_work(fft->work_size());
    fft->forward(x.data(), out.data(), work.data());
    const auto ref = direct_forward(x);
    EXPECT_LT(relative_rms_error(out, ref, ref.size()), 1e-6) << "n=" << n << " seed=" << seed;
    // DC and Nyquist of a real signal are real.
    EXPECT_EQ(out[0].imag(), 0.0f);
    // The comparison is exact: a small rounding residue would fail, while -0.0f passes because it
    // compares equal to 0.
    EXPECT_EQ(out[n / 2].imag(), 0.0f);
  }
}

TEST_P(RealFftDirect, InverseMatchesDirectDft) {
  const std::size_t n = GetParam().n;
  const auto fft = make();
  ASSERT_NE(fft, nullptr);
  const auto spec = random_spectrum(n, 7);
  std::vector<float> out(n, NAN);
  auto work = poisoned_work(fft->work_size());
  fft->inverse(spec.data(), out.data(), work.data());
  // direct_inverse reads only the real parts of bins 0 and n/2, so a match also requires the
  // transform to drop the random imaginary parts there.
  const auto ref = direct_inverse(spec, n);
  EXPECT_LT(relative_rms_error(out, ref, n), 1e-6) << "n=" << n;
}

TEST_P(RealFftDirect, RoundTripGivesNTimesInput) {
  const std::size_t n = GetParam().n;
  const auto fft = make();
  ASSERT_NE(fft, nullptr);
  const auto x = random_signal(n, 11);
  std::vector<std::complex<float>> spec(n / 2 + 1);
  std::vector<float> back(n, NAN);
  auto work = poisoned_work(fft->work_size());
  fft->forward(x.data(), spec.data(), work.data());
  fft->inverse(spec.data(), back.data(), work.data());
  std::vector<double> scaled(n);
  // Scaling in double is exact at these sizes: an n of at most 11 bits times a 24-bit float fits
  // the 53-bit mantissa. The error measured is therefore that of the two transforms.
  for (std::size_t j = 0; j < n; ++j) scaled[j] = static_cast<double>(n) * x[j];
  EXPECT_LT(relative_rms_error(back, scaled, n), 1e-6) << "n=" << n;
}

// The smooth flag must agree with the factors of n: a size with another prime marked true would
// get a null plan and fail in make()'s callers.
INSTANTIATE_TEST_SUITE_P(Sizes, RealFftDirect,
                         ::testing::Values(SizeCase{2, true}, SizeCase{4, true}, SizeCase{6, true},
                                           SizeCase{10, true}, SizeCase{30, true}, SizeCase{64, true},
                                           SizeCase{250, true}, SizeCase{480, true}, SizeCase{960, true},
                                           SizeCase{1000, true}, SizeCase{1920, true},
                                           // other primes: 2*7, 2*7^2, 2*3^2*7^2 (44.1 kHz chunks),
                                           // 2*7*11*13, 2*479
                                           SizeCase{14, false}, SizeCase{98, false}, SizeCase{882, false},
                                           SizeCase{2002, false}, SizeCase{958, false}),
                         [](const auto& p) { return std::to_string(p.param.n); });

TEST(RealFft, InverseIgnoresImaginaryPartsOfDcAndNyquist) {
  const std::size_t n = 960;
  const auto fft = RealFft::plan(n);
  ASSERT_NE(fft, nullptr);
  // A fixed seed and one shared spectrum: between the two runs only the two imaginary parts
  // change, so a difference in the output can come from nothing else.
  auto spec = random_spectrum(n, 3);
  spec[0].imag(0.0f);
  spec[n / 2].imag(0.0f);
  std::vector<float> clean(n), dirty(n);
  std::vector<float> work(fft->work_size());
  fft->inverse(spec.data(), clean.data(), work.data());
  spec[0].imag(5.0f);
  spec[n / 2].imag(-3.0f);
  fft->inverse(spec.data(), dirty.data(), work.data());
  // Exact equality, because the ignored parts must not enter the arithmetic even as rounding.
  EXPECT_EQ(clean, dirty);
}

TEST(RealFft, InputIsLeftUntouched) {
  const auto fft = RealFft::plan(960);
  ASSERT_NE(fft, nullptr);
  const auto x = random_signal(960, 5);
  auto copy = x;
  std::vector<std::complex<float>> spec(481);
  auto spec_copy = spec;
  std::vector<float> back(960);
  std::vector<float> work(fft->work_size());
  fft->forward(copy.data(), spec.data(), work.data());
  EXPECT_EQ(copy, x);
  // The snapshot has to be taken after forward() has filled spec and before inverse() reads it.
  spec_copy = spec;
  fft->inverse(spec.data(), back.data(), work.data());
  EXPECT_EQ(spec, spec_copy);
}

}  // namespace
}  // namespace tessaron::fft
