#include "apo/src/denoise/sample_queue.h"

#include <algorithm>

namespace tessaron::denoise {

void SampleQueue::append(const float* samples, std::size_t count) {
  if (count == 0) return;
  // Reclaim the consumed front before growing: the queue then needs no more storage than its
  // largest backlog, and moving costs no more than the samples consumed since the last time.
  if (head_ > 0 && buf_.size() + count > buf_.capacity() && head_ >= size()) {
    const std::size_t live = size();
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(head_), buf_.end(), buf_.begin());
    buf_.resize(live);
    head_ = 0;
  }
  buf_.insert(buf_.end(), samples, samples + count);
}

void SampleQueue::consume(std::size_t count) noexcept {
  head_ += std::min(count, size());
  if (head_ == buf_.size()) clear();
}

float SampleQueue::pop_front() noexcept {
  const float x = buf_[head_];
  consume(1);
  return x;
}

std::size_t SampleQueue::take(float* out, std::size_t count) noexcept {
  const std::size_t n = std::min(count, size());
  std::copy_n(buf_.data() + head_, n, out);
  consume(n);
  return n;
}

void SampleQueue::clear() noexcept {
  buf_.clear();
  head_ = 0;
}

}  // namespace tessaron::denoise
