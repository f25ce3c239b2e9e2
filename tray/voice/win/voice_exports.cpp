#include "tray/voice/win/voice_exports.h"

namespace tessaron::voice {

VoiceExports bound_voice_exports() {
  const VoiceDllBinding& b = voice_dll();
  return {b.meter_create, b.meter_process, b.meter_destroy, b.preview};
}

bool ExportsMeterEngine::available() {
  // The capture thread binds on its first stream; the DLL stays bound for later ones.
  if (!asked_) {
    asked_ = true;
    if (source_) exports_ = source_();
  }
  return exports_.meter_create != nullptr && exports_.meter_process != nullptr && exports_.meter_destroy != nullptr;
}

MeterEngine::Handle ExportsMeterEngine::create(std::uint32_t rate, VoiceSettings word) {
  return exports_.meter_create(rate, word);
}

bool ExportsMeterEngine::process(Handle chain, float* samples, std::uint32_t count, VoiceSettings word) {
  return exports_.meter_process(static_cast<TessaronMeterHandle*>(chain), samples, count, word);
}

void ExportsMeterEngine::destroy(Handle chain) { exports_.meter_destroy(static_cast<TessaronMeterHandle*>(chain)); }

}  // namespace tessaron::voice
