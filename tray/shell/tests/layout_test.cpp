/*
 * Checks the popup's placement, inner layout and scrolling as plain arithmetic, with rectangles,
 * sizes and DPI going in and no window created. place_popup turns a work area into a position and
 * size, and layout_popup divides such a size into panes and the navigation button. The heading and
 * wheel tests start from a pane rectangle of that layout, and the scrolling tests from content and
 * view heights. The tests share no state, and their expected values are in pixels, so most of them
 * spell out the DIP scaling and its rounding.
 */
#include "tray/shell/core/popup_layout.h"
#include "tray/shell/core/scrolling.h"

#include <gtest/gtest.h>

namespace tessaron::shell {
namespace {

TEST(PlacePopup, BottomRightCornerAtEveryDpi) {
  struct Case {
    Rect work;
    int dpi;
    PopupBounds want;
  } cases[] = {
      {{0, 0, 1920, 1040}, 96, {1920 - 704 - 10, 1040 - 506 - 10, 704, 506}},
      {{0, 0, 1920, 1040}, 120, {1920 - 880 - 13, 1040 - 633 - 13, 880, 633}},
      {{0, 0, 2560, 1400}, 144, {2560 - 1056 - 15, 1400 - 759 - 15, 1056, 759}},
      {{0, 0, 3840, 2100}, 192, {3840 - 1408 - 20, 2100 - 1012 - 20, 1408, 1012}},
      // Taskbar on top or left: still the bottom-right corner of the work area.
      {{0, 48, 1920, 1080}, 96, {1206, 564, 704, 506}},
      {{-1920, 0, 0, 1040}, 96, {-714, 524, 704, 506}},
  };
  for (const auto& k : cases) EXPECT_EQ(place_popup(k.work, k.dpi), k.want) << k.dpi;
}

TEST(PlacePopup, NarrowAndLowWorkAreasShrinkToTheMargins) {
  // 724 x 526 DIP is the smallest work area that fits the whole popup.
  EXPECT_EQ(place_popup({0, 0, 724, 526}, 96), (PopupBounds{10, 10, 704, 506}));
  // One pixel less comes off the width alone (723 - 20 = 703); the popup stays at the margin and
  // the height is untouched.
  EXPECT_EQ(place_popup({0, 0, 723, 526}, 96), (PopupBounds{10, 10, 703, 506}));
  EXPECT_EQ(place_popup({0, 0, 724, 525}, 96), (PopupBounds{10, 10, 704, 505}));
  EXPECT_EQ(place_popup({0, 0, 640, 480}, 96), (PopupBounds{10, 10, 620, 460}));
  // At 144 DPI: 724 DIP = 1086 px; margins are 15 px.
  EXPECT_EQ(place_popup({0, 0, 1000, 700}, 144), (PopupBounds{15, 15, 970, 670}));
  // A work area smaller than its margins still gives a window, never a negative size.
  const PopupBounds tiny = place_popup({0, 0, 12, 12}, 96);
  // 12 less two margins of 10 would be -8, which is raised to 1.
  EXPECT_EQ(tiny.width, 1);
  EXPECT_EQ(tiny.height, 1);
}

TEST(Layout, DevicesSideBySideAndPagesInOnePane) {
  const PopupLayout d = layout_popup(Page::Devices, 704, 506, 96);
  EXPECT_FALSE(d.narrow);
  // The heading band takes 60 and the bottom band 54, which leaves 392 for the view.
  EXPECT_EQ(d.view_height, 506 - 60 - 54);
  EXPECT_TRUE(d.panes[0].shown);
  EXPECT_TRUE(d.panes[1].shown);
  EXPECT_FALSE(d.panes[2].shown);
  // Each column stops 6 short of the middle at 352, so the gap between them is 12, the same as the
  // outer margin.
  EXPECT_EQ(d.panes[0].rect, (Rect{12, 60, 352 - 6, 60 + 392}));
  EXPECT_EQ(d.panes[1].rect, (Rect{352 + 6, 60, 704 - 12, 60 + 392}));
  // The button is 133 x 38 and ends at 692, in line with the right edge of the second pane.
  EXPECT_EQ(d.nav_button, (Rect{704 - 145, 506 - 48 + 5, 704 - 145 + 133, 506 - 48 + 5 + 38}));

  // 500 is below the width at which the device page turns narrow, so this shows that the page
  // decides and not the width alone.
  for (Page p : {Page::Settings, Page::Voice, Page::ProfileChoice, Page::MicrophoneGain}) {
    const PopupLayout l = layout_popup(p, 500, 506, 96);
    EXPECT_FALSE(l.narrow) << "narrow mode is for the device page only";
    EXPECT_FALSE(l.panes[0].shown);
    EXPECT_FALSE(l.panes[1].shown);
    EXPECT_EQ(l.panes[2].rect, (Rect{12, 60, 488, 452}));
  }
}

TEST(Layout, NarrowDevicesStackTheColumnsWithHalfTheHeightEach) {
  EXPECT_FALSE(layout_popup(Page::Devices, 536, 506, 96).narrow);
  const PopupLayout n = layout_popup(Page::Devices, 535, 506, 96);
  ASSERT_TRUE(n.narrow);
  // Two heading bands of 60 are taken off before halving. The second pane starts after the first
  // one and its own heading, 226 + 60 = 286, and ends at 452 like the panes side by side.
  EXPECT_EQ(n.view_height, (506 - 120 - 54) / 2);  // 166
  EXPECT_EQ(n.panes[0].rect, (Rect{12, 60, 523, 226}));
  EXPECT_EQ(n.panes[1].rect, (Rect{12, 60 + 60 + 166, 523, 286 + 166}));
  // 536 DIP at 144 DPI is 804 px.
  EXPECT_TRUE(layout_popup(Page::Devices, 803, 759, 144).narrow);
  // The limit itself is still wide: 536 * 1.5 = 804, and only 803 is narrow.
  EXPECT_FALSE(layout_popup(Page::Devices, 804, 759, 144).narrow);
}

TEST(Layout, DegenerateSizesKeepPanesAtLeastOnePixel) {
  // Smaller than the heading and bottom bands together, so the plain subtraction would give a
  // negative height.
  const PopupLayout l = layout_popup(Page::Devices, 20, 30, 96);
  EXPECT_EQ(l.view_height, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(l.panes[i].rect.width(), 1);
    EXPECT_GE(l.panes[i].rect.height(), 1);
  }
}

TEST(Layout, ScalesWithDpi) {
  const PopupLayout l = layout_popup(Page::Settings, 1056, 759, 144);
  EXPECT_EQ(l.view_height, 759 - 90 - 81);
  EXPECT_EQ(l.panes[2].rect, (Rect{18, 90, 1056 - 18, 90 + 588}));
  // Offsets and sizes are rounded separately: 217.5 becomes 218 and 199.5 becomes 200, which puts
  // the right edge at 1038, level with the pane's.
  EXPECT_EQ(l.nav_button, (Rect{1056 - 218, 759 - 72 + 8, 1056 - 218 + 200, 759 - 72 + 8 + 57}));
}

TEST(PaneHeading, GlyphBoxAndTextSitInTheBandAbovethePane) {
  const PaneHeading h = pane_heading({358, 60, 692, 452}, 96);
  // The band is the 60 DIP above the pane's top. The glyph box starts 10 in from the pane's left
  // and is 24 wide; the text follows after 8 more and runs to the pane's right edge.
  EXPECT_EQ(h.glyph_box, (Rect{368, 0, 392, 60}));
  EXPECT_EQ(h.text, (Rect{400, 0, 692, 60}));
}

TEST(Scrolling, ClampRangeAndScrollBar) {
  // The valid range is 0 to content minus view, here 600, and just 0 when the content fits.
  EXPECT_EQ(clamp_scroll(-5, 1000, 400), 0);
  EXPECT_EQ(clamp_scroll(700, 1000, 400), 600);
  EXPECT_EQ(clamp_scroll(50, 300, 400), 0);
  // The maximum is inclusive, hence content - 1. Empty content gives 0 and not -1.
  EXPECT_EQ(scroll_bar_info(1000, 400).max, 999);
  EXPECT_TRUE(scroll_bar_info(1000, 400).visible);
  EXPECT_FALSE(scroll_bar_info(400, 400).visible);
  EXPECT_EQ(scroll_bar_info(1, 400).max, 0);
  EXPECT_EQ(scroll_bar_info(0, 400).max, 0);
}

// The arguments are the position, the item's top and bottom, the content height and the view
// height. An item below the band moves it just far enough: 650 - 400 = 250.
TEST(Scrolling, FocusBringsTheItemIntoView) {
  // Content 1000, view 400, at position 200 the visible band is [200, 600).
  EXPECT_EQ(scroll_into_view(200, 250, 300, 1000, 400), 200);  // already visible
  EXPECT_EQ(scroll_into_view(200, 100, 150, 1000, 400), 100);  // above: its top
  EXPECT_EQ(scroll_into_view(200, 580, 650, 1000, 400), 250);  // below: bottom - view
  EXPECT_EQ(scroll_into_view(200, 950, 1100, 1000, 400), 600); // clamped to the end
  EXPECT_EQ(scroll_into_view(0, 0, 48, 40, 400), 0);
}

TEST(Scrolling, WheelAndScrollBarSteps) {
  // A notch is 48 DIP and a positive delta moves up: 100 - 48 = 52. Two notches down at 144 DPI
  // are 2 * 72, giving 244.
  EXPECT_EQ(wheel_scroll(100, 120, 96), 52);
  EXPECT_EQ(wheel_scroll(100, -120, 96), 148);
  EXPECT_EQ(wheel_scroll(100, -240, 144), 244);
  EXPECT_EQ(wheel_scroll(100, 60, 96), 76);  // high-resolution wheels send parts of a notch
  EXPECT_EQ(vscroll_target(scroll_code::kLineUp, 100, 392, 0, 96), 70);
  EXPECT_EQ(vscroll_target(scroll_code::kLineDown, 100, 392, 0, 96), 130);
  // A page is the whole view height: 500 - 392 = 108. No content height is passed in, so these
  // targets are not limited to the end of the content.
  EXPECT_EQ(vscroll_target(scroll_code::kPageUp, 500, 392, 0, 96), 108);
  EXPECT_EQ(vscroll_target(scroll_code::kPageDown, 100, 392, 0, 96), 492);
  EXPECT_EQ(vscroll_target(scroll_code::kThumbTrack, 100, 392, 333, 96), 333);
  EXPECT_EQ(vscroll_target(scroll_code::kThumbPosition, 100, 392, 334, 96), 334);
  // Codes without a target give no value, which a caller can tell apart from a target of 0.
  EXPECT_FALSE(vscroll_target(8 /* SB_ENDSCROLL */, 100, 392, 0, 96).has_value());
  EXPECT_FALSE(vscroll_target(6 /* SB_TOP */, 100, 392, 0, 96).has_value());
  // The arrow step is 30 DIP: at 200 % it moves 60 pixels, as far on screen as at 100 %.
  EXPECT_EQ(vscroll_target(scroll_code::kLineDown, 100, 784, 0, 192), 160);
  EXPECT_EQ(vscroll_target(scroll_code::kLineUp, 100, 588, 0, 144), 55);
}

// Side by side only x counts, with the split at the pane's left edge, so points in the heading or
// below the pane belong to a column too. Stacked, the split is the top of the heading band, 286 -
// 60 = 226.
TEST(Scrolling, WheelOverTheWindowPicksThePane) {
  const Rect mics{358, 60, 692, 452};
  EXPECT_EQ(wheel_section(Page::Devices, {358, 0}, mics, 96), kMicrophonesSection);
  EXPECT_EQ(wheel_section(Page::Devices, {357, 200}, mics, 96), kSpeakersSection);
  EXPECT_EQ(wheel_section(Page::Devices, {500, 480}, mics, 96), kMicrophonesSection);
  // Stacked: the microphones pane starts lower; above its heading band is the speakers pane.
  const Rect stacked{12, 286, 523, 452};
  EXPECT_EQ(wheel_section(Page::Devices, {100, 225}, stacked, 96), kSpeakersSection);
  EXPECT_EQ(wheel_section(Page::Devices, {100, 226}, stacked, 96), kMicrophonesSection);
  EXPECT_EQ(wheel_section(Page::Voice, {0, 0}, mics, 96), kPageSection);
}

}  // namespace
}  // namespace tessaron::shell
