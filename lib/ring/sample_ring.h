#pragma once
// A lock-free ring of float samples for exactly one producer thread and one consumer thread.
//
// Both positions count modulo twice the capacity, so a full ring (positions one capacity
// apart) and an empty ring (positions equal) look different without a spare slot. Each end
// keeps its own copy of the other end's position and re-reads the shared one only when that
// copy says the ring is full (producer) or empty (consumer), which keeps the shared cache
// lines quiet in the common case. A sample is written before its position is published with
// release order and read after the position is loaded with acquire order, so a consumer that
// sees a position also sees the samples behind it.
//
// The storage lives in a block that both ends hold; it is freed when the last end is dropped,
// whichever that is. push, pop, available and free_space never block, allocate or call the
// system.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace tessaron::ring {

struct SampleRingEnds;

// Positions run over [0, 2 * capacity); the slot of a position is the position modulo the
// capacity. Each position sits on its own cache line so the two threads do not share one.
// Defined here so that the one-sample operations below inline into the real-time loop.
struct RingShared {
  RingShared(std::size_t cap, float* storage) noexcept : capacity(cap), samples(storage) {}
  ~RingShared() { delete[] samples; }
  RingShared(const RingShared&) = delete;
  RingShared& operator=(const RingShared&) = delete;

  std::size_t slot(std::size_t position) const noexcept {
    return position < capacity ? position : position - capacity;
  }
  std::size_t advance(std::size_t position, std::size_t by) const noexcept {
    const std::size_t next = position + by;
    return next < 2 * capacity ? next : next - 2 * capacity;
  }
  std::size_t count(std::size_t w, std::size_t r) const noexcept {
    return w >= r ? w - r : w + 2 * capacity - r;
  }

  const std::size_t capacity;
  float* const samples;
  alignas(64) std::atomic<std::size_t> write{0};
  alignas(64) std::atomic<std::size_t> read{0};
};

class SampleRingProducer {
 public:
  SampleRingProducer() = default;

  // False when the ring is full (after one fresh look at the consumer's position).
  bool push(float sample) noexcept {
    if (!shared_) return false;
    RingShared& s = *shared_;
    if (s.count(write_, cached_read_) == s.capacity) {
      cached_read_ = s.read.load(std::memory_order_acquire);
      if (s.count(write_, cached_read_) == s.capacity) return false;
    }
    s.samples[s.slot(write_)] = sample;
    write_ = s.advance(write_, 1);
    s.write.store(write_, std::memory_order_release);
    return true;
  }
  // Pushes as many of `count` samples as fit, in order; returns how many went in.
  std::size_t push(const float* samples, std::size_t count) noexcept;
  // Room left, from a fresh look at the consumer's position.
  std::size_t free_space() noexcept;
  std::size_t capacity() const noexcept;
  bool valid() const noexcept { return shared_ != nullptr; }

 private:
  friend std::optional<SampleRingEnds> make_sample_ring(std::size_t capacity);
  explicit SampleRingProducer(std::shared_ptr<RingShared> shared) noexcept;

  std::shared_ptr<RingShared> shared_;
  std::size_t write_ = 0;        // own position, mirrored into the shared block on publish
  std::size_t cached_read_ = 0;  // last consumer position seen
};

class SampleRingConsumer {
 public:
  SampleRingConsumer() = default;

  // Samples queued, from a fresh look at the producer's position.
  std::size_t available() noexcept {
    if (!shared_) return 0;
    cached_write_ = shared_->write.load(std::memory_order_acquire);
    return cached_count();
  }
  // False when the ring is empty (after one fresh look at the producer's position).
  bool pop(float& sample) noexcept {
    if (!shared_) return false;
    RingShared& s = *shared_;
    if (cached_count() == 0) {
      cached_write_ = s.write.load(std::memory_order_acquire);
      if (cached_count() == 0) return false;
    }
    sample = s.samples[s.slot(read_)];
    read_ = s.advance(read_, 1);
    s.read.store(read_, std::memory_order_release);
    return true;
  }
  // Pops up to `count` samples in order; returns how many came out.
  std::size_t pop(float* samples, std::size_t count) noexcept;
  // Drops the oldest sample; false when the ring is empty.
  bool discard_one() noexcept;
  std::size_t capacity() const noexcept;
  bool valid() const noexcept { return shared_ != nullptr; }

 private:
  friend std::optional<SampleRingEnds> make_sample_ring(std::size_t capacity);
  explicit SampleRingConsumer(std::shared_ptr<RingShared> shared) noexcept;

  std::size_t cached_count() const noexcept { return shared_->count(cached_write_, read_); }

  std::shared_ptr<RingShared> shared_;
  std::size_t read_ = 0;
  std::size_t cached_write_ = 0;
};

struct SampleRingEnds {
  SampleRingProducer producer;
  SampleRingConsumer consumer;
};

// Largest capacity accepted (2^30 samples, 4 GiB of storage).
inline constexpr std::size_t kMaxRingCapacity = std::size_t{1} << 30;

// A ring holding up to `capacity` samples. Empty when the capacity is 0 or above
// kMaxRingCapacity, or when the storage cannot be allocated.
std::optional<SampleRingEnds> make_sample_ring(std::size_t capacity);

}  // namespace tessaron::ring
