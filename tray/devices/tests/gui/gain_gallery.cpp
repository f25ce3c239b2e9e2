// A test build of the application with its real device and gain areas over devices held in
// memory: a USB microphone with a 40-level boost and a speaker. The GUI test opens the gain
// page from the microphone's card, pages through the levels, picks one (the real registry of
// the Wine prefix remembers it), takes screenshots, and posts a resume from sleep to see the
// gain memory restore a level that the "driver" reset. Not a product file.
//
// Each restore pass of the gain memory appends "pass <n> gain=<dB>" to the file named on the
// command line. The private message WM_APP + 40 takes the microphone's boost control away (as
// a driver that lost it would), so that the page shows its unavailable state.
//
// The level lock holds the memory microphone's volume: WM_APP + 41 plays a call program that
// sets the level to wParam hundredths of a percent, and each restore of the lock appends
// "restore <hundredths>" to the same file.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tray/devices/core/level_lock.h"
#include "tray/devices/core/memory_devices.h"
#include "tray/devices/win/device_area.h"
#include "tray/devices/win/gain_area.h"
#include "tray/devices/win/level_lock_win.h"
#include "tray/shell/core/app_constants.h"
#include "tray/shell/win/run_tessaron.h"

namespace tessaron::devices {
namespace {

constexpr UINT kLoseBoost = WM_APP + 40;
constexpr UINT kOutsideLevel = WM_APP + 41;
const std::wstring kMicId = L"{0.0.1.00000000}.{6c1f0c2e-7d4b-4f7e-9a51-00000000b001}";

struct Devices {
  MemoryEndpointSource source;
  MemoryDevice* mic = nullptr;
  std::wstring log_path;
  int passes = 0;
  std::uint32_t lock_cookie = 0;  // the cookie the lock opened the microphone's level with
};


Devices& devices() {
  static Devices d;
  return d;
}

void log_line(const std::string& line) {
  const std::wstring& path = devices().log_path;
  if (path.empty()) return;
  if (FILE* f = _wfopen(path.c_str(), L"ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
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
    log_line("pass " + std::to_string(++d.passes) + " gain=" + number(static_cast<double>(d.mic->gain_db)));
  }
  bool gain_memory_;
};

// The memory microphone's volume as the level lock sees it; the timer is the window's.
class MemoryLevel final : public MicrophoneLevel {
 public:
  explicit MemoryLevel(MemoryDevice& device) : device_(device) {}
  std::optional<std::uint32_t> hundredths() const override { return level_hundredths(device_.volume); }
  HResult restore(std::uint32_t v) override {
    device_.volume = static_cast<float>(v) / static_cast<float>(kLevelFullScale);
    log_line("restore " + std::to_string(v));
    return kOk;
  }

 private:
  MemoryDevice& device_;
};

class MemoryLockPort final : public LevelLockPort {
 public:
  explicit MemoryLockPort(HWND window) : timers_(window) {}
  std::unique_ptr<MicrophoneLevel> open(const Endpoint& e, std::uint32_t cookie) override {
    MemoryDevice* d = devices().source.find(e.id);
    if (!d || !d->active) return nullptr;
    devices().lock_cookie = cookie;
    return std::make_unique<MemoryLevel>(*d);
  }
  std::optional<std::vector<Endpoint>> microphones() override {
    return devices().source.enumerate(Flow::Capture).endpoints;
  }
  void arm_timer(unsigned ms) override { timers_.arm_timer(ms); }
  void kill_timer() override { timers_.kill_timer(); }

 private:
  Win32LevelLockPort timers_;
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
    // A call program moves the level: the change arrives as the system's notification would.
    shell.on_message(kOutsideLevel, [&shell](WPARAM level, LPARAM) {
      devices().mic->volume = static_cast<float>(level) / static_cast<float>(kLevelFullScale);
      PostMessageW(shell.window(), shell::message_number(shell::AppMessage::LevelLockChanged),
                   static_cast<WPARAM>(VolumeChangeBy::Other), static_cast<LPARAM>(devices().lock_cookie));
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
    auto gain = std::make_unique<GainArea>(
        *page, [](HWND) { return std::make_unique<SharedView>(true); }, GainArea::RegistryFactory{},
        [](HWND window) { return std::make_unique<MemoryLockPort>(window); });
    areas.push_back(std::move(page));
    areas.push_back(std::move(driver));
    areas.push_back(std::move(gain));
    return areas;
  });
}
