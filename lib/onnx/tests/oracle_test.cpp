// The three DeepFilterNet 3 graphs over 100 frames: our whole-sequence outputs against
// onnxruntime-node's on the same inputs (the helper in tools/onnx-oracle).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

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

class OnnxruntimeOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(OnnxruntimeOracle, WholeSequenceMatchesOnnxruntime) {
  constexpr int64_t kFrames = 100;
  const GraphCase& c = graph_cases()[GetParam()];
  const std::string model_file = model_path(c.file);
  auto model = Model::from_file(model_file);
  ASSERT_TRUE(model.ok()) << model.message();
  const std::vector<Tensor> inputs = make_inputs(c, kFrames);

  const fs::path dir = fs::path(TESSARON_ONNX_ORACLE_WORK) / c.file;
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
    ASSERT_EQ(ours.shape(), with_length(c.outputs[o].shape, kFrames)) << c.outputs[o].name;
    const auto bytes = read_bytes((dir / "out" / (std::to_string(o) + ".f32")).string());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(ours.size()) * 4) << c.outputs[o].name;
    std::vector<float> ref(bytes.size() / 4);
    std::memcpy(ref.data(), bytes.data(), bytes.size());
    // allclose with rtol 1e-4 and an absolute floor of 1e-5 of the output's peak: values near
    // zero come out of sums that cancel, where two correct f32 evaluations differ by rounding
    // of the large terms, not of the small result.
    double peak = 0.0;
    for (float v : ref) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    double worst = 0.0;
    size_t worst_at = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const double e = std::fabs(ours.floats()[i] - ref[i]) / (std::fabs(ref[i]) + 0.1 * peak);
      if (!(e <= worst)) {
        worst = e;
        worst_at = i;
      }
    }
    EXPECT_LE(worst, 1e-4) << c.file << " " << c.outputs[o].name << " at " << worst_at << ": ours " << ours.floats()[worst_at]
                           << ", onnxruntime " << ref[worst_at];
    EXPECT_GT(peak, 0.0) << c.file << " " << c.outputs[o].name << " is all zeros: the comparison would prove nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Graphs, OnnxruntimeOracle, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<size_t>& p) {
  const std::string& f = graph_cases()[p.param].file;
  return f.substr(0, f.find('.'));
});

}  // namespace
}  // namespace tessaron::onnx
