/*
 * Loads models and prepares them for running, either on whole tensors or frame by frame. Bytes are
 * decoded into a description, whose operator sets are checked before it becomes a Model. Preparing
 * a session builds a Plan from the model's graph and keeps direct pointers to its input and output
 * tensors; the streaming variant first converts the graph to work on single frames. The public
 * entry points that allocate go through one wrapper that turns allocation failures into error
 * results.
 */
#include "lib/onnx/session/session.h"

#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "lib/onnx/reader/model_reader.h"
#include "lib/onnx/stream/convert.h"

namespace tessaron::onnx {

namespace {

// Preparation allocates; running out of memory there is one more failure value, not an
// exception that would cross the library boundary.
template <class Fn>
auto guarded(Fn fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    // The Status converts to whatever Result type fn returns, so one wrapper serves models and
    // both kinds of session.
    return Status::error("out of memory");
  } catch (const std::length_error&) {
    return Status::error("out of memory");
  }
}

}  // namespace

Result<Model> Model::from_bytes(std::span<const uint8_t> bytes) {
  return guarded([&]() -> Result<Model> {
    auto desc = read_model(bytes);
    if (!desc) return desc.status();
    return from_desc(std::move(*desc));
  });
}

Result<Model> Model::from_file(const std::string& path) {
  return guarded([&]() -> Result<Model> { return read_file(path); });
}

Result<Model> Model::read_file(const std::string& path) {
  // Opening at the end makes tellg return the file size; the seek below goes back before reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return Status::error("cannot open '" + path + "'");
  const std::streamoff size = file.tellg();
  if (size < 0) return Status::error("cannot read '" + path + "'");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return Status::error("cannot read '" + path + "'");
  return from_bytes(bytes);
}

Result<Model> Model::from_desc(ModelDesc desc) {
  const int64_t opset = desc.default_opset();
  // Zero stands for a missing import of the default operator set.
  if (opset == 0) return Status::error("the model does not import the default operator set");
  for (const auto& o : desc.opsets) {
    // The default domain can be written as an empty string or as ai.onnx. Any other import rejects
    // the model, even if no node uses that domain.
    if (!o.domain.empty() && o.domain != "ai.onnx") return Status::error("operator set of domain '" + o.domain + "' is not supported");
  }
  Model model;
  model.desc_ = std::move(desc);
  return model;
}

Result<Session> Session::prepare(const Model& model, const std::vector<InputShape>& inputs,
                                 const std::vector<std::string>& outputs, const SessionOptions& session_options) {
  return guarded([&] { return prepare_unguarded(model, inputs, outputs, session_options); });
}

Result<Session> Session::prepare_unguarded(const Model& model, const std::vector<InputShape>& inputs,
                                           const std::vector<std::string>& outputs, const SessionOptions& session_options) {
  PlanOptions options;
  options.weight_precision = session_options.weight_precision;
  for (const auto& in : inputs) options.inputs.push_back({in.name, in.shape, in.constant});
  options.outputs = outputs;
  auto plan = Plan::build(model.graph(), model.opset(), options);
  if (!plan) return plan.status();
  Session session;
  session.plan_ = std::move(*plan);
  // Looked up only after the plan is in its final place in the session. Neither find can return
  // null: build created a value for each input and refused unknown output names. The pointers stay
  // valid when the session itself is moved, because the values live on the heap.
  for (const auto& in : inputs) session.inputs_.push_back(&session.plan_.find(in.name)->tensor);
  for (const auto& name : outputs) session.outputs_.push_back(&session.plan_.find(name)->tensor);
  return session;
}

Result<StreamSession> StreamSession::prepare(const Model& model, const std::vector<InputShape>& inputs,
                                             const std::vector<std::string>& outputs, const SessionOptions& session_options) {
  return guarded([&] { return prepare_unguarded(model, inputs, outputs, session_options); });
}

Result<StreamSession> StreamSession::prepare_unguarded(const Model& model, const std::vector<InputShape>& inputs,
                                                       const std::vector<std::string>& outputs, const SessionOptions& session_options) {
  std::vector<StreamInput> stream_inputs;
  for (const auto& in : inputs) {
    // A time_axis of -1 means the input has no time axis and keeps its full shape.
    StreamInput s{in.name, in.shape, -1};
    for (size_t d = 0; d < in.shape.size(); ++d) {
      if (in.shape[d] != kTimeAxis) continue;
      if (s.time_axis >= 0) return Status::error("input '" + in.name + "' marks more than one time axis");
      s.time_axis = static_cast<int64_t>(d);
      // Each run handles one frame, so [1, 80, kTimeAxis] becomes [1, 80, 1] with time_axis 2.
      // Leaving the marker in place would make Plan::build refuse the shape as negative.
      s.shape[d] = 1;
    }
    stream_inputs.push_back(std::move(s));
  }
  // Conversion yields the per-frame graph, the run at which certain nodes start, and the delay of
  // the outputs. The plan must be built from this graph, not from the model's own.
  auto converted = convert_to_streaming(model.graph(), model.opset(), stream_inputs, outputs);
  if (!converted) return converted.status();
  PlanOptions options;
  for (const auto& in : stream_inputs) options.inputs.push_back({in.name, in.shape});
  options.outputs = outputs;
  options.streaming = true;
  options.weight_precision = session_options.weight_precision;
  // Keyed by node name; Plan::run uses these numbers to hold a step back during the first frames.
  options.start_step = converted->start_step;
  auto plan = Plan::build(converted->graph, model.opset(), options);
  if (!plan) return plan.status();
  StreamSession session;
  session.plan_ = std::move(*plan);
  for (const auto& in : inputs) session.inputs_.push_back(&session.plan_.find(in.name)->tensor);
  for (const auto& name : outputs) session.outputs_.push_back(&session.plan_.find(name)->tensor);
  // Kept so that callers can match an output frame to the input frame it belongs to.
  session.delays_ = converted->output_delays;
  return session;
}

}  // namespace tessaron::onnx
