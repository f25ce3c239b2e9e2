#pragma once
// The voice page and the profile page in the popup: builds their items, runs their commands,
// drives the live meter on the 40 ms meter tick and paints the meter panel.

#include <functional>
#include <optional>
#include <string>

#include "tray/shell/win/shell.h"
#include "tray/voice/core/live_meter.h"
#include "tray/voice/core/voice_page_state.h"
#include "tray/voice/win/voice_exports.h"
#include "tray/voice/win/wasapi_capture.h"
#include "tray/voice/win/waveout_playback.h"

namespace tessaron::voice {

// The selected microphone's mute and volume, from the device page; empty when unknown.
using MicrophoneStateSource = std::function<std::optional<MicrophoneLevelState>()>;

class VoicePageArea final : public shell::Area, public shell::PageOwner, private BusyFlag {
 public:
  VoicePageArea(VoiceStore& store, ExportsSource exports, MicrophoneStateSource microphone);
  ~VoicePageArea() override;
  VoicePageArea(const VoicePageArea&) = delete;
  VoicePageArea& operator=(const VoicePageArea&) = delete;

  // The device list calls this for a microphone before it switches to the voice page.
  void open_voice_page(const std::wstring& endpoint_id);

  // shell::Area
  bool start(shell::Shell& shell) override;
  void stop() override;

  // shell::PageOwner
  bool builds(shell::Page page) const override;
  void build(shell::Page page, shell::PageBuilder& builder) override;
  bool command(int id) override;
  void enter_page(shell::Page page) override;
  void stop_live_parts() override;
  void meter_tick(shell::Page page) override;
  void draw_meter_panel(const shell::PageItem& item, HDC dc, const RECT& rect) override;
  std::optional<shell::StatusPill> status_pill() const override;

  // For tests and measurements.
  const VoicePageState& state() const { return page_; }
  const WasapiCapture& capture() const { return capture_; }
  const WaveOutPlayback& playback() const { return playback_; }

 private:
  void set_busy(bool busy) override;
  int popup_width_dip() const;

  VoiceStore& store_;
  MicrophoneStateSource microphone_;
  // Set between start() and stop().
  shell::WindowRoutes* routes_ = nullptr;
  const shell::PopupQueries* popup_state_ = nullptr;
  shell::PopupActions* popup_actions_ = nullptr;
  ExportsMeterEngine engine_;
  WasapiCapture capture_;
  LiveMeter meter_;
  WaveOutPlayback playback_;
  VoicePageState page_;
};

}  // namespace tessaron::voice
