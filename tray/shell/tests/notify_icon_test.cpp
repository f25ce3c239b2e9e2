/*
 * Checks the notification icon's rules without a real shell or window. The add_icon tests run
 * against a scripted IconShell, comparing the recorded call order and the identity, version and
 * retry count left in NotifyIconState. The other tests feed tables of raw values to tray_action,
 * shell_point and click_point_source, which turn a callback into an action, a point and the place
 * a click is anchored to.
 */
#include "tray/shell/core/notify_icon_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaron::shell {
namespace {

// A shell that accepts only the listed (command, identity) pairs and records the calls.
class ScriptedShell : public IconShell {
 public:
  // With these four at false the shell refuses both commands under both identities, so a test
  // switches on just the one acceptance it is about.
  bool accept_guid_add = false;
  bool accept_guid_modify = false;
  bool accept_plain_add = false;
  bool accept_plain_modify = false;
  bool version_ok = true;
  std::vector<std::string> calls;

  bool notify(IconCommand c, bool guid) override {
    const bool add = c == IconCommand::Add;
    // Recorded before the answer is chosen, so refused attempts appear in the list too and the
    // fallback order can be compared.
    calls.push_back(std::string(add ? "add" : "modify") + (guid ? "+guid" : ""));
    if (guid) return add ? accept_guid_add : accept_guid_modify;
    return add ? accept_plain_add : accept_plain_modify;
  }
  bool set_version4(bool guid) override {
    calls.push_back(guid ? "version+guid" : "version");
    return version_ok;
  }
  void arm_retry_timer() override { calls.push_back("arm"); }
  void kill_retry_timer() override { calls.push_back("kill"); }
};

using Calls = std::vector<std::string>;

// A refused add may mean the icon exists already, so modify is tried under the same GUID before
// that identity is given up.
TEST(AddIcon, GuidIdentityFirstThenModifyWhenAddFails) {
  ScriptedShell shell;
  shell.accept_guid_modify = true;  // the icon was already there (a re-add after TaskbarCreated)
  NotifyIconState state;
  // Starts above zero so that the reset to 0 on success can be seen.
  state.retry_count = 4;
  EXPECT_TRUE(add_icon(state, shell));
  // The retry timer is killed once the shell has accepted the icon, and the version is then
  // requested under the identity that worked.
  EXPECT_EQ(shell.calls, (Calls{"add+guid", "modify+guid", "kill", "version+guid"}));
  EXPECT_TRUE(state.use_guid);
  EXPECT_TRUE(state.version4);
  EXPECT_EQ(state.retry_count, 0);
}

TEST(AddIcon, FallsBackToWindowIdentityAndKeepsItAfterSuccess) {
  ScriptedShell shell;
  shell.accept_plain_add = true;
  // A refused version request does not undo the add: add_icon still returns true and only version4
  // stays false.
  shell.version_ok = false;
  NotifyIconState state;
  EXPECT_TRUE(add_icon(state, shell));
  EXPECT_EQ(shell.calls, (Calls{"add+guid", "modify+guid", "add", "kill", "version"}));
  // The window identity has to stay in the state, because the shell knows the icon by the identity
  // it was added with.
  EXPECT_FALSE(state.use_guid);
  EXPECT_FALSE(state.version4);  // legacy callback events from now on
}

TEST(AddIcon, CompleteFailureRetriesNineTimesThenWaitsForTheTaskbar) {
  ScriptedShell shell;
  NotifyIconState state;
  // Attempt 1 is the first try. Attempts 1 to 9 each arm the timer, which gives nine retries, and
  // attempt 10 kills it instead.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    // Emptied each round so that front and back belong to this attempt alone.
    shell.calls.clear();
    EXPECT_FALSE(add_icon(state, shell));
    EXPECT_EQ(state.retry_count, attempt);
    EXPECT_TRUE(state.use_guid) << "each attempt after a failure starts with the GUID again";
    EXPECT_EQ(shell.calls.front(), "add+guid");
    EXPECT_EQ(shell.calls.back(), attempt < 10 ? "arm" : "kill") << attempt;
  }
  // "TaskbarCreated" resets the counter and tries again.
  state.retry_count = 0;
  shell.accept_guid_add = true;
  shell.calls.clear();
  EXPECT_TRUE(add_icon(state, shell));
  EXPECT_EQ(shell.calls, (Calls{"add+guid", "kill", "version+guid"}));
}

// With version 4 only the low word is the event: 0x00010400 is event 0x0400 for icon 1. The same
// high word without version 4 makes the value match no event.
TEST(TrayAction, EventsWithAndWithoutVersion4) {
  struct Case {
    bool v4;
    std::uint64_t lparam;
    TrayAction want;
  } cases[] = {
      {true, 0x0400, TrayAction::OpenDevices},
      {true, 0x00010400, TrayAction::OpenDevices},  // icon id in the high word
      {true, 0x0401, TrayAction::OpenDevicesFromKeyboard},
      {true, 0x007B, TrayAction::OpenSettings},
      {true, 0x0202, TrayAction::None},  // version 4 reports clicks as NIN_SELECT
      {true, 0x0205, TrayAction::None},
      {true, 0x0200, TrayAction::PointerOver},  // a mouse move over the icon: the wheel hook
      {true, 0x00010200, TrayAction::PointerOver},
      {true, 0x0208, TrayAction::ToggleSpeakerMute},  // middle button up
      {true, 0x0207, TrayAction::None},               // middle button down does nothing
      {false, 0x0202, TrayAction::OpenDevices},
      {false, 0x0205, TrayAction::OpenSettings},
      {false, 0x0400, TrayAction::OpenDevices},
      {false, 0x00010202, TrayAction::None},  // without version 4 the whole lParam is the event
      {false, 0x0200, TrayAction::PointerOver},
      {false, 0x0208, TrayAction::ToggleSpeakerMute},
      {false, 0x00010208, TrayAction::None},
  };
  for (const auto& k : cases) EXPECT_EQ(tray_action(k.v4, k.lparam), k.want) << k.v4 << " " << k.lparam;
}

TEST(ClickPoint, ShellPointIsSignExtended) {
  EXPECT_EQ(shell_point(0xFFFFFFFFu), (Point{-1, -1}));
  // The low word is x and the high word y: 0x04D8 is 1240 and 0x031A is 794.
  EXPECT_EQ(shell_point(0x031A04D8u), (Point{1240, 794}));
  EXPECT_EQ(shell_point(0x0010FF00u), (Point{-256, 16}));  // a monitor left of the primary
}

// The keyboard flag wins over a valid point. With version 4, (-1, -1) counts as no point, and the
// cursor is used only over the two taskbar classes, matched by the full name. Without version 4
// the shell point is ignored and the icon centre is the fallback.
TEST(ClickPoint, SourceTable) {
  const Point cursor{100, 200};
  struct Case {
    bool keyboard, v4;
    Point shell;
    bool has_cursor;
    const wchar_t* root_class;
    AnchorSource want;
  } cases[] = {
      {true, true, {5, 5}, true, L"Shell_TrayWnd", AnchorSource::IconCenter},
      {false, true, {-1, -1}, true, L"Shell_TrayWnd", AnchorSource::IconCenter},
      {false, true, {5, 5}, true, L"Shell_TrayWnd", AnchorSource::Cursor},
      {false, true, {5, 5}, true, L"Shell_SecondaryTrayWnd", AnchorSource::Cursor},
      {false, true, {5, 5}, true, L"NotifyIconOverflowWindow", AnchorSource::ShellPoint},
      {false, true, {5, 5}, true, L"Shell_TrayWndX", AnchorSource::ShellPoint},
      {false, true, {5, 5}, false, L"", AnchorSource::ShellPoint},
      {false, false, {5, 5}, true, L"Whatever", AnchorSource::Cursor},
      {false, false, {5, 5}, false, L"", AnchorSource::IconCenter},
      {false, false, {-1, -1}, true, L"", AnchorSource::Cursor},
  };
  for (const auto& k : cases) {
    ClickContext c;
    c.keyboard = k.keyboard;
    c.version4 = k.v4;
    c.shell = k.shell;
    // Left unset in rows without a cursor, so the choice must fall back to the shell point or the
    // icon centre.
    if (k.has_cursor) c.cursor = cursor;
    c.root_class_under_cursor = k.root_class;
    // The message gives the class name's length, as a wide string does not print in a narrow
    // stream: 13 means Shell_TrayWnd.
    EXPECT_EQ(click_point_source(c), k.want) << std::wstring(k.root_class).size() << " v4=" << k.v4;
  }
}

}  // namespace
}  // namespace tessaron::shell
