#include "lib/fft/real_fft.h"

#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

#include "lib/fft/complex_dft.h"
#include "lib/simd/shuffle.h"

namespace tessaron::fft {
namespace {

// Larger transforms than this are refused rather than risking size arithmetic overflow; the
// largest any caller here uses is a few tens of thousands.
constexpr std::size_t kMaxSize = std::size_t{1} << 26;

// The n real samples are read as n/2 complex samples z[j] = x[2j] + i x[2j+1] and transformed
// at half size. With Z = DFT(z), the spectra of the even and odd samples are
// E[k] = (Z[k] + conj Z[m-k]) / 2 and O[k] = (Z[k] - conj Z[m-k]) / 2i, and
// X[k] = E[k] + W^k O[k] with W = e^{-2 pi i / n}; the inverse runs the same steps backwards.
class HalfSizeRealFft final : public RealFft {
 public:
  explicit HalfSizeRealFft(std::size_t n) : RealFft(n), m_(n / 2), dft_(n / 2) {
    const std::size_t half = m_ / 2 + 1;
    w_re_.resize(half);
    w_im_.resize(half);
    for (std::size_t k = 0; k < half; ++k) {
      const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
      w_re_[k] = static_cast<float>(std::cos(a));
      w_im_[k] = static_cast<float>(std::sin(a));
    }
  }

  std::size_t work_size() const noexcept override { return 4 * m_; }

  void forward(const float* in, std::complex<float>* out, float* work) const noexcept override {
    const std::size_t m = m_;
    float* a_re = work;
    float* a_im = work + m;
    float* b_re = work + 2 * m;
    float* b_im = work + 3 * m;
    // The result lands in a; the input goes where the first stage does not write.
    float* src_re = dft_.input_may_alias_out() ? a_re : b_re;
    float* src_im = dft_.input_may_alias_out() ? a_im : b_im;
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
      simd::F4 re, im;
      simd::load_deinterleaved(in + 2 * j, re, im);
      simd::Lanes4::store(src_re + j, re);
      simd::Lanes4::store(src_im + j, im);
    }
    for (; j < m; ++j) {
      src_re[j] = in[2 * j];
      src_im[j] = in[2 * j + 1];
    }
    dft_.forward(src_re, src_im, a_re, a_im, b_re, b_im);
    split_spectrum(a_re, a_im, reinterpret_cast<float*>(out));
  }

  void inverse(const std::complex<float>* in, float* out, float* work) const noexcept override {
    const std::size_t m = m_;
    float* zr = work;  // Z', the half-size spectrum of z = x[2j] + i x[2j+1] (times n)
    float* zi = work + m;
    float* qr = work + 2 * m;
    float* qi = work + 3 * m;
    merge_spectrum(reinterpret_cast<const float*>(in), zr, zi);
    // An inverse DFT is a forward DFT with real and imaginary parts exchanged on the way in and
    // on the way out; on split arrays that only swaps the pointers.
    float* res_re = dft_.input_may_alias_out() ? zr : qr;
    float* res_im = dft_.input_may_alias_out() ? zi : qi;
    float* tmp_re = dft_.input_may_alias_out() ? qr : zr;
    float* tmp_im = dft_.input_may_alias_out() ? qi : zi;
    dft_.forward(zi, zr, res_im, res_re, tmp_im, tmp_re);
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) simd::store_interleaved(out + 2 * j, simd::Lanes4::load(res_re + j), simd::Lanes4::load(res_im + j));
    for (; j < m; ++j) {
      out[2 * j] = res_re[j];
      out[2 * j + 1] = res_im[j];
    }
  }

 private:
  // Z (split, m bins) to X (interleaved, m+1 bins). Bins k and m-k are made together from
  // a = Z[k], b = Z[m-k]: E = (a + conj b)/2, O = (a - conj b)/2i, P = W^k O, and then
  // X[k] = E + P, X[m-k] = conj(E - P).
  void split_spectrum(const float* zr, const float* zi, float* o) const noexcept {
    using simd::F4;
    const std::size_t m = m_;
    o[0] = zr[0] + zi[0];
    o[1] = 0.0f;
    o[2 * m] = zr[0] - zi[0];
    o[2 * m + 1] = 0.0f;
    const float* wr = w_re_.data();
    const float* wi = w_im_.data();
    const std::size_t pairs = (m - 1) / 2;  // k = 1..pairs has k < m - k
    std::size_t k = 1;
    for (; k + 3 <= pairs; k += 4) {
      const std::size_t l = m - k - 3;  // b holds Z[m-k], Z[m-k-1], ... in lane order
      const F4 ar = simd::Lanes4::load(zr + k), ai = simd::Lanes4::load(zi + k);
      const F4 br = simd::reverse4(simd::Lanes4::load(zr + l)), bi = simd::reverse4(simd::Lanes4::load(zi + l));
      const F4 vwr = simd::Lanes4::load(wr + k), vwi = simd::Lanes4::load(wi + k);
      const F4 er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
      const F4 odr = 0.5f * (ai + bi), odi = 0.5f * (br - ar);
      const F4 pr = vwr * odr - vwi * odi, pi = vwr * odi + vwi * odr;
      simd::store_interleaved(o + 2 * k, er + pr, ei + pi);
      simd::store_interleaved(o + 2 * l, simd::reverse4(er - pr), simd::reverse4(pi - ei));
    }
    for (; k <= pairs; ++k) {
      const std::size_t l = m - k;
      const float er = 0.5f * (zr[k] + zr[l]), ei = 0.5f * (zi[k] - zi[l]);
      const float odr = 0.5f * (zi[k] + zi[l]), odi = 0.5f * (zr[l] - zr[k]);
      const float pr = wr[k] * odr - wi[k] * odi, pi = wr[k] * odi + wi[k] * odr;
      o[2 * k] = er + pr;
      o[2 * k + 1] = ei + pi;
      o[2 * l] = er - pr;
      o[2 * l + 1] = pi - ei;
    }
    if (m % 2 == 0 && m >= 2) {  // the middle bin pairs with itself, and W^(m/2) = -i
      o[m] = zr[m / 2];
      o[m + 1] = -zi[m / 2];
    }
  }

  // X (interleaved, m+1 bins) to Z' = 2Z (split): with F = X[k] + conj X[m-k],
  // G = X[k] - conj X[m-k] and H = i conj(W^k) G, Z'[k] = F + H and Z'[m-k] = conj(F - H).
  void merge_spectrum(const float* x, float* zr, float* zi) const noexcept {
    using simd::F4;
    const std::size_t m = m_;
    // The imaginary parts of the DC and Nyquist bins cannot exist in a real signal's spectrum
    // and are ignored.
    zr[0] = x[0] + x[2 * m];
    zi[0] = x[0] - x[2 * m];
    const float* wr = w_re_.data();
    const float* wi = w_im_.data();
    const std::size_t pairs = (m - 1) / 2;
    std::size_t k = 1;
    for (; k + 3 <= pairs; k += 4) {
      const std::size_t l = m - k - 3;
      F4 ar, ai, br, bi;
      simd::load_deinterleaved(x + 2 * k, ar, ai);
      simd::load_deinterleaved(x + 2 * l, br, bi);
      br = simd::reverse4(br);
      bi = simd::reverse4(bi);
      const F4 vwr = simd::Lanes4::load(wr + k), vwi = simd::Lanes4::load(wi + k);
      const F4 fr = ar + br, fi = ai - bi;
      const F4 gr = ar - br, gi = ai + bi;
      const F4 hr = vwi * gr - vwr * gi, hi = vwr * gr + vwi * gi;
      simd::Lanes4::store(zr + k, fr + hr);
      simd::Lanes4::store(zi + k, fi + hi);
      simd::Lanes4::store(zr + l, simd::reverse4(fr - hr));
      simd::Lanes4::store(zi + l, simd::reverse4(hi - fi));
    }
    for (; k <= pairs; ++k) {
      const std::size_t l = m - k;
      const float ar = x[2 * k], ai = x[2 * k + 1], br = x[2 * l], bi = x[2 * l + 1];
      const float fr = ar + br, fi = ai - bi;
      const float gr = ar - br, gi = ai + bi;
      const float hr = wi[k] * gr - wr[k] * gi, hi = wr[k] * gr + wi[k] * gi;
      zr[k] = fr + hr;
      zi[k] = fi + hi;
      zr[l] = fr - hr;
      zi[l] = hi - fi;
    }
    if (m % 2 == 0 && m >= 2) {
      zr[m / 2] = 2.0f * x[m];
      zi[m / 2] = -2.0f * x[m + 1];
    }
  }

  std::size_t m_;
  detail::ComplexDft dft_;
  std::vector<float> w_re_, w_im_;  // W^k, k = 0..m/2
};

bool is_even_in_range(std::size_t n) noexcept { return n >= 2 && n % 2 == 0 && n <= kMaxSize; }

// Plans live for the whole process once built: a handful of sizes, each a few tables.
// The registry is a function-local static, so its construction is thread-safe, and every
// lookup and build happens under its mutex, so two threads asking for a new size at once get
// the same plan.
std::shared_ptr<const RealFft> shared_plan(std::size_t n) {
  struct Registry {
    std::mutex mutex;
    std::map<std::size_t, std::shared_ptr<const RealFft>> plans;
  };
  static Registry registry;
  try {
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.plans[n];
    if (!slot) slot = std::make_shared<HalfSizeRealFft>(n);
    return slot;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<const RealFft> RealFft::plan(std::size_t n) {
  if (!is_even_in_range(n) || !detail::ComplexDft::is_5_smooth(n)) return nullptr;
  return shared_plan(n);
}

std::shared_ptr<const RealFft> RealFft::plan_any(std::size_t n) {
  if (!is_even_in_range(n)) return nullptr;
  return shared_plan(n);
}

}  // namespace tessaron::fft
