#pragma once
// An endpoint's master volume opened together with a watcher that tells the window who made
// each change: the event context the system reports with a volume notification is one of the
// application's own (the device page, the quick actions, the level lock) or anybody else's.
// The quick actions' default speaker and call microphone and the level lock's microphones
// are such volumes. Main thread only, except the watcher's callback.

#include <windows.h>
#include <endpointvolume.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "tray/devices/core/endpoint_control.h"
#include "tray/devices/core/level_lock.h"
#include "tray/devices/win/window_poster.h"
#include "tray/shell/win/com_ptr.h"

namespace tessaron::devices {

// The event contexts of the application's own volume and mute changes.
// {C0A102EC-4DCF-4359-A21A-FA7EB43C1E60}
inline constexpr GUID kDevicePageContext = {0xC0A102EC, 0x4DCF, 0x4359, {0xA2, 0x1A, 0xFA, 0x7E, 0xB4, 0x3C, 0x1E, 0x60}};
// {1E1EA7C3-4DF2-4127-9F81-FBDE75930D30}
inline constexpr GUID kQuickActionContext = {0x1E1EA7C3, 0x4DF2, 0x4127, {0x9F, 0x81, 0xFB, 0xDE, 0x75, 0x93, 0x0D, 0x30}};
// {B3090AFB-9EE6-48EF-A532-055403416BBA}
inline constexpr GUID kLevelLockContext = {0xB3090AFB, 0x9EE6, 0x48EF, {0xA5, 0x32, 0x05, 0x54, 0x03, 0x41, 0x6B, 0xBA}};

VolumeChangeBy change_by(const GUID& context);

// Posts message with wParam = the VolumeChangeBy of the change and lParam = the cookie.
class VolumeWatcher final : public IAudioEndpointVolumeCallback, private WindowPoster {
 public:
  VolumeWatcher(HWND window, UINT message, std::uint32_t cookie) : WindowPoster(window, message), cookie_(cookie) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) override;

 private:
  ~VolumeWatcher() = default;
  std::uint32_t cookie_;
};

// The master volume of one endpoint with its watcher registered; empty when the endpoint
// cannot be opened.
class WatchedVolume {
 public:
  WatchedVolume(std::wstring_view id, HWND window, UINT message, std::uint32_t cookie);
  ~WatchedVolume();
  WatchedVolume(const WatchedVolume&) = delete;
  WatchedVolume& operator=(const WatchedVolume&) = delete;

  IAudioEndpointVolume* get() const { return volume_.get(); }
  explicit operator bool() const { return static_cast<bool>(volume_); }

 private:
  ComPtr<IAudioEndpointVolume> volume_;
  ComPtr<VolumeWatcher> watcher_;  // registered with volume_ while held
};

// The default speaker or call microphone of the quick actions: volume and mute, changed with
// the quick actions' own context; no boost, no meter.
class QuickControl final : public EndpointControl {
 public:
  QuickControl(std::wstring_view id, HWND window, UINT message) : volume_(id, window, message, 0) {}
  EndpointState read_state() const override;
  HResult set_volume(int percent) override;
  HResult toggle_mute() override;
  HResult set_gain(float) override { return kNoInterface; }
  float peak() const override { return 0; }
  bool opened() const { return static_cast<bool>(volume_); }

 private:
  WatchedVolume volume_;
};

// A locked microphone's level, restored with the lock's own context.
class LockedLevel final : public MicrophoneLevel {
 public:
  LockedLevel(std::wstring_view id, HWND window, UINT message, std::uint32_t cookie)
      : volume_(id, window, message, cookie) {}
  std::optional<std::uint32_t> hundredths() const override;
  HResult restore(std::uint32_t hundredths) override;
  bool opened() const { return static_cast<bool>(volume_); }

 private:
  WatchedVolume volume_;
};

}  // namespace tessaron::devices
