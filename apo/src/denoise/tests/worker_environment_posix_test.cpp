// The worker thread as the system sees it: its name, its stack, and denormal flushing.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "apo/src/denoise/platform/fp_control.h"
#include "apo/src/denoise/tests/scripted_processor.h"
#include "apo/src/denoise/threaded_denoiser.h"

namespace tessaron::denoise {
namespace {

using testing::ProcessorScript;
using testing::scripted_maker;
using testing::wait_until;

TEST(WorkerEnvironment, NamedWithALargeStackAndDenormalFlushing) {
  std::string name;
  std::size_t stack = 0;
  std::uint32_t control_word = 0;
  auto script = std::make_shared<ProcessorScript>();
  // Runs on the worker while it builds its engine.
  script->on_build = [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    name = buf;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    control_word = platform::fp_control_word();
  };
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  ThreadedDenoiser d(48000, make_tuning(true), std::move(options));
  // build_finished is stored after on_build returns: what on_build wrote is visible after it.
  ASSERT_TRUE(wait_until([&] { return script->build_finished.load(); }));
  EXPECT_EQ(name, "TessaronDenoise");
  EXPECT_GE(stack, kWorkerStackBytes);
  EXPECT_EQ(control_word & platform::kFlushDenormalsBits, platform::kFlushDenormalsBits);
  // The bits belong to the worker: this thread keeps its own control word.
  EXPECT_EQ(platform::fp_control_word() & platform::kFlushDenormalsBits, 0u);
}

}  // namespace
}  // namespace tessaron::denoise
