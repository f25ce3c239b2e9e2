// The switches with the real system under Wine, in a prepared root with a stand-in
// windhawk.exe: the Run value as a real second start sees it, .ini edits that keep UTF-16 LE,
// the extras written once, the change-time bump, and Windhawk started once and only from
// the root.
//
// The program is also its own "tray executable" for the Run value: started with
// TESSARON_SWITCH_ROLE=autostart it switches autostart on with its own path; started with
// TESSARON_SWITCH_ROLE=echo it writes the arguments its command line carries.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tray/appearance/core/switches.h"
#include "tray/appearance/tests/wine_test_support.h"
#include "tray/appearance/win/appearance_system_win.h"
#include "tray/shell/core/command_line.h"
#include "tray/shell/win/unique_handle.h"

namespace tessaron::appearance {

// Gives an empty string for a variable that is unset and also for one that does not fit: in that
// case the call returns the size needed, which is at least MAX_PATH. It stands outside the unnamed
// namespace so that main() can name it.
inline std::wstring env(const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

namespace {

using namespace testing;

// The .ini text as the setup script writes it: UTF-16 LE with a byte order mark, CR LF.
std::string utf16_file(const std::wstring& text) {
  // On little-endian Windows this character is stored as the bytes FF FE, the mark that ini_text()
  // looks for.
  std::wstring all = L"\xFEFF" + text;
  // The length is passed explicitly because UTF-16 text is full of zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(all.data()), all.size() * sizeof(wchar_t));
}

// Gives -1 when the process does not start. After a timeout the exit code reads as 259, still
// active, so a caller that expects 0 fails in both cases. The command line is taken by value
// because CreateProcessW may write into the buffer.
int run_and_wait(std::wstring command_line) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // With no application name, Windows takes the program from the command line itself, so the
  // quotes around a path with spaces matter. The null environment hands down this process's
  // variables, including the role.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  const UniqueHandle process(pi.hProcess);
  WaitForSingleObject(process.get(), 60000);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

// Ends the stand-in Windhawks this test started (they would stay a minute otherwise).
void end_standins(const std::wstring& under) {
  Win32AppearanceSystem system;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!system.equal_ignoring_case(entry.szExeFile, L"windhawk.exe")) continue;
    const UniqueHandle p(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    // The process may have ended since the snapshot, or may not be open to this user.
    if (!p) continue;
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // Only images whose path begins with the test's own directory are ended. A Windhawk installed
    // elsewhere on the machine keeps running.
    if (QueryFullProcessImageNameW(p.get(), 0, image, &size) && std::wstring(image).rfind(under, 0) == 0) {
      TerminateProcess(p.get(), 0);
      // TerminateProcess returns before the process is gone, and a running image cannot be
      // deleted, which would get in the way of clearing the directory.
      WaitForSingleObject(p.get(), 5000);
    }
  }
}

// Each test gets a root on disk that qualifies: the executable, a portable windhawk.ini, the
// profile marker and three mods that are present but off. The recorded path in the registry points
// to it. Registry values and started processes outlive a test, so the teardown has to remove both.
class SwitchesWine : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fresh_directory(L"tessaron-switches");
    // The space in the name makes the tests cover quoting as well.
    root_ = base_ + L"\\Appearance Root";
    log_ = base_ + L"\\windhawk.log";
    SetEnvironmentVariableW(L"TESSARON_WINDHAWK_LOG", log_.c_str());
    const std::wstring mods = root_ + L"\\AppData\\Engine\\Mods";
    // Parents come before children, since each call creates one level.
    for (const std::wstring& d : {root_, root_ + L"\\AppData", root_ + L"\\AppData\\Engine", mods, mods + L"\\64"}) {
      CreateDirectoryW(d.c_str(), nullptr);
    }
    ASSERT_TRUE(CopyFileW((module_directory() + L"\\appearance_windhawk_standin.exe").c_str(),
                          windhawk_path(root_).c_str(), FALSE));
    write_file_bytes(root_ + L"\\windhawk.ini", utf16_file(L"[Storage]\r\nPortable=1\r\n"));
    write_file_bytes(root_ + L"\\AppData\\tessaron-profile.ini", utf16_file(L"[Tessaron]"));
    // Switches 1 to 3 are the mods and 0 is autostart, hence the shift by one into kModIds.
    for (int i = 1; i <= 3; ++i) {
      const std::wstring dll = std::wstring(kModIds[i - 1]) + L"_1.0_100001.dll";
      write_file_bytes(mods + L"\\64\\" + dll, "MZ");
      // The old change time lets a bump be seen, and the "theme" line is there to show that other
      // settings survive an edit.
      write_file_bytes(mod_ini_path(root_, i),
                       utf16_file(L"[Mod]\r\nLibraryFileName=" + dll +
                                  L"\r\nDisabled=1\r\nSettingsChangeTime=1700000000\r\n\r\n[Settings]\r\ntheme=\r\n"));
    }
    // The size is in bytes and includes the terminating zero, as REG_SZ expects: a path of 10
    // characters gives 22.
    RegSetKeyValueW(HKEY_CURRENT_USER, kTessaronKeyPath, kAppearancePathValue, REG_SZ, root_.c_str(),
                    static_cast<DWORD>((root_.size() + 1) * sizeof(wchar_t)));
  }
  void TearDown() override {
    end_standins(base_);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kTessaronKeyPath, kAppearancePathValue);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName);
  }

  // Reads the raw bytes and not the .ini functions, which would hide a change of encoding. A file
  // without the mark gives a text that no expected line matches.
  std::wstring ini_text(int index) {
    const std::string bytes = read_file_bytes(mod_ini_path(root_, index));
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return L"<not UTF-16 LE with BOM>";
    return utf16_of(bytes.substr(2));
  }

  // One entry for each line of the log. "a\nb\n" gives two entries and no empty third, because the
  // loop stops once it is past the last line break; a last line without one still counts.
  std::vector<std::wstring> windhawk_starts() {
    std::vector<std::wstring> out;
    const std::wstring text = utf16_of(read_file_bytes(log_));
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find(L'\n', at);
      out.push_back(text.substr(at, end - at));
      at = end == std::wstring::npos ? text.size() : end + 1;
    }
    return out;
  }

  // Looks up to 200 times, 25 ms apart, so about 5 seconds. The final test is for equality, so one
  // start too many fails as well.
  bool wait_for_starts(std::size_t count) {
    for (int i = 0; i < 200 && windhawk_starts().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return windhawk_starts().size() == count;
  }

  Win32AppearanceSystem system_;
  std::wstring base_, root_, log_;
};

std::size_t count_of(const std::wstring& text, const std::wstring& what) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (auto at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(SwitchesWine, RootIsFoundOnlyWithItsProfileMarker) {
  EXPECT_EQ(find_appearance_root(system_), root_);
  // The registry still records this root and everything else is in place, so the marker alone
  // makes the difference.
  DeleteFileW((root_ + L"\\AppData\\tessaron-profile.ini").c_str());
  EXPECT_EQ(find_appearance_root(system_), L"");
}

TEST_F(SwitchesWine, TransparentTaskbarEditsKeepUtf16AndWriteTheExtrasOnce) {
  ASSERT_EQ(read_switch(system_, root_, 1), (SwitchState{true, false}));
  ASSERT_TRUE(set_switch(system_, root_, 1, true));
  std::wstring text = ini_text(1);
  // The line break in the pattern pins down the end of the value and shows that CR LF was kept. A
  // count of one also rules out a second copy of the key.
  EXPECT_EQ(count_of(text, L"Disabled=0\r\n"), 1u) << std::string(text.begin(), text.end());
  for (const ForcedSetting& f : taskbar_extras()) {
    EXPECT_EQ(count_of(text, std::wstring(f.key) + L"=" + std::wstring(f.value) + L"\r\n"), 1u);
  }
  EXPECT_EQ(count_of(text, L"theme=\r\n"), 1u) << "other settings survive";
  const std::int64_t bumped = system_.ini_int(mod_ini_path(root_, 1), L"Mod", L"SettingsChangeTime", 0);
  // The prepared time lies behind the clock, so the bump takes the clock's value. The minute
  // allows for time passing between the write and this check.
  EXPECT_GE(bumped, system_.unix_time_now() - 60);

  ASSERT_TRUE(set_switch(system_, root_, 1, false));
  EXPECT_EQ(read_switch(system_, root_, 1), (SwitchState{true, false}));
  ASSERT_TRUE(set_switch(system_, root_, 1, true));
  text = ini_text(1);
  EXPECT_EQ(count_of(text, L"clickThroughTaskbar=0\r\n"), 1u);
  // Holds even when both switches fall within the same second, because a bump moves the time by at
  // least one.
  EXPECT_EQ(system_.ini_int(mod_ini_path(root_, 1), L"Mod", L"SettingsChangeTime", 0), bumped)
      << "extras in place: no reload asked for";
}

TEST_F(SwitchesWine, ChangeTimeAheadOfTheClockIsBumpedByExactlyOne) {
  const std::wstring ini = mod_ini_path(root_, 1);
  // A time in 2033, ahead of a present-day clock. Taking the clock's value would move it
  // backwards, so the expected result is the old value plus one.
  ASSERT_TRUE(system_.ini_write(ini, L"Mod", L"SettingsChangeTime", L"2000000000"));
  ASSERT_TRUE(ensure_taskbar_extras(system_, ini));
  EXPECT_EQ(system_.ini_int(ini, L"Mod", L"SettingsChangeTime", 0), 2000000001);
  EXPECT_NE(ini_text(1), L"<not UTF-16 LE with BOM>");
}

TEST_F(SwitchesWine, WindhawkStartsOnceFromTheRootAndAnotherFolderDoesNotCount) {
  // A Windhawk of some other folder runs already.
  const std::wstring other = base_ + L"\\Other";
  CreateDirectoryW(other.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(windhawk_path(root_).c_str(), (other + L"\\windhawk.exe").c_str(), FALSE));
  // Started directly and not through a switch, so nothing in the prepared root is touched.
  ASSERT_TRUE(system_.start_hidden(other + L"\\windhawk.exe", L"", other));
  ASSERT_TRUE(wait_for_starts(1));
  // Both executables have the same file name, so these two checks pass only if the full path is
  // compared.
  EXPECT_TRUE(is_windhawk_running(system_, other + L"\\windhawk.exe"));
  EXPECT_FALSE(is_windhawk_running(system_, windhawk_path(root_)));

  EXPECT_TRUE(ensure_windhawk_running(system_, root_));
  EXPECT_TRUE(wait_for_starts(1)) << "no mod on: Windhawk is not needed";

  ASSERT_TRUE(set_switch(system_, root_, 3, true));
  ASSERT_TRUE(wait_for_starts(2));
  // The first line belongs to the Windhawk of the other folder, so the second is the one started
  // by the switch. It carries the arguments and the working directory, separated by a bar.
  const std::wstring start = windhawk_starts()[1];
  EXPECT_NE(start.find(L"-tray-only|" + root_), std::wstring::npos) << std::string(start.begin(), start.end());
  EXPECT_TRUE(is_windhawk_running(system_, windhawk_path(root_)));
  ASSERT_TRUE(set_switch(system_, root_, 2, true));
  EXPECT_TRUE(ensure_windhawk_running(system_, root_));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(windhawk_starts().size(), 2u) << "started once";
}

TEST_F(SwitchesWine, ModIsRolledBackWhenWindhawkCannotStart) {
  // A damaged windhawk.exe does not start.
  ASSERT_TRUE(write_file_bytes(windhawk_path(root_), "not a program"));
  EXPECT_FALSE(set_switch(system_, root_, 2, true));
  // The default of 7 is neither on nor off, so a result of 1 must have been read from the file and
  // a lost key would show.
  EXPECT_EQ(system_.ini_int(mod_ini_path(root_, 2), L"Mod", L"Disabled", 7), 1);
  EXPECT_EQ(read_switch(system_, root_, 2), (SwitchState{true, false}));
  EXPECT_TRUE(windhawk_starts().empty());
}

TEST_F(SwitchesWine, RunValueStartsThisExecutableInTheBackgroundAsASecondStartSeesIt) {
  // Another copy of this program, in a folder with spaces, switches autostart on.
  const std::wstring copy_dir = base_ + L"\\Tessaron Copy";
  CreateDirectoryW(copy_dir.c_str(), nullptr);
  const std::wstring copy = copy_dir + L"\\switch test copy.exe";
  // The test program copies itself: started with a role, it acts as the tray executable and runs
  // no tests.
  ASSERT_TRUE(CopyFileW(system_.module_path().c_str(), copy.c_str(), FALSE));
  SetEnvironmentVariableW(L"TESSARON_SWITCH_ROLE", L"autostart");
  EXPECT_EQ(run_and_wait(L"\"" + copy + L"\""), 0);
  const auto value = system_.run_value();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, L"\"" + copy + L"\" --background");
  // The value names the copy's path, so the switch of the program running here reads as off.
  EXPECT_EQ(read_switch(system_, L"", 0), (SwitchState{true, false})) << "another copy's autostart";

  // The logon starts exactly that command line; the program sees "--background".
  const std::wstring echo = base_ + L"\\arguments.txt";
  SetEnvironmentVariableW(L"TESSARON_SWITCH_ROLE", L"echo");
  SetEnvironmentVariableW(L"TESSARON_SWITCH_ECHO", echo.c_str());
  // The stored value is run unchanged as a command line, so wrong quoting around the spaces would
  // already fail here.
  EXPECT_EQ(run_and_wait(*value), 0);
  EXPECT_EQ(utf16_of(read_file_bytes(echo)), L"--background");
  EXPECT_TRUE(shell::is_background_command(utf16_of(read_file_bytes(echo))));
  // Without this, a later start of this program would still act out the role.
  SetEnvironmentVariableW(L"TESSARON_SWITCH_ROLE", nullptr);

  // Replaces the copy's command, since both use the same value name.
  ASSERT_TRUE(set_switch(system_, L"", 0, true));
  EXPECT_EQ(system_.run_value(), autostart_command(system_));
  EXPECT_EQ(read_switch(system_, L"", 0), (SwitchState{true, true}));
  ASSERT_TRUE(set_switch(system_, L"", 0, false));
  EXPECT_FALSE(system_.run_value().has_value());
  EXPECT_TRUE(set_switch(system_, L"", 0, false));
}

}  // namespace
}  // namespace tessaron::appearance

// The roles are handled before GoogleTest starts, so a helper process runs no tests and its exit
// code, 0 or 1, tells the parent how it went.
int main(int argc, char** argv) {
  using tessaron::appearance::Win32AppearanceSystem;
  using tessaron::appearance::kAutostart;
  using tessaron::appearance::env;
  const std::wstring role = env(L"TESSARON_SWITCH_ROLE");
  if (role == L"autostart") {
    Win32AppearanceSystem system;
    // The root stays empty because autostart depends only on the path of the executable.
    return set_switch(system, L"", kAutostart, true) ? 0 : 1;
  }
  if (role == L"echo") {
    // Taken from the raw command line, because argv is already split and narrow.
    const std::wstring args(tessaron::shell::arguments_of(GetCommandLineW()));
    // Two bytes for each UTF-16 unit and no byte order mark; the test decodes the file from its
    // first byte.
    return tessaron::appearance::testing::write_file_bytes(env(L"TESSARON_SWITCH_ECHO"),
                                     std::string(reinterpret_cast<const char*>(args.data()), args.size() * 2))
               ? 0
               : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
