#pragma once
// The live meter's capture on Windows: the microphone through IAudioClient2 in shared mode,
// raw mode first so that "before" is the untouched signal, then normal mode.

#include <atomic>
#include <functional>
#include <string>

#include "tray/voice/core/live_meter.h"

namespace tessaron::voice {

enum class CaptureMode { None = 0, Raw = 1, Normal = 2 };

class WasapiCapture final : public CaptureBackend {
 public:
  // `is_installed` answers whether our processing is installed for a microphone; it runs on
  // the capture thread when raw mode is refused.
  WasapiCapture(MeterEngine& engine, std::function<bool(const std::wstring&)> is_installed);

  void run(const std::wstring& endpoint_id, MeterShared& shared, const std::atomic<bool>& stop) override;

  // The mode the last stream was opened in, and its format (for tests and diagnostics).
  CaptureMode last_mode() const noexcept { return static_cast<CaptureMode>(last_mode_.load()); }
  std::uint32_t last_rate() const noexcept { return last_rate_.load(); }
  std::uint32_t last_channels() const noexcept { return last_channels_.load(); }

 private:
  MeterEngine& engine_;
  std::function<bool(const std::wstring&)> is_installed_;
  std::atomic<int> last_mode_{0};
  std::atomic<std::uint32_t> last_rate_{0};
  std::atomic<std::uint32_t> last_channels_{0};
};

}  // namespace tessaron::voice
