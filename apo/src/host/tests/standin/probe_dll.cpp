// TessaronVoiceProbe.dll: the product's COM server with the product's chains (WatchedChain),
// plus two exports that let the stand-in watch the denoiser of the stream it drives
// (probe_exports.h). The noise-reduction comparison uses them to give the worker the time an
// audio period gives it and to count what the real-time side fell back to.
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <memory>

#include "apo/src/host/com/class_object.h"
#include "apo/src/host/processing_chain.h"
#include "apo/src/host/tests/watched_chain.h"
#include "apo/src/host/tests/standin/probe_exports.h"

namespace {

class ProbedChain;
// The chain of the most recently locked stream; the stand-in locks one at a time.
std::atomic<ProbedChain*> g_current{nullptr};

class ProbedChain final : public tessaron::host::BlockChain {
 public:
  ProbedChain(std::uint32_t rate, std::uint64_t channels, bool economy) : chain_(rate, channels, economy) {
    g_current.store(this);
  }
  ~ProbedChain() override {
    ProbedChain* self = this;
    g_current.compare_exchange_strong(self, nullptr);
  }
  void process(float* samples, std::size_t count, const tessaron::VoiceParams& params) override {
    chain_.process(samples, count, params);
  }
  void reset() noexcept override { chain_.reset(); }
  std::size_t latency_frames() const noexcept override { return chain_.latency_frames(); }
  tessaron::denoise::FallbackCounts fallbacks() const noexcept { return chain_.fallbacks(); }
  bool settled() const noexcept { return chain_.settled(); }

 private:
  tessaron::host::testing::WatchedChain chain_;
};

class ProbedChainFactory final : public tessaron::host::ChainFactory {
 public:
  std::unique_ptr<tessaron::host::BlockChain> make_chain(std::uint32_t rate, std::uint64_t channels,
                                                         bool economy) override {
    return std::make_unique<ProbedChain>(rate, channels, economy);
  }
};

constinit ProbedChainFactory g_factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return tessaron::host::com::get_voice_class_object(rclsid, riid, ppv, g_factory);
}

STDAPI DllCanUnloadNow() { return S_FALSE; }

extern "C" int __stdcall TessaronProbeFallbacks(TessaronProbeCounts* out) {
  const ProbedChain* chain = g_current.load();
  if (chain == nullptr || out == nullptr) return 0;
  const tessaron::denoise::FallbackCounts c = chain->fallbacks();
  out->priming_silence_samples = c.priming_silence_samples;
  out->underruns = c.underruns;
  out->underrun_silence_samples = c.underrun_silence_samples;
  out->skipped_samples = c.skipped_samples;
  out->lost_input_samples = c.lost_input_samples;
  out->discarded_output_samples = c.discarded_output_samples;
  out->bypassed = c.bypassed ? 1u : 0u;
  return 1;
}

extern "C" int __stdcall TessaronProbeSettled() {
  const ProbedChain* chain = g_current.load();
  return chain != nullptr && chain->settled() ? 1 : 0;
}
