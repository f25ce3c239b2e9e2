// Running a prepared session allocates nothing: counted with the test support's counting
// allocator around the runs of the three DeepFilterNet 3 streaming sessions.
#include <gtest/gtest.h>


#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/deepfilternet_cases.h"
#include "lib/onnx/tests/test_files.h"
#include "tests/support/allocation_counter.h"

namespace tessaron::onnx {
namespace {

using namespace testing;

// Prepares one streaming session per graph case first, then counts allocations only while 20
// frames of synthetic input go through all of them, so loading and preparing stay out of the
// count.
TEST(OnnxRealTime, StreamingRunsAllocateNothing) {
  std::vector<StreamSession> sessions;
  for (const GraphCase& c : graph_cases()) {
    auto model = Model::from_file(model_path(c.file));
    ASSERT_TRUE(model.ok()) << model.message();
    std::vector<InputShape> shapes;
    for (const auto& p : c.inputs) shapes.push_back({p.name, p.shape});
    auto s = StreamSession::prepare(*model, shapes, names(c.outputs));
    ASSERT_TRUE(s.ok()) << s.message();
    sessions.push_back(std::move(*s));
  }
  bool ok = true;
  const auto counted = tessaron::test_support::count_allocations([&] {
    for (int frame = 0; frame < 20; ++frame) {
      for (auto& s : sessions) {
        for (size_t i = 0; i < s.input_count(); ++i) {
          auto f = s.input(i).floats();
          // Values run from 0 to 1.2 and change with the frame: k = 2 gives 14 % 13 = 1, so 0.1,
          // in frame 0 and 0.2 in frame 1.
          for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<float>((k * 7 + static_cast<size_t>(frame)) % 13) * 0.1f;
        }
        // Results are gathered in a flag and checked after the counted stretch, as a failing test
        // macro in here could allocate itself.
        ok = ok && s.run().ok();
      }
    }
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(counted.allocations, 0u);
}

}  // namespace
}  // namespace tessaron::onnx
