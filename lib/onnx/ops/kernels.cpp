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

// One block of gemm: R rows of y (R <= 6) and eight columns from x on, accumulated in 2R
// registers while k_dim rows of x stream past. w points at the first row's weights, b at its
// bias (or is null).
template <int R>
inline void gemm_block8_sse(const float* w, const float* b, const float* x, float* y, size_t k_dim, size_t cols,
                            size_t y_stride) {
  __m128 lo[R], hi[R];
  for (int q = 0; q < R; ++q) lo[q] = hi[q] = _mm_set1_ps(b ? b[q] : 0.0f);
  for (size_t k = 0; k < k_dim; ++k, x += cols) {
    const __m128 x0 = _mm_loadu_ps(x);
    const __m128 x1 = _mm_loadu_ps(x + 4);
    for (int q = 0; q < R; ++q) {
      const __m128 v = _mm_set1_ps(w[static_cast<size_t>(q) * k_dim + k]);
      lo[q] = _mm_add_ps(lo[q], _mm_mul_ps(v, x0));
      hi[q] = _mm_add_ps(hi[q], _mm_mul_ps(v, x1));
    }
  }
  for (int q = 0; q < R; ++q) {
    _mm_storeu_ps(y + static_cast<size_t>(q) * y_stride, lo[q]);
    _mm_storeu_ps(y + static_cast<size_t>(q) * y_stride + 4, hi[q]);
  }
}

// R rows and the last n < 8 columns, one column at a time.
template <int R>
inline void gemm_tail_plain(const float* w, const float* b, const float* x, float* y, size_t k_dim, size_t cols,
                            size_t y_stride, size_t n) {
  for (size_t j = 0; j < n; ++j) {
    for (int q = 0; q < R; ++q) {
      const float* wq = w + static_cast<size_t>(q) * k_dim;
      float s = b ? b[q] : 0.0f;
      for (size_t k = 0; k < k_dim; ++k) s += wq[k] * x[k * cols + j];
      y[static_cast<size_t>(q) * y_stride + j] = s;
    }
  }
}

// Kept out of line so that each row count gets registers of its own.
template <int R>
__attribute__((noinline)) void gemm_rows_sse(const float* w, const float* b, const float* x, float* y, size_t k_dim, size_t cols,
                   size_t y_stride) {
  size_t j = 0;
  for (; j + 8 <= cols; j += 8) gemm_block8_sse<R>(w, b, x + j, y + j, k_dim, cols, y_stride);
  gemm_tail_plain<R>(w, b, x + j, y + j, k_dim, cols, y_stride, cols - j);
}

// Calls rows_fn<R> for blocks of six rows of y and one last block of the rows left over.
template <template <int> class Rows>
inline void gemm_by_row_blocks(const float* w, const float* b, const float* x, float* y, size_t rows, size_t k_dim,
                               size_t cols, size_t y_stride) {
  size_t i = 0;
  for (; i + 6 <= rows; i += 6) Rows<6>::run(w + i * k_dim, b ? b + i : nullptr, x, y + i * y_stride, k_dim, cols, y_stride);
  const float* wi = w + i * k_dim;
  const float* bi = b ? b + i : nullptr;
  float* yi = y + i * y_stride;
  switch (rows - i) {
    case 5: Rows<5>::run(wi, bi, x, yi, k_dim, cols, y_stride); break;
    case 4: Rows<4>::run(wi, bi, x, yi, k_dim, cols, y_stride); break;
    case 3: Rows<3>::run(wi, bi, x, yi, k_dim, cols, y_stride); break;
    case 2: Rows<2>::run(wi, bi, x, yi, k_dim, cols, y_stride); break;
    case 1: Rows<1>::run(wi, bi, x, yi, k_dim, cols, y_stride); break;
    default: break;
  }
}

template <int R>
struct GemmRowsSse {
  static void run(const float* w, const float* b, const float* x, float* y, size_t k_dim, size_t cols, size_t y_stride) {
    gemm_rows_sse<R>(w, b, x, y, k_dim, cols, y_stride);
  }
};

void gemm_sse(const float* w, const float* b, const float* x, float* y, size_t rows, size_t k_dim, size_t cols,
              size_t y_stride) {
  gemm_by_row_blocks<GemmRowsSse>(w, b, x, y, rows, k_dim, cols, y_stride);
}

// Where a channel's sums start: its row of y, or its bias.
inline float taps_start(const TapsArgs& a, size_t c) { return a.bias ? a.bias[c * a.bias_stride] : 0.0f; }

// Per channel, sixteen columns per pass over the taps, then four, then one.
void taps_sse(const TapsArgs& a) {
  for (size_t c = 0; c < a.channels; ++c) {
    const float* x = a.x + c * a.x_stride;
    const float* w = a.w + c * a.w_stride;
    float* y = a.y + c * a.y_stride;
    const float start = taps_start(a, c);
    const __m128 vs = _mm_set1_ps(start);
    size_t i = 0;
    for (; i + 16 <= a.n; i += 16) {
      __m128 a0 = a.accumulate ? _mm_loadu_ps(y + i) : vs, a1 = a.accumulate ? _mm_loadu_ps(y + i + 4) : vs;
      __m128 a2 = a.accumulate ? _mm_loadu_ps(y + i + 8) : vs, a3 = a.accumulate ? _mm_loadu_ps(y + i + 12) : vs;
      for (size_t t = 0; t < a.count; ++t) {
        const __m128 v = _mm_set1_ps(w[a.weight[t]]);
        const float* s = x + a.offset[t] + i;
        a0 = _mm_add_ps(a0, _mm_mul_ps(v, _mm_loadu_ps(s)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(v, _mm_loadu_ps(s + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(v, _mm_loadu_ps(s + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(v, _mm_loadu_ps(s + 12)));
      }
      _mm_storeu_ps(y + i, a0);
      _mm_storeu_ps(y + i + 4, a1);
      _mm_storeu_ps(y + i + 8, a2);
      _mm_storeu_ps(y + i + 12, a3);
    }
    for (; i + 4 <= a.n; i += 4) {
      __m128 acc = a.accumulate ? _mm_loadu_ps(y + i) : vs;
      for (size_t t = 0; t < a.count; ++t) {
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[a.weight[t]]), _mm_loadu_ps(x + a.offset[t] + i)));
      }
      _mm_storeu_ps(y + i, acc);
    }
    for (; i < a.n; ++i) {
      float sum = a.accumulate ? y[i] : start;
      for (size_t t = 0; t < a.count; ++t) sum += w[a.weight[t]] * x[a.offset[t] + i];
      y[i] = sum;
    }
  }
}

// Columns [j, j + 4V) of y += x m, kept in registers for all k rows: 2V accumulators, the
// rows alternating between two partial sums so that consecutive additions do not wait for
// each other.
// (The loops over v are unrolled in full so that the accumulators stay in registers.)
template <int V>
__attribute__((noinline)) void vecmat_narrow_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  __m128 a[V], b[V];
#pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
    a[v] = _mm_loadu_ps(y + 4 * v);
    b[v] = _mm_setzero_ps();
  }
  size_t r = 0;
  for (; r + 2 <= k; r += 2) {
    const float* r0 = m + r * cols;
    const float* r1 = r0 + cols;
    const __m128 x0 = _mm_set1_ps(x[r]), x1 = _mm_set1_ps(x[r + 1]);
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
      a[v] = _mm_add_ps(a[v], _mm_mul_ps(x0, _mm_loadu_ps(r0 + 4 * v)));
      b[v] = _mm_add_ps(b[v], _mm_mul_ps(x1, _mm_loadu_ps(r1 + 4 * v)));
    }
  }
  if (r < k) {
    const __m128 x0 = _mm_set1_ps(x[r]);
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) a[v] = _mm_add_ps(a[v], _mm_mul_ps(x0, _mm_loadu_ps(m + r * cols + 4 * v)));
  }
#pragma GCC unroll 8
  for (int v = 0; v < V; ++v) _mm_storeu_ps(y + 4 * v, _mm_add_ps(a[v], b[v]));
}

// As vecmat_narrow_sse, but rows whose x is zero are skipped: the others are taken two at a
// time. With the weights coming from far caches, not reading a row saves more than the branch
// costs.
template <int V>
__attribute__((noinline)) void vecmat_narrow_sparse_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  __m128 a[V], b[V];
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
    a[v] = _mm_loadu_ps(y + 4 * v);
    b[v] = _mm_setzero_ps();
  }
  const float* held = nullptr;
  float held_x = 0.0f;
  for (size_t r = 0; r < k; ++r) {
    if (x[r] == 0.0f) continue;
    if (!held) {
      held = m + r * cols;
      held_x = x[r];
      continue;
    }
    const float* r1 = m + r * cols;
    const __m128 x0 = _mm_set1_ps(held_x), x1 = _mm_set1_ps(x[r]);
    #pragma GCC unroll 8
    for (int v = 0; v < V; ++v) {
      a[v] = _mm_add_ps(a[v], _mm_mul_ps(x0, _mm_loadu_ps(held + 4 * v)));
      b[v] = _mm_add_ps(b[v], _mm_mul_ps(x1, _mm_loadu_ps(r1 + 4 * v)));
    }
    held = nullptr;
  }
  if (held) {
    const __m128 x0 = _mm_set1_ps(held_x);
    #pragma GCC unroll 8
    for (int v = 0; v < V; ++v) a[v] = _mm_add_ps(a[v], _mm_mul_ps(x0, _mm_loadu_ps(held + 4 * v)));
  }
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) _mm_storeu_ps(y + 4 * v, _mm_add_ps(a[v], b[v]));
}

// The columns from j on (fewer than 32) of y += x m: sixteen at a time in registers, then the
// last three or fewer one by one; with Sparse, rows whose x is zero are skipped.
template <bool Sparse>
void vecmat_rest_sse(const float* x, const float* m, float* y, size_t k, size_t cols, size_t j) {
  for (; j + 16 <= cols; j += 16) Sparse ? vecmat_narrow_sparse_sse<4>(x, m + j, y + j, k, cols) : vecmat_narrow_sse<4>(x, m + j, y + j, k, cols);
  switch ((cols - j) / 4) {
    case 3: Sparse ? vecmat_narrow_sparse_sse<3>(x, m + j, y + j, k, cols) : vecmat_narrow_sse<3>(x, m + j, y + j, k, cols); break;
    case 2: Sparse ? vecmat_narrow_sparse_sse<2>(x, m + j, y + j, k, cols) : vecmat_narrow_sse<2>(x, m + j, y + j, k, cols); break;
    case 1: Sparse ? vecmat_narrow_sparse_sse<1>(x, m + j, y + j, k, cols) : vecmat_narrow_sse<1>(x, m + j, y + j, k, cols); break;
    default: break;
  }
  j += (cols - j) / 4 * 4;
  for (; j < cols; ++j) {
    float s = y[j];
    for (size_t r = 0; r < k; ++r) {
      if (!Sparse || x[r] != 0.0f) s += x[r] * m[r * cols + j];
    }
    y[j] = s;
  }
}

// Whole rows through axpy for the first multiple of 32 columns (what the wide recurrent
// layers use), the rest in registers.
void vecmat_acc_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  const size_t wide = cols / 32 * 32;
  if (wide > 0) {
    for (size_t r = 0; r < k; ++r) axpy_sse(x[r], m + r * cols, y, wide);
  }
  if (wide < cols) vecmat_rest_sse<false>(x, m, y, k, cols, wide);
}

void vecmat_acc_sparse_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  const size_t wide = cols / 32 * 32;
  if (wide > 0) {
    for (size_t r = 0; r < k; ++r) {
      if (x[r] != 0.0f) axpy_sse(x[r], m + r * cols, y, wide);
    }
  }
  if (wide < cols) vecmat_rest_sse<true>(x, m, y, k, cols, wide);
}

// Four by four blocks through registers, the edges one element at a time. SSE serves both
// tables: the shuffles, not the width, are what this costs.
void transpose_sse(const float* x, float* y, size_t rows, size_t cols) {
  size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    size_t j = 0;
    for (; j + 4 <= cols; j += 4) {
      __m128 r0 = _mm_loadu_ps(x + i * cols + j), r1 = _mm_loadu_ps(x + (i + 1) * cols + j);
      __m128 r2 = _mm_loadu_ps(x + (i + 2) * cols + j), r3 = _mm_loadu_ps(x + (i + 3) * cols + j);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(y + j * rows + i, r0);
      _mm_storeu_ps(y + (j + 1) * rows + i, r1);
      _mm_storeu_ps(y + (j + 2) * rows + i, r2);
      _mm_storeu_ps(y + (j + 3) * rows + i, r3);
    }
    for (; j < cols; ++j) {
      for (size_t q = i; q < i + 4; ++q) y[j * rows + q] = x[q * cols + j];
    }
  }
  for (; i < rows; ++i) {
    for (size_t j = 0; j < cols; ++j) y[j * rows + i] = x[i * cols + j];
  }
}

#define TESSARON_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Lanes below n (n <= 8) set.
TESSARON_AVX2_INLINE __m256i first_lanes(size_t n) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), lane);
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

// Columns [0, 8V) of y += x m (the last vector only the lanes of mask), kept in registers
// for all k rows: V accumulators per partial sum, P partial sums taking the rows in turn so
// that consecutive additions do not wait for each other.
template <int V, int P>
__attribute__((target("avx2,fma"), noinline)) void vecmat_narrow_avx2(const float* x, const float* m, float* y, size_t k,
                                                                        size_t cols, __m256i mask) {
  // Partial sum p of vector v is acc[p * V + v]. The loops over p and v are unrolled in full,
  // which is what lets the compiler keep the array in registers.
  __m256 acc[P * V];
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) acc[v] = v + 1 < V ? _mm256_loadu_ps(y + 8 * v) : _mm256_maskload_ps(y + 8 * v, mask);
  #pragma GCC unroll 8
  for (int i = V; i < P * V; ++i) acc[i] = _mm256_setzero_ps();
  size_t r = 0;
  for (; r + P <= k; r += P) {
    #pragma GCC unroll 8
    for (int p = 0; p < P; ++p) {
      const float* row = m + (r + static_cast<size_t>(p)) * cols;
      const __m256 xv = _mm256_broadcast_ss(x + r + p);
      #pragma GCC unroll 8
      for (int v = 0; v < V; ++v) {
        const __m256 mv = v + 1 < V ? _mm256_loadu_ps(row + 8 * v) : _mm256_maskload_ps(row + 8 * v, mask);
        acc[p * V + v] = _mm256_fmadd_ps(xv, mv, acc[p * V + v]);
      }
    }
  }
  for (; r < k; ++r) {
    const float* row = m + r * cols;
    const __m256 xv = _mm256_broadcast_ss(x + r);
    #pragma GCC unroll 8
    for (int v = 0; v < V; ++v) {
      const __m256 mv = v + 1 < V ? _mm256_loadu_ps(row + 8 * v) : _mm256_maskload_ps(row + 8 * v, mask);
      acc[v] = _mm256_fmadd_ps(xv, mv, acc[v]);
    }
  }
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
    __m256 sum = acc[v];
    #pragma GCC unroll 8
    for (int p = 1; p < P; ++p) sum = _mm256_add_ps(sum, acc[p * V + v]);
    if (v + 1 < V) _mm256_storeu_ps(y + 8 * v, sum);
    else _mm256_maskstore_ps(y + 8 * v, mask, sum);
  }
}

// As vecmat_narrow_avx2, but rows whose x is zero are skipped: the others are collected P at
// a time. With the weights coming from far caches, not reading a row saves more than the
// branch costs.
template <int V, int P>
__attribute__((target("avx2,fma"), noinline)) void vecmat_narrow_sparse_avx2(const float* x, const float* m, float* y, size_t k,
                                                                               size_t cols, __m256i mask) {
  __m256 acc[P * V];
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) acc[v] = v + 1 < V ? _mm256_loadu_ps(y + 8 * v) : _mm256_maskload_ps(y + 8 * v, mask);
  #pragma GCC unroll 8
  for (int i = V; i < P * V; ++i) acc[i] = _mm256_setzero_ps();
  const float* rows[P];
  float xs[P];
  int pending = 0;
  for (size_t r = 0; r < k; ++r) {
    if (x[r] == 0.0f) continue;
    rows[pending] = m + r * cols;
    xs[pending] = x[r];
    if (++pending < P) continue;
    pending = 0;
    #pragma GCC unroll 8
    for (int p = 0; p < P; ++p) {
      const __m256 xv = _mm256_set1_ps(xs[p]);
      #pragma GCC unroll 8
      for (int v = 0; v < V; ++v) {
        const __m256 mv = v + 1 < V ? _mm256_loadu_ps(rows[p] + 8 * v) : _mm256_maskload_ps(rows[p] + 8 * v, mask);
        acc[p * V + v] = _mm256_fmadd_ps(xv, mv, acc[p * V + v]);
      }
    }
  }
  for (int i = 0; i < pending; ++i) {
    const __m256 xv = _mm256_set1_ps(xs[i]);
    #pragma GCC unroll 8
    for (int v = 0; v < V; ++v) {
      const __m256 mv = v + 1 < V ? _mm256_loadu_ps(rows[i] + 8 * v) : _mm256_maskload_ps(rows[i] + 8 * v, mask);
      acc[v] = _mm256_fmadd_ps(xv, mv, acc[v]);
    }
  }
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
    __m256 sum = acc[v];
    #pragma GCC unroll 8
    for (int p = 1; p < P; ++p) sum = _mm256_add_ps(sum, acc[p * V + v]);
    if (v + 1 < V) _mm256_storeu_ps(y + 8 * v, sum);
    else _mm256_maskstore_ps(y + 8 * v, mask, sum);
  }
}

// The columns from j on (fewer than 32) of y += x m, in one pass over the rows, with or
// without skipping the rows whose x is zero.
template <bool Sparse>
__attribute__((target("avx2,fma"))) void vecmat_rest_avx2(const float* x, const float* m, float* y, size_t k, size_t cols,
                                                            size_t j) {
  const size_t rest = cols - j;
  const __m256i mask = first_lanes(rest % 8 == 0 ? 8 : rest % 8);
  switch ((rest + 7) / 8) {
    case 4: Sparse ? vecmat_narrow_sparse_avx2<4, 2>(x, m + j, y + j, k, cols, mask) : vecmat_narrow_avx2<4, 2>(x, m + j, y + j, k, cols, mask); break;
    case 3: Sparse ? vecmat_narrow_sparse_avx2<3, 2>(x, m + j, y + j, k, cols, mask) : vecmat_narrow_avx2<3, 2>(x, m + j, y + j, k, cols, mask); break;
    case 2: Sparse ? vecmat_narrow_sparse_avx2<2, 4>(x, m + j, y + j, k, cols, mask) : vecmat_narrow_avx2<2, 4>(x, m + j, y + j, k, cols, mask); break;
    case 1: Sparse ? vecmat_narrow_sparse_avx2<1, 4>(x, m + j, y + j, k, cols, mask) : vecmat_narrow_avx2<1, 4>(x, m + j, y + j, k, cols, mask); break;
    default: break;
  }
}

// Keeps a block of 32 columns of y in registers while k rows of m stream past it; the
// columns after the last such block in registers as well.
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
  if (j < cols) vecmat_rest_avx2<false>(x, m, y, k, cols, j);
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
// and m is read front to back, which is what the prefetcher streams best. That holds for the
// first multiple of 32 columns (what the wide recurrent layers use); the rest stay in
// registers for all rows.
__attribute__((target("avx2,fma"))) void vecmat_acc_sparse_avx2(const float* x, const float* m, float* y, size_t k,
                                                                  size_t cols) {
  const size_t wide = cols / 32 * 32;
  if (wide > 0) {
    nonzero_rows_in_fours(x, m, k, cols, [&](const float* const* rows, const float* xs, size_t n) {
      if (n == 4) add_four_rows(rows, xs, y, wide);
      else for (size_t i = 0; i < n; ++i) axpy_avx2(xs[i], rows[i], y, wide);
    });
  }
  if (wide < cols) vecmat_rest_avx2<true>(x, m, y, k, cols, wide);
}

// One block of gemm: R rows of y (R <= 6) and sixteen columns, 2R accumulators and two
// pieces of x in registers, so each piece of x loaded serves R rows and each broadcast weight
// two products.
template <int R>
TESSARON_AVX2_INLINE void gemm_block16_avx2(const float* w, const float* b, const float* x, float* y, size_t k_dim,
                                            size_t cols, size_t y_stride) {
  __m256 lo[R], hi[R];
  for (int q = 0; q < R; ++q) lo[q] = hi[q] = _mm256_set1_ps(b ? b[q] : 0.0f);
  for (size_t k = 0; k < k_dim; ++k, x += cols) {
    const __m256 x0 = _mm256_loadu_ps(x);
    const __m256 x1 = _mm256_loadu_ps(x + 8);
    for (int q = 0; q < R; ++q) {
      const __m256 v = _mm256_broadcast_ss(w + static_cast<size_t>(q) * k_dim + k);
      lo[q] = _mm256_fmadd_ps(v, x0, lo[q]);
      hi[q] = _mm256_fmadd_ps(v, x1, hi[q]);
    }
  }
  for (int q = 0; q < R; ++q) {
    _mm256_storeu_ps(y + static_cast<size_t>(q) * y_stride, lo[q]);
    _mm256_storeu_ps(y + static_cast<size_t>(q) * y_stride + 8, hi[q]);
  }
}

// R rows and eight columns, or fewer where mask leaves lanes out (they are neither read nor
// written).
template <int R>
TESSARON_AVX2_INLINE void gemm_block8_avx2(const float* w, const float* b, const float* x, float* y, size_t k_dim,
                                           size_t cols, size_t y_stride, __m256i mask) {
  __m256 c[R];
  for (int q = 0; q < R; ++q) c[q] = _mm256_set1_ps(b ? b[q] : 0.0f);
  for (size_t k = 0; k < k_dim; ++k, x += cols) {
    const __m256 x0 = _mm256_maskload_ps(x, mask);
    for (int q = 0; q < R; ++q) {
      c[q] = _mm256_fmadd_ps(_mm256_broadcast_ss(w + static_cast<size_t>(q) * k_dim + k), x0, c[q]);
    }
  }
  for (int q = 0; q < R; ++q) _mm256_maskstore_ps(y + static_cast<size_t>(q) * y_stride, mask, c[q]);
}


template <int R>
__attribute__((target("avx2,fma"), noinline)) void gemm_rows_avx2(const float* w, const float* b, const float* x, float* y,
                                                          size_t k_dim, size_t cols, size_t y_stride) {
  size_t j = 0;
  for (; j + 16 <= cols; j += 16) gemm_block16_avx2<R>(w, b, x + j, y + j, k_dim, cols, y_stride);
  for (; j < cols; j += 8) {
    gemm_block8_avx2<R>(w, b, x + j, y + j, k_dim, cols, y_stride, first_lanes(std::min<size_t>(8, cols - j)));
  }
}

template <int R>
struct GemmRowsAvx2 {
  static void run(const float* w, const float* b, const float* x, float* y, size_t k_dim, size_t cols, size_t y_stride) {
    gemm_rows_avx2<R>(w, b, x, y, k_dim, cols, y_stride);
  }
};

__attribute__((target("avx2,fma"))) void gemm_avx2(const float* w, const float* b, const float* x, float* y, size_t rows,
                                                     size_t k_dim, size_t cols, size_t y_stride) {
  gemm_by_row_blocks<GemmRowsAvx2>(w, b, x, y, rows, k_dim, cols, y_stride);
}

// Per channel, thirty-two columns per pass over the taps, then eight, then the last ones with
// masked loads and stores.
__attribute__((target("avx2,fma"))) void taps_avx2(const TapsArgs& a) {
  const __m256i tail = first_lanes(a.n % 8);
  for (size_t c = 0; c < a.channels; ++c) {
    const float* x = a.x + c * a.x_stride;
    const float* w = a.w + c * a.w_stride;
    float* y = a.y + c * a.y_stride;
    const __m256 vs = _mm256_set1_ps(taps_start(a, c));
    size_t i = 0;
    for (; i + 32 <= a.n; i += 32) {
      __m256 a0 = a.accumulate ? _mm256_loadu_ps(y + i) : vs, a1 = a.accumulate ? _mm256_loadu_ps(y + i + 8) : vs;
      __m256 a2 = a.accumulate ? _mm256_loadu_ps(y + i + 16) : vs, a3 = a.accumulate ? _mm256_loadu_ps(y + i + 24) : vs;
      for (size_t t = 0; t < a.count; ++t) {
        const __m256 v = _mm256_broadcast_ss(w + a.weight[t]);
        const float* s = x + a.offset[t] + i;
        a0 = _mm256_fmadd_ps(v, _mm256_loadu_ps(s), a0);
        a1 = _mm256_fmadd_ps(v, _mm256_loadu_ps(s + 8), a1);
        a2 = _mm256_fmadd_ps(v, _mm256_loadu_ps(s + 16), a2);
        a3 = _mm256_fmadd_ps(v, _mm256_loadu_ps(s + 24), a3);
      }
      _mm256_storeu_ps(y + i, a0);
      _mm256_storeu_ps(y + i + 8, a1);
      _mm256_storeu_ps(y + i + 16, a2);
      _mm256_storeu_ps(y + i + 24, a3);
    }
    for (; i + 8 <= a.n; i += 8) {
      __m256 acc = a.accumulate ? _mm256_loadu_ps(y + i) : vs;
      for (size_t t = 0; t < a.count; ++t) {
        acc = _mm256_fmadd_ps(_mm256_broadcast_ss(w + a.weight[t]), _mm256_loadu_ps(x + a.offset[t] + i), acc);
      }
      _mm256_storeu_ps(y + i, acc);
    }
    if (i < a.n) {
      __m256 acc = a.accumulate ? _mm256_maskload_ps(y + i, tail) : vs;
      for (size_t t = 0; t < a.count; ++t) {
        acc = _mm256_fmadd_ps(_mm256_broadcast_ss(w + a.weight[t]), _mm256_maskload_ps(x + a.offset[t] + i, tail), acc);
      }
      _mm256_maskstore_ps(y + i, tail, acc);
    }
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

constexpr Table kPortable{matvec_sse, vecmat_acc_sse, axpy_sse, vecmat_acc_sparse_sse, gemm_sse, taps_sse, transpose_sse, sigmoid_sse, tanh_sse};
constexpr Table kAvx2{matvec_avx2, vecmat_acc_avx2, axpy_avx2, vecmat_acc_sparse_avx2, gemm_avx2, taps_avx2, transpose_sse, sigmoid_avx2, tanh_avx2};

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
void taps_plain(const TapsArgs& a) {
  for (size_t c = 0; c < a.channels; ++c) {
    for (size_t i = 0; i < a.n; ++i) {
      float& y = a.y[c * a.y_stride + i];
      float sum = a.accumulate ? y : a.bias ? a.bias[c * a.bias_stride] : 0.0f;
      for (size_t t = 0; t < a.count; ++t) sum += a.w[c * a.w_stride + a.weight[t]] * a.x[c * a.x_stride + a.offset[t] + i];
      y = sum;
    }
  }
}
void transpose_plain(const float* x, float* y, size_t rows, size_t cols) {
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < cols; ++j) y[j * rows + i] = x[i * cols + j];
  }
}
void sigmoid_plain(const float* x, float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = 1.0f / (1.0f + std::exp(-x[i]));
}
void tanh_plain(const float* x, float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = std::tanh(x[i]);
}
bool has_avx2_fma() { return false; }
constexpr Table kPortable{matvec_plain, vecmat_acc_plain, axpy_plain, vecmat_acc_plain, gemm_plain, taps_plain, transpose_plain, sigmoid_plain, tanh_plain};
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
