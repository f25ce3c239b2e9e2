#include "lib/onnx/ops/kernels.h"

#include <atomic>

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

void matvec_sse(const float* w, const float* b, const float* x, float* y, size_t rows, size_t cols) {
  for (size_t r = 0; r < rows; ++r) y[r] = (b ? b[r] : 0.0f) + dot_sse(w + r * cols, x, cols);
}

void axpy_sse(float a, const float* x, float* y, size_t n) {
  const __m128 va = _mm_set1_ps(a);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_ps(y + i, _mm_add_ps(_mm_loadu_ps(y + i), _mm_mul_ps(va, _mm_loadu_ps(x + i))));
  }
  for (; i < n; ++i) y[i] += a * x[i];
}

void vecmat_acc_sse(const float* x, const float* m, float* y, size_t k, size_t cols) {
  for (size_t r = 0; r < k; ++r) {
    axpy_sse(x[r], m + r * cols, y, cols);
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
    for (; i < cols; ++i) {
      s0 += w0[i] * x[i];
      s1 += w1[i] * x[i];
      s2 += w2[i] * x[i];
      s3 += w3[i] * x[i];
    }
    y[r] = (b ? b[r] : 0.0f) + s0;
    y[r + 1] = (b ? b[r + 1] : 0.0f) + s1;
    y[r + 2] = (b ? b[r + 2] : 0.0f) + s2;
    y[r + 3] = (b ? b[r + 3] : 0.0f) + s3;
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

bool has_avx2_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

constexpr Table kPortable{matvec_sse, vecmat_acc_sse, axpy_sse};
constexpr Table kAvx2{matvec_avx2, vecmat_acc_avx2, axpy_avx2};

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
bool has_avx2_fma() { return false; }
constexpr Table kPortable{matvec_plain, vecmat_acc_plain, axpy_plain};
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
