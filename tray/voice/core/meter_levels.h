#pragma once
// The arithmetic of the live meter: peaks shared between the capture thread and the UI, the
// displayed levels with their decay and overload hold, the mono mix of a capture packet, and
// the resampling of a finished recording to five seconds at 48000 Hz.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tray/voice/core/meter_state.h"

namespace tessaron::voice {

// A peak travels as the bit pattern of a non-negative float: for such floats the unsigned
// order of the patterns is the numeric order, so a compare-and-swap maximum on the integer
// needs no lock and no float atomics. Capture thread: raise; UI thread: take (exchange to 0).
void raise_peak(std::atomic<std::uint32_t>& peak, float value) noexcept;
float take_peak(std::atomic<std::uint32_t>& peak) noexcept;

// Largest absolute sample; 0 for an empty span.
float max_abs(std::span<const float> samples) noexcept;

// One mono sample per frame: the mean of the frame's channels, 0 when the mean is not finite.
// A silent packet (or one without data) gives zeros. `out` must hold `frames` samples.
void mix_to_mono(const float* interleaved, std::size_t frames, std::size_t channels, bool silent,
                 float* out) noexcept;

inline constexpr std::size_t kRecordingSamples = 240000;  // five seconds at 48000 Hz
inline constexpr int kRecordingSeconds = 5;

// Linear resampling of a recording of any length to kRecordingSamples: output i reads
// position n * i / kRecordingSamples between input a = floor and min(n - 1, a + 1).
std::vector<float> resample_recording(std::span<const float> samples);

// dB shown for a peak: 20 log10 clamped to [-72, 0], -72 for no signal.
float peak_to_db(float peak) noexcept;

// Integer dB for the snapshot: nearest, halves away from zero.
int round_level(float db) noexcept;

// The UI thread's side of the meter: falling levels and the overload hold.
class MeterDisplay {
 public:
  static constexpr float kDecayDbPerMs = 0.045f;  // 45 dB per second
  static constexpr std::uint64_t kMaxElapsedMs = 1500;
  static constexpr float kOverloadPeak = 0.99f;
  static constexpr std::uint64_t kOverloadHoldMs = 1200;

  struct Levels {
    int before_db = kFloorDb;
    int after_db = kFloorDb;
    bool overload = false;
  };

  // One poll at tick count `now_ms` with the peaks taken since the previous poll.
  Levels poll(std::uint64_t now_ms, float peak_before, float peak_after) noexcept;
  void reset() noexcept;

  float shown_before_db() const noexcept { return shown_before_db_; }
  float shown_after_db() const noexcept { return shown_after_db_; }

 private:
  float shown_before_db_ = static_cast<float>(kFloorDb);
  float shown_after_db_ = static_cast<float>(kFloorDb);
  std::uint64_t last_poll_ms_ = 0;
  std::uint64_t overload_until_ms_ = 0;
};

}  // namespace tessaron::voice
