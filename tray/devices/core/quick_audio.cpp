/*
 * Holds the default speaker and call microphone open, carries out the quick actions on them and
 * keeps the icon in step. Actions and outside changes both lead to show_state, which reads the two
 * endpoints afresh and calls the sink only when the resulting status differs from the last one
 * shown.
 */
#include "tray/devices/core/quick_audio.h"

namespace tessaron::devices {

void QuickAudio::start() {
  // Watching begins before the defaults are opened, so a change between the two steps is still
  // reported.
  port_.watch_defaults();
  open_defaults();
  show_state();
}

void QuickAudio::open_defaults() {
  speaker_ = port_.open_default(Flow::Render, Role::Multimedia);
  microphone_ = port_.open_default(Flow::Capture, Role::Communications);
  // Wheel state gathered on the old speaker must not carry over to the new one.
  wheel_.reset();
}

void QuickAudio::defaults_changed() {
  open_defaults();
  show_state();
}

void QuickAudio::values_changed(VolumeChangeBy by) {
  if (by == VolumeChangeBy::QuickAction) return;
  show_state();
}

void QuickAudio::show_state() {
  std::optional<shell::SpeakerStatus> speaker;
  if (speaker_) {
    const EndpointState s = speaker_->read_state();
    speaker = shell::SpeakerStatus{s.volumePercent, s.muteAvailable && s.muted};
  }
  bool mic_muted = false;
  if (microphone_) {
    const EndpointState s = microphone_->read_state();
    mic_muted = s.muteAvailable && s.muted;
  }
  const shell::IconStatus status = shell::icon_status(speaker, mic_muted);
  // The first status is passed on even if it equals the initial one, because shown_ is still
  // false.
  if (shown_ && status == status_) return;
  status_ = status;
  shown_ = true;
  if (show_) show_(status_);
}

HResult QuickAudio::wheel(int delta) {
  if (!speaker_) return kNoInterface;
  const int current = speaker_->read_state().volumePercent;
  if (current < 0) {
    show_state();  // the icon stops naming a volume it can no longer read
    return kNoInterface;
  }
  const int target = wheel_.apply(current, delta);
  HResult hr = kOk;
  // A turn that leaves the target at the current volume sends no change and answers kOk.
  if (target != current) hr = speaker_->set_volume(target);
  // Needed here because values_changed ignores the quick actions' own changes.
  show_state();
  return hr;
}

HResult QuickAudio::toggle_speaker_mute() {
  if (!speaker_) return kNoInterface;
  const HResult hr = speaker_->toggle_mute();
  show_state();
  return hr;
}

HResult QuickAudio::toggle_microphone_mute() {
  if (!microphone_) return kNoInterface;
  const HResult hr = microphone_->toggle_mute();
  show_state();
  return hr;
}

void QuickAudio::stop() {
  port_.stop_watching();
  speaker_.reset();
  microphone_.reset();
}

}  // namespace tessaron::devices
