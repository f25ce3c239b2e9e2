// Looks at the device page of a running Tessaron from another process: lists the controls of
// the two device panes with their names, places and states, waits for a control by its name,
// changes Wine's default device and times how soon the page follows,
// and reports the process's GDI and USER object counts. Exits 0 on a match, 1 when not, 2 on
// a usage error.

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tray/devices/win/endpoints_win.h"
#include "tray/shell/tests/gui/probe_support.h"
#include "tray/shell/win/unique_handle.h"

namespace {

constexpr const wchar_t* kClass = L"Tessaron.EndpointPicker.1";

using tessaron::UniqueHandle;
using tessaron::probe::fail;
using tessaron::probe::text_of;
using tessaron::probe::utf8;

struct Control {
  int section;
  HWND window;
};

// The device panes are the popup's static children named after their columns.
std::vector<Control> device_controls() {
  std::vector<Control> out;
  const HWND top = FindWindowW(kClass, nullptr);
  if (!top) return out;
  const wchar_t* names[2] = {L"Динамики", L"Микрофоны"};
  for (int s = 0; s < 2; ++s) {
    const HWND pane = FindWindowExW(top, nullptr, L"Static", names[s]);
    if (!pane) continue;
    for (HWND c = GetWindow(pane, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (IsWindowVisible(c)) out.push_back({s, c});
    }
  }
  return out;
}

void print(const Control& c) {
  wchar_t cls[64] = {};
  GetClassNameW(c.window, cls, 64);
  RECT r{};
  GetWindowRect(c.window, &r);
  const bool slider = std::wstring(cls) == TRACKBAR_CLASSW;
  std::printf("section=%d class=%s enabled=%d rect=%ld,%ld,%ld,%ld pos=%ld text=%s\n", c.section, utf8(cls).c_str(),
              IsWindowEnabled(c.window) ? 1 : 0, r.left, r.top, r.right, r.bottom,
              slider ? static_cast<long>(SendMessageW(c.window, TBM_GETPOS, 0, 0)) : -1L,
              utf8(text_of(c.window)).c_str());
}

int cards() {
  const auto controls = device_controls();
  for (const Control& c : controls) print(c);
  return controls.empty() ? fail("no device controls") : 0;
}

int wait_control(const std::wstring& text, int timeout_ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  for (;;) {
    for (const Control& c : device_controls()) {
      if (text_of(c.window) != text) continue;
      RECT r{};
      GetWindowRect(c.window, &r);
      std::printf("at=%ld,%ld ", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      print(c);
      return 0;
    }
    if (GetTickCount64() > end) return fail("no visible control with that name");
    Sleep(50);
  }
}

int pane_rect(int section) {
  const HWND top = FindWindowW(kClass, nullptr);
  const wchar_t* names[2] = {L"Динамики", L"Микрофоны"};
  const HWND pane = top && section >= 0 && section < 2 ? FindWindowExW(top, nullptr, L"Static", names[section]) : nullptr;
  if (!pane) return fail("no such pane");
  RECT r{};
  GetWindowRect(pane, &r);
  std::printf("rect=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
  return 0;
}

// Changes Wine's default device of a flow the way its audio settings do (the value holds the
// endpoint id, looked up here by the device's friendly name) and measures how long the page
// takes to show a control named `text`.
int change_wine_default(const std::wstring& flow, const std::wstring& name, const std::wstring& text, int timeout_ms) {
  if (flow != L"render" && flow != L"capture") return fail("flow is render or capture");
  const bool render = flow == L"render";
  const wchar_t* value = render ? L"DefaultOutput" : L"DefaultInput";
  std::wstring device;
  {
    tessaron::devices::EnumeratorHolder holder;
    const auto list =
        tessaron::devices::enumerate(holder, render ? tessaron::devices::Flow::Render : tessaron::devices::Flow::Capture);
    for (const auto& endpoint : list.endpoints) {
      if (endpoint.friendlyName == name) device = endpoint.id;
    }
  }
  if (device.empty()) return fail("no endpoint with that name");
  const ULONGLONG start = GetTickCount64();
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winepulse.drv", value, REG_SZ, device.c_str(),
                      static_cast<DWORD>((device.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return fail("RegSetKeyValueW");
  for (;;) {
    for (const Control& c : device_controls()) {
      if (text_of(c.window) != text) continue;
      std::printf("shown after %llu ms\n", static_cast<unsigned long long>(GetTickCount64() - start));
      return 0;
    }
    if (GetTickCount64() - start > static_cast<ULONGLONG>(timeout_ms)) return fail("the page did not follow in time");
    Sleep(10);
  }
}

int objects() {
  const HWND top = FindWindowW(kClass, nullptr);
  if (!top) return fail("no window");
  DWORD pid = 0;
  GetWindowThreadProcessId(top, &pid);
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return fail("OpenProcess");
  std::printf("gdi=%lu user=%lu\n", GetGuiResources(process.get(), GR_GDIOBJECTS),
              GetGuiResources(process.get(), GR_USEROBJECTS));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc >= 2 ? argv[1] : L"";
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return fail("CoInitializeEx");
  if (verb == L"cards") return cards();
  if (verb == L"wait-control" && argc == 4) return wait_control(argv[2], _wtoi(argv[3]));
  if (verb == L"objects") return objects();
  if (verb == L"pane" && argc == 3) return pane_rect(_wtoi(argv[2]));
  if (verb == L"wine-default" && argc == 6) return change_wine_default(argv[2], argv[3], argv[4], _wtoi(argv[5]));
  if (verb == L"post" && argc == 3) {
    const HWND top = FindWindowW(kClass, nullptr);
    if (!top) return fail("no window");
    return PostMessageW(top, static_cast<UINT>(_wtoi(argv[2])), 0, 0) ? 0 : fail("PostMessageW");
  }
  std::printf("usage: device_probe cards | wait-control TEXT MS | pane SECTION | objects | post MESSAGE |\n"
              "       wine-default render|capture FRIENDLY_NAME TEXT MS\n");
  return 2;
}
