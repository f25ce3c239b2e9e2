/*
 * Adapts dsp::VoiceChain to the BlockChain interface and supplies the factory that builds it. Each
 * make_chain call returns a new chain owned by the caller, while the factory is one shared object
 * without state.
 */
#include "apo/src/host/processing_chain.h"

#include "apo/src/dsp/voice_chain.h"
#include "apo/src/protection/frame_processing.h"

namespace tessaron::host {
namespace {

class VoiceBlockChain final : public BlockChain {
 public:
  // The economy flag only selects the denoiser tuning; threading is on for both settings, and the
  // frame processor is passed as a function to call, not as an object.
  VoiceBlockChain(std::uint32_t rate, std::uint64_t channels, bool economy)
      : chain_(rate, channels, /*threaded=*/true, denoise::make_tuning(economy), &protection::make_frame_processor) {}

  void process(float* samples, std::size_t count, const VoiceParams& params) override {
    chain_.process(samples, count, params);
  }
  void reset() noexcept override { chain_.reset(); }
  std::size_t latency_frames() const noexcept override { return chain_.latency_frames(); }

 private:
  dsp::VoiceChain chain_;
};

class VoiceChainFactory final : public ChainFactory {
 public:
  std::unique_ptr<BlockChain> make_chain(std::uint32_t rate, std::uint64_t channels, bool economy) override {
    return std::make_unique<VoiceBlockChain>(rate, channels, economy);
  }
};

// Stateless, constant-initialised: no first-use race between the engine's threads.
constinit VoiceChainFactory g_voice_chain_factory;

}  // namespace

ChainFactory& voice_chain_factory() noexcept { return g_voice_chain_factory; }

}  // namespace tessaron::host
