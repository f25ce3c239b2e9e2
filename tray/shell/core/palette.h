#pragma once
// The popup's nine colours for the light, dark and high-contrast themes.

#include <cstdint>
#include <optional>

namespace tessaron::shell {

// Laid out as the system's COLORREF: 0x00BBGGRR.
using Colour = std::uint32_t;

constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}

// selectedText is the colour of what is drawn over selectedFill or hoverFill, disabledText that
// of a disabled item's text; both only differ from text and secondaryText in high contrast,
// where the fills are the system's highlight.
enum class Slot {
  background,
  border,
  text,
  secondaryText,
  selectedFill,
  hoverFill,
  accent,
  track,
  cardFill,
  selectedText,
  disabledText
};

struct Palette {
  Colour background = 0;
  Colour border = 0;
  Colour text = 0;
  Colour secondaryText = 0;
  Colour selectedFill = 0;
  Colour hoverFill = 0;
  Colour accent = 0;
  Colour track = 0;
  Colour cardFill = 0;
  Colour selectedText = 0;
  Colour disabledText = 0;

  Colour operator[](Slot slot) const;
  friend bool operator==(const Palette&, const Palette&) = default;
};

// The system colours high contrast draws with (COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HOTLIGHT,
// COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT).
struct SystemColours {
  Colour window = 0;
  Colour window_text = 0;
  Colour hotlight = 0;
  Colour highlight = 0;
  Colour highlight_text = 0;
  Colour gray_text = 0;
};

Palette light_palette();
Palette dark_palette();
Palette high_contrast_palette(const SystemColours& system);

struct Theme {
  bool light = true;
  bool high_contrast = false;
};

// "AppsUseLightTheme": light unless the value reads 0; light when it cannot be read.
bool is_light_theme(std::optional<std::uint32_t> apps_use_light_theme);

Palette select_palette(const Theme& theme, const SystemColours& system);

// The window frame's dark-mode attribute follows the app theme even in high contrast.
constexpr bool use_dark_frame(const Theme& theme) { return !theme.light; }

// The scrolling panes take the system's dark scroll bars in the dark theme. High contrast
// draws every scroll bar in its own colours, so the panes keep the system's default there.
constexpr bool use_dark_scroll_bars(const Theme& theme) { return !theme.light && !theme.high_contrast; }

}  // namespace tessaron::shell
