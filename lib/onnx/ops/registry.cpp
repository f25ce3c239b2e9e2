#include "lib/onnx/ops/families.h"

namespace tessaron::onnx {
namespace {

struct Tables {
  OpTable standard;
  OpTable internal;
  Tables() {
    register_elementwise(standard);
    register_tensor_ops(standard);
    register_linear(standard);
    register_conv(standard);
    register_recurrent(standard);
    register_internal(internal);
  }
};

const Tables& tables() {
  static const Tables instance;  // built once, thread-safe
  return instance;
}

}  // namespace

OpBuilder find_op_builder(const std::string& domain, const std::string& op_type) {
  if (domain.empty() || domain == "ai.onnx") return tables().standard.find(op_type);
  if (domain == kInternalDomain) return tables().internal.find(op_type);
  return nullptr;
}

}  // namespace tessaron::onnx
