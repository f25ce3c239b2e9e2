#pragma once
// In-memory stand-ins for what the voice page talks to.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tray/voice/core/voice_page_ports.h"

namespace tessaron::voice::testing_fakes {

struct FakeStore final : VoiceStore {
  std::map<std::wstring, VoiceSettings> stored;
  bool installed = false;
  bool enhancements_off = false;
  bool settings_usable = true;
  bool save_ok = true;
  // What a successful helper run leaves behind: by default the state it was asked for; a test
  // may set another to play a helper that exits 0 without doing its job.
  std::optional<bool> installed_after_apply;
  std::optional<bool> settings_usable_after_apply;
  std::uint32_t apply_code = 0;
  int saves = 0;
  std::vector<bool> applies;  // remove flags
  BusyFlag* busy_seen_by = nullptr;
  std::vector<bool> busy_during_apply;
  bool* busy_state = nullptr;

  VoiceSettings load_voice_settings(const std::wstring& id) override {
    auto it = stored.find(id);
    return it == stored.end() ? kDefaultWord : it->second;
  }
  bool save_voice_settings(const std::wstring& id, VoiceSettings w, bool) override {
    ++saves;
    if (save_ok) stored[id] = w;
    return save_ok;
  }
  bool is_voice_installed(const std::wstring&) override { return installed; }
  bool are_enhancements_disabled(const std::wstring&) override { return enhancements_off; }
  bool is_settings_file_usable(const std::wstring&) override { return settings_usable; }
  std::uint32_t apply_voice_processing(void*, const std::wstring&, VoiceSettings, bool remove) override {
    applies.push_back(remove);
    if (busy_state) busy_during_apply.push_back(*busy_state);
    if (apply_code == 0) {
      installed = installed_after_apply.value_or(!remove);
      settings_usable = settings_usable_after_apply.value_or(true);
    }
    return apply_code;
  }
};

struct FakeMeter final : MeterControl {
  int starts = 0;
  int stops = 0;
  VoiceSettings word = 0;
  MeterSnapshot next{};
  bool recording_allowed = true;
  bool recording = false;
  bool complete = false;
  int left = 0;

  void start_live_meter(const std::wstring&, VoiceSettings w) override {
    ++starts;
    word = w;
    next.state = MeterState::Connecting;
  }
  void stop_live_meter() override {
    ++stops;
    next = {};
    recording = false;
  }
  void set_meter_word(VoiceSettings w) noexcept override { word = w; }
  MeterSnapshot poll_meter() override { return next; }
  bool start_recording() override {
    recording = recording_allowed;
    left = recording ? 5 : 0;
    return recording;
  }
  void stop_recording() override {
    recording = false;
    left = 0;
  }
  bool take_recording(std::vector<float>& out) override {
    if (!complete) return false;
    complete = false;
    recording = false;
    out.assign(240000, 0.25f);
    return true;
  }
  int seconds_left() const noexcept override { return left; }
};

struct FakePlayback final : PlaybackTasks {
  bool can_start = true;
  bool held = false;
  bool done = false;
  bool result = true;
  bool stop_asked = false;
  int abandoned = 0;
  std::vector<int> modes;
  std::vector<VoiceSettings> words;
  std::size_t last_size = 0;

  bool start(int mode, VoiceSettings w, std::vector<float> samples) override {
    if (!can_start) return false;
    modes.push_back(mode);
    words.push_back(w);
    last_size = samples.size();
    held = true;
    done = false;
    stop_asked = false;
    return true;
  }
  bool exists() const override { return held; }
  bool finished() const override { return held && done; }
  std::optional<bool> take_result() override {
    if (!held || !done) return std::nullopt;
    held = false;
    return result;
  }
  void request_stop() override { stop_asked = true; }
  void abandon() override {
    if (held) ++abandoned;
    stop_asked = true;
    held = false;
  }
};

struct FakeBusy final : BusyFlag {
  bool busy = false;
  int sets = 0;
  void set_busy(bool b) override {
    busy = b;
    ++sets;
  }
};

}  // namespace tessaron::voice::testing_fakes
