/*
 * Exercises the ring first on one thread, at its capacity limits, with unconnected ends, across
 * wraps, against a std::deque and with one end gone, and then between two threads. The samples
 * pushed are mostly a rising count, so a lost, repeated or reordered one shows up as a wrong value
 * on the way out.
 */
#include "lib/ring/sample_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace tessaron::ring {
namespace {

SampleRingEnds make(std::size_t capacity) {
  auto ends = make_sample_ring(capacity);
  EXPECT_TRUE(ends.has_value()) << "capacity " << capacity;
  // After a failure the caller gets unconnected ends, whose calls return false or 0, rather than a
  // dereferenced empty optional.
  return ends ? std::move(*ends) : SampleRingEnds{};
}

TEST(SampleRing, RejectsCapacitiesItCannotHold) {
  EXPECT_FALSE(make_sample_ring(0).has_value());
  // One past the limit checks the exact bound, and SIZE_MAX is a value for which twice the
  // capacity would overflow. Both are refused before anything is allocated.
  EXPECT_FALSE(make_sample_ring(kMaxRingCapacity + 1).has_value());
  EXPECT_FALSE(make_sample_ring(SIZE_MAX).has_value());
  ASSERT_TRUE(make_sample_ring(1).has_value());
}

TEST(SampleRing, EmptyEndsDoNothing) {
  SampleRingProducer producer;
  SampleRingConsumer consumer;
  float x = 1.0f;
  EXPECT_FALSE(producer.valid());
  EXPECT_FALSE(producer.push(x));
  EXPECT_EQ(producer.push(&x, 1), 0u);
  EXPECT_EQ(producer.free_space(), 0u);
  EXPECT_FALSE(consumer.valid());
  EXPECT_FALSE(consumer.pop(x));
  EXPECT_FALSE(consumer.discard_one());
  EXPECT_EQ(consumer.available(), 0u);
  // A failed pop must leave its argument untouched.
  EXPECT_EQ(x, 1.0f);
}

// Full and empty must differ although both have equal slots: fill exactly to capacity, then
// one more push fails, and the ring drains to empty in order. Repeated so the positions wrap
// around twice the capacity several times.
TEST(SampleRing, FullAndEmptyAreDistinctAcrossWraps) {
  for (std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7056}}) {
    SampleRingEnds ring = make(capacity);
    float next_in = 1.0f;
    float next_out = 1.0f;
    // With capacity 3, five rounds push 15 samples through positions that run over [0, 6), so they
    // wrap twice. Round 0 is full at write 3 and read 0, round 1 at write 0 and read 3, which
    // takes both branches of count.
    for (int round = 0; round < 5; ++round) {
      EXPECT_EQ(ring.consumer.available(), 0u);
      EXPECT_EQ(ring.producer.free_space(), capacity);
      for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(ring.producer.push(next_in++));
      // If the refused sample were stored after all, the order check below would meet it in place
      // of an expected value.
      EXPECT_FALSE(ring.producer.push(-1.0f)) << "capacity " << capacity << " round " << round;
      EXPECT_EQ(ring.producer.free_space(), 0u);
      EXPECT_EQ(ring.consumer.available(), capacity);
      float y = 0.0f;
      for (std::size_t i = 0; i < capacity; ++i) {
        ASSERT_TRUE(ring.consumer.pop(y));
        ASSERT_EQ(y, next_out++);
      }
      EXPECT_FALSE(ring.consumer.pop(y));
    }
  }
}

// Random pushes, pops and discards of random lengths against std::deque.
TEST(SampleRing, MatchesADequeUnderRandomOperations) {
  for (std::size_t capacity : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{1000}}) {
    SampleRingEnds ring = make(capacity);
    std::deque<float> model;
    std::mt19937 rng(static_cast<std::uint32_t>(capacity));
    // Lengths run from 0 to three more than the ring holds, so empty requests and ones that can
    // only be met in part both occur.
    std::uniform_int_distribution<std::size_t> length(0, capacity + 3);
    float next = 1.0f;
    std::vector<float> buf(capacity + 3);
    for (int op = 0; op < 20000; ++op) {
      const std::size_t n = length(rng);
      switch (rng() % 3) {
        case 0: {
          // Values that do not fit are skipped for good, as next has already moved past them; the
          // model therefore takes only the accepted prefix.
          for (std::size_t i = 0; i < n; ++i) buf[i] = next++;
          const std::size_t pushed = ring.producer.push(buf.data(), n);
          ASSERT_EQ(pushed, std::min(n, capacity - model.size()));
          model.insert(model.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pushed));
          break;
        }
        case 1: {
          const std::size_t popped = ring.consumer.pop(buf.data(), n);
          ASSERT_EQ(popped, std::min(n, model.size()));
          for (std::size_t i = 0; i < popped; ++i) {
            ASSERT_EQ(buf[i], model.front());
            model.pop_front();
          }
          break;
        }
        default:
          // The comparison needs the model as it was before the discard, so the model drops its
          // front only afterwards.
          ASSERT_EQ(ring.consumer.discard_one(), !model.empty());
          if (!model.empty()) model.pop_front();
          break;
      }
      ASSERT_EQ(ring.consumer.available(), model.size());
      ASSERT_EQ(ring.producer.free_space(), capacity - model.size());
    }
  }
}

TEST(SampleRing, EitherEndMayOutliveTheOther) {
  SampleRingConsumer consumer;
  {
    SampleRingEnds ring = make(4);
    ASSERT_EQ(ring.producer.push(std::vector<float>{1, 2, 3}.data(), 3), 3u);
    // Moving the consumer out leaves it as the sole holder of the block once the producer dies
    // with the scope; the three queued samples must survive that.
    consumer = std::move(ring.consumer);
  }
  float y = 0.0f;
  for (float want : {1.0f, 2.0f, 3.0f}) {
    ASSERT_TRUE(consumer.pop(y));
    EXPECT_EQ(y, want);
  }
  EXPECT_FALSE(consumer.pop(y));

  SampleRingProducer producer;
  {
    SampleRingEnds ring = make(2);
    producer = std::move(ring.producer);
  }
  EXPECT_TRUE(producer.push(1.0f));
  EXPECT_TRUE(producer.push(2.0f));
  // With the consumer gone nothing advances the read position, so a ring of 2 stays full after two
  // pushes.
  EXPECT_FALSE(producer.push(3.0f));
}

// Two threads move millions of samples through a small ring in chunks of varying size; the
// consumer checks that every sample arrives once and in order. Under ThreadSanitizer this also
// checks that the sample stores are ordered before the published positions.
TEST(SampleRing, TwoThreadsLoseAndReorderNothing) {
#if defined(__SANITIZE_THREAD__)
  constexpr std::uint32_t kTotal = 1u << 21;
#else
  constexpr std::uint32_t kTotal = 1u << 23;
#endif
  // Sample values are exact integers in float up to 2^24.
  static_assert(kTotal <= (1u << 24));
  // Capacity 7 is smaller than most of the chunks, so partial transfers and wraps are constant,
  // while 4096 has room for several whole chunks.
  for (std::size_t capacity : {std::size_t{7}, std::size_t{4096}}) {
    SampleRingEnds ring = make(capacity);
    std::atomic<bool> failed{false};
    std::thread producer([&] {
      std::mt19937 rng(1);
      std::vector<float> chunk(600);
      std::uint32_t next = 0;
      // Watching failed lets the producer stop when the consumer gives up early; otherwise it
      // would retry against a full ring forever and the join below would never return.
      while (next < kTotal && !failed.load(std::memory_order_relaxed)) {
        const std::uint32_t want = std::min<std::uint32_t>(1 + static_cast<std::uint32_t>(rng() % 600), kTotal - next);
        for (std::uint32_t i = 0; i < want; ++i) chunk[i] = static_cast<float>(next + i);
        const std::size_t pushed = ring.producer.push(chunk.data(), want);
        // Only accepted samples count. If 600 are offered and 7 go in, the next chunk starts 7
        // further on and offers the rest again.
        next += static_cast<std::uint32_t>(pushed);
        if (pushed == 0) std::this_thread::yield();
      }
    });
    std::mt19937 rng(2);
    std::vector<float> chunk(700);
    std::uint32_t expect = 0;
    while (expect < kTotal) {
      const std::size_t got = ring.consumer.pop(chunk.data(), 1 + rng() % 700);
      for (std::size_t i = 0; i < got; ++i) {
        // On a mismatch expect stays at the value that should have come, which the failure message
        // below prints.
        if (chunk[i] != static_cast<float>(expect)) {
          failed = true;
          break;
        }
        ++expect;
      }
      if (failed) break;
      if (got == 0) std::this_thread::yield();
    }
    // The thread uses ring and failed by reference, so it must end before they go out of scope.
    producer.join();
    EXPECT_FALSE(failed) << "capacity " << capacity << ": sample " << expect << " out of order";
    EXPECT_EQ(expect, kTotal);
    // Anything left here would mean that more than kTotal samples came through.
    EXPECT_EQ(ring.consumer.available(), 0u);
  }
}

}  // namespace
}  // namespace tessaron::ring
