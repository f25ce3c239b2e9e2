/*
 * Walks the active capture endpoints in enumeration order, reads each friendly name from the
 * device's property store and returns a copy of the first matching id. A device that can't be
 * opened or has no string name is passed over.
 */
#include "tray/voice/tests/wine/capture_endpoint.h"

#include <windows.h>

#include <mmdeviceapi.h>

#include <cwchar>

namespace tessaron::voice::testing {

namespace {
// PKEY_Device_FriendlyName.
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
}  // namespace

std::wstring find_capture_endpoint(const std::wstring& part, bool list) {
  IMMDeviceEnumerator* e = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&e)))) {
    return {};
  }
  std::wstring found;
  IMMDeviceCollection* devices = nullptr;
  if (SUCCEEDED(e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &devices))) {
    UINT n = 0;
    devices->GetCount(&n);
    // A filled result ends the loop, so endpoints after the match are not printed.
    for (UINT i = 0; i < n && found.empty(); ++i) {
      IMMDevice* d = nullptr;
      if (FAILED(devices->Item(i, &d))) continue;
      IPropertyStore* store = nullptr;
      LPWSTR id = nullptr;
      d->GetId(&id);
      if (SUCCEEDED(d->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT v;
        PropVariantInit(&v);
        if (SUCCEEDED(store->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR) {
          if (list) std::wprintf(L"capture endpoint: %ls\n", v.pwszVal);
          // The match is case-sensitive, and an empty part matches any name. A device without an
          // id is skipped.
          if (std::wstring(v.pwszVal).find(part) != std::wstring::npos && id) found = id;
        }
        PropVariantClear(&v);
        store->Release();
      }
      // Accepts null, and the result holds its own copy.
      CoTaskMemFree(id);
      d->Release();
    }
    devices->Release();
  }
  e->Release();
  return found;
}

}  // namespace tessaron::voice::testing
