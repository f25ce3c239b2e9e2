#pragma once
// One operator instance, built from its node. Operators are immutable once built: whatever
// changes while a session runs (work buffers, streaming state) belongs to the session and is
// handed to run() as spans sized when the session was prepared.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/onnx/core/status.h"
#include "lib/onnx/core/tensor.h"
#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx {

// A value as seen while a session is prepared: its type and shape, and its elements when they
// are known before any run (initializers, constants, folded shape arithmetic).
struct Value {
  Tensor tensor;
  bool known = false;
};

struct RunArgs {
  std::span<const Tensor* const> inputs;  // null for an omitted optional input
  std::span<Tensor* const> outputs;       // null for an output nobody reads
  std::span<float> scratch;               // work memory, contents undefined between runs
  std::span<float> state;                 // persists from run to run of a streaming session
  std::span<const float> packed;          // what pack() made of the constant inputs
  bool streaming = false;
  int64_t step = 0;                       // runs of the session so far
};

// How large constant weights may be stored when an operator packs them. Half keeps the
// weights of the recurrent layers and of the grouped linear layers as IEEE half floats (read
// back with the processor's conversion instructions), which halves the memory they stream per
// run; an operator that cannot do so, or whose weights do not fit the half range, keeps full
// floats.
enum class WeightPrecision { Full, Half };

struct PackOptions {
  WeightPrecision precision = WeightPrecision::Full;
};

class Op {
 public:
  virtual ~Op() = default;

  // Sets the type and shape of every output from the inputs (null when omitted). May also
  // fill an output and mark it known when it follows from shapes alone (Shape).
  virtual Status infer(std::span<const Value* const> inputs, std::span<Value> outputs) const = 0;
  virtual Status run(const RunArgs& args) const = 0;

  // Sizes of the session-held memories, from the inferred values.
  virtual size_t scratch_floats(std::span<const Value* const> inputs, std::span<const Value> outputs) const {
    (void)inputs;
    (void)outputs;
    return 0;
  }
  virtual size_t state_floats(std::span<const Value* const> inputs, std::span<const Value> outputs) const {
    (void)inputs;
    (void)outputs;
    return 0;
  }
  // Constant inputs rearranged once when the session is prepared (e.g. weights transposed for
  // the kernel that reads them fastest); packed_floats() is 0 when the operator keeps none.
  virtual size_t packed_floats(std::span<const Value* const> inputs, const PackOptions& options) const {
    (void)inputs;
    (void)options;
    return 0;
  }
  virtual void pack(std::span<const Value* const> inputs, const PackOptions& options, std::span<float> packed) const {
    (void)inputs;
    (void)options;
    (void)packed;
  }
};

using OpBuilder = Result<std::unique_ptr<Op>> (*)(const NodeDesc& node, int64_t opset);

struct AttributeSpec {
  const char* name;
  AttributeType type;
};

// How an operator family behaves when its graph is streamed one frame of the time axis per
// run. The streaming conversion follows this, and knows no operator by name.
enum class Streaming {
  Local,       // works on each frame by itself: its inputs are lined up, their delay passed on
  Regroup,     // as Local, but regroups dimensions: what lies before the time axis must stay
  Padding,     // pads its input: padding along time is left for a time window to take up
  TimeWindow,  // reads a window of frames along time (a convolution): a Delay keeps the past
  Recurrent,   // carries state from frame to frame along its sequence axis
};

// The window of a TimeWindow node along one axis of its first input.
struct TimeWindow {
  int64_t history = 0;                  // earlier frames the window reads: (k - 1) * dilation
  int64_t stride = 1;
  int64_t pad_front = 0, pad_back = 0;  // the node's own padding along that axis
};

struct StreamRule {
  Streaming kind = Streaming::Local;
  // TimeWindow: the node's window along `axis` of input 0, given its weights' shape, or why it
  // cannot be streamed along that axis.
  Result<TimeWindow> (*window)(const NodeDesc& node, const Shape& weights, int64_t axis) = nullptr;
  // TimeWindow: the same node without its own padding along `axis` (a Delay then supplies the
  // frames the padding stood for).
  void (*drop_padding)(NodeDesc& node, const Shape& weights, int64_t axis) = nullptr;
  // Recurrent: which axis of input 0 is the sequence, or why the node cannot be streamed. Its
  // first output follows the frames; the others sum up the whole sequence.
  Result<int64_t> (*sequence_axis)(const NodeDesc& node) = nullptr;
};

// What the runtime knows of an operator type: how to build it, and every attribute (with its
// type) that its definition has in any operator set and the runtime reads. A node with another
// attribute, or one of another type, is refused: a misspelt or mistyped attribute would
// otherwise be left at its default without a word.
struct OpSpec {
  OpBuilder build = nullptr;
  std::vector<AttributeSpec> attributes;
  StreamRule stream;
};

// The registration of an operator type of the default domain (or of our own internal domain for
// operators that passes insert); null when the runtime lacks it.
const OpSpec* find_op(const std::string& domain, const std::string& op_type);

// Builds the operator of a node, or says why not, naming the node: the runtime lacks the
// operator, the node has an attribute the operator does not define, or the builder refuses it.
Result<std::unique_ptr<Op>> build_op(const NodeDesc& node, int64_t opset);

// The domain of operators that only our passes create.
inline constexpr const char* kInternalDomain = "tessaron.onnx";

}  // namespace tessaron::onnx
