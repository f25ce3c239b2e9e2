#include "tray/devices/win/watched_volume.h"

#include <mmdeviceapi.h>

#include <algorithm>
#include <utility>

#include "tray/devices/win/endpoint_control_win.h"

namespace tessaron::devices {

VolumeChangeBy change_by(const GUID& context) {
  if (IsEqualGUID(context, kDevicePageContext)) return VolumeChangeBy::DevicePage;
  if (IsEqualGUID(context, kQuickActionContext)) return VolumeChangeBy::QuickAction;
  if (IsEqualGUID(context, kLevelLockContext)) return VolumeChangeBy::LevelLock;
  return VolumeChangeBy::Other;
}

HRESULT STDMETHODCALLTYPE VolumeWatcher::QueryInterface(REFIID iid, void** out) {
  return answer_query<IAudioEndpointVolumeCallback>(this, iid, out);
}

ULONG STDMETHODCALLTYPE VolumeWatcher::Release() {
  const ULONG left = drop_reference();
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE VolumeWatcher::OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) {
  const VolumeChangeBy by = data ? change_by(data->guidEventContext) : VolumeChangeBy::Other;
  return post(static_cast<WPARAM>(by), static_cast<LPARAM>(cookie_));
}

WatchedVolume::WatchedVolume(std::wstring_view id, HWND window, UINT message, std::uint32_t cookie) {
  const ComPtr<IMMDevice> device = device_by_id(id);
  if (!device) return;
  volume_ = activate_endpoint_volume(device.get());
  if (!volume_ || !window) return;
  ComPtr<VolumeWatcher> watcher(new VolumeWatcher(window, message, cookie));
  if (SUCCEEDED(volume_->RegisterControlChangeNotify(watcher.get()))) watcher_ = std::move(watcher);
}

WatchedVolume::~WatchedVolume() {
  if (watcher_) volume_->UnregisterControlChangeNotify(watcher_.get());
}

EndpointState QuickControl::read_state() const {
  EndpointState s;
  read_volume_state(volume_.get(), s);
  return s;
}

HResult QuickControl::set_volume(int percent) { return set_volume_percent(volume_.get(), percent, kQuickActionContext); }

HResult QuickControl::toggle_mute() { return toggle_endpoint_mute(volume_.get(), kQuickActionContext); }

std::optional<std::uint32_t> LockedLevel::hundredths() const {
  float scalar = 0;
  if (!volume_ || FAILED(volume_.get()->GetMasterVolumeLevelScalar(&scalar))) return std::nullopt;
  return level_hundredths(scalar);
}

HResult LockedLevel::restore(std::uint32_t hundredths) {
  if (!volume_) return E_NOINTERFACE;
  const float scalar = static_cast<float>(std::min(hundredths, kLevelFullScale)) / static_cast<float>(kLevelFullScale);
  return volume_.get()->SetMasterVolumeLevelScalar(scalar, &kLevelLockContext);
}

}  // namespace tessaron::devices
