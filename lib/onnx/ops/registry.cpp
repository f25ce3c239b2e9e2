/*
 * Looks operators up by domain and type, and builds them from their nodes. The two tables are
 * filled on first use by the register functions of the operator families and only read afterwards,
 * so the returned specs stay valid. build_op() finds the spec, checks every attribute of the node
 * against it and only then calls the family's builder.
 */
#include <algorithm>
#include <iterator>
#include <string>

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

std::string type_name(AttributeType type) {
  // Indexed by the numeric value of AttributeType, so the entries must keep the order of that
  // enum.
  static constexpr const char* kNames[] = {"nothing", "a float", "an int", "a string", "a tensor", "a graph",
                                           "floats", "ints", "strings", "tensors", "graphs"};
  const auto i = static_cast<size_t>(type);
  return i < std::size(kNames) ? kNames[i] : "type " + std::to_string(i);
}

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
  // Builders run after this loop and can count on each attribute present being a declared one of
  // the declared type. The first mismatch ends the build.
  for (const auto& a : node.attributes) {
    auto known = std::find_if(spec->attributes.begin(), spec->attributes.end(), [&](const AttributeSpec& s) { return a.name == s.name; });
    if (known == spec->attributes.end()) {
      return node_error(node, "has an attribute '" + a.name + "', which " + node.op_type + " does not define");
    }
    if (a.type != known->type) {
      return node_error(node, "attribute '" + a.name + "' holds " + type_name(a.type) + ", not " + type_name(known->type));
    }
  }
  return spec->build(node, opset);
}

}  // namespace tessaron::onnx
