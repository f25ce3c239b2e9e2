#pragma once
// Playback of the voice check's recording on worker threads: as it was, or through the voice
// DLL's preview export, then through waveOut to the default output.
//
// A task owns its copy of the samples and its stop flag. Letting go of a task (abandon) never
// waits for it: a preview cannot be interrupted, and the popup must not freeze meanwhile.
// Abandoned threads are joined once they have finished, or when this object goes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tray/voice/core/voice_page_ports.h"
#include "tray/voice/win/voice_exports.h"

namespace tessaron::voice {

struct PlaybackTimes {
  double to_write_ms = -1;  // from start() to the block handed to waveOut; -1 if never written
  double preview_ms = -1;   // time spent in the preview export (mode 2)
};

// One playback, runnable on any thread: mode 1 plays `samples` as they are; mode 2 appends
// 0.1 s of silence and runs the preview with `word` first. True when the block played to its
// end. `stop` is polled every 50 ms.
bool play_recording(int mode, VoiceSettings word, std::vector<float> samples, const VoiceExports& exports,
                    const std::atomic<bool>& stop, PlaybackTimes* times, std::uint64_t start_counter);

class WaveOutPlayback final : public PlaybackTasks {
 public:
  explicit WaveOutPlayback(ExportsSource exports);
  ~WaveOutPlayback() override;
  WaveOutPlayback(const WaveOutPlayback&) = delete;
  WaveOutPlayback& operator=(const WaveOutPlayback&) = delete;

  bool start(int mode, VoiceSettings word, std::vector<float> samples) override;
  bool exists() const override { return current_ != nullptr; }
  bool finished() const override;
  std::optional<bool> take_result() override;
  void request_stop() override;
  void abandon() override;

  // Timings of the last task that finished through take_result.
  PlaybackTimes last_times() const { return last_times_; }

 private:
  struct Task {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    bool result = false;
    PlaybackTimes times{};
    std::thread thread;
  };

  void reap_abandoned(bool wait);

  ExportsSource source_;
  std::unique_ptr<Task> current_;
  std::vector<std::unique_ptr<Task>> abandoned_;
  PlaybackTimes last_times_{};
};

}  // namespace tessaron::voice
