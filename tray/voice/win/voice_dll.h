#pragma once
// The tray application's own copy of the voice DLL, for the voice check. It is never the
// installed copy: the check works whether or not processing is installed, and a DLL the audio
// engine holds open is never touched.

#include <windows.h>

#include <cstdint>
#include <string>

namespace tessaron::voice {

struct TessaronMeterHandle;  // opaque, owned by the DLL from create to destroy

using MeterCreateFn = TessaronMeterHandle*(__stdcall*)(std::uint32_t sample_rate, std::uint32_t word);
using MeterProcessFn = bool(__stdcall*)(TessaronMeterHandle* meter, float* samples, std::uint32_t count,
                                        std::uint32_t word);
using MeterDestroyFn = void(__stdcall*)(TessaronMeterHandle* meter);
using PreviewFn = bool(__stdcall*)(float* samples, std::uint32_t count, std::uint32_t word);

// One per process; read-only once built. A null field means that part is unavailable.
struct VoiceDllBinding {
  HMODULE module = nullptr;
  std::wstring path;  // empty until the copy was written
  MeterCreateFn meter_create = nullptr;
  MeterProcessFn meter_process = nullptr;
  MeterDestroyFn meter_destroy = nullptr;
  PreviewFn preview = nullptr;

  VoiceDllBinding() = default;
  VoiceDllBinding(const VoiceDllBinding&) = delete;
  VoiceDllBinding& operator=(const VoiceDllBinding&) = delete;
  // At process exit: frees the module, then deletes the copy.
  ~VoiceDllBinding();
};

// Built by the first call (thread-safe; the capture thread and the playback task may race),
// never rebuilt. The copy goes to %TEMP%\Tessaron\{GUID}.dll; copies that earlier processes
// left behind (a crash) and no process holds any more are removed first.
const VoiceDllBinding& voice_dll();

// The folder of the private copies: the temporary folder + "Tessaron". Empty when the
// temporary folder's path is not 1 to 259 characters long.
std::wstring private_copy_folder();

// Deletes every {GUID}.dll in `folder` that no process has loaded (a loaded one cannot be
// deleted). Returns how many it deleted.
int remove_stale_copies(const std::wstring& folder);

}  // namespace tessaron::voice
