// The operators' side of half-float weights: whether a layer's fixed weights are packed as
// half floats is a decision about the model (was it asked for, do the values fit) and about
// the kernels there are (does the processor have the fast ones).
#include "lib/onnx/kernels/kernels_half.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {

bool packs_as_half(const PackOptions& options, std::initializer_list<const Value*> weights) {
  if (options.precision != WeightPrecision::Half || !kernels::half_table_is_fast()) return false;
  for (const Value* w : weights) {
    if (!w->known || !kernels::fits_half(w->tensor.f32(), static_cast<size_t>(w->tensor.size()))) return false;
  }
  return true;
}

}  // namespace tessaron::onnx
