#pragma once
// Common base of the operators: keeps the node's label so that every error names the node.

#include <array>
#include <initializer_list>
#include <string>

#include "lib/onnx/ops/attributes.h"
#include "lib/onnx/ops/op.h"

namespace tessaron::onnx {

class NodeOp : public Op {
 public:
  explicit NodeOp(const NodeDesc& node) : label_(node_label(node)) {}

 protected:
  Status fail(const std::string& message) const { return Status::error(label_ + ": " + message); }

  std::string label_;
};

// Shape of numpy-style broadcasting of two shapes; false when they do not broadcast.
bool broadcast_shapes(const Shape& a, const Shape& b, Shape& out);

// True when every element is a finite number (lets kernels skip zero inputs exactly).
bool all_finite(const Tensor& t);

// Row-major strides of a shape.
std::vector<int64_t> strides_of(const Shape& shape);

// run() keeps index arithmetic in fixed arrays so that it never allocates; operators that
// need them refuse higher ranks when the session is prepared.
inline constexpr size_t kMaxRank = 8;
using Index = std::array<int64_t, kMaxRank>;
Index strides_index(const Shape& shape);

// Whether an operator packs these weights as half floats: Half was asked for, the vector
// kernels for it exist here, and every weight is fixed and fits the half range.
bool packs_as_half(const PackOptions& options, std::initializer_list<const Value*> weights);

template <class T, class... Args>
Result<std::unique_ptr<Op>> make_op(Args&&... args) {
  return std::unique_ptr<Op>(new T(std::forward<Args>(args)...));
}

}  // namespace tessaron::onnx
