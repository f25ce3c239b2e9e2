// The voice check's commands and its 40 ms tick (the rest of VoicePageState is in
// voice_page_state.cpp).

#include "tray/voice/core/voice_page_state.h"

namespace tessaron::voice {

bool VoicePageState::check_running() const { return recording_ || (playback_.exists() && !playback_.finished()); }

void VoicePageState::voice_check_command(int c) {
  if (recording_) {
    meter_.stop_recording();
    recording_ = false;
    check_text_ = text::kCheckStopped;
    return;
  }
  if (playback_.exists() && !playback_.finished()) {
    stop_playback_ = true;
    playback_.request_stop();
    check_text_ = text::kCheckStopping;
    return;
  }
  if (c == 0) {
    if (snapshot_.state == MeterState::AccessDenied || snapshot_.state == MeterState::Unavailable) {
      meter_.start_live_meter(endpoint_id_, word_);
      snapshot_.state = MeterState::Connecting;
      check_text_ = text::kCheckStart;
    } else {
      recording_ = meter_.start_recording();
      check_text_ = recording_ ? text::kCheckSpeak5 : text::kCheckAccess;
    }
    return;
  }
  if (recording_samples_.empty()) return;
  stop_playback_ = false;
  // A finished task whose result nobody took yet makes room for the new one.
  if (playback_.exists()) (void)playback_.take_result();
  check_text_ = c == 1 ? text::kCheckListenOriginal : text::kCheckListenProcessed;
  if (!playback_.start(c, word_, recording_samples_)) check_text_ = text::kCheckCannotPlay;
}

TickResult VoicePageState::voice_check_tick() {
  const MeterSnapshot previous = snapshot_;
  snapshot_ = meter_.poll_meter();
  bool relayout = false;
  if (recording_) {
    if (meter_.take_recording(recording_samples_)) {
      recording_ = false;
      check_text_ = text::kCheckCompare;
      relayout = true;
    } else if (snapshot_.state != MeterState::Processing && snapshot_.state != MeterState::InputOnly) {
      meter_.stop_recording();
      recording_ = false;
      check_text_ = text::kCheckInterrupted;
      relayout = true;
    } else if (const int left = meter_.seconds_left(); left > 0) {
      std::wstring countdown = countdown_text(left);
      if (countdown != check_text_) {
        check_text_ = std::move(countdown);
        relayout = true;
      }
    }
  }
  if (playback_.exists() && playback_.finished()) {
    const bool played = playback_.take_result().value_or(false);
    check_text_ = stop_playback_ ? text::kCheckPlaybackStopped : played ? text::kCheckChangeProfile : text::kCheckOutput;
    relayout = true;
  }
  if (relayout || snapshot_.state != previous.state) return TickResult::Relayout;
  if (snapshot_ != previous) return TickResult::RepaintMeter;
  return TickResult::None;
}

void VoicePageState::reset_voice_check() {
  stop_playback_ = true;
  meter_.stop_live_meter();
  snapshot_ = MeterSnapshot{};
  recording_ = false;
  // The task holds its own copy of the samples; waiting for it here would freeze the popup
  // for as long as a preview runs, which cannot be interrupted.
  playback_.abandon();
  std::vector<float>().swap(recording_samples_);
  endpoint_id_.clear();
}

}  // namespace tessaron::voice
