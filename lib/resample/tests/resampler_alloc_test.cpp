// Converting a chunk allocates nothing: every buffer is sized when the converter is built.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "lib/resample/resampler.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    const long before = g_allocations.load();
    for (int i = 0; i < 200; ++i) {
      std::size_t consumed = 0, produced = 0;
      ASSERT_TRUE(r->process(in.data(), r->next_input_frames(), out.data(), r->next_output_frames(), consumed,
                             produced));
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
  }
  // The counter does see allocations (so a zero above means something).
  const long before = g_allocations.load();
  auto extra = make_fft_resampler(16000, 48000, 480);
  EXPECT_GT(g_allocations.load() - before, 0);
}

}  // namespace
}  // namespace tessaron::resample
