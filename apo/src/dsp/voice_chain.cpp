#include "apo/src/dsp/voice_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tessaron::dsp {
namespace {

constexpr std::uint32_t kMinRate = 8000;

std::unique_ptr<denoise::Denoiser> make_denoiser(std::uint32_t rate, bool threaded,
                                                 const denoise::EngineTuning& tuning,
                                                 const denoise::FrameProcessorMaker& make_processor) {
  if (!threaded) return denoise::Denoiser::create_inline(rate, tuning, make_processor);
  denoise::ThreadedOptions options;
  options.make_processor = make_processor;
  return denoise::Denoiser::create_threaded(rate, tuning, std::move(options));
}

}  // namespace

denoise::DenoiseParams denoise_params(const VoiceParams& params) noexcept {
  denoise::DenoiseParams out;
  out.limit_db = 0.5f;
  if (params.noise_suppression && params.suppression_strength > 0.0f) {
    out.limit_db = std::max(0.5f, 6.0f + 24.0f * std::min(params.suppression_strength, 1.0f));
  }
  out.threshold_db = 12.0f - 20.0f * std::clamp(params.speech_sensitivity, 0.0f, 1.0f);
  out.gate_enabled = params.noise_suppression && params.silence_in_pauses;
  out.long_hold = params.weak_microphone;
  return out;
}

VoiceChain::VoiceChain(std::uint32_t device_rate, std::uint64_t channel_count, bool threaded,
                       const denoise::EngineTuning& tuning, const denoise::FrameProcessorMaker& make_processor)
    : rate_(std::max(device_rate, kMinRate)),
      channels_(std::max<std::uint64_t>(channel_count, 1)),
      denoiser_(make_denoiser(rate_, threaded, tuning, make_processor)),
      stages_(rate_, threaded),
      arm_frames_(static_cast<std::uint32_t>(static_cast<double>(rate_) * 0.05)) {}

VoiceChain::~VoiceChain() = default;

void VoiceChain::process(float* samples, std::size_t count, const VoiceParams& params) noexcept {
  denoiser_->begin_block(denoise_params(params));
  stages_.begin_block(params);

  const std::uint64_t frames = count / channels_;
  if (denoiser_->gate_open()) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    voice_frames_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(voice_frames_ + frames, kMax));
  } else {
    voice_frames_ = 0;
  }

  if (frames > 0 && !started_) {
    started_ = true;
    stages_.start(params);
  }

  const std::size_t channels = static_cast<std::size_t>(channels_);
  const float channel_count = static_cast<float>(channels);
  const bool armed = voice_frames_ >= arm_frames_;
  for (std::uint64_t first = 0; first < frames; first += kPieceFrames) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceFrames, frames - first));
    float* piece = samples + first * channels;
    if (channels == 1) {
      for (std::size_t f = 0; f < n; ++f) {
        const float mono = 0.0f + piece[f];  // as the sum over one channel: -0 becomes +0
        mono_[f] = std::isfinite(mono) ? mono : 0.0f;
      }
    } else {
      for (std::size_t f = 0; f < n; ++f) {
        const float* frame = piece + f * channels;
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
        const float mono = sum / channel_count;
        mono_[f] = std::isfinite(mono) ? mono : 0.0f;
      }
    }
    stages_.before_denoiser(mono_.data(), n, params);
    denoiser_->process(mono_.data(), n, voice_.data());
    stages_.after_denoiser(mono_.data(), voice_.data(), n, params, armed);
    if (channels == 1) {
      std::copy_n(mono_.data(), n, piece);
    } else {
      for (std::size_t f = 0; f < n; ++f) std::fill_n(piece + f * channels, channels, mono_[f]);
    }
  }

  stages_.end_block();
  denoiser_->end_block();
}

void VoiceChain::reset() noexcept {
  started_ = false;
  stages_.reset();
}

}  // namespace tessaron::dsp
