/*
 * Answers the endpoint-source calls from a list of plain device records, so that the device page's
 * logic runs without audio hardware. A control points at its device's record instead of copying
 * it, so a change made through one control shows in the others on that device. Removal only clears
 * a flag, which keeps those pointers good. A change of default goes through set_default_roles by
 * way of a small adapter that writes back into the source's defaults.
 */
#include "tray/devices/core/memory_devices.h"

#include <algorithm>

#include "tray/devices/core/endpoint_naming.h"

namespace tessaron::devices {

namespace {

// Counts itself in the source's live_controls from construction to destruction through a
// reference, so it must not outlive the source. With a null device the state stays at its
// defaults, changes answer kNoInterface and the peak is 0.
class MemoryControl final : public EndpointControl {
 public:
  MemoryControl(MemoryDevice* device, ControlWatch watch, int& live) : device_(device), watch_(watch), live_(live) {
    ++live_;
  }
  ~MemoryControl() override { --live_; }

  EndpointState read_state() const override {
    EndpointState s;
    if (!device_) return s;
    if (device_->volume_available) s.volumePercent = volume_percent(device_->volume);
    if (device_->mute_available) {
      s.muted = device_->muted;
      s.muteAvailable = true;
    }
    if (device_->boost) {
      s.gainDb = device_->gain_db;
      s.gainMinDb = device_->boost->min_db;
      s.gainMaxDb = device_->boost->max_db;
      s.gainStepDb = device_->boost->step_db;
    }
    return s;
  }
  HResult set_volume(int percent) override {
    if (!device_ || !device_->volume_available) return kNoInterface;
    // A failure set on the record is answered before anything is stored, so the old volume stays.
    if (!succeeded(device_->set_volume_result)) return device_->set_volume_result;
    // 37 is stored as 0.37, and 150 is clamped to 100 and stored as 1.0.
    device_->volume = static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
    return kOk;
  }
  HResult toggle_mute() override {
    if (!device_ || !device_->mute_available) return kNoInterface;
    if (!succeeded(device_->set_mute_result)) return device_->set_mute_result;
    device_->muted = !device_->muted;
    return kOk;
  }
  HResult set_gain(float db) override {
    if (!device_ || !device_->boost) return kNoInterface;
    if (!succeeded(device_->set_gain_result)) return device_->set_gain_result;
    // The snapped level is stored, not the one asked for; when there is none, the gain stays as it
    // was.
    const auto v = snap_gain(db, *device_->boost);
    if (!v) return kNoInterface;
    device_->gain_db = *v;
    return kOk;
  }
  float peak() const override {
    return device_ && watch_ == ControlWatch::Everything && device_->flow == Flow::Capture ? device_->peak : 0.0f;
  }

 private:
  MemoryDevice* device_;
  ControlWatch watch_;
  int& live_;
};

// The memory source's defaults seen through the role port, so that set_default runs the
// same rule the system's does.
class MemoryRoles final : public DefaultRolePort {
 public:
  MemoryRoles(MemoryEndpointSource& source, Flow flow) : source_(source), flow_(flow) {}
  HResult current_default(Role role, std::wstring& id) override {
    // An empty id stands for no default; default_of gives one for a role that was never set.
    id = source_.default_of(flow_, role);
    return id.empty() ? kNotFound : kOk;
  }
  HResult open_policy() override { return kOk; }
  HResult make_default(std::wstring_view id, Role role) override {
    if (!succeeded(source_.set_default_result)) return source_.set_default_result;
    // The three-argument overload only stores the id; the two-argument one would start the role
    // rule again from inside itself.
    source_.set_default(flow_, role, std::wstring(id));
    return kOk;
  }

 private:
  MemoryEndpointSource& source_;
  Flow flow_;
};

}  // namespace

MemoryDevice& MemoryEndpointSource::add(Flow flow, Endpoint endpoint) {
  // Each record has its own allocation, so growth of the vector moves only the pointers to it.
  auto device = std::make_unique<MemoryDevice>();
  device->flow = flow;
  device->endpoint = std::move(endpoint);
  devices_.push_back(std::move(device));
  return *devices_.back();
}

MemoryDevice* MemoryEndpointSource::find(std::wstring_view id) {
  for (auto& d : devices_) {
    if (d->endpoint.id == id) return d.get();
  }
  return nullptr;
}

void MemoryEndpointSource::remove(std::wstring_view id) {
  // The record and any default naming it stay, and find still returns it; listing, opening and
  // set_default are what check the flag.
  if (MemoryDevice* d = find(id)) d->active = false;
}

EndpointList MemoryEndpointSource::enumerate(Flow flow) {
  if (!succeeded(enumerate_result)) return EndpointList{{}, {}, enumerate_result};
  std::vector<Endpoint> read;
  for (const auto& d : devices_) {
    if (d->flow == flow && d->active) read.push_back(d->endpoint);
  }
  return assemble_list(std::move(read), default_of(flow, Role::Multimedia));
}

std::unique_ptr<EndpointControl> MemoryEndpointSource::open_control(const Endpoint& endpoint, Flow, ControlWatch watch) {
  ++opened_controls;
  MemoryDevice* d = find(endpoint.id);
  // An absent or removed device still yields a control, one without a device, so the caller gets
  // no null here.
  return std::make_unique<MemoryControl>(d && d->active ? d : nullptr, watch, live_controls);
}

HResult MemoryEndpointSource::set_default(Flow flow, std::wstring_view id) {
  const MemoryDevice* d = find(id);
  // The flow must match too: a microphone's id is refused as the default for Render.
  if (!d || !d->active || d->flow != flow) return kDeviceNotConnected;
  MemoryRoles roles(*this, flow);
  return set_default_roles(roles, id);
}

}  // namespace tessaron::devices
