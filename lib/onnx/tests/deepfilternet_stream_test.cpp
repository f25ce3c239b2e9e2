// The three DeepFilterNet 3 graphs, run frame by frame, against the same graphs run over the
// whole sequence at once.
#include <gtest/gtest.h>

#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/deepfilternet_cases.h"
#include "lib/onnx/tests/frames.h"
#include "lib/onnx/tests/test_files.h"

namespace tessaron::onnx {
namespace {

using testing::frame_error;
using testing::pseudo_random;
using testing::take_frame;
using testing::GraphCase;
using testing::graph_cases;
using testing::make_inputs;
using testing::names;
using testing::time_axis;
using testing::with_length;

// Whole-sequence outputs of a graph over the first n frames of the given inputs.
std::vector<Tensor> run_whole(const Model& model, const GraphCase& c, const std::vector<Tensor>& inputs, int64_t n) {
  // Each call prepares a session of its own, because the sequence length is part of the input
  // shapes.
  std::vector<InputShape> shapes;
  for (const auto& p : c.inputs) shapes.push_back({p.name, with_length(p.shape, n)});
  auto session = Session::prepare(model, shapes, names(c.outputs));
  EXPECT_TRUE(session.ok()) << session.message();
  // A function that returns a value cannot use ASSERT, so a failed prepare yields an empty vector,
  // and the callers stop on their size check.
  if (!session) return {};
  for (size_t i = 0; i < inputs.size(); ++i) {
    Tensor& dst = session->input(i);
    const int64_t axis = time_axis(c.inputs[i].shape);
    Tensor frame(DataType::Float, with_length(c.inputs[i].shape, 1));
    // Cut the first n frames of the full input (its time axis may be longer).
    int64_t outer = 1, inner = 1;
    // outer counts the blocks before the time axis and inner the values of one frame within a
    // block: for {1, 64, time, 32} they are 64 and 32.
    for (int64_t d = 0; d < axis; ++d) outer *= dst.dim(d);
    for (int64_t d = axis + 1; d < dst.rank(); ++d) inner *= dst.dim(d);
    const int64_t full = inputs[i].dim(axis);
    for (int64_t o = 0; o < outer; ++o) {
      for (int64_t t = 0; t < n; ++t) {
        // Source and destination differ in their stride over time, full against n. With full =
        // 100, n = 7 and inner = 32, block 1, frame 2 is copied from offset 102 * 32 = 3264 to 9 *
        // 32 = 288.
        std::copy_n(inputs[i].f32() + (o * full + t) * inner, inner, dst.f32() + (o * n + t) * inner);
      }
    }
  }
  Status s = session->run();
  EXPECT_TRUE(s.ok()) << s.message();
  std::vector<Tensor> out;
  for (size_t i = 0; i < c.outputs.size(); ++i) out.push_back(session->output(i));
  return out;
}

// The parameter is an index into graph_cases().
class DeepFilterNetStream : public ::testing::TestWithParam<size_t> {};

TEST_P(DeepFilterNetStream, FrameByFrameEqualsWholeSequence) {
  constexpr int64_t kFrames = 100;
  const GraphCase& c = graph_cases()[GetParam()];
  auto model = Model::from_file(testing::model_path(c.file));
  ASSERT_TRUE(model.ok()) << model.message();

  const std::vector<Tensor> inputs = make_inputs(c, kFrames);
  const std::vector<Tensor> whole = run_whole(*model, c, inputs, kFrames);
  ASSERT_EQ(whole.size(), c.outputs.size());

  std::vector<InputShape> shapes;
  // The shapes keep their kTimeAxis marker here, whereas run_whole replaces it with a length.
  for (const auto& p : c.inputs) shapes.push_back({p.name, p.shape});
  auto stream = StreamSession::prepare(*model, shapes, names(c.outputs));
  ASSERT_TRUE(stream.ok()) << stream.message();
  for (size_t o = 0; o < c.outputs.size(); ++o) EXPECT_EQ(stream->delay(o), 0) << "the graphs have no look-ahead";

  // Largest error per output over all frames, so that a deviation is reported once and not for
  // each frame.
  std::vector<double> worst(c.outputs.size(), 0.0);
  for (int64_t t = 0; t < kFrames; ++t) {
    // Frames must be fed in order from 0, since the stream carries state from one run to the next.
    for (size_t i = 0; i < c.inputs.size(); ++i) take_frame(inputs[i], time_axis(c.inputs[i].shape), t, stream->input(i));
    Status s = stream->run();
    ASSERT_TRUE(s.ok()) << s.message();
    for (size_t o = 0; o < c.outputs.size(); ++o) {
      // Run t delivers frame t - delay. With a delay of 2, run 5 would give frame 3, and runs 0
      // and 1 would have nothing to compare.
      const int64_t frame = t - stream->delay(o);
      if (frame < 0) continue;
      worst[o] = std::max(worst[o], frame_error(stream->output(o), whole[o], time_axis(c.outputs[o].shape), frame));
    }
  }
  for (size_t o = 0; o < c.outputs.size(); ++o) EXPECT_LE(worst[o], 1e-4) << c.file << " output " << c.outputs[o].name;

  // Shorter whole runs see only their own frames: their frames equal the first frames of the
  // long run, which is what lets a stream start anywhere.
  for (int64_t n : {1, 7, 33}) {
    const std::vector<Tensor> part = run_whole(*model, c, inputs, n);
    // Also guards the indexing of part below, as run_whole returns no tensors when prepare fails.
    ASSERT_EQ(part.size(), c.outputs.size());
    for (size_t o = 0; o < c.outputs.size(); ++o) {
      const int64_t axis = time_axis(c.outputs[o].shape);
      Tensor frame(DataType::Float, with_length(c.outputs[o].shape, 1));
      double e = 0.0;
      for (int64_t t = 0; t < n; ++t) {
        // frame_error takes a single frame on its left side, so each one is first cut out of the
        // short run into this scratch tensor.
        take_frame(part[o], axis, t, frame);
        e = std::max(e, frame_error(frame, whole[o], axis, t));
      }
      EXPECT_LE(e, 1e-4) << c.file << " output " << c.outputs[o].name << " over " << n << " frames";
    }
  }
}

// The values must be valid indices of graph_cases(), and a graph added there is tested only once
// its index is listed here. Test names may hold only letters, digits and underscores, so the file
// name is cut at its first dot: erb_dec.onnx becomes erb_dec.
INSTANTIATE_TEST_SUITE_P(Graphs, DeepFilterNetStream, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<size_t>& p) { const std::string& f = graph_cases()[p.param].file; return f.substr(0, f.find('.')); });

}  // namespace
}  // namespace tessaron::onnx
