/*
 * Drives one audio endpoint through Core Audio and switches the system's default device. The
 * Win32EndpointControl constructor activates the volume, looks for a boost part by walking the
 * device topology, and registers ChangePoster callbacks; the reads and setters then work with
 * whatever was obtained. Each interface can be missing on its own: its values then stay unset, and
 * a change returns E_NOINTERFACE. close unregisters the callbacks before it drops the interfaces
 * they hang on. set_default stands apart from the class and hands set_default_roles a port built
 * on the enumerator and the policy object.
 */
#include "tray/devices/win/endpoint_control_win.h"

#include <algorithm>
#include <vector>

#include "tray/devices/core/boost_walk.h"
#include "tray/devices/core/default_roles.h"
#include "tray/devices/win/watched_volume.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

namespace {

// The part's level range on channel 0.
std::optional<LevelRange> level_range(IAudioVolumeLevel* level, UINT channel = 0) {
  // Channel 0 is only the default; find_boost asks for each channel in turn. A failed call gives
  // no range at all, not a half-filled one.
  LevelRange r;
  if (FAILED(level->GetLevelRange(channel, &r.min_db, &r.max_db, &r.step_db))) return std::nullopt;
  return r;
}

// A part without a level control is an ordinary case during the walk and comes back as an empty
// pointer.
ComPtr<IAudioVolumeLevel> activate_level(IPart* part) {
  ComPtr<IAudioVolumeLevel> level;
  if (FAILED(part->Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), level.put_void()))) level.reset();
  return level;
}

std::wstring lowered_name(IPart* part) {
  LPWSTR name = nullptr;
  std::wstring out;
  // GetName hands over memory that the caller must free, so the text is copied first and lowered
  // in the copy. A part without a readable name gives an empty string.
  if (SUCCEEDED(part->GetName(&name)) && name) {
    out = name;
    CoTaskMemFree(name);
    if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
  }
  return out;
}

}  // namespace

HRESULT STDMETHODCALLTYPE ChangePoster::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Both callback bases derive from IUnknown, and COM identity demands the same pointer for each
  // IUnknown query, so one fixed base answers it. The casts matter because the two bases lie at
  // different addresses in the object.
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioEndpointVolumeCallback))) {
    *out = static_cast<IAudioEndpointVolumeCallback*>(this);
  } else if (IsEqualIID(iid, __uuidof(IControlChangeNotify))) {
    *out = static_cast<IControlChangeNotify*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE ChangePoster::AddRef() { return add_reference(); }

// The count is kept in a local because the object may no longer exist at the return.
ULONG STDMETHODCALLTYPE ChangePoster::Release() {
  const ULONG left = drop_reference();
  if (left == 0) delete this;
  return left;
}

ComPtr<IMMDevice> device_by_id(std::wstring_view id) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IMMDeviceEnumerator), enumerator.put_void()))) {
    return {};
  }
  ComPtr<IMMDevice> device;
  // GetDevice needs a terminated string, which a string_view does not promise.
  const std::wstring id_text(id);
  if (FAILED(enumerator->GetDevice(id_text.c_str(), device.put()))) device.reset();
  return device;
}

ComPtr<IAudioEndpointVolume> activate_endpoint_volume(IMMDevice* device) {
  ComPtr<IAudioEndpointVolume> volume;
  if (FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void()))) volume.reset();
  return volume;
}

Win32TopologyWalk::Win32TopologyWalk(IMMDevice* device) {
  ComPtr<IDeviceTopology> topology;
  if (FAILED(device->Activate(__uuidof(IDeviceTopology), CLSCTX_ALL, nullptr, topology.put_void()))) return;
  ComPtr<IConnector> own;
  if (FAILED(topology->GetConnector(0, own.put()))) return;
  ComPtr<IConnector> adapter_side;
  if (FAILED(own->GetConnectedTo(adapter_side.put()))) return;
  DataFlow flow = In;
  if (FAILED(adapter_side->GetDataFlow(&flow))) return;
  // For a microphone the adapter's connector sends data out to the endpoint, so the parts of
  // interest lie behind it, on the incoming side. For speakers the flow is In and the walk follows
  // the outgoing side.
  incoming_ = flow == Out;
  current_ = adapter_side.query<IPart>();
}

TopologyStep Win32TopologyWalk::next() {
  if (!current_) return {};
  ComPtr<IPartsList> parts;
  const HRESULT listed = incoming_ ? current_->EnumPartsIncoming(parts.put()) : current_->EnumPartsOutgoing(parts.put());
  UINT count = 0;
  // The walk goes on only where there is exactly one neighbour. With none the path has ended, and
  // with two or more it is ambiguous.
  if (FAILED(listed) || !parts || FAILED(parts->GetCount(&count)) || count != 1) return {};
  ComPtr<IPart> part;
  if (FAILED(parts->GetPart(0, part.put()))) return {};
  // Moves on before the part is examined, so that current() is the very part the returned step
  // describes.
  current_ = std::move(part);
  PartType type = Connector;
  if (FAILED(current_->GetPartType(&type))) return {};
  if (type == Connector) return {TopologyStep::Kind::Connector};
  TopologyStep step{TopologyStep::Kind::Subunit};
  if (const auto level = activate_level(current_.get())) step.level = level_range(level.get());
  // The name is read only for a part whose level range is known; for other subunits it stays
  // empty.
  if (step.level) step.lowered_name = lowered_name(current_.get());
  return step;
}

Win32EndpointControl::Win32EndpointControl(std::wstring_view id, bool capture, HWND window, UINT message,
                                           ControlWatch watch) {
  const ComPtr<IMMDevice> device = device_by_id(id);
  if (!device) return;
  endpoint_volume_ = activate_endpoint_volume(device.get());
  // Each subscription holds its own reference; this one goes when the constructor ends.
  const ComPtr<ChangePoster> poster(window ? new ChangePoster(window, message) : nullptr);
  if (watch == ControlWatch::Everything && poster && endpoint_volume_ &&
      SUCCEEDED(endpoint_volume_->RegisterControlChangeNotify(poster.get()))) {
    // AddRef accounts for the reference that the subscription will later release. It is set only
    // after a successful registration, so close unregisters nothing that was not registered.
    poster->AddRef();
    volume_subscription_.reset(poster.get());
  }
  if (capture) {
    if (watch == ControlWatch::Everything &&
        FAILED(device->Activate(__uuidof(AudioMeterInformation), CLSCTX_ALL, nullptr, meter_.put_void()))) {
      meter_.reset();
    }
    // Needs endpoint_volume_ from above for the endpoint's own range, and sets the boost members
    // that the registration below depends on.
    find_boost(device.get());
    // gain_level_ is set only after boost_part_, so testing it is enough before using the part.
    if (gain_level_ && poster &&
        SUCCEEDED(boost_part_->RegisterControlChangeCallback(__uuidof(IAudioVolumeLevel), poster.get()))) {
      poster->AddRef();
      part_subscription_.reset(poster.get());
    }
  }
}

void Win32EndpointControl::find_boost(IMMDevice* device) {
  std::optional<LevelRange> endpoint_range;
  if (endpoint_volume_) {
    LevelRange r;
    if (SUCCEEDED(endpoint_volume_->GetVolumeRange(&r.min_db, &r.max_db, &r.step_db))) endpoint_range = r;
  }
  Win32TopologyWalk walk(device);
  if (!find_boost_part(walk, endpoint_range)) return;
  boost_part_ = std::move(walk.current());
  gain_level_ = activate_level(boost_part_.get());
  UINT channels = 0;
  // From here on a non-empty gain_level_ means a usable boost, so each failure below clears it,
  // even though boost_part_ stays set.
  if (!gain_level_ || FAILED(gain_level_->GetChannelCount(&channels)) || channels < 1) {
    gain_level_.reset();
    return;
  }
  std::vector<LevelRange> ranges;
  for (UINT c = 0; c < channels; ++c) {
    const auto r = level_range(gain_level_.get(), c);
    if (!r) {
      gain_level_.reset();
      return;
    }
    ranges.push_back(*r);
  }
  // set_gain snaps to a single range and writes one level to all channels, so one range has to
  // hold for each of them. When uniform_range finds none, the boost counts as absent.
  if (const auto uniform = uniform_range(ranges)) {
    gain_range_ = *uniform;
  } else {
    gain_level_.reset();
  }
}

Win32EndpointControl::~Win32EndpointControl() { close(); }

// Unregistering needs both the callback object and the interface it was registered on, so it
// precedes the resets. A second call finds empty pointers and does nothing.
void Win32EndpointControl::close() {
  if (volume_subscription_ && endpoint_volume_) {
    endpoint_volume_->UnregisterControlChangeNotify(volume_subscription_.get());
  }
  if (part_subscription_ && boost_part_) boost_part_->UnregisterControlChangeCallback(part_subscription_.get());
  part_subscription_.reset();
  volume_subscription_.reset();
  boost_part_.reset();
  gain_level_.reset();
  meter_.reset();
  endpoint_volume_.reset();
}

void read_volume_state(IAudioEndpointVolume* volume, EndpointState& s) {
  if (!volume) return;
  float scalar = 0;
  if (SUCCEEDED(volume->GetMasterVolumeLevelScalar(&scalar))) s.volumePercent = volume_percent(scalar);
  BOOL muted = FALSE;
  if (SUCCEEDED(volume->GetMute(&muted))) {
    s.muted = muted != FALSE;
    // Tells a mute state that was read as off from one that could not be read.
    s.muteAvailable = true;
  }
}

HRESULT set_volume_percent(IAudioEndpointVolume* volume, int percent, const GUID& context) {
  if (!volume) return E_NOINTERFACE;
  // Out-of-range input is clamped before scaling: 150 is sent as 1.0, -5 as 0.0, and 37 as 0.37.
  return volume->SetMasterVolumeLevelScalar(static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f, &context);
}

HRESULT toggle_endpoint_mute(IAudioEndpointVolume* volume, const GUID& context) {
  if (!volume) return E_NOINTERFACE;
  BOOL muted = FALSE;
  // A failed read ends here, so the mute state is never set from an unknown value.
  if (const HRESULT hr = volume->GetMute(&muted); FAILED(hr)) return hr;
  return volume->SetMute(muted ? FALSE : TRUE, &context);
}

EndpointState Win32EndpointControl::read_state() const {
  EndpointState s;
  read_volume_state(endpoint_volume_.get(), s);
  float level = 0;
  // Channel 0 stands for the whole boost. The level and its range are filled in together or not at
  // all.
  if (gain_level_ && SUCCEEDED(gain_level_->GetLevel(0, &level))) {
    s.gainDb = level;
    s.gainMinDb = gain_range_.min_db;
    s.gainMaxDb = gain_range_.max_db;
    s.gainStepDb = gain_range_.step_db;
  }
  return s;
}

// The device page's changes carry its own context, so that the level lock takes a slider
// move for the user's new level.
HResult Win32EndpointControl::set_volume(int percent) {
  return set_volume_percent(endpoint_volume_.get(), percent, kDevicePageContext);
}

HResult Win32EndpointControl::toggle_mute() { return toggle_endpoint_mute(endpoint_volume_.get(), kDevicePageContext); }

HResult Win32EndpointControl::set_gain(float db) {
  if (!gain_level_) return E_NOINTERFACE;
  const auto v = snap_gain(db, gain_range_);
  // No snapped value is reported with the same code as a missing boost, and nothing is written.
  if (!v) return E_NOINTERFACE;
  return gain_level_->SetLevelUniform(*v, nullptr);
}

// Zero stands for silence, a failed read and a missing meter alike; render endpoints get no meter.
float Win32EndpointControl::peak() const {
  float p = 0;
  if (!meter_ || FAILED(meter_->GetPeakValue(&p))) return 0;
  return p;
}

namespace {

// The system's defaults through the enumerator, changed through the policy object.
class PolicyRoles final : public DefaultRolePort {
 public:
  // The enumerator is borrowed without a reference, so its holder must outlive this object, as it
  // does in set_default.
  PolicyRoles(IMMDeviceEnumerator* enumerator, EDataFlow flow) : enumerator_(enumerator), flow_(flow) {}
  HResult current_default(Role role, std::wstring& id) override {
    ComPtr<IMMDevice> device;
    // The cast relies on Role having the same numeric values as ERole.
    const HRESULT hr = enumerator_->GetDefaultAudioEndpoint(flow_, static_cast<ERole>(role), device.put());
    if (FAILED(hr)) return hr;
    return read_endpoint_id(device.get(), id);
  }
  // Has to succeed before make_default, which uses policy_ without a check.
  HResult open_policy() override {
    return CoCreateInstance(kPolicyConfigClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(PolicyConfig),
                            policy_.put_void());
  }
  HResult make_default(std::wstring_view id, Role role) override {
    const std::wstring text(id);
    return policy_->SetDefaultEndpoint(text.c_str(), static_cast<ERole>(role));
  }

 private:
  IMMDeviceEnumerator* enumerator_;
  EDataFlow flow_;
  ComPtr<PolicyConfig> policy_;
};

}  // namespace

// Checks that the id exists, belongs to the wanted flow and is active before any role is touched,
// so a refusal leaves the defaults as they were.
HRESULT set_default(EnumeratorHolder& holder, Flow flow, std::wstring_view id) {
  if (const HRESULT hr = ensure_enumerator(holder); FAILED(hr)) return hr;
  ComPtr<IMMDevice> device;
  const std::wstring text(id);
  if (const HRESULT hr = holder.enumerator->GetDevice(text.c_str(), device.put()); FAILED(hr)) return hr;
  const auto endpoint = device.query<IMMEndpoint>();
  // eAll matches neither eCapture nor eRender, so it cannot pass for the wanted flow by accident.
  EDataFlow device_flow = eAll;
  DWORD state = 0;
  const EDataFlow wanted = flow == Flow::Capture ? eCapture : eRender;
  // A microphone's id with a render flow gives eCapture against eRender and is refused, just like
  // a disabled or unplugged device.
  if (!endpoint || FAILED(endpoint->GetDataFlow(&device_flow)) || device_flow != wanted ||
      FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
    return static_cast<HRESULT>(kDeviceNotConnected);
  }
  PolicyRoles roles(holder.enumerator.get(), wanted);
  return set_default_roles(roles, id);
}

}  // namespace tessaron::devices
