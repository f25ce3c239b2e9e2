#pragma once
// The quick actions' area: the icon's wheel and middle button on the default speaker, the
// microphone key on the call microphone, and the icon's state, over Core Audio. It keeps its
// own enumerator and notifier (QuickDefaultsChanged) and watches both defaults' volumes
// (QuickValuesChanged). Main thread only.

#include <windows.h>

#include <functional>
#include <memory>

#include "tray/devices/core/quick_audio.h"
#include "tray/shell/win/shell.h"

namespace tessaron::devices {

// The quick actions' port over Core Audio: its own enumerator and notifier for the defaults.
std::unique_ptr<QuickAudioPort> make_core_audio_quick_port(HWND window);

class QuickArea final : public shell::Area, private shell::QuickActions {
 public:
  // The port over the system's endpoints unless a test gives its own.
  using PortFactory = std::function<std::unique_ptr<QuickAudioPort>(HWND window)>;
  explicit QuickArea(PortFactory make_port = {});
  ~QuickArea() override;

  bool start(shell::Shell& shell) override;
  void stop() override;

 private:
  // QuickActions
  void wheel(int delta) override;
  void toggle_speaker_mute() override;
  void toggle_microphone_mute() override;

  PortFactory make_port_;
  std::unique_ptr<QuickAudioPort> port_;
  std::unique_ptr<QuickAudio> audio_;
};

}  // namespace tessaron::devices
