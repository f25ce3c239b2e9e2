/*
 * Connects the Updater to the tray window. Timer ticks and on-demand checks both go to the
 * Updater, and its state then passes to the status line first and to the listeners after it.
 */
#include "tray/update/win/update_area.h"

#include "tray/shell/core/app_constants.h"
#include "tray/update/win/update_environment.h"

namespace tessaron::update {

// The lock is built from exe_path_, which must therefore stay declared before it.
UpdateArea::UpdateArea(std::wstring arguments)
    : arguments_(std::move(arguments)), exe_path_(running_executable_path()), image_lock_(exe_path_) {}

bool UpdateArea::start(shell::Shell& shell) {
  popup_state_ = &shell;
  status_line_ = &shell;
  platform_ = std::make_unique<Win32UpdaterPlatform>(shell.window(), shell::timer::kUpdater, &image_lock_);
  updater_ = std::make_unique<Updater>(*platform_, exe_path_);
  shell.on_timer(shell::timer::kUpdater, [this] { tick(); });
  shell.on_message(shell::message_number(shell::AppMessage::UpdateAction), [this](WPARAM, LPARAM) {
    updater_->check_now();
    publish();
  });
  shell.set_exit_hook(*this);
  // Runs last, when the platform, the callbacks and the exit hook are all in place.
  updater_->start(arguments_);
  return true;
}

void UpdateArea::tick() {
  updater_->tick(popup_state_->popup_in_use());
  // After a successful install the window is already gone.
  if (!updater_->restart_pending()) publish();
}

void UpdateArea::publish() {
  status_line_->set_update_progress(updater_->state(), updater_->percent());
  for (const auto& listener : listeners_) listener(updater_->state(), updater_->percent());
}

}  // namespace tessaron::update
