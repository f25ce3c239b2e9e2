/*
 * Drives updates from a timer: start sets the first delay, and each tick polls a running check,
 * begins a new one, or installs a downloaded version once the popup has been idle long enough. The
 * check runs on a detached thread and hands back its outcome through a shared future and its
 * progress through an atomic, so the remaining members are not touched by that thread. Each result
 * chooses the next timer period. After an installation the window is destroyed, and
 * relaunch_at_exit then starts the new executable or puts the old one back.
 */
#include "tray/update/core/updater.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "tray/update/core/restart_names.h"

namespace tessaron::update {

// failures is the count before the current one: 0 waits 1 minute, 1 waits 5, 2 waits 15, and 3 or
// more wait 60.
std::uint32_t period::retry_after_failures(std::uint32_t failures) {
  static constexpr std::uint32_t kMinutes[] = {1, 5, 15, 60};
  return kMinutes[std::min<std::uint32_t>(failures, 3)] * 60000;
}

Updater::Updater(UpdaterPlatform& platform, std::wstring exe_path)
    : platform_(platform), exe_path_(std::move(exe_path)) {}

void Updater::start(std::wstring_view arguments) {
  const StartCommand command = interpret_start_command(arguments);
  // The GUID is empty except for an Updated start, so every other start also clears the backups of
  // earlier updates.
  delete_stale_backups(command.guid);
  switch (command.kind) {
    case StartKind::Updated:
      // The previous executable stays beside this one until the first tick removes it.
      if (!exe_path_.empty()) pending_delete_ = backup_file_name(exe_path_, command.guid);
      platform_.set_timer(period::kAfterUpdateMs);
      break;
    case StartKind::UpdateRetry:
      platform_.set_timer(period::kAfterUpdateMs);
      break;
    case StartKind::Normal:
      platform_.set_timer(period::kAfterStartMs);
      break;
  }
}

void Updater::delete_stale_backups(std::wstring_view keep_guid) {
  const std::size_t slash = exe_path_.find_last_of(L'\\');
  if (exe_path_.empty() || slash == std::wstring::npos) return;
  // slash + 1 keeps the backslash, so folder and a bare file name can be joined directly.
  const std::wstring_view folder = std::wstring_view(exe_path_).substr(0, slash + 1);
  const std::wstring_view exe_name = std::wstring_view(exe_path_).substr(slash + 1);
  for (const std::wstring& name : platform_.backup_candidates(exe_path_)) {
    if (!is_backup_name(exe_name, name)) continue;
    // The process that started this one with "--updated" moves that backup back if this one
    // does not come up; the first tick deletes it.
    if (!keep_guid.empty() && name.compare(exe_name.size(), kGuidTextLength, keep_guid) == 0) continue;
    platform_.delete_file(std::wstring(folder) + name);
  }
}

void Updater::tick(bool popup_in_use) {
  // Once the new executable is in place, a late tick must not start another check or install
  // again.
  if (restart_pending_) return;
  // The name is cleared only when the deletion succeeds, so a backup that is still in use is tried
  // again at the next tick.
  if (!pending_delete_.empty() && platform_.delete_file(pending_delete_)) pending_delete_.clear();

  if (pending_check_) {
    const int progress = progress_->load(std::memory_order_acquire);
    // check_now starts the value at -1, so the state stays Checking until the download reports a
    // first figure.
    if (progress >= 0) {
      state_ = UpdateState::Downloading;
      percent_ = progress;
    }
    // A wait of zero seconds only asks for the status, so a tick does not block on the network.
    if (pending_check_->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const CheckOutcome outcome = pending_check_->get();
    pending_check_.reset();
    progress_.reset();
    collect(outcome);
    return;
  }

  // With no check running and nothing downloaded, a tick means that the waiting period is over.
  if (installer_.empty()) {
    check_now();
    return;
  }

  const std::uint64_t now = platform_.now_ms();
  if (popup_in_use) {
    // Use of the popup restarts the idle time, so the wait counts from the last tick that saw it
    // in use.
    ready_since_ = now;
    return;
  }
  if (now - ready_since_ < kIdleBeforeInstallMs) return;
  const auto backup = platform_.install(exe_path_, installer_);
  if (!backup) {
    on_failure(CheckFailure::Install);
    return;
  }
  // Stored before the window goes, because relaunch_at_exit needs the name to find the GUID and to
  // restore the old file.
  backup_name_ = *backup;
  restart_pending_ = true;
  platform_.stop_timer();
  platform_.destroy_window();
}

void Updater::collect(const CheckOutcome& outcome) {
  if (outcome.failure != CheckFailure::None) {
    on_failure(outcome.failure);
    return;
  }
  last_failure_ = CheckFailure::None;
  new_version_ = outcome.result.new_version;
  installer_ = outcome.result.installer;
  percent_ = 0;
  if (installer_.empty()) {
    state_ = UpdateState::UpToDate;
    // Only an up-to-date answer resets the count. A finished download does not, so an installation
    // that keeps failing after good downloads still backs off to 60 minutes.
    failures_ = 0;
    platform_.set_timer(period::kUpToDateMs);
  } else {
    state_ = UpdateState::ReadyToInstall;
    ready_since_ = platform_.now_ms();
    platform_.set_timer(period::kInstallerWaitingMs);
  }
}

void Updater::check_now() {
  // A second call while a check runs or an installer waits changes nothing, so there is at most
  // one of either.
  if (!installer_.empty() || pending_check_) return;
  state_ = UpdateState::Checking;
  percent_ = 0;
  if (exe_path_.empty()) {
    on_failure(CheckFailure::NoExecutablePath);
    return;
  }
  auto progress = std::make_shared<std::atomic<int>>(-1);
  auto check = platform_.start_check(progress);
  if (!check) {
    on_failure(CheckFailure::ThreadStart);
    return;
  }
  // Both members are set only once the check has started, so tick can read progress_ whenever
  // pending_check_ is set.
  progress_ = std::move(progress);
  pending_check_ = std::move(check);
  platform_.set_timer(period::kCheckRunningMs);
}

void Updater::on_failure(CheckFailure reason) {
  last_failure_ = reason;
  state_ = UpdateState::Failed;
  percent_ = 0;
  new_version_.clear();
  installer_.clear();
  // clear alone keeps the capacity, and up to 32 MiB would stay reserved until the next attempt.
  installer_.shrink_to_fit();
  pending_check_.reset();
  progress_.reset();
  platform_.set_timer(period::retry_after_failures(failures_));
  // The delay was chosen from the old count. Stopping at the maximum keeps the count from wrapping
  // to 0 and back to the shortest delay.
  if (failures_ < UINT32_MAX) ++failures_;
}

// Returns 0 when either executable was launched and 1 otherwise. A backup name without the
// expected form skips the first launch and goes straight to restoring.
int Updater::relaunch_at_exit() {
  const std::wstring guid = guid_of_backup(exe_path_, backup_name_);
  if (!guid.empty() && platform_.launch(exe_path_, restart_arguments(guid), std::span<const std::uint8_t>(installer_))) {
    return 0;
  }
  // The new version did not come up: the old executable goes back and runs again.
  if (platform_.move_replacing(backup_name_, exe_path_) &&
      platform_.launch(exe_path_, std::wstring(kUpdateRetry), std::nullopt)) {
    return 0;
  }
  return 1;
}

std::optional<std::shared_future<CheckOutcome>> start_detached_check(
    std::function<CheckOutcome(std::atomic<int>&)> job, std::shared_ptr<std::atomic<int>> progress) {
  // A promise cannot be copied but std::function and the thread's closure share its result through
  // this pointer, which keeps it alive until the detached thread has set a value.
  auto promise = std::make_shared<std::promise<CheckOutcome>>();
  std::shared_future<CheckOutcome> future = promise->get_future().share();
  try {
    std::thread worker([job = std::move(job), progress = std::move(progress), promise]() mutable {
      CheckOutcome outcome;
      try {
        // An exception leaving a thread function ends the process, so whatever the job throws
        // becomes an Internal failure and the future still gets its value.
        outcome = job(*progress);
      } catch (...) {
        outcome = CheckOutcome{};
        outcome.failure = CheckFailure::Internal;
      }
      promise->set_value(std::move(outcome));
    });
    // Detached, so nobody has to join it and an exit does not wait for a slow download.
    worker.detach();
  } catch (const std::system_error&) {
    // The thread could not be created. Null tells check_now to record ThreadStart and to try again
    // later.
    return std::nullopt;
  }
  return future;
}

}  // namespace tessaron::update
