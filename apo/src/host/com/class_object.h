#pragma once
// DllGetClassObject's body, shared by the product DLL and the test DLL that injects chain
// failures: they differ only in the chains their objects build.

#include <windows.h>

#include "apo/src/host/processing_chain.h"

namespace tessaron::host::com {

// Not real-time. A class factory for any class identifier of the voice class family.
HRESULT get_voice_class_object(REFCLSID rclsid, REFIID riid, void** ppv, ChainFactory& chains) noexcept;

}  // namespace tessaron::host::com
