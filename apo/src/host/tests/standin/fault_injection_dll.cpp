// TessaronVoiceFaultInjection.dll: the product's COM server whose chains fail on request, so
// that the stand-in can watch the object contain a chain failure through the real COM path.
// The environment variable TESSARON_TEST_CHAIN_FAILS_AT (read when a stream is locked) names
// the 1-based processing call of that chain that throws after processing its block.
#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "apo/src/host/com/class_object.h"
#include "apo/src/host/processing_chain.h"

namespace {

class FailingChain final : public tessaron::host::BlockChain {
 public:
  FailingChain(std::unique_ptr<tessaron::host::BlockChain> chain, long fail_at)
      : chain_(std::move(chain)), fail_at_(fail_at) {}

  void process(float* samples, std::size_t count, const tessaron::VoiceParams& params) override {
    chain_->process(samples, count, params);  // the block is changed before the failure
    if (++calls_ == fail_at_) throw std::runtime_error("injected chain failure");
  }
  void reset() noexcept override { chain_->reset(); }

 private:
  std::unique_ptr<tessaron::host::BlockChain> chain_;
  long fail_at_;
  long calls_ = 0;
};

class FailingChainFactory final : public tessaron::host::ChainFactory {
 public:
  std::unique_ptr<tessaron::host::BlockChain> make_chain(std::uint32_t rate, std::uint64_t channels,
                                                         bool economy) override {
    char value[32] = {};
    const DWORD n = GetEnvironmentVariableA("TESSARON_TEST_CHAIN_FAILS_AT", value, sizeof value);
    const long fail_at = n > 0 && n < sizeof value ? std::strtol(value, nullptr, 10) : 0;
    return std::make_unique<FailingChain>(tessaron::host::voice_chain_factory().make_chain(rate, channels, economy),
                                          fail_at);
  }
};

constinit FailingChainFactory g_factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return tessaron::host::com::get_voice_class_object(rclsid, riid, ppv, g_factory);
}

STDAPI DllCanUnloadNow() { return S_FALSE; }
