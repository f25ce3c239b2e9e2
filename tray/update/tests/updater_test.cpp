// The Updater's state machine over a fake platform: timer 12's periods, the back-off, check_now
// while busy, the idle wait before the install, and the restart or rollback at exit.

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "tray/update/core/updater.h"

namespace tessaron::update {
namespace {

// Timer periods are in milliseconds.
constexpr std::uint32_t kMinute = 60000;

// Stands in for the system: it records what the Updater asks for and answers from fields that a
// test sets beforehand. Nothing runs by itself. Time moves when a test adds to `now`, a check ends
// when a test calls `finish()`, and the Updater acts when a test calls `tick()`, so the sequences
// below are exact.
class FakePlatform final : public UpdaterPlatform {
 public:
  void set_timer(std::uint32_t period_ms) override { timers.push_back(period_ms); }
  // Stopping is recorded as a period of 0 in the same list, which keeps its order relative to the
  // timers that were set.
  void stop_timer() override { timers.push_back(0); }
  void destroy_window() override { ++destroyed; }
  std::uint64_t now_ms() override { return now; }
  bool delete_file(const std::wstring& path) override {
    // Recorded before the answer is given, so failed attempts count too and the retry test can
    // count them.
    deletes.push_back(path);
    return delete_succeeds;
  }
  std::vector<std::wstring> backup_candidates(const std::wstring& exe_path) override {
    listed.push_back(exe_path);
    return files;
  }
  std::optional<std::shared_future<CheckOutcome>> start_check(std::shared_ptr<std::atomic<int>> p) override {
    // Counts attempts, including those for which no thread could be started.
    ++checks_started;
    if (!thread_starts) return std::nullopt;
    // Keeps the shared counter so that a test can store a percentage in the role of the download
    // thread.
    progress = std::move(p);
    // A promise can be fulfilled only once, so each check needs a new one.
    check = std::promise<CheckOutcome>();
    return check.get_future().share();
  }
  std::optional<std::wstring> install(const std::wstring& exe, std::span<const std::uint8_t> bytes) override {
    // Copies the bytes, because the span does not own them and the test compares them after the
    // call has returned.
    installs.emplace_back(exe, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!install_succeeds) return std::nullopt;
    // The fixed GUID in this backup name is the one the relaunch test later expects in the
    // "--updated" argument.
    return exe + L"{0123ABCD-4567-89EF-FEDC-BA9876543210}.previous";
  }
  bool launch(const std::wstring& path, const std::wstring& arguments,
              std::optional<std::span<const std::uint8_t>> expected) override {
    launches.push_back({path, arguments, expected.has_value()});
    // With no prepared answers each launch succeeds. Otherwise one answer is used up per launch,
    // so a test can let the new version fail and the old one start.
    const bool ok = launch_results.empty() ? true : launch_results.front();
    if (!launch_results.empty()) launch_results.pop_front();
    return ok;
  }
  bool move_replacing(const std::wstring& from, const std::wstring& to) override {
    // Noted even when the move is going to fail, so `moves` shows attempts and not successes.
    moves.emplace_back(from, to);
    return move_succeeds;
  }

  // Ends the running check, and may be called once per started check because a second `set_value`
  // would throw. The Updater notices the result at its next tick.
  void finish(CheckOutcome outcome) { check.set_value(std::move(outcome)); }
  // The large value means that no timer call was made at all, as opposed to 0, which means that
  // the timer was stopped.
  std::uint32_t last_timer() const { return timers.empty() ? 0xFFFFFFFF : timers.back(); }

  struct Launch {
    std::wstring path, arguments;
    // True if the caller supplied the bytes the file has to contain.
    bool content_checked;
  };
  std::vector<std::uint32_t> timers;
  int destroyed = 0;
  std::uint64_t now = 5000;
  bool delete_succeeds = true;
  std::vector<std::wstring> deletes;
  std::vector<std::wstring> files;   // what backup_candidates finds
  std::vector<std::wstring> listed;  // the paths it was asked about
  bool thread_starts = true;
  int checks_started = 0;
  std::shared_ptr<std::atomic<int>> progress;
  std::promise<CheckOutcome> check;
  bool install_succeeds = true;
  std::vector<std::pair<std::wstring, std::vector<std::uint8_t>>> installs;
  std::deque<bool> launch_results;
  std::vector<Launch> launches;
  bool move_succeeds = true;
  std::vector<std::pair<std::wstring, std::wstring>> moves;
};

const std::wstring kExe = L"C:\\Apps\\Tessaron.exe";

// Five bytes are enough, because the state machine hands the installer on as it is. The rules for
// its content belong to the check.
CheckOutcome offer() {
  CheckOutcome o;
  o.result.new_version = L"1.4.1";
  o.result.installer = {'M', 'Z', 1, 2, 3};
  return o;
}
// No failure together with an empty version is how a check reports that there is nothing newer.
CheckOutcome up_to_date() { return {}; }
CheckOutcome network_failure() {
  CheckOutcome o;
  o.failure = CheckFailure::Connect;
  return o;
}

TEST(Updater, FirstTimerDependsOnHowTheProcessStarted) {
  struct Case {
    std::wstring arguments;
    std::uint32_t period;
    bool deletes_backup;
  };
  // A normal start waits 1.5 seconds before its first check. A start right after an update or a
  // rollback waits fifteen minutes (900000 ms). Forms that are not exact, such as the lower-case
  // GUID or the trailing blank, count as a normal start and delete nothing.
  const Case cases[] = {
      {L"", 1500, false},
      {L"--background", 1500, false},
      {L"--updated {0123ABCD-4567-89EF-FEDC-BA9876543210}", 900000, true},
      {L"--updated {0123abcd-4567-89ef-fedc-ba9876543210}", 1500, false},
      {L"--update-retry", 900000, false},
      {L"--update-retry ", 1500, false},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    Updater u(p, kExe);
    u.start(c.arguments);
    EXPECT_EQ(p.timers, std::vector<std::uint32_t>{c.period});
    // The backup named by "--updated" is removed at the first tick and not in `start()`, so a
    // process that never gets that far still leaves it available for the rollback.
    u.tick(false);
    if (c.deletes_backup) {
      EXPECT_EQ(p.deletes, std::vector<std::wstring>{kExe + L"{0123ABCD-4567-89EF-FEDC-BA9876543210}.previous"});
    } else {
      EXPECT_TRUE(p.deletes.empty());
    }
  }
}

// An updated process that ends before its first tick leaves its backup behind: every start
// deletes the backups of this executable, except the one its own "--updated" names (the
// process that started it moves that one back if this one does not come up).
TEST(Updater, EveryStartDeletesLeftoverBackupsButTheOneStillNeeded) {
  const std::wstring a = L"{0123ABCD-4567-89EF-FEDC-BA9876543210}";
  const std::wstring b = L"{11111111-2222-3333-4444-555555555555}";
  // The platform returns bare file names, while deletions need full paths. The Updater has to put
  // the executable's folder in front, as the expected values below do.
  const std::vector<std::wstring> files = {
      L"Tessaron.exe" + a + L".previous",
      L"Tessaron.exe" + b + L".previous",
      L"TESSARON.EXE" + b + L".previous",                            // the file system ignores case
      L"Tessaron.exe{0123abcd-4567-89ef-fedc-ba9876543210}.previous",  // not a GUID we write
      L"Tessaron.exe" + a + L".previous.txt",
      L"Tessaron.exe" + a + L"x.previous",
      L"Tessaron.ex" + a + L".previous",
      L"Other.exe" + a + L".previous",
      L"Tessaron.exe.previous",
  };
  struct Case {
    std::wstring arguments;
    std::vector<std::wstring> deleted_at_start;
  };
  const std::wstring dir = L"C:\\Apps\\";
  // Only the first three names qualify. The entries with index 1 and 2 differ just in letter case,
  // so a start with GUID b must spare both and delete only the entry with index 0. The remaining
  // six names must survive each kind of start.
  const Case cases[] = {
      {L"", {dir + files[0], dir + files[1], dir + files[2]}},
      {L"--update-retry", {dir + files[0], dir + files[1], dir + files[2]}},
      {L"--updated " + a, {dir + files[1], dir + files[2]}},
      {L"--updated " + b, {dir + files[0]}},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.files = files;
    Updater u(p, kExe);
    // No tick follows, so what is listed as deleted was deleted by `start()` itself.
    u.start(c.arguments);
    EXPECT_EQ(p.listed, std::vector<std::wstring>{kExe});
    EXPECT_EQ(p.deletes, c.deleted_at_start) << std::string(c.arguments.begin(), c.arguments.end());
  }
  // Without a known executable path nothing is listed or deleted.
  FakePlatform p;
  p.files = files;
  Updater u(p, L"");
  u.start(L"");
  EXPECT_TRUE(p.listed.empty());
  EXPECT_TRUE(p.deletes.empty());
}

TEST(Updater, BackupDeletionIsRetriedAtEveryTickUntilItWorks) {
  FakePlatform p;
  Updater u(p, kExe);
  u.start(L"--updated {0123ABCD-4567-89EF-FEDC-BA9876543210}");
  // The first two ticks fail to delete and the third succeeds, which makes three attempts. The
  // fourth tick must not try again. Checks go on in the meantime, so a stubborn backup does not
  // hold up the updates.
  p.delete_succeeds = false;
  u.tick(false);
  p.finish(up_to_date());
  u.tick(false);
  EXPECT_EQ(p.deletes.size(), 2u);
  EXPECT_FALSE(u.pending_delete().empty());
  p.delete_succeeds = true;
  u.tick(false);
  EXPECT_TRUE(u.pending_delete().empty());
  u.tick(false);
  EXPECT_EQ(p.deletes.size(), 3u);
}

TEST(Updater, UpToDateWaitsSixHours) {
  FakePlatform p;
  Updater u(p, kExe);
  u.start(L"");
  u.tick(false);
  EXPECT_EQ(u.state(), UpdateState::Checking);
  EXPECT_EQ(p.last_timer(), 100u);
  u.tick(false);  // not finished yet: nothing changes, no new timer
  // The two entries are the 1500 ms set at the start and the 100 ms used for polling a running
  // check.
  EXPECT_EQ(p.timers.size(), 2u);
  p.finish(up_to_date());
  u.tick(false);
  EXPECT_EQ(u.state(), UpdateState::UpToDate);
  // 6 * 60 * 60 * 1000 ms = 21600000.
  EXPECT_EQ(p.last_timer(), 21600000u);
  // The next tick after the pause begins a new check without any call to `check_now()`.
  u.tick(false);
  EXPECT_EQ(p.checks_started, 2);
}

TEST(Updater, FourFailuresInARowThenASuccessResetsTheSequence) {
  FakePlatform p;
  Updater u(p, kExe);
  u.start(L"");
  std::vector<std::uint32_t> retries;
  // Each round takes two ticks: one starts the check and the other collects its failure. The fifth
  // round shows that the pause stays at 60 minutes and does not run past the end of the sequence.
  for (int i = 0; i < 5; ++i) {
    u.tick(false);
    p.finish(network_failure());
    u.tick(false);
    EXPECT_EQ(u.state(), UpdateState::Failed);
    retries.push_back(p.last_timer());
  }
  EXPECT_EQ(retries, (std::vector<std::uint32_t>{1 * kMinute, 5 * kMinute, 15 * kMinute, 60 * kMinute, 60 * kMinute}));
  u.tick(false);
  p.finish(up_to_date());
  u.tick(false);
  EXPECT_EQ(u.failures(), 0u);
  // After a success the next failure begins at one minute again, although five failures came
  // before.
  u.tick(false);
  p.finish(network_failure());
  u.tick(false);
  EXPECT_EQ(p.last_timer(), 1 * kMinute);
}

TEST(Updater, ProgressShowsAsDownloadingAndCheckNowChangesNothing) {
  FakePlatform p;
  Updater u(p, kExe);
  u.start(L"");
  u.tick(false);
  // Any percentage from the worker turns the visible state from Checking to Downloading. The
  // result itself is still outstanding.
  p.progress->store(37);
  u.tick(false);
  EXPECT_EQ(u.state(), UpdateState::Downloading);
  EXPECT_EQ(u.percent(), 37);
  // A copy taken before the call, so that even setting the same period again would be noticed.
  const auto timers = p.timers;
  u.check_now();
  EXPECT_EQ(p.checks_started, 1);
  EXPECT_EQ(u.state(), UpdateState::Downloading);
  EXPECT_EQ(p.timers, timers);

  p.finish(offer());
  // The argument says that the application is in use, which delays the installation but not the
  // collecting of the result. The 300 ms period is the polling for an idle moment.
  u.tick(true);
  EXPECT_EQ(u.state(), UpdateState::ReadyToInstall);
  EXPECT_EQ(u.new_version(), L"1.4.1");
  EXPECT_EQ(p.last_timer(), 300u);
  u.check_now();
  EXPECT_EQ(p.checks_started, 1);
  EXPECT_EQ(u.state(), UpdateState::ReadyToInstall);
}

TEST(Updater, InstallWaitsForTwoIdleSecondsThenEndsTheApplication) {
  FakePlatform p;
  Updater u(p, kExe);
  u.start(L"");
  u.tick(false);
  p.finish(offer());
  u.tick(false);
  // The clock starts at 5000, so the wait begins there. At 6999 only 1999 ms have passed. The busy
  // tick at 7999 restarts the wait, 9998 is again 1999 ms later, and at 9999 the two seconds are
  // complete and the installation runs.
  p.now += 1999;
  u.tick(false);
  EXPECT_TRUE(p.installs.empty());
  p.now += 1000;
  u.tick(true);  // the popup is open again: the wait starts over
  p.now += 1999;
  u.tick(false);
  EXPECT_TRUE(p.installs.empty());
  p.now += 1;
  u.tick(false);
  ASSERT_EQ(p.installs.size(), 1u);
  EXPECT_EQ(p.installs[0].first, kExe);
  EXPECT_EQ(p.installs[0].second, offer().result.installer);
  // Once the files are exchanged the Updater stops its timer and closes the window. The new
  // version is started later by `relaunch_at_exit()`.
  EXPECT_TRUE(u.restart_pending());
  EXPECT_EQ(p.last_timer(), 0u);  // stopped
  EXPECT_EQ(p.destroyed, 1);
  u.tick(false);  // after the install nothing more happens
  EXPECT_EQ(p.installs.size(), 1u);
}

TEST(Updater, FailedInstallDiscardsTheDownloadAndBacksOff) {
  FakePlatform p;
  p.install_succeeds = false;
  Updater u(p, kExe);
  u.start(L"");
  // A failed installation uses the same sequence of pauses as a failed check. The successful
  // downloads in between must not reset it, or a file that can never be replaced would be
  // downloaded again every minute.
  for (std::uint32_t expected : {1 * kMinute, 5 * kMinute, 15 * kMinute, 60 * kMinute}) {
    u.tick(false);
    p.finish(offer());
    u.tick(false);
    p.now += 2000;
    u.tick(false);
    EXPECT_EQ(u.state(), UpdateState::Failed);
    EXPECT_EQ(u.last_failure(), CheckFailure::Install);
    EXPECT_TRUE(u.new_version().empty());
    EXPECT_EQ(p.last_timer(), expected);
  }
  EXPECT_EQ(p.checks_started, 4);  // each retry downloads again
  // The window stays open, because an installation that failed must not end the running
  // application.
  EXPECT_EQ(p.destroyed, 0);
}

TEST(Updater, NoExecutablePathOrNoThreadFails) {
  {
    FakePlatform p;
    Updater u(p, L"");
    // Without a path the backup's name cannot be formed, so nothing is remembered for deletion
    // although the argument carries a valid GUID.
    u.start(L"--updated {0123ABCD-4567-89EF-FEDC-BA9876543210}");
    u.check_now();
    EXPECT_EQ(u.state(), UpdateState::Failed);
    EXPECT_EQ(u.last_failure(), CheckFailure::NoExecutablePath);
    EXPECT_EQ(p.checks_started, 0);
    EXPECT_TRUE(u.pending_delete().empty());
  }
  {
    FakePlatform p;
    p.thread_starts = false;
    Updater u(p, kExe);
    // Called without `start()` before it: a manual check does not depend on the first timer. A
    // thread that cannot be started is backed off like any other failure.
    u.check_now();
    EXPECT_EQ(u.state(), UpdateState::Failed);
    EXPECT_EQ(u.last_failure(), CheckFailure::ThreadStart);
    EXPECT_EQ(p.last_timer(), 1 * kMinute);
  }
}

TEST(Updater, RelaunchStartsTheNewVersionOrRollsBack) {
  const std::wstring backup = kExe + L"{0123ABCD-4567-89EF-FEDC-BA9876543210}.previous";
  // `launches` holds the answers to the successive starts, and `moved` says whether a rollback was
  // attempted, even if the move itself failed.
  struct Case {
    const char* what;
    std::deque<bool> launches;
    bool move_ok;
    int exit_code;
    std::size_t launch_count;
    bool moved;
  };
  // If the new version does not start, the backup is moved over the executable and started with
  // "--update-retry". If that move fails, nothing more is launched and the exit code is 1, because
  // the file in place is still the one that just failed to start.
  const Case cases[] = {
      {"new version starts", {true}, true, 0, 1, false},
      {"new version fails, old one starts", {false, true}, true, 0, 2, true},
      {"both fail", {false, false}, true, 1, 2, true},
      {"rollback move fails", {false}, false, 1, 1, true},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    Updater u(p, kExe);
    u.start(L"");
    u.tick(false);
    p.finish(offer());
    u.tick(false);
    // Well past the two idle seconds, so the next tick installs.
    p.now += 5000;
    u.tick(false);
    ASSERT_TRUE(u.restart_pending());
    p.launch_results = c.launches;
    p.move_succeeds = c.move_ok;
    EXPECT_EQ(u.relaunch_at_exit(), c.exit_code) << c.what;
    ASSERT_EQ(p.launches.size(), c.launch_count) << c.what;
    // The GUID comes from the backup name returned by `install`, which lets the new process find
    // and delete that file.
    EXPECT_EQ(p.launches[0].arguments, L"--updated {0123ABCD-4567-89EF-FEDC-BA9876543210}") << c.what;
    // The new version is started only against the expected bytes, while the old one is started
    // without such a comparison, since no downloaded content exists for it.
    EXPECT_TRUE(p.launches[0].content_checked) << c.what;
    if (c.launch_count > 1) {
      EXPECT_EQ(p.launches[1].arguments, L"--update-retry") << c.what;
      EXPECT_FALSE(p.launches[1].content_checked) << c.what;
    }
    EXPECT_EQ(!p.moves.empty(), c.moved) << c.what;
    if (c.moved) {
      EXPECT_EQ(p.moves[0], std::make_pair(backup, kExe)) << c.what;
    }
  }
}

TEST(DetachedCheck, RunsTheJobOnItsOwnThreadAndSharesProgress) {
  auto progress = std::make_shared<std::atomic<int>>(-1);
  std::promise<void> go;
  auto gate = go.get_future().share();
  auto future = start_detached_check(
      [gate](std::atomic<int>& p) {
        // Holds the job until the test releases it, so the check for an unfinished result does not
        // depend on thread timing.
        gate.wait();
        p.store(42);
        return offer();
      },
      progress);
  ASSERT_TRUE(future);
  // `timeout` also proves that the job really runs on a thread. A deferred one would report
  // `deferred` and run inside `get()`.
  EXPECT_EQ(future->wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  go.set_value();
  EXPECT_EQ(future->get().result.new_version, L"1.4.1");
  // Read after `get()`, which returns only once the job is done, so the stored value must be
  // visible.
  EXPECT_EQ(progress->load(), 42);

  // An exception inside the job becomes an ordinary outcome. Otherwise `get()` would throw it
  // again in the thread that collects the result.
  auto thrown = start_detached_check([](std::atomic<int>&) -> CheckOutcome { throw std::bad_alloc(); },
                                     std::make_shared<std::atomic<int>>(-1));
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->get().failure, CheckFailure::Internal);
}

}  // namespace
}  // namespace tessaron::update
