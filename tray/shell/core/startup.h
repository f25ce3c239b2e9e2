#pragma once
// The process's start-up and shut-down sequence, apart from the system calls it makes, so that
// the order of steps and the exit codes can be checked without Windows.

#include <string_view>

namespace tessaron::shell {

enum class MutexOutcome { Failed, Created, AlreadyExists };

// What the sequence needs from the platform. One Win32 implementation; tests use a recorder.
class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;
  virtual int run_voice_helper(std::wstring_view arguments) = 0;
  virtual MutexOutcome create_instance_mutex() = 0;
  virtual void close_instance_mutex() = 0;
  // One attempt to find the first instance's window; when found, lets it take the foreground
  // and posts it ShowPopup. Returns whether the window was found.
  virtual bool signal_running_instance() = 0;
  virtual void sleep_ms(unsigned milliseconds) = 0;
  virtual bool initialize_com() = 0;
  virtual void uninitialize_com() = 0;
  virtual void initialize_common_controls() = 0;
  virtual void create_app(std::wstring_view arguments) = 0;
  // Registers the window class and creates the window (WM_CREATE included).
  virtual bool create_window() = 0;
  // Runs until WM_QUIT; returns its wParam, or 1 when GetMessageW failed.
  virtual int run_message_loop() = 0;
  virtual bool restart_pending() = 0;
  virtual int relaunch_at_exit() = 0;
  virtual void destroy_app() = 0;
};

inline constexpr int kFindWindowTries = 20;
inline constexpr unsigned kFindWindowPauseMs = 50;

// The whole life of the process; returns its exit code.
int run_tray_process(StartupPlatform& platform, std::wstring_view arguments);

}  // namespace tessaron::shell
