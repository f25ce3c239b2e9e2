/*
 * Looks attributes up by name and returns the stored value only when its type is the one asked
 * for, otherwise the fallback; also words operator errors and resolves negative axes.
 */
#include "lib/onnx/ops/attributes.h"

namespace tessaron::onnx {

int64_t attr_int(const NodeDesc& node, const char* name, int64_t fallback) {
  const AttributeDesc* a = node.attribute(name);
  return a && a->type == AttributeType::Int ? a->i : fallback;
}

float attr_float(const NodeDesc& node, const char* name, float fallback) {
  const AttributeDesc* a = node.attribute(name);
  return a && a->type == AttributeType::Float ? a->f : fallback;
}

std::string attr_string(const NodeDesc& node, const char* name, const std::string& fallback) {
  const AttributeDesc* a = node.attribute(name);
  return a && a->type == AttributeType::String ? a->s : fallback;
}

// An absent attribute, one of another type and a stored empty list all come back empty.
std::vector<int64_t> attr_ints(const NodeDesc& node, const char* name) {
  const AttributeDesc* a = node.attribute(name);
  return a && a->type == AttributeType::Ints ? a->ints : std::vector<int64_t>{};
}

// Tests presence alone: an attribute of the wrong type counts here, though the typed getters pass
// it over.
bool has_attr(const NodeDesc& node, const char* name) { return node.attribute(name) != nullptr; }

std::string node_label(const NodeDesc& node) {
  // Names are optional in a graph; an unnamed node is told apart by what it writes.
  if (node.name.empty() && !node.outputs.empty()) return "the node writing '" + node.outputs[0] + "' (" + node.op_type + ")";
  return "node '" + node.name + "' (" + node.op_type + ")";
}

Status node_error(const NodeDesc& node, const std::string& message) {
  return Status::error(node_label(node) + ": " + message);
}

bool normalize_axis(int64_t& axis, int64_t rank) {
  // Rank 4 accepts -4 to 3, and -1 becomes 3; rank 0 accepts nothing. A refused axis keeps its
  // value.
  if (axis < -rank || axis >= rank) return false;
  if (axis < 0) axis += rank;
  return true;
}

}  // namespace tessaron::onnx
