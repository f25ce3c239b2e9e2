/*
 * Converts between 32-bit floats and IEEE half precision, and multiplies vectors with matrices
 * whose weights are stored as halves and widened to float as they are read. Both products come in
 * a plain version and, on x86, a vector version, each pair bound into a table. half_table chooses
 * the table at each call from what the processor supports and from the choice the full-precision
 * kernels make, so force_portable governs both. The vector form of the sparse product takes its
 * grouping of nonzero rows from nonzero_rows_in_fours.
 */
#include "lib/onnx/kernels/kernels_half.h"

#include <cmath>
#include <cstring>

#include "lib/onnx/kernels/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include "lib/simd/width.h"
#define TESSARON_ONNX_HALF_X86 1
#endif

namespace tessaron::onnx::kernels {

// Rounds to nearest with ties to even, judging by the bits that are shifted out. Magnitudes too
// large become infinity and those too small become zero, both keeping the sign.
uint16_t to_half(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFFu) {  // infinity, or NaN kept quiet and nonzero
    return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));
  }
  // Moves the exponent from bias 127 to bias 15: 1.0f has exponent 127, so e = 15 and the result
  // is 0x3C00.
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (e <= 0) {
    // Below the normal range: shift the full significand into the subnormal position.
    if (e < -10) return sign;
    // A subnormal has no implicit leading one, so it must be made explicit before shifting. For
    // 2^-24, e = -9 and shift = 23, which gives 0x800000 >> 23 = 1, the smallest subnormal. At e =
    // -10 the shift leaves 0 and only rounding can still make it 1, hence the cutoff above.
    mantissa |= 0x800000u;
    const auto shift = static_cast<uint32_t>(14 - e);
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t midpoint = 1u << (shift - 1u);
    if (rest > midpoint || (rest == midpoint && (half & 1u) != 0)) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  // The 13 dropped bits decide the rounding, 0x1000 being the exact midpoint. For 65520, half is
  // 0x7BFF and rest is 0x1000; the tie goes to even, giving 0x7C00, infinity.
  const uint32_t rest = mantissa & 0x1FFFu;
  // A carry out of the mantissa moves into the exponent, up to infinity: still correct.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;
  return static_cast<uint16_t>(sign | half);
}

// Exact for every finite half, since a float has room for each exponent and mantissa bit; a NaN
// keeps its payload bits.
float from_half(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1Fu) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal: normalise the significand.
    int e = -1;
    // Shifts until the leading one reaches bit 10, with e ending one below the number of shifts.
    // For h = 0x0001 that takes ten shifts, so e = 9 and the exponent field is 103, which is
    // 2^-24.
    do {
      mantissa <<= 1;
      ++e;
    } while ((mantissa & 0x400u) == 0);
    bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
  }
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The negated comparison is what rejects NaN; an empty array passes.
bool fits_half(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!(std::fabs(v[i]) <= kHalfMax)) return false;  // NaN fails too
  }
  return true;
}

namespace {

void matvec_half_plain(const uint16_t* w, const float* b, const float* x, float* y, size_t rows, size_t cols) {
  for (size_t r = 0; r < rows; ++r) {
    float s = 0.0f;
    for (size_t i = 0; i < cols; ++i) s += from_half(w[r * cols + i]) * x[i];
    y[r] = (b ? b[r] : 0.0f) + s;
  }
}

// Adds to what y already holds. Skipping a zero factor is exact only while the row holds no
// infinity or NaN.
void vecmat_acc_sparse_half_plain(const float* x, const uint16_t* m, float* y, size_t k, size_t cols) {
  for (size_t r = 0; r < k; ++r) {
    if (x[r] == 0.0f) continue;
    for (size_t j = 0; j < cols; ++j) y[j] += x[r] * from_half(m[r * cols + j]);
  }
}

constexpr HalfTable kHalfPlain{matvec_half_plain, vecmat_acc_sparse_half_plain};

}  // namespace

#ifdef TESSARON_ONNX_HALF_X86
namespace {

// Enables the instructions per function, so the rest of the file still compiles for the baseline
// processor. Functions marked with it may run only where has_half_support is true.
#define TESSARON_HALF_TARGET __attribute__((target("avx2,fma,f16c")))

TESSARON_HALF_TARGET inline __m256 load_half8(const uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Folds the upper four lanes onto the lower four, then two onto two, then one onto one.
TESSARON_HALF_TARGET inline float hsum(__m256 v) {
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

// Four rows at a time, so each piece of x loaded serves four rows of weights.
TESSARON_HALF_TARGET void matvec_half(const uint16_t* w, const float* b, const float* x, float* y, size_t rows,
                                      size_t cols) {
  size_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const uint16_t* w0 = w + r * cols;
    const uint16_t* w1 = w0 + cols;
    const uint16_t* w2 = w1 + cols;
    const uint16_t* w3 = w2 + cols;
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= cols; i += 8) {
      const __m256 vx = _mm256_loadu_ps(x + i);
      a0 = _mm256_fmadd_ps(load_half8(w0 + i), vx, a0);
      a1 = _mm256_fmadd_ps(load_half8(w1 + i), vx, a1);
      a2 = _mm256_fmadd_ps(load_half8(w2 + i), vx, a2);
      a3 = _mm256_fmadd_ps(load_half8(w3 + i), vx, a3);
    }
    float s[4] = {hsum(a0), hsum(a1), hsum(a2), hsum(a3)};
    const uint16_t* wr[4] = {w0, w1, w2, w3};
    // i is now the multiple of 8 where the vector loop stopped: with 19 columns it is 16, and
    // columns 16 to 18 are added here one by one.
    for (size_t q = 0; q < 4; ++q) {
      for (size_t j = i; j < cols; ++j) s[q] += from_half(wr[q][j]) * x[j];
      y[r + q] = (b ? b[r + q] : 0.0f) + s[q];
    }
  }
  for (; r < rows; ++r) {
    const uint16_t* wr = w + r * cols;
    __m256 a = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= cols; i += 8) a = _mm256_fmadd_ps(load_half8(wr + i), _mm256_loadu_ps(x + i), a);
    float s = hsum(a);
    for (; i < cols; ++i) s += from_half(wr[i]) * x[i];
    y[r] = (b ? b[r] : 0.0f) + s;
  }
}

// y += a0 * m0 + a1 * m1 + a2 * m2 + a3 * m3 (any of the rows may repeat with a zero factor).
TESSARON_HALF_TARGET void add_rows_half(const uint16_t* const* m, const float* a, float* y, size_t cols) {
  const __m256 v0 = _mm256_set1_ps(a[0]), v1 = _mm256_set1_ps(a[1]), v2 = _mm256_set1_ps(a[2]), v3 = _mm256_set1_ps(a[3]);
  size_t j = 0;
  for (; j + 8 <= cols; j += 8) {
    __m256 acc = _mm256_loadu_ps(y + j);
    acc = _mm256_fmadd_ps(v0, load_half8(m[0] + j), acc);
    acc = _mm256_fmadd_ps(v1, load_half8(m[1] + j), acc);
    acc = _mm256_fmadd_ps(v2, load_half8(m[2] + j), acc);
    acc = _mm256_fmadd_ps(v3, load_half8(m[3] + j), acc);
    _mm256_storeu_ps(y + j, acc);
  }
  for (; j < cols; ++j) {
    y[j] += a[0] * from_half(m[0][j]) + a[1] * from_half(m[1][j]) + a[2] * from_half(m[2][j]) + a[3] * from_half(m[3][j]);
  }
}

TESSARON_HALF_TARGET void vecmat_acc_sparse_half(const float* x, const uint16_t* m, float* y, size_t k, size_t cols) {
  nonzero_rows_in_fours(x, m, k, cols, [&](const uint16_t* const* rows, const float* xs, size_t n) {
    if (n == 4) {
      add_rows_half(rows, xs, y, cols);
      return;
    }
    // Pad the last group with a zero factor on a row already in it.
    const uint16_t* padded[4] = {rows[0], rows[0], rows[0], rows[0]};
    // With n = 1 the same row is read four times and three of the products are zero, provided its
    // weights are finite.
    float factors[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < n; ++i) {
      padded[i] = rows[i];
      factors[i] = xs[i];
    }
    add_rows_half(padded, factors, y, cols);
  });
}

#undef TESSARON_HALF_TARGET

constexpr HalfTable kHalf{matvec_half, vecmat_acc_sparse_half};

bool has_half_support() {
  return simd::has_avx2_fma() && processor_has_f16c();
}

}  // namespace

// F16C is bit 29 of ECX in leaf 1 (asked directly: not every compiler's feature test names it).
bool processor_has_f16c() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
}

// Processor support is looked up once, but isa_name is asked at each call, so a later
// force_portable takes effect at once.
bool half_table_is_fast() {
  static const bool available = has_half_support();
  return available && std::strcmp(isa_name(), "sse") != 0;
}

// Ignores force_portable, unlike half_table, and returns null when the processor cannot run the
// requested version.
const HalfTable* half_table_for(HalfIsa isa) {
  switch (isa) {
    case HalfIsa::Plain:
      return &kHalfPlain;
    case HalfIsa::Avx2:
      return has_half_support() ? &kHalf : nullptr;
  }
  return nullptr;
}

const HalfTable& half_table() { return half_table_is_fast() ? kHalf : kHalfPlain; }

const char* half_isa_name() { return &half_table() == &kHalf ? "avx2+f16c" : "plain"; }

#else

bool processor_has_f16c() { return false; }
bool half_table_is_fast() { return false; }
const HalfTable* half_table_for(HalfIsa isa) { return isa == HalfIsa::Plain ? &kHalfPlain : nullptr; }
const HalfTable& half_table() { return kHalfPlain; }
const char* half_isa_name() { return "plain"; }

#endif

}  // namespace tessaron::onnx::kernels
