// A test build of the tray with the device and gain areas over in-memory devices: a
// microphone with a 40-level boost, one without, and two speakers. The GUI test drives it to
// draw the gain page in both of its states, which Wine's Core Audio cannot offer (it has no
// device topology, so no boost). Not a product file.

#include <windows.h>

#include <map>

#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/memory_devices.h"
#include "tray/devices/win/device_area.h"
#include "tray/devices/win/gain_area.h"
#include "tray/shell/win/run_tessaron.h"

namespace tessaron::devices {
namespace {

// The private message the probe posts to open the gain page of a microphone that is gone.
constexpr UINT kOpenGoneMicrophone = WM_APP + 50;

class MemoryGainRegistry final : public GainRegistry {
 public:
  Read read(std::wstring_view id, std::uint32_t& milli_db) override {
    const auto it = values_.find(std::wstring(id));
    if (it == values_.end()) return Read::Missing;
    milli_db = it->second;
    return Read::Found;
  }
  bool write(std::wstring_view id, std::uint32_t milli_db) override {
    values_[std::wstring(id)] = milli_db;
    return true;
  }

 private:
  std::map<std::wstring, std::uint32_t> values_;
};

std::unique_ptr<EndpointSource> gallery_devices() {
  auto s = std::make_unique<MemoryEndpointSource>();
  s->add(Flow::Render, name_endpoint(L"spk-1", L"Динамики (Realtek(R) Audio)", L"Realtek(R) Audio", Flow::Render));
  s->add(Flow::Render, name_endpoint(L"spk-2", L"Наушники (USB Audio Device)", L"USB Audio Device", Flow::Render))
      .volume = 0.35f;
  auto& mic = s->add(Flow::Capture, name_endpoint(L"mic-1", L"Микрофон (USB Audio Device)", L"USB Audio Device",
                                                  Flow::Capture));
  mic.boost = LevelRange{0, 39, 1};
  mic.gain_db = 33;
  mic.peak = 0.3f;
  s->add(Flow::Capture, name_endpoint(L"mic-2", L"Микрофон (Веб-камера)", L"Веб-камера", Flow::Capture)).muted = true;
  s->set_default(Flow::Render, Role::Multimedia, L"spk-1");
  s->set_default(Flow::Capture, Role::Multimedia, L"mic-1");
  return s;
}

class GoneMicrophone final : public shell::Area {
 public:
  bool start(shell::Shell& shell) override {
    shell.on_message(kOpenGoneMicrophone, [&shell](WPARAM, LPARAM) {
      shell.select_microphone(L"mic-gone", L"Микрофон (отключён)");
      shell.switch_page(shell::Page::MicrophoneGain, nullptr);
    });
    return true;
  }
};

int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

}  // namespace
}  // namespace tessaron::devices

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron;
  return shell::run_tessaron(instance, &devices::no_voice_helper, [](std::wstring_view) {
    auto device_area = std::make_unique<devices::DeviceArea>([](HWND) { return devices::gallery_devices(); });
    // The gain store has its own source, as in the product; its devices are another copy.
    auto gain = std::make_unique<devices::GainArea>(*device_area, [](HWND) { return devices::gallery_devices(); },
                                                    std::make_unique<devices::MemoryGainRegistry>());
    shell::AreaList areas;
    areas.push_back(std::move(device_area));
    areas.push_back(std::move(gain));
    areas.push_back(std::make_unique<devices::GoneMicrophone>());
    return areas;
  });
}
