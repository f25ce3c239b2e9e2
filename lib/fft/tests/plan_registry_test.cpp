// Which sizes get a plan, and that plans are built once and shared safely between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <thread>
#include <vector>

#include "lib/fft/real_fft.h"
#include "lib/fft/tests/fft_test_support.h"

namespace tessaron::fft {
namespace {

TEST(RealFftPlan, AcceptsOnlyEvenSizesWithFactorsTwoThreeFive) {
  struct Case {
    std::size_t n;
    bool plan;      // plan(n) gives a transform
    bool plan_any;  // plan_any(n) gives a transform
  };
  // 15 is 3*5 and still refused, because n must be even. 14 = 2*7, 22 = 2*11, 962 = 2*13*37 and
  // 882 = 2*3^2*7^2 separate the two functions. 2^40 has no factor but 2, so only its magnitude
  // can be the reason for both to refuse it.
  const Case cases[] = {
      {0, false, false},   {1, false, false},    {3, false, false},     {15, false, false},
      {2, true, true},     {960, true, true},    {9600, true, true},    {3200, true, true},
      {14, false, true},   {22, false, true},    {962, false, true},    {882, false, true},
      {9601, false, false}, {std::size_t{1} << 40, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RealFft::plan(c.n) != nullptr, c.plan) << "plan(" << c.n << ")";
    EXPECT_EQ(RealFft::plan_any(c.n) != nullptr, c.plan_any) << "plan_any(" << c.n << ")";
  }
}

TEST(RealFftPlan, SameSizeGivesTheSamePlan) {
  // Holding a, b and c keeps the plan alive, so equal addresses mean one object and not memory
  // that was freed and used again.
  const auto a = RealFft::plan(960);
  const auto b = RealFft::plan(960);
  const auto c = RealFft::plan_any(960);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a.get(), c.get());
  EXPECT_NE(a.get(), RealFft::plan(480).get());
}

TEST(RealFftPlan, ConcurrentFirstRequestsShareOnePlan) {
  // A size no other test asks for, so that the threads race to build it.
  constexpr std::size_t kSize = 5 * 3 * 3 * 64;
  constexpr int kThreads = 8;
  std::vector<const RealFft*> got(kThreads, nullptr);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // A start gate: each thread counts itself in and spins until all eight are there, so that the
    // calls to plan() overlap as closely as possible.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // Each thread writes its own element, which needs no lock. The pointers are later compared
      // but not dereferenced.
      got[t] = RealFft::plan(kSize).get();
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_NE(got[0], nullptr);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t], got[0]);
}

TEST(RealFftPlan, OnePlanServesManyThreadsAtOnce) {
  const auto fft = RealFft::plan(960);
  ASSERT_NE(fft, nullptr);
  const auto x = testing::random_signal(960, 9);
  std::vector<std::complex<float>> expected(481);
  std::vector<float> work(fft->work_size());
  fft->forward(x.data(), expected.data(), work.data());

  constexpr int kThreads = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The plan and x are shared read-only; work space and outputs belong to one thread each.
      std::vector<float> own_work(fft->work_size());
      std::vector<std::complex<float>> spec(481);
      std::vector<float> back(960);
      for (int i = 0; i < 200; ++i) {
        fft->forward(x.data(), spec.data(), own_work.data());
        // Exact comparison is right here: the same code on the same input gives the same bits, so
        // a single disturbed value counts as a mismatch.
        if (spec != expected) ++mismatches[t];
        // The inverse runs so that both directions overlap across threads; the check itself is on
        // the spectrum.
        fft->inverse(spec.data(), back.data(), own_work.data());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tessaron::fft
