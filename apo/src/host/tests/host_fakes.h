#pragma once
// Stand-ins for what the processing object talks to: the engine's connection records, an
// in-memory settings file that can be rewritten in place, and a chain that records what it is
// handed and fails on request.

#include <xmmintrin.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "apo/src/host/processing_chain.h"
#include "apo/src/host/settings_source.h"
#include "apo/src/host/stream_format.h"
#include "apo/src/host/voice_processor.h"

namespace tessaron::host::testing {

// Same member names as the engine's APO_CONNECTION_PROPERTY / APO_CONNECTION_DESCRIPTOR.
struct TestConnection {
  std::uintptr_t pBuffer = 0;
  std::uint32_t u32ValidFrameCount = 0;
  std::uint32_t u32BufferFlags = kBufferValid;
  std::uint32_t u32Signature = 0;
};

struct TestDescriptor {
  std::uint32_t u32MaxFrameCount = 0;
  const FormatView* pFormat = nullptr;
};

inline StreamFormat float_format(std::uint32_t channels, float rate) {
  StreamFormat f;
  f.format_type = kFloatSubtype;
  f.samples_per_frame = channels;
  f.bytes_per_sample_container = 4;
  f.valid_bits_per_sample = 32;
  f.frames_per_second = rate;
  return f;
}

inline LockSide lock_side(std::uint32_t channels, float rate, std::uint32_t max_frames) {
  LockSide side;
  side.array_present = true;
  side.count = 1;
  side.first_present = true;
  side.format = FormatView{FormatState::Readable, float_format(channels, rate)};
  side.max_frames = max_frames;
  return side;
}

// One settings file held in memory, rewritten in place like the tray application does.
class MemorySettings final : public SettingsOpener {
 public:
  void create_file(const ClassTail& tail, std::uint32_t word) {
    tail_ = tail;
    word_.store(word, std::memory_order_relaxed);
  }
  void remove_file() { tail_.reset(); }
  void store(std::uint32_t word) { word_.store(word, std::memory_order_relaxed); }

  std::unique_ptr<SettingsMapping> open_settings(const ClassTail& tail) noexcept override {
    ++opens;
    last_tail = tail;
    if (!tail_ || *tail_ != tail) return nullptr;
    return std::make_unique<Mapping>(word_);
  }

  int opens = 0;
  std::optional<ClassTail> last_tail;

 private:
  class Mapping final : public SettingsMapping {
   public:
    explicit Mapping(const std::atomic<std::uint32_t>& word) : word_(word) {}
    std::uint32_t read_word() const noexcept override { return word_.load(std::memory_order_relaxed); }

   private:
    const std::atomic<std::uint32_t>& word_;
  };

  std::optional<ClassTail> tail_;
  std::atomic<std::uint32_t> word_{0};
};

struct ChainLog {
  int made = 0;
  int destroyed = 0;
  std::uint32_t rate = 0;
  std::uint64_t channels = 0;
  bool economy = false;
  int calls = 0;
  int resets = 0;
  std::size_t last_count = 0;
  VoiceParams last_params;
  unsigned last_mxcsr = 0;
  int throw_on_call = 0;  // 1-based call number of this chain that throws; 0: never
};

// Halves every sample and adds 0.25, so processed output is told apart from its input. A
// failing call changes the block first, as a chain that breaks halfway would.
class FakeChain final : public BlockChain {
 public:
  explicit FakeChain(ChainLog& log) : log_(log) {}
  ~FakeChain() override { ++log_.destroyed; }

  void process(float* samples, std::size_t count, const VoiceParams& params) override {
    ++calls_;
    ++log_.calls;
    log_.last_count = count;
    log_.last_params = params;
    log_.last_mxcsr = _mm_getcsr();
    for (std::size_t i = 0; i < count; ++i) samples[i] = samples[i] * 0.5f + 0.25f;
    if (calls_ == log_.throw_on_call) throw std::runtime_error("chain failure");
  }
  void reset() noexcept override { ++log_.resets; }

 private:
  ChainLog& log_;
  int calls_ = 0;
};

class FakeChainFactory final : public ChainFactory {
 public:
  std::unique_ptr<BlockChain> make_chain(std::uint32_t rate, std::uint64_t channels, bool economy) override {
    if (throw_bad_alloc) throw std::bad_alloc();
    ++log.made;
    log.rate = rate;
    log.channels = channels;
    log.economy = economy;
    return std::make_unique<FakeChain>(log);
  }

  ChainLog log;
  bool throw_bad_alloc = false;
};

inline float processed(float x) { return x * 0.5f + 0.25f; }

}  // namespace tessaron::host::testing
