// Proves that VoiceChain::process allocates nothing: the test program links the counting
// allocation functions, and the count taken on the processing thread must not move across
// process() calls.

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"
#include "tests/support/allocation_counter.h"

namespace tessaron::dsp {
namespace {

using Counted = test_support::AllocationCount;

template <typename F>
Counted count_during(F&& f) {
  return test_support::count_allocations(std::forward<F>(f));
}

TEST(AllocationFree, CounterSeesEveryForm) {
  // Without this the zero counts below would prove nothing.
  const Counted c = count_during([] {
    using test_support::escape;
    delete escape(new int(1));
    delete[] escape(new float[8]);
    ::operator delete(escape(::operator new(16, std::nothrow)));
    struct alignas(64) Wide {
      float v[16];
    };
    delete escape(new Wide());
    std::vector<float> v(100);
    escape(v.data());
  });
  EXPECT_EQ(c.allocations, 5u);
  EXPECT_EQ(c.deallocations, 5u);
}

// The processing object's configuration: the chain with the threaded denoiser, which is what
// runs on the audio engine's real-time thread. (The inline denoiser of the meter and preview
// keeps a FIFO that grows as needed, so inline chains are not held to this.)
TEST(AllocationFree, ProcessAllocatesNothing) {
  struct Case {
    std::uint32_t word;
    std::uint32_t rate;
    std::uint64_t channels;
  };
  const Case cases[] = {
      {0x7F9, 48000, 1}, {0x7FA, 48000, 1}, {0x7FA, 44100, 2},
      {0x7F9, 16000, 1}, {0x7FA, 96000, 8}, {0x7F9, 8000, 2},
  };
  const std::size_t sizes[] = {0, 1, 7, 160, 441, 480, 512, 1024, 4800};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.word << std::dec << " @" << c.rate << " x"
                                      << c.channels);
    VoiceChain chain(c.rate, c.channels, true, denoise::make_tuning(is_economy(c.word)),
                     &protection::make_frame_processor);
    std::vector<float> buffer(4800 * c.channels);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      buffer[i] = 0.3f * static_cast<float>((i * 7919) % 200) / 200.0f - 0.15f;
    }
    // Every option on, then a change of profile and options mid-stream: new coefficients,
    // fades in both directions.
    const VoiceParams on = decode_params(c.word);
    const VoiceParams other = decode_params((c.word ^ 0x3u) & ~voice_bits::even_loudness);
    const Counted counted = count_during([&] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t n : sizes) chain.process(buffer.data(), n * c.channels, round == 1 ? other : on);
      }
      chain.reset();
      chain.process(buffer.data(), 480 * c.channels, on);
    });
    EXPECT_EQ(counted.allocations, 0u);
    EXPECT_EQ(counted.deallocations, 0u);
  }
}

// The stages on their own, whatever denoiser sits between them in a chain.
TEST(AllocationFree, StagesAllocateNothing) {
  for (std::uint32_t rate : {8000u, 48000u, 384000u}) {
    SCOPED_TRACE(rate);
    InputHighPass input(rate);
    ClickSuppressor clicks(rate);
    PlosiveReducer plosives(rate);
    ToneEqualizer tone(rate);
    Leveler leveler(rate, true);
    DeEsser de_esser(rate);
    PeakLimiter limiter(rate);
    const Counted counted = count_during([&] {
      for (int block = 0; block < 20; ++block) {
        tone.set_gains(block % 2 == 0 ? 3.0f : -1.0f, 2.7f, 1.0f);
        for (int i = 0; i < 480; ++i) {
          const float x = (i % 50 == 0 ? 2.0f : 0.1f) * static_cast<float>((i * 37) % 17 - 8) / 8.0f;
          float y = clicks(input(x), true, true);
          y = tone(plosives(y));
          y = leveler(y, 18.0f, i % 3);
          y = de_esser(saturate(y, 0.32f), 0.5f);
          limiter(y);
        }
        leveler.clear_hold();
        leveler.reset();
        input.clear();
        tone.clear();
      }
    });
    EXPECT_EQ(counted.allocations, 0u);
    EXPECT_EQ(counted.deallocations, 0u);
  }
}

// The hum remover through its whole life: listening, taking up a series, engaged (table
// refreshes, analyses), switched off and faded out, reset.
TEST(AllocationFree, HumRemoverAllocatesNothing) {
  for (std::uint32_t rate : {8000u, 48000u, 384000u}) {
    SCOPED_TRACE(rate);
    HumRemover remover(rate);
    std::vector<float> block(480);
    bool engaged = false;
    const Counted counted = count_during([&] {
      double phase = 0.0;
      for (std::uint32_t done = 0; done < 5 * rate; done += 480) {
        for (float& v : block) {
          v = 0.05f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * phase) +
                                         0.5 * std::sin(4.0 * 3.14159265358979 * phase));
          phase += 60.0 / rate;
          phase -= std::floor(phase);
        }
        remover.process(block.data(), block.size(), done < 4 * rate);
        engaged = engaged || remover.engaged();
      }
      remover.reset();
      remover.process(block.data(), block.size(), true);
    });
    EXPECT_TRUE(engaged);
    EXPECT_EQ(counted.allocations, 0u);
    EXPECT_EQ(counted.deallocations, 0u);
  }
}

}  // namespace
}  // namespace tessaron::dsp
