#pragma once
// The inner loops that carry nearly all of the arithmetic. Each has an SSE version that every
// x86-64 processor runs and an AVX2/FMA version chosen once at run time when the processor
// has it, so the DLL itself needs no more than SSE4.2.

#include <cstddef>

namespace tessaron::onnx::kernels {

struct Table {
  // y[r] = b[r] + dot(w + r * cols, x) for r < rows (b may be null).
  void (*matvec)(const float* w, const float* b, const float* x, float* y, size_t rows, size_t cols);
  // y[j] += sum_k x[k] * m[k * cols + j] for j < cols.
  void (*vecmat_acc)(const float* x, const float* m, float* y, size_t k, size_t cols);
  // y[i] += a * x[i].
  void (*axpy)(float a, const float* x, float* y, size_t n);
};

const Table& table();
// Names the instruction set the table uses ("avx2+fma" or "sse"), for benchmarks.
const char* isa_name();
// Forces the portable table, so tests can check both give the same results.
void force_portable(bool on);

}  // namespace tessaron::onnx::kernels
