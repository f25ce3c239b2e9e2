#pragma once
// The parts of an ONNX model that the runtime uses, decoded but not interpreted: nodes with
// their attributes, initializers, and the declared inputs and outputs.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/onnx/core/tensor.h"

namespace tessaron::onnx {

enum class AttributeType : int32_t {
  Undefined = 0, Float = 1, Int = 2, String = 3, Tensor = 4, Graph = 5,
  Floats = 6, Ints = 7, Strings = 8, Tensors = 9, Graphs = 10,
};

struct AttributeDesc {
  std::string name;
  AttributeType type = AttributeType::Undefined;
  float f = 0.0f;
  int64_t i = 0;
  std::string s;
  Tensor t;
  std::vector<float> floats;
  std::vector<int64_t> ints;
  std::vector<std::string> strings;
};

struct NodeDesc {
  std::string name;
  std::string op_type;
  std::string domain;
  std::vector<std::string> inputs;   // "" marks an omitted optional input
  std::vector<std::string> outputs;  // "" marks an unused optional output
  std::vector<AttributeDesc> attributes;

  const AttributeDesc* attribute(const std::string& attr_name) const;
};

// One dimension of a declared shape: a fixed size or a symbolic name.
struct DimDesc {
  int64_t value = -1;
  std::string param;
};

struct ValueDesc {
  std::string name;
  DataType type = DataType::Undefined;
  int32_t raw_type = 0;  // the element type code as written, also when unsupported
  bool has_shape = false;
  std::vector<DimDesc> dims;
};

struct InitializerDesc {
  std::string name;
  Tensor value;
};

struct GraphDesc {
  std::string name;
  std::vector<NodeDesc> nodes;
  std::vector<InitializerDesc> initializers;
  std::vector<ValueDesc> inputs;
  std::vector<ValueDesc> outputs;
  std::vector<ValueDesc> value_infos;
};

struct OpsetDesc {
  std::string domain;
  int64_t version = 0;
};

struct ModelDesc {
  int64_t ir_version = 0;
  std::vector<OpsetDesc> opsets;
  GraphDesc graph;

  // Version of the default operator set, 0 when the model does not import it.
  int64_t default_opset() const;
};

}  // namespace tessaron::onnx
