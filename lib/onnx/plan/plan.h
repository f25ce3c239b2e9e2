#pragma once
// A graph prepared for fixed input shapes: every value has its shape and storage, everything
// that follows from constants and shapes alone has been computed, and what is left is a list
// of steps that run() executes without allocating.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/onnx/core/status.h"
#include "lib/onnx/ops/op.h"
#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx {

struct PlanInput {
  std::string name;
  Shape shape;
  // When set, the input is fixed to these elements and the graph is specialised on them
  // (e.g. a target shape fed as an input).
  const Tensor* constant = nullptr;
};

struct PlanOptions {
  std::vector<PlanInput> inputs;
  std::vector<std::string> outputs;
  bool streaming = false;
  // Runs to wait before a node starts (streaming only): a stateful node behind a delayed
  // branch must not take in the frames that come before the branch's first real one.
  std::map<std::string, int64_t> start_step;
  WeightPrecision weight_precision = WeightPrecision::Full;
  // Largest tensor the plan may hold, in elements (tests of hostile input lower it).
  int64_t max_elements = Tensor::kMaxElements;
};

class Plan {
 public:
  static Result<Plan> build(const GraphDesc& graph, int64_t opset, const PlanOptions& options);

  Status run();
  void reset_state();

  Value* find(const std::string& name);
  const Value* find(const std::string& name) const;
  // Node indices of the graph in the order they were prepared (folded ones included).
  const std::vector<size_t>& node_order() const { return node_order_; }
  size_t step_count() const { return steps_.size(); }
  int64_t runs() const { return runs_; }

 private:
  struct Step {
    std::unique_ptr<Op> op;
    std::vector<const Tensor*> inputs;
    std::vector<Tensor*> outputs;
    std::vector<float> packed;
    size_t scratch_floats = 0;
    size_t state_offset = 0, state_floats = 0;
    int64_t start_step = 0;
  };

  Value& value(const std::string& name);

  std::map<std::string, std::unique_ptr<Value>> values_;
  std::vector<Step> steps_;
  std::vector<size_t> node_order_;
  std::vector<float> scratch_;
  std::vector<float> state_;
  bool streaming_ = false;
  int64_t runs_ = 0;
};

}  // namespace tessaron::onnx
