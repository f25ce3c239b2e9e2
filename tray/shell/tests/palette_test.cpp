#include "tray/shell/core/palette.h"

#include <gtest/gtest.h>

namespace tessaron::shell {
namespace {

TEST(Palette, ColoursAreStoredAsTheSystemsColorref) {
  // #1D2123 is RGB(0x1D, 0x21, 0x23): red in the low byte.
  EXPECT_EQ(dark_palette().background, 0x0023211Du);
  EXPECT_EQ(light_palette().accent, 0x00496900u);
  EXPECT_EQ(dark_palette()[Slot::accent], rgb(0x81, 0xE6, 0xB8));
}

TEST(Palette, SlotLookupMatchesTheNamedFields) {
  const Palette p = light_palette();
  EXPECT_EQ(p[Slot::background], rgb(0xFB, 0xFB, 0xF9));
  EXPECT_EQ(p[Slot::border], rgb(0xD1, 0xD8, 0xD5));
  EXPECT_EQ(p[Slot::text], rgb(0x1A, 0x23, 0x22));
  EXPECT_EQ(p[Slot::secondaryText], rgb(0x4C, 0x5D, 0x58));
  EXPECT_EQ(p[Slot::selectedFill], rgb(0xE2, 0xF2, 0xEA));
  EXPECT_EQ(p[Slot::hoverFill], rgb(0xE7, 0xED, 0xE9));
  EXPECT_EQ(p[Slot::track], rgb(0xA1, 0xB3, 0xAB));
  EXPECT_EQ(p[Slot::cardFill], rgb(0xF2, 0xF5, 0xF2));
}

TEST(Theme, MissingValueMeansLight) {
  EXPECT_TRUE(is_light_theme(std::nullopt));
  EXPECT_TRUE(is_light_theme(1u));
  EXPECT_TRUE(is_light_theme(0xFFFFFFFFu));
  EXPECT_FALSE(is_light_theme(0u));
}

TEST(Theme, HighContrastTakesEveryColourFromTheSystem) {
  const SystemColours sys{.window = rgb(0, 0, 0),
                          .window_text = rgb(255, 255, 0),
                          .hotlight = rgb(0, 255, 255),
                          .highlight = rgb(0, 0, 200),
                          .highlight_text = rgb(255, 255, 255),
                          .gray_text = rgb(128, 128, 128)};
  for (bool light : {true, false}) {
    const Theme theme{.light = light, .high_contrast = true};
    const Palette p = select_palette(theme, sys);
    for (Slot s : {Slot::background, Slot::cardFill}) EXPECT_EQ(p[s], sys.window);
    for (Slot s : {Slot::border, Slot::text, Slot::secondaryText, Slot::track}) EXPECT_EQ(p[s], sys.window_text);
    EXPECT_EQ(p[Slot::accent], sys.hotlight);
    // Hover and selection must differ from the window, or they vanish; what sits on them
    // takes the highlight's text colour, and disabled text is told apart by the gray text.
    for (Slot s : {Slot::selectedFill, Slot::hoverFill}) EXPECT_EQ(p[s], sys.highlight);
    EXPECT_EQ(p[Slot::selectedText], sys.highlight_text);
    EXPECT_EQ(p[Slot::disabledText], sys.gray_text);
    // The frame still follows the app theme; the scroll bars are high contrast's own.
    EXPECT_EQ(use_dark_frame(theme), !light);
    EXPECT_FALSE(use_dark_scroll_bars(theme));
  }
  EXPECT_TRUE(use_dark_scroll_bars({.light = false, .high_contrast = false}));
  EXPECT_FALSE(use_dark_scroll_bars({.light = true, .high_contrast = false}));
  EXPECT_EQ(select_palette({.light = false, .high_contrast = false}, sys), dark_palette());
  EXPECT_EQ(select_palette({.light = true, .high_contrast = false}, sys), light_palette());
}

TEST(Theme, TextOverSelectionAndDisabledTextMatchTheirNeighboursOutsideHighContrast) {
  for (const Palette& p : {light_palette(), dark_palette()}) {
    EXPECT_EQ(p.selectedText, p.text);
    EXPECT_EQ(p.disabledText, p.secondaryText);
  }
}

}  // namespace
}  // namespace tessaron::shell
