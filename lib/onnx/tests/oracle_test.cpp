// The three DeepFilterNet 3 graphs over 100 frames: our whole-sequence outputs against
// onnxruntime-node's on the same inputs (the helper in tools/onnx-oracle).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/deepfilternet_cases.h"
#include "lib/onnx/tests/test_files.h"

namespace tessaron::onnx {
namespace {

namespace fs = std::filesystem;
using namespace testing;

void write_f32(const fs::path& path, const Tensor& t) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(t.f32()), static_cast<std::streamsize>(t.size() * 4));
}

std::string dims_json(const Shape& s) {
  std::string out = "[";
  for (size_t i = 0; i < s.size(); ++i) out += (i ? "," : "") + std::to_string(s[i]);
  return out + "]";
}

// Runs the graph over `inputs` here and in onnxruntime-node and compares every output.
// Outputs named in `first_frames_only` are compared over their first `frames_compared` frames.
void compare_with_onnxruntime(const GraphCase& c, const std::vector<Tensor>& inputs, const std::string& tag,
                              const std::set<std::string>& first_frames_only = {}, int64_t frames_compared = 0) {
  const std::string model_file = model_path(c.file);
  auto model = Model::from_file(model_file);
  ASSERT_TRUE(model.ok()) << model.message();
  const int64_t frames = inputs[0].dim(time_axis(c.inputs[0].shape));

  const fs::path dir = fs::path(TESSARON_ONNX_ORACLE_WORK) / (c.file + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string manifest = "{\"model\":\"" + model_file + "\",\"out_dir\":\"" + (dir / "out").string() + "\",\"inputs\":[";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const fs::path file = dir / ("in" + std::to_string(i) + ".f32");
    write_f32(file, inputs[i]);
    manifest += std::string(i ? "," : "") + "{\"name\":\"" + c.inputs[i].name + "\",\"dims\":" + dims_json(inputs[i].shape()) +
                ",\"file\":\"" + file.string() + "\"}";
  }
  manifest += "],\"outputs\":[";
  for (size_t o = 0; o < c.outputs.size(); ++o) manifest += std::string(o ? "," : "") + "\"" + c.outputs[o].name + "\"";
  manifest += "]}";
  std::ofstream(dir / "manifest.json") << manifest;
  const std::string command = std::string("\"") + TESSARON_NODE + "\" \"" + TESSARON_ONNX_ORACLE_SCRIPT + "\" run \"" +
                              (dir / "manifest.json").string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<InputShape> shapes;
  for (size_t i = 0; i < inputs.size(); ++i) shapes.push_back({c.inputs[i].name, inputs[i].shape()});
  auto session = Session::prepare(*model, shapes, names(c.outputs));
  ASSERT_TRUE(session.ok()) << session.message();
  for (size_t i = 0; i < inputs.size(); ++i) std::copy(inputs[i].floats().begin(), inputs[i].floats().end(), session->input(i).floats().begin());
  ASSERT_TRUE(session->run().ok());

  for (size_t o = 0; o < c.outputs.size(); ++o) {
    const Tensor& ours = session->output(o);
    ASSERT_EQ(ours.shape(), with_length(c.outputs[o].shape, frames)) << c.outputs[o].name;
    const auto bytes = read_bytes((dir / "out" / (std::to_string(o) + ".f32")).string());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(ours.size()) * 4) << c.outputs[o].name;
    std::vector<float> ref(bytes.size() / 4);
    std::memcpy(ref.data(), bytes.data(), bytes.size());
    // allclose with rtol 1e-4 and an absolute floor of 1e-5 of the output's peak: values near
    // zero come out of sums that cancel, where two correct f32 evaluations differ by rounding
    // of the large terms, not of the small result. NaN must meet NaN.
    double peak = 0.0;
    for (float v : ref) {
      if (!std::isnan(v)) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    double worst = 0.0;
    size_t worst_at = 0, nan_mismatches = 0;
    const int64_t axis = time_axis(c.outputs[o].shape);
    int64_t inner = 1;
    for (int64_t d = axis + 1; d < ours.rank(); ++d) inner *= ours.dim(d);
    const bool partial = first_frames_only.count(c.outputs[o].name) > 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      if (partial && (static_cast<int64_t>(i) / inner) % frames >= frames_compared) continue;
      const float a = ours.floats()[i];
      if (std::isnan(a) || std::isnan(ref[i])) {
        nan_mismatches += std::isnan(a) != std::isnan(ref[i]);
        continue;
      }
      const double e = std::fabs(a - ref[i]) / (std::fabs(ref[i]) + 0.1 * peak);
      if (!(e <= worst)) {
        worst = e;
        worst_at = i;
      }
    }
    EXPECT_EQ(nan_mismatches, 0u) << c.file << tag << " " << c.outputs[o].name;
    EXPECT_LE(worst, 1e-4) << c.file << tag << " " << c.outputs[o].name << " at " << worst_at << ": ours " << ours.floats()[worst_at]
                           << ", onnxruntime " << ref[worst_at];
    EXPECT_GT(peak, 0.0) << c.file << " " << c.outputs[o].name << " is all zeros: the comparison would prove nothing";
  }
}

class OnnxruntimeOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(OnnxruntimeOracle, WholeSequenceMatchesOnnxruntime) {
  const GraphCase& c = graph_cases()[GetParam()];
  compare_with_onnxruntime(c, make_inputs(c, 100), "");
  kernels::force_portable(true);  // and with the SSE kernels that processors without AVX2 get
  compare_with_onnxruntime(c, make_inputs(c, 100), ".sse");
  kernels::force_portable(false);
}

// A NaN in the features (from broken audio) spreads through the convolutions exactly as in
// onnxruntime. Through the GRU it does not: here sigmoid and tanh of NaN are NaN, as the
// operator definitions say, so the recurrent state stays NaN from that frame on, while
// onnxruntime's GRU turns NaN into finite values. The encoder's recurrent outputs are therefore
// compared only before the NaN frame, and checked to be NaN after it.
TEST(OnnxruntimeOracleNaN, NanInOneFrameSpreadsAsInOnnxruntimeExceptThroughTheGru) {
  constexpr int64_t kFrames = 40, kNanFrame = 25;
  const GraphCase& c = graph_cases()[0];
  std::vector<Tensor> inputs = make_inputs(c, kFrames);
  inputs[0].floats()[static_cast<size_t>(kNanFrame * 32 + 7)] = NAN;  // feat_erb, band 7
  compare_with_onnxruntime(c, inputs, ".nan", {"emb", "lsnr"}, kNanFrame);

  auto model = Model::from_file(model_path(c.file));
  ASSERT_TRUE(model.ok());
  std::vector<InputShape> shapes;
  for (size_t i = 0; i < inputs.size(); ++i) shapes.push_back({c.inputs[i].name, inputs[i].shape()});
  auto session = Session::prepare(*model, shapes, {"lsnr"});
  ASSERT_TRUE(session.ok());
  for (size_t i = 0; i < inputs.size(); ++i) std::copy(inputs[i].floats().begin(), inputs[i].floats().end(), session->input(i).floats().begin());
  ASSERT_TRUE(session->run().ok());
  for (int64_t t = 0; t < kFrames; ++t) {
    EXPECT_EQ(std::isnan(session->output(0).floats()[static_cast<size_t>(t)]), t >= kNanFrame) << "lsnr frame " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Graphs, OnnxruntimeOracle, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<size_t>& p) {
  const std::string& f = graph_cases()[p.param].file;
  return f.substr(0, f.find('.'));
});

}  // namespace
}  // namespace tessaron::onnx
