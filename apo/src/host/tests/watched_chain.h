#pragma once
// The product's chain for a stream (the voice chain with the threaded denoiser and the engine
// `economy` selects, as voice_chain_factory() builds it) behind BlockChain, with its denoiser
// in sight: what it fell back to, and whether its worker has caught up with every block, so
// that a test can give the worker the time an audio period gives it.

#include <cstddef>
#include <cstdint>

#include "apo/src/denoise/denoiser.h"
#include "apo/src/dsp/voice_chain.h"
#include "apo/src/host/processing_chain.h"
#include "apo/src/protection/frame_processing.h"

namespace tessaron::host::testing {

class WatchedChain final : public BlockChain {
 public:
  WatchedChain(std::uint32_t rate, std::uint64_t channels, bool economy)
      : chain_(rate, channels, /*threaded=*/true, denoise::make_tuning(economy), &protection::make_frame_processor) {}

  void process(float* samples, std::size_t count, const VoiceParams& params) override {
    chain_.process(samples, count, params);
  }
  void reset() noexcept override { chain_.reset(); }
  std::size_t latency_frames() const noexcept override { return chain_.latency_frames(); }

  // From any thread.
  denoise::FallbackCounts fallbacks() const noexcept { return chain_.denoiser().fallbacks(); }
  bool settled() const noexcept { return chain_.denoiser().settled(); }

 private:
  dsp::VoiceChain chain_;
};

}  // namespace tessaron::host::testing
