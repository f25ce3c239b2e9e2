#pragma once
// The inner loops that carry nearly all of the arithmetic. Each has an SSE version that every
// x86-64 processor runs and an AVX2/FMA version chosen once at run time when the processor
// has it, so the DLL itself needs no more than SSE4.2. Where one loop nest serves both widths
// (matvec, axpy, taps, sigmoid, tanh) it is written once over the width (vector_width.h,
// width_kernels.inc); the matrix products whose register blocking differs by width keep a
// version per width.

#include <cstddef>

namespace tessaron::onnx::kernels {

// For c < channels and i < n:
//   y[c * y_stride + i] = start + sum over t < count of
//                         w[c * w_stride + weight[t]] * x[c * x_stride + offset[t] + i]
// where start is y's own value when accumulate is set, else bias[c * bias_stride] (0 when
// bias is null). offset[t] is where tap t's run of input starts within a channel's input,
// weight[t] which weight of the channel's filter it takes.
struct TapsArgs {
  const float* x;
  size_t x_stride;
  const size_t* offset;
  const float* w;
  size_t w_stride;
  const size_t* weight;
  size_t count;
  float* y;
  size_t y_stride;
  size_t n;
  size_t channels;
  const float* bias;
  size_t bias_stride;
  bool accumulate;
};

struct Table {
  // y[r] = b[r] + dot(w + r * cols, x) for r < rows (b may be null).
  void (*matvec)(const float* w, const float* b, const float* x, float* y, size_t rows, size_t cols);
  // y[j] += sum_k x[k] * m[k * cols + j] for j < cols.
  void (*vecmat_acc)(const float* x, const float* m, float* y, size_t k, size_t cols);
  // y[i] += a * x[i].
  void (*axpy)(float a, const float* x, float* y, size_t n);
  // As vecmat_acc, but rows whose x is zero are not read: for inputs after a ReLU. Exact only
  // when m holds no infinity or NaN (0 * inf is NaN), which callers check beforehand.
  void (*vecmat_acc_sparse)(const float* x, const float* m, float* y, size_t k, size_t cols);
  // y[i][j] = b[i] + sum_k w[i * k_dim + k] * x[k * cols + j] for i < rows, j < cols (b may be
  // null). y rows are y_stride apart.
  void (*gemm)(const float* w, const float* b, const float* x, float* y, size_t rows, size_t k_dim, size_t cols,
               size_t y_stride);
  // The taps of a filter that every channel applies to its own input (see TapsArgs).
  void (*taps)(const TapsArgs& a);
  // y[j * rows + i] = x[i * cols + j] for i < rows, j < cols: a matrix transposed.
  void (*transpose)(const float* x, float* y, size_t rows, size_t cols);
  // y[i] = 1 / (1 + exp(-x[i])) and y[i] = tanh(x[i]); in place is allowed.
  void (*sigmoid)(const float* x, float* y, size_t n);
  void (*tanh)(const float* x, float* y, size_t n);
};

const Table& table();
// Names the instruction set the table uses ("avx2+fma" or "sse"), for benchmarks.
const char* isa_name();
// Forces the portable table, so tests can check both give the same results.
void force_portable(bool on);

// Hands the rows of m (k rows of `cols` elements) whose factor in x is nonzero to
// add(rows, factors, n), four at a time in order; only the last call may have n < 4, and none
// has n = 0. The sparse products after a ReLU share this grouping whatever their element type.
template <class T, class Add>
inline void nonzero_rows_in_fours(const float* x, const T* m, size_t k, size_t cols, Add&& add) {
  const T* rows[4];
  float factors[4];
  size_t n = 0;
  for (size_t r = 0; r < k; ++r) {
    if (x[r] == 0.0f) continue;
    rows[n] = m + r * cols;
    factors[n] = x[r];
    if (++n == 4) {
      add(rows, factors, n);
      n = 0;
    }
  }
  if (n > 0) add(rows, factors, n);
}

}  // namespace tessaron::onnx::kernels
