// The switch rules over an in-memory system: where the root is, what each switch reads, and
// what turning one on or off writes, starts and rolls back.

#include <gtest/gtest.h>

#include "tray/appearance/core/switches.h"
#include "tray/appearance/tests/fake_appearance_system.h"

namespace tessaron::appearance {
namespace {

using testing::FakeAppearanceSystem;

const std::wstring kLocal = L"C:\\Users\\u\\AppData\\Local";
const std::wstring kDefault = kLocal + L"\\Programs\\Tessaron-Appearance";
const std::wstring kLegacy = kLocal + L"\\Programs\\Windhawk-Taskbar-Preview";
const std::wstring kRecorded = L"D:\\Tools\\Appearance";

TEST(AppearanceRoot, FirstQualifyingCandidateInOrder) {
  struct Case {
    const char* what;
    std::vector<std::wstring> prepared;
    std::wstring recorded;
    std::wstring expected;
  };
  const Case cases[] = {
      {"nothing prepared", {}, L"", L""},
      {"default", {kDefault}, L"", kDefault},
      {"legacy", {kLegacy}, L"", kLegacy},
      {"default before legacy", {kLegacy, kDefault}, L"", kDefault},
      {"recorded first", {kDefault, kRecorded}, kRecorded, kRecorded},
      {"recorded but missing falls back", {kDefault}, kRecorded, kDefault},
  };
  for (const Case& c : cases) {
    FakeAppearanceSystem s;
    for (const auto& root : c.prepared) s.prepare_root(root);
    s.recorded_path = c.recorded;
    EXPECT_EQ(find_appearance_root(s), c.expected) << c.what;
  }
}

TEST(AppearanceRoot, EachMissingPieceDisqualifies) {
  FakeAppearanceSystem base;
  base.prepare_root(kRecorded);
  base.prepare_root(kDefault);
  base.recorded_path = kRecorded;
  {
    // A recorded Windhawk that is not ours (no profile marker) is passed over.
    FakeAppearanceSystem s = base;
    s.files.erase(kRecorded + L"\\AppData\\tessaron-profile.ini");
    EXPECT_EQ(find_appearance_root(s), kDefault);
  }
  {
    FakeAppearanceSystem s = base;
    s.files.erase(kRecorded + L"\\windhawk.exe");  // e.g. a directory of that name
    EXPECT_EQ(find_appearance_root(s), kDefault);
  }
  {
    FakeAppearanceSystem s = base;
    s.ini[kRecorded + L"\\windhawk.ini"][{L"Storage", L"Portable"}] = L"0";
    EXPECT_EQ(find_appearance_root(s), kDefault);
  }
  {
    FakeAppearanceSystem s = base;
    s.ini.erase(kRecorded + L"\\windhawk.ini");
    EXPECT_EQ(find_appearance_root(s), kDefault);
  }
  {
    FakeAppearanceSystem s = base;
    s.local.reset();
    EXPECT_EQ(find_appearance_root(s), L"");
  }
}

TEST(Switches, ModSwitchReadsItsIniAndDll) {
  FakeAppearanceSystem s;
  s.prepare_root(kDefault);
  EXPECT_EQ(read_switch(s, kDefault, 1), (SwitchState{true, false}));
  s.ini[mod_ini_path(kDefault, 2)][{L"Mod", L"Disabled"}] = L"0";
  EXPECT_EQ(read_switch(s, kDefault, 2), (SwitchState{true, true}));
  // A missing "Disabled" reads as off.
  s.ini[mod_ini_path(kDefault, 3)].erase({L"Mod", L"Disabled"});
  EXPECT_EQ(read_switch(s, kDefault, 3), (SwitchState{true, false}));
  // A DLL that is gone makes the switch unavailable, whatever the .ini says.
  s.files.erase(kDefault + L"\\AppData\\Engine\\Mods\\64\\windows-11-start-menu-styler_1_100001.dll");
  EXPECT_EQ(read_switch(s, kDefault, 2), (SwitchState{false, false}));
  s.ini[mod_ini_path(kDefault, 1)].erase({L"Mod", L"LibraryFileName"});
  EXPECT_EQ(read_switch(s, kDefault, 1), (SwitchState{false, false}));
  EXPECT_EQ(read_switch(s, L"", 3), (SwitchState{false, false}));
  EXPECT_FALSE(set_switch(s, L"", 3, true));
}

TEST(Autostart, QuotedCommandAndItsValue) {
  FakeAppearanceSystem s;
  EXPECT_EQ(autostart_command(s), L"\"C:\\Program Files\\Tessaron\\Tessaron.exe\" --background");
  EXPECT_EQ(read_switch(s, L"", 0), (SwitchState{true, false}));
  // Another copy of the executable is not this one's autostart.
  s.run = L"\"D:\\Old\\Tessaron.exe\" --background";
  EXPECT_EQ(read_switch(s, L"", 0), (SwitchState{true, false}));
  ASSERT_TRUE(set_switch(s, L"", 0, true));
  EXPECT_EQ(s.run, autostart_command(s));
  // The comparison ignores case, as paths do.
  s.run = L"\"c:\\program files\\tessaron\\TESSARON.EXE\" --BACKGROUND";
  EXPECT_EQ(read_switch(s, L"", 0), (SwitchState{true, true}));
  ASSERT_TRUE(set_switch(s, L"", 0, false));
  EXPECT_FALSE(s.run.has_value());
  EXPECT_TRUE(set_switch(s, L"", 0, false)) << "deleting a missing value succeeds";
  s.run_write_fails = true;
  EXPECT_FALSE(set_switch(s, L"", 0, true));
  s.exe.clear();  // the module path could not be read
  EXPECT_EQ(read_switch(s, L"", 0), (SwitchState{false, false}));
  EXPECT_FALSE(set_switch(s, L"", 0, true));
}

TEST(Switches, TransparentTaskbarForcesTheExtrasOnceAndBumpsTheChangeTime) {
  FakeAppearanceSystem s;
  s.prepare_root(kDefault);
  const std::wstring ini = mod_ini_path(kDefault, 1);
  s.now = 1'700'000'000;
  ASSERT_TRUE(set_switch(s, kDefault, 1, true));
  for (const ForcedSetting& f : taskbar_extras()) EXPECT_EQ(s.value(ini, L"Settings", f.key), f.value);
  EXPECT_EQ(s.value(ini, L"Mod", L"SettingsChangeTime"), L"1700000000");
  EXPECT_EQ(s.value(ini, L"Mod", L"Disabled"), L"0");
  // The extras go in before the mod is enabled, so Windhawk never runs it half-styled.
  ASSERT_EQ(s.writes.size(), taskbar_extras().size() + 2);
  EXPECT_EQ(s.writes.back(), L"Disabled=0");
  ASSERT_EQ(s.started.size(), 1u);
  EXPECT_EQ(s.started[0], kDefault + L"\\windhawk.exe -tray-only in " + kDefault);

  // Off and on again with the extras in place: only "Disabled" is written.
  ASSERT_TRUE(set_switch(s, kDefault, 1, false));
  s.writes.clear();
  s.now += 100;
  ASSERT_TRUE(set_switch(s, kDefault, 1, true));
  EXPECT_EQ(s.writes, std::vector<std::wstring>{L"Disabled=0"});
  EXPECT_EQ(s.value(ini, L"Mod", L"SettingsChangeTime"), L"1700000000");
  EXPECT_EQ(s.started.size(), 1u) << "Windhawk runs already";
}

TEST(Switches, ChangeTimeMovesByOneWhenTheClockIsBehind) {
  FakeAppearanceSystem s;
  s.prepare_root(kDefault);
  const std::wstring ini = mod_ini_path(kDefault, 1);
  s.ini[ini][{L"Mod", L"SettingsChangeTime"}] = L"1800000000";
  s.now = 1'700'000'000;
  ASSERT_TRUE(ensure_taskbar_extras(s, ini));
  EXPECT_EQ(s.value(ini, L"Mod", L"SettingsChangeTime"), L"1800000001");
  // One setting changed by hand gets it back, with another bump.
  s.ini[ini][{L"Settings", L"controlStyles[4].styles[7]"}] = L"Background@PointerOver=Red";
  ASSERT_TRUE(ensure_taskbar_extras(s, ini));
  EXPECT_EQ(s.value(ini, L"Mod", L"SettingsChangeTime"), L"1800000002");
  EXPECT_EQ(s.value(ini, L"Settings", L"controlStyles[4].styles[7]"), L"Background@PointerOver=#407F7F7F");
}

TEST(Switches, FailedExtrasLeaveTheModAlone) {
  FakeAppearanceSystem s;
  s.prepare_root(kDefault);
  s.failing_writes.insert(L"controlStyles[3].target");
  EXPECT_FALSE(set_switch(s, kDefault, 1, true));
  EXPECT_EQ(s.value(mod_ini_path(kDefault, 1), L"Mod", L"Disabled"), L"1");
  EXPECT_TRUE(s.started.empty());
}

TEST(Switches, ModIsDisabledAgainWhenWindhawkCannotStart) {
  FakeAppearanceSystem s;
  s.prepare_root(kDefault);
  s.start_fails = true;
  EXPECT_FALSE(set_switch(s, kDefault, 3, true));
  EXPECT_EQ(read_switch(s, kDefault, 3), (SwitchState{true, false}));
  // Another mod already on: the rollback restores its previous "on", not "off".
  s.ini[mod_ini_path(kDefault, 2)][{L"Mod", L"Disabled"}] = L"0";
  EXPECT_FALSE(set_switch(s, kDefault, 2, true));
  EXPECT_EQ(read_switch(s, kDefault, 2), (SwitchState{true, true}));
  // Turning off needs no Windhawk.
  EXPECT_TRUE(set_switch(s, kDefault, 2, false));
  EXPECT_EQ(read_switch(s, kDefault, 2), (SwitchState{true, false}));
  s.failing_writes.insert(L"Disabled");
  EXPECT_FALSE(set_switch(s, kDefault, 2, true));
}

TEST(Windhawk, StartedFromTheRootOnlyWhenAModNeedsIt) {
  FakeAppearanceSystem s;
  s.prepare_root(kDefault);
  EXPECT_FALSE(ensure_windhawk_running(s, L""));
  EXPECT_TRUE(ensure_windhawk_running(s, kDefault));
  EXPECT_TRUE(s.started.empty()) << "no mod is on";

  s.ini[mod_ini_path(kDefault, 3)][{L"Mod", L"Disabled"}] = L"0";
  // A Windhawk of another folder does not count.
  s.processes = {L"C:\\Program Files\\Windhawk\\windhawk.exe"};
  EXPECT_FALSE(is_windhawk_running(s, windhawk_path(kDefault)));
  EXPECT_TRUE(ensure_windhawk_running(s, kDefault));
  ASSERT_EQ(s.started.size(), 1u);
  EXPECT_TRUE(ensure_windhawk_running(s, kDefault));
  EXPECT_EQ(s.started.size(), 1u);
  s.processes = {L"c:\\users\\u\\appdata\\local\\programs\\tessaron-appearance\\WINDHAWK.EXE"};
  EXPECT_TRUE(is_windhawk_running(s, windhawk_path(kDefault)));
}

TEST(Windhawk, SettingsPageMakesItRunWhileAModSwitchIsOn) {
  struct Case {
    const char* what;
    int mod_on;  // switch index 1-3 that is on, 0 for none
    bool running, start_fails, no_root;
    bool ok;
    std::size_t starts;
  } cases[] = {
      {"no mod on: nothing to run", 0, false, false, false, true, 0},
      {"no appearance at all", 0, false, false, true, true, 0},
      {"taskbar on, Windhawk gone: started", 1, false, false, false, true, 1},
      {"Start menu on, Windhawk gone: started", 2, false, false, false, true, 1},
      {"tray on, already running: left alone", 3, true, false, false, true, 0},
      {"tray on, Windhawk does not start", 3, false, true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAppearanceSystem s;
    if (!c.no_root) s.prepare_root(kDefault);
    if (c.mod_on) s.ini[mod_ini_path(kDefault, c.mod_on)][{L"Mod", L"Disabled"}] = L"0";
    if (c.running) s.processes = {windhawk_path(kDefault)};
    s.start_fails = c.start_fails;
    const std::wstring root = find_appearance_root(s);
    EXPECT_EQ(windhawk_for_settings_page(s, root), c.ok);
    EXPECT_EQ(s.started.size(), c.starts);
    if (c.starts) {
      EXPECT_EQ(s.started[0], windhawk_path(kDefault) + L" -tray-only in " + kDefault);
    }
    // The switches read as before: opening the page turns nothing on or off.
    if (c.mod_on) {
      EXPECT_TRUE(read_switch(s, root, c.mod_on).on);
    }
  }
}

TEST(Windhawk, ClickThroughAtStartFollowsTheTaskbarSwitchOnlyWithWindhawk) {
  FakeAppearanceSystem s;
  EXPECT_FALSE(click_through_at_start(s)) << "no appearance";
  s.prepare_root(kDefault);
  EXPECT_FALSE(click_through_at_start(s)) << "switch off";
  s.ini[mod_ini_path(kDefault, 1)][{L"Mod", L"Disabled"}] = L"0";
  s.start_fails = true;
  EXPECT_FALSE(click_through_at_start(s)) << "Windhawk does not start";
  s.start_fails = false;
  EXPECT_TRUE(click_through_at_start(s));
  EXPECT_EQ(s.started.size(), 1u);
  // The extras were made sure of on the way, since the taskbar mod is on.
  EXPECT_EQ(s.value(mod_ini_path(kDefault, 1), L"Settings", L"clickThroughTaskbar"), L"0");
}

}  // namespace
}  // namespace tessaron::appearance
