#include "tray/voice/core/meter_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace tessaron::voice {
namespace {

TEST(MeterLevels, ResamplingALineGivesTheSameLineAtTheNewSpacing) {
  // A 44100 Hz recording of a ramp: linear interpolation of a line is exact, so output i
  // must read position n * i / 240000 of the ramp.
  const std::size_t n = 44100 * 5;
  std::vector<float> ramp(n);
  for (std::size_t k = 0; k < n; ++k) ramp[k] = static_cast<float>(k) / static_cast<float>(n);
  const std::vector<float> out = resample_recording(ramp);
  ASSERT_EQ(out.size(), kRecordingSamples);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{12345}, std::size_t{239999}}) {
    const double x = static_cast<double>(n) * static_cast<double>(i) / 240000.0;
    EXPECT_NEAR(out[i], x / static_cast<double>(n), 1e-6) << i;
  }
}

TEST(MeterLevels, ResamplingUpHoldsTheLastSampleAtTheEnd) {
  // Two samples stretched to 240000: the second half reads min(n - 1, a + 1) = the last one.
  const std::vector<float> two = {1.0f, 3.0f};
  const std::vector<float> out = resample_recording(two);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[60000], 2.0f);  // x = 0.5
  EXPECT_FLOAT_EQ(out[120000], 3.0f);
  EXPECT_FLOAT_EQ(out[239999], 3.0f);
}

TEST(MeterLevels, MonoMixAveragesAndCleansNonFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> stereo = {0.5f, -0.5f, 0.25f, 0.75f, nan, 0.1f, inf, -inf};
  std::vector<float> mono(4, 9.0f);
  mix_to_mono(stereo.data(), 4, 2, false, mono.data());
  EXPECT_EQ(mono, (std::vector<float>{0.0f, 0.5f, 0.0f, 0.0f}));
  mix_to_mono(stereo.data(), 4, 2, true, mono.data());
  EXPECT_EQ(mono, std::vector<float>(4, 0.0f));
  mix_to_mono(nullptr, 4, 2, false, mono.data());
  EXPECT_EQ(mono, std::vector<float>(4, 0.0f));
}

TEST(MeterLevels, RoundingOfShownLevels) {
  EXPECT_EQ(round_level(-71.4f), -71);
  EXPECT_EQ(round_level(-71.6f), -72);
  EXPECT_EQ(round_level(-0.5f), -1);
  EXPECT_EQ(round_level(-67.5f), -68);
  EXPECT_FLOAT_EQ(peak_to_db(0.0f), -72.0f);
  EXPECT_FLOAT_EQ(peak_to_db(1e-9f), -72.0f);
  EXPECT_FLOAT_EQ(peak_to_db(2.0f), 0.0f);
  EXPECT_NEAR(peak_to_db(0.1f), -20.0f, 1e-5);
}

TEST(MeterDisplay, FallsAt45DbPerSecondAndAtMost67AndAHalfInOnePoll) {
  MeterDisplay d;
  d.poll(10000, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(d.shown_before_db(), 0.0f);
  auto l = d.poll(10040, 0.0f, 0.0f);  // 40 ms: 1.8 dB
  EXPECT_NEAR(d.shown_before_db(), -1.8f, 1e-5);
  EXPECT_EQ(l.before_db, -2);
  d.poll(20000, 1.0f, 1.0f);
  l = d.poll(25000, 0.0f, 0.0f);  // a pause of 5 s counts as 1.5 s
  EXPECT_NEAR(d.shown_after_db(), -67.5f, 1e-4);
  EXPECT_EQ(l.after_db, -68);
  l = d.poll(25040, 0.0f, 0.0f);
  EXPECT_EQ(l.after_db, -69);
  l = d.poll(26000, 0.0f, 0.0f);
  EXPECT_EQ(l.after_db, -72);  // never below the floor
  // A new peak above the falling level takes over at once.
  l = d.poll(25080, 0.5f, 0.0f);
  EXPECT_EQ(l.before_db, -6);
}

TEST(MeterDisplay, OverloadHoldsFor1200MsFromAPeakOf099) {
  MeterDisplay d;
  EXPECT_FALSE(d.poll(1000, 0.98f, 0.0f).overload);
  EXPECT_TRUE(d.poll(2000, 0.99f, 0.0f).overload);
  EXPECT_TRUE(d.poll(3199, 0.0f, 0.0f).overload);
  EXPECT_FALSE(d.poll(3200, 0.0f, 0.0f).overload);
  d.poll(4000, 0.99f, 0.0f);
  d.reset();
  EXPECT_FALSE(d.poll(4040, 0.0f, 0.0f).overload);
  EXPECT_FLOAT_EQ(d.shown_before_db(), -72.0f);
}

TEST(PeakExchange, ConcurrentRaisesKeepTheLargestAndTakeClears) {
  std::atomic<std::uint32_t> peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&peak, t] {
      for (int i = 0; i < 20000; ++i) raise_peak(peak, static_cast<float>((i * 7 + t) % 1000) / 1000.0f);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FLOAT_EQ(take_peak(peak), 0.999f);
  EXPECT_FLOAT_EQ(take_peak(peak), 0.0f);
  raise_peak(peak, std::numeric_limits<float>::quiet_NaN());
  raise_peak(peak, -1.0f);
  EXPECT_FLOAT_EQ(take_peak(peak), 0.0f);
  raise_peak(peak, 0.25f);
  raise_peak(peak, 0.125f);
  EXPECT_FLOAT_EQ(take_peak(peak), 0.25f);
}

}  // namespace
}  // namespace tessaron::voice
