/*
 * Connects the endpoint source to one window: controls and the device notifier are both given
 * window_ to report to, while default switching and notifier registration work through the same
 * holder_.
 */
#include "tray/devices/win/core_audio_source.h"

#include "tray/devices/win/endpoint_control_win.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

using shell::AppMessage;
using shell::message_number;

std::unique_ptr<EndpointControl> CoreAudioSource::open_control(const Endpoint& endpoint, Flow flow, ControlWatch watch) {
  // The watch mode picks the message number, so the window can tell full value updates from
  // gain-only ones.
  const UINT message = message_number(watch == ControlWatch::Everything ? AppMessage::EndpointValuesChanged
                                                                        : AppMessage::GainLevelChanged);
  return std::make_unique<Win32EndpointControl>(endpoint.id, flow == Flow::Capture, window_, message, watch);
}

HResult CoreAudioSource::set_default(Flow flow, std::wstring_view id) { return devices::set_default(holder_, flow, id); }

bool CoreAudioSource::watch_devices() {
  return register_notifier(holder_, window_, devices_message_, structural_only_);
}

}  // namespace tessaron::devices
