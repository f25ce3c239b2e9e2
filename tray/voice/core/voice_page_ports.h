#pragma once
// What the voice page needs from the rest of the application, as small interfaces: the
// stored settings and the installation (the store and the voice helper), the live meter's
// UI-thread calls, and the playback task. Each has a Win32 implementation and test fakes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/voice_settings.h"
#include "tray/voice/core/meter_state.h"
#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

class VoiceStore {
 public:
  virtual ~VoiceStore() = default;
  virtual VoiceSettings load_voice_settings(const std::wstring& endpoint_id) = 0;
  virtual bool save_voice_settings(const std::wstring& endpoint_id, VoiceSettings word, bool installed) = 0;
  virtual bool is_voice_installed(const std::wstring& endpoint_id) = 0;
  virtual bool are_enhancements_disabled(const std::wstring& endpoint_id) = 0;
  // The endpoint settings file is there and readable (see is_settings_file_usable).
  virtual bool is_settings_file_usable(const std::wstring& endpoint_id) = 0;
  // Runs the elevated voice helper and waits for it (at most 30 s); a Windows error code.
  virtual WinError apply_voice_processing(void* owner, const std::wstring& endpoint_id, VoiceSettings word,
                                               bool remove) = 0;
};

// The live meter as the UI thread drives it.
class MeterControl {
 public:
  virtual ~MeterControl() = default;
  virtual void start_live_meter(const std::wstring& endpoint_id, VoiceSettings word) = 0;
  virtual void stop_live_meter() = 0;
  virtual void set_meter_word(VoiceSettings word) noexcept = 0;
  virtual MeterSnapshot poll_meter() = 0;
  virtual bool start_recording() = 0;
  virtual void stop_recording() = 0;
  virtual bool take_recording(std::vector<float>& out) = 0;
  virtual int seconds_left() const noexcept = 0;
};

// Playback of the recording as it was (mode 1) or processed with a word (mode 2), on a worker
// thread that owns its copy of the samples. At most one task is held at a time.
class PlaybackTasks {
 public:
  virtual ~PlaybackTasks() = default;
  // False when the task could not be started.
  virtual bool start(int mode, VoiceSettings word, std::vector<float> samples) = 0;
  // A task is held (running or finished and not yet taken).
  virtual bool exists() const = 0;
  virtual bool finished() const = 0;
  // The result of a finished task; the task is released.
  virtual std::optional<bool> take_result() = 0;
  // Asks the held task to stop; it notices within one 50 ms wait, or after the preview.
  virtual void request_stop() = 0;
  // Asks the held task to stop and lets go of it without waiting for it.
  virtual void abandon() = 0;
};

// The busy flag of the popup: set while a modal operation runs.
class BusyFlag {
 public:
  virtual ~BusyFlag() = default;
  virtual void set_busy(bool busy) = 0;
};

// The selected microphone's volume state, for the meter's hints; empty when unknown.
struct MicrophoneLevelState {
  bool muted = false;
  int volume_percent = -1;  // -1 when unavailable
};

}  // namespace tessaron::voice
