// The runner with the real system under Wine, against a stand-in PowerShell placed where
// Windows keeps the real one: the command line it gets, the script file, cancellation,
// every ending's message, the cleanup, and the switches a successful run makes available.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tray/appearance/core/appearance_texts.h"
#include "tray/appearance/core/setup_runner.h"
#include "tray/appearance/core/switches.h"
#include "tray/appearance/tests/wine_test_support.h"
#include "tray/appearance/win/appearance_system_win.h"
#include "tray/appearance/win/setup_runner_win.h"

namespace tessaron::appearance {
namespace {

using namespace testing;

// The buffer starts zeroed, so a failed call gives an empty string.
std::wstring system_directory() {
  wchar_t buffer[MAX_PATH] = {};
  GetSystemDirectoryW(buffer, MAX_PATH);
  return buffer;
}

class SetupRunnerWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring dir = system_directory() + L"\\WindowsPowerShell";
    // The results are ignored because the directories may exist already. The parent comes first,
    // since CreateDirectoryW makes only one level.
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + L"\\v1.0").c_str(), nullptr);
    powershell_ = dir + L"\\v1.0\\powershell.exe";
    saved_ = powershell_ + L".tessaron-saved";
    if (exists(powershell_) && !exists(saved_)) MoveFileW(powershell_.c_str(), saved_.c_str());
    ASSERT_TRUE(CopyFileW((module_directory() + L"\\appearance_powershell_standin.exe").c_str(), powershell_.c_str(), FALSE));
  }
  static void TearDownTestSuite() {
    DeleteFileW(powershell_.c_str());
    if (exists(saved_)) MoveFileW(saved_.c_str(), powershell_.c_str());
  }
  void SetUp() override {
    log_ = fresh_directory(L"tessaron-runner-log") + L"\\standin";
    SetEnvironmentVariableW(L"TESSARON_STANDIN_LOG", log_.c_str());
    SetEnvironmentVariableW(L"TESSARON_STANDIN_ROOT", nullptr);
  }
  // Otherwise a root recorded by a successful run would be found by the following test.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kTessaronKeyPath, kAppearancePathValue); }

  static bool poll_until_done(AppearanceRunner& runner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (runner.poll_setup()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Static because the suite setup fills them in before any fixture object exists.
  static inline std::wstring powershell_;
  static inline std::wstring saved_;
  std::wstring log_;
  Win32RunnerPlatform platform_;
};

TEST_F(SetupRunnerWine, SuccessfulRunMakesTheSwitchesAvailableAndLeavesNoWorkDirectory) {
  const std::wstring root = fresh_directory(L"tessaron-runner-root") + L"\\Appearance Root";
  SetEnvironmentVariableW(L"TESSARON_STANDIN_MODE", L"exit0");
  SetEnvironmentVariableW(L"TESSARON_STANDIN_ROOT", root.c_str());
  Win32AppearanceSystem system;
  EXPECT_EQ(find_appearance_root(system), L"") << "nothing installed yet";

  AppearanceRunner runner(platform_);
  ASSERT_TRUE(runner.start_setup());
  // Copied now, because the runner clears work_dir() once the run has ended and been cleaned up.
  const std::wstring work = runner.work_dir();
  EXPECT_EQ(runner.setup_message(), kSetupStartedText);
  ASSERT_TRUE(poll_until_done(runner));
  EXPECT_EQ(runner.setup_message(), kSetupDoneText);
  EXPECT_FALSE(exists(work));

  // What the stand-in saw: the exact command line, the system directory, and the script
  // with a UTF-8 byte order mark before the resource's bytes.
  const std::wstring script = work + L"\\prepare.ps1";
  EXPECT_EQ(utf16_of(read_file_bytes(log_ + L".cmd")),
            L"\"" + powershell_ + L"\" -NoLogo -NoProfile -NonInteractive -ExecutionPolicy RemoteSigned -File \"" +
                script + L"\"");
  EXPECT_EQ(utf16_of(read_file_bytes(log_ + L".cwd")), system_directory());
  const auto resource = platform_.setup_script();
  ASSERT_TRUE(resource.has_value());
  EXPECT_EQ(read_file_bytes(log_ + L".script"), "\xEF\xBB\xBF" + std::string(*resource));
  // 29 is the length of the expected text, including the space at its end.
  EXPECT_EQ(resource->substr(0, 29), "# Tessaron appearance setup: ");

  ASSERT_EQ(find_appearance_root(system), root);
  for (int i = 1; i <= 3; ++i) {
    // Available but off: a finished setup does not turn any mod on. The extra parentheses keep the
    // macro from splitting the braces at the comma.
    EXPECT_EQ(read_switch(system, root, i), (SwitchState{true, false})) << i;
  }
}

TEST_F(SetupRunnerWine, CancelEndsTheRunWithItsMessage) {
  SetEnvironmentVariableW(L"TESSARON_STANDIN_MODE", L"wait-cancel");
  AppearanceRunner runner(platform_);
  ASSERT_TRUE(runner.start_setup());
  const std::wstring work = runner.work_dir();
  EXPECT_FALSE(runner.poll_setup());
  EXPECT_FALSE(runner.start_setup()) << "a second press while running does not start again";
  runner.cancel_setup();
  EXPECT_EQ(runner.setup_message(), kSetupCancellingText);
  // Has to be checked before polling, because the poll that sees the end removes the whole
  // directory.
  EXPECT_TRUE(exists(work + L"\\cancel"));
  ASSERT_TRUE(poll_until_done(runner));
  EXPECT_EQ(runner.setup_message(), kSetupCancelledText);
  EXPECT_FALSE(exists(work));
}

TEST_F(SetupRunnerWine, FailureShowsItsTextByTheScriptsWordsAndDeletesErrorText) {
  // A failed download keeps the text about GitHub; a build that cannot verify its downloads
  // (the script's "Setup not configured: ") says so instead.
  const std::pair<const wchar_t*, std::wstring_view> cases[] = {{L"exit1", kSetupFailedText},
                                                                {L"unconfigured", kSetupUnavailableText}};
  for (const auto& [mode, message] : cases) {
    // Made a string view so that the characters are compared and not two pointers.
    SCOPED_TRACE(mode == std::wstring_view(L"exit1") ? "a failed download" : "a build without digests");
    SetEnvironmentVariableW(L"TESSARON_STANDIN_MODE", mode);
    AppearanceRunner runner(platform_);
    ASSERT_TRUE(runner.start_setup());
    const std::wstring work = runner.work_dir();
    ASSERT_TRUE(poll_until_done(runner));
    EXPECT_EQ(runner.setup_message(), message);
    EXPECT_FALSE(exists(work + L"\\error.txt"));
    EXPECT_FALSE(exists(work));
  }
}

TEST_F(SetupRunnerWine, ShutdownStopsARunningScriptAndCleansUp) {
  SetEnvironmentVariableW(L"TESSARON_STANDIN_MODE", L"wait-cancel");
  AppearanceRunner runner(platform_);
  ASSERT_TRUE(runner.start_setup());
  const std::wstring work = runner.work_dir();
  // Let the stand-in get going before it is told to stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!exists(work + L"\\0123456789abcdef0123456789abcdef") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  runner.shutdown_setup();
  EXPECT_FALSE(runner.is_running());
  // No poll takes place here, so the directory can only be gone if the shutdown itself saw the
  // script end within its wait.
  EXPECT_FALSE(exists(work));
}

TEST_F(SetupRunnerWine, MissingPowerShellFailsTheStart) {
  ASSERT_TRUE(MoveFileW(powershell_.c_str(), (powershell_ + L".away").c_str()));
  AppearanceRunner runner(platform_);
  EXPECT_FALSE(runner.start_setup());
  EXPECT_FALSE(runner.is_running());
  // A failed start can leave its directory behind. The path is taken before the cleanup, which may
  // clear it.
  const std::wstring work = runner.work_dir();
  runner.clean_work_dir();
  EXPECT_FALSE(exists(work));
  ASSERT_TRUE(MoveFileW((powershell_ + L".away").c_str(), powershell_.c_str()));
}

}  // namespace
}  // namespace tessaron::appearance
