#pragma once
// The four exports of the voice DLL as the voice check calls them, and a meter engine over
// them for the capture thread.

#include <windows.h>

#include <cstdint>
#include <functional>

#include "tray/voice/core/live_meter.h"
#include "tray/voice/win/voice_dll.h"

namespace tessaron::voice {

// A copyable view of the bound exports; any of them may be null.
struct VoiceExports {
  MeterCreateFn meter_create = nullptr;
  MeterProcessFn meter_process = nullptr;
  MeterDestroyFn meter_destroy = nullptr;
  PreviewFn preview = nullptr;
};

// The exports of the process's private copy of the voice DLL (voice_dll()).
VoiceExports bound_voice_exports();

// Where the exports come from: asked once, on the capture thread, when a stream is open, and
// by each playback task.
using ExportsSource = std::function<VoiceExports()>;

class ExportsMeterEngine final : public MeterEngine {
 public:
  explicit ExportsMeterEngine(ExportsSource source) : source_(std::move(source)) {}
  bool available() override;
  Handle create(std::uint32_t rate, VoiceSettings word) override;
  bool process(Handle chain, float* samples, std::uint32_t count, VoiceSettings word) override;
  void destroy(Handle chain) override;

 private:
  ExportsSource source_;
  bool asked_ = false;
  VoiceExports exports_{};
};

}  // namespace tessaron::voice
