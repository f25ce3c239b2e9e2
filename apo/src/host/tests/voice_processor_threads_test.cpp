// The processing object used the way the audio engine uses it: locked and unlocked on one
// thread, processing on another (the real-time thread), with the tray application rewriting
// the settings word from a third. Runs under ThreadSanitizer too (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "apo/src/host/processing_chain.h"
#include "apo/src/host/tests/host_fakes.h"
#include "apo/src/host/voice_processor.h"

namespace tessaron::host {
namespace {

using testing::lock_side;
using testing::MemorySettings;
using testing::TestConnection;

// Runs three streams in a row through one VoiceProcessor, giving each lock, each run of 200 blocks
// and each unlock a short-lived thread of its own. Each of these is joined before the next starts,
// so the processor's unguarded fields pass between threads in order. Only the settings word is
// stored and read at the same time.
const Guid kMicrophoneClass{0xB53E643F, 0x598A, 0x4C71, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(VoiceProcessorThreads, LockProcessAndRewriteOnSeparateThreads) {
  MemorySettings settings;
  settings.create_file(class_tail(kMicrophoneClass), 0x7F9);
  VoiceProcessor processor(kMicrophoneClass, settings, voice_chain_factory());
  constexpr std::uint32_t kFrames = 480;

  for (int stream = 0; stream < 3; ++stream) {
    HResult locked = kFail;
    std::thread([&] {
      // Once per object: unlock() leaves it initialized, and a second call would return an error
      // code.
      if (stream == 0) processor.initialize();
      locked = processor.lock(lock_side(2, 48000, kFrames), lock_side(2, 48000, kFrames));
    }).join();
    // Checked before the writer starts, since a fatal assertion returns from the test and
    // destroying a joinable std::thread terminates the program.
    ASSERT_EQ(locked, kOk);

    std::atomic<bool> done{false};
    std::thread writer([&] {
      std::uint32_t word = 0x7F9;
      while (!done.load()) {
        // The first store turns 0x7F9 into 0x3F9, the next turns it back; the other bits stay as
        // they were.
        word ^= 1u << 10;  // processing off and on, in place
        settings.store(word);
        std::this_thread::yield();
      }
    });
    int passed_through = 0;
    int processed = 0;
    bool finite = true;
    std::thread([&] {
      std::vector<float> in(kFrames * 2);
      std::vector<float> out(in.size());
      TestConnection input;
      input.pBuffer = reinterpret_cast<std::uintptr_t>(in.data());
      input.u32ValidFrameCount = kFrames;
      TestConnection output;
      output.pBuffer = reinterpret_cast<std::uintptr_t>(out.data());
      TestConnection* ins[] = {&input};
      TestConnection* outs[] = {&output};
      for (int call = 0; call < 200; ++call) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
          in[2 * i] = 0.2f * std::sin(0.05f * static_cast<float>(call * kFrames + i));
          in[2 * i + 1] = -0.5f * in[2 * i];
        }
        processor.process(1, ins, 1, outs);
        // With bit 10 clear the processor only copies the input, so the samples match exactly.
        if (out == in) {
          ++passed_through;
        } else {
          ++processed;
        }
        for (float x : out) finite = finite && std::isfinite(x);
      }
    }).join();
    // Set before the join, because the writer loops until it sees the flag.
    done = true;
    writer.join();
    EXPECT_EQ(passed_through + processed, 200);
    EXPECT_TRUE(finite);
    EXPECT_FALSE(processor.failed());

    HResult unlocked = kFail;
    std::thread([&] { unlocked = processor.unlock(); }).join();
    EXPECT_EQ(unlocked, kOk);
  }
}

}  // namespace
}  // namespace tessaron::host
