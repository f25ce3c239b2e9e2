/*
 * Carries out the process's start and end steps with real Win32 calls, while run_tray_process
 * decides which step runs when. run_tessaron builds one platform object on its stack, passes it in
 * and returns the exit code that comes back. create_app has to run before create_window, which
 * reports false without an app. The app and the mutex handle are held by that object, so neither
 * outlives run_tessaron.
 */
#include "tray/shell/win/run_tessaron.h"

#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <string>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/command_line.h"
#include "tray/shell/core/startup.h"
#include "tray/shell/win/unique_handle.h"
#include "tray/shell/win/window_host.h"

namespace tessaron::shell {

namespace {

class Win32Startup final : public StartupPlatform {
 public:
  Win32Startup(HINSTANCE instance, VoiceHelperEntry voice_helper,
               const std::function<AreaList(std::wstring_view)>& make_areas)
      : instance_(instance), voice_helper_(voice_helper), make_areas_(make_areas) {}

  int run_voice_helper(std::wstring_view arguments) override { return voice_helper_(arguments); }

  MutexOutcome create_instance_mutex() override {
    mutex_.reset(CreateMutexW(nullptr, FALSE, kInstanceMutexName.data()));
    if (!mutex_) return MutexOutcome::Failed;
    // An existing mutex still yields a valid handle, so only the last error tells the two cases
    // apart; read it before another call can change it.
    return GetLastError() == ERROR_ALREADY_EXISTS ? MutexOutcome::AlreadyExists : MutexOutcome::Created;
  }

  void close_instance_mutex() override {
    mutex_.reset();
  }

  bool signal_running_instance() override {
    const HWND window = FindWindowW(kWindowClassName.data(), nullptr);
    if (!window) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The first instance may then bring its popup to the front over this start's caller.
    AllowSetForegroundWindow(process);
    PostMessageW(window, message_number(AppMessage::ShowPopup), 0, 0);
    return true;
  }

  void sleep_ms(unsigned milliseconds) override { Sleep(milliseconds); }

  bool initialize_com() override {
    // S_FALSE, COM already initialized on this thread, counts as success and needs its
    // CoUninitialize too; a different apartment model is a failure.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  }
  void uninitialize_com() override { CoUninitialize(); }

  void initialize_common_controls() override {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
    InitCommonControlsEx(&icc);
  }

  void create_app(std::wstring_view arguments) override {
    app_ = std::make_unique<WindowHost>(instance_, make_areas_(arguments));
  }

  bool create_window() override { return app_ && app_->create_window(); }

  int run_message_loop() override {
    MSG msg{};
    for (;;) {
      // Despite its BOOL type the result has three cases: 0 for WM_QUIT, whose wParam is the exit
      // code, -1 for an error, and otherwise a message.
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) return static_cast<int>(msg.wParam);
      if (got < 0) return 1;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  bool restart_pending() override { return app_ && app_->restart_pending(); }
  int relaunch_at_exit() override { return app_ ? app_->relaunch_at_exit() : 1; }
  void destroy_app() override { app_.reset(); }

 private:
  HINSTANCE instance_;
  VoiceHelperEntry voice_helper_;
  // Held by reference: the callable must outlive this object, as run_tessaron's parameter does.
  const std::function<AreaList(std::wstring_view)>& make_areas_;
  UniqueHandle mutex_;
  // Declared after mutex_, so it is destroyed first if destroy_app() has not run.
  std::unique_ptr<WindowHost> app_;
};

}  // namespace

int run_tessaron(HINSTANCE instance, VoiceHelperEntry voice_helper,
                 const std::function<AreaList(std::wstring_view)>& make_areas) {
  // Taken from the system's command line so that the comparisons see exactly the text after
  // the program name, trailing blanks included, whatever the C runtime makes of its copy.
  const std::wstring_view arguments = arguments_of(GetCommandLineW());
  Win32Startup platform(instance, voice_helper, make_areas);
  return run_tray_process(platform, arguments);
}

}  // namespace tessaron::shell
