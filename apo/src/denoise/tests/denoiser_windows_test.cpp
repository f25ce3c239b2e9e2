// The threaded denoiser on Windows itself: the worker made with CreateThread, named and given
// its stack reservation, registered with the multimedia class scheduler, sleeping with
// WaitOnAddress between blocks, primes and then plays the processed signal.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/denoise/threaded_denoiser.h"
#include "apo/src/denoise/platform/fp_control.h"
#include "apo/src/denoise/platform/pro_audio.h"
#include "apo/src/denoise/tests/scripted_processor.h"

namespace tessaron::denoise {
namespace {

using testing::ProcessorScript;
using testing::scripted_maker;
using testing::wait_until;

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);

std::wstring current_thread_description() {
  FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (proc == nullptr) return L"(GetThreadDescription missing)";
  auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  PWSTR text = nullptr;
  if (FAILED(get(GetCurrentThread(), &text)) || text == nullptr) return L"(no description)";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

TEST(DenoiserOnWindows, WorkerStartsPrimesAndProcesses) {
  std::wstring description;
  ULONG_PTR stack_low = 0;
  ULONG_PTR stack_high = 0;
  std::uint32_t control_word = 0;
  DWORD worker_id = 0;
  auto script = std::make_shared<ProcessorScript>();
  script->gain = 0.25f;
  script->on_build = [&] {
    description = current_thread_description();
    GetCurrentThreadStackLimits(&stack_low, &stack_high);
    control_word = platform::fp_control_word();
    worker_id = GetCurrentThreadId();
  };
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  auto d = std::make_unique<ThreadedDenoiser>(48000, make_tuning(true), std::move(options));
  ThreadedDenoiser& t = *d;
  ASSERT_TRUE(t.has_worker());
  ASSERT_TRUE(wait_until([&] { return script->build_finished.load(); }));
  ASSERT_TRUE(wait_until([&] { return t.state() == WorkerState::Running; }));
  EXPECT_NE(worker_id, GetCurrentThreadId());
  EXPECT_EQ(description, L"TessaronDenoise");
  EXPECT_GE(stack_high - stack_low, kWorkerStackBytes);
  EXPECT_EQ(control_word & platform::kFlushDenormalsBits, platform::kFlushDenormalsBits);

  // 10 ms blocks; the worker sleeps on its address between them and is woken after each.
  std::vector<float> out;
  float next = 1.0f;
  std::size_t first_processed = SIZE_MAX;
  for (int block = 0; block < 400; ++block) {
    d->begin_block(DenoiseParams{});
    for (int i = 0; i < 480; ++i, next += 1.0f) {
      out.push_back(d->process(next));
      if (first_processed == SIZE_MAX && t.primed()) first_processed = out.size() - 1;
    }
    d->end_block();
    ASSERT_TRUE(wait_until([&] { return t.worker_parked(); })) << "block " << block;
  }
  ASSERT_NE(first_processed, SIZE_MAX);
  EXPECT_GE(first_processed, 960u);
  for (std::size_t i = 0; i < first_processed; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  for (std::size_t i = first_processed; i < out.size(); ++i) {
    ASSERT_EQ(out[i], 0.25f * static_cast<float>(i - first_processed + 1)) << i;
  }
  EXPECT_FALSE(t.bypassed());
  EXPECT_EQ(script->frames_done.load(), 400);
}

// The scheduler registration the worker makes: the avrt entry points resolve and register a
// thread under "Pro Audio".
TEST(DenoiserOnWindows, ProAudioRegistrationWorks) {
  void* registration = platform::enter_pro_audio();
  EXPECT_NE(registration, nullptr) << GetLastError();
  platform::leave_pro_audio(registration);
  platform::leave_pro_audio(nullptr);  // a failed registration is simply not reverted
}

// Destroying the denoiser wakes the sleeping worker and joins it.
TEST(DenoiserOnWindows, DestroyEndsTheWorker) {
  auto script = std::make_shared<ProcessorScript>();
  ThreadedDenoiser::Options options;
  options.make_processor = scripted_maker(script);
  auto d = std::make_unique<ThreadedDenoiser>(48000, make_tuning(true), std::move(options));
  ASSERT_TRUE(wait_until([&] { return d->worker_parked(); }));
  EXPECT_EQ(script->alive.load(), 1);
  d.reset();
  EXPECT_EQ(script->alive.load(), 0);
}

}  // namespace
}  // namespace tessaron::denoise
