#pragma once
// Fades speech pauses down ("Тишина в паузах") with one frame of lookahead: each call
// releases the frame received on the call before, deciding its gain with the speech flag of
// the frame just received. Short bursts keep the gate open 8 frames, longer speech 25 (35
// with long_hold); then the gain halves every frame down to 0.01, each step ramped over a
// frame, and reopening ramps to 1 over half a frame.
// A frame counts as speech (strong or weak) only when it is also kFloorMargin above the floor
// of the frame energy (NoiseFloor): a noise whose score rises now and then does not keep the
// gate open through the pauses. Until the floor is known (the first 1.5 s) score and level
// decide alone.
// Real-time: no allocation, no locks.

#include <array>
#include <cstdint>

#include "apo/src/denoise/frame_processor.h"
#include "apo/src/protection/noise_floor.h"

namespace tessaron::protection {

class SpeechGate {
 public:
  static constexpr std::size_t kFrame = denoise::kFrameSamples;
  static constexpr float kLevelFloorRms = 0.002f;
  static constexpr float kFloorGain = 0.01f;  // -40 dB
  static constexpr float kFloorMargin = 2.511886f;  // 4 dB, as a ratio of mean squares
  static constexpr std::uint32_t kShortHold = 8;
  static constexpr std::uint32_t kLongHold = 25;
  static constexpr std::uint32_t kLongerHold = 35;  // weak microphones
  static constexpr std::uint32_t kLongRun = 5;      // strong frames that make speech "long"

  // The RMS of a frame of kFrame samples, as the gate measures loudness.
  static float rms(const float* frame) noexcept;

  // frame: kFrame samples received now; out: kFrame samples released (the frame of the
  // previous call, gained; zeros on the first call). out may alias frame.
  void process(const float* frame, float* out, float score, float threshold_db, bool gate_on,
               bool long_hold) noexcept {
    process(frame, rms(frame), out, score, threshold_db, gate_on, long_hold);
  }
  // The same, for a caller that has measured rms(frame) already.
  void process(const float* frame, float frame_rms, float* out, float score, float threshold_db, bool gate_on,
               bool long_hold) noexcept;

  std::uint32_t hold() const noexcept { return hold_; }
  std::uint32_t run() const noexcept { return run_; }
  float gain() const noexcept { return gain_; }

 private:
  static constexpr std::uint8_t kNothingHeld = 2;

  // Whether a frame of this RMS is loud enough to be speech: above the level floor and the
  // margin above the noise floor.
  bool loud(float frame_rms) const noexcept;

  std::array<std::array<float, kFrame>, 2> slots_{};
  std::size_t held_ = 0;  // slot of the held frame
  std::uint8_t held_strong_ = kNothingHeld;
  bool held_weak_ = false;
  std::uint32_t run_ = 0;
  std::uint32_t hold_ = 0;
  float gain_ = kFloorGain;
  bool initialised_ = false;
  NoiseFloor noise_;
};

}  // namespace tessaron::protection
