#pragma once
// The update as an area of the tray application: timer 12 drives the Updater, UpdateAction
// checks on demand, the footer and the settings row hear its state, and the process exit
// code comes from its relaunch when an update was installed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tray/shell/win/shell.h"
#include "tray/update/core/updater.h"
#include "tray/update/win/image_lock.h"
#include "tray/update/win/win32_updater_platform.h"

namespace tessaron::update {

class UpdateArea final : public shell::Area, public shell::ExitHook {
 public:
  // arguments: the command line after the program name ("--updated {GUID}", "--update-retry").
  // From here on, the running executable is locked (see ImageLock) for as long as the
  // application lives.
  explicit UpdateArea(std::wstring arguments);

  bool start(shell::Shell& shell) override;

  bool restart_pending() const override { return updater_ && updater_->restart_pending(); }
  int relaunch_at_exit() override { return updater_ ? updater_->relaunch_at_exit() : 1; }

  // Hears the state and percentage after every update tick (unless a restart is pending) and
  // after every UpdateAction, as the footer does: the settings page's update row.
  using StateListener = std::function<void(UpdateState state, int percent)>;
  void on_state(StateListener listener) { listeners_.push_back(std::move(listener)); }

  // What the Updater shows now.
  UpdateState state() const { return updater_ ? updater_->state() : UpdateState::Idle; }
  int percent() const { return updater_ ? updater_->percent() : 0; }

 private:
  void tick();
  void publish();

  std::wstring arguments_;
  std::wstring exe_path_;
  ImageLock image_lock_;
  const shell::PopupQueries* popup_state_ = nullptr;
  shell::StatusLine* status_line_ = nullptr;
  std::unique_ptr<Win32UpdaterPlatform> platform_;
  std::unique_ptr<Updater> updater_;
  std::vector<StateListener> listeners_;
};

}  // namespace tessaron::update
