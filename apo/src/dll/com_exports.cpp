// The DLL's in-process COM server entry points: the audio engine loads the voice processing
// object through them.
#include <windows.h>

#include <objbase.h>

#include "apo/src/host/com/class_object.h"
#include "apo/src/host/processing_chain.h"

// Not real-time. Any class identifier {B53E643F-598A-4C71-...}; objects build the voice chain
// with its threaded denoiser.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return tessaron::host::com::get_voice_class_object(rclsid, riid, ppv, tessaron::host::voice_chain_factory());
}

// Not real-time. Once loaded into the audio engine the DLL stays: its objects' worker threads and the
// engine's cached class objects must never outlive the code.
STDAPI DllCanUnloadNow() { return S_FALSE; }
