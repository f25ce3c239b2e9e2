/*
 * Checks the rules that turn a flat list of audio sessions into the rows a user sees. The first
 * tests take one session at a time and pin its name, icon candidates and visibility. The grouping
 * tests then pass whole lists through group_sessions and check membership, the leading session and
 * row order. Inputs are built in memory, so no audio device is involved, and list positions matter
 * because later lines adjust sessions by index.
 */
#include <gtest/gtest.h>

#include "tray/devices/core/sessions.h"
#include "tray/devices/tests/session_fixtures.h"

namespace tessaron::devices {
namespace {

// Gives each process its own image path, so pid 7 gets app7.exe and sessions of different
// processes don't share a file.
SessionInfo session(const wchar_t* key, std::uint32_t pid, SessionState state, std::uint64_t start = 0) {
  SessionInfo s = running_session(key, pid, state, start);
  s.image_path = L"C:\\Program Files\\App\\app" + std::to_wstring(pid) + L".exe";
  return s;
}

// Reduces rows to their group ids, so one comparison checks row count, order and grouping key
// together.
std::vector<std::wstring> groups(const std::vector<SessionRow>& rows) {
  std::vector<std::wstring> out;
  for (const SessionRow& r : rows) out.push_back(r.group);
  return out;
}

TEST(SessionNames, FallBackFromDisplayNameToDescriptionToFileName) {
  struct Case {
    const wchar_t* display;
    const wchar_t* description;
    const wchar_t* image;
    bool system;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"Музыка", L"Media Player", L"C:\\a\\player.exe", false, L"Музыка"},
      {L"", L"Media Player", L"C:\\a\\player.exe", false, L"Media Player"},
      {L"", L"", L"C:\\a\\player.exe", false, L"player"},
      {L"", L"", L"C:\\a\\PLAYER.EXE", false, L"PLAYER"},     // the suffix in any case
      {L"", L"", L"C:\\a\\player.exe.bak", false, L"player.exe.bak"},
      {L"", L"", L"C:\\a\\tool", false, L"tool"},            // no suffix to take away
      {L"", L"", L"C:/unix/style/game.exe", false, L"game"},
      {L"", L"", L".exe", false, L".exe"},                   // nothing would be left
      {L"", L"", L"", false, L"PID 42"},                     // the process told nothing
      {L"Chrome", L"Google Chrome", L"C:\\c.exe", true, L"Системные звуки"},
  };
  for (const Case& c : cases) {
    SessionInfo s;
    // The pid shows up only in the last fallback, where display name, description and image path
    // are all empty and the name becomes "PID 42".
    s.process_id = 42;
    s.display_name = c.display;
    s.file_description = c.description;
    s.image_path = c.image;
    // The flag outranks the texts: the last case fills all three and still expects the system
    // sounds name.
    s.system_sounds = c.system;
    EXPECT_EQ(session_name(s), c.expected) << c.display << "|" << c.description << "|" << c.image;
  }
}

TEST(SessionIcons, SessionPathFirstThenImageThenNone) {
  SessionInfo s;
  EXPECT_TRUE(session_icon_paths(s).empty());  // the generic glyph
  s.image_path = L"C:\\a\\app.exe";
  EXPECT_EQ(session_icon_paths(s), std::vector<std::wstring>{L"C:\\a\\app.exe"});
  s.icon_path = L"%windir%\\system32\\mmres.dll,-3030";
  // The icon path comes back unexpanded, with its variable and resource suffix intact, and the
  // image stays second as a fallback.
  EXPECT_EQ(session_icon_paths(s), (std::vector<std::wstring>{L"%windir%\\system32\\mmres.dll,-3030", L"C:\\a\\app.exe"}));
  s.icon_path = s.image_path;  // tried once
  EXPECT_EQ(session_icon_paths(s).size(), 1u);
}

TEST(SessionShown, ActiveAndRunningInactiveButNeverExpired) {
  struct Case {
    SessionState state;
    bool running;
    bool shown;
  };
  const Case cases[] = {{SessionState::Active, true, true},    {SessionState::Active, false, true},
                        {SessionState::Inactive, true, true},  {SessionState::Inactive, false, false},
                        {SessionState::Expired, true, false},  {SessionState::Expired, false, false}};
  for (const Case& c : cases) {
    SessionInfo s;
    s.state = c.state;
    s.process_running = c.running;
    // The running flag decides only for inactive sessions; active ones show and expired ones stay
    // hidden whatever it says.
    EXPECT_EQ(session_shown(s), c.shown) << static_cast<int>(c.state) << c.running;
  }
}

TEST(SessionGrouping, OneRowPerProcessLedByItsFirstActiveSession) {
  std::vector<SessionInfo> read = {session(L"a1", 7, SessionState::Inactive, 100),
                                   session(L"b1", 9, SessionState::Active, 50),
                                   session(L"a2", 7, SessionState::Active, 100),
                                   session(L"a3", 7, SessionState::Expired, 100),
                                   session(L"a4", 7, SessionState::Inactive, 100)};
  // The two volumes differ to reveal which session supplies the row: a1 was read first and would
  // give 20, but a2 is active and gives 80.
  read[0].volume = 0.2f;
  read[2].volume = 0.8f;
  read[2].muted = true;
  read[4].display_name = L"Вызов";
  const auto rows = group_sessions(read);
  // Has to stop the test on failure, because the checks below index rows[0].
  ASSERT_EQ(rows.size(), 2u);
  // Both are active; the later process comes first.
  EXPECT_EQ(groups(rows), (std::vector<std::wstring>{L"pid:7", L"pid:9"}));
  // The leader moves to the front and the others keep their reading order, so a2 precedes a1 and
  // a4.
  EXPECT_EQ(rows[0].keys, (std::vector<std::wstring>{L"a2", L"a1", L"a4"}));  // expired a3 left out
  EXPECT_EQ(rows[0].volumePercent, 80);  // the leading member's values
  EXPECT_TRUE(rows[0].muted);
  EXPECT_EQ(rows[0].name, L"Вызов");  // any member's display name names the process
  EXPECT_TRUE(rows[0].active);
}

TEST(SessionGrouping, ActiveFirstThenLatestStartAndSystemSoundsLast) {
  std::vector<SessionInfo> read = {session(L"old-active", 1, SessionState::Active, 10),
                                   session(L"new-idle", 2, SessionState::Inactive, 900),
                                   session(L"new-active", 3, SessionState::Active, 500),
                                   session(L"old-idle", 4, SessionState::Inactive, 20),
                                   session(L"gone", 5, SessionState::Inactive, 999),
                                   session(L"sys-a", 6, SessionState::Active, 1000),
                                   session(L"sys-b", 8, SessionState::Inactive, 1)};
  // Its start of 999 would put it first among the inactive rows; a stopped process removes it
  // instead.
  read[4].process_running = false;
  // This session is active with the latest start, 1000, yet its row must still come last.
  read[5].system_sounds = true;
  read[6].system_sounds = true;
  const auto rows = group_sessions(read);
  // Activity outweighs start time: pid 1 started at 10 but precedes the idle pid 2, which started
  // at 900.
  EXPECT_EQ(groups(rows), (std::vector<std::wstring>{L"pid:3", L"pid:1", L"pid:2", L"pid:4", L"system"}));
  EXPECT_EQ(rows.back().name, L"Системные звуки");
  EXPECT_EQ(rows.back().keys, (std::vector<std::wstring>{L"sys-a", L"sys-b"}));  // one row, whatever the process
}

TEST(SessionGrouping, EqualStartsFallBackToNameThenGroup) {
  std::vector<SessionInfo> read = {session(L"z", 30, SessionState::Active, 5), session(L"y", 20, SessionState::Active, 5),
                                   session(L"x", 10, SessionState::Active, 5)};
  read[0].display_name = L"beta";
  read[1].display_name = L"Alpha";
  read[2].display_name = L"alpha";
  // Names compare without regard to case: "Alpha" and "alpha" tie, so the group puts pid:10 before
  // pid:20. A case-sensitive order would reverse them, since capital A sorts lower.
  EXPECT_EQ(groups(group_sessions(read)), (std::vector<std::wstring>{L"pid:10", L"pid:20", L"pid:30"}));
  EXPECT_TRUE(group_sessions({}).empty());
}

}  // namespace
}  // namespace tessaron::devices
