// The taskbar's click-through shape over fake element lists.

#include <gtest/gtest.h>

#include "tray/shell/core/taskbar_region.h"

namespace tessaron::shell {
namespace {

// A 1280 x 48 bar at the bottom of an 800-pixel screen.
constexpr Rect kBar{0, 752, 1280, 800};

TaskbarElement button(int left, int right) {
  return {kUiaButtonControlType, Rect{left, 756, right, 796}, L"Taskbar.TaskListButtonAutomationPeer"};
}
TaskbarElement tray(int left, int right, std::wstring cls = L"SystemTray.NormalButton") {
  return {50000, Rect{left, 752, right, 800}, std::move(cls)};
}
TaskbarElement other(int left, int right, int type, std::wstring cls) {
  return {type, Rect{left, 752, right, 800}, std::move(cls)};
}

using Bands = std::vector<Rect>;
Rect band(int start, int end, int h = 48) { return {start, 0, end, h}; }

TEST(TaskbarRegion, ButtonsAndTrayWithThePad) {
  struct Case {
    const char* what;
    int dpi;
    std::vector<TaskbarElement> elements;
    std::optional<Bands> expected;
  };
  const Case cases[] = {
      {"one button and the tray at the right end", 96,
       {button(600, 640), tray(1200, 1240)},
       Bands{band(552, 688), band(1152, 1280)}},
      {"pad grows with the DPI (48 DIP at 144 DPI = 72)", 144,
       {button(600, 640), tray(1200, 1240)},
       Bands{band(528, 712), band(1128, 1280)}},
      {"neighbouring buttons merge into one band", 96,
       {button(600, 640), button(660, 700), tray(1200, 1240)},
       Bands{band(552, 748), band(1152, 1280)}},
      {"bands are clipped to the bar", 96, {button(10, 50), tray(1250, 1280)}, Bands{band(0, 98), band(1202, 1280)}},
      {"a tray on the left reaches the left end", 96,
       {tray(40, 90, L"TrayNotifyWnd"), button(600, 640)},
       Bands{band(0, 138), band(552, 688)}},
      {"other elements keep a band too, panes do not", 96,
       {button(600, 640), other(300, 340, 50026, L"ToggleButton"), other(0, 1280, kUiaPaneControlType, L"Pane"),
        tray(1200, 1240)},
       Bands{band(252, 388), band(552, 688), band(1152, 1280)}},
      {"a tray piece that is a pane still counts", 96,
       {button(600, 640), other(1200, 1240, kUiaPaneControlType, L"SystemTray.OmniButton")},
       Bands{band(552, 688), band(1152, 1280)}},
      {"elements outside the bar are skipped", 96,
       {button(600, 640), {kUiaButtonControlType, Rect{100, 100, 140, 140}, std::nullopt}, tray(1200, 1240)},
       Bands{band(552, 688), band(1152, 1280)}},
      {"no button: the bar keeps its shape", 96, {tray(1200, 1240), other(300, 340, 50026, L"X")}, std::nullopt},
      {"no tray piece", 96, {button(600, 640)}, std::nullopt},
      {"nothing at all", 96, {}, std::nullopt},
      {"a class name that cannot be read", 96,
       {button(600, 640), {kUiaButtonControlType, Rect{700, 756, 740, 796}, std::nullopt}, tray(1200, 1240)},
       std::nullopt},
      {"a rectangle that cannot be read", 96,
       {button(600, 640), {kUiaButtonControlType, std::nullopt, L"X"}, tray(1200, 1240)},
       std::nullopt},
      {"a control type that cannot be read", 96,
       {button(600, 640), {std::nullopt, Rect{700, 756, 740, 796}, L"X"}, tray(1200, 1240)},
       std::nullopt},
      {"the class prefix is exact", 96, {button(600, 640), tray(1200, 1240, L"SystemTray")}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_region(kBar, c.dpi, c.elements, kBar), c.expected) << c.what;
  }
}

TEST(TaskbarRegion, TallerBarWidensThePad) {
  const Rect bar{0, 700, 1280, 800};  // 100 high: the pad is the height
  const TaskbarElement elements[] = {{kUiaButtonControlType, Rect{600, 710, 640, 790}, L"B"},
                                     {kUiaButtonControlType, Rect{1200, 700, 1240, 800}, L"SystemTray.X"}};
  EXPECT_EQ(compute_region(bar, 96, elements, bar), (Bands{band(500, 740, 100), band(1100, 1280, 100)}));
}

TEST(TaskbarRegion, SecondMonitorUsesWindowCoordinates) {
  const Rect bar{1920, 1032, 3200, 1080};
  const TaskbarElement elements[] = {{kUiaButtonControlType, Rect{2520, 1036, 2560, 1076}, L"B"},
                                     {kUiaButtonControlType, Rect{3120, 1032, 3160, 1080}, L"SystemTray.X"}};
  EXPECT_EQ(compute_region(bar, 96, elements, bar), (Bands{band(552, 688), band(1152, 1280)}));
}

TEST(TaskbarRegion, VerticalOrEmptyBarsAreNeverShaped) {
  const std::vector<TaskbarElement> elements = {button(600, 640), tray(1200, 1240)};
  for (const Rect bar : {Rect{0, 0, 48, 800}, Rect{0, 0, 100, 100}, Rect{0, 800, 1280, 800}, Rect{0, 0, 0, 0}}) {
    EXPECT_FALSE(shapes_taskbar(bar));
    EXPECT_EQ(compute_region(bar, 96, elements, bar), std::nullopt);
  }
  EXPECT_TRUE(shapes_taskbar(kBar));
}

TEST(TaskbarRegion, BarThatMovedWhileReadKeepsItsShape) {
  const std::vector<TaskbarElement> elements = {button(600, 640), tray(1200, 1240)};
  const Rect sliding{0, 760, 1280, 808};
  EXPECT_EQ(compute_region(kBar, 96, elements, sliding), std::nullopt);
}

TEST(TaskbarRegion, SignatureTellsShapesApart) {
  const Bands a{band(552, 688), band(1152, 1280)};
  const Bands b{band(552, 688), band(1153, 1280)};
  EXPECT_EQ(region_signature(a), region_signature(Bands(a)));
  EXPECT_NE(region_signature(a), region_signature(b));
  EXPECT_NE(region_signature(a), region_signature(Bands{band(552, 688)}));
  EXPECT_NE(region_signature({}), 0u);
}

}  // namespace
}  // namespace tessaron::shell
