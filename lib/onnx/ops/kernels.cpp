#include "lib/onnx/ops/kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define TESSARON_ONNX_X86 1
#endif

namespace tessaron::onnx::kernels {
namespace {

#ifdef TESSARON_ONNX_X86

inline float hsum128(__m128 v) {
  __m128 shuf = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
  __m128 sums = _mm_add_ps(v, shuf);
  shuf = _mm_movehl_ps(shuf, sums);
  sums = _mm_add_ss(sums, shuf);
  return _mm_cvtss_f32(sums);
}

float dot_sse(const float* a, const float* b, size_t n) {
  __m128 acc0 = _mm_setzero_ps();
  __m128 acc1 = _mm_setzero_ps();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
  }
  float sum = hsum128(_mm_add_ps(acc0, acc1));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// exp(x) for four lanes: x = n ln2 + r with |r| <= ln2 / 2, exp(r) by its Taylor series to
// r^7 (relative error below 1e-8 on that interval), and 2^n put into the exponent bits.
// Inputs are clamped to the finite range of f32; the operand order of min and max lets a NaN
// through (they return their second operand when either is NaN), as the library functions do.
inline __m128 exp_sse(__m128 x) {
  x = _mm_min_ps(_mm_set1_ps(88.0f), _mm_max_ps(_mm_set1_ps(-87.0f), x));
  const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504f)));
  const __m128 nf = _mm_cvtepi32_ps(n);
  __m128 r = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
  r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(-2.12194440e-4f)));
  __m128 p = _mm_set1_ps(1.0f / 5040.0f);
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 720.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 120.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 24.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 6.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.5f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f));
  const __m128i bits = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23);
  return _mm_mul_ps(p, _mm_castsi128_ps(bits));
}

void sigmoid_sse(const float* x, float* y, size_t n) {
  const __m128 one = _mm_set1_ps(1.0f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 e = exp_sse(_mm_sub_ps(_mm_setzero_ps(), _mm_loadu_ps(x + i)));
    _mm_storeu_ps(y + i, _mm_div_ps(one, _mm_add_ps(one, e)));
  }
  for (; i < n; ++i) y[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

// tanh(|x|) = (1 - e) / (1 + e) with e = exp(-2|x|); below |x| = 1/16 that loses digits to
// cancellation, so there the odd series to x^7 is used (error below 1e-12).
void tanh_sse(const float* x, float* y, size_t n) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 sign_mask = _mm_set1_ps(-0.0f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    const __m128 a = _mm_andnot_ps(sign_mask, v);
    const __m128 e = exp_sse(_mm_mul_ps(a, _mm_set1_ps(-2.0f)));
    const __m128 big = _mm_div_ps(_mm_sub_ps(one, e), _mm_add_ps(one, e));
    const __m128 a2 = _mm_mul_ps(a, a);
    __m128 s = _mm_set1_ps(-17.0f / 315.0f);
    s = _mm_add_ps(_mm_mul_ps(s, a2), _mm_set1_ps(2.0f / 15.0f));
    s = _mm_add_ps(_mm_mul_ps(s, a2), _mm_set1_ps(-1.0f / 3.0f));
    const __m128 small = _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(s, a2), a));
    const __m128 use_small = _mm_cmplt_ps(a, _mm_set1_ps(0.0625f));
    const __m128 t = _mm_or_ps(_mm_and_ps(use_small, small), _mm_andnot_ps(use_small, big));
    _mm_storeu_ps(y + i, _mm_or_ps(t, _mm_and_ps(sign_mask, v)));
  }
  for (; i < n; ++i) y[i] = std::tanh(x[i]);
}

// Four dot products finished from column i on, where the vector loop stopped, plus the bias
// b[0..3] (none when b is null), written to y[0..3]. Shared by the kernels of every width.
inline void finish_four_rows(const float* w0, const float* w1, const float* w2, const float* w3, const float* x,
                             size_t i, size_t cols, float s0, float s1, float s2, float s3, const float* b,
                             float* y) {
  for (; i < cols; ++i) {
    s0 += w0[i] * x[i];
    s1 += w1[i] * x[i];
    s2 += w2[i] * x[i];
    s3 += w3[i] * x[i];
  }
  y[0] = (b ? b[0] : 0.0f) + s0;
  y[1] = (b ? b[1] : 0.0f) + s1;
  y[2] = (b ? b[2] : 0.0f) + s2;
  y[3] = (b ? b[3] : 0.0f) + s3;
}

// Four rows at a time, as in the AVX2 version, so each load of x serves four rows.
void matvec_sse(const float* w, const float* b, const float* x, float* y, size_t rows, size_t cols) {
  size_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const float* w0 = w + r * cols;
    const float* w1 = w0 + cols;
    const float* w2 = w1 + cols;
    const float* w3 = w2 + cols;
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    size_t i = 0;
    for (; i + 4 <= cols; i += 4) {
      const __m128 vx = _mm_loadu_ps(x + i);
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(w0 + i), vx));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(w1 + i), vx));
      a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(w2 + i), vx));
      a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(w3 + i), vx));
    }
    float s0 = hsum128(a0), s1 = hsum128(a1), s2 = hsum128(a2), s3 = hsum128(a3);
    finish_four_rows(w0, w1, w2, w3, x, i, cols, s0, s1, s2, s3, b ? b + r : nullptr, y + r);
  }
  for (; r < rows; ++r) y[r] = (b ? b[r] : 0.0f) + dot_sse(w + r * cols, x, cols);
}

void axpy_sse(float a, const float* x, float* y, size_t n) {
  const __m128 va = _mm_set1_ps(a);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_ps(y + i, _mm_add_ps(_mm_loadu_ps(y + i), _mm_mul_ps(va, _mm_loadu_ps(x + i))));
  }
  for (; i < n; ++i) y[i] += a * x[i];
}

// Four rows of y and eight columns at a time in registers.
void gemm_sse(const float* w, const float* b, const float* x, float* y, size_t rows, size_t k_dim, size_t cols,
              size_t y_stride) {
  size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    const float* wr[4] = {w + i * k_dim, w + (i + 1) * k_dim, w + (i + 2) * k_dim, w + (i + 3) * k_dim};
    float* yr[4] = {y + i * y_stride, y + (i + 1) * y_stride, y + (i + 2) * y_stride, y + (i + 3) * y_stride};
    size_t j = 0;
    for (; j + 8 <= cols; j += 8) {
      __m128 c[4][2];
      for (int q = 0; q < 4; ++q) c[q][0] = c[q][1] = _mm_set1_ps(b ? b[i + static_cast<size_t>(q)] : 0.0f);
      for (size_t k = 0; k < k_dim; ++k) {
        const __m128 x0 = _mm_loadu_ps(x + k * cols + j);
        const __m128 x1 = _mm_loadu_ps(x + k * cols + j + 4);
        for (int q = 0; q < 4; ++q) {
          const __m128 v = _mm_set1_ps(wr[q][k]);
          c[q][0] = _mm_add_ps(c[q][0], _mm_mul_ps(v, x0));
          c[q][1] = _mm_add_ps(c[q][1], _mm_mul_ps(v, x1));
        }
      }
      for (int q = 0; q < 4; ++q) {
        _mm_storeu_ps(yr[q] + j, c[q][0]);
        _mm_storeu_ps(yr[q] + j + 4, c[q][1]);
      }
    }
    for (; j < cols; ++j) {
      for (int q = 0; q < 4; ++q) {
        float s = b ? b[i + static_cast<size_t>(q)] : 0.0f;
        for (size_t k = 0; k < k_dim; ++k) s += wr[q][k] * x[k * cols + j];
        yr[q][j] = s;
      }
    }
  }
  for (; i < rows; ++i) {
    float* yi = y + i * y_stride;
    std::fill_n(yi, cols, b ? b[i] : 0.0f);
    for (size_t k = 0; k < k_dim; ++k) axpy_sse(w[i * k_dim + k], x + k * cols, yi, cols);
  }
}

void vecmat_acc_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  for (size_t r = 0; r < k; ++r) {
    axpy_sse(x[r], m + r * cols, y, cols);
  }
}

void vecmat_acc_sparse_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  for (size_t r = 0; r < k; ++r) {
    if (x[r] != 0.0f) axpy_sse(x[r], m + r * cols, y, cols);
  }
}

__attribute__((target("avx2,fma"))) inline float hsum256(__m256 v) {
  return hsum128(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

// Four rows at a time so that every load of x serves four products.
__attribute__((target("avx2,fma"))) void matvec_avx2(const float* w, const float* b, const float* x, float* y,
                                                       size_t rows, size_t cols) {
  size_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const float* w0 = w + r * cols;
    const float* w1 = w0 + cols;
    const float* w2 = w1 + cols;
    const float* w3 = w2 + cols;
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= cols; i += 8) {
      const __m256 vx = _mm256_loadu_ps(x + i);
      a0 = _mm256_fmadd_ps(_mm256_loadu_ps(w0 + i), vx, a0);
      a1 = _mm256_fmadd_ps(_mm256_loadu_ps(w1 + i), vx, a1);
      a2 = _mm256_fmadd_ps(_mm256_loadu_ps(w2 + i), vx, a2);
      a3 = _mm256_fmadd_ps(_mm256_loadu_ps(w3 + i), vx, a3);
    }
    float s0 = hsum256(a0), s1 = hsum256(a1), s2 = hsum256(a2), s3 = hsum256(a3);
    finish_four_rows(w0, w1, w2, w3, x, i, cols, s0, s1, s2, s3, b ? b + r : nullptr, y + r);
  }
  for (; r < rows; ++r) {
    const float* wr = w + r * cols;
    __m256 a = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= cols; i += 8) a = _mm256_fmadd_ps(_mm256_loadu_ps(wr + i), _mm256_loadu_ps(x + i), a);
    float s = hsum256(a);
    for (; i < cols; ++i) s += wr[i] * x[i];
    y[r] = (b ? b[r] : 0.0f) + s;
  }
}

__attribute__((target("avx2,fma"))) void axpy_avx2(float a, const float* x, float* y, size_t n) {
  const __m256 va = _mm256_set1_ps(a);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
  }
  for (; i < n; ++i) y[i] += a * x[i];
}

// Keeps a block of y in registers while k rows of m stream past it.
__attribute__((target("avx2,fma"))) void vecmat_acc_avx2(const float* x, const float* m, float* y, size_t k,
                                                           size_t cols) {
  size_t j = 0;
  for (; j + 32 <= cols; j += 32) {
    __m256 y0 = _mm256_loadu_ps(y + j), y1 = _mm256_loadu_ps(y + j + 8);
    __m256 y2 = _mm256_loadu_ps(y + j + 16), y3 = _mm256_loadu_ps(y + j + 24);
    for (size_t r = 0; r < k; ++r) {
      const __m256 vx = _mm256_set1_ps(x[r]);
      const float* row = m + r * cols + j;
      y0 = _mm256_fmadd_ps(vx, _mm256_loadu_ps(row), y0);
      y1 = _mm256_fmadd_ps(vx, _mm256_loadu_ps(row + 8), y1);
      y2 = _mm256_fmadd_ps(vx, _mm256_loadu_ps(row + 16), y2);
      y3 = _mm256_fmadd_ps(vx, _mm256_loadu_ps(row + 24), y3);
    }
    _mm256_storeu_ps(y + j, y0);
    _mm256_storeu_ps(y + j + 8, y1);
    _mm256_storeu_ps(y + j + 16, y2);
    _mm256_storeu_ps(y + j + 24, y3);
  }
  for (; j + 8 <= cols; j += 8) {
    __m256 y0 = _mm256_loadu_ps(y + j);
    for (size_t r = 0; r < k; ++r) y0 = _mm256_fmadd_ps(_mm256_set1_ps(x[r]), _mm256_loadu_ps(m + r * cols + j), y0);
    _mm256_storeu_ps(y + j, y0);
  }
  for (; j < cols; ++j) {
    float s = y[j];
    for (size_t r = 0; r < k; ++r) s += x[r] * m[r * cols + j];
    y[j] = s;
  }
}

__attribute__((target("avx2,fma"))) void add_four_rows(const float* const* rows, const float* xs, float* y, size_t cols) {
  const __m256 a0 = _mm256_set1_ps(xs[0]), a1 = _mm256_set1_ps(xs[1]);
  const __m256 a2 = _mm256_set1_ps(xs[2]), a3 = _mm256_set1_ps(xs[3]);
  size_t j = 0;
  for (; j + 8 <= cols; j += 8) {
    __m256 acc = _mm256_loadu_ps(y + j);
    acc = _mm256_fmadd_ps(a0, _mm256_loadu_ps(rows[0] + j), acc);
    acc = _mm256_fmadd_ps(a1, _mm256_loadu_ps(rows[1] + j), acc);
    acc = _mm256_fmadd_ps(a2, _mm256_loadu_ps(rows[2] + j), acc);
    acc = _mm256_fmadd_ps(a3, _mm256_loadu_ps(rows[3] + j), acc);
    _mm256_storeu_ps(y + j, acc);
  }
  for (; j < cols; ++j) y[j] += xs[0] * rows[0][j] + xs[1] * rows[1][j] + xs[2] * rows[2][j] + xs[3] * rows[3][j];
}

// Nonzero rows are gathered four at a time so that each pass over y serves four rows of m,
// and m is read front to back, which is what the prefetcher streams best.
__attribute__((target("avx2,fma"))) void vecmat_acc_sparse_avx2(const float* x, const float* m, float* y, size_t k,
                                                                  size_t cols) {
  const float* rows[4];
  float xs[4];
  size_t count = 0;
  for (size_t r = 0; r < k; ++r) {
    if (x[r] == 0.0f) continue;
    rows[count] = m + r * cols;
    xs[count] = x[r];
    if (++count == 4) {
      add_four_rows(rows, xs, y, cols);
      count = 0;
    }
  }
  for (size_t i = 0; i < count; ++i) axpy_avx2(xs[i], rows[i], y, cols);
}

// Four rows of y and sixteen columns at a time, so each loaded piece of x serves four rows.
__attribute__((target("avx2,fma"))) void gemm_avx2(const float* w, const float* b, const float* x, float* y, size_t rows,
                                                     size_t k_dim, size_t cols, size_t y_stride) {
  size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    const float* w0 = w + i * k_dim;
    const float* w1 = w0 + k_dim;
    const float* w2 = w1 + k_dim;
    const float* w3 = w2 + k_dim;
    float* y0 = y + i * y_stride;
    const float bias[4] = {b ? b[i] : 0.0f, b ? b[i + 1] : 0.0f, b ? b[i + 2] : 0.0f, b ? b[i + 3] : 0.0f};
    size_t j = 0;
    for (; j + 16 <= cols; j += 16) {
      __m256 c00 = _mm256_set1_ps(bias[0]), c01 = c00, c10 = _mm256_set1_ps(bias[1]), c11 = c10;
      __m256 c20 = _mm256_set1_ps(bias[2]), c21 = c20, c30 = _mm256_set1_ps(bias[3]), c31 = c30;
      for (size_t k = 0; k < k_dim; ++k) {
        const __m256 x0 = _mm256_loadu_ps(x + k * cols + j);
        const __m256 x1 = _mm256_loadu_ps(x + k * cols + j + 8);
        __m256 v = _mm256_set1_ps(w0[k]);
        c00 = _mm256_fmadd_ps(v, x0, c00);
        c01 = _mm256_fmadd_ps(v, x1, c01);
        v = _mm256_set1_ps(w1[k]);
        c10 = _mm256_fmadd_ps(v, x0, c10);
        c11 = _mm256_fmadd_ps(v, x1, c11);
        v = _mm256_set1_ps(w2[k]);
        c20 = _mm256_fmadd_ps(v, x0, c20);
        c21 = _mm256_fmadd_ps(v, x1, c21);
        v = _mm256_set1_ps(w3[k]);
        c30 = _mm256_fmadd_ps(v, x0, c30);
        c31 = _mm256_fmadd_ps(v, x1, c31);
      }
      _mm256_storeu_ps(y0 + j, c00);
      _mm256_storeu_ps(y0 + j + 8, c01);
      _mm256_storeu_ps(y0 + y_stride + j, c10);
      _mm256_storeu_ps(y0 + y_stride + j + 8, c11);
      _mm256_storeu_ps(y0 + 2 * y_stride + j, c20);
      _mm256_storeu_ps(y0 + 2 * y_stride + j + 8, c21);
      _mm256_storeu_ps(y0 + 3 * y_stride + j, c30);
      _mm256_storeu_ps(y0 + 3 * y_stride + j + 8, c31);
    }
    for (; j + 8 <= cols; j += 8) {
      __m256 c0 = _mm256_set1_ps(bias[0]), c1 = _mm256_set1_ps(bias[1]), c2 = _mm256_set1_ps(bias[2]), c3 = _mm256_set1_ps(bias[3]);
      for (size_t k = 0; k < k_dim; ++k) {
        const __m256 x0 = _mm256_loadu_ps(x + k * cols + j);
        c0 = _mm256_fmadd_ps(_mm256_set1_ps(w0[k]), x0, c0);
        c1 = _mm256_fmadd_ps(_mm256_set1_ps(w1[k]), x0, c1);
        c2 = _mm256_fmadd_ps(_mm256_set1_ps(w2[k]), x0, c2);
        c3 = _mm256_fmadd_ps(_mm256_set1_ps(w3[k]), x0, c3);
      }
      _mm256_storeu_ps(y0 + j, c0);
      _mm256_storeu_ps(y0 + y_stride + j, c1);
      _mm256_storeu_ps(y0 + 2 * y_stride + j, c2);
      _mm256_storeu_ps(y0 + 3 * y_stride + j, c3);
    }
    for (; j < cols; ++j) {
      float s0 = bias[0], s1 = bias[1], s2 = bias[2], s3 = bias[3];
      for (size_t k = 0; k < k_dim; ++k) {
        const float xv = x[k * cols + j];
        s0 += w0[k] * xv;
        s1 += w1[k] * xv;
        s2 += w2[k] * xv;
        s3 += w3[k] * xv;
      }
      y0[j] = s0;
      y0[y_stride + j] = s1;
      y0[2 * y_stride + j] = s2;
      y0[3 * y_stride + j] = s3;
    }
  }
  for (; i < rows; ++i) {
    float* yi = y + i * y_stride;
    std::fill_n(yi, cols, b ? b[i] : 0.0f);
    vecmat_acc_avx2(w + i * k_dim, x, yi, k_dim, cols);
  }
}

__attribute__((target("avx2,fma"))) inline __m256 exp_avx2(__m256 x) {
  x = _mm256_min_ps(_mm256_set1_ps(88.0f), _mm256_max_ps(_mm256_set1_ps(-87.0f), x));
  const __m256i n = _mm256_cvtps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504f)));
  const __m256 nf = _mm256_cvtepi32_ps(n);
  __m256 r = _mm256_fnmadd_ps(nf, _mm256_set1_ps(0.693359375f), x);
  r = _mm256_fnmadd_ps(nf, _mm256_set1_ps(-2.12194440e-4f), r);
  __m256 p = _mm256_set1_ps(1.0f / 5040.0f);
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 720.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
  const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

__attribute__((target("avx2,fma"))) void sigmoid_avx2(const float* x, float* y, size_t n) {
  const __m256 one = _mm256_set1_ps(1.0f);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 e = exp_avx2(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_loadu_ps(x + i)));
    _mm256_storeu_ps(y + i, _mm256_div_ps(one, _mm256_add_ps(one, e)));
  }
  sigmoid_sse(x + i, y + i, n - i);
}

__attribute__((target("avx2,fma"))) void tanh_avx2(const float* x, float* y, size_t n) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 sign_mask = _mm256_set1_ps(-0.0f);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    const __m256 a = _mm256_andnot_ps(sign_mask, v);
    const __m256 e = exp_avx2(_mm256_mul_ps(a, _mm256_set1_ps(-2.0f)));
    const __m256 big = _mm256_div_ps(_mm256_sub_ps(one, e), _mm256_add_ps(one, e));
    const __m256 a2 = _mm256_mul_ps(a, a);
    __m256 s = _mm256_set1_ps(-17.0f / 315.0f);
    s = _mm256_fmadd_ps(s, a2, _mm256_set1_ps(2.0f / 15.0f));
    s = _mm256_fmadd_ps(s, a2, _mm256_set1_ps(-1.0f / 3.0f));
    const __m256 small = _mm256_fmadd_ps(_mm256_mul_ps(s, a2), a, a);
    const __m256 t = _mm256_blendv_ps(big, small, _mm256_cmp_ps(a, _mm256_set1_ps(0.0625f), _CMP_LT_OQ));
    _mm256_storeu_ps(y + i, _mm256_or_ps(t, _mm256_and_ps(sign_mask, v)));
  }
  tanh_sse(x + i, y + i, n - i);
}

bool has_avx2_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

constexpr Table kPortable{matvec_sse, vecmat_acc_sse, axpy_sse, vecmat_acc_sparse_sse, gemm_sse, sigmoid_sse, tanh_sse};
constexpr Table kAvx2{matvec_avx2, vecmat_acc_avx2, axpy_avx2, vecmat_acc_sparse_avx2, gemm_avx2, sigmoid_avx2, tanh_avx2};

#else

void matvec_plain(const float* w, const float* b, const float* x, float* y, size_t rows, size_t cols) {
  for (size_t r = 0; r < rows; ++r) {
    float s = b ? b[r] : 0.0f;
    for (size_t i = 0; i < cols; ++i) s += w[r * cols + i] * x[i];
    y[r] = s;
  }
}
void axpy_plain(float a, const float* x, float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] += a * x[i];
}
void vecmat_acc_plain(const float* x, const float* m, float* y, size_t k, size_t cols) {
  for (size_t r = 0; r < k; ++r) axpy_plain(x[r], m + r * cols, y, cols);
}
void gemm_plain(const float* w, const float* b, const float* x, float* y, size_t rows, size_t k_dim, size_t cols, size_t y_stride) {
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < cols; ++j) y[i * y_stride + j] = b ? b[i] : 0.0f;
    vecmat_acc_plain(w + i * k_dim, x, y + i * y_stride, k_dim, cols);
  }
}
void sigmoid_plain(const float* x, float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = 1.0f / (1.0f + std::exp(-x[i]));
}
void tanh_plain(const float* x, float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = std::tanh(x[i]);
}
bool has_avx2_fma() { return false; }
constexpr Table kPortable{matvec_plain, vecmat_acc_plain, axpy_plain, vecmat_acc_plain, gemm_plain, sigmoid_plain, tanh_plain};
constexpr Table kAvx2 = kPortable;

#endif

std::atomic<bool> g_force_portable{false};

bool avx2_available() {
  static const bool available = has_avx2_fma();
  return available;
}

}  // namespace

const Table& table() {
  if (!g_force_portable.load(std::memory_order_relaxed) && avx2_available()) return kAvx2;
  return kPortable;
}

const char* isa_name() { return &table() == &kAvx2 && avx2_available() ? "avx2+fma" : "sse"; }

void force_portable(bool on) { g_force_portable.store(on, std::memory_order_relaxed); }

}  // namespace tessaron::onnx::kernels
