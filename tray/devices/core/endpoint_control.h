#pragma once
// The controls of one endpoint on screen: volume, mute, boost gain and the peak meter, and
// where the endpoints of a flow come from. The device page and the gain memory talk to these
// interfaces; the Core Audio implementation is in win/, an in-memory one in memory_devices.h.

#include <memory>
#include <string_view>

#include "tray/devices/core/endpoint.h"
#include "tray/devices/core/endpoint_state.h"

namespace tessaron::devices {

class EndpointControl {
 public:
  virtual ~EndpointControl() = default;
  // Unavailable values read as EndpointState's defaults.
  virtual EndpointState read_state() const = 0;
  // percent is clamped to 0..100; the mute state is left alone.
  virtual HResult set_volume(int percent) = 0;
  virtual HResult toggle_mute() = 0;
  // Snapped to the boost control's grid and range; kNoInterface without a usable control.
  virtual HResult set_gain(float db) = 0;
  // 0..1; 0 without a meter.
  virtual float peak() const = 0;
};

// Who gets told when an opened control's values change outside the application.
enum class ControlWatch {
  Everything,  // the device page: volume, mute and boost changes, and the peak meter
  BoostOnly,   // the gain memory: only the boost level, no meter
};

class EndpointSource {
 public:
  virtual ~EndpointSource() = default;
  virtual EndpointList enumerate(Flow flow) = 0;
  // Never null: a device that cannot be opened gives a control that reports unavailable.
  virtual std::unique_ptr<EndpointControl> open_control(const Endpoint& endpoint, Flow flow, ControlWatch watch) = 0;
  // Makes the endpoint the default of the flow for every role.
  virtual HResult set_default(Flow flow, std::wstring_view id) = 0;
  // Tells the window about arrivals, removals, default and name changes while the device page
  // is up (the gain store watches arrivals and removals all the time). False when the watch
  // could not be set up; the device page then rebuilds only on demand, the gain store retries.
  virtual bool watch_devices() { return false; }
  virtual void stop_watching() {}
};

}  // namespace tessaron::devices
