/*
 * Supplies the popup's colours: two fixed sets for light and dark, and one built from the system's
 * colours for high contrast. select_palette picks among them from the theme flags, and painters
 * can then read a colour by field or by slot.
 */
#include "tray/shell/core/palette.h"

namespace tessaron::shell {

Colour Palette::operator[](Slot slot) const {
  // A new slot needs its own case here, otherwise it falls through to the background colour and is
  // drawn invisibly on it.
  switch (slot) {
    case Slot::background: return background;
    case Slot::border: return border;
    case Slot::text: return text;
    case Slot::secondaryText: return secondaryText;
    case Slot::selectedFill: return selectedFill;
    case Slot::hoverFill: return hoverFill;
    case Slot::accent: return accent;
    case Slot::track: return track;
    case Slot::cardFill: return cardFill;
    case Slot::selectedText: return selectedText;
    case Slot::disabledText: return disabledText;
  }
  return background;
}

Palette light_palette() {
  // rgb takes red first but stores it in the low byte: the accent 00, 69, 49 becomes 0x00496900.
  return {.background = rgb(0xFB, 0xFB, 0xF9),
          .border = rgb(0xD1, 0xD8, 0xD5),
          .text = rgb(0x1A, 0x23, 0x22),
          .secondaryText = rgb(0x4C, 0x5D, 0x58),
          .selectedFill = rgb(0xE2, 0xF2, 0xEA),
          .hoverFill = rgb(0xE7, 0xED, 0xE9),
          .accent = rgb(0x00, 0x69, 0x49),
          .track = rgb(0xA1, 0xB3, 0xAB),
          .cardFill = rgb(0xF2, 0xF5, 0xF2),
          .selectedText = rgb(0x1A, 0x23, 0x22),
          .disabledText = rgb(0x4C, 0x5D, 0x58)};
}

Palette dark_palette() {
  return {.background = rgb(0x1D, 0x21, 0x23),
          .border = rgb(0x3B, 0x44, 0x43),
          .text = rgb(0xF4, 0xF7, 0xF5),
          .secondaryText = rgb(0xAD, 0xBB, 0xB4),
          .selectedFill = rgb(0x24, 0x3B, 0x33),
          .hoverFill = rgb(0x31, 0x3E, 0x39),
          .accent = rgb(0x81, 0xE6, 0xB8),
          .track = rgb(0x51, 0x63, 0x5A),
          .cardFill = rgb(0x23, 0x28, 0x29),
          .selectedText = rgb(0xF4, 0xF7, 0xF5),
          .disabledText = rgb(0xAD, 0xBB, 0xB4)};
}

// Hover and selection take the system's highlight pair so that they stay visible, disabled
// text its gray text; cards are outlined in window text by their painters.
Palette high_contrast_palette(const SystemColours& s) {
  // Hover and selection share one fill here, so text over either must use selectedText; plain text
  // is paired with the window colour, not with the highlight.
  return {.background = s.window,
          .border = s.window_text,
          .text = s.window_text,
          .secondaryText = s.window_text,
          .selectedFill = s.highlight,
          .hoverFill = s.highlight,
          .accent = s.hotlight,
          .track = s.window_text,
          .cardFill = s.window,
          .selectedText = s.highlight_text,
          .disabledText = s.gray_text};
}

// The empty case is tested first, so the value is read only when present: none gives light, 1
// light, 0 dark.
bool is_light_theme(std::optional<std::uint32_t> value) { return !value || *value != 0; }

Palette select_palette(const Theme& theme, const SystemColours& system) {
  // Tested before the light flag, since high contrast overrides both app themes.
  if (theme.high_contrast) return high_contrast_palette(system);
  return theme.light ? light_palette() : dark_palette();
}

}  // namespace tessaron::shell
