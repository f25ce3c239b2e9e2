// A test build of the application with its real device area over devices and audio sessions
// held in memory: a speaker with a player (icon from its image) and a browser whose sessions
// refuse every change, a second speaker with nothing playing, and a microphone with a call
// recording. The session source pushes its events from threads of its own, as the system
// does, so the queue, the posted message and the re-read run as in the product. Not a product
// file.
//
// Private messages the GUI test posts, standing for what happens elsewhere on the system:
//   WM_APP + 41  a voice recorder starts recording from the microphone
//   WM_APP + 42  the player's volume is set to 20 % by another program
//   WM_APP + 43  the player quits

#include <windows.h>

#include <memory>
#include <string>

#include "tray/devices/core/memory_devices.h"
#include "tray/devices/core/memory_sessions.h"
#include "tray/devices/win/device_area.h"
#include "tray/shell/win/run_tessaron.h"

namespace tessaron::devices {
namespace {

constexpr UINT kRecorderStarts = WM_APP + 41;
constexpr UINT kPlayerTurnedDown = WM_APP + 42;
constexpr UINT kPlayerQuits = WM_APP + 43;

const std::wstring kSpeaker = L"{0.0.0.00000000}.{5a1c0f3e-2b7d-4c11-9e40-00000000a001}";
const std::wstring kQuietSpeaker = L"{0.0.0.00000000}.{5a1c0f3e-2b7d-4c11-9e40-00000000a002}";
const std::wstring kMic = L"{0.0.1.00000000}.{5a1c0f3e-2b7d-4c11-9e40-00000000b001}";

MemoryEndpointSource& devices() {
  static MemoryEndpointSource d;
  return d;
}

MemorySessionSource* g_sessions = nullptr;  // made by the area at start, on the main thread

SessionInfo program(const wchar_t* key, DWORD pid, const wchar_t* image, std::uint64_t start, float volume) {
  SessionInfo s;
  s.key = key;
  s.process_id = pid;
  s.state = SessionState::Active;
  s.process_running = true;
  s.process_start = start;
  s.image_path = image;
  s.volume = volume;
  return s;
}

void fill_sessions(MemorySessionSource& s) {
  SessionInfo player = program(L"player|1", 1204, L"C:\\windows\\system32\\notepad.exe", 300, 0.8f);
  player.display_name = L"Плеер";
  s.add(kSpeaker, player);
  player.key = L"player|2";  // a second stream of the same process: the same row
  player.state = SessionState::Inactive;
  s.add(kSpeaker, player);
  SessionInfo browser = program(L"browser|1", 2210, L"C:\\Program Files\\Browser\\browser.exe", 200, 0.45f);
  browser.file_description = L"Браузер";
  s.add(kSpeaker, browser).change_result = static_cast<HResult>(0x80070005u);  // refuses changes
  SessionInfo call = program(L"call|1", 3120, L"C:\\windows\\system32\\winecfg.exe", 100, 0.6f);
  call.display_name = L"Звонок";
  s.add(kMic, call);
}

class GalleryEvents final : public shell::Area {
 public:
  bool start(shell::Shell& shell) override {
    shell.on_message(kRecorderStarts, [](WPARAM, LPARAM) {
      SessionInfo recorder = program(L"recorder|1", 4410, L"C:\\windows\\system32\\write.exe", 900, 0.7f);
      recorder.file_description = L"Диктофон";
      g_sessions->start_session(kMic, recorder);
    });
    shell.on_message(kPlayerTurnedDown, [](WPARAM, LPARAM) {
      g_sessions->change_volume(kSpeaker, L"player|1", 0.2f, EventContext{});
    });
    shell.on_message(kPlayerQuits, [](WPARAM, LPARAM) {
      g_sessions->end_session(kSpeaker, L"player|1");
      g_sessions->end_session(kSpeaker, L"player|2");
    });
    return true;
  }
};

int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

// The area's own view of the memory devices (it keeps its source for its lifetime).
class DeviceView final : public EndpointSource {
 public:
  EndpointList enumerate(Flow flow) override { return devices().enumerate(flow); }
  std::unique_ptr<EndpointControl> open_control(const Endpoint& e, Flow f, ControlWatch w) override {
    return devices().open_control(e, f, w);
  }
  HResult set_default(Flow f, std::wstring_view id) override { return devices().set_default(f, id); }
  bool watch_devices() override { return true; }
};

}  // namespace
}  // namespace tessaron::devices

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron::devices;
  MemoryEndpointSource& d = devices();
  d.add(Flow::Render, {kSpeaker, L"Динамики (Realtek Audio)", L"Realtek Audio", L"Динамики"});
  d.add(Flow::Render, {kQuietSpeaker, L"Наушники (USB Audio)", L"USB Audio", L"Наушники"}).volume = 0.3f;
  d.add(Flow::Capture, {kMic, L"Микрофон (USB Audio)", L"USB Audio", L"Микрофон"}).peak = 0.2f;
  for (Role r : {Role::Console, Role::Multimedia, Role::Communications}) {
    d.set_default(Flow::Render, r, kSpeaker);
    d.set_default(Flow::Capture, r, kMic);
  }
  return tessaron::shell::run_tessaron(instance, &no_voice_helper, [](std::wstring_view) {
    tessaron::shell::AreaList areas;
    areas.push_back(std::make_unique<DeviceArea>(
        [](HWND) { return std::make_unique<DeviceView>(); },
        [](std::shared_ptr<SessionEventQueue> queue) {
          // The area keeps the queue past the source's lifetime.
          auto source = std::make_unique<MemorySessionSource>(queue.get());
          fill_sessions(*source);
          g_sessions = source.get();
          return std::unique_ptr<SessionSource>(std::move(source));
        }));
    areas.push_back(std::make_unique<GalleryEvents>());
    return areas;
  });
}
