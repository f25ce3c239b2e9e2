#include "apo/src/denoise/denoiser.h"

namespace tessaron::denoise {

std::unique_ptr<Denoiser> Denoiser::create_threaded(std::uint32_t rate, const EngineTuning& tuning) {
  (void)rate;
  (void)tuning;
  return std::unique_ptr<Denoiser>(new Denoiser(true));
}

std::unique_ptr<Denoiser> Denoiser::create_inline(std::uint32_t rate, const EngineTuning& tuning) {
  (void)rate;
  (void)tuning;
  return std::unique_ptr<Denoiser>(new Denoiser(false));
}

Denoiser::~Denoiser() = default;

void Denoiser::begin_block(const DenoiseParams& params) noexcept { params_ = params; }

float Denoiser::process(float x) noexcept { return x; }

void Denoiser::end_block() noexcept {}

bool Denoiser::gate_open() const noexcept { return false; }

int Denoiser::voice_activity() const noexcept { return kVoiceUnknown; }

}  // namespace tessaron::denoise
