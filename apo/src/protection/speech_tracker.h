#pragma once
// The speech decision around the engines: a hangover that keeps "speech" up for 30 frames
// after the last sure frame (cut short after a run of clearly unvoiced frames), and a smoothed
// speech presence that eases the attenuation limit while someone talks.

#include <cstdint>

namespace tessaron::protection {

class SpeechTracker {
 public:
  static constexpr float kSpeechVad = 0.6f;
  static constexpr float kLowVad = 0.3f;
  static constexpr std::uint32_t kHangoverFrames = 30;
  static constexpr std::uint32_t kLowRunCut = 5;  // low frames the hangover survives

  // Before the engine's output is known: a sure frame restarts the hangover, and the presence
  // moves toward speech (0.2 per frame) or pause (0.1 per frame).
  void begin_frame(float vad) noexcept;
  // After it: the final hangover decision for the frame, with voiced from the engine output.
  void end_frame(float vad, bool voiced) noexcept;

  float presence() const noexcept { return presence_; }
  std::uint32_t hangover() const noexcept { return hangover_; }
  std::uint32_t low_vad_run() const noexcept { return low_vad_run_; }
  bool speaking() const noexcept { return hangover_ != 0; }

 private:
  std::uint32_t hangover_ = 0;
  std::uint32_t low_vad_run_ = 0;
  float presence_ = 0.0f;
};

// The attenuation limit in dB for this frame: the user's limit in pauses, moved linearly in
// amplitude toward speech_limit_db as presence goes to 1; the user's limit whenever it is the
// milder one. floor is 10^(-limit_db / 20).
float effective_limit_db(float limit_db, float speech_limit_db, float floor, float presence) noexcept;

// How voiced a frame looks from its lag-one correlation: 0 at or below 0.08 of its energy
// (white noise), 1 from 0.30 up, linear between.
float voicing_factor(const float* x, std::size_t n) noexcept;

}  // namespace tessaron::protection
