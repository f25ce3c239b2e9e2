/*
 * Maps operator type names to their specs: the register functions fill an OpTable, which is then
 * searched by type name.
 */
#pragma once
// Registration of each operator family's builders in the runtime's table.

#include <string>
#include <utility>
#include <vector>

#include "lib/onnx/ops/op.h"

namespace tessaron::onnx {

class OpTable {
 public:
  void add(std::string op_type, OpSpec spec) { entries_.emplace_back(std::move(op_type), std::move(spec)); }
  // The first entry wins if a name was added twice. The pointer refers into the vector, so a later
  // add may invalidate it.
  const OpSpec* find(const std::string& op_type) const {
    for (const auto& [name, spec] : entries_) {
      if (name == op_type) return &spec;
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<std::string, OpSpec>> entries_;
};

void register_elementwise(OpTable& table);
void register_tensor_ops(OpTable& table);
void register_linear(OpTable& table);
void register_conv(OpTable& table);
void register_recurrent(OpTable& table);
void register_internal(OpTable& table);

}  // namespace tessaron::onnx
