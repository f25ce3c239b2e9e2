/*
 * Looks up the four exports by name in the DLL at run time and stores them as typed pointers.
 */
#include <windows.h>

#include "apo/tests/exports_binding.h"

namespace {

template <typename F>
bool bind(HMODULE module, const char* name, F& out) {
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) return false;
  // Nothing checks F against the export's real signature; the member types must match it.
  out = reinterpret_cast<F>(reinterpret_cast<void*>(proc));
  return true;
}

}  // namespace

bool bind_exports(ExportsBinding& out, const char** why) {
  // Loaded once and never freed, so bound pointers stay valid; a failed load is remembered too.
  static HMODULE module = LoadLibraryW(L"TessaronVoice.dll");
  if (module == nullptr) {
    *why = "LoadLibraryW(TessaronVoice.dll) failed";
    return false;
  }
  if (!bind(module, "TessaronMeterCreate", out.meter_create) ||
      !bind(module, "TessaronMeterProcess", out.meter_process) ||
      !bind(module, "TessaronMeterDestroy", out.meter_destroy) ||
      !bind(module, "TessaronPreview", out.preview)) {
    *why = "GetProcAddress failed for one of the four exports";
    return false;
  }
  return true;
}
