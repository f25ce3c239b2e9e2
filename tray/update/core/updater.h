#pragma once
// The Updater: when to check, what a finished check leads to, when to install, and the restart
// after the application ends. Runs on the main thread; the check itself runs on a detached
// thread of its own and shares only its progress value and its future with this object.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tray/shell/core/update_state.h"
#include "tray/update/core/update_check.h"

namespace tessaron::update {

using shell::UpdateState;

// Timer 12's periods.
namespace period {
inline constexpr std::uint32_t kAfterStartMs = 1500;
inline constexpr std::uint32_t kAfterUpdateMs = 900000;  // also after a rolled-back update
inline constexpr std::uint32_t kCheckRunningMs = 100;
inline constexpr std::uint32_t kInstallerWaitingMs = 300;
inline constexpr std::uint32_t kUpToDateMs = 21600000;  // six hours
// The retry after the n-th failure in a row (n from 0): 1, 5, 15, then every 60 minutes.
std::uint32_t retry_after_failures(std::uint32_t failures);
}  // namespace period

// How long the popup must have been out of use before the executable is replaced.
inline constexpr std::uint64_t kIdleBeforeInstallMs = 2000;

class UpdaterPlatform {
 public:
  virtual ~UpdaterPlatform() = default;
  // Timer 12: (re)armed with a period, or stopped.
  virtual void set_timer(std::uint32_t period_ms) = 0;
  virtual void stop_timer() = 0;
  // Ends the application: its message loop finishes and relaunch_at_exit follows.
  virtual void destroy_window() = 0;
  virtual std::uint64_t now_ms() = 0;
  virtual bool delete_file(const std::wstring& path) = 0;
  // The names (without folder) of the plain files in exe_path's folder that may be backups
  // of it: those whose names end in ".previous". Empty when the folder cannot be read.
  virtual std::vector<std::wstring> backup_candidates(const std::wstring& exe_path) = 0;
  // Starts a check on a thread of its own that writes progress; null when it cannot start.
  virtual std::optional<std::shared_future<CheckOutcome>> start_check(std::shared_ptr<std::atomic<int>> progress) = 0;
  // Replaces the executable at exe_path with installer and returns the backup file's name;
  // null when that failed (the old executable is then in place).
  virtual std::optional<std::wstring> install(const std::wstring& exe_path, std::span<const std::uint8_t> installer) = 0;
  // Starts path with arguments and watches whether it comes up. With expected, the file must
  // hold exactly those bytes first.
  virtual bool launch(const std::wstring& path, const std::wstring& arguments,
                      std::optional<std::span<const std::uint8_t>> expected) = 0;
  // Moves from onto to, replacing to.
  virtual bool move_replacing(const std::wstring& from, const std::wstring& to) = 0;
};

class Updater {
 public:
  // exe_path is empty when the running executable's path is unknown; every check then fails.
  Updater(UpdaterPlatform& platform, std::wstring exe_path);

  // Interprets the command line, deletes the backups earlier updates left beside the
  // executable (all but the one this start was told about, which the process that started it
  // may still move back), and arms timer 12 for the first check.
  void start(std::wstring_view arguments);
  // Timer 12. popup_in_use: the popup is visible, busy, rebuilding, or the appearance setup runs.
  void tick(bool popup_in_use);
  // A check on demand; nothing happens while one runs or an installer waits.
  void check_now();
  // After the message loop, when restart_pending is set: starts the new executable, or puts
  // the old one back and starts that. Returns the process exit code.
  int relaunch_at_exit();

  UpdateState state() const { return state_; }
  int percent() const { return percent_; }
  bool restart_pending() const { return restart_pending_; }
  const std::wstring& new_version() const { return new_version_; }
  const std::wstring& pending_delete() const { return pending_delete_; }
  std::uint32_t failures() const { return failures_; }
  // Why the last check or install failed (None after a success).
  CheckFailure last_failure() const { return last_failure_; }

 private:
  void on_failure(CheckFailure reason);
  void delete_stale_backups(std::wstring_view keep_guid);
  void collect(const CheckOutcome& outcome);

  UpdaterPlatform& platform_;
  std::wstring exe_path_;
  UpdateState state_ = UpdateState::Idle;
  int percent_ = 0;
  std::shared_ptr<std::atomic<int>> progress_;
  std::optional<std::shared_future<CheckOutcome>> pending_check_;
  std::wstring new_version_;
  std::vector<std::uint8_t> installer_;
  std::uint64_t ready_since_ = 0;
  std::uint32_t failures_ = 0;
  std::wstring pending_delete_;
  std::wstring backup_name_;
  bool restart_pending_ = false;
  CheckFailure last_failure_ = CheckFailure::None;
};

// Runs job on a new detached thread. The thread owns everything the job needs (the job is
// moved in, progress is shared), so it may outlive the Updater. Null when no thread starts.
std::optional<std::shared_future<CheckOutcome>> start_detached_check(
    std::function<CheckOutcome(std::atomic<int>&)> job, std::shared_ptr<std::atomic<int>> progress);

}  // namespace tessaron::update
