#pragma once
// The Core Audio side of one endpoint's controls: master volume and mute, the peak meter, the
// boost part found in the device topology, and the subscriptions that post a window message
// when any of them changes elsewhere. Main thread only.

#include <windows.h>
#include <devicetopology.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <memory>
#include <string_view>

#include "tray/devices/core/boost_walk.h"
#include "tray/devices/core/endpoint_control.h"
#include "tray/devices/win/core_audio_decls.h"
#include "tray/devices/win/endpoints_win.h"
#include "tray/shell/win/com_ptr.h"

namespace tessaron::devices {

// One object with two callback interfaces (volume and topology control changes); both only
// post message to window.
class ChangePoster final : public IAudioEndpointVolumeCallback, public IControlChangeNotify, private WindowPoster {
 public:
  ChangePoster(HWND window, UINT message) : WindowPoster(window, message) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA*) override { return post(); }
  HRESULT STDMETHODCALLTYPE OnNotify(DWORD, LPCGUID) override { return post(); }

 private:
  ~ChangePoster() = default;
};

// Walks the topology from the endpoint's connector into the adapter; the part it stands on
// after the walk is current().
class Win32TopologyWalk final : public TopologyWalk {
 public:
  // Starts at the connector on the adapter's side of the device's first connector; empty
  // (every step ends the walk) when the topology cannot be read.
  explicit Win32TopologyWalk(IMMDevice* device);
  TopologyStep next() override;
  ComPtr<IPart>& current() { return current_; }

 private:
  ComPtr<IPart> current_;
  bool incoming_ = false;  // the adapter-side flow is Out: walk against it
};

class Win32EndpointControl final : public EndpointControl {
 public:
  // window null: no subscriptions. With ControlWatch::Everything the volume and the boost are
  // watched and a capture endpoint gets a meter; with BoostOnly only the boost is watched.
  Win32EndpointControl(std::wstring_view id, bool capture, HWND window, UINT message, ControlWatch watch);
  ~Win32EndpointControl() override;
  Win32EndpointControl(const Win32EndpointControl&) = delete;
  Win32EndpointControl& operator=(const Win32EndpointControl&) = delete;

  EndpointState read_state() const override;
  HResult set_volume(int percent) override;
  HResult toggle_mute() override;
  HResult set_gain(float db) override;
  float peak() const override;

  // What the platform offered, for the tests to report (Wine lacks the topology).
  bool has_endpoint_volume() const { return static_cast<bool>(endpoint_volume_); }
  bool has_boost() const { return static_cast<bool>(gain_level_); }

 private:
  void find_boost(IMMDevice* device);
  void close();

  ComPtr<IAudioEndpointVolume> endpoint_volume_;
  ComPtr<AudioMeterInformation> meter_;
  ComPtr<IAudioVolumeLevel> gain_level_;
  ComPtr<IPart> boost_part_;
  ComPtr<ChangePoster> volume_subscription_;
  ComPtr<ChangePoster> part_subscription_;
  LevelRange gain_range_{};
};

// The endpoint of that id through a new device enumerator; empty when there is none.
ComPtr<IMMDevice> device_by_id(std::wstring_view id);
// Its master volume; empty when it cannot be activated.
ComPtr<IAudioEndpointVolume> activate_endpoint_volume(IMMDevice* device);

// Volume and mute of an endpoint volume into the state; a value that cannot be read stays
// unavailable. Null volume: nothing is read.
void read_volume_state(IAudioEndpointVolume* volume, EndpointState& state);
// Changes carrying the given event context; E_NOINTERFACE for a null volume.
HRESULT set_volume_percent(IAudioEndpointVolume* volume, int percent, const GUID& context);
HRESULT toggle_endpoint_mute(IAudioEndpointVolume* volume, const GUID& context);

// Makes id the default endpoint of the flow for every role through the policy configuration
// class, with the full rollback of set_default_roles.
HRESULT set_default(EnumeratorHolder& holder, Flow flow, std::wstring_view id);

}  // namespace tessaron::devices
