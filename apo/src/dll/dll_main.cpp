// Entry point of TessaronVoice.dll. Nothing to do at attach time: every object is built by the
// call that needs it, never lazily from DllMain.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
