#pragma once
// What the processing object runs on the microphone signal between LockForProcess and
// UnlockForProcess. In the DLL this is the voice chain with its threaded denoiser; tests put
// their own chains behind the same interface to observe what the object hands over and to
// make it fail.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "apo/src/denoise/denoise_types.h"
#include "common/voice_settings.h"

namespace tessaron::host {

class BlockChain {
 public:
  virtual ~BlockChain() = default;
  // Real-time. Processes `count` interleaved samples in place. An exception thrown from here
  // is a chain failure: the object restores the block and passes audio through until the
  // next LockForProcess.
  virtual void process(float* samples, std::size_t count, const VoiceParams& params) = 0;
  // Not real-time (called between blocks by Reset).
  virtual void reset() noexcept = 0;
  // Not real-time. Frames from input to output once processed audio plays (0: unknown).
  virtual std::size_t latency_frames() const noexcept { return 0; }
};

class ChainFactory {
 public:
  virtual ~ChainFactory() = default;
  // Not real-time (lock time). May throw, e.g. std::bad_alloc; the object reports it.
  virtual std::unique_ptr<BlockChain> make_chain(std::uint32_t rate, std::uint64_t channels, bool economy) = 0;
};

// The DLL's factory: a voice chain with the threaded denoiser and the engine that `economy`
// selects.
ChainFactory& voice_chain_factory() noexcept;

}  // namespace tessaron::host
