// Converting a chunk allocates nothing: every buffer is sized when the converter is built.

#include <gtest/gtest.h>

#include <vector>

#include "lib/resample/resampler.h"
#include "tests/support/allocation_counter.h"

namespace tessaron::resample {
namespace {

TEST(ResamplerAllocations, ProcessAllocatesNothing) {
  std::vector<std::unique_ptr<Resampler>> converters;
  converters.push_back(make_fft_resampler(44100, 48000, 480));
  converters.push_back(make_fft_resampler(48000, 44100, 441));
  converters.push_back(make_fft_resampler(8000, 48000, 480));
  converters.push_back(make_sinc_resampler(48000.0 / 22050.0, 480, 0));
  converters.push_back(make_sinc_resampler(22050.0 / 48000.0, 0, 480));
  std::vector<float> in(4096, 0.1f), out(4096);
  for (auto& r : converters) {
    ASSERT_NE(r, nullptr);
    bool ok = true;
    const auto counted = test_support::count_allocations([&] {
      for (int i = 0; i < 200; ++i) {
        std::size_t consumed = 0, produced = 0;
        ok = ok && r->process(in.data(), r->next_input_frames(), out.data(), r->next_output_frames(), consumed,
                              produced);
      }
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(counted.allocations, 0u);
  }
  // The counter does see allocations (so a zero above means something).
  std::unique_ptr<Resampler> extra;
  const auto counted = test_support::count_allocations([&] { extra = make_fft_resampler(16000, 48000, 480); });
  EXPECT_GT(counted.allocations, 0u);
}

}  // namespace
}  // namespace tessaron::resample
