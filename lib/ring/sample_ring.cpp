#include "lib/ring/sample_ring.h"

#include <atomic>
#include <new>

namespace tessaron::ring {

// Positions run over [0, 2 * capacity); the slot of a position is the position modulo the
// capacity. Each position sits on its own cache line so the two threads do not share one.
struct RingShared {
  explicit RingShared(std::size_t cap, float* storage) noexcept : capacity(cap), samples(storage) {}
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

std::optional<SampleRingEnds> make_sample_ring(std::size_t capacity) {
  if (capacity == 0 || capacity > kMaxRingCapacity) return std::nullopt;
  float* storage = new (std::nothrow) float[capacity]();
  if (storage == nullptr) return std::nullopt;
  RingShared* raw = new (std::nothrow) RingShared(capacity, storage);
  if (raw == nullptr) {
    delete[] storage;
    return std::nullopt;
  }
  std::shared_ptr<RingShared> shared;
  try {
    shared.reset(raw);  // reset deletes raw itself when its control block cannot be made
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  SampleRingEnds ends;
  ends.producer = SampleRingProducer(shared);
  ends.consumer = SampleRingConsumer(std::move(shared));
  return ends;
}

SampleRingProducer::SampleRingProducer(std::shared_ptr<RingShared> shared) noexcept
    : shared_(std::move(shared)) {}

std::size_t SampleRingProducer::capacity() const noexcept { return shared_ ? shared_->capacity : 0; }

std::size_t SampleRingProducer::free_space() noexcept {
  if (!shared_) return 0;
  cached_read_ = shared_->read.load(std::memory_order_acquire);
  return shared_->capacity - shared_->count(write_, cached_read_);
}

bool SampleRingProducer::push(float sample) noexcept { return push(&sample, 1) == 1; }

std::size_t SampleRingProducer::push(const float* samples, std::size_t count) noexcept {
  if (!shared_ || count == 0) return 0;
  RingShared& s = *shared_;
  std::size_t room = s.capacity - s.count(write_, cached_read_);
  if (room < count) {
    // The cached view is too full: the consumer may have moved on since.
    cached_read_ = s.read.load(std::memory_order_acquire);
    room = s.capacity - s.count(write_, cached_read_);
  }
  const std::size_t n = count < room ? count : room;
  std::size_t slot = s.slot(write_);
  for (std::size_t i = 0; i < n; ++i) {
    s.samples[slot] = samples[i];
    if (++slot == s.capacity) slot = 0;
  }
  if (n > 0) {
    write_ = s.advance(write_, n);
    s.write.store(write_, std::memory_order_release);
  }
  return n;
}

SampleRingConsumer::SampleRingConsumer(std::shared_ptr<RingShared> shared) noexcept
    : shared_(std::move(shared)) {}

std::size_t SampleRingConsumer::capacity() const noexcept { return shared_ ? shared_->capacity : 0; }

std::size_t SampleRingConsumer::cached_count() const noexcept {
  return shared_->count(cached_write_, read_);
}

std::size_t SampleRingConsumer::available() noexcept {
  if (!shared_) return 0;
  cached_write_ = shared_->write.load(std::memory_order_acquire);
  return cached_count();
}

bool SampleRingConsumer::pop(float& sample) noexcept { return pop(&sample, 1) == 1; }

std::size_t SampleRingConsumer::pop(float* samples, std::size_t count) noexcept {
  if (!shared_ || count == 0) return 0;
  RingShared& s = *shared_;
  std::size_t queued = cached_count();
  if (queued < count) {
    // The cached view is too empty: the producer may have published more since.
    cached_write_ = s.write.load(std::memory_order_acquire);
    queued = cached_count();
  }
  const std::size_t n = count < queued ? count : queued;
  std::size_t slot = s.slot(read_);
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = s.samples[slot];
    if (++slot == s.capacity) slot = 0;
  }
  if (n > 0) {
    read_ = s.advance(read_, n);
    s.read.store(read_, std::memory_order_release);
  }
  return n;
}

bool SampleRingConsumer::discard_one() noexcept {
  if (!shared_) return false;
  RingShared& s = *shared_;
  if (cached_count() == 0) {
    cached_write_ = s.write.load(std::memory_order_acquire);
    if (cached_count() == 0) return false;
  }
  read_ = s.advance(read_, 1);
  s.read.store(read_, std::memory_order_release);
  return true;
}

}  // namespace tessaron::ring
