#pragma once
// The voice page and the profile page in the popup: builds their items, runs their commands,
// drives the live meter on the 40 ms timer and paints the meter panel.

#include <functional>
#include <optional>
#include <string>

#include "tray/shell/win/tray_parts.h"
#include "tray/voice/core/live_meter.h"
#include "tray/voice/core/voice_page_state.h"
#include "tray/voice/win/voice_exports.h"
#include "tray/voice/win/wasapi_capture.h"
#include "tray/voice/win/waveout_playback.h"

namespace tessaron::voice {

// The selected microphone's mute and volume, from the device page; empty when unknown.
using MicrophoneStateSource = std::function<std::optional<MicrophoneLevelState>()>;

class VoicePageOwner final : public shell::PageOwner, private BusyFlag {
 public:
  VoicePageOwner(VoiceStore& store, ExportsSource exports, MicrophoneStateSource microphone);
  ~VoicePageOwner() override;

  // The device list calls this for a microphone before it switches to the voice page.
  void open_voice_page(const std::wstring& endpoint_id);

  void attach(shell::ShellControl& shell) override { shell_ = &shell; }
  bool builds(shell::Page page) const override;
  void build(shell::Page page, shell::PageBuilder& builder) override;
  bool owns_command(int id) const override;
  bool command(int id) override;
  void enter_page(shell::Page page) override;
  void stop_live_parts() override;
  void timer(UINT_PTR id) override;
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
  shell::ShellControl* shell_ = nullptr;
  ExportsMeterEngine engine_;
  WasapiCapture capture_;
  LiveMeter meter_;
  WaveOutPlayback playback_;
  VoicePageState page_;
};

}  // namespace tessaron::voice
