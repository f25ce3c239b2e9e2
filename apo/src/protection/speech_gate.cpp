/*
 * Classes the incoming frame as strong, weak or neither by its score and loudness, then releases
 * the previously held frame with a gain ramped from the last one. The run, the hold and the gain
 * carry over between calls, so frames must arrive in stream order. With the gate off, frames still
 * pass through the same slots and classification, so switching it does not change the delay.
 */
#include "apo/src/protection/speech_gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "apo/src/protection/frame_sums.h"

namespace tessaron::protection {
namespace {

std::uint32_t saturating_increment(std::uint32_t v) noexcept {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

}  // namespace

float SpeechGate::rms(const float* frame) noexcept {
  return std::sqrt(sum_of_squares(frame, kFrame) / static_cast<float>(kFrame));
}

bool SpeechGate::loud(float frame_rms) const noexcept {
  return frame_rms >= kLevelFloorRms && frame_rms * frame_rms >= kFloorMargin * noise_.floor();
}

void SpeechGate::process(const float* frame, float frame_rms, float* out, float score, float threshold_db,
                         bool gate_on, bool long_hold) noexcept {
  noise_.update(frame_rms * frame_rms);
  const bool loud = this->loud(frame_rms);
  const bool strong = loud && score >= threshold_db;
  // For a threshold of 2 dB, weak starts at -3 dB, or at -6 dB with long_hold.
  const bool weak = loud && score >= threshold_db - 5.0f - (long_hold ? 3.0f : 0.0f);

  if (!initialised_) {
    initialised_ = true;
    // With the gate off from the start, the first released frame is not faded in.
    if (!gate_on) gain_ = 1.0f;
  }

  // Keep the new frame in the free slot before writing out (out may be frame).
  const std::size_t incoming = 1 - held_;
  std::copy(frame, frame + kFrame, slots_[incoming].begin());
  const float* released = slots_[held_].data();
  const std::uint8_t prev_strong = held_strong_;
  const bool prev_weak = held_weak_;
  held_ = incoming;
  held_strong_ = strong ? 1 : 0;
  held_weak_ = weak;

  if (prev_strong == kNothingHeld) {
    std::fill(out, out + kFrame, 0.0f);
    return;
  }

  const std::uint32_t long_hold_frames = long_hold ? kLongerHold : kLongHold;
  if (gate_on) {
    float target;
    // A strong frame opens a closed gate only if the next one is strong too; while a hold is
    // running it needs no such support.
    if (prev_strong == 1 && (strong || (prev_weak && hold_ > 0))) {
      run_ = saturating_increment(run_);
      hold_ = run_ >= kLongRun ? long_hold_frames : kShortHold;
      target = 1.0f;
    } else if (prev_strong == 0 && prev_weak && hold_ > 0) {
      // Weak speech renews the hold but does not lengthen the run.
      hold_ = run_ >= kLongRun ? long_hold_frames : kShortHold;
      target = 1.0f;
    } else {
      const std::uint32_t old = hold_;
      hold_ = old > 0 ? old - 1 : 0;
      if (old < 2) run_ = 0;
      // A hold of 8 gives seven more frames at full gain; on the eighth old is 1, the run is
      // cleared and the halving starts.
      target = old > 1 ? 1.0f : std::max(gain_ * 0.5f, kFloorGain);
    }
    const float len = target > gain_ ? 240.0f : 480.0f;
    const float start = gain_;
    // min(t, 1) as std::min gives it: t unless 1 compares less.
    const float span = target - start;
    for (std::size_t i = 0; i < kFrame; ++i) {
      const float t = std::min(static_cast<float>(i) / len, 1.0f);
      out[i] = released[i] * (start + span * t);
    }
    gain_ = target;
  } else {
    const float g0 = gain_;
    gain_ = 1.0f;
    // A full hold is kept ready, so switching the gate on does not close it at once.
    hold_ = long_hold_frames;
    // At gain 1 the samples are copied and stay bit-exact.
    if (g0 != 1.0f) {
      for (std::size_t i = 0; i < 240; ++i) out[i] = released[i] * (g0 + (1.0f - g0) * static_cast<float>(i) / 240.0f);
      std::copy(released + 240, released + kFrame, out + 240);
    } else {
      std::copy(released, released + kFrame, out);
    }
  }
}

}  // namespace tessaron::protection
