#include "lib/onnx/kernels/kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "lib/onnx/kernels/vector_width.h"
#include "lib/simd/width.h"
#define TESSARON_ONNX_X86 1
#endif

namespace tessaron::onnx::kernels {
namespace {

#ifdef TESSARON_ONNX_X86

// The kernels written once over the vector width, for each width.
namespace sse_width {
using W = Sse;
#include "lib/onnx/kernels/width_kernels.inc"
}  // namespace sse_width

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace avx2_width {
using W = Avx2;
#include "lib/onnx/kernels/width_kernels.inc"
}  // namespace avx2_width
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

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
    for (size_t r = 0; r < k; ++r) sse_width::axpy(x[r], m + r * cols, y, wide);
  }
  if (wide < cols) vecmat_rest_sse<false>(x, m, y, k, cols, wide);
}

void vecmat_acc_sparse_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  const size_t wide = cols / 32 * 32;
  if (wide > 0) {
    for (size_t r = 0; r < k; ++r) {
      if (x[r] != 0.0f) sse_width::axpy(x[r], m + r * cols, y, wide);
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

// The accumulators of the narrow products below: partial sum p of vector v is acc[p * V + v],
// P partial sums taking the rows in turn so that consecutive additions do not wait for each
// other. The loops over p and v are unrolled in full, which is what lets the compiler keep the
// array in registers. Vector v of a row is the last one (only the lanes of mask) when v = V-1.
template <int V>
TESSARON_AVX2_INLINE __m256 narrow_load(const float* p, int v, __m256i mask) {
  return v + 1 < V ? _mm256_loadu_ps(p + 8 * v) : _mm256_maskload_ps(p + 8 * v, mask);
}

template <int V, int P>
TESSARON_AVX2_INLINE void narrow_start(__m256* acc, const float* y, __m256i mask) {
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) acc[v] = narrow_load<V>(y, v, mask);
  #pragma GCC unroll 8
  for (int i = V; i < P * V; ++i) acc[i] = _mm256_setzero_ps();
}

// Partial sum `part` += x times one row.
template <int V>
TESSARON_AVX2_INLINE void narrow_add_row(__m256* part, __m256 xv, const float* row, __m256i mask) {
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) part[v] = _mm256_fmadd_ps(xv, narrow_load<V>(row, v, mask), part[v]);
}

template <int V, int P>
TESSARON_AVX2_INLINE void narrow_finish(const __m256* acc, float* y, __m256i mask) {
  #pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
    __m256 sum = acc[v];
    #pragma GCC unroll 8
    for (int p = 1; p < P; ++p) sum = _mm256_add_ps(sum, acc[p * V + v]);
    if (v + 1 < V) _mm256_storeu_ps(y + 8 * v, sum);
    else _mm256_maskstore_ps(y + 8 * v, mask, sum);
  }
}

// Columns [0, 8V) of y += x m (the last vector only the lanes of mask), kept in registers
// for all k rows.
template <int V, int P>
__attribute__((target("avx2,fma"), noinline)) void vecmat_narrow_avx2(const float* x, const float* m, float* y, size_t k,
                                                                        size_t cols, __m256i mask) {
  __m256 acc[P * V];
  narrow_start<V, P>(acc, y, mask);
  size_t r = 0;
  for (; r + P <= k; r += P) {
    #pragma GCC unroll 8
    for (int p = 0; p < P; ++p) {
      narrow_add_row<V>(acc + p * V, _mm256_broadcast_ss(x + r + p), m + (r + static_cast<size_t>(p)) * cols, mask);
    }
  }
  for (; r < k; ++r) narrow_add_row<V>(acc, _mm256_broadcast_ss(x + r), m + r * cols, mask);
  narrow_finish<V, P>(acc, y, mask);
}

// As vecmat_narrow_avx2, but rows whose x is zero are skipped: the others are collected P at
// a time. With the weights coming from far caches, not reading a row saves more than the
// branch costs.
template <int V, int P>
__attribute__((target("avx2,fma"), noinline)) void vecmat_narrow_sparse_avx2(const float* x, const float* m, float* y, size_t k,
                                                                               size_t cols, __m256i mask) {
  __m256 acc[P * V];
  narrow_start<V, P>(acc, y, mask);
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
    for (int p = 0; p < P; ++p) narrow_add_row<V>(acc + p * V, _mm256_set1_ps(xs[p]), rows[p], mask);
  }
  for (int i = 0; i < pending; ++i) narrow_add_row<V>(acc, _mm256_set1_ps(xs[i]), rows[i], mask);
  narrow_finish<V, P>(acc, y, mask);
}

// The columns from j on (fewer than 32) of y += x m, in one pass over the rows, with or
// without skipping the rows whose x is zero.
template <bool Sparse>
__attribute__((target("avx2,fma"))) void vecmat_rest_avx2(const float* x, const float* m, float* y, size_t k, size_t cols,
                                                            size_t j) {
  const size_t rest = cols - j;
  const __m256i mask = Avx2::first_lanes(rest % 8 == 0 ? 8 : rest % 8);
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
      else for (size_t i = 0; i < n; ++i) avx2_width::axpy(xs[i], rows[i], y, wide);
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
    gemm_block8_avx2<R>(w, b, x + j, y + j, k_dim, cols, y_stride, Avx2::first_lanes(std::min<size_t>(8, cols - j)));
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

bool has_avx2_fma() { return simd::has_avx2_fma(); }

constexpr Table kPortable{sse_width::matvec, vecmat_acc_sse, sse_width::axpy, vecmat_acc_sparse_sse, gemm_sse, sse_width::taps, transpose_sse,
                          sse_width::sigmoid, sse_width::tanh};
constexpr Table kAvx2{avx2_width::matvec, vecmat_acc_avx2, avx2_width::axpy, vecmat_acc_sparse_avx2, gemm_avx2, avx2_width::taps, transpose_sse,
                      avx2_width::sigmoid, avx2_width::tanh};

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
