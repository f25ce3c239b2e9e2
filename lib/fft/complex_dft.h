#pragma once
// Mixed-radix complex DFT on split arrays (real parts and imaginary parts in separate buffers),
// the engine behind RealFft. It is a Stockham autosort transform: each stage reads one buffer
// and writes the other, so there is no bit-reversal pass and every inner loop walks contiguous
// memory, which lets the compiler vectorise it. Radices 2, 3, 4, 5 and 7 have hand-written
// butterflies; any other prime factor goes through a general O(p^2) butterfly.

#include <cstddef>
#include <vector>

namespace tessaron::fft::detail {

class ComplexDft {
 public:
  // m >= 1, any factorisation. May throw std::bad_alloc.
  explicit ComplexDft(std::size_t m);

  std::size_t size() const noexcept { return m_; }

  // True when every prime factor of m is 2, 3 or 5.
  static bool is_5_smooth(std::size_t m) noexcept;

  // Forward transform (e^{-2 pi i jk/m}, no scaling) of (in_re, in_im) into (out_re, out_im),
  // using (tmp_re, tmp_im) as the other half of the ping-pong. Every buffer holds m floats.
  // The stages alternate between out and tmp, ending in out; the input may share storage
  // with whichever of the two the first stage does not write: see input_may_alias_out().
  void forward(const float* in_re, const float* in_im, float* out_re, float* out_im, float* tmp_re,
               float* tmp_im) const noexcept;

  // True when the input may live in out (the first stage writes tmp), false when it may live
  // in tmp (the first stage writes out). With no stage at all (m = 1) it may not alias.
  bool input_may_alias_out() const noexcept { return !stages_.empty() && stages_.size() % 2 == 0; }

 private:
  struct Stage {
    std::size_t radix = 0;
    std::size_t len = 0;     // length of each sub-transform this stage splits
    std::size_t stride = 0;  // number of interleaved sub-transforms (product of earlier radices)
    // Twiddles e^{-2 pi i j p / len} for j = 1..radix-1, p = 0..len/radix-1, at (j-1)*(len/radix)+p.
    std::vector<float> tw_re, tw_im;
    // For the general butterfly (radix above 7): e^{-2 pi i t / radix}, t = 0..radix-1.
    std::vector<float> root_re, root_im;
  };

  static void run_stage(const Stage& st, const float* xr, const float* xi, float* yr,
                        float* yi) noexcept;

  std::size_t m_;
  std::vector<Stage> stages_;
};

}  // namespace tessaron::fft::detail
