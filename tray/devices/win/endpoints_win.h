#pragma once
// Reading the endpoints of one flow through the device enumerator, and the notification
// object that tells a window when the device set, a default or a name changes.

#include <windows.h>
#include <mmdeviceapi.h>

#include <string>

#include "tray/devices/core/endpoint.h"
#include "tray/devices/win/window_poster.h"
#include "tray/shell/win/com_ptr.h"

namespace tessaron::devices {

class DeviceNotifier;

// A device enumerator, created on first use, and the notifier registered with it.
struct EnumeratorHolder {
  ComPtr<IMMDeviceEnumerator> enumerator{};
  ComPtr<DeviceNotifier> notifier{};  // held while registered
};

HRESULT ensure_enumerator(EnumeratorHolder& holder);

// GetId copied out and the system's buffer freed; E_UNEXPECTED for a null id.
HRESULT read_endpoint_id(IMMDevice* device, std::wstring& id);
// Empty id when the device cannot say who it is.
Endpoint read_endpoint(IMMDevice* device, Flow flow);
EndpointList enumerate(EnumeratorHolder& holder, Flow flow);

// Registers a notifier that posts message to window (structural_only: only arrivals, removals
// and state changes). True when one is registered afterwards.
bool register_notifier(EnumeratorHolder& holder, HWND window, UINT message, bool structural_only);
// Unregisters and releases the notifier, then the enumerator.
void unregister_notifier(EnumeratorHolder& holder);

// The notifier itself, exposed for its tests. Its callbacks run on the system's threads and do
// nothing but post.
class DeviceNotifier final : public IMMNotificationClient, private WindowPoster {
 public:
  DeviceNotifier(HWND window, UINT message, bool structural_only)
      : WindowPoster(window, message), structural_only_(structural_only) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return post(); }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return post(); }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return post(); }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override {
    return structural_only_ ? S_OK : post();
  }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY key) override;

 private:
  ~DeviceNotifier() = default;
  bool structural_only_;
};

}  // namespace tessaron::devices
