#pragma once
// The audio side of the icon's quick actions: the wheel and the middle button act on the
// default speaker (multimedia role), the microphone key on the default call microphone
// (communications role), and the icon is told what both are doing. Outside changes arrive
// through the endpoints' volume notifications (ours are left out, the icon already shows
// them) and through default-device changes, which open the new defaults. Main thread only.

#include <functional>
#include <memory>

#include "tray/devices/core/default_roles.h"
#include "tray/devices/core/endpoint_control.h"
#include "tray/devices/core/level_lock.h"
#include "tray/shell/core/icon_quick_actions.h"

namespace tessaron::devices {

class QuickAudioPort {
 public:
  virtual ~QuickAudioPort() = default;
  // The current default endpoint of the flow for the role, opened so that its changes are
  // reported and the changes made through it carry the quick actions' own event context;
  // null when there is no default.
  virtual std::unique_ptr<EndpointControl> open_default(Flow flow, Role role) = 0;
  // Default-device changes are reported while watched. False when that cannot be set up.
  virtual bool watch_defaults() = 0;
  virtual void stop_watching() = 0;
};

class QuickAudio {
 public:
  using StatusSink = std::function<void(const shell::IconStatus&)>;
  QuickAudio(QuickAudioPort& port, StatusSink show) : port_(port), show_(std::move(show)) {}
  QuickAudio(const QuickAudio&) = delete;
  QuickAudio& operator=(const QuickAudio&) = delete;

  // At window creation.
  void start();
  // A default device changed (or devices came and went): the defaults are opened again.
  void defaults_changed();
  // An opened endpoint's volume or mute changed; changes made by the quick actions
  // themselves are left out.
  void values_changed(VolumeChangeBy by);
  // Wheel units over the icon (positive: louder). kNoInterface without a speaker.
  HResult wheel(int delta);
  HResult toggle_speaker_mute();
  HResult toggle_microphone_mute();
  void stop();

  const shell::IconStatus& status() const { return status_; }

 private:
  void open_defaults();
  void show_state();

  QuickAudioPort& port_;
  StatusSink show_;
  std::unique_ptr<EndpointControl> speaker_;
  std::unique_ptr<EndpointControl> microphone_;
  shell::WheelVolume wheel_;
  shell::IconStatus status_ = shell::icon_status(std::nullopt, false);
  bool shown_ = false;
};

}  // namespace tessaron::devices
