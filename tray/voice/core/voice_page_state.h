#pragma once
// The voice page's state and reactions: the word shown and in force, the installation flags,
// the status text, and the voice check (recording, playback, check text). UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/voice_settings.h"
#include "tray/voice/core/meter_state.h"
#include "tray/voice/core/page_texts.h"
#include "tray/voice/core/voice_page_ports.h"

namespace tessaron::voice {

namespace item_id {
inline constexpr int kMeterPanel = 410;
inline constexpr int kProfile = 411;
inline constexpr int kEconomy = 412;
inline constexpr int kHighQuality = 413;
inline constexpr int kFirstOption = 420;  // 420..425
inline constexpr int kOptionCount = 6;
inline constexpr int kRecord = 430;
inline constexpr int kBefore = 431;
inline constexpr int kAfter = 432;
inline constexpr int kCheckHeading = 433;
inline constexpr int kStatus = 434;
inline constexpr int kDisable = kDisableButtonId;  // 440
inline constexpr int kApply = kApplyButtonId;      // 441
inline constexpr int kRestoreDefaults = 442;
inline constexpr int kFirstProfile = 460;  // 460..464
inline constexpr int kPeakProtection = 466;
}  // namespace item_id

// What the shell should do after a command.
enum class PageAction { None, Relayout, OpenProfilePage, BackToVoicePage };

// What the 40 ms tick asks of the page.
enum class TickResult { None, RepaintMeter, Relayout };

inline constexpr VoiceSettings kProcessingOnBit = voice_bits::processing_on;

class VoicePageState {
 public:
  VoicePageState(VoiceStore& store, MeterControl& meter, PlaybackTasks& playback);

  // Commands of the voice pages; `owner` is the popup window for the helper's prompt.
  bool owns_command(int id) const;
  PageAction command(int id, void* owner, BusyFlag& busy);

  void open_voice_page(const std::wstring& endpoint_id);
  void change_word(VoiceSettings w);
  void apply_or_remove(void* owner, bool remove);
  void page_status_text();

  // Page changes: entering the voice page starts the meter, the profile page stops it.
  void enter_voice_page();
  void enter_profile_page();

  // Voice check.
  void voice_check_command(int c);
  TickResult voice_check_tick();
  // Leaves without waiting for a playback task: the task owns its copy of the recording and
  // finishes on its own.
  void reset_voice_check();
  bool check_running() const;

  // Read by the page builder and the painting.
  const std::wstring& endpoint_id() const { return endpoint_id_; }
  VoiceSettings word() const { return word_; }
  const PageFlags& flags() const { return flags_; }
  const std::wstring& status_text() const { return status_text_; }
  const std::wstring& check_text() const { return check_text_; }
  const MeterSnapshot& snapshot() const { return snapshot_; }
  bool recording() const { return recording_; }
  bool has_recording() const { return !recording_samples_.empty(); }
  const std::vector<float>& recording_samples() const { return recording_samples_; }

 private:
  // installed, settings_unavailable and enhancements_off from the system, for endpoint_id_.
  void read_installation();

  VoiceStore& store_;
  MeterControl& meter_;
  PlaybackTasks& playback_;

  std::wstring endpoint_id_;
  VoiceSettings word_ = kDefaultWord;
  PageFlags flags_{};
  std::wstring status_text_;

  bool recording_ = false;
  std::vector<float> recording_samples_;
  bool stop_playback_ = false;
  std::wstring check_text_{text::kCheckStart};
  MeterSnapshot snapshot_{};
};

}  // namespace tessaron::voice
