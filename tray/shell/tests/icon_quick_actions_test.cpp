// The notification icon's quick actions: wheel arithmetic, the wheel hook's lifetime over a
// fake clock, and what the icon shows for the speaker and microphone states.

#include <gtest/gtest.h>

#include <vector>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/core/icon_quick_actions.h"

namespace tessaron::shell {
namespace {

// A notch of 120 is worth 2 percent, so 60 units make one. Units short of a percent wait in the
// WheelVolume: 59 leaves 50, and 1 more completes the step to 51. With {59, -60} the change of
// direction drops the 59, giving 49; had it been kept, the sum of -1 would have left 50.
TEST(WheelVolume, StepsFromDeltas) {
  struct Case {
    const char* what;
    int start;
    std::vector<int> deltas;
    int want;
  } cases[] = {
      {"one notch up", 50, {120}, 52},
      {"one notch down", 50, {-120}, 48},
      {"three notches in one event", 50, {360}, 56},
      {"half notches add up", 50, {60, 60}, 52},
      {"a high-resolution wheel: 1/8 notches", 50, {15, 15, 15, 15, 15, 15, 15, 15}, 52},
      {"less than a percent waits", 50, {59}, 50},
      {"the waiting part counts with the next", 50, {59, 1}, 51},
      {"a turn drops what waited", 50, {59, -60}, 49},
      {"clamped at the top", 99, {120}, 100},
      {"clamped at the bottom", 1, {-360}, 0},
      {"a huge delta", 10, {120 * 1000}, 100},
      {"an odd start outside the range is clamped first", 140, {-120}, 98},
      {"nothing moves at 100", 100, {120, 120}, 100},
  };
  for (const auto& c : cases) {
    // A new object for each case, because the waiting part would otherwise leak into the next. The
    // volume is passed in and back by the caller.
    WheelVolume w;
    int v = c.start;
    for (const int d : c.deltas) v = w.apply(v, d);
    EXPECT_EQ(v, c.want) << c.what;
  }
}

TEST(WheelVolume, TheFirstNotchBackFromALimitMoves) {
  WheelVolume w;
  int v = w.apply(99, 100);  // 99 + 1.66: 100, the rest dropped at the top
  EXPECT_EQ(v, 100);
  EXPECT_EQ(w.remainder(), 0);
  // -60 is exactly one percent, so it moves to 99 only if nothing upward was still held at the
  // limit.
  v = w.apply(v, -60);
  EXPECT_EQ(v, 99);
  // A fraction that waits is dropped by the limit as well.
  v = w.apply(1, -100);
  // -100 is one percent and 40 units more; the limit at 0 drops those 40, and the next +60 is a
  // whole percent again.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(w.apply(v, 60), 1);
}

// The hook's lifetime over a clock the test moves.
struct HoverRun {
  // IconHover only says what should happen to the hook; these helpers pass it the time and count
  // its answers, so no real hook or timer is involved.
  IconHover hover;
  TickMs now = 1000;
  int installs = 0;
  int removals = 0;
  // HookChange::None changes neither counter, so the counts show whether a request is repeated.
  void count(HookChange c) {
    if (c == HookChange::Install) ++installs;
    if (c == HookChange::Remove) ++removals;
  }
  void icon_move() { count(hover.icon_moved(now)); }
  // True and false say whether the pointer is inside the icon's rectangle; nullopt means that the
  // rectangle is not known.
  void poll(std::optional<bool> inside) { count(hover.poll(now, inside)); }
  // Poll at the shell's period for `ms`.
  void run(unsigned ms, std::optional<bool> inside) {
    // The clock moves before each poll, and a span that is no multiple of the period is rounded up
    // to whole polls. run(kHoverPollMs, x) is thus exactly one poll.
    for (unsigned t = 0; t < ms; t += kHoverPollMs) {
      now += kHoverPollMs;
      poll(inside);
    }
  }
};

TEST(IconHover, InstalledOnEntryAndOnlyOnce) {
  HoverRun r;
  EXPECT_FALSE(r.hover.installed());
  r.poll(std::nullopt);
  EXPECT_EQ(r.removals, 0) << "nothing to remove before the pointer came";
  r.icon_move();
  r.icon_move();
  r.now += 10;
  r.icon_move();
  EXPECT_EQ(r.installs, 1);
  EXPECT_TRUE(r.hover.installed());
}

TEST(IconHover, WithTheRectangleRemovedAtTheFirstPollOutside) {
  HoverRun r;
  r.icon_move();
  r.run(2000, true);  // resting on the icon keeps it
  EXPECT_TRUE(r.hover.installed());
  // Time of the last poll that found the pointer inside. One period later the hook must be gone,
  // so the check below also requires kHoverPollMs to be no longer than kHoverRemoveLimitMs.
  const TickMs left = r.now;
  r.run(kHoverPollMs, false);
  EXPECT_FALSE(r.hover.installed());
  EXPECT_EQ(r.removals, 1);
  EXPECT_LE(r.now - left, kHoverRemoveLimitMs);
  r.run(500, false);
  EXPECT_EQ(r.removals, 1) << "removed once";
  r.icon_move();
  EXPECT_EQ(r.installs, 2) << "back over the icon";
}

TEST(IconHover, WithoutTheRectangleTheIconsSilenceCounts) {
  HoverRun r;
  r.icon_move();
  // Resting still: no movement anywhere, the hook stays.
  r.run(3000, std::nullopt);
  EXPECT_TRUE(r.hover.installed());
  // Moving over the icon: each hook move is answered by the icon's callback.
  for (int i = 0; i < 40; ++i) {
    // 40 rounds of 16 ms are 640 ms of steady movement. The hook sees each move first and the
    // icon's callback follows at the same time, which marks the pointer as still over the icon.
    r.now += 16;
    r.hover.pointer_moved(r.now);
    r.icon_move();
    r.poll(std::nullopt);
  }
  EXPECT_TRUE(r.hover.installed());
  // The pointer leaves and keeps moving elsewhere: out within the limit, however long it moves.
  const TickMs left = r.now;
  // Only the hook reports movement now and the icon stays silent. The bound of 100 steps, one
  // second, ends the loop if the hook is never removed, and the check after it then fails.
  for (int step = 1; r.hover.installed() && step <= 100; ++step) {
    r.now += 10;
    r.hover.pointer_moved(r.now);
    // With steps of 10 ms this polls once per period; it needs kHoverPollMs to be at least 10, or
    // the divisor would be 0.
    if (step % (kHoverPollMs / 10) == 0) r.poll(std::nullopt);  // the shell's poll period
  }
  EXPECT_FALSE(r.hover.installed());
  EXPECT_LE(r.now - left, kHoverRemoveLimitMs);
  EXPECT_EQ(r.removals, 1);
}

TEST(IconHover, NeverLeftInstalledWhenTheWindowGoes) {
  HoverRun r;
  // The result is compared directly and does not go through count, so removals stays 0 to the end
  // and would show a second removal asked for by the late poll.
  EXPECT_EQ(r.hover.window_destroyed(), HookChange::None);
  r.icon_move();
  EXPECT_EQ(r.hover.window_destroyed(), HookChange::Remove);
  EXPECT_FALSE(r.hover.installed());
  EXPECT_EQ(r.hover.window_destroyed(), HookChange::None);
  r.poll(false);
  EXPECT_EQ(r.removals, 0);
}

TEST(IconHover, WheelBelongsToTheIconInsideItsRectangle) {
  // Right and bottom are exclusive: 1223,793 is the last pixel inside, while x 1224 or y 794 is
  // already outside.
  const Rect icon{1200, 770, 1224, 794};
  struct Case {
    Point p;
    bool want;
  } cases[] = {{{1200, 770}, true}, {{1223, 793}, true}, {{1224, 780}, false}, {{1210, 794}, false},
               {{1199, 780}, false}, {{0, 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(wheel_over_icon(icon, c.p), c.want) << c.p.x << "," << c.p.y;
  EXPECT_TRUE(wheel_over_icon(std::nullopt, {0, 0})) << "without a rectangle the hover decides";
}

// The muted microphone wins the tip over every speaker state, but the slashed icon follows the
// speaker alone. A volume of -1 stands for unreadable: it falls back to kIconTip, unless the
// speaker is muted, when the number is not needed.
TEST(IconStatus, FromSpeakerAndMicrophone) {
  struct Case {
    const char* what;
    std::optional<SpeakerStatus> speaker;
    bool mic_muted;
    bool muted_icon;
    std::wstring_view tip;
  } cases[] = {
      {"volume", SpeakerStatus{37, false}, false, false, L"Tessaron — громкость 37 %"},
      {"silent but not muted", SpeakerStatus{0, false}, false, false, L"Tessaron — громкость 0 %"},
      {"full", SpeakerStatus{100, false}, false, false, L"Tessaron — громкость 100 %"},
      {"muted speaker", SpeakerStatus{37, true}, false, true, L"Tessaron — звук выключен"},
      {"muted with an unreadable volume", SpeakerStatus{-1, true}, false, true, L"Tessaron — звук выключен"},
      {"muted microphone", SpeakerStatus{37, false}, true, false, L"Tessaron — микрофон выключен"},
      {"both muted: the slash and the microphone", SpeakerStatus{37, true}, true, true,
       L"Tessaron — микрофон выключен"},
      {"unreadable volume", SpeakerStatus{-1, false}, false, false, kIconTip},
      {"no speaker", std::nullopt, false, false, kIconTip},
      {"no speaker, muted microphone", std::nullopt, true, false, L"Tessaron — микрофон выключен"},
  };
  for (const auto& c : cases) {
    const IconStatus s = icon_status(c.speaker, c.mic_muted);
    EXPECT_EQ(s.muted_icon, c.muted_icon) << c.what;
    EXPECT_EQ(s.tip, c.tip) << c.what;
    // The tooltip field of NOTIFYICONDATAW holds 128 characters including the terminating zero, so
    // 127 is the longest text that fits.
    EXPECT_LT(s.tip.size(), 128u) << "fits the tooltip field";
  }
}

}  // namespace
}  // namespace tessaron::shell
