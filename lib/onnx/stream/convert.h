#pragma once
// Turns a graph that works on a whole sequence into one that consumes one frame of the time
// axis per run. Which axis of every value is the time axis is found by preparing the graph at
// two sequence lengths and seeing which dimension follows the length. Then:
// - padding along time in front of a convolution becomes a Delay node that keeps the
//   convolution's last (k - 1) * dilation input frames, and the convolution's own time
//   padding is dropped; padding at the end (look-ahead) delays the output by that many frames;
// - where branches of different delays meet, the faster one gets a Delay to line it up;
// - recurrent nodes keep their hidden state from run to run;
// - anything that mixes frames in another way is refused, naming the node.

#include <map>
#include <string>
#include <vector>

#include "lib/onnx/core/status.h"
#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx {

struct StreamInput {
  std::string name;
  Shape shape;      // one frame: the time axis has extent 1
  int64_t time_axis = -1;  // -1 when the input has no time axis
};

struct StreamGraph {
  GraphDesc graph;                            // the rewritten graph, to be prepared with one frame
  std::map<std::string, int64_t> start_step;  // per node: runs to wait (see PlanOptions)
  std::vector<int64_t> output_delays;         // frames, per requested output
};

Result<StreamGraph> convert_to_streaming(const GraphDesc& graph, int64_t opset, const std::vector<StreamInput>& inputs,
                                         const std::vector<std::string>& outputs);

}  // namespace tessaron::onnx
