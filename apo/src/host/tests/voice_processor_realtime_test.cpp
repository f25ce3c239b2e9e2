// The real-time path with the real voice chain and its threaded denoiser: APOProcess allocates
// nothing on the calling thread, across formats and with the word changing in place.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "apo/src/host/processing_chain.h"
#include "apo/src/host/tests/host_fakes.h"
#include "apo/src/host/voice_processor.h"
#include "tests/support/allocation_counter.h"

namespace tessaron::host {
namespace {

using testing::lock_side;
using testing::MemorySettings;
using testing::TestConnection;

const Guid kMicrophoneClass{0xB53E643F, 0x598A, 0x4C71, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11}};

// Streams 300 blocks of 10 ms per format and adds up the allocations made inside process() alone;
// the first calls may run while the denoiser is still starting, so that phase is covered too.
TEST(VoiceProcessorRealTime, ProcessAllocatesNothing) {
  struct Format {
    std::uint32_t channels;
    std::uint32_t rate;
  } formats[] = {{1, 16000}, {2, 44100}, {2, 48000}, {8, 96000}};
  for (const Format& f : formats) {
    MemorySettings settings;
    // The file is needed: without one this class runs with word 0, which bypasses the chain and
    // would leave little to measure.
    settings.create_file(class_tail(kMicrophoneClass), 0x7F9);
    VoiceProcessor p(kMicrophoneClass, settings, voice_chain_factory());
    // 10 ms per block: 160, 441, 480 and 960 frames for the four formats.
    const std::uint32_t frames = f.rate / 100;
    ASSERT_EQ(p.initialize(), kOk);
    ASSERT_EQ(p.lock(lock_side(f.channels, static_cast<float>(f.rate), frames),
                     lock_side(f.channels, static_cast<float>(f.rate), frames)),
              kOk);

    std::vector<float> in(static_cast<std::size_t>(frames) * f.channels);
    std::vector<float> out(in.size());
    TestConnection input;
    input.pBuffer = reinterpret_cast<std::uintptr_t>(in.data());
    input.u32ValidFrameCount = frames;
    TestConnection output;
    output.pBuffer = reinterpret_cast<std::uintptr_t>(out.data());
    TestConnection* ins[] = {&input};
    TestConnection* outs[] = {&output};
    TestConnection* in_place[] = {&input};

    double phase = 0.0;
    std::size_t allocations = 0;
    bool finite = true;
    for (int call = 0; call < 300; ++call) {
      for (std::uint32_t i = 0; i < frames; ++i) {
        // The phase carries over from block to block, so the tone has no jumps at block edges;
        // adding the channel index below gives each channel a different signal.
        phase += 2.0 * 3.14159265358979 * 440.0 / f.rate;
        for (std::uint32_t c = 0; c < f.channels; ++c) {
          in[static_cast<std::size_t>(i) * f.channels + c] = static_cast<float>(0.3 * std::sin(phase + c));
        }
      }
      // Calls 100 to 119 run with bit 10 clear, so both the switch to bypass and the return to
      // processing fall inside the counted calls.
      if (call == 100) settings.store(0x3F9);  // processing off in place
      if (call == 120) settings.store(0x7F9);
      // Calls 49, 99 and so on up to 299 are flagged silent although their buffer holds the tone.
      input.u32BufferFlags = call % 50 == 49 ? kBufferSilent : kBufferValid;
      // Only this thread counts: the denoiser's worker builds its engine meanwhile.
      allocations += test_support::count_allocations([&] {
                       // Every third call writes its output over the input, which is harmless here
                       // because the tone is regenerated before each call.
                       if (call % 3 == 0) {
                         p.process(1, ins, 1, in_place);
                       } else {
                         p.process(1, ins, 1, outs);
                       }
                     }).allocations;
      // Checks whichever buffer received this call's output, outside the counted lambda.
      for (float x : call % 3 == 0 ? in : out) finite = finite && std::isfinite(x);
    }
    EXPECT_EQ(allocations, 0u) << f.channels << " channels at " << f.rate << " Hz";
    EXPECT_TRUE(finite);
    EXPECT_FALSE(p.failed());
    EXPECT_EQ(p.unlock(), kOk);
  }
}

TEST(VoiceProcessorRealTime, TheCounterSeesAllocations) {
  // Guards the test above against a counter that never counts.
  std::vector<float>* p = nullptr;
  // The vector object and its elements are allocated separately, but one counted allocation is
  // enough. The delete stays outside the lambda.
  const auto counted = test_support::count_allocations([&] { p = test_support::escape(new std::vector<float>(16)); });
  delete p;
  EXPECT_GE(counted.allocations, 1u);
}

}  // namespace
}  // namespace tessaron::host
