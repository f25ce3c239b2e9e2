// A test build of Tessaron with the real settings area and two more test areas: one lets the
// GUI test set the update row's state (the updater is not part of this build): the private
// message WM_APP + 60 with the state in wParam and the percentage in lParam. The other takes
// the icon's quick actions (wheel, middle button, microphone key) through the real shell and
// writes one line per action into the file that TESSARON_QUICK_LOG names. Not a product file.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tray/shell/win/run_tessaron.h"
#include "tray/shell/win/settings_area.h"

namespace tessaron::shell {
namespace {

constexpr UINT kSetUpdateState = WM_APP + 60;

class UpdateStateArea final : public Area {
 public:
  explicit UpdateStateArea(SettingsArea& settings) : settings_(settings) {}
  bool start(Shell& shell) override {
    shell.on_message(kSetUpdateState, [this, &shell](WPARAM state, LPARAM percent) {
      const auto s = static_cast<UpdateState>(state);
      shell.set_update_progress(s, static_cast<int>(percent));
      settings_.on_update_state(s, static_cast<int>(percent));
    });
    return true;
  }

 private:
  SettingsArea& settings_;
};

class QuickLogArea final : public Area, private QuickActions {
 public:
  bool start(Shell& shell) override {
    if (const wchar_t* path = _wgetenv(L"TESSARON_QUICK_LOG")) path_ = path;
    shell.set_quick_actions(*this);
    return true;
  }

 private:
  void wheel(int delta) override { log("wheel " + std::to_string(delta)); }
  void toggle_speaker_mute() override { log("speaker-mute"); }
  void toggle_microphone_mute() override { log("microphone-mute"); }
  void log(const std::string& line) {
    if (path_.empty()) return;
    if (FILE* f = _wfopen(path_.c_str(), L"ab")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  std::wstring path_;
};

int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

}  // namespace
}  // namespace tessaron::shell

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron::shell;
  return run_tessaron(instance, &no_voice_helper, [](std::wstring_view) {
    AreaList areas;
    auto settings = std::make_unique<SettingsArea>();
    auto updates = std::make_unique<UpdateStateArea>(*settings);
    areas.push_back(std::move(settings));
    areas.push_back(std::move(updates));
    areas.push_back(std::make_unique<QuickLogArea>());
    return areas;
  });
}
