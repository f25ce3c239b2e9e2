#pragma once
// In-place DFTs of 2, 3, 4, 5 and 7 points (e^{-2 pi i jk/R}), written once for plain floats and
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

// Seven points come up in the 44.1 kHz converter's transforms (441 = 3^2 7^2).
struct Radix7 {
  static constexpr std::size_t kRadix = 7;
  template <typename T>
  static inline void apply(T (&r)[7], T (&i)[7]) noexcept {
    constexpr float kC1 = 0.623489801858733530525004884004239810f;   // cos(2 pi / 7)
    constexpr float kC2 = -0.222520933956314404288902564496794759f;  // cos(4 pi / 7)
    constexpr float kC3 = -0.900968867902419126236102319507445051f;  // cos(6 pi / 7)
    constexpr float kS1 = 0.781831482468029808708444526674057750f;   // sin(2 pi / 7)
    constexpr float kS2 = 0.974927912181823607018131682993931217f;   // sin(4 pi / 7)
    constexpr float kS3 = 0.433883739117558120475768332848358754f;   // sin(6 pi / 7)
    const T t1r = r[1] + r[6], t1i = i[1] + i[6], u1r = r[1] - r[6], u1i = i[1] - i[6];
    const T t2r = r[2] + r[5], t2i = i[2] + i[5], u2r = r[2] - r[5], u2i = i[2] - i[5];
    const T t3r = r[3] + r[4], t3i = i[3] + i[4], u3r = r[3] - r[4], u3i = i[3] - i[4];
    // A_j = P_j - i Q_j and A_{7-j} = P_j + i Q_j, with P_j = a0 + sum_k t_k cos(2 pi jk/7) and
    // Q_j = sum_k u_k sin(2 pi jk/7).
    const T p1r = r[0] + kC1 * t1r + kC2 * t2r + kC3 * t3r, p1i = i[0] + kC1 * t1i + kC2 * t2i + kC3 * t3i;
    const T p2r = r[0] + kC2 * t1r + kC3 * t2r + kC1 * t3r, p2i = i[0] + kC2 * t1i + kC3 * t2i + kC1 * t3i;
    const T p3r = r[0] + kC3 * t1r + kC1 * t2r + kC2 * t3r, p3i = i[0] + kC3 * t1i + kC1 * t2i + kC2 * t3i;
    const T q1r = kS1 * u1r + kS2 * u2r + kS3 * u3r, q1i = kS1 * u1i + kS2 * u2i + kS3 * u3i;
    const T q2r = kS2 * u1r - kS3 * u2r - kS1 * u3r, q2i = kS2 * u1i - kS3 * u2i - kS1 * u3i;
    const T q3r = kS3 * u1r - kS1 * u2r + kS2 * u3r, q3i = kS3 * u1i - kS1 * u2i + kS2 * u3i;
    r[0] = r[0] + t1r + t2r + t3r;
    i[0] = i[0] + t1i + t2i + t3i;
    r[1] = p1r + q1i;
    i[1] = p1i - q1r;
    r[6] = p1r - q1i;
    i[6] = p1i + q1r;
    r[2] = p2r + q2i;
    i[2] = p2i - q2r;
    r[5] = p2r - q2i;
    i[5] = p2i + q2r;
    r[3] = p3r + q3i;
    i[3] = p3i - q3r;
    r[4] = p3r - q3i;
    i[4] = p3i + q3r;
  }
};

}  // namespace tessaron::fft::detail
