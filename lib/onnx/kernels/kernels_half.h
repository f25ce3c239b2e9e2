#pragma once
// Weights held as IEEE 754 half floats (binary16) and widened to f32 as they are read. Only the
// products that stream large weight matrices use them: there memory traffic, not arithmetic,
// sets the cost, and half floats halve it. The conversion instructions (F16C) come with AVX2 on
// every processor we meet, so the vector table exists only where the AVX2/FMA table does.

#include <cstddef>
#include <cstdint>

namespace tessaron::onnx::kernels {

// Largest finite half float.
inline constexpr float kHalfMax = 65504.0f;

// Rounds to the nearest half float, ties to even; values beyond the half range become
// infinities and NaN stays NaN. Portable: packing gives the same bits on every machine.
uint16_t to_half(float v);
float from_half(uint16_t h);
// True when every value is finite and within the half range, so that rounding keeps it finite.
bool fits_half(const float* v, size_t n);

struct HalfTable {
  // y[r] = b[r] + dot(w + r * cols, x) for r < rows (b may be null); w holds half floats.
  void (*matvec)(const uint16_t* w, const float* b, const float* x, float* y, size_t rows, size_t cols);
  // y[j] += sum_k x[k] * m[k * cols + j] for j < cols, reading only the rows whose x is nonzero
  // (exact when m is finite, which packing checks).
  void (*vecmat_acc_sparse)(const float* x, const uint16_t* m, float* y, size_t k, size_t cols);
};

// The AVX2/FMA/F16C table when the processor has it and kernels::force_portable(true) does not
// hold, else plain loops (correct, but slower than f32 weights). Wider vectors do not pay here:
// with AVX-512 the frame measured no faster, the weights' memory traffic being the limit.
const HalfTable& half_table();
// Names the table half_table() gives, for benchmarks.
const char* half_isa_name();

// One table by its instruction set, or null when the processor lacks it: for tests.
enum class HalfIsa { Plain, Avx2 };
const HalfTable* half_table_for(HalfIsa isa);
// Whether the processor has the F16C conversions (asked of CPUID directly).
bool processor_has_f16c();
// True when half_table() is the vector one: only then do half weights pay.
bool half_table_is_fast();

}  // namespace tessaron::onnx::kernels
