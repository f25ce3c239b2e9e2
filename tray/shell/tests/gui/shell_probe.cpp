// Looks at a running Tessaron from another process, as a test would from the outside: finds
// its window by class, reads styles and geometry, starts second instances with exact command
// lines, clicks controls, switches the theme and asks the application to exit. Each command
// prints what it saw and exits 0 when it matched, 1 when not, 2 on a usage error.

#include <windows.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tray/shell/tests/gui/probe_support.h"
#include "tray/shell/win/unique_handle.h"

namespace {

// Both main_window and expect_popup use this name, and expect_popup also spells it out in a
// failure text, so a change has to be made in both places.
constexpr const wchar_t* kClass = L"Tessaron.EndpointPicker.1";
// WM_APP numbers have no meaning of their own, so these two work only while the window of class
// kClass gives them the same meaning.
constexpr UINT kShowPopup = WM_APP + 3;
constexpr UINT kExitRequest = WM_APP + 9;
constexpr int kNavButtonId = 210;

using tessaron::UniqueHandle;
using tessaron::probe::child_by_id;
using tessaron::probe::fail;
using tessaron::probe::text_of;
using tessaron::probe::utf8;

// The title is not checked, and hidden windows are found too, which expect_hidden and a wait for
// invisibility depend on. Callers look the window up again rather than keep a handle, and must
// expect null when it does not exist.
HWND main_window() { return FindWindowW(kClass, nullptr); }

// Carries the wanted prefix into find_text and the match back out; found stays null when nothing
// matches.
struct TextSearch {
  const wchar_t* text;
  HWND found;
};

// rfind with position 0 can match only at the very start, so this is a prefix test: "Volume"
// matches "Volume 37" but not "Max Volume". An empty prefix would match the first visible child.
BOOL CALLBACK find_text(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TextSearch*>(p);
  if (IsWindowVisible(w) && text_of(w).rfind(s->text, 0) == 0) {
    s->found = w;
    // FALSE ends the enumeration, so the first match wins and is not overwritten by a later one.
    return FALSE;
  }
  return TRUE;
}

// A visible child whose window text begins with the given text (the device cards' buttons
// carry no control id, and their texts end with the values they show).
HWND child_by_text(HWND top, const wchar_t* text) {
  TextSearch s{text, nullptr};
  // The enumeration also goes down into children of children, and it finishes before the call
  // returns, so a pointer to the local s is enough.
  EnumChildWindows(top, &find_text, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Polls a condition every 50 ms. The condition is tested before the deadline, so even a timeout of
// 0 looks at least once, and success on the last round still counts. The context must match what
// the ready function casts it to.
bool wait_for(int timeout_ms, bool (*ready)(void*), void* context) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  for (;;) {
    if (ready(context)) return true;
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
}

bool window_exists(void*) { return main_window() != nullptr; }

struct VisibleWanted {
  bool visible;
};
// A missing window satisfies neither wish: waiting for "hidden" times out if the application has
// gone, instead of passing.
bool visibility_is(void* p) {
  const HWND w = main_window();
  return w && (IsWindowVisible(w) != FALSE) == static_cast<VisibleWanted*>(p)->visible;
}

// Opens the popup again while it is open (as a second press of the tray key does) and
// watches it meanwhile: the window must stay on the screen the whole time.
int reshow() {
  const HWND w = main_window();
  if (!w || !IsWindowVisible(w)) return fail("the popup is not open");
  // Shared by this thread and the watcher. The hidden flag is only ever set, so a single glimpse
  // of a hidden window is remembered even if the popup is back a moment later.
  struct Watch {
    HWND window;
    volatile LONG done = 0;
    volatile LONG hidden = 0;
  } watch{w};
  const HANDLE watcher = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* s = static_cast<Watch*>(p);
        // Exchanging 0 for 0 changes nothing and serves as an atomic read of the stop flag.
        while (InterlockedCompareExchange(&s->done, 0, 0) == 0) {
          // The loop does not sleep between looks, since a flicker can be much shorter than a
          // sleep.
          if (!IsWindowVisible(s->window)) InterlockedExchange(&s->hidden, 1);
        }
        return 0;
      },
      &watch, 0, nullptr);
  if (!watcher) return fail("CreateThread");
  DWORD_PTR result = 0;
  // Sent and not posted: the call returns only after the window has handled the message, so the
  // watcher covers the whole reopening. The 10 second limit keeps a hung popup from blocking the
  // probe.
  const bool answered =
      SendMessageTimeoutW(w, kShowPopup, 0, 0, SMTO_BLOCK, 10000, &result) != 0;
  // The order matters. The watcher uses a struct on this stack, so it must be told to stop and
  // have ended before any return, and hidden is read only once nobody writes it.
  InterlockedExchange(&watch.done, 1);
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  if (!answered) return fail("the popup did not answer");
  if (watch.hidden) return fail("the popup was hidden while it opened again");
  return IsWindowVisible(w) ? 0 : fail("the popup is hidden");
}

// The popup's placement rule, written out here independently of the application's code:
// bottom-right corner of the work area, 10 DIP margins, at most 704 x 506 DIP.
int expect_popup(const std::wstring& nav_name) {
  const HWND w = main_window();
  if (!w) return fail("no window of class Tessaron.EndpointPicker.1");
  // Failures are added up instead of returned at once, so one run reports every mismatch; the last
  // line turns the sum into 0 or 1.
  int bad = 0;
  wchar_t cls[128] = {};
  GetClassNameW(w, cls, 128);
  const std::wstring title = text_of(w);
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  RECT r{};
  GetWindowRect(w, &r);
  const HMONITOR monitor = MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi{};
  // GetMonitorInfoW fails unless cbSize is set beforehand.
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(monitor, &mi);
  UINT dx = 96, dy = 96;
  // If the DPI cannot be read, the check goes on as for 100 % scaling.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dx, &dy))) dx = 96;
  const int dpi = static_cast<int>(dx);
  // MulDiv rounds to the nearest integer, which shows at odd scalings: 10 DIP at 120 DPI is 12.5
  // and becomes 13 pixels. Truncating would put the expected rectangle one pixel off.
  const int margin = MulDiv(10, dpi, 96);
  const RECT work = mi.rcWork;
  // The size gives way to the margins when the work area is small: at 144 DPI the full width is
  // 1056, but in a work area 1000 wide with margins of 15 it is 970.
  const int want_w = (std::min)(MulDiv(704, dpi, 96), static_cast<int>(work.right - work.left) - 2 * margin);
  const int want_h = (std::min)(MulDiv(506, dpi, 96), static_cast<int>(work.bottom - work.top) - 2 * margin);
  // Anchored at the right and bottom edges, so a smaller popup keeps its corner. For a work area
  // of 0,0,1920,1040 at 96 DPI this gives 1206,524,1910,1030.
  const RECT want{work.right - margin - want_w, work.bottom - margin - want_h, work.right - margin,
                  work.bottom - margin};
  const HWND nav = child_by_id(w, kNavButtonId);

  // Everything seen is printed before the first check, so a failing run shows the actual values as
  // well.
  std::printf("class=%s title=%s visible=%d\n", utf8(cls).c_str(), utf8(title).c_str(), IsWindowVisible(w) ? 1 : 0);
  std::printf("style=0x%08llx exstyle=0x%08llx\n", static_cast<unsigned long long>(style),
              static_cast<unsigned long long>(ex));
  std::printf("work=%ld,%ld,%ld,%ld dpi=%d rect=%ld,%ld,%ld,%ld expected=%ld,%ld,%ld,%ld\n", work.left, work.top,
              work.right, work.bottom, dpi, r.left, r.top, r.right, r.bottom, want.left, want.top, want.right,
              want.bottom);
  std::printf("nav=%s\n", nav ? utf8(text_of(nav)).c_str() : "(none)");

  if (std::wstring(cls) != kClass) bad += fail("class name");
  if (title != L"Tessaron") bad += fail("title");
  if (!IsWindowVisible(w)) bad += fail("popup not visible");
  const LONG_PTR want_ex = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT | WS_EX_COMPOSITED;
  // All four bits have to be present, while other bits are tolerated here; the next check is the
  // opposite, where a single one of its bits is enough to fail.
  if ((ex & want_ex) != want_ex) bad += fail("extended styles lack TOPMOST, TOOLWINDOW, CONTROLPARENT or COMPOSITED");
  if (ex & (WS_EX_APPWINDOW | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE)) bad += fail("unexpected extended styles");
  if ((style & (WS_POPUP | WS_CLIPCHILDREN)) != (WS_POPUP | WS_CLIPCHILDREN)) bad += fail("style lacks POPUP or CLIPCHILDREN");
  // WS_CAPTION is made of the border and dialog frame bits, so a nonzero result also catches a
  // plain border without a title bar.
  if (style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)) bad += fail("popup has a frame");
  if (r.left != want.left || r.top != want.top || r.right != want.right || r.bottom != want.bottom) {
    bad += fail("placement");
  }
  // Without a name on the command line only the presence of the button is checked, not its text.
  if (!nav) {
    bad += fail("no navigation button");
  } else if (!nav_name.empty() && text_of(nav) != nav_name) {
    bad += fail("navigation button name");
  }
  return bad ? 1 : 0;
}

// The window has to exist and be invisible. An application that has ended does not count as
// hidden.
int expect_hidden() {
  const HWND w = main_window();
  if (!w) return fail("no window");
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  std::printf("visible=%d style=0x%08llx\n", IsWindowVisible(w) ? 1 : 0, static_cast<unsigned long long>(style));
  return IsWindowVisible(w) ? fail("popup is visible") : 0;
}

// Starts the program with an exact command line and waits for it; prints its exit code.
int start(const std::wstring& command_line, int timeout_ms, int want_code) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line buffer, so it gets a copy and not the caller's
  // const string. With no application name passed, the program is taken from the first token of
  // this line, which is why wmain puts it in quotes.
  std::wstring line = command_line;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return fail("CreateProcessW");
  }
  CloseHandle(pi.hThread);
  const UniqueHandle process(pi.hProcess);
  const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(timeout_ms));
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  // The wait result is checked before the code is used, because a process that still runs reports
  // 259 (STILL_ACTIVE) as its exit code. Such a process is not terminated here and goes on
  // running.
  if (waited != WAIT_OBJECT_0) return fail("process did not end in time");
  std::printf("exit=%lu\n", code);
  // The cast lets a negative CODE be given: an exit code of 0xFFFFFFFF matches -1.
  return static_cast<int>(code) == want_code ? 0 : fail("unexpected exit code");
}

// Asks the application to end (ExitRequest, or WM_ENDSESSION as at logoff) and waits for
// the process to exit with code 0.
int request_exit(UINT message, WPARAM wparam, int timeout_ms) {
  const HWND w = main_window();
  if (!w) return fail("no window");
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  // Opened before the request is posted: afterwards the process could be gone and its id no longer
  // usable. The open handle also keeps the exit code readable after the end. SYNCHRONIZE is for
  // the wait, the query right for the exit code.
  const UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return fail("OpenProcess");
  // Posted, so the probe does not hang in the handler; the process handle alone tells when the
  // application has ended.
  PostMessageW(w, message, wparam, 0);
  const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(timeout_ms));
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  if (waited != WAIT_OBJECT_0) return fail("still running after the request");
  std::printf("exit=%lu\n", code);
  return code == 0 ? 0 : fail("exit code");
}

int click(int id) {
  const HWND w = main_window();
  if (!w) return fail("no window");
  const HWND control = child_by_id(w, id);
  if (!control) return fail("no visible control with that id");
  // Being sent, BM_CLICK returns only after the button has handled it, so the next command sees
  // the effect of whatever the handler did directly. There is no time limit on this call.
  SendMessageW(control, BM_CLICK, 0, 0);
  return 0;
}

// The text is a prefix, so a button can be named without the value at its end; the first visible
// match is clicked.
int click_text(const wchar_t* text) {
  const HWND w = main_window();
  if (!w) return fail("no window");
  const HWND control = child_by_text(w, text);
  if (!control) return fail("no visible control with that text");
  SendMessageW(control, BM_CLICK, 0, 0);
  return 0;
}

// Changes the real setting of the current user, and it stays after the probe ends, so a test that
// needs the former theme has to set it again.
int set_theme(bool light) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return fail("theme key");
  }
  const DWORD value = light ? 1 : 0;
  RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  // Writing the registry value sends no message, so the window is told directly. Only this window
  // is notified, and without one the command still succeeds with the value written.
  if (const HWND w = main_window()) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_BLOCK, 5000,
                        &result);
  }
  return 0;
}

// Which control of the popup has the keyboard focus.
int focus() {
  const HWND w = main_window();
  if (!w) return fail("no window");
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  // GetFocus would report only the probe's own thread, so the focus is asked from the thread that
  // owns the popup. An id of -1 in the output means that no window of that thread has it.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info)) return fail("GetGUIThreadInfo");
  const HWND f = info.hwndFocus;
  std::printf("focus_id=%d focus_name=%s\n", f ? GetDlgCtrlID(f) : -1, f ? utf8(text_of(f)).c_str() : "");
  return 0;
}

struct FocusWanted {
  int id;
};
// A missing window, a failed query and no focus at all count as "not yet", so wait_for simply
// tries again.
bool focus_is(void* p) {
  const HWND w = main_window();
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return w && GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && info.hwndFocus &&
         GetDlgCtrlID(info.hwndFocus) == static_cast<FocusWanted*>(p)->id;
}

// Waits until the page item with the id shows the accessible name and enabled state wanted.
int wait_item(int id, bool enabled, const std::wstring& name, int timeout_ms) {
  // These keep the last state found, which the timeout message prints. That is why this has its
  // own loop instead of wait_for, which returns only yes or no.
  std::wstring seen;
  bool seen_enabled = false;
  // The time is counted in sleeps, not read from a clock: a timeout of 120 looks at 0, 50, 100 and
  // 150 and then gives up.
  for (int waited = 0;; waited += 50) {
    // Both handles are looked up again in every round, so an item that appears late or is replaced
    // is still found.
    const HWND w = main_window();
    const HWND control = w ? child_by_id(w, id) : nullptr;
    if (control) {
      seen = text_of(control);
      seen_enabled = IsWindowEnabled(control) != FALSE;
      if (seen == name && seen_enabled == enabled) break;
    }
    if (waited >= timeout_ms) {
      std::printf("item %d: name=%s enabled=%d\n", id, utf8(seen).c_str(), seen_enabled ? 1 : 0);
      return fail("item state");
    }
    Sleep(50);
  }
  std::printf("item %d: name=%s enabled=%d\n", id, utf8(seen).c_str(), seen_enabled ? 1 : 0);
  return 0;
}

// Success means that the message was queued, not that it was handled.
int post(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND w = main_window();
  if (!w) return fail("no window");
  return PostMessageW(w, message, wparam, lparam) ? 0 : fail("PostMessageW");
}

// Another program that takes Ctrl+Alt+M first, for MS milliseconds.
int hold_mic_key(int ms) {
  // With no window the hot key belongs to this thread, and the id 7 needs to be unique only within
  // it. The thread reads no messages, so presses go unanswered while the key is held.
  if (!RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'M')) return fail("Ctrl+Alt+M is taken");
  std::printf("holding Ctrl+Alt+M\n");
  // When the output goes to a pipe it is buffered, and a test waiting for this line would
  // otherwise see it only after the sleep, with the key already released.
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(ms));
  UnregisterHotKey(nullptr, 7);
  return 0;
}

// Also reached for a known verb with the wrong number of arguments, since wmain tests both
// together.
int usage() {
  std::printf(
      "usage: shell_probe wait-window MS | wait-visible 0|1 MS | expect-hidden | expect-popup [NAV-NAME]\n"
      "       | start MS CODE EXE [ARGS] | show | reshow | close | exit-request MS | end-session MS | click ID | theme light|dark | focus\n"
      "       | wait-focus ID MS | park-cursor | click-text TEXT-PREFIX | wait-item ID 0|1 NAME MS\n"
      "       | post MESSAGE WPARAM [LPARAM] | hold-mic-key MS\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return usage();
  const std::wstring verb = argv[1];
  if (verb == L"wait-window" && argc == 3) {
    return wait_for(_wtoi(argv[2]), &window_exists, nullptr) ? 0 : fail("window did not appear");
  }
  if (verb == L"wait-visible" && argc == 4) {
    VisibleWanted want{_wtoi(argv[2]) != 0};
    return wait_for(_wtoi(argv[3]), &visibility_is, &want) ? 0 : fail("visibility did not change");
  }
  if (verb == L"expect-hidden") return expect_hidden();
  if (verb == L"expect-popup") return expect_popup(argc >= 3 ? argv[2] : L"");
  if (verb == L"start" && argc >= 5) {
    // The arguments after the program are joined exactly, so that a trailing blank survives.
    std::wstring line = L"\"" + std::wstring(argv[4]) + L"\"";
    // Only one argument after the program is taken, so several have to be passed to the probe as a
    // single quoted string.
    if (argc >= 6) line += L" " + std::wstring(argv[5]);
    return start(line, _wtoi(argv[2]), _wtoi(argv[3]));
  }
  if (verb == L"show") {
    const HWND w = main_window();
    return w && PostMessageW(w, kShowPopup, 0, 0) ? 0 : fail("no window");
  }
  if (verb == L"reshow") return reshow();
  if (verb == L"close") {
    const HWND w = main_window();
    return w && PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : fail("no window");
  }
  if (verb == L"exit-request" && argc == 3) return request_exit(kExitRequest, 0, _wtoi(argv[2]));
  if (verb == L"end-session" && argc == 3) return request_exit(WM_ENDSESSION, TRUE, _wtoi(argv[2]));
  if (verb == L"click" && argc == 3) return click(_wtoi(argv[2]));
  if (verb == L"theme" && argc == 3) return set_theme(std::wstring(argv[2]) == L"light");
  if (verb == L"focus") return focus();
  if (verb == L"wait-focus" && argc == 4) {
    FocusWanted want{_wtoi(argv[2])};
    const bool ok = wait_for(_wtoi(argv[3]), &focus_is, &want);
    // Prints where the focus is after success and after a timeout alike; its own result is dropped
    // so that the wait decides the exit code.
    focus();
    return ok ? 0 : fail("focus did not arrive");
  }
  if (verb == L"wait-item" && argc == 6) return wait_item(_wtoi(argv[2]), _wtoi(argv[3]) != 0, argv[4], _wtoi(argv[5]));
  // The origin is the top-left corner of the primary monitor, away from the popup's place at the
  // bottom right.
  if (verb == L"park-cursor") return SetCursorPos(0, 0) ? 0 : fail("SetCursorPos");
  if (verb == L"hold-mic-key" && argc == 3) return hold_mic_key(_wtoi(argv[2]));
  if (verb == L"click-text" && argc == 3) return click_text(argv[2]);
  // Numbers in decimal, or in hex with 0x.
  if (verb == L"post" && (argc == 4 || argc == 5)) {
    // Base 0 picks the number system from the prefix, so a leading zero means octal: 010 is 8.
    // LPARAM is read by _wtoi as decimal and is 0 when left out.
    return post(static_cast<UINT>(wcstoul(argv[2], nullptr, 0)), wcstoul(argv[3], nullptr, 0),
                argc == 5 ? _wtoi(argv[4]) : 0);
  }
  return usage();
}
