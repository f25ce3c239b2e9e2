// The click-through worker under Wine, on a stand-in "Shell_TrayWnd" window that another
// process owns, with a fake element source (Wine has no UI Automation): the shape it sets,
// the full shape it gives back, a foreign shape it leaves alone, the bar's own full-size
// region, a shape left behind by a worker that crashed, and the real worker's end when UI
// Automation is missing. Runs on a display of its own (Xvfb).
//
// The program plays two more roles when TESSARON_CLICKTHROUGH_ROLE says so: "taskbar" shows
// the stand-in taskbar until its window is closed; "worker" runs a worker until killed.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tray/shell/core/taskbar_region.h"
#include "tray/shell/win/taskbar_region_worker.h"
#include "tray/shell/win/uia_declarations.h"

namespace tessaron::shell {

constexpr const wchar_t* kStandInTitle = L"Tessaron stand-in taskbar";

// Elements laid out like a taskbar: one button in the middle, the tray near the right end.
class FakeTaskbarSource final : public TaskbarElementSource {
 public:
  explicit FakeTaskbarSource(std::atomic<bool>* readable = nullptr) : readable_(readable) {}
  std::optional<std::vector<TaskbarElement>> elements(HWND taskbar) override {
    wchar_t title[64] = {};
    GetWindowTextW(taskbar, title, 64);
    if (std::wstring(title) != kStandInTitle || (readable_ && !readable_->load())) return std::nullopt;
    RECT r{};
    GetWindowRect(taskbar, &r);
    const int mid = (r.left + r.right) / 2;
    return std::vector<TaskbarElement>{
        {kUiaButtonControlType, Rect{mid - 20, r.top + 4, mid + 20, r.bottom - 4}, L"Taskbar.TaskListButton"},
        {kUiaButtonControlType, Rect{r.right - 80, r.top, r.right - 40, r.bottom}, L"SystemTray.NormalButton"},
        {kUiaPaneControlType, Rect{r.left, r.top, r.right, r.bottom}, L"Taskbar.TaskbarFrame"}};
  }

 private:
  std::atomic<bool>* readable_;
};

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[256] = {};
  const DWORD n = GetEnvironmentVariableW(name, buffer, 256);
  return n > 0 && n < 256 ? std::wstring(buffer, n) : std::wstring();
}

int run_stand_in_taskbar() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CLOSE) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = L"Shell_TrayWnd";
  RegisterClassW(&wc);
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  const HWND w = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"Shell_TrayWnd", kStandInTitle, WS_POPUP | WS_VISIBLE,
                                 0, sh - 48, sw, 48, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

int run_worker_until_killed() {
  TaskbarRegionWorker worker([] { return std::make_unique<FakeTaskbarSource>(); });
  worker.set_click_through(true);
  Sleep(INFINITE);
  return 0;
}

struct Child {
  PROCESS_INFORMATION pi{};
  bool start(const wchar_t* role) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableW(L"TESSARON_CLICKTHROUGH_ROLE", role);
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    const BOOL ok = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"TESSARON_CLICKTHROUGH_ROLE", nullptr);
    return ok != FALSE;
  }
  void kill() {
    if (!pi.hProcess) return;
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pi = {};
  }
  ~Child() { kill(); }
};

template <typename F>
bool eventually(F condition, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

class ClickThroughWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(taskbar_process_.start(L"taskbar"));
    ASSERT_TRUE(eventually([this] {
      bar_ = FindWindowW(L"Shell_TrayWnd", kStandInTitle);
      return bar_ != nullptr && IsWindowVisible(bar_);
    }));
    DWORD owner = 0;
    GetWindowThreadProcessId(bar_, &owner);
    ASSERT_EQ(owner, taskbar_process_.pi.dwProcessId) << "the stand-in belongs to another process";
    ASSERT_EQ(GetCurrentProcessId() == owner, false);
    GetWindowRect(bar_, &rect_);
  }
  void TearDown() override {
    PostMessageW(bar_, WM_CLOSE, 0, 0);
    WaitForSingleObject(taskbar_process_.pi.hProcess, 5000);
    taskbar_process_.kill();
  }

  // The region the stand-in should carry while shaped: bands around the middle button and
  // from the tray to the right end, at the pad of its DPI.
  HRGN expected_region() const {
    const int w = rect_.right - rect_.left;
    FakeTaskbarSource source;
    const auto elements = source.elements(bar_);
    const auto bands = compute_region({rect_.left, rect_.top, rect_.right, rect_.bottom},
                                      static_cast<int>(GetDpiForWindow(bar_)), *elements,
                                      {rect_.left, rect_.top, rect_.right, rect_.bottom});
    EXPECT_TRUE(bands.has_value());
    EXPECT_EQ(bands->size(), 2u);
    EXPECT_EQ(bands->back().right, w);
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    for (const Rect& b : *bands) {
      HRGN part = CreateRectRgn(b.left, b.top, b.right, b.bottom);
      CombineRgn(r, r, part, RGN_OR);
      DeleteObject(part);
    }
    return r;
  }

  // What the bar's region is now: "none", "shaped" (ours), or "other".
  std::string shape() const {
    HRGN now = CreateRectRgn(0, 0, 0, 0);
    std::string out = "other";
    if (GetWindowRgn(bar_, now) == ERROR) {
      out = "none";
    } else {
      HRGN want = expected_region();
      if (EqualRgn(now, want)) out = "shaped";
      DeleteObject(want);
    }
    DeleteObject(now);
    return out;
  }

  bool full_size_simple_region() const {
    HRGN now = CreateRectRgn(0, 0, 0, 0);
    RECT box{};
    const bool ok = GetWindowRgn(bar_, now) == SIMPLEREGION && GetRgnBox(now, &box) != ERROR && box.left == 0 &&
                    box.top == 0 && box.right == rect_.right - rect_.left && box.bottom == rect_.bottom - rect_.top;
    DeleteObject(now);
    return ok;
  }

  Child taskbar_process_;
  HWND bar_ = nullptr;
  RECT rect_{};
};

TEST(ClickThroughPlatform, UiAutomationIsMissingHere) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  for (const CLSID& clsid : {uia::kClsidCUIAutomation8, uia::kClsidCUIAutomation}) {
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uia::kIidIUIAutomation, &p),
              static_cast<HRESULT>(0x80040154));
  }
  CoUninitialize();
}

TEST(ClickThroughPlatform, RegionIsDeletedWhenTheSystemDoesNotTakeIt) {
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  ASSERT_NE(GetObjectType(region), 0u);
  EXPECT_FALSE(set_window_region_owned(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xDEAD0)), region, TRUE));
  EXPECT_EQ(GetObjectType(region), 0u) << "the handle was deleted, not leaked";
}

TEST_F(ClickThroughWine, RealWorkerEndsWithoutTouchingAWindowWhenUiAutomationIsMissing) {
  TaskbarRegionWorker worker;
  worker.set_click_through(true);
  EXPECT_TRUE(eventually([&] { return !worker.working(); }, 5));
  EXPECT_EQ(worker.passes(), 0u);
  EXPECT_EQ(shape(), "none");
  worker.set_click_through(false);
  EXPECT_FALSE(worker.running());
}

TEST_F(ClickThroughWine, ShapesTheBarAndGivesItsShapeBack) {
  std::atomic<bool> readable{true};
  TaskbarRegionWorker worker([&] { return std::make_unique<FakeTaskbarSource>(&readable); });
  worker.set_click_through(true);
  worker.set_click_through(true);  // already running: nothing happens
  ASSERT_TRUE(eventually([&] { return shape() == "shaped"; })) << shape();
  // The empty middle of the bar lets clicks through; the button and the tray do not.
  const int w = rect_.right - rect_.left;
  HRGN now = CreateRectRgn(0, 0, 0, 0);
  GetWindowRgn(bar_, now);
  EXPECT_FALSE(PtInRegion(now, w / 4, 24));
  EXPECT_TRUE(PtInRegion(now, w / 2, 24));
  EXPECT_TRUE(PtInRegion(now, w - 10, 24));
  DeleteObject(now);

  // A pass whose layout cannot be read gives the bar its full shape back; the next one
  // shapes it again.
  readable = false;
  ASSERT_TRUE(eventually([&] { return shape() == "none"; })) << shape();
  readable = true;
  ASSERT_TRUE(eventually([&] { return shape() == "shaped"; })) << shape();

  // Partly off its monitor (an auto-hidden bar sliding): the full shape.
  SetWindowPos(bar_, nullptr, rect_.left, rect_.top + 24, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(eventually([&] { return shape() == "none"; })) << shape();
  SetWindowPos(bar_, nullptr, rect_.left, rect_.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(eventually([&] { return shape() == "shaped"; })) << shape();

  // Switching off restores at once, before the thread ends.
  worker.set_click_through(false);
  EXPECT_EQ(shape(), "none");
  worker.set_click_through(false);
  EXPECT_FALSE(worker.running());
}

TEST_F(ClickThroughWine, ForeignShapeIsLeftAlone) {
  const int w = rect_.right - rect_.left;
  ASSERT_TRUE(SetWindowRgn(bar_, CreateEllipticRgn(0, 0, w, 48), TRUE));
  TaskbarRegionWorker worker([] { return std::make_unique<FakeTaskbarSource>(); });
  worker.set_click_through(true);
  ASSERT_TRUE(eventually([&] { return worker.passes() >= 3; }));
  EXPECT_EQ(shape(), "other");
  worker.set_click_through(false);
  EXPECT_EQ(shape(), "other");
}

TEST_F(ClickThroughWine, BarsOwnFullSizeRegionComesBack) {
  ASSERT_TRUE(SetWindowRgn(bar_, CreateRectRgn(0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top), TRUE));
  TaskbarRegionWorker worker([] { return std::make_unique<FakeTaskbarSource>(); });
  worker.set_click_through(true);
  ASSERT_TRUE(eventually([&] { return shape() == "shaped"; })) << shape();
  worker.set_click_through(false);
  EXPECT_TRUE(full_size_simple_region());
}

TEST_F(ClickThroughWine, ShapeLeftByACrashedWorkerIsRecognisedAndRestored) {
  Child crashed;
  ASSERT_TRUE(crashed.start(L"worker"));
  ASSERT_TRUE(eventually([&] { return shape() == "shaped"; })) << shape();
  crashed.kill();
  // Nobody restores it now: the bar keeps the clipped shape.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(shape(), "shaped");

  // The next run of the application takes the shape as its own...
  std::atomic<bool> readable{false};
  TaskbarRegionWorker worker([&] { return std::make_unique<FakeTaskbarSource>(&readable); });
  worker.set_click_through(true);
  // ... so a pass that cannot read the layout, or switching off, gives the full shape back.
  ASSERT_TRUE(eventually([&] { return shape() == "none"; })) << shape();
  readable = true;
  ASSERT_TRUE(eventually([&] { return shape() == "shaped"; })) << shape();
  worker.set_click_through(false);
  EXPECT_EQ(shape(), "none");
}

}  // namespace
}  // namespace tessaron::shell

int main(int argc, char** argv) {
  using tessaron::shell::env;
  const std::wstring role = env(L"TESSARON_CLICKTHROUGH_ROLE");
  if (role == L"taskbar") return tessaron::shell::run_stand_in_taskbar();
  if (role == L"worker") return tessaron::shell::run_worker_until_killed();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
