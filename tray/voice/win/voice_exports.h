#pragma once
// The four exports of the voice DLL as the voice check calls them, and a meter engine over
// them for the capture thread.

#include <windows.h>

#include <cstdint>
#include <functional>

#include "apo/src/exports/meter_exports.h"
#include "tray/voice/core/live_meter.h"

namespace tessaron::voice {

struct VoiceExports {
  decltype(&TessaronMeterCreate) meter_create = nullptr;
  decltype(&TessaronMeterProcess) meter_process = nullptr;
  decltype(&TessaronMeterDestroy) meter_destroy = nullptr;
  decltype(&TessaronPreview) preview = nullptr;
};

// Loads a copy of the voice DLL from `path` with its dependencies searched in the system
// folder only, and looks the exports up by name; missing ones stay null. The module stays
// loaded for the life of the process.
VoiceExports load_voice_exports(const wchar_t* path);

// Where the exports come from: asked once, on the capture thread, when a stream is open.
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
