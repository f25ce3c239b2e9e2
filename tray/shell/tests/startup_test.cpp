/*
 * Checks the order in which run_tray_process takes and releases what the process needs.
 * RecordingPlatform stands in for the system: each call is noted by name and answered from a field
 * the test has set. The tests then compare the list of calls and the exit code for a first start,
 * a second start, the voice helper, failures and a pending restart.
 */
#include "tray/shell/core/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaron::shell {
namespace {

// Records every platform call in order; each step's outcome is set per test.
class RecordingPlatform : public StartupPlatform {
 public:
  // The defaults describe a first start in which each step succeeds, so a test changes only the
  // step it is about.
  MutexOutcome mutex = MutexOutcome::Created;
  int found_on_try = 0;  // 0: never
  bool com_ok = true;
  bool window_ok = true;
  int loop_result = 0;
  bool restart = false;
  int relaunch_result = 0;
  int helper_result = 0;
  std::vector<std::string> calls;
  std::wstring helper_arguments;
  std::wstring app_arguments;
  int tries = 0;

  int run_voice_helper(std::wstring_view a) override {
    calls.push_back("helper");
    // Copied into a string, since the view need not outlive the call.
    helper_arguments = a;
    return helper_result;
  }
  MutexOutcome create_instance_mutex() override {
    calls.push_back("mutex");
    return mutex;
  }
  void close_instance_mutex() override { calls.push_back("close_mutex"); }
  bool signal_running_instance() override {
    ++tries;
    calls.push_back("find");
    // Found from the given try onwards: with 3 the first two searches miss.
    return found_on_try != 0 && tries >= found_on_try;
  }
  // Only noted, never waited for, so the test with twenty tries takes no real time. The length
  // becomes part of the name, as in "sleep50".
  void sleep_ms(unsigned ms) override { calls.push_back("sleep" + std::to_string(ms)); }
  bool initialize_com() override {
    calls.push_back("com");
    return com_ok;
  }
  void uninitialize_com() override { calls.push_back("uncom"); }
  void initialize_common_controls() override { calls.push_back("controls"); }
  void create_app(std::wstring_view a) override {
    calls.push_back("app");
    app_arguments = a;
  }
  bool create_window() override {
    calls.push_back("window");
    return window_ok;
  }
  int run_message_loop() override {
    calls.push_back("loop");
    return loop_result;
  }
  bool restart_pending() override {
    calls.push_back("restart?");
    return restart;
  }
  int relaunch_at_exit() override {
    calls.push_back("relaunch");
    return relaunch_result;
  }
  void destroy_app() override { calls.push_back("destroy"); }

  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }
};

using Calls = std::vector<std::string>;

TEST(Startup, FirstInstanceRunsTheLoopAndTearsDownInOrder) {
  RecordingPlatform p;
  EXPECT_EQ(run_tray_process(p, L"--updated x"), 0);
  // COM and the mutex are given up before the restart question, and the app is destroyed after it,
  // as it is still there when the question is asked.
  EXPECT_EQ(p.calls, (Calls{"mutex", "com", "controls", "app", "window", "loop", "uncom", "close_mutex", "restart?",
                            "destroy"}));
  EXPECT_EQ(p.app_arguments, L"--updated x");
}

TEST(Startup, VoiceHelperRunsAloneWithTheWholeArguments) {
  RecordingPlatform p;
  p.helper_result = 87;
  EXPECT_EQ(run_tray_process(p, L"--voice install 7"), 87);
  // No mutex is created, so the helper can run beside a tray instance that is already there.
  EXPECT_EQ(p.calls, (Calls{"helper"}));
  EXPECT_EQ(p.helper_arguments, L"--voice install 7");
}

// The blank after "--voice" is what selects the helper.
TEST(Startup, VoiceWithoutBlankIsAnOrdinaryStart) {
  RecordingPlatform p;
  EXPECT_EQ(run_tray_process(p, L"--voice"), 0);
  EXPECT_EQ(p.count("helper"), 0);
  EXPECT_EQ(p.count("loop"), 1);
}

TEST(Startup, SecondStartSignalsTheFirstAndStopsOnceFound) {
  RecordingPlatform p;
  p.mutex = MutexOutcome::AlreadyExists;
  p.found_on_try = 3;
  EXPECT_EQ(run_tray_process(p, L""), 0);
  // Two misses, each followed by a sleep, then a hit without one. The mutex is closed here as
  // well, because opening an existing one also yields a handle.
  EXPECT_EQ(p.calls, (Calls{"mutex", "find", "sleep50", "find", "sleep50", "find", "close_mutex"}));
}

TEST(Startup, SecondStartGivesUpSilentlyAfterTwentyTries) {
  RecordingPlatform p;
  p.mutex = MutexOutcome::AlreadyExists;
  // The trailing blank matters: these arguments do not count as a background start, so the window
  // is searched for.
  EXPECT_EQ(run_tray_process(p, L"--background "), 0);
  EXPECT_EQ(p.count("find"), 20);
  // The last miss sleeps too, so giving up takes 20 * 50 ms, one second in all.
  EXPECT_EQ(p.count("sleep50"), 20);
  EXPECT_EQ(p.calls.back(), "close_mutex");
  EXPECT_EQ(p.count("com"), 0);
}

// The comparison ignores case, and a quiet second start leaves the running instance undisturbed.
TEST(Startup, BackgroundSecondStartDoesNotLookForTheWindow) {
  for (const wchar_t* args : {L"--background", L"--BACKGROUND"}) {
    RecordingPlatform p;
    p.mutex = MutexOutcome::AlreadyExists;
    // A search would succeed at once, so the missing "find" shows that none was made.
    p.found_on_try = 1;
    EXPECT_EQ(run_tray_process(p, args), 0);
    EXPECT_EQ(p.calls, (Calls{"mutex", "close_mutex"}));
  }
}

TEST(Startup, FailuresGiveExitCodeOneAndReleaseWhatWasTaken) {
  {
    RecordingPlatform p;
    p.mutex = MutexOutcome::Failed;
    EXPECT_EQ(run_tray_process(p, L""), 1);
    // Nothing was acquired, so there is no mutex to close.
    EXPECT_EQ(p.calls, (Calls{"mutex"}));
  }
  {
    RecordingPlatform p;
    p.com_ok = false;
    EXPECT_EQ(run_tray_process(p, L""), 1);
    // A failed COM initialization must not be paired with an uninitialize, hence no "uncom".
    EXPECT_EQ(p.calls, (Calls{"mutex", "com", "close_mutex"}));
  }
  {
    RecordingPlatform p;
    p.window_ok = false;
    EXPECT_EQ(run_tray_process(p, L""), 1);
    // The app exists by now, so the teardown is the full one and only the loop is left out.
    EXPECT_EQ(p.calls,
              (Calls{"mutex", "com", "controls", "app", "window", "uncom", "close_mutex", "restart?", "destroy"}));
  }
  {
    RecordingPlatform p;
    p.loop_result = 1;  // GetMessageW failed
    EXPECT_EQ(run_tray_process(p, L""), 1);
  }
}

TEST(Startup, PendingRestartDecidesTheExitCode) {
  RecordingPlatform p;
  p.restart = true;
  // Differs from the loop's 0, so the exit code shows which of the two was returned.
  p.relaunch_result = 5;
  EXPECT_EQ(run_tray_process(p, L""), 5);
  // The mutex is closed before the relaunch. Otherwise the new process could find it still held
  // and take itself for a second start.
  EXPECT_EQ(p.calls, (Calls{"mutex", "com", "controls", "app", "window", "loop", "uncom", "close_mutex", "restart?",
                            "relaunch", "destroy"}));
}

}  // namespace
}  // namespace tessaron::shell
