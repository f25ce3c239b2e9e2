// Delay: the operator that the streaming conversion puts on the time axis. Each run takes one
// frame. With window = 1 it outputs the last `history` frames followed by the new one (the
// context a time convolution needs); with window = 0 it outputs the frame from `history` runs
// ago (to line up a branch with a slower one). Frames before the first run are zeros.
#include <algorithm>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {
namespace {

class DelayOp final : public NodeOp {
 public:
  DelayOp(const NodeDesc& n, int64_t axis, int64_t history, bool window)
      : NodeOp(n), axis_(axis), history_(history), window_(window) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.empty() || !in[0] || in[0]->tensor.type() != DataType::Float) return fail("needs a float input");
    Shape shape = in[0]->tensor.shape();
    if (axis_ < 0 || axis_ >= static_cast<int64_t>(shape.size()) || shape[static_cast<size_t>(axis_)] != 1) {
      return fail("input must hold one frame along axis " + std::to_string(axis_));
    }
    if (window_) shape[static_cast<size_t>(axis_)] = history_ + 1;
    out[0].tensor.reset(DataType::Float, shape);
    return {};
  }

  // The history is a ring of frames with its write position (the slot of the oldest frame)
  // kept in one extra float, an exact small integer. For a window it is laid out
  // [outer][history][inner], so that each outer slice's frames in time order are at most two
  // contiguous runs; for a plain delay [history][outer][inner], so that a frame is one run.
  size_t state_floats(std::span<const Value* const> in, std::span<const Value>) const override {
    return static_cast<size_t>(history_ * in[0]->tensor.size()) + 1;
  }

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    Tensor& y = *r.outputs[0];
    int64_t outer = 1, inner = 1;
    for (int64_t i = 0; i < axis_; ++i) outer *= x.dim(i);
    for (int64_t i = axis_ + 1; i < x.rank(); ++i) inner *= x.dim(i);
    const int64_t frame = outer * inner;
    if (history_ == 0) {
      std::copy_n(x.f32(), frame, y.f32());
      return {};
    }
    if (r.state.size() < static_cast<size_t>(history_ * frame) + 1) {
      return fail("keeps frames from one run to the next, so it runs only in a streaming session");
    }
    float* ring = r.state.data();
    float& position = r.state[static_cast<size_t>(history_ * frame)];
    const auto oldest = static_cast<int64_t>(position);
    if (window_) {
      const int64_t span = history_ + 1;
      const int64_t older = (history_ - oldest) * inner;  // from the oldest slot to the end
      for (int64_t o = 0; o < outer; ++o) {
        float* ro = ring + o * history_ * inner;
        float* yo = y.f32() + o * span * inner;
        const float* xo = x.f32() + o * inner;
        std::copy_n(ro + oldest * inner, older, yo);
        std::copy_n(ro, oldest * inner, yo + older);
        std::copy_n(xo, inner, yo + history_ * inner);
        // The new frame takes the oldest one's slot.
        std::copy_n(xo, inner, ro + oldest * inner);
      }
    } else {
      std::copy_n(ring + oldest * frame, frame, y.f32());
      std::copy_n(x.f32(), frame, ring + oldest * frame);
    }
    position = static_cast<float>((oldest + 1) % history_);
    return {};
  }

 private:
  int64_t axis_, history_;
  bool window_;
};

Result<std::unique_ptr<Op>> build_delay(const NodeDesc& n, int64_t) {
  const int64_t history = attr_int(n, "history", -1);
  if (history < 0) return node_error(n, "needs history");
  return make_op<DelayOp>(n, attr_int(n, "axis", -1), history, attr_int(n, "window", 0) != 0);
}

}  // namespace

void register_internal(OpTable& table) { table.add("Delay", {build_delay, {{"axis", AttributeType::Int}, {"history", AttributeType::Int}, {"window", AttributeType::Int}}}); }

}  // namespace tessaron::onnx
