// The real FFT against FFTW's single-precision transforms, with FFTW's double precision as the
// yardstick for how close either one gets.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "lib/fft/real_fft.h"
#include "lib/fft/tests/fft_test_support.h"

namespace tessaron::fft {
namespace {

using testing::max_abs_error;
using testing::poisoned_work;
using testing::random_signal;
using testing::relative_rms_error;

struct FftwResult {
  std::vector<std::complex<float>> single_spec;
  std::vector<std::complex<double>> double_spec;
};

// Transforms the same samples in both precisions, so that the double result can serve as the
// reference for the single one.
FftwResult fftw_forward(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  FftwResult r;
  r.single_spec.resize(x.size() / 2 + 1);
  r.double_spec.resize(x.size() / 2 + 1);
  // FFTW takes a non-const input pointer, hence the copy. With FFTW_ESTIMATE planning leaves the
  // arrays alone, so the input may be filled before the plan is made.
  std::vector<float> in_f(x);
  fftwf_plan pf = fftwf_plan_dft_r2c_1d(n, in_f.data(), reinterpret_cast<fftwf_complex*>(r.single_spec.data()),
                                        FFTW_ESTIMATE);
  fftwf_execute(pf);
  fftwf_destroy_plan(pf);
  // Widening float to double is exact: both transforms see the same numbers, and their results
  // differ by rounding alone.
  std::vector<double> in_d(x.begin(), x.end());
  fftw_plan pd = fftw_plan_dft_r2c_1d(n, in_d.data(), reinterpret_cast<fftw_complex*>(r.double_spec.data()),
                                      FFTW_ESTIMATE);
  fftw_execute(pd);
  fftw_destroy_plan(pd);
  return r;
}

struct FftwInverse {
  std::vector<float> single_out;
  std::vector<double> double_out;
};

// n has to be passed in, because the bin count does not determine it: 481 bins fit both n = 960
// and n = 961.
FftwInverse fftw_inverse(const std::vector<std::complex<float>>& spec, std::size_t n) {
  FftwInverse r;
  r.single_out.resize(n);
  r.double_out.resize(n);
  auto in_f = spec;  // c2r destroys its input
  fftwf_plan pf = fftwf_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(in_f.data()),
                                        r.single_out.data(), FFTW_ESTIMATE);
  fftwf_execute(pf);
  fftwf_destroy_plan(pf);
  // Taken from spec again and not from in_f, which the single-precision run has overwritten by
  // now.
  std::vector<std::complex<double>> in_d(spec.begin(), spec.end());
  fftw_plan pd = fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(in_d.data()),
                                      r.double_out.data(), FFTW_ESTIMATE);
  fftw_execute(pd);
  fftw_destroy_plan(pd);
  return r;
}

// Ours may be somewhat less accurate than FFTW's single precision, but must stay at single
// precision: within a few times FFTW's own error against the double-precision result.
void expect_single_precision(double ours, double fftw_single, const std::string& what) {
  // With an fftwf error of 1e-7 the limit is 6e-7. The constant term matters where FFTW happens to
  // be exact, as it can be at tiny sizes: a limit of 0 would fail even an error of 0, since the
  // comparison is strict.
  EXPECT_LT(ours, 4.0 * fftw_single + 2e-7) << what << ": ours " << ours << ", fftwf " << fftw_single;
}

// The parameter is n. These tests use plan(), so a listed size may have no prime factors but 2, 3
// and 5.
class RealFftVsFftw : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealFftVsFftw, ForwardOnRandomInput) {
  const std::size_t n = GetParam();
  const auto fft = RealFft::plan(n);
  ASSERT_NE(fft, nullptr);
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const auto x = random_signal(n, seed);
    std::vector<std::complex<float>> ours(n / 2 + 1);
    // If NaN from the work space reaches the output, the relative error becomes NaN too, and NaN <
    // limit is false, so the test fails.
    auto work = poisoned_work(fft->work_size());
    fft->forward(x.data(), ours.data(), work.data());
    const auto ref = fftw_forward(x);
    const std::size_t bins = n / 2 + 1;
    EXPECT_LT(relative_rms_error(ours, ref.single_spec, bins), 1e-6) << "n=" << n;
    expect_single_precision(relative_rms_error(ours, ref.double_spec, bins),
                            relative_rms_error(ref.single_spec, ref.double_spec, bins),
                            "forward n=" + std::to_string(n));
  }
}

TEST_P(RealFftVsFftw, ForwardOnImpulses) {
  const std::size_t n = GetParam();
  const auto fft = RealFft::plan(n);
  ASSERT_NE(fft, nullptr);
  // Both ends, both sides of the middle, and one position unrelated to the factors: for n = 960
  // these are 0, 1, 479, 480, 959 and 610. At n = 2 they collapse to 0 and 1, which stay in range.
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, n / 2 - 1, n / 2, n - 1, (n * 7) / 11}) {
    std::vector<float> x(n, 0.0f);
    x[at] = 1.0f;
    std::vector<std::complex<float>> ours(n / 2 + 1);
    auto work = poisoned_work(fft->work_size());
    fft->forward(x.data(), ours.data(), work.data());
    const auto ref = fftw_forward(x);
    // Every bin of an impulse has magnitude 1, so the error can be judged bin by bin.
    EXPECT_LT(max_abs_error(ours, ref.double_spec, n / 2 + 1), 2e-6) << "n=" << n << " impulse at " << at;
  }
}

TEST_P(RealFftVsFftw, InverseOnRandomSpectrum) {
  const std::size_t n = GetParam();
  const auto fft = RealFft::plan(n);
  ASSERT_NE(fft, nullptr);
  // Two floats per bin: n + 2 values fill n/2 + 1 bins. Bins 0 and n/2 get imaginary parts as
  // well, so the results agree only if both libraries treat those alike.
  const auto v = random_signal(n + 2, 21);
  std::vector<std::complex<float>> spec(n / 2 + 1);
  for (std::size_t k = 0; k < spec.size(); ++k) spec[k] = {v[2 * k], v[2 * k + 1]};
  std::vector<float> ours(n);
  auto work = poisoned_work(fft->work_size());
  fft->inverse(spec.data(), ours.data(), work.data());
  const auto ref = fftw_inverse(spec, n);
  EXPECT_LT(relative_rms_error(ours, ref.single_out, n), 1e-6) << "n=" << n;
  expect_single_precision(relative_rms_error(ours, ref.double_out, n),
                          relative_rms_error(ref.single_out, ref.double_out, n),
                          "inverse n=" + std::to_string(n));
}

TEST_P(RealFftVsFftw, InverseOfImpulseSpectra) {
  const std::size_t n = GetParam();
  const auto fft = RealFft::plan(n);
  ASSERT_NE(fft, nullptr);
  for (const std::size_t bin : {std::size_t{0}, std::size_t{1}, n / 4, n / 2}) {
    std::vector<std::complex<float>> spec(n / 2 + 1, {0.0f, 0.0f});
    // 0.6 - 0.8i has magnitude 1, and together with its mirrored bin it gives a cosine of
    // amplitude 2. Bins 0 and n/2 have no separate mirror and must be real in a Hermitian
    // spectrum, so their imaginary part is 0; at n = 2 that covers bin 1 too.
    spec[bin] = {0.6f, (bin == 0 || bin == n / 2) ? 0.0f : -0.8f};
    std::vector<float> ours(n);
    auto work = poisoned_work(fft->work_size());
    fft->inverse(spec.data(), ours.data(), work.data());
    const auto ref = fftw_inverse(spec, n);
    EXPECT_LT(max_abs_error(ours, ref.double_out, n), 4e-6) << "n=" << n << " bin " << bin;
  }
}

// The size becomes the suffix of the test name, and names must be unique, so a size may be listed
// only once.
INSTANTIATE_TEST_SUITE_P(Sizes, RealFftVsFftw,
                         ::testing::Values(2, 4, 6, 10, 12, 64, 90, 480, 960, 1000, 1920, 2400, 3200,
                                           4800, 9600, 2 * 3 * 3 * 5 * 5 * 16),
                         [](const auto& p) { return std::to_string(p.param); });

// Sizes with other prime factors go through the general butterfly; FFTW handles any size.
TEST(RealFftAnyVsFftw, GeneralButterflySizes) {
  // 14, 98, 882 and 1764 add factors of 7 only; 2002 = 2*7*11*13 and 958 = 2*479 bring in larger
  // primes.
  for (const std::size_t n : {14u, 98u, 882u, 1764u, 2002u, 958u}) {
    const auto fft = RealFft::plan_any(n);
    ASSERT_NE(fft, nullptr) << n;
    const auto x = random_signal(n, 31);
    std::vector<std::complex<float>> ours(n / 2 + 1);
    auto work = poisoned_work(fft->work_size());
    fft->forward(x.data(), ours.data(), work.data());
    const auto ref = fftw_forward(x);
    EXPECT_LT(relative_rms_error(ours, ref.double_spec, n / 2 + 1), 2e-6) << "n=" << n;
    std::vector<float> back(n);
    // The work buffer is not poisoned again, so the inverse starts on whatever the forward
    // transform left there.
    fft->inverse(ours.data(), back.data(), work.data());
    // The reference inverts our own spectrum and not FFTW's, so errors of the forward transform do
    // not count against the inverse.
    const auto ref_back = fftw_inverse(ours, n);
    EXPECT_LT(relative_rms_error(back, ref_back.double_out, n), 2e-6) << "n=" << n;
  }
}

}  // namespace
}  // namespace tessaron::fft
