#pragma once
// Room apo/src/dsp: the voice chain and its stages. Depends on the denoiser's interface
// (apo/src/denoise) and common/; it is handed the frame processor's maker and knows no engine.
//
// The voice DLL's block processor: built for one device rate and channel count, it processes
// interleaved f32 blocks in place. A block is mixed down once into a mono buffer (in pieces of
// at most kPieceFrames), the stages (voice_stages.h) and the denoiser run over that buffer in
// the chain's order, and the result is written back to every channel of each frame. The output is the same, bit for bit, as
// running every frame through all the stages in turn: each stage sees the same samples in the
// same order, and the one value that crosses stages within a block, the denoiser's voice
// activity that the leveler reads, travels with the samples.
//
// Real-time contract: process() allocates nothing, takes no lock and makes no system call
// except waking a parked denoiser worker. Everything is allocated by the constructor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/dsp/voice_stages.h"
#include "common/voice_settings.h"

namespace tessaron::dsp {

class VoiceChain {
 public:
  // `make_processor` makes the denoiser's frame processor (the noise engines and the logic
  // around them); the caller chooses it, so the chain depends only on the denoiser's interface.
  VoiceChain(std::uint32_t device_rate, std::uint64_t channel_count, bool threaded,
             const denoise::EngineTuning& tuning, const denoise::FrameProcessorMaker& make_processor);
  ~VoiceChain();
  VoiceChain(const VoiceChain&) = delete;
  VoiceChain& operator=(const VoiceChain&) = delete;

  // `count` samples of interleaved audio; a trailing partial frame is left untouched.
  void process(float* samples, std::size_t count, const VoiceParams& params) noexcept;

  // Clears the start flag, the leveler's power and hold, the input and tone filters, and
  // forgets any tracked hum.
  void reset() noexcept;

  // Frames from input to output once the denoiser plays processed audio: its latency and the
  // click suppressor's and limiter's look-ahead.
  std::size_t latency_frames() const noexcept { return denoiser_->latency_samples() + stages_.look_ahead(); }

  std::uint32_t rate() const noexcept { return rate_; }
  std::uint64_t channels() const noexcept { return channels_; }

  // Observers for tests and diagnostics.
  bool started() const noexcept { return started_; }
  std::uint32_t arm_frames() const noexcept { return arm_frames_; }
  float deess_ramp() const noexcept { return stages_.deess_ramp(); }
  float level_ramp() const noexcept { return stages_.level_ramp(); }
  float smoothed_gain() const noexcept { return stages_.smoothed_gain(); }
  const denoise::Denoiser& denoiser() const noexcept { return *denoiser_; }
  const ToneEqualizer& tone_equalizer() const noexcept { return stages_.tone_equalizer(); }
  const Leveler& leveler() const noexcept { return stages_.leveler(); }
  const HumRemover& hum_remover() const noexcept { return stages_.hum_remover(); }

  // For comparisons with the chain as it was before hum removal: false leaves the hum
  // remover out of the path altogether. On by default.
  void set_hum_removal(bool on) noexcept { stages_.set_hum_removal(on); }

 private:
  // Mono samples per pass through the stages: about 20 ms at 48 kHz, so the buffers stay in
  // the first-level cache.
  static constexpr std::size_t kPieceFrames = 1024;
  static_assert(kPieceFrames <= Leveler::kMaxSpan);

  std::uint32_t rate_;
  std::uint64_t channels_;
  std::unique_ptr<denoise::Denoiser> denoiser_;
  VoiceStages stages_;

  std::uint32_t voice_frames_ = 0;
  std::uint32_t arm_frames_;
  bool started_ = false;

  std::array<float, kPieceFrames> mono_{};
  std::array<std::uint8_t, kPieceFrames> voice_{};
};

// Denoiser parameters derived from the decoded settings.
denoise::DenoiseParams denoise_params(const VoiceParams& params) noexcept;

}  // namespace tessaron::dsp
