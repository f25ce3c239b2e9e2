#pragma once
// The three DeepFilterNet 3 graphs as the tests drive them: inputs with their time axis and
// the range of test values each gets, and the outputs that are compared.

#include <string>
#include <vector>

#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/frames.h"

namespace tessaron::onnx::testing {

struct Port {
  std::string name;
  Shape shape;   // with kTimeAxis at the time axis
  float lo, hi;  // range of the test values
};

struct GraphCase {
  std::string file;
  std::vector<Port> inputs;
  std::vector<Port> outputs;  // ranges unused
};

inline const std::vector<GraphCase>& graph_cases() {
  static const std::vector<GraphCase> cases = {
      {"enc.onnx",
       {{"feat_erb", {1, 1, kTimeAxis, 32}, -1.5f, 0.5f}, {"feat_spec", {1, 2, kTimeAxis, 96}, -2.0f, 2.0f}},
       {{"e0", {1, 64, kTimeAxis, 32}, 0, 0}, {"e1", {1, 64, kTimeAxis, 16}, 0, 0}, {"e2", {1, 64, kTimeAxis, 8}, 0, 0},
        {"e3", {1, 64, kTimeAxis, 8}, 0, 0}, {"emb", {1, kTimeAxis, 512}, 0, 0}, {"c0", {1, 64, kTimeAxis, 96}, 0, 0},
        {"lsnr", {1, kTimeAxis, 1}, 0, 0}}},
      {"erb_dec.onnx",
       {{"emb", {1, kTimeAxis, 512}, 0.0f, 1.0f}, {"e3", {1, 64, kTimeAxis, 8}, 0.0f, 1.0f}, {"e2", {1, 64, kTimeAxis, 8}, 0.0f, 1.0f},
        {"e1", {1, 64, kTimeAxis, 16}, 0.0f, 1.0f}, {"e0", {1, 64, kTimeAxis, 32}, 0.0f, 1.0f}},
       {{"m", {1, 1, kTimeAxis, 32}, 0, 0}}},
      {"df_dec.onnx",
       {{"emb", {1, kTimeAxis, 512}, 0.0f, 1.0f}, {"c0", {1, 64, kTimeAxis, 96}, 0.0f, 1.0f}},
       {{"coefs", {1, kTimeAxis, 96, 10}, 0, 0}, {"235", {1, kTimeAxis, 1}, 0, 0}}},
  };
  return cases;
}

inline int64_t time_axis(const Shape& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kTimeAxis) return static_cast<int64_t>(i);
  }
  return -1;
}

inline Shape with_length(Shape s, int64_t n) {
  s[static_cast<size_t>(time_axis(s))] = n;
  return s;
}

inline std::vector<std::string> names(const std::vector<Port>& ports) {
  std::vector<std::string> out;
  for (const auto& p : ports) out.push_back(p.name);
  return out;
}

// Deterministic whole-sequence inputs of n frames for a graph.
inline std::vector<Tensor> make_inputs(const GraphCase& c, int64_t n) {
  std::vector<Tensor> inputs;
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    const Shape s = with_length(c.inputs[i].shape, n);
    inputs.push_back(Tensor::from_floats(s, pseudo_random(static_cast<size_t>(element_count(s)), static_cast<uint32_t>(17 + i),
                                                          c.inputs[i].lo, c.inputs[i].hi)));
  }
  return inputs;
}

}  // namespace tessaron::onnx::testing
