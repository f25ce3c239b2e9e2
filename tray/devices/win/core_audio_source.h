#pragma once
// The device page's endpoints from Core Audio: its own enumerator holder with the notifier
// that posts DevicesChanged, controls that post EndpointValuesChanged (or GainLevelChanged for
// the gain memory), and the default-device switch.

#include <windows.h>

#include "tray/devices/core/endpoint_control.h"
#include "tray/devices/win/endpoints_win.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

class CoreAudioSource final : public EndpointSource {
 public:
  // devices_message is posted for arrivals, removals and state changes, and, unless
  // structural_only, for default and name changes too.
  CoreAudioSource(HWND window, UINT devices_message, bool structural_only = false)
      : window_(window), devices_message_(devices_message), structural_only_(structural_only) {}
  ~CoreAudioSource() override { stop_watching(); }
  CoreAudioSource(const CoreAudioSource&) = delete;
  CoreAudioSource& operator=(const CoreAudioSource&) = delete;

  EndpointList enumerate(Flow flow) override { return devices::enumerate(holder_, flow); }
  std::unique_ptr<EndpointControl> open_control(const Endpoint& endpoint, Flow flow, ControlWatch watch) override;
  HResult set_default(Flow flow, std::wstring_view id) override;

  // Registered while the device page is up (the gain memory: always); the enumerator goes
  // with the notifier.
  bool watch_devices() override;
  void stop_watching() override { unregister_notifier(holder_); }

 private:
  HWND window_;
  UINT devices_message_;
  bool structural_only_;
  EnumeratorHolder holder_{};
};

}  // namespace tessaron::devices
