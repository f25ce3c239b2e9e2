#pragma once
// The one-byte voice flag shared by the denoiser, its engine and the chain. Relaxed order:
// every reader samples it afresh.

#include <atomic>

namespace tessaron::denoise {

class VoiceActivity {
 public:
  void set(bool voice) noexcept { flag_.store(voice, std::memory_order_relaxed); }
  bool get() const noexcept { return flag_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace tessaron::denoise
