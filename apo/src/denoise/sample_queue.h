#pragma once
// A growable first-in first-out buffer of samples: appended at the back, consumed from the
// front, read in place. Used for the engine's accumulators and the inline FIFO, where whole
// frames or resampler chunks are taken from the front while partial ones wait.

#include <cstddef>
#include <vector>

namespace tessaron::denoise {

class SampleQueue {
 public:
  std::size_t size() const noexcept { return buf_.size() - head_; }
  bool empty() const noexcept { return size() == 0; }
  // The queued samples, oldest first; valid until the next append.
  const float* data() const noexcept { return buf_.data() + head_; }

  // Storage for `count` samples up front, so that a queue whose backlog stays below that
  // never allocates again. May throw std::bad_alloc.
  void reserve(std::size_t count) { buf_.reserve(count); }
  // May allocate (and throw std::bad_alloc) when the queue outgrows its storage.
  void append(const float* samples, std::size_t count);
  // Drops the oldest `count` samples (all of them when fewer are queued).
  void consume(std::size_t count) noexcept;
  // Removes and returns the oldest sample; the queue must not be empty.
  float pop_front() noexcept;
  // Moves the oldest min(count, size()) samples to out and returns how many that was.
  std::size_t take(float* out, std::size_t count) noexcept;
  void clear() noexcept;

 private:
  std::vector<float> buf_;
  std::size_t head_ = 0;  // samples before head_ are consumed and wait to be reclaimed
};

}  // namespace tessaron::denoise
