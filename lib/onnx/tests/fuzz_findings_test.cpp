// Inputs that once crashed the runtime under the model fuzzer (in the shared fixtures folder,
// or, for our own finds, in tests/findings): each must now be refused when the session is
// prepared, with an error that names the node and what is wrong with it. The fuzz test
// replays the same files under AddressSanitizer; this test says what the answer must be, on
// both builds.
#include <gtest/gtest.h>

#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/test_files.h"

namespace tessaron::onnx {
namespace {

using namespace testing;

struct Finding {
  // Handed to us (the shared fixtures folder, raw bytes) or found by our own runs (kept in
  // the repository as hex text).
  bool ours;
  const char* file;
  std::vector<std::string> want_in_message;
};

// Every input gets its declared shape, symbolic dimensions 3, as the fuzz target does.
std::vector<InputShape> declared_inputs(const GraphDesc& g) {
  std::vector<InputShape> inputs;
  for (const auto& in : g.inputs) {
    bool initializer = false;
    for (const auto& i : g.initializers) initializer = initializer || i.name == in.name;
    if (initializer) continue;
    Shape shape;
    for (const auto& d : in.dims) shape.push_back(d.param.empty() && d.value >= 0 ? d.value : 3);
    inputs.push_back({in.name, shape});
  }
  return inputs;
}

TEST(OnnxFuzzFindings, AreRefusedWithTheNodeNamed) {
  const std::vector<Finding> findings = {
      // A Conv whose strides attribute is misspelt; with its end-only padding it also made the
      // taps kernel read past the input row.
      {false, "onnx-conv-taps-overflow.onnx", {"the node writing 'y' (Conv)", "'s+rides'"}},
      // A Conv whose kernel_shape is typed as tensors, with a stride of 14680063 along a width
      // that has one output position: it sized a phase-split scratch by the stride.
      {true, "onnx-conv-stride-timeout.hex", {"the node writing 'y' (Conv)", "'kernel_shape' holds tensors, not ints"}},
  };
  for (const auto& f : findings) {
    const std::string dir = f.ours ? TESSARON_FINDINGS : TESSARON_FIXTURES;
    const auto bytes = f.ours ? read_hex_bytes(dir + "/" + f.file) : read_bytes(dir + "/" + f.file);
    ASSERT_FALSE(bytes.empty()) << f.file << " is missing from " << dir;
    auto model = Model::from_bytes(bytes);
    ASSERT_TRUE(model.ok()) << f.file << ": " << model.message();
    std::vector<std::string> outputs;
    for (const auto& out : model->graph().outputs) outputs.push_back(out.name);
    auto session = Session::prepare(*model, declared_inputs(model->graph()), outputs);
    ASSERT_FALSE(session.ok()) << f.file;
    for (const auto& part : f.want_in_message) {
      EXPECT_NE(session.message().find(part), std::string::npos) << f.file << ": " << session.message();
    }
  }
}

}  // namespace
}  // namespace tessaron::onnx
