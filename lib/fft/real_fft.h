#pragma once
// Real FFT of any size 2^a 3^b 5^c: forward (n real -> n/2+1 complex bins) and unnormalised
// inverse (n/2+1 bins -> n real, scaled by n). A plan is built once per size and shared;
// transforms are const and need a caller-owned work buffer, so one plan serves many threads.

#include <complex>
#include <cstddef>
#include <memory>

namespace tessaron::fft {

class RealFft {
 public:
  // The shared plan for n, built on first request; null when n is not 2^a 3^b 5^c (n >= 2, even).
  static std::shared_ptr<const RealFft> plan(std::size_t n);
  // The same for any even n >= 2, for the few callers whose sizes are fixed by something else
  // (a converter's chunk length). Factors of 7 are nearly as fast as 2, 3 and 5; larger prime
  // factors go through a general butterfly that costs O(p) per point.
  static std::shared_ptr<const RealFft> plan_any(std::size_t n);

  virtual ~RealFft() = default;
  std::size_t size() const noexcept { return n_; }
  // Floats of work space forward() and inverse() need.
  virtual std::size_t work_size() const noexcept = 0;

  // out[k] = sum_j in[j] e^{-2 pi i jk/n}, k = 0..n/2.
  virtual void forward(const float* in, std::complex<float>* out, float* work) const noexcept = 0;
  // out[j] = sum_k X[k] e^{+2 pi i jk/n} over the full Hermitian spectrum (no 1/n).
  virtual void inverse(const std::complex<float>* in, float* out, float* work) const noexcept = 0;

 protected:
  explicit RealFft(std::size_t n) : n_(n) {}

 private:
  std::size_t n_;
};

}  // namespace tessaron::fft
