// libFuzzer target: arbitrary bytes as a model. Reading must fail cleanly or succeed; what
// loads is prepared (declared input shapes, small tensors only) and run once, then converted
// for streaming along its symbolic dimension and run for a few frames.
#include <cstddef>
#include <cstdint>
#include <set>

#include "lib/onnx/reader/model_reader.h"
#include "lib/onnx/plan/plan.h"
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
  // The streaming conversion, with each input's first symbolic dimension as the time axis.
  std::vector<InputShape> stream_inputs;
  bool any_time = false;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    InputShape in{options.inputs[i].name, options.inputs[i].shape, nullptr};
    for (const auto& v : g.inputs) {
      if (v.name != in.name) continue;
      for (size_t d = 0; d < v.dims.size() && d < in.shape.size(); ++d) {
        if (!v.dims[d].param.empty()) {
          in.shape[d] = kTimeAxis;
          any_time = true;
          break;
        }
      }
    }
    stream_inputs.push_back(std::move(in));
  }
  if (any_time && !options.outputs.empty() && plan) {
    auto stream = StreamSession::prepare(*model, stream_inputs, options.outputs);
    if (stream) {
      for (int frame = 0; frame < 3; ++frame) {
        const Status s = stream->run();
        (void)s;
      }
    }
  }
  return 0;
}
