#pragma once
// In-place DFTs of 2, 3, 4 and 5 points (e^{-2 pi i jk/R}), written once for plain floats and
// for four-lane vectors. Each uses the symmetric sums and differences of its inputs so that the
// constant multiplications are few.

#include <cstddef>

namespace tessaron::fft::detail {

struct Radix2 {
  static constexpr std::size_t kRadix = 2;
  template <typename T>
  static inline void apply(T (&r)[2], T (&i)[2]) noexcept {
    const T r0 = r[0], i0 = i[0];
    r[0] = r0 + r[1];
    i[0] = i0 + i[1];
    r[1] = r0 - r[1];
    i[1] = i0 - i[1];
  }
};

struct Radix3 {
  static constexpr std::size_t kRadix = 3;
  template <typename T>
  static inline void apply(T (&r)[3], T (&i)[3]) noexcept {
    constexpr float kSin = 0.866025403784438646763723170752936183f;  // sin(2 pi / 3)
    const T tr = r[1] + r[2], ti = i[1] + i[2];
    const T ur = (r[1] - r[2]) * kSin, ui = (i[1] - i[2]) * kSin;
    const T mr = r[0] - 0.5f * tr, mi = i[0] - 0.5f * ti;
    r[0] = r[0] + tr;
    i[0] = i[0] + ti;
    // A1 = m - i*u, A2 = m + i*u
    r[1] = mr + ui;
    i[1] = mi - ur;
    r[2] = mr - ui;
    i[2] = mi + ur;
  }
};

struct Radix4 {
  static constexpr std::size_t kRadix = 4;
  template <typename T>
  static inline void apply(T (&r)[4], T (&i)[4]) noexcept {
    const T t0r = r[0] + r[2], t0i = i[0] + i[2];
    const T t1r = r[0] - r[2], t1i = i[0] - i[2];
    const T t2r = r[1] + r[3], t2i = i[1] + i[3];
    const T t3r = r[1] - r[3], t3i = i[1] - i[3];
    r[0] = t0r + t2r;
    i[0] = t0i + t2i;
    r[2] = t0r - t2r;
    i[2] = t0i - t2i;
    // A1 = t1 - i*t3, A3 = t1 + i*t3
    r[1] = t1r + t3i;
    i[1] = t1i - t3r;
    r[3] = t1r - t3i;
    i[3] = t1i + t3r;
  }
};

struct Radix5 {
  static constexpr std::size_t kRadix = 5;
  template <typename T>
  static inline void apply(T (&r)[5], T (&i)[5]) noexcept {
    constexpr float kC1 = 0.309016994374947424102293417182819059f;   // cos(2 pi / 5)
    constexpr float kC2 = -0.809016994374947424102293417182819059f;  // cos(4 pi / 5)
    constexpr float kS1 = 0.951056516295153572116439333379382143f;   // sin(2 pi / 5)
    constexpr float kS2 = 0.587785252292473129168705954639072769f;   // sin(4 pi / 5)
    const T t1r = r[1] + r[4], t1i = i[1] + i[4];
    const T t2r = r[2] + r[3], t2i = i[2] + i[3];
    const T u1r = r[1] - r[4], u1i = i[1] - i[4];
    const T u2r = r[2] - r[3], u2i = i[2] - i[3];
    const T ar = r[0] + kC1 * t1r + kC2 * t2r, ai = i[0] + kC1 * t1i + kC2 * t2i;
    const T br = r[0] + kC2 * t1r + kC1 * t2r, bi = i[0] + kC2 * t1i + kC1 * t2i;
    const T cr = kS1 * u1r + kS2 * u2r, ci = kS1 * u1i + kS2 * u2i;
    const T dr = kS2 * u1r - kS1 * u2r, di = kS2 * u1i - kS1 * u2i;
    r[0] = r[0] + t1r + t2r;
    i[0] = i[0] + t1i + t2i;
    // A1 = a - i*c, A4 = a + i*c, A2 = b - i*d, A3 = b + i*d
    r[1] = ar + ci;
    i[1] = ai - cr;
    r[4] = ar - ci;
    i[4] = ai + cr;
    r[2] = br + di;
    i[2] = bi - dr;
    r[3] = br - di;
    i[3] = bi + dr;
  }
};

}  // namespace tessaron::fft::detail
