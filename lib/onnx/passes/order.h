#pragma once
// Which nodes a set of requested outputs needs, in an order where every node comes after the
// nodes that produce its inputs. Nodes that nothing requested depends on are dropped.

#include <set>
#include <string>
#include <vector>

#include "lib/onnx/core/status.h"
#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx {

// `available` names the values that exist without any node (graph inputs, initializers).
Result<std::vector<size_t>> order_needed_nodes(const GraphDesc& graph, const std::vector<std::string>& outputs,
                                               const std::set<std::string>& available);

}  // namespace tessaron::onnx
