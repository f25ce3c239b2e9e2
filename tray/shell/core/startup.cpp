#include "tray/shell/core/startup.h"

#include "tray/shell/core/command_line.h"

namespace tessaron::shell {

namespace {

// A second start hands over to the first instance and leaves. The first instance may still be
// creating its window, so it is looked for about a second before giving up silently.
int second_start(StartupPlatform& platform, std::wstring_view arguments) {
  if (!is_background_command(arguments)) {
    for (int attempt = 0; attempt < kFindWindowTries; ++attempt) {
      if (platform.signal_running_instance()) break;
      platform.sleep_ms(kFindWindowPauseMs);
    }
  }
  platform.close_instance_mutex();
  return 0;
}

}  // namespace

int run_tray_process(StartupPlatform& platform, std::wstring_view arguments) {
  if (is_voice_helper_command(arguments)) return platform.run_voice_helper(arguments);

  switch (platform.create_instance_mutex()) {
    case MutexOutcome::Failed: return 1;
    case MutexOutcome::AlreadyExists: return second_start(platform, arguments);
    case MutexOutcome::Created: break;
  }

  if (!platform.initialize_com()) {
    platform.close_instance_mutex();
    return 1;
  }
  platform.initialize_common_controls();
  platform.create_app(arguments);

  int exit_code = 1;
  if (platform.create_window()) exit_code = platform.run_message_loop();

  platform.uninitialize_com();
  // Closed only now, so that a start during shutdown still finds the mutex and leaves.
  platform.close_instance_mutex();
  if (platform.restart_pending()) exit_code = platform.relaunch_at_exit();
  platform.destroy_app();
  return exit_code;
}

}  // namespace tessaron::shell
