#pragma once
// The runtime's public face. A Model is a decoded graph; a Session runs it on whole tensors of
// fixed shape; a StreamSession runs it one frame of the time axis at a time, keeping the
// graph's state along that axis (convolution histories, recurrent states) between runs.
// Preparing allocates everything; run() allocates nothing and reports failures as values.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/onnx/core/status.h"
#include "lib/onnx/core/tensor.h"
#include "lib/onnx/reader/model_desc.h"
#include "lib/onnx/plan/plan.h"

namespace tessaron::onnx {

class Model {
 public:
  static Result<Model> from_bytes(std::span<const uint8_t> bytes);
  static Result<Model> from_file(const std::string& path);
  // For graphs assembled in code (the runtime's own tests build small ones this way).
  static Result<Model> from_desc(ModelDesc desc);

  const ModelDesc& desc() const { return desc_; }
  const GraphDesc& graph() const { return desc_.graph; }
  int64_t opset() const { return desc_.default_opset(); }

 private:
  static Result<Model> read_file(const std::string& path);
  ModelDesc desc_;
};

struct InputShape {
  std::string name;
  Shape shape;
  const Tensor* constant = nullptr;  // see PlanInput::constant
};

// Choices made once when a session is prepared.
struct SessionOptions {
  // Full reproduces the graph's arithmetic in f32; Half trades about three decimal digits of
  // the big layers' weights for half of their memory traffic (see WeightPrecision).
  WeightPrecision weight_precision = WeightPrecision::Full;
};

class Session {
 public:
  static Result<Session> prepare(const Model& model, const std::vector<InputShape>& inputs,
                                 const std::vector<std::string>& outputs, const SessionOptions& options = {});

  // Storage of input i (in the order given to prepare); write it before run().
  Tensor& input(size_t i) { return *inputs_[i]; }
  const Tensor& output(size_t i) const { return *outputs_[i]; }
  Status run() { return plan_.run(); }

 private:
  static Result<Session> prepare_unguarded(const Model& model, const std::vector<InputShape>& inputs,
                                           const std::vector<std::string>& outputs, const SessionOptions& options);
  Plan plan_;
  std::vector<Tensor*> inputs_;
  std::vector<const Tensor*> outputs_;
};

// Marks the time axis in the input shapes given to StreamSession::prepare.
inline constexpr int64_t kTimeAxis = -1;

class StreamSession {
 public:
  // Each input shape holds kTimeAxis exactly once, at the time axis. An input without it is
  // the same in every frame.
  static Result<StreamSession> prepare(const Model& model, const std::vector<InputShape>& inputs,
                                       const std::vector<std::string>& outputs, const SessionOptions& options = {});

  // One frame of input i; write it before run().
  Tensor& input(size_t i) { return *inputs_[i]; }
  size_t input_count() const { return inputs_.size(); }
  // One frame of output i, `delay(i)` frames behind the newest input frame.
  const Tensor& output(size_t i) const { return *outputs_[i]; }
  int64_t delay(size_t i) const { return delays_[i]; }
  Status run() { return plan_.run(); }
  // Back to the state before the first frame.
  void reset() { plan_.reset_state(); }

 private:
  static Result<StreamSession> prepare_unguarded(const Model& model, const std::vector<InputShape>& inputs,
                                                 const std::vector<std::string>& outputs, const SessionOptions& options);
  Plan plan_;
  std::vector<Tensor*> inputs_;
  std::vector<const Tensor*> outputs_;
  std::vector<int64_t> delays_;
};

}  // namespace tessaron::onnx
