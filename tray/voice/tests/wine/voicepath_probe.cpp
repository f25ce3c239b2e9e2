// Looks at the system and at a running Tessaron for the end-to-end voice test: the capture
// endpoint id of a microphone by its name, and where a control of the popup is, so that the
// test can click it with real input (shell_probe waits for texts and states). Exits 0 on a
// match, 1 when not, 2 on a usage error.
//
//   voicepath_probe endpoint NAME    the first capture endpoint whose name contains NAME
//   voicepath_probe control ID MS    waits up to MS for the control to be visible

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <string>

#include "tray/shell/tests/gui/probe_support.h"
#include "tray/voice/tests/wine/capture_endpoint.h"

namespace {

using tessaron::probe::child_by_id;
using tessaron::probe::fail;
using tessaron::probe::text_of;
using tessaron::probe::utf8;

constexpr const wchar_t* kClass = L"Tessaron.EndpointPicker.1";

// The first capture endpoint whose name contains NAME.
int endpoint(const std::wstring& name) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::wstring id = tessaron::voice::testing::find_capture_endpoint(name, false);
  CoUninitialize();
  if (id.empty()) return fail("no capture endpoint of that name");
  std::printf("%s\n", utf8(id).c_str());
  return 0;
}

HWND control_by_id(int id) {
  const HWND top = FindWindowW(kClass, nullptr);
  return top ? child_by_id(top, id) : nullptr;
}

int control(int id, int timeout_ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  for (;;) {
    if (const HWND c = control_by_id(id)) {
      RECT r{};
      GetWindowRect(c, &r);
      std::printf("at=%ld,%ld enabled=%d text=%s\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2,
                  IsWindowEnabled(c) ? 1 : 0, utf8(text_of(c)).c_str());
      return 0;
    }
    if (GetTickCount64() > end) return fail("no visible control with that id");
    Sleep(50);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc >= 2 ? argv[1] : L"";
  if (verb == L"endpoint" && argc == 3) return endpoint(argv[2]);
  if (verb == L"control" && argc == 4) return control(_wtoi(argv[2]), _wtoi(argv[3]));
  std::printf("usage: voicepath_probe endpoint NAME | control ID MS\n");
  return 2;
}
