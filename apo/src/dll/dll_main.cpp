// Room apo/src/dll: TessaronVoice.dll itself (entry point, COM exports, export table). It
// links apo/src/host and apo/src/exports and adds no logic of its own.
//
// Entry point of TessaronVoice.dll. Nothing to do at attach time: every object is built by the
// call that needs it, never lazily from DllMain.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
