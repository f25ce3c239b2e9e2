/*
 * Turns the platform's device enumerator into plain endpoint lists and keeps one change notifier
 * registered with it. The shared state is the caller's EnumeratorHolder: enumerate and
 * register_notifier both go through ensure_enumerator, so whichever runs first creates the
 * enumerator and later calls reuse it. enumerate reads each device through read_endpoint and
 * leaves the final list to assemble_list, which also gets the default id and the comparison.
 * unregister_notifier empties the holder, and the next call starts again from nothing.
 */
#include "tray/devices/win/endpoints_win.h"

#include <propidl.h>
#include <propsys.h>

#include <utility>
#include <vector>

#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/win/core_audio_decls.h"

namespace tessaron::devices {

namespace {

EDataFlow data_flow(Flow flow) { return flow == Flow::Capture ? eCapture : eRender; }

bool same_key(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.pid == b.pid && IsEqualGUID(a.fmtid, b.fmtid); }

// A string property, or empty when it is missing or of another type.
std::wstring string_property(IPropertyStore* store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  // Initialised first, so that PropVariantClear is valid even when GetValue fails and leaves the
  // value untouched.
  PropVariantInit(&value);
  std::wstring out;
  // The text is copied here because PropVariantClear frees the buffer that pwszVal points to.
  if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal) out = value.pwszVal;
  PropVariantClear(&value);
  return out;
}

// The platform's own ordinal ignore-case comparison, for the list on screen.
int compare_with_platform(std::wstring_view a, std::wstring_view b) {
  // The lengths are passed explicitly because a string_view need not end in a null character.
  const int r = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
  // The call answers with CSTR constants, not a sign, and with 0 when it fails. Failure thus falls
  // through to 0 and counts as equal.
  return r == CSTR_LESS_THAN ? -1 : (r == CSTR_GREATER_THAN ? 1 : 0);
}

}  // namespace

HRESULT ensure_enumerator(EnumeratorHolder& holder) {
  if (holder.enumerator) return S_OK;
  return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                          holder.enumerator.put_void());
}

HRESULT read_endpoint_id(IMMDevice* device, std::wstring& id) {
  LPWSTR text = nullptr;
  const HRESULT hr = device->GetId(&text);
  if (FAILED(hr)) return hr;
  if (!text) return E_UNEXPECTED;
  id = text;
  CoTaskMemFree(text);
  return S_OK;
}

Endpoint read_endpoint(IMMDevice* device, Flow flow) {
  std::wstring id;
  if (FAILED(read_endpoint_id(device, id))) return {};
  std::wstring friendly;
  std::wstring adapter;
  ComPtr<IPropertyStore> store;
  if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, store.put()))) {
    friendly = string_property(store.get(), kDeviceFriendlyName);
    adapter = string_property(store.get(), kDeviceInterfaceFriendlyName);
  }
  return name_endpoint(std::move(id), std::move(friendly), adapter, flow);
}

EndpointList enumerate(EnumeratorHolder& holder, Flow flow) {
  EndpointList failed;
  // The HRESULT is stored and tested in one step, so a failed list carries the code of the call
  // that stopped it. A negative value is what FAILED tests for.
  if ((failed.result = ensure_enumerator(holder)) < 0) return failed;
  ComPtr<IMMDeviceCollection> collection;
  if ((failed.result = holder.enumerator->EnumAudioEndpoints(data_flow(flow), DEVICE_STATE_ACTIVE, collection.put())) < 0) {
    return failed;
  }
  UINT count = 0;
  if ((failed.result = collection->GetCount(&count)) < 0) return failed;
  std::vector<Endpoint> read;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    // A device that cannot be fetched is left out without failing the list, since devices can go
    // away between GetCount and Item.
    if (FAILED(collection->Item(i, device.put()))) continue;
    read.push_back(read_endpoint(device.get(), flow));
  }
  std::wstring default_id;
  ComPtr<IMMDevice> default_device;
  // Having no default device is not an error: default_id stays empty and the endpoints are still
  // returned.
  if (SUCCEEDED(holder.enumerator->GetDefaultAudioEndpoint(data_flow(flow), eMultimedia, default_device.put()))) {
    if (FAILED(read_endpoint_id(default_device.get(), default_id))) default_id.clear();
  }
  return assemble_list(std::move(read), std::move(default_id), &compare_with_platform);
}

bool register_notifier(EnumeratorHolder& holder, HWND window, UINT message, bool structural_only) {
  // A second call keeps the existing notifier and ignores the new window, message and
  // structural_only. To change them, unregister first.
  if (holder.notifier) return true;
  if (FAILED(ensure_enumerator(holder))) return false;
  ComPtr<DeviceNotifier> notifier(new DeviceNotifier(window, message, structural_only));
  if (FAILED(holder.enumerator->RegisterEndpointNotificationCallback(notifier.get()))) return false;
  // Stored only after registration succeeded, so a set notifier means there is something to
  // unregister.
  holder.notifier = std::move(notifier);
  return true;
}

void unregister_notifier(EnumeratorHolder& holder) {
  if (holder.notifier) {
    // Unregistering comes before both releases: it needs the live enumerator and the same pointer
    // that was registered.
    if (holder.enumerator) holder.enumerator->UnregisterEndpointNotificationCallback(holder.notifier.get());
    holder.notifier.reset();
  }
  holder.enumerator.reset();
}

HRESULT STDMETHODCALLTYPE DeviceNotifier::QueryInterface(REFIID iid, void** out) {
  return answer_query<IMMNotificationClient>(this, iid, out);
}

ULONG STDMETHODCALLTYPE DeviceNotifier::AddRef() { return add_reference(); }

ULONG STDMETHODCALLTYPE DeviceNotifier::Release() {
  const ULONG left = drop_reference();
  // The count is kept in a local because no member may be touched after the delete.
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE DeviceNotifier::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY key) {
  if (structural_only_) return S_OK;
  // Other property changes are dropped here, as these two keys are the ones read_endpoint reads
  // for names.
  if (same_key(key, kDeviceFriendlyName) || same_key(key, kDeviceInterfaceFriendlyName)) return post();
  return S_OK;
}

}  // namespace tessaron::devices
