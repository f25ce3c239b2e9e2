#include "lib/fft/complex_dft.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "lib/fft/butterflies.h"
#include "lib/simd/shuffle.h"

namespace tessaron::fft::detail {
namespace {

using simd::F4;
using simd::Lanes4;

// One stage with a fixed radix: for every p < M = len/R and q < stride, the R inputs
// x[q + stride*(p + k*M)] are transformed and output j goes, times e^{-2 pi i jp/len}, to
// y[q + stride*(R*p + j)]. This is the plain form for any stride; the ones below do the same
// four lanes at a time.
template <class B>
void scalar_stage(std::size_t len, std::size_t s, const float* __restrict twr,
                  const float* __restrict twi, const float* __restrict xr, const float* __restrict xi,
                  float* __restrict yr, float* __restrict yi) noexcept {
  constexpr std::size_t R = B::kRadix;
  const std::size_t M = len / R;
  for (std::size_t p = 0; p < M; ++p) {
    for (std::size_t q = 0; q < s; ++q) {
      float ar[R], ai[R];
      for (std::size_t k = 0; k < R; ++k) {
        ar[k] = xr[q + s * (p + k * M)];
        ai[k] = xi[q + s * (p + k * M)];
      }
      B::apply(ar, ai);
      yr[q + s * R * p] = ar[0];
      yi[q + s * R * p] = ai[0];
      for (std::size_t j = 1; j < R; ++j) {
        const float wr = twr[(j - 1) * M + p], wi = twi[(j - 1) * M + p];
        yr[q + s * (R * p + j)] = ar[j] * wr - ai[j] * wi;
        yi[q + s * (R * p + j)] = ar[j] * wi + ai[j] * wr;
      }
    }
  }
}

// Stride of four or more: the q loop runs over whole vectors, with every twiddle the same for
// all four lanes, and a scalar tail when the stride is not a multiple of four. At p = 0 every
// twiddle is 1, which the last stage (M = 1) relies on to do no multiplications at all.
template <class B, bool Twiddle>
inline void wide_column(std::size_t s, std::size_t in_step, const float* __restrict sr,
                        const float* __restrict si, float* __restrict dr, float* __restrict di,
                        const float (&wr)[B::kRadix], const float (&wi)[B::kRadix]) noexcept {
  constexpr std::size_t R = B::kRadix;
  F4 vwr[R], vwi[R];
  for (std::size_t j = 0; j < R; ++j) {
    vwr[j] = Lanes4::set1(wr[j]);
    vwi[j] = Lanes4::set1(wi[j]);
  }
  const std::size_t whole = s - s % 4;
  for (std::size_t q = 0; q < whole; q += 4) {
    F4 ar[R], ai[R];
    for (std::size_t k = 0; k < R; ++k) {
      ar[k] = Lanes4::load(sr + q + k * in_step);
      ai[k] = Lanes4::load(si + q + k * in_step);
    }
    B::apply(ar, ai);
    Lanes4::store(dr + q, ar[0]);
    Lanes4::store(di + q, ai[0]);
    for (std::size_t j = 1; j < R; ++j) {
      if constexpr (Twiddle) {
        Lanes4::store(dr + q + j * s, ar[j] * vwr[j] - ai[j] * vwi[j]);
        Lanes4::store(di + q + j * s, ar[j] * vwi[j] + ai[j] * vwr[j]);
      } else {
        Lanes4::store(dr + q + j * s, ar[j]);
        Lanes4::store(di + q + j * s, ai[j]);
      }
    }
  }
  for (std::size_t q = whole; q < s; ++q) {
    float ar[R], ai[R];
    for (std::size_t k = 0; k < R; ++k) {
      ar[k] = sr[q + k * in_step];
      ai[k] = si[q + k * in_step];
    }
    B::apply(ar, ai);
    dr[q] = ar[0];
    di[q] = ai[0];
    for (std::size_t j = 1; j < R; ++j) {
      if constexpr (Twiddle) {
        dr[q + j * s] = ar[j] * wr[j] - ai[j] * wi[j];
        di[q + j * s] = ar[j] * wi[j] + ai[j] * wr[j];
      } else {
        dr[q + j * s] = ar[j];
        di[q + j * s] = ai[j];
      }
    }
  }
}

template <class B>
void wide_stage(std::size_t len, std::size_t s, const float* twr, const float* twi, const float* xr,
                const float* xi, float* yr, float* yi) noexcept {
  constexpr std::size_t R = B::kRadix;
  const std::size_t M = len / R;
  const std::size_t in_step = s * M;
  float wr[R] = {}, wi[R] = {};
  wide_column<B, false>(s, in_step, xr, xi, yr, yi, wr, wi);
  for (std::size_t p = 1; p < M; ++p) {
    for (std::size_t j = 1; j < R; ++j) {
      wr[j] = twr[(j - 1) * M + p];
      wi[j] = twi[(j - 1) * M + p];
    }
    wide_column<B, true>(s, in_step, xr + s * p, xi + s * p, yr + s * R * p, yi + s * R * p, wr, wi);
  }
}

// First stage (stride 1) of radix 4 with M a multiple of four: four consecutive p at once.
// Inputs and twiddles are contiguous in p; the outputs of one p are four consecutive
// entries, so a 4 x 4 transpose turns the results into whole stores.
void first_stage_radix4(std::size_t len, const float* __restrict twr, const float* __restrict twi,
                        const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                        float* __restrict yi) noexcept {
  const std::size_t M = len / 4;
  for (std::size_t p = 0; p < M; p += 4) {
    F4 ar[4], ai[4];
    for (std::size_t k = 0; k < 4; ++k) {
      ar[k] = Lanes4::load(xr + p + k * M);
      ai[k] = Lanes4::load(xi + p + k * M);
    }
    Radix4::apply(ar, ai);
    for (std::size_t j = 1; j < 4; ++j) {
      const F4 wr = Lanes4::load(twr + (j - 1) * M + p), wi = Lanes4::load(twi + (j - 1) * M + p);
      const F4 r = ar[j] * wr - ai[j] * wi;
      ai[j] = ar[j] * wi + ai[j] * wr;
      ar[j] = r;
    }
    simd::transpose4(ar[0], ar[1], ar[2], ar[3]);
    simd::transpose4(ai[0], ai[1], ai[2], ai[3]);
    for (std::size_t t = 0; t < 4; ++t) {
      Lanes4::store(yr + 4 * p + 4 * t, ar[t]);
      Lanes4::store(yi + 4 * p + 4 * t, ai[t]);
    }
  }
}

template <class B>
void fixed_stage(std::size_t len, std::size_t s, const float* twr, const float* twi, const float* xr,
                 const float* xi, float* yr, float* yi) noexcept {
  constexpr std::size_t R = B::kRadix;
  const std::size_t M = len / R;
  if (s >= 4) {
    wide_stage<B>(len, s, twr, twi, xr, xi, yr, yi);
  } else if (s == 1 && R == 4 && M % 4 == 0) {
    first_stage_radix4(len, twr, twi, xr, xi, yr, yi);
  } else {
    scalar_stage<B>(len, s, twr, twi, xr, xi, yr, yi);
  }
}

// The same stage for any radix R, with the R x R products written out. Only sizes with a
// prime factor above 7 come here, which none of the hot paths have.
void general_stage(std::size_t R, std::size_t len, std::size_t s, const float* twr, const float* twi,
                   const float* rr, const float* ri, const float* xr, const float* xi, float* yr,
                   float* yi) noexcept {
  const std::size_t M = len / R;
  for (std::size_t p = 0; p < M; ++p) {
    for (std::size_t q = 0; q < s; ++q) {
      const std::size_t base = q + s * p;
      for (std::size_t j = 0; j < R; ++j) {
        float accr = 0.0f, acci = 0.0f;
        std::size_t t = 0;  // (j * k) mod R, advanced without a division
        for (std::size_t k = 0; k < R; ++k) {
          const float vr = xr[base + k * s * M], vi = xi[base + k * s * M];
          accr += vr * rr[t] - vi * ri[t];
          acci += vr * ri[t] + vi * rr[t];
          t += j;
          if (t >= R) t -= R;
        }
        const std::size_t o = q + s * (R * p + j);
        if (j == 0) {
          yr[o] = accr;
          yi[o] = acci;
        } else {
          const float wr = twr[(j - 1) * M + p], wi = twi[(j - 1) * M + p];
          yr[o] = accr * wr - acci * wi;
          yi[o] = accr * wi + acci * wr;
        }
      }
    }
  }
}

// Radices in the order the stages use them: fours first, so that every later stage has a
// stride that is a multiple of four (whole vectors), then the remaining two, three and five,
// then seven and any other prime in ascending order.
std::vector<std::size_t> factorise(std::size_t m) {
  std::vector<std::size_t> radices;
  while (m % 4 == 0) {
    radices.push_back(4);
    m /= 4;
  }
  for (std::size_t p : {2u, 3u, 5u}) {
    while (m % p == 0) {
      radices.push_back(p);
      m /= p;
    }
  }
  for (std::size_t p = 7; m > 1; p += 2) {
    if (p * p > m) p = m;  // what is left is prime
    while (m % p == 0) {
      radices.push_back(p);
      m /= p;
    }
  }
  return radices;
}

}  // namespace

bool ComplexDft::is_5_smooth(std::size_t m) noexcept {
  if (m == 0) return false;
  for (std::size_t p : {2u, 3u, 5u}) {
    while (m % p == 0) m /= p;
  }
  return m == 1;
}

ComplexDft::ComplexDft(std::size_t m) : m_(m) {
  std::size_t len = m;
  std::size_t stride = 1;
  for (const std::size_t radix : factorise(m)) {
    Stage st;
    st.radix = radix;
    st.len = len;
    st.stride = stride;
    const std::size_t M = len / radix;
    st.tw_re.resize((radix - 1) * M);
    st.tw_im.resize((radix - 1) * M);
    for (std::size_t j = 1; j < radix; ++j) {
      for (std::size_t p = 0; p < M; ++p) {
        // Reduce j*p modulo len first so that the angle stays accurate in double.
        const double a = -2.0 * std::numbers::pi * static_cast<double>((j * p) % len) /
                         static_cast<double>(len);
        st.tw_re[(j - 1) * M + p] = static_cast<float>(std::cos(a));
        st.tw_im[(j - 1) * M + p] = static_cast<float>(std::sin(a));
      }
    }
    if (radix > 7) {
      st.root_re.resize(radix);
      st.root_im.resize(radix);
      for (std::size_t t = 0; t < radix; ++t) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(radix);
        st.root_re[t] = static_cast<float>(std::cos(a));
        st.root_im[t] = static_cast<float>(std::sin(a));
      }
    }
    stages_.push_back(std::move(st));
    len = M;
    stride *= radix;
  }
}

void ComplexDft::run_stage(const Stage& st, const float* xr, const float* xi, float* yr,
                           float* yi) noexcept {
  const float* twr = st.tw_re.data();
  const float* twi = st.tw_im.data();
  switch (st.radix) {
    case 2: fixed_stage<Radix2>(st.len, st.stride, twr, twi, xr, xi, yr, yi); break;
    case 3: fixed_stage<Radix3>(st.len, st.stride, twr, twi, xr, xi, yr, yi); break;
    case 4: fixed_stage<Radix4>(st.len, st.stride, twr, twi, xr, xi, yr, yi); break;
    case 5: fixed_stage<Radix5>(st.len, st.stride, twr, twi, xr, xi, yr, yi); break;
    case 7: fixed_stage<Radix7>(st.len, st.stride, twr, twi, xr, xi, yr, yi); break;
    default:
      general_stage(st.radix, st.len, st.stride, twr, twi, st.root_re.data(), st.root_im.data(), xr,
                    xi, yr, yi);
      break;
  }
}

void ComplexDft::forward(const float* in_re, const float* in_im, float* out_re, float* out_im,
                         float* tmp_re, float* tmp_im) const noexcept {
  const std::size_t count = stages_.size();
  if (count == 0) {
    std::memmove(out_re, in_re, m_ * sizeof(float));
    std::memmove(out_im, in_im, m_ * sizeof(float));
    return;
  }
  const float* src_re = in_re;
  const float* src_im = in_im;
  for (std::size_t k = 0; k < count; ++k) {
    // The last stage writes out; going backwards, the stages alternate with tmp.
    const bool to_out = (count - 1 - k) % 2 == 0;
    float* dst_re = to_out ? out_re : tmp_re;
    float* dst_im = to_out ? out_im : tmp_im;
    run_stage(stages_[k], src_re, src_im, dst_re, dst_im);
    src_re = dst_re;
    src_im = dst_im;
  }
}

}  // namespace tessaron::fft::detail
