/*
 * Runs the icon's quick volume and mute actions on the default endpoints. The port opens a default
 * endpoint on request and posts messages when values or defaults change; QuickArea hands those
 * messages to QuickAudio on the window's thread, and QuickAudio reports the icon's state back
 * through a callback. start therefore creates the port, then QuickAudio, then the handlers, and
 * only then starts the audio side.
 */
#include "tray/devices/win/quick_area.h"

#include "tray/devices/win/endpoints_win.h"
#include "tray/devices/win/watched_volume.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {

using shell::AppMessage;
using shell::message_number;

namespace {

class Win32QuickPort final : public QuickAudioPort {
 public:
  explicit Win32QuickPort(HWND window) : window_(window) {}
  // Unregisters the notifier while the enumerator is still held, which plain member destruction
  // would not do.
  ~Win32QuickPort() override { stop_watching(); }
  Win32QuickPort(const Win32QuickPort&) = delete;
  Win32QuickPort& operator=(const Win32QuickPort&) = delete;

  std::unique_ptr<EndpointControl> open_default(Flow flow, Role role) override {
    if (FAILED(ensure_enumerator(holder_))) return nullptr;
    ComPtr<IMMDevice> device;
    std::wstring id;
    // Role is cast straight to ERole, so the two enums must keep the same numbering. The id is
    // read only if the first call succeeded, since device is null otherwise.
    if (FAILED(holder_.enumerator->GetDefaultAudioEndpoint(flow == Flow::Capture ? eCapture : eRender,
                                                           static_cast<ERole>(role), device.put())) ||
        FAILED(read_endpoint_id(device.get(), id))) {
      return nullptr;
    }
    // The control is opened by id, so it stays on this endpoint when the default moves. Following
    // the new default takes another open_default.
    auto control = std::make_unique<QuickControl>(id, window_, message_number(AppMessage::QuickValuesChanged));
    if (!control->opened()) return nullptr;
    return control;
  }
  // Default changes, arrivals and removals (a removed default has a successor).
  bool watch_defaults() override {
    // The false asks for all changes: with structural_only a new default would go unreported.
    return register_notifier(holder_, window_, message_number(AppMessage::QuickDefaultsChanged), false);
  }
  // This also releases the enumerator; a later open_default creates a new one.
  void stop_watching() override { unregister_notifier(holder_); }

 private:
  HWND window_;
  EnumeratorHolder holder_{};
};

}  // namespace

std::unique_ptr<QuickAudioPort> make_core_audio_quick_port(HWND window) { return std::make_unique<Win32QuickPort>(window); }

QuickArea::QuickArea(PortFactory make_port) : make_port_(std::move(make_port)) {}

QuickArea::~QuickArea() = default;

bool QuickArea::start(shell::Shell& shell) {
  const HWND window = shell.window();
  port_ = make_port_ ? make_port_(window) : make_core_audio_quick_port(window);
  shell::IconControls& icon = shell;
  // The callback holds a reference to the shell's icon side, so the shell must outlive audio_.
  // audio_ in turn uses *port_, and is declared after it so that it is destroyed first.
  audio_ = std::make_unique<QuickAudio>(*port_, [&icon](const shell::IconStatus& s) { icon.set_icon_status(s); });
  shell.on_message(message_number(AppMessage::QuickValuesChanged),
                   [this](WPARAM by, LPARAM) { audio_->values_changed(static_cast<VolumeChangeBy>(by)); });
  shell.on_message(message_number(AppMessage::QuickDefaultsChanged), [this](WPARAM, LPARAM) { audio_->defaults_changed(); });
  shell.set_quick_actions(*this);
  // Comes after the handlers are registered, so that a change posted from here on finds its
  // handler.
  audio_->start();
  return true;
}

void QuickArea::stop() {
  // Does nothing when start has not run.
  if (audio_) audio_->stop();
}

// Failures change nothing and say nothing: the icon keeps showing what the endpoint reports
// (Wine's endpoints, for one, refuse volume changes), and a call must not be disturbed.
void QuickArea::wheel(int delta) { audio_->wheel(delta); }

void QuickArea::toggle_speaker_mute() { audio_->toggle_speaker_mute(); }

void QuickArea::toggle_microphone_mute() { audio_->toggle_microphone_mute(); }

}  // namespace tessaron::devices
