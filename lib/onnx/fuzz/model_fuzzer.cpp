// libFuzzer target: arbitrary bytes as a model. Reading must fail cleanly or succeed; what
// loads is prepared (declared input shapes, small tensors only) and run once.
#include <cstddef>
#include <cstdint>
#include <set>

#include "lib/onnx/reader/model_reader.h"
#include "lib/onnx/session/plan.h"
#include "lib/onnx/session/session.h"

using namespace tessaron::onnx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto model = Model::from_bytes(std::span<const uint8_t>(data, size));
  if (!model) return 0;
  const GraphDesc& g = model->graph();
  std::set<std::string> initializers;
  for (const auto& i : g.initializers) initializers.insert(i.name);
  PlanOptions options;
  options.max_elements = int64_t{1} << 20;
  for (const auto& in : g.inputs) {
    if (initializers.count(in.name)) continue;
    Shape shape;
    for (const auto& d : in.dims) shape.push_back(d.param.empty() && d.value >= 0 ? std::min<int64_t>(d.value, 64) : 3);
    options.inputs.push_back({in.name, shape, nullptr});
  }
  for (const auto& out : g.outputs) options.outputs.push_back(out.name);
  auto plan = Plan::build(g, model->opset(), options);
  if (plan) {
    const Status s = plan->run();
    (void)s;
  }
  return 0;
}
