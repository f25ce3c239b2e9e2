// The streaming conversion on small graphs built for it: look-ahead padding and the delay it
// brings, branches of different delays lined up where they meet, a recurrent layer behind a
// delayed branch, reset, and the graphs it must refuse.
#include <gtest/gtest.h>

#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/frames.h"
#include "lib/onnx/tests/graph_builder.h"

namespace tessaron::onnx {
namespace {

using namespace testing;

// Builds small graphs in memory and holds the streaming session against a whole-sequence session
// of the same model. The helpers make the constant tensors, and compare() feeds both sessions the
// same frames and returns the delays with the largest error, which the first three tests check.
// The later tests call StreamSession::prepare() directly: graphs that cannot run frame by frame
// and bad input shapes must be refused with a message naming the cause, and an input without a
// time axis must act on every frame.
InitializerDesc weights(const std::string& name, Shape shape, uint32_t seed) {
  return {name, Tensor::from_floats(shape, pseudo_random(static_cast<size_t>(element_count(shape)), seed, -1.0f, 1.0f))};
}

// The length is taken before the vector is moved from; read inside the call it could already be
// zero, since arguments have no fixed order of evaluation.
InitializerDesc ints(const std::string& name, std::vector<int64_t> v) {
  const auto n = static_cast<int64_t>(v.size());
  return {name, Tensor::from_ints({n}, std::move(v))};
}

// If compare() returns early, delays stays empty and the caller's check on it fails, whereas worst
// alone would still read 0 and pass.
struct StreamCheck {
  std::vector<int64_t> delays;
  double worst = 0.0;
};

// Runs `frames` frames through a whole-sequence session and a streaming one; input 0 has
// shape `frame_shape` with the time axis at `axis` (extent 1), outputs share that axis.
StreamCheck compare(const ModelDesc& desc, const Shape& frame_shape, int64_t axis, const std::vector<std::string>& outputs,
                    const std::vector<int64_t>& output_axes, int64_t frames) {
  StreamCheck check;
  auto model = Model::from_desc(desc);
  EXPECT_TRUE(model.ok()) << model.message();
  // One frame shape yields two declarations: {1, 1, 1, 4} with 40 frames on axis 2 becomes {1, 1,
  // 40, 4} for the whole run and {1, 1, kTimeAxis, 4} for the stream.
  Shape whole_shape = frame_shape;
  whole_shape[static_cast<size_t>(axis)] = frames;
  Shape marked = frame_shape;
  marked[static_cast<size_t>(axis)] = kTimeAxis;
  const Tensor x = Tensor::from_floats(whole_shape, pseudo_random(static_cast<size_t>(element_count(whole_shape)), 5, -1.0f, 1.0f));
  auto whole = Session::prepare(*model, {{"x", whole_shape}}, outputs);
  EXPECT_TRUE(whole.ok()) << whole.message();
  // The ASSERT macros need a function returning void, so a failed preparation is reported by
  // EXPECT and left by this return before the session is used.
  if (!whole) return check;
  std::copy(x.floats().begin(), x.floats().end(), whole->input(0).floats().begin());
  EXPECT_TRUE(whole->run().ok());
  auto stream = StreamSession::prepare(*model, {{"x", marked}}, outputs);
  EXPECT_TRUE(stream.ok()) << stream.message();
  if (!stream) return check;
  for (size_t o = 0; o < outputs.size(); ++o) check.delays.push_back(stream->delay(o));
  for (int pass = 0; pass < 2; ++pass) {  // the second pass after reset() must repeat the first
    for (int64_t t = 0; t < frames; ++t) {
      take_frame(x, axis, t, stream->input(0));
      EXPECT_TRUE(stream->run().ok());
      for (size_t o = 0; o < outputs.size(); ++o) {
        // After step t the stream holds frame t - delay of the whole result. Steps before the
        // delay has passed have no counterpart and are skipped; with delay 1 and 40 frames, frames
        // 0 to 38 are compared and the last one never comes out.
        const int64_t f = t - stream->delay(o);
        if (f >= 0) check.worst = std::max(check.worst, frame_error(stream->output(o), whole->output(o), output_axes[o], f));
      }
    }
    // worst spans both passes, so history that survived this call would show up as an error in the
    // early frames of the second pass.
    stream->reset();
  }
  return check;
}

// x [1,1,S,4] -> Pad(one frame before, one after) -> Conv 3x1 -> c; z = c + Relu(x).
ModelDesc lookahead_graph() {
  // Pads list the starts of all axes and then the ends, so the two ones add a frame on either side
  // of axis 2. Frame t of c therefore needs x at t - 1, t and t + 1 and can only come one frame
  // late; the Relu branch has to be held back by the same frame before the Add.
  return model({node("Pad", {"x", "pads"}, {"p"}), node("Conv", {"p", "w", "b"}, {"c"}, {ints_attr("kernel_shape", {3, 1})}),
                node("Relu", {"x"}, {"r"}), node("Add", {"c", "r"}, {"z"}, {}, "/join")},
               {value("x", {1, 1, -1, 4})}, {value("c", {1, 1, -1, 4}), value("z", {1, 1, -1, 4})},
               {ints("pads", {0, 0, 1, 0, 0, 0, 1, 0}), weights("w", {1, 1, 3, 1}, 1), weights("b", {1}, 2)});
}

TEST(OnnxStreamConvert, LookAheadPaddingDelaysTheOutputAndTheOtherBranchIsLinedUp) {
  const StreamCheck c = compare(lookahead_graph(), {1, 1, 1, 4}, 2, {"c", "z"}, {2, 2}, 40);
  EXPECT_EQ(c.delays, (std::vector<int64_t>{1, 1}));
  EXPECT_LE(c.worst, 1e-5);
}

TEST(OnnxStreamConvert, DilatedCausalConvolutionKeepsItsHistoryWithoutDelay) {
  // Two frames of history at dilation 2 need four frames of padding in front.
  ModelDesc d = model({node("Pad", {"x", "pads"}, {"p"}),
                       node("Conv", {"p", "w"}, {"y"}, {ints_attr("kernel_shape", {3, 3}), ints_attr("dilations", {2, 1}), ints_attr("pads", {0, 1, 0, 1})})},
                      {value("x", {1, 2, -1, 5})}, {value("y", {1, 3, -1, 5})}, {ints("pads", {0, 0, 4, 0, 0, 0, 0, 0}), weights("w", {3, 2, 3, 3}, 3)});
  // All time padding is in front, so output t reads x at t - 4, t - 2 and t and nothing later,
  // hence a delay of 0. The convolution's own pads act on the last axis only and keep its extent
  // at 5.
  const StreamCheck c = compare(d, {1, 2, 1, 5}, 2, {"y"}, {2}, 30);
  EXPECT_EQ(c.delays, (std::vector<int64_t>{0}));
  EXPECT_LE(c.worst, 1e-5);
}

// A GRU fed by a look-ahead convolution: it must not take in the frames before the first real
// one, or its state would differ from the whole-sequence run for ever after.
TEST(OnnxStreamConvert, RecurrentLayerBehindADelayedBranchStartsWithItsFirstRealFrame) {
  AttributeDesc hidden = int_attr("hidden_size", 3);
  AttributeDesc lbr = int_attr("linear_before_reset", 1);
  ModelDesc d = model({node("Pad", {"x", "pads"}, {"p"}), node("Conv", {"p", "w"}, {"c"}, {ints_attr("kernel_shape", {3, 1})}),
                       node("Reshape", {"c", "shape"}, {"r"}), node("Transpose", {"r"}, {"t"}, {ints_attr("perm", {2, 0, 1})}),
                       node("GRU", {"t", "W", "R", "B"}, {"y", ""}, {hidden, lbr}, "/gru")},
                      {value("x", {1, 2, -1, 1})}, {value("y", {-1, 1, 1, 3})},
                      {ints("pads", {0, 0, 0, 0, 0, 0, 2, 0}), weights("w", {2, 2, 3, 1}, 4), ints("shape", {1, 2, -1}),
                       weights("W", {1, 9, 2}, 5), weights("R", {1, 9, 3}, 6), weights("B", {1, 18}, 7)});
  // Both padding frames are at the end, so c at t reads x up to t + 2, which makes the delay 2.
  // Reshape and Transpose turn [1, 2, T, 1] into [T, 1, 2], so time is axis 2 in the input but
  // axis 0 in the output.
  const StreamCheck c = compare(d, {1, 2, 1, 1}, 2, {"y"}, {0}, 50);
  EXPECT_EQ(c.delays, (std::vector<int64_t>{2}));
  EXPECT_LE(c.worst, 1e-5);
}

TEST(OnnxStreamConvert, GraphsThatMixFramesAreRefusedNamingTheNode) {
  struct Case {
    const char* what;
    ModelDesc desc;
    // One frame's shape, with extent 1 at time_axis; the loop below puts the marker there.
    Shape frame;
    size_t time_axis;
    std::string output;
    // Node name that the refusal has to contain.
    std::string node;
  };
  const AttributeDesc eq = string_attr("equation", "bcti,bcti->bci");  // sums over time
  const AttributeDesc reverse = string_attr("direction", "reverse");
  std::vector<Case> cases;
  cases.push_back({"a sum over time", model({node("Einsum", {"x", "x"}, {"y"}, {eq}, "/energy")}, {value("x", {1, 1, -1, 4})}, {value("y", {1, 1, 4})}),
                   {1, 1, 1, 4}, 2, "y", "/energy"});
  // Stride 2 yields one output for two input frames, so a step cannot give one frame for each
  // frame it takes.
  cases.push_back({"a stride along time",
                   model({node("Conv", {"x", "w"}, {"y"}, {ints_attr("kernel_shape", {1, 1}), ints_attr("strides", {2, 1})}, "/down")},
                         {value("x", {1, 1, -1, 4})}, {value("y", {1, 1, -1, 4})}, {weights("w", {1, 1, 1, 1}, 1)}),
                   {1, 1, 1, 4}, 2, "y", "/down"});
  // Without padding, T input frames give only T - 2 output frames.
  cases.push_back({"a time kernel without padding",
                   model({node("Conv", {"x", "w"}, {"y"}, {ints_attr("kernel_shape", {3, 1})}, "/valid")}, {value("x", {1, 1, -1, 4})},
                         {value("y", {1, 1, -1, 4})}, {weights("w", {1, 1, 3, 1}, 1)}),
                   {1, 1, 1, 4}, 2, "y", "/valid"});
  // A reverse layer starts from the last frame, which a stream never has at hand.
  cases.push_back({"a reverse GRU",
                   model({node("GRU", {"x", "W", "R"}, {"y"}, {int_attr("hidden_size", 2), reverse}, "/back")}, {value("x", {-1, 1, 3})},
                         {value("y", {-1, 1, 1, 2})}, {weights("W", {1, 6, 3}, 1), weights("R", {1, 6, 2}, 2)}),
                   {1, 1, 3}, 0, "y", "/back"});
  // The final state exists only once the whole sequence has been read; it has no time axis to
  // deliver frame by frame.
  cases.push_back({"the last hidden state as an output",
                   model({node("GRU", {"x", "W", "R"}, {"y", "h"}, {int_attr("hidden_size", 2)}, "/last")}, {value("x", {-1, 1, 3})},
                         {value("h", {1, 1, 2})}, {weights("W", {1, 6, 3}, 1), weights("R", {1, 6, 2}, 2)}),
                   {1, 1, 3}, 0, "h", "/last"});
  // The result is [1, 4T]: frames and features share one axis, so no axis is left that counts
  // frames.
  cases.push_back({"time folded into features",
                   model({node("Reshape", {"x", "shape"}, {"y"}, {}, "/flatten")}, {value("x", {1, -1, 4})}, {value("y", {1, -1})},
                         {ints("shape", {1, -1})}),
                   {1, 1, 4}, 1, "y", "/flatten"});
  // Each input frame spreads over two output frames, and T frames become T + 1.
  cases.push_back({"a transposed convolution with a kernel along time",
                   model({node("ConvTranspose", {"x", "w"}, {"y"}, {ints_attr("kernel_shape", {2, 1})}, "/up")}, {value("x", {1, 1, -1, 4})},
                         {value("y", {1, 1, -1, 4})}, {weights("w", {1, 1, 2, 1}, 1)}),
                   {1, 1, 1, 4}, 2, "y", "/up"});
  cases.push_back({"an operator only the conversion may place",
                   [] {
                     // The domain is set on the finished node, hence the lambda around the
                     // building of this graph.
                     NodeDesc d = node("Delay", {"x"}, {"y"}, {int_attr("axis", 1), int_attr("history", 1)}, "/smuggled");
                     d.domain = kInternalDomain;
                     return model({d}, {value("x", {1, -1, 4})}, {value("y", {1, -1, 4})});
                   }(),
                   {1, 1, 4}, 1, "y", "/smuggled"});
  for (auto& c : cases) {
    auto m = Model::from_desc(std::move(c.desc));
    // Loading must accept each graph, even the one with the internal operator; the refusal under
    // test comes from prepare().
    ASSERT_TRUE(m.ok());
    Shape marked = c.frame;
    marked[c.time_axis] = kTimeAxis;
    auto s = StreamSession::prepare(*m, {{"x", marked}}, {c.output});
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_NE(s.message().find(c.node), std::string::npos) << c.what << ": " << s.message();
  }
}

// An input without a time axis is the same in every frame: here a per-band gain.
TEST(OnnxStreamConvert, InputWithoutATimeAxisAppliesToEveryFrame) {
  ModelDesc d = model({node("Mul", {"x", "gain"}, {"y"})}, {value("x", {1, -1, 4}), value("gain", {1, 1, 4})}, {value("y", {1, -1, 4})});
  auto m = Model::from_desc(d);
  ASSERT_TRUE(m.ok());
  auto s = StreamSession::prepare(*m, {{"x", {1, kTimeAxis, 4}}, {"gain", {1, 1, 4}}}, {"y"});
  ASSERT_TRUE(s.ok()) << s.message();
  const std::vector<float> gain = {0.5f, -1.0f, 2.0f, 0.0f};
  // The gain is written once, before the first frame, so the test also requires that run() leaves
  // this input as it was.
  std::copy(gain.begin(), gain.end(), s->input(1).floats().begin());
  for (int t = 0; t < 5; ++t) {
    for (size_t k = 0; k < 4; ++k) s->input(0).floats()[k] = static_cast<float>(t + 1);
    ASSERT_TRUE(s->run().ok());
    // Exact equality holds because each output is a single product of small, exactly representable
    // values: in step 2 the inputs are 3 and the outputs 1.5, -3, 6 and 0.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(s->output(0).floats()[k], gain[k] * static_cast<float>(t + 1));
  }
}

TEST(OnnxStreamConvert, BadInputDeclarationsAreRefused) {
  auto m = Model::from_desc(lookahead_graph());
  ASSERT_TRUE(m.ok());
  struct Case {
    const char* what;
    std::vector<InputShape> inputs;
    // Text the message must contain, so that a refusal for some other reason does not pass.
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"two time axes", {{"x", {1, 1, kTimeAxis, kTimeAxis}}}, "more than one time axis"},
      {"an input the graph lacks", {{"x", {1, 1, kTimeAxis, 4}}, {"noise", {1}}}, "no input 'noise'"},
      {"a wrong fixed dimension", {{"x", {1, 1, kTimeAxis, 5}}}, "must be 4"},
      {"no shape for a needed input", {}, "'x' was not given a shape"},
  };
  for (const auto& c : cases) {
    // z depends on x, which makes x a needed input in the case that declares none.
    auto s = StreamSession::prepare(*m, c.inputs, {"z"});
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_NE(s.message().find(c.message_part), std::string::npos) << c.what << ": " << s.message();
  }
}

}  // namespace
}  // namespace tessaron::onnx
