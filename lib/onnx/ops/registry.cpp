#include <algorithm>

#include "lib/onnx/ops/attributes.h"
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

const OpSpec* find_op(const std::string& domain, const std::string& op_type) {
  if (domain.empty() || domain == "ai.onnx") return tables().standard.find(op_type);
  if (domain == kInternalDomain) return tables().internal.find(op_type);
  return nullptr;
}

Result<std::unique_ptr<Op>> build_op(const NodeDesc& node, int64_t opset) {
  const OpSpec* spec = find_op(node.domain, node.op_type);
  if (!spec) {
    return node_error(node, std::string("this runtime does not support the operator") +
                                (node.domain.empty() ? "" : " of domain '" + node.domain + "'"));
  }
  for (const auto& a : node.attributes) {
    if (std::find(spec->attributes.begin(), spec->attributes.end(), a.name) == spec->attributes.end()) {
      return node_error(node, "has an attribute '" + a.name + "', which " + node.op_type + " does not define");
    }
  }
  return spec->build(node, opset);
}

}  // namespace tessaron::onnx
