#pragma once
// The voice DLL of the build folder, loaded directly for the test programs (the product binds
// its private copy through voice_dll()). Not a product file.

#include "tray/voice/win/voice_exports.h"

namespace tessaron::voice {

inline VoiceExports load_voice_exports(const wchar_t* path) {
  VoiceExports e;
  const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  if (module == nullptr) return e;
  auto find = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
  e.meter_create = reinterpret_cast<MeterCreateFn>(find("TessaronMeterCreate"));
  e.meter_process = reinterpret_cast<MeterProcessFn>(find("TessaronMeterProcess"));
  e.meter_destroy = reinterpret_cast<MeterDestroyFn>(find("TessaronMeterDestroy"));
  e.preview = reinterpret_cast<PreviewFn>(find("TessaronPreview"));
  return e;
}

}  // namespace tessaron::voice
