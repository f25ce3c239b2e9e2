// Runs the device page in this process over in-memory devices and sessions and shows that
// painting and rebuilding leak nothing: the process's GDI and USER object counts (and, where
// the system does not count them, the windows under the popup) are the same before and after
// 2,000 meter ticks, 200 rebuilds that recreate every row (the programs' rows and their icons
// included) and 20 hides and shows. Exits 0 when they are.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <memory>

#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/memory_devices.h"
#include "tray/devices/core/memory_sessions.h"
#include "tray/devices/tests/gui/message_pump.h"
#include "tray/devices/win/device_area.h"
#include "tray/shell/core/app_constants.h"
#include "tray/shell/win/window_host.h"

namespace {

using namespace tessaron;
using probe::pump;

struct Counts {
  DWORD gdi = 0;
  DWORD user = 0;
  int windows = 0;
  int shell_gdi = 0;  // the GDI objects the popup made, counted where it makes them
  bool operator==(const Counts&) const = default;
};

BOOL CALLBACK count_window(HWND, LPARAM p) {
  ++*reinterpret_cast<int*>(p);
  return TRUE;
}

Counts counts(const shell::WindowHost& host, HWND top) {
  Counts c;
  c.shell_gdi = host.live_gdi_objects();
  c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  c.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  EnumChildWindows(top, &count_window, reinterpret_cast<LPARAM>(&c.windows));
  return c;
}

void paint_now(HWND top) { RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  devices::MemoryEndpointSource* source = nullptr;
  devices::MemorySessionSource* sessions = nullptr;
  devices::DeviceArea* area = nullptr;
  shell::AreaList areas;
  // Two programs under a speaker (one with its image's icon, one with the generic glyph) and
  // one under a microphone.
  auto make_sessions = [&sessions](std::shared_ptr<devices::SessionEventQueue> queue) {
    auto s = std::make_unique<devices::MemorySessionSource>(queue.get());
    const auto program = [](const wchar_t* key, std::uint32_t pid, const wchar_t* image) {
      devices::SessionInfo info;
      info.key = key;
      info.process_id = pid;
      info.state = devices::SessionState::Active;
      info.process_running = true;
      info.image_path = image;
      return info;
    };
    s->add(L"Наушники (USB Audio)", program(L"player", 10, L"C:\\windows\\system32\\notepad.exe"));
    s->add(L"Наушники (USB Audio)", program(L"other", 11, L"C:\\nowhere\\other.exe"));
    s->add(L"Микрофон (USB Audio)", program(L"call", 12, L"C:\\windows\\system32\\winecfg.exe"));
    sessions = s.get();
    return std::unique_ptr<devices::SessionSource>(std::move(s));
  };
  auto device_area = std::make_unique<devices::DeviceArea>([&source](HWND) {
    auto s = std::make_unique<devices::MemoryEndpointSource>();
    for (const wchar_t* name : {L"Динамики (USB Audio)", L"Наушники (USB Audio)"}) {
      s->add(devices::Flow::Render, devices::name_endpoint(name, name, L"USB Audio", devices::Flow::Render));
    }
    for (const wchar_t* name : {L"Микрофон (USB Audio)", L"Микрофон (Веб-камера)"}) {
      auto& mic = s->add(devices::Flow::Capture, devices::name_endpoint(name, name, L"", devices::Flow::Capture));
      mic.boost = devices::LevelRange{0, 30, 10};
    }
    s->set_default(devices::Flow::Render, devices::Role::Multimedia, L"Динамики (USB Audio)");
    source = s.get();
    return s;
  }, make_sessions);
  area = device_area.get();
  areas.push_back(std::move(device_area));
  shell::WindowHost host(instance, std::move(areas));
  if (!host.create_window()) return 3;
  const HWND top = host.window();
  PostMessageW(top, shell::message_number(shell::AppMessage::ShowPopup), 0, 0);
  if (!probe::pump_until_visible(top)) return 4;
  pump();
  paint_now(top);
  const Counts before = counts(host, top);

  devices::MemoryDevice* mic = source->find(L"Микрофон (USB Audio)");
  for (int i = 0; i < 2000; ++i) {
    mic->peak = static_cast<float>(i % 17) / 16.0f;  // the bars move, so the voice buttons repaint
    area->tick_meters();
    paint_now(top);
  }
  const Counts after_meters = counts(host, top);
  for (int i = 0; i < 200; ++i) {
    // Every rebuild sees another device set, so every row is made again.
    if (i % 2 == 0) {
      source->remove(L"Наушники (USB Audio)");
    } else {
      source->find(L"Наушники (USB Audio)")->active = true;
    }
    area->rebuild_now();
    paint_now(top);
  }
  // Back to the first device set, with the same number of rows as at the start.
  for (int i = 0; i < 20; ++i) {
    host.hide_popup();
    pump();
    PostMessageW(top, shell::message_number(shell::AppMessage::ShowPopup), 0, 0);
    probe::pump_until_visible(top);
    pump();
    paint_now(top);
  }
  const Counts after = counts(host, top);

  std::printf("before gdi=%lu user=%lu windows=%d shell_gdi=%d\n", before.gdi, before.user, before.windows,
              before.shell_gdi);
  std::printf("after 2000 meter ticks gdi=%lu user=%lu windows=%d shell_gdi=%d\n", after_meters.gdi, after_meters.user,
              after_meters.windows, after_meters.shell_gdi);
  std::printf("after 200 rebuilds and 20 shows gdi=%lu user=%lu windows=%d shell_gdi=%d controls opened=%d live=%d "
              "program windows=%zu session listings=%d\n",
              after.gdi, after.user, after.windows, after.shell_gdi, source->opened_controls, source->live_controls,
              area->program_window_count(), sessions->enumerations);
  if (before.gdi == 0 && before.user == 0) {
    std::printf("note: GetGuiResources reports 0 here; the popup's own GDI objects and its windows are counted instead\n");
  }
  // Every row's control closed but the four shown, and the counts unchanged.
  const bool same = before == after_meters && before == after && source->live_controls == 4 && before.shell_gdi > 0 &&
                    area->program_window_count() == 6;
  DestroyWindow(top);
  pump();
  CoUninitialize();
  std::printf(same ? "objects: equal\n" : "objects: DIFFER\n");
  return same ? 0 : 1;
}
