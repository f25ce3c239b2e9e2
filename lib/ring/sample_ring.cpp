/*
 * Makes the two ends of a float ring and moves blocks of samples between them. Both ends hold one
 * shared block, in which the producer stores only the write position and the consumer only the
 * read position. A block call first trusts its cached copy of the other position, reloads it once
 * if that shows too little, copies what it can and then publishes its own position once for the
 * whole block.
 */
#include "lib/ring/sample_ring.h"

#include <new>

namespace tessaron::ring {

std::optional<SampleRingEnds> make_sample_ring(std::size_t capacity) {
  if (capacity == 0 || capacity > kMaxRingCapacity) return std::nullopt;
  float* storage = new (std::nothrow) float[capacity]();
  if (storage == nullptr) return std::nullopt;
  RingShared* raw = new (std::nothrow) RingShared(capacity, storage);
  // No RingShared was constructed on this path, so its destructor will not free the storage and it
  // has to be released by hand.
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
  // The move must come after the producer's copy; the two ends are then the only holders of the
  // block.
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

std::size_t SampleRingProducer::push(const float* samples, std::size_t count) noexcept {
  if (!shared_ || count == 0) return 0;
  RingShared& s = *shared_;
  // With capacity 4, write_ 1 and cached_read_ 6, count gives 1 + 8 - 6 = 3, so room is 1. A stale
  // read position can only make the room look too small, never too large.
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
    // Storing the position before the copy loop ends would let the consumer read slots not yet
    // written.
    s.write.store(write_, std::memory_order_release);
  }
  return n;
}

SampleRingConsumer::SampleRingConsumer(std::shared_ptr<RingShared> shared) noexcept
    : shared_(std::move(shared)) {}

std::size_t SampleRingConsumer::capacity() const noexcept { return shared_ ? shared_->capacity : 0; }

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
    // This hands the slots back to the producer, so it must follow the copy; otherwise they could
    // be overwritten while still being read.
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
