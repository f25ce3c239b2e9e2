/*
 * Checks a class object request in portable code, then lets VoiceApoFactory build the factory for
 * the requested identifier.
 */
#include "apo/src/host/com/class_object.h"

#include "apo/src/host/com/com_support.h"
#include "apo/src/host/com/voice_apo_factory.h"
#include "apo/src/host/com/win32_settings_file.h"
#include "apo/src/host/com_rules.h"

namespace tessaron::host::com {

HRESULT get_voice_class_object(REFCLSID rclsid, REFIID riid, void** ppv, ChainFactory& chains) noexcept {
  return guarded([&]() -> HRESULT {
    const CLSID* clsid = address_of(rclsid);
    const IID* iid = address_of(riid);
    const bool pointers = clsid != nullptr && iid != nullptr && ppv != nullptr;
    const Guid requested = pointers ? to_guid(*clsid) : Guid{};
    const HRESULT checked = class_object_check(pointers ? &requested : nullptr);
    // Returns before the write to *ppv, since ppv may itself be the null pointer. Later failures
    // leave *ppv null.
    if (checked == E_POINTER) return E_POINTER;
    *ppv = nullptr;
    if (FAILED(checked)) return checked;
    return VoiceApoFactory::create(*clsid, win32_settings_opener(), chains, *iid, ppv);
  });
}

}  // namespace tessaron::host::com
