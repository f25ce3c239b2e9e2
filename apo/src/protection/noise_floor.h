#pragma once
// The floor of the frame energy, by minimum statistics: the energy is smoothed over a few
// frames and the floor is its minimum over the last kSubWindows sub-windows of kSubFrames
// frames (1.5 s at 10 ms frames). Speech leaves gaps between its words within that time, so
// the minimum rests on the noise between them; a noise that grows is followed within one
// window, one that shrinks at once.
// Real-time: fixed state, no allocation.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tessaron::protection {

class NoiseFloor {
 public:
  static constexpr std::uint32_t kSubFrames = 30;
  static constexpr std::size_t kSubWindows = 5;
  // The share of the previous smoothed energy: it steadies the minimum, and lets the energy
  // fall 15 dB in 100 ms, back toward the noise in a gap between words.
  static constexpr float kSmoothing = 0.7f;

  // One frame's mean square.
  void update(float mean_square) noexcept {
    smoothed_ = started_ ? kSmoothing * smoothed_ + (1.0f - kSmoothing) * mean_square : mean_square;
    started_ = true;
    current_ = std::min(current_, smoothed_);
    if (++in_window_ == kSubFrames) {
      in_window_ = 0;
      minima_[next_] = current_;
      next_ = (next_ + 1) % kSubWindows;
      current_ = kNone;
      if (windows_ < kSubWindows) ++windows_;
    }
  }

  // Whether a whole window has been seen; before that the floor is not known.
  bool known() const noexcept { return windows_ == kSubWindows; }

  // The floor as a mean square: the least smoothed energy of the last full window and the
  // sub-window in progress; 0 while not known.
  float floor() const noexcept {
    if (!known()) return 0.0f;
    return std::min(current_, *std::min_element(minima_.begin(), minima_.end()));
  }

 private:
  static constexpr float kNone = std::numeric_limits<float>::infinity();

  float smoothed_ = 0.0f;
  bool started_ = false;
  float current_ = kNone;                   // minimum of the sub-window in progress
  std::array<float, kSubWindows> minima_{};  // of the last complete sub-windows
  std::size_t next_ = 0;                    // the oldest of them, replaced next
  std::uint32_t in_window_ = 0;             // frames of the sub-window in progress
  std::size_t windows_ = 0;                 // complete sub-windows, up to kSubWindows
};

}  // namespace tessaron::protection
