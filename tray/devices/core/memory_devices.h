#pragma once
// Endpoints held in memory: the stand-in for Core Audio in the native tests and benchmarks,
// and a way to see the device page's decisions without a sound card.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tray/devices/core/default_roles.h"
#include "tray/devices/core/endpoint_control.h"

namespace tessaron::devices {

// One device as the memory source keeps it; controls opened on it share it.
struct MemoryDevice {
  Endpoint endpoint{};
  Flow flow = Flow::Render;
  bool active = true;
  float volume = 0.5f;  // master scalar 0..1
  bool volume_available = true;
  bool muted = false;
  bool mute_available = true;
  std::optional<LevelRange> boost{};  // a usable boost control
  float gain_db = 0;
  float peak = 0;
  HResult set_volume_result = kOk;  // what the device answers to a change
  HResult set_mute_result = kOk;
  HResult set_gain_result = kOk;
};

class MemoryEndpointSource final : public EndpointSource {
 public:
  // Added devices keep their address for the source's lifetime.
  MemoryDevice& add(Flow flow, Endpoint endpoint);
  MemoryDevice* find(std::wstring_view id);
  void remove(std::wstring_view id);
  void set_default(Flow flow, Role role, std::wstring id) { defaults_[key(flow, role)] = std::move(id); }
  const std::wstring& default_of(Flow flow, Role role) { return defaults_[key(flow, role)]; }
  HResult enumerate_result = kOk;
  HResult set_default_result = kOk;
  int opened_controls = 0;
  int live_controls = 0;
  // Whether watch_devices succeeds (the system's notifier), and whether one is registered.
  bool can_watch = false;
  bool watching = false;

  EndpointList enumerate(Flow flow) override;
  std::unique_ptr<EndpointControl> open_control(const Endpoint& endpoint, Flow flow, ControlWatch watch) override;
  HResult set_default(Flow flow, std::wstring_view id) override;
  bool watch_devices() override {
    watching = watching || can_watch;
    return watching;
  }
  void stop_watching() override { watching = false; }

 private:
  static int key(Flow f, Role r) { return static_cast<int>(f) * 3 + static_cast<int>(r); }
  std::vector<std::unique_ptr<MemoryDevice>> devices_;
  std::map<int, std::wstring> defaults_;
};

}  // namespace tessaron::devices
