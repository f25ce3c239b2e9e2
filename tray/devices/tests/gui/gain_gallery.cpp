// A test build of the application with its real device and gain areas over devices held in
// memory: a USB microphone with a 40-level boost and a speaker. The GUI test opens the gain
// page from the microphone's card, pages through the levels, picks one (the real registry of
// the Wine prefix remembers it), takes screenshots, and posts a resume from sleep to see the
// gain memory restore a level that the "driver" reset. Not a product file.
//
// Each restore pass of the gain memory appends "pass <n> gain=<dB>" to the file named on the
// command line. The private message WM_APP + 40 takes the microphone's boost control away (as
// a driver that lost it would), so that the page shows its unavailable state.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tray/devices/core/memory_devices.h"
#include "tray/devices/win/device_area.h"
#include "tray/devices/win/gain_area.h"
#include "tray/shell/win/run_tessaron.h"

namespace tessaron::devices {
namespace {

constexpr UINT kLoseBoost = WM_APP + 40;
const std::wstring kMicId = L"{0.0.1.00000000}.{6c1f0c2e-7d4b-4f7e-9a51-00000000b001}";

struct Devices {
  MemoryEndpointSource source;
  MemoryDevice* mic = nullptr;
  std::wstring log_path;
  int passes = 0;
};

Devices& devices() {
  static Devices d;
  return d;
}

// What each area sees: the one set of memory devices. The gain memory's view writes a line
// per restore pass (a pass ends with the capture list's second read, through the page's own
// view it never reaches this one).
class SharedView final : public EndpointSource {
 public:
  explicit SharedView(bool gain_memory) : gain_memory_(gain_memory) {}
  EndpointList enumerate(Flow flow) override {
    EndpointList list = devices().source.enumerate(flow);
    if (gain_memory_ && flow == Flow::Capture) log_pass();
    return list;
  }
  std::unique_ptr<EndpointControl> open_control(const Endpoint& e, Flow f, ControlWatch w) override {
    return devices().source.open_control(e, f, w);
  }
  HResult set_default(Flow f, std::wstring_view id) override { return devices().source.set_default(f, id); }
  bool watch_devices() override { return true; }

 private:
  void log_pass() {
    Devices& d = devices();
    if (d.log_path.empty()) return;
    // The level the pass found; the restore runs right after the read.
    if (FILE* f = _wfopen(d.log_path.c_str(), L"ab")) {
      std::fprintf(f, "pass %d gain=%g\n", ++d.passes, static_cast<double>(d.mic->gain_db));
      std::fclose(f);
    }
  }
  bool gain_memory_;
};

// Simulates the driver: a resume resets the boost to 0 dB before the gain memory restores it,
// and kLoseBoost takes the control away.
class DriverArea final : public shell::Area {
 public:
  explicit DriverArea(DeviceArea& page) : page_(page) {}
  bool start(shell::Shell& shell) override {
    shell.on_message(WM_POWERBROADCAST, [](WPARAM event, LPARAM) {
      if (event == PBT_APMRESUMEAUTOMATIC) devices().mic->gain_db = 0;
    });
    shell.on_message(kLoseBoost, [this, &shell](WPARAM, LPARAM) {
      devices().mic->boost.reset();
      page_.refresh_selected();
      shell.relayout_keep_focus();
    });
    return true;
  }

 private:
  DeviceArea& page_;
};

int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

}  // namespace
}  // namespace tessaron::devices

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron::devices;
  Devices& d = devices();
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    if (argc >= 2) d.log_path = argv[1];
    LocalFree(argv);
  }
  d.source.add(Flow::Render, {L"{0.0.0.00000000}.{speaker}", L"Динамики (Realtek Audio)", L"Динамики", L"Realtek Audio"});
  d.mic = &d.source.add(Flow::Capture, {kMicId, L"Микрофон (USB Audio)", L"Микрофон", L"USB Audio"});
  d.mic->boost = LevelRange{0, 39, 1};
  d.mic->gain_db = 35;
  d.mic->peak = 0.3f;
  for (Flow f : {Flow::Render, Flow::Capture}) {
    for (Role r : {Role::Console, Role::Multimedia, Role::Communications}) {
      d.source.set_default(f, r, f == Flow::Render ? L"{0.0.0.00000000}.{speaker}" : kMicId);
    }
  }
  return tessaron::shell::run_tessaron(instance, &no_voice_helper, [](std::wstring_view) {
    tessaron::shell::AreaList areas;
    auto page = std::make_unique<DeviceArea>([](HWND) { return std::make_unique<SharedView>(false); });
    auto driver = std::make_unique<DriverArea>(*page);
    auto gain = std::make_unique<GainArea>(*page, [](HWND) { return std::make_unique<SharedView>(true); });
    areas.push_back(std::move(page));
    areas.push_back(std::move(driver));
    areas.push_back(std::move(gain));
    return areas;
  });
}
