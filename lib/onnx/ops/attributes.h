#pragma once
// Typed access to node attributes with the operator's documented defaults.

#include <string>
#include <vector>

#include "lib/onnx/core/status.h"
#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx {

int64_t attr_int(const NodeDesc& node, const char* name, int64_t fallback);
float attr_float(const NodeDesc& node, const char* name, float fallback);
std::string attr_string(const NodeDesc& node, const char* name, const std::string& fallback);
std::vector<int64_t> attr_ints(const NodeDesc& node, const char* name);
bool has_attr(const NodeDesc& node, const char* name);
// Sets (or adds) an ints attribute: for passes that rewrite a node.
void set_attr_ints(NodeDesc& node, const char* name, std::vector<int64_t> values);

// "node 'X' (Op): message", the form every operator error takes.
Status node_error(const NodeDesc& node, const std::string& message);
std::string node_label(const NodeDesc& node);

// Resolves a possibly negative axis against a rank; false when out of range.
bool normalize_axis(int64_t& axis, int64_t rank);

}  // namespace tessaron::onnx
