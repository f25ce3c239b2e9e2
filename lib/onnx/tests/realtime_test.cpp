// Running a prepared session allocates nothing: counted with a replaced global operator new
// around the runs of the three DeepFilterNet 3 streaming sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/deepfilternet_cases.h"
#include "lib/onnx/tests/test_files.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tessaron::onnx {
namespace {

using namespace testing;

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
  const long before = g_allocations.load();
  for (int frame = 0; frame < 20; ++frame) {
    for (auto& s : sessions) {
      for (size_t i = 0; i < s.input_count(); ++i) {
        auto f = s.input(i).floats();
        for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<float>((k * 7 + static_cast<size_t>(frame)) % 13) * 0.1f;
      }
      ASSERT_TRUE(s.run().ok());
    }
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
}  // namespace tessaron::onnx
