// The runner over an in-memory platform: the work directory, the script file, the command
// line, cancellation through the file, the messages for every ending, and the cleanup.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tray/appearance/core/appearance_texts.h"
#include "tray/appearance/core/setup_runner.h"

namespace tessaron::appearance {
namespace {

// The system is held in plain members: a test spoils one before start_setup() and reads the
// recorded effects afterwards. The defaults describe a machine on which the start succeeds and the
// process keeps running until the test says otherwise.
class FakeRunnerPlatform final : public RunnerPlatform {
 public:
  std::optional<std::string_view> script = std::string_view("Write-Output 1\r\n");
  std::optional<std::wstring> guid = L"{8F14E45F-CEEA-467F-A8F1-2B7C1A5E8D30}";
  std::optional<std::wstring> temp = L"C:\\Users\\u\\AppData\\Local\\Temp\\";
  std::optional<std::wstring> system = L"C:\\Windows\\system32";
  std::set<std::wstring> dirs;
  std::map<std::wstring, std::string> files;
  std::set<std::wstring> failing_files;  // writes to these fail
  bool start_fails = false;
  std::wstring application, command_line, current_directory;
  int starts = 0;
  bool ended = false;
  // An empty value stands for an exit code that could not be read, which is different from a code
  // of 0.
  std::optional<unsigned> code = 0u;
  std::vector<unsigned> waits;
  // Goes up on a successful start and down on a close, so 0 after a run means the handle was
  // closed exactly once. A second close would make it negative and fail the same check.
  int open_processes = 0;

  std::optional<std::string_view> setup_script() override { return script; }
  std::optional<std::wstring> new_guid_text() override { return guid; }
  std::optional<std::wstring> temp_directory() override { return temp; }
  std::optional<std::wstring> system_directory() override { return system; }
  // insert() reports false for a path already in the set, so a directory that exists is refused
  // and not reused. The "directory exists" case depends on this.
  bool create_new_directory(const std::wstring& path) override { return dirs.insert(path).second; }
  bool write_file(const std::wstring& path, std::string_view bytes) override {
    // Returns before touching the map, so a failed write leaves no entry behind.
    if (failing_files.count(path)) return false;
    files[path] = std::string(bytes);
    return true;
  }
  std::optional<std::string> read_file_head(const std::wstring& path, std::size_t max_bytes) override {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    // substr() clamps the length, so a file shorter than max_bytes comes back whole. An empty file
    // gives an empty string, while a missing one gives no value.
    return it->second.substr(0, max_bytes);
  }
  void delete_file(const std::wstring& path) override { files.erase(path); }
  void remove_directory(const std::wstring& path) override {
    for (const auto& f : files) {
      // rfind() from position 0 is a prefix test. The added separator keeps a file in "C:\ab" from
      // counting as one in "C:\a". Because a directory with files stays, a test that finds it gone
      // also proves that its files were deleted first.
      if (f.first.rfind(path + L"\\", 0) == 0) return;  // not empty
    }
    dirs.erase(path);
  }
  Process start_process(const std::wstring& app, const std::wstring& line, const std::wstring& cwd) override {
    // 0 is the answer for a failed start. It comes before the counters, so neither starts nor
    // open_processes moves.
    if (start_fails) return 0;
    application = app;
    command_line = line;
    current_directory = cwd;
    ++starts;
    ++open_processes;
    // A new process always begins as running, so a test has to set ended after start_setup(); set
    // earlier, it would be lost here.
    ended = false;
    return 42;
  }
  bool wait_process(Process process, unsigned ms) override {
    EXPECT_EQ(process, 42u);
    // Nothing really waits. The recorded time lets a test tell a poll, which passes 0, from the
    // shutdown, which passes kShutdownWaitMs.
    waits.push_back(ms);
    return ended;
  }
  std::optional<unsigned> exit_code(Process) override { return code; }
  void close_process(Process) override { --open_processes; }
};

// Built from the fake's default temp and guid. Change either default and this has to change with
// it, because the spoiling cases below use the path before a runner exists.
const std::wstring kWorkDir = L"C:\\Users\\u\\AppData\\Local\\Temp\\Tessaron-{8F14E45F-CEEA-467F-A8F1-2B7C1A5E8D30}";

TEST(SetupRunner, StartsPowerShellOnTheScriptWithItsByteOrderMark) {
  FakeRunnerPlatform p;
  AppearanceRunner r(p);
  ASSERT_TRUE(r.start_setup());
  EXPECT_TRUE(r.is_running());
  EXPECT_EQ(r.work_dir(), kWorkDir);
  // The three bytes EF BB BF come first and the script follows unchanged. Windows PowerShell would
  // otherwise read the file in the ANSI code page.
  EXPECT_EQ(p.files.at(kWorkDir + L"\\prepare.ps1"), "\xEF\xBB\xBFWrite-Output 1\r\n");
  EXPECT_EQ(p.application, L"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(p.command_line,
            L"\"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoLogo -NoProfile -NonInteractive "
            L"-ExecutionPolicy RemoteSigned -File \"" +
                kWorkDir + L"\\prepare.ps1\"");
  EXPECT_EQ(p.current_directory, L"C:\\Windows\\system32");
  EXPECT_EQ(r.setup_message(), kSetupStartedText);
  // The fake process has not ended, so the second start has to be refused before it reaches the
  // platform; starts staying at 1 shows that.
  EXPECT_FALSE(r.start_setup()) << "one run at a time";
  EXPECT_EQ(p.starts, 1);
}

// The default temp ends in a separator and this one does not. The runner has to add exactly one
// here and none there.
TEST(SetupRunner, TemporaryDirectoryWithoutTrailingSeparator) {
  FakeRunnerPlatform p;
  p.temp = L"D:\\Temp";
  AppearanceRunner r(p);
  ASSERT_TRUE(r.start_setup());
  EXPECT_EQ(r.work_dir(), L"D:\\Temp\\Tessaron-{8F14E45F-CEEA-467F-A8F1-2B7C1A5E8D30}");
}

TEST(SetupRunner, EveryStartFailureAnswersFalseAndLeavesNoProcess) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this function pointer type, which keeps the table a
    // plain array.
    void (*spoil)(FakeRunnerPlatform&);
    // True for the failures that come after the directory was created: work_dir() then stays set,
    // so that clean_work_dir() knows what to remove. In the "directory exists" case the runner did
    // not create it and must not take it over.
    bool directory_left_for_cleanup;
  };
  const Case cases[] = {
      {"no resource", [](FakeRunnerPlatform& p) { p.script.reset(); }, false},
      {"no GUID", [](FakeRunnerPlatform& p) { p.guid.reset(); }, false},
      {"no temporary directory", [](FakeRunnerPlatform& p) { p.temp.reset(); }, false},
      {"directory exists", [](FakeRunnerPlatform& p) { p.dirs.insert(kWorkDir); }, false},
      {"script not written", [](FakeRunnerPlatform& p) { p.failing_files.insert(kWorkDir + L"\\prepare.ps1"); }, true},
      {"process not started", [](FakeRunnerPlatform& p) { p.start_fails = true; }, true},
  };
  for (const Case& c : cases) {
    FakeRunnerPlatform p;
    c.spoil(p);
    AppearanceRunner r(p);
    EXPECT_FALSE(r.start_setup()) << c.what;
    EXPECT_FALSE(r.is_running()) << c.what;
    EXPECT_EQ(p.open_processes, 0) << c.what;
    EXPECT_EQ(r.work_dir().empty(), !c.directory_left_for_cleanup) << c.what;
    // The next start (or the shutdown) removes what a failed one left.
    r.clean_work_dir();
    if (c.directory_left_for_cleanup) {
      EXPECT_EQ(p.dirs.count(kWorkDir), 0u) << c.what;
      EXPECT_TRUE(p.files.empty()) << c.what;
    }
  }
}

TEST(SetupRunner, CancelWritesTheFileOnce) {
  FakeRunnerPlatform p;
  AppearanceRunner r(p);
  r.cancel_setup();
  EXPECT_TRUE(p.files.empty()) << "nothing to cancel";
  ASSERT_TRUE(r.start_setup());
  r.cancel_setup();
  EXPECT_EQ(p.files.at(kWorkDir + L"\\cancel"), "1");
  EXPECT_TRUE(r.cancel_requested());
  EXPECT_EQ(r.setup_message(), kSetupCancellingText);
  // With the file taken away by hand, a second write would show as the file coming back.
  p.files.erase(kWorkDir + L"\\cancel");
  r.cancel_setup();
  EXPECT_EQ(p.files.count(kWorkDir + L"\\cancel"), 0u) << "the second request does nothing";
}

TEST(SetupRunner, CancelThatCannotBeWrittenKeepsTheRunGoing) {
  FakeRunnerPlatform p;
  // Only the cancel file fails to write. The script file still succeeds, so the run really starts.
  p.failing_files.insert(kWorkDir + L"\\cancel");
  AppearanceRunner r(p);
  ASSERT_TRUE(r.start_setup());
  r.cancel_setup();
  // The flag follows the successful write and not the request, so a script that was never told to
  // stop is not shown as stopping.
  EXPECT_FALSE(r.cancel_requested());
  EXPECT_TRUE(r.is_running());
  EXPECT_EQ(r.setup_message(), kSetupCancelFailedText);
}

TEST(SetupRunner, PollTurnsEachEndingIntoItsMessageAndCleansUp) {
  struct Case {
    std::optional<unsigned> code;
    std::optional<std::string> error_text;
    std::wstring_view message;
  };
  const std::string failed = "Download verification failed: https://x";
  const std::string unconfigured = "Setup not configured: https://github.com/x/windhawk_setup_offline.exe";
  // The exit code decides first: 0 is done and 2 is cancelled, whatever error.txt says. For the
  // other codes the text must begin with exactly "Setup not configured: " to give the unavailable
  // message; a missing colon, a leading space or a small first letter gives the ordinary failure.
  const Case cases[] = {
      {0u, failed, kSetupDoneText},
      {2u, failed, kSetupCancelledText},
      {1u, failed, kSetupFailedText},
      {3u, failed, kSetupFailedText},
      {259u, failed, kSetupFailedText},
      {std::nullopt, failed, kSetupFailedText},
      {1u, std::nullopt, kSetupFailedText},
      // Only the script's own words for a build without digests name that cause.
      {1u, unconfigured, kSetupUnavailableText},
      {1u, "Setup not configured: ", kSetupUnavailableText},
      {1u, "Setup not configured", kSetupFailedText},
      {1u, " Setup not configured: x", kSetupFailedText},
      {1u, "setup not configured: x", kSetupFailedText},
      {1u, "", kSetupFailedText},
      {2u, unconfigured, kSetupCancelledText},
      {0u, unconfigured, kSetupDoneText},
      {std::nullopt, unconfigured, kSetupUnavailableText},  // an exit code that cannot be read counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_text.value_or("(no error.txt)"));
    FakeRunnerPlatform p;
    AppearanceRunner r(p);
    ASSERT_TRUE(r.start_setup());
    // Cancelling in each case puts the cancel file among those to clean up. It also shows that the
    // message comes from the exit code: a run that ends with 0 after a cancel request still reads
    // as done.
    r.cancel_setup();
    // Put straight into the map, as the script would write it behind the runner's back. Without a
    // text the file stays missing.
    if (c.error_text) p.files[kWorkDir + L"\\error.txt"] = *c.error_text;
    EXPECT_FALSE(r.poll_setup()) << "still running";
    EXPECT_EQ(p.waits.back(), 0u) << "polling never blocks";
    p.ended = true;
    p.code = c.code;
    ASSERT_TRUE(r.poll_setup());
    EXPECT_EQ(r.setup_message(), c.message);
    EXPECT_FALSE(r.is_running());
    EXPECT_FALSE(r.cancel_requested());
    EXPECT_EQ(p.open_processes, 0);
    // Covers prepare.ps1, cancel and, where the case has one, error.txt.
    EXPECT_TRUE(p.files.empty());
    EXPECT_EQ(p.dirs.count(kWorkDir), 0u);
    EXPECT_TRUE(r.work_dir().empty());
    EXPECT_FALSE(r.poll_setup()) << "an ended run is reported once";
  }
}

TEST(SetupRunner, ShutdownCancelsWaitsAndCleansWhenTheScriptEnds) {
  FakeRunnerPlatform p;
  AppearanceRunner r(p);
  ASSERT_TRUE(r.start_setup());
  // Set after the start, so the first wait of the shutdown already finds the process ended.
  p.ended = true;
  r.shutdown_setup();
  EXPECT_EQ(p.waits.back(), AppearanceRunner::kShutdownWaitMs);
  EXPECT_EQ(p.open_processes, 0);
  EXPECT_TRUE(p.files.empty());
  EXPECT_EQ(p.dirs.count(kWorkDir), 0u);
}

TEST(SetupRunner, ShutdownLeavesTheDirectoryToAScriptThatRunsOn) {
  FakeRunnerPlatform p;
  AppearanceRunner r(p);
  ASSERT_TRUE(r.start_setup());
  // ended is still false, so the wait runs out. The handle is closed all the same, but the
  // directory stays because the script may still be using it.
  r.shutdown_setup();
  EXPECT_EQ(p.files.at(kWorkDir + L"\\cancel"), "1") << "the script is told to stop";
  EXPECT_EQ(p.open_processes, 0);
  EXPECT_EQ(p.dirs.count(kWorkDir), 1u);
  EXPECT_FALSE(r.is_running());
}

}  // namespace
}  // namespace tessaron::appearance
