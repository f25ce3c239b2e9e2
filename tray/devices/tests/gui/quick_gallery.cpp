// A test build of the application with its real device, settings and quick-action areas over
// Core Audio, for the quick mode of the GUI test. Wine keeps an endpoint's mute inside the
// volume object that set it, so another object (the device page's, or another process's)
// cannot see it; this build writes what the quick actions' own objects report after each
// action into the file TESSARON_QUICK_LOG names: "<speaker|microphone> <action> hr=<HRESULT>
// muted=<0|1> volume=<percent>". Not a product file.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tray/devices/win/device_area.h"
#include "tray/devices/win/quick_area.h"
#include "tray/shell/win/run_tessaron.h"
#include "tray/shell/win/settings_area.h"

namespace tessaron::devices {
namespace {

void log_line(const std::string& line) {
  const wchar_t* path = _wgetenv(L"TESSARON_QUICK_LOG");
  if (!path) return;
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// One of the quick actions' endpoints, reporting each change it is asked for.
class LoggedControl final : public EndpointControl {
 public:
  LoggedControl(std::unique_ptr<EndpointControl> inner, std::string what) : inner_(std::move(inner)), what_(std::move(what)) {}
  EndpointState read_state() const override { return inner_->read_state(); }
  HResult set_volume(int percent) override { return report("volume " + std::to_string(percent), inner_->set_volume(percent)); }
  HResult toggle_mute() override { return report("mute", inner_->toggle_mute()); }
  HResult set_gain(float db) override { return inner_->set_gain(db); }
  float peak() const override { return inner_->peak(); }

 private:
  HResult report(const std::string& action, HResult hr) {
    const EndpointState s = inner_->read_state();
    char text[160];
    std::snprintf(text, sizeof text, "%s %s hr=0x%08lX muted=%d volume=%d", what_.c_str(), action.c_str(),
                  static_cast<unsigned long>(hr), s.muted ? 1 : 0, s.volumePercent);
    log_line(text);
    return hr;
  }
  std::unique_ptr<EndpointControl> inner_;
  std::string what_;
};

class LoggedPort final : public QuickAudioPort {
 public:
  explicit LoggedPort(HWND window) : inner_(make_core_audio_quick_port(window)) {}
  std::unique_ptr<EndpointControl> open_default(Flow flow, Role role) override {
    auto control = inner_->open_default(flow, role);
    if (!control) return nullptr;
    return std::make_unique<LoggedControl>(std::move(control), flow == Flow::Render ? "speaker" : "microphone");
  }
  bool watch_defaults() override { return inner_->watch_defaults(); }
  void stop_watching() override { inner_->stop_watching(); }

 private:
  std::unique_ptr<QuickAudioPort> inner_;
};

int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

}  // namespace
}  // namespace tessaron::devices

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron::devices;
  return tessaron::shell::run_tessaron(instance, &no_voice_helper, [](std::wstring_view) {
    tessaron::shell::AreaList areas;
    areas.push_back(std::make_unique<DeviceArea>());
    areas.push_back(std::make_unique<QuickArea>([](HWND window) { return std::make_unique<LoggedPort>(window); }));
    areas.push_back(std::make_unique<tessaron::shell::SettingsArea>());
    return areas;
  });
}
