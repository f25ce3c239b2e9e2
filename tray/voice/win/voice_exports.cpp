#include "tray/voice/win/voice_exports.h"

namespace tessaron::voice {

namespace {
template <typename F>
F lookup(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

VoiceExports load_voice_exports(const wchar_t* path) {
  VoiceExports e;
  const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  if (module == nullptr) return e;
  e.meter_create = lookup<decltype(e.meter_create)>(module, "TessaronMeterCreate");
  e.meter_process = lookup<decltype(e.meter_process)>(module, "TessaronMeterProcess");
  e.meter_destroy = lookup<decltype(e.meter_destroy)>(module, "TessaronMeterDestroy");
  e.preview = lookup<decltype(e.preview)>(module, "TessaronPreview");
  return e;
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
  return exports_.meter_process(static_cast<TessaronMeter*>(chain), samples, count, word);
}

void ExportsMeterEngine::destroy(Handle chain) { exports_.meter_destroy(static_cast<TessaronMeter*>(chain)); }

}  // namespace tessaron::voice
