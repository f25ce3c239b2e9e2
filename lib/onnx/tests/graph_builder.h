/*
 * Builds model descriptions directly from C++ values, so a test can state a graph in a few lines
 * without a model file. Attributes go into nodes, and nodes, inputs, outputs and initializers go
 * into one description for Model::from_desc. Nothing here checks the graph, so a test can also
 * describe a broken one and look at the error it gets.
 */
#pragma once
// Small graphs assembled in code, for tests of behaviour the reference cases do not reach.

#include <string>
#include <vector>

#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx::testing {

inline AttributeDesc int_attr(const std::string& name, int64_t v) {
  AttributeDesc a;
  a.name = name;
  a.type = AttributeType::Int;
  a.i = v;
  return a;
}

inline AttributeDesc ints_attr(const std::string& name, std::vector<int64_t> v) {
  AttributeDesc a;
  a.name = name;
  a.type = AttributeType::Ints;
  a.ints = std::move(v);
  return a;
}

inline AttributeDesc string_attr(const std::string& name, std::string v) {
  AttributeDesc a;
  a.name = name;
  a.type = AttributeType::String;
  a.s = std::move(v);
  return a;
}

inline NodeDesc node(const std::string& op, std::vector<std::string> in, std::vector<std::string> out,
                     std::vector<AttributeDesc> attrs = {}, const std::string& name = "") {
  NodeDesc n;
  n.op_type = op;
  // An unnamed node is called after its operator and first output, so a Relu writing y becomes
  // Relu_y. In that case out must not be empty, and it is read here before being moved below.
  n.name = name.empty() ? op + "_" + out[0] : name;
  n.inputs = std::move(in);
  n.outputs = std::move(out);
  n.attributes = std::move(attrs);
  return n;
}

// A value with a symbolic dimension wherever `shape` holds -1.
inline ValueDesc value(const std::string& name, std::vector<int64_t> shape, DataType type = DataType::Float) {
  ValueDesc v;
  v.name = name;
  v.type = type;
  v.raw_type = static_cast<int32_t>(type);
  v.has_shape = true;
  for (int64_t d : shape) {
    DimDesc dim;
    // Zero is kept as a fixed extent; negative entries share the one symbol S.
    if (d < 0) dim.param = "S";
    else dim.value = d;
    v.dims.push_back(dim);
  }
  return v;
}

inline ModelDesc model(std::vector<NodeDesc> nodes, std::vector<ValueDesc> inputs, std::vector<ValueDesc> outputs,
                       std::vector<InitializerDesc> initializers = {}) {
  ModelDesc m;
  m.ir_version = 7;
  m.opsets.push_back({"", 12});
  m.graph.nodes = std::move(nodes);
  m.graph.inputs = std::move(inputs);
  m.graph.outputs = std::move(outputs);
  m.graph.initializers = std::move(initializers);
  return m;
}

}  // namespace tessaron::onnx::testing
